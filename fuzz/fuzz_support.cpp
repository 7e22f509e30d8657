/*
 * Gives the fuzz targets real file access, a real clock and whole-file reads and writes, plus one
 * temporary directory to work in. The directory and the two platform objects are function-local
 * statics, built on first use and shared by later inputs in the same process. A failed setup or
 * write aborts, while a read that fails returns the bytes gathered so far.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/posix/posix_files.h"
#include "platform/posix/posix_platform.h"

namespace fuzz {

od::Files& fuzz_files() {
  static od::PosixFiles files;
  return files;
}

od::Clock& fuzz_clock() {
  static od::SystemClock clock;
  return clock;
}
namespace {

std::filesystem::path base_dir() {
  // A variable that is set but empty counts as unset.
  if (const char* chosen = std::getenv("QUILBY_FUZZ_DIR"); chosen && *chosen) return chosen;
  std::error_code error;
  if (std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  return std::filesystem::temp_directory_path();
}

struct ScratchDir {
  std::filesystem::path path;
  ScratchDir() {
    // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
    // name.
    std::string pattern = (base_dir() / "quilby-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

}  // namespace

const std::filesystem::path& scratch_dir() {
  static ScratchDir dir;
  return dir.path;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::abort();
  }
  // A write may take only part of the data: if 4 of 10 bytes go out, the next call starts at byte
  // 4.
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::perror(path.c_str());
      std::abort();
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::vector<std::uint8_t> out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  ::close(fd);
  return out;
}

}  // namespace fuzz
