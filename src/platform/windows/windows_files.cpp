#include "platform/windows/windows_files.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/windows/windows_file.h"

namespace od {
namespace {

// Others may read, write, rename and replace the file while we hold it open, as on POSIX; the
// locks, not the sharing mode, keep nodes apart.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// A handle that is a file on a disk: not a directory, a pipe, a console or a device name such
// as NUL or COM1.
bool is_regular(HANDLE h) {
  if (::GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string system_error(const std::filesystem::path& path, const char* doing, DWORD code) {
  return std::string(doing) + " " + path.string() + ": " + windows_error_text(code) + ".";
}

HANDLE open_handle(const std::filesystem::path& path, DWORD access, DWORD disposition,
                   DWORD flags = 0) {
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory is refused, which is what a file's open wants.
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | flags, nullptr);
}

// A symbolic link, a junction or any other reparse point in the path's own place.
bool is_reparse_point(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool handle_is_reparse_point(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A name of its own beside `path`: two nodes at work at once never share one.
std::filesystem::path beside(const std::filesystem::path& path) {
  static unsigned counter = 0;
  return path.parent_path() /
         (L"." + path.filename().wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) +
          L"-" + std::to_wstring(++counter) + L"-" + std::to_wstring(::GetTickCount64()));
}

DWORD write_all(HANDLE h, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kChunk));
    if (!::WriteFile(h, bytes.data() + done, want, &put, nullptr)) return ::GetLastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    done += put;
  }
  return 0;
}

// The path a link leads to, for writing beside the file itself; the path as it is otherwise.
std::filesystem::path final_path(const std::filesystem::path& path) {
  Handle h(::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return path;
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h.get(), name.data(), static_cast<DWORD>(name.size()), 0);
  if (n >= name.size()) {
    name.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h.get(), name.data(), static_cast<DWORD>(name.size()), 0);
  }
  if (n == 0 || n >= name.size()) return path;
  name.resize(n);
  return name;
}

bool names_directory(const std::filesystem::path& path) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::filesystem::file_time_type file_time(const FILETIME& written) {
  // 100-nanosecond ticks since 1601, 11644473600 seconds before the Unix epoch.
  std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
  constexpr std::int64_t kEpochTicks = 116444736000000000LL;
  auto since_epoch =
      std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>(ticks - kEpochTicks);
  std::chrono::sys_time<std::chrono::nanoseconds> utc(
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch));
  return std::chrono::time_point_cast<std::filesystem::file_time_type::duration>(
      std::chrono::file_clock::from_sys(utc));
}

DWORD write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  Handle h(open_handle(path, GENERIC_WRITE, OPEN_EXISTING));
  if (!h.valid()) return ::GetLastError();
  if (!is_regular(h.get())) return ERROR_INVALID_HANDLE;
  if (DWORD failure = write_all(h.get(), bytes)) return failure;
  if (!::SetEndOfFile(h.get()) || !::FlushFileBuffers(h.get())) return ::GetLastError();
  return 0;
}

}  // namespace

Files::Opened WindowsFiles::open(const std::filesystem::path& path, Mode mode, Links links) {
  Opened opened;
  if (links == Links::Refuse && is_reparse_point(path)) {
    opened.error = kLinkRefused;
    return opened;
  }
  if (names_directory(path)) {
    opened.error = "not a regular file";
    return opened;
  }
  DWORD access = mode == Mode::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // The link itself is opened, never what it names, and then refused.
  DWORD flags = links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  Handle h(open_handle(path, access, OPEN_EXISTING, flags));
  if (!h.valid()) {
    DWORD code = ::GetLastError();
    opened.missing = is_missing(code);
    opened.error = windows_error_text(code);
    return opened;
  }
  if (links == Links::Refuse && handle_is_reparse_point(h.get())) {
    opened.error = kLinkRefused;
    return opened;
  }
  if (!is_regular(h.get())) {
    opened.error = "not a regular file";
    return opened;
  }
  opened.file = std::make_unique<WindowsFile>(h.release());
  return opened;
}

Files::Created WindowsFiles::create(const std::filesystem::path& path, std::string_view bytes,
                                    std::string& error) {
  std::filesystem::path temp = beside(path);
  Handle h(open_handle(temp, GENERIC_WRITE, CREATE_NEW));
  if (!h.valid()) {
    error = windows_error_text(::GetLastError());
    return Created::Failed;
  }
  DWORD failure = write_all(h.get(), bytes);
  if (failure == 0 && !::FlushFileBuffers(h.get())) failure = ::GetLastError();
  if (!h.close() && failure == 0) failure = ::GetLastError();
  Created result = Created::Failed;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when anything is there already.
  if (failure == 0 && ::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Created::Created;
  }
  if (failure == 0) {
    failure = ::GetLastError();
    if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS) result = Created::Exists;
  }
  ::DeleteFileW(temp.c_str());
  if (result == Created::Failed) error = windows_error_text(failure);
  return result;
}

