#include "platform/posix/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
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

  // A POSIX record lock over the whole file, the kind the host game's own locks see. F_SETLK
  // never waits, so no signal or timer is needed to give up.
  Lock try_lock(bool exclusive, std::string& error) override {
    struct flock request {};
    request.l_type = exclusive ? F_WRLCK : F_RDLCK;
    request.l_whence = SEEK_SET;
    for (;;) {
      if (::fcntl(fd_, F_SETLK, &request) == 0) return Lock::Held;
      if (errno == EINTR) continue;
      if (errno == EACCES || errno == EAGAIN) return Lock::Busy;
      error = std::strerror(errno);
      return Lock::Failed;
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

  bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                std::string& error) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                           static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? std::strerror(errno) : "nothing could be written";
        return false;
      }
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::optional<std::uint64_t> size() override {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
  }

  bool sync(std::string& error) override {
    if (::fdatasync(fd_) == 0) return true;
    error = std::strerror(errno);
    return false;
  }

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

// Why an open refused a path: a link in the file's own place reads as such, not as "too many
// levels of symbolic links".
std::string open_error(const std::filesystem::path& path, int error) {
  struct stat info {};
  if (error == ELOOP && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    return Files::kLinkRefused;
  }
  return std::strerror(error);
}

// Writes all of `bytes` through `fd` from where it stands, flushes them to the disk and closes
// `fd`; the errno of the first failure, or 0.
int write_and_close(int fd, std::string_view bytes) {
  int failure = 0;
  std::size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

// A new file of the door's own beside `path`, created exclusively, so that nothing already
// there (a link planted under the name among them) is ever opened. -1 with errno set.
int open_beside(const std::filesystem::path& path, std::string& temp, mode_t mode) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = (path.parent_path() /
            ("." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
             std::to_string(++counter) + "-" + std::to_string(posix_monotonic_ms() % 100000)))
               .string();
    int fd = open_retrying(temp.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// The bytes written into the file itself: what is left where nothing can be made beside it.
// Written over the old bytes first and cut to length after, so the file is never empty.
int write_in_place(const std::filesystem::path& path, std::string_view bytes) {
  int fd = open_retrying(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno;
  int failure = is_regular(fd) ? 0 : EINVAL;
  std::size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = n < 0 ? errno : EIO;
    } else {
      done += static_cast<std::size_t>(n);
    }
  }
  if (failure == 0 && ::ftruncate(fd, static_cast<off_t>(bytes.size())) != 0) failure = errno;
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

}  // namespace

Files::Opened PosixFiles::open(const std::filesystem::path& path, Mode mode, Links links) {
  // Not blocking on the open, so a FIFO in a file's place cannot hang the door.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  flags |= mode == Mode::Read ? O_RDONLY : O_RDWR;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  Opened opened;
  int fd = open_retrying(path.c_str(), flags);
  if (fd < 0) {
    int error = errno;
    opened.missing = error == ENOENT;
    opened.error = open_error(path, error);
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

Files::Created PosixFiles::create(const std::filesystem::path& path, std::string_view bytes,
                                  std::string& error) {
  std::string temp;
  int fd = open_beside(path, temp, 0664);
  if (fd < 0) {
    error = std::strerror(errno);
    return Created::Failed;
  }
  int failure = write_and_close(fd, bytes);
  Created result = Created::Failed;
  if (failure == 0) {
    // link() puts the whole file in place or fails when anything, a link included, is there.
    if (::link(temp.c_str(), path.c_str()) == 0) {
      result = Created::Created;
    } else if (errno == EEXIST) {
      result = Created::Exists;
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EMLINK) {
      // A file system without hard links: created in place, exclusively, and not left behind
      // when it cannot be written whole.
      int direct = open_retrying(
          path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0664);
      if (direct < 0) {
        failure = errno;
        if (failure == EEXIST) result = Created::Exists;
      } else {
        failure = write_and_close(direct, bytes);
        if (failure == 0) {
          result = Created::Created;
        } else {
          ::unlink(path.c_str());
        }
      }
    } else {
      failure = errno;
    }
  }
  ::unlink(temp.c_str());
  if (result == Created::Failed) error = std::strerror(failure);
  return result;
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
  // A link's target takes the bytes, so a BBS that links its drop file still reads them.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    error = system_error(path, "Cannot write back", errno);
    return false;
  }
  std::filesystem::path target(resolved);
  std::free(resolved);
  struct stat original {};
  if (::stat(target.c_str(), &original) != 0) {
    error = system_error(path, "Cannot write back", errno);
    return false;
  }
  std::string temp;
  int fd = open_beside(target, temp, 0600);
  int failure = fd < 0 ? errno : 0;
  if (fd >= 0) {
    if (::fchmod(fd, original.st_mode & 07777) != 0) {
      failure = errno;
      ::close(fd);
    } else {
      failure = write_and_close(fd, bytes);
    }
    if (failure == 0 && ::rename(temp.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) ::unlink(temp.c_str());
  }
  // Nothing could be made beside it, or put in its place: the bytes go into the file itself.
  if (failure != 0) failure = write_in_place(target, bytes);
  if (failure != 0) {
    error = system_error(path, "Cannot write back", failure);
    return false;
  }
  return true;
}

bool PosixFiles::append(const std::filesystem::path& path, std::string_view bytes, Links links,
                        std::string& error) {
  int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  bool created = false;
  int fd = open_retrying(path.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    fd = open_retrying(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
    created = fd >= 0;
    // Made meanwhile by another node, or a link the sysop chose that names a file not yet there.
    if (fd < 0 && errno == EEXIST) fd = open_retrying(path.c_str(), flags | O_CREAT, 0644);
  }
  if (fd < 0) {
    error = open_error(path, errno);
    return false;
  }
  // One write: with O_APPEND the kernel puts it whole at the end, whoever else is appending.
  ssize_t n;
  do {
    n = ::write(fd, bytes.data(), bytes.size());
  } while (n < 0 && errno == EINTR);
  bool whole = n == static_cast<ssize_t>(bytes.size());
  if (!whole) error = n < 0 ? std::strerror(errno) : "only part of it could be written";
  // A log this call made and could not write (a full disk) is not left behind empty.
  struct stat info {};
  if (!whole && created && ::fstat(fd, &info) == 0 && info.st_size == 0) ::unlink(path.c_str());
  ::close(fd);
  return whole;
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
