/*
 * Does file work at explicit offsets through one handle, with no use of a shared file position.
 * Reads and writes loop over bounded chunks until the whole span is done or a call gives out.
 * Failures of locking, writing and flushing come back as system text in the caller's string, while
 * a read only returns a smaller count.
 */
#include "platform/windows/windows_file.h"

#include <algorithm>

#include "platform/windows/windows_error.h"

namespace od {
namespace {

// Splits the offset into the two 32-bit halves the API takes: 0x100000005 gives Offset 5 and
// OffsetHigh 1.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

// The whole file's range, as far as any file can reach. An attempt that fails at once: an
// overlapped LockFileEx waited on with a timeout may never wake after the holder lets go.
File::Lock WindowsFile::try_lock(bool exclusive, std::string& error) {
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  OVERLAPPED from = at(0);
  if (::LockFileEx(h_, flags, 0, MAXDWORD, MAXDWORD, &from)) return Lock::Held;
  DWORD code = ::GetLastError();
  // A lock held elsewhere is an ordinary answer, so `error` is left alone.
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Lock::Busy;
  error = windows_error_text(code);
  return Lock::Failed;
}

std::size_t WindowsFile::read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED where = at(offset + done);
    DWORD want = static_cast<DWORD>(std::min(buffer.size() - done, kChunk));
    DWORD got = 0;
    // End of file and a failed read both stop here, so a short count doesn't tell which it was.
    if (!::ReadFile(h_, buffer.data() + done, want, &got, &where) || got == 0) break;
    done += got;
  }
  return done;
}

bool WindowsFile::write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                           std::string& error) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    OVERLAPPED where = at(offset + done);
    DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kChunk));
    DWORD put = 0;
    if (!::WriteFile(h_, bytes.data() + done, want, &put, &where)) {
      error = windows_error_text(::GetLastError());
      return false;
    }
    // A success that moved nothing would otherwise repeat this loop forever.
    if (put == 0) {
      error = "nothing could be written";
      return false;
    }
    done += put;
  }
  return true;
}

std::optional<std::uint64_t> WindowsFile::size() {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h_, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool WindowsFile::sync(std::string& error) {
  if (::FlushFileBuffers(h_)) return true;
  error = windows_error_text(::GetLastError());
  return false;
}

}  // namespace od
