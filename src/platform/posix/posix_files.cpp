#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/posix/posix_clock.h"

namespace od {
namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }  // closing drops the lock
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // A POSIX record lock over the whole file, the kind the host game's own locks see. Attempts
  // that do not block, a short pause between them: no signal or timer is needed to give up.
  Lock lock(bool exclusive, int wait_ms, std::string& error) override {
    struct flock request {};
    request.l_type = exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    std::int64_t give_up = posix_monotonic_ms() + wait_ms;
    for (;;) {
      if (::fcntl(fd_, F_SETLK, &request) == 0) return Lock::Held;
      if (errno == EINTR) continue;
      if (errno != EACCES && errno != EAGAIN) {
        error = std::strerror(errno);
        return Lock::Failed;
      }
      std::int64_t left = give_up - posix_monotonic_ms();
      if (left <= 0) {
        error = "another node holds it locked";
        return Lock::Busy;
      }
      ::poll(nullptr, 0,
             static_cast<int>(left < PosixFiles::kLockRetryMs ? left : PosixFiles::kLockRetryMs));
    }
  }

  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    std::size_t done = 0;
    while (done < buffer.size()) {
      ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::optional<std::uint64_t> size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  bool sync() override { return ::fdatasync(fd_) == 0; }

 private:
  int fd_;
};

bool is_regular(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

std::string system_error(const std::filesystem::path& path, const char* doing, int error) {
  return std::string(doing) + " " + path.string() + ": " + std::strerror(error) + ".";
}

}  // namespace

Files::Opened PosixFiles::open(const std::filesystem::path& path, Mode mode) {
  // Not blocking on the open, so a FIFO in a file's place cannot hang the door.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (mode == Mode::Read) flags |= O_RDONLY;
  if (mode == Mode::ReadWrite) flags |= O_RDWR;
  if (mode == Mode::CreateNew) flags |= O_RDWR | O_CREAT | O_EXCL;
  Opened opened;
  int fd = open_retrying(path.c_str(), flags, 0664);
  if (fd < 0) {
    opened.missing = errno == ENOENT;
    opened.error = std::strerror(errno);
    return opened;
  }
  if (!is_regular(fd)) {
    ::close(fd);
    opened.error = "not a regular file";
    return opened;
  }
  int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  opened.file = std::make_unique<PosixFile>(fd);
  return opened;
}

std::optional<std::string> PosixFiles::read_whole(const std::filesystem::path& path,
                                                  std::size_t limit, std::string& error) {
  int fd = open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = system_error(path, "Cannot read", errno);
    return std::nullopt;
  }
  if (!is_regular(fd)) {
    ::close(fd);
    error = path.string() + ": not a regular file.";
    return std::nullopt;
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = system_error(path, "Cannot read", errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    if (bytes.size() > limit) {
      bytes.resize(limit + 1);
      break;
    }
  }
  ::close(fd);
  return bytes;
}

bool PosixFiles::replace(const std::filesystem::path& path, std::string_view bytes,
                         std::string& error) {
  struct stat original {};
  if (::stat(path.c_str(), &original) != 0) {
    error = system_error(path, "Cannot write back", errno);
    return false;
  }
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = system_error(path, "Cannot write back", errno);
    return false;
  }
  int failure = 0;
  if (::fchmod(fd, original.st_mode & 07777) != 0) failure = errno;
  std::size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temp.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temp.c_str());
    error = system_error(path, "Cannot write back", failure);
    return false;
  }
  return true;
}

bool PosixFiles::append(const std::filesystem::path& path, std::string_view bytes) {
  int fd = open_retrying(path.c_str(),
                         O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  // One write: with O_APPEND the kernel puts it whole at the end, whoever else is appending.
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n == static_cast<ssize_t>(bytes.size());
}

Files::Status PosixFiles::status(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {Kind::Missing, {}};
    return {Kind::Unknown, std::strerror(errno)};
  }
  if (S_ISREG(info.st_mode)) return {Kind::Regular, {}};
  if (S_ISDIR(info.st_mode)) return {Kind::Directory, {}};
  return {Kind::Other, {}};
}

std::vector<Files::Entry> PosixFiles::list(const std::filesystem::path& dir) {
  std::vector<Entry> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code entry_error;
    Entry entry;
    entry.name = it->path().filename().string();
    entry.regular = it->is_regular_file(entry_error);
    entry.written = it->last_write_time(entry_error);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace od
