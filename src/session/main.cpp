// The door as a BBS starts it: the real line, clock and directories.
#include <unistd.h>

#include <cerrno>

#include "session/command_line.h"
#include "session/door_session.h"
#include "toolkit/posix_platform.h"

namespace {

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version answer before the platform exists: no line is opened or changed.
  if (auto answer = quilby::command_line_answer(argc, argv)) {
    return write_all(STDOUT_FILENO, *answer) ? 0 : 1;
  }
  od::PosixPlatform platform;  // its end puts the terminal back as it was
  return quilby::run_door(platform, argc, argv);
}
