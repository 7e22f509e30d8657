#include "data/locked_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quilby {
namespace {

void on_alarm(int) {}

// Waits for the lock at most kLockWaitMs: a timer signal breaks a blocked F_SETLKW.
bool lock(int fd, short type, std::string& error) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  if (::fcntl(fd, F_SETLK, &request) == 0) return true;
  if (errno != EACCES && errno != EAGAIN) {
    error = std::strerror(errno);
    return false;
  }
  struct sigaction action {
  }, old_action{};
  action.sa_handler = on_alarm;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, &old_action);
  itimerval timer{};
  timer.it_value.tv_sec = LockedFile::kLockWaitMs / 1000;
  timer.it_value.tv_usec = (LockedFile::kLockWaitMs % 1000) * 1000;
  itimerval old_timer{};
  ::setitimer(ITIMER_REAL, &timer, &old_timer);
  int result = ::fcntl(fd, F_SETLKW, &request);
  int saved = errno;
  itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &old_action, nullptr);
  if (result == 0) return true;
  error = saved == EINTR ? "another node holds it locked" : std::strerror(saved);
  return false;
}

}  // namespace

std::optional<LockedFile> LockedFile::open(const std::filesystem::path& path, Open mode,
                                           std::string& error, bool* missing) {
  int flags = O_CLOEXEC;
  if (mode == Open::ReadOnly) flags |= O_RDONLY;
  if (mode == Open::ReadWrite || mode == Open::ReadForSave) flags |= O_RDWR;
  if (mode == Open::CreateNew) flags |= O_RDWR | O_CREAT | O_EXCL;
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0664);
  } while (fd < 0 && errno == EINTR);
  if (missing) *missing = fd < 0 && errno == ENOENT;
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  bool shared = mode == Open::ReadOnly || mode == Open::ReadForSave;
  if (!lock(fd, shared ? F_RDLCK : F_WRLCK, error)) {
    ::close(fd);
    return std::nullopt;
  }
  return LockedFile(fd);
}

LockedFile::LockedFile(LockedFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LockedFile::~LockedFile() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
}

std::size_t LockedFile::read_at(std::size_t offset, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n =
        ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool LockedFile::write_at(std::size_t offset, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool LockedFile::write_changed(std::size_t offset, const std::uint8_t* before,
                               const std::uint8_t* after, std::size_t element, std::size_t count) {
  for (std::size_t at = offset; at < offset + element * count; at += element) {
    if (std::memcmp(before + at, after + at, element) == 0) continue;
    if (!write_at(at, {after + at, element})) return false;
  }
  return true;
}

std::optional<std::size_t> LockedFile::size() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::size_t>(info.st_size);
}

bool LockedFile::sync() { return ::fdatasync(fd_) == 0; }

}  // namespace quilby