std::optional<std::string> WindowsFiles::read_whole(const std::filesystem::path& path,
                                                    std::size_t limit, std::string& error) {
  if (names_directory(path)) {
    error = path.string() + ": not a regular file.";
    return std::nullopt;
  }
  Handle h(open_handle(path, GENERIC_READ, OPEN_EXISTING));
  if (!h.valid()) {
    error = system_error(path, "Cannot read", ::GetLastError());
    return std::nullopt;
  }
  if (!is_regular(h.get())) {
    error = path.string() + ": not a regular file.";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h.get(), buffer, sizeof buffer, &got, nullptr)) {
      error = system_error(path, "Cannot read", ::GetLastError());
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
    if (bytes.size() > limit) {
      bytes.resize(limit + 1);
      break;
    }
  }
  return bytes;
}

bool WindowsFiles::replace(const std::filesystem::path& path, std::string_view bytes,
                           std::string& error) {
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = system_error(path, "Cannot write back", ::GetLastError());
    return false;
  }
  // A link's target takes the bytes, so a BBS that links its drop file still reads them.
  std::filesystem::path target = final_path(path);
  attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) attributes = FILE_ATTRIBUTE_NORMAL;
  std::filesystem::path temp = beside(target);
  Handle h(open_handle(temp, GENERIC_WRITE, CREATE_NEW));
  DWORD failure = h.valid() ? 0 : ::GetLastError();
  if (h.valid()) {
    failure = write_all(h.get(), bytes);
    if (failure == 0 && !::FlushFileBuffers(h.get())) failure = ::GetLastError();
    if (!h.close() && failure == 0) failure = ::GetLastError();
    // The attributes the file had (hidden, archive) go with the new bytes; read-only would make
    // the replace itself fail, as it does for anyone.
    if (failure == 0) {
      ::SetFileAttributesW(temp.c_str(), (attributes & ~FILE_ATTRIBUTE_READONLY) == 0
                                             ? FILE_ATTRIBUTE_NORMAL
                                             : attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (failure == 0 && !::MoveFileExW(temp.c_str(), target.c_str(),
                                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      failure = ::GetLastError();
    }
    if (failure != 0) ::DeleteFileW(temp.c_str());
  }
  // Nothing could be made beside it (a directory the door may not write), or another program
  // holds the file open without letting it be replaced (a BBS may keep its drop file open): the
  // bytes go into the file itself, which is all that is left.
  if (failure != 0) failure = write_in_place(target, bytes);
  if (failure != 0) {
    error = system_error(path, "Cannot write back", failure);
    return false;
  }
  return true;
}

bool WindowsFiles::append(const std::filesystem::path& path, std::string_view bytes, Links links,
                          std::string& error) {
  if (links == Links::Refuse && is_reparse_point(path)) {
    error = kLinkRefused;
    return false;
  }
  // Append-only access: the system puts each write whole at the end, whoever else appends.
  DWORD flags = FILE_ATTRIBUTE_NORMAL | (links == Links::Refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  HANDLE opened = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE | DELETE, kShareAll,
                                nullptr, OPEN_ALWAYS, flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    // Without the right to delete it, as a log another account made may be.
    opened = ::CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr,
                           OPEN_ALWAYS, flags, nullptr);
  }
  DWORD code = ::GetLastError();
  bool created = code != ERROR_ALREADY_EXISTS;
  Handle h(opened);
  if (!h.valid()) {
    error = windows_error_text(code);
    return false;
  }
  if (links == Links::Refuse && handle_is_reparse_point(h.get())) {
    error = kLinkRefused;
    return false;
  }
  if (!is_regular(h.get())) {
    error = "not a regular file";
    return false;
  }
  DWORD put = 0;
  bool whole =
      ::WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
      put == bytes.size();
  if (!whole) error = windows_error_text(::GetLastError());
  LARGE_INTEGER size{};
  if (!whole && created && ::GetFileSizeEx(h.get(), &size) && size.QuadPart == 0) {
    // A log this call made and could not write (a full disk) is not left behind empty.
    FILE_DISPOSITION_INFO gone{TRUE};
    ::SetFileInformationByHandle(h.get(), FileDispositionInfo, &gone, sizeof gone);
  }
  return whole;
}

Files::Status WindowsFiles::status(const std::filesystem::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) {
    DWORD code = ::GetLastError();
    if (is_missing(code) || code == ERROR_INVALID_NAME || code == ERROR_BAD_NETPATH) {
      return {Kind::Missing, {}};
    }
    return {Kind::Unknown, windows_error_text(code)};
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {Kind::Directory, {}};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return {Kind::Other, {}};
  return {Kind::Regular, {}};
}

std::vector<Files::Entry> WindowsFiles::list(const std::filesystem::path& dir) {
  std::vector<Entry> entries;
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW((dir / L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return entries;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    Entry entry;
    entry.name = std::filesystem::path(name).string();
    entry.regular =
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    entry.written = file_time(found.ftLastWriteTime);
    entries.push_back(std::move(entry));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return entries;
}

}  // namespace od
