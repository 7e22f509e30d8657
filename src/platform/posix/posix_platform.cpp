#include "platform/posix/posix_platform.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "platform/ascii.h"
#include "platform/thread_watchdog.h"

namespace od {
namespace {

// The platform whose terminal modes an exit() must put back. A hook registered with atexit is
// given no context, so this one pointer is the process's own.
PosixPlatform* g_active = nullptr;

// A call of exit() skips main's destructors; the terminal must not be left raw then either.
void restore_at_exit() {
  if (g_active != nullptr) g_active->restore_modes();
}

bool names_utf8(std::string_view name) {
  std::string lower;
  for (char c : name) {
    if (c != '-' && c != '_') lower += to_lower_ascii(c);
  }
  return lower.find("utf8") != std::string::npos;
}

}  // namespace

int PosixConsole::rows() {
  winsize size{};
  return ::ioctl(screen_.out_fd(), TIOCGWINSZ, &size) == 0 ? size.ws_row : 0;
}

int PosixConsole::columns() {
  winsize size{};
  return ::ioctl(screen_.out_fd(), TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

ClosedStdio::ClosedStdio() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed[fd] = true;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

PosixPlatform::PosixPlatform() : PosixPlatform(Options{}) {}

PosixPlatform::PosixPlatform(const Options& options) : options_(options), clock_(&signals_) {
  std::error_code error;
  start_dir_ = std::filesystem::current_path(error);
  if (error) start_dir_ = ".";
  static const bool registered = std::atexit(restore_at_exit) == 0;
  (void)registered;
  g_active = this;
}

PosixPlatform::~PosixPlatform() {
  g_active = nullptr;
  close_console();
  line_.reset();
}

void PosixPlatform::restore_modes() {
  if (line_) line_->restore_modes();
  if (console_line_) console_line_->restore_modes();
}

void PosixPlatform::close_console() {
  if (line_) line_->watch_console(nullptr);
  console_.reset();
  console_line_.reset();
}

namespace {

// True when both descriptors reach the same person: one terminal, or one socket or pipe.
bool same_line(int a, int b) {
  struct stat sa {
  }, sb{};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (::isatty(a) && ::isatty(b)) return sa.st_rdev == sb.st_rdev;
  bool stream = (S_ISSOCK(sa.st_mode) && S_ISSOCK(sb.st_mode)) ||
                (S_ISFIFO(sa.st_mode) && S_ISFIFO(sb.st_mode));
  return stream && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// What a descriptor of standard I/O is, in a word for the log.
std::string kind_of(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "closed";
  if (::isatty(fd)) return "terminal";
  if (S_ISFIFO(st.st_mode)) return "pipe";
  if (S_ISSOCK(st.st_mode)) return "socket";
  return "other";
}

// Why standard input or output can carry no caller: the BBS gave the door nothing to talk on.
std::optional<std::string> stdio_problem(int fd, const char* name, const ClosedStdio& closed) {
  struct stat st {};
  if ((fd >= 0 && fd <= 2 && closed.closed[fd]) || ::fstat(fd, &st) != 0) {
    return std::string(name) + " is closed";
  }
  if (S_ISREG(st.st_mode)) return std::string(name) + " is a regular file";
  if (S_ISDIR(st.st_mode)) return std::string(name) + " is a directory";
  struct stat null {};
  if (S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
      st.st_rdev == null.st_rdev) {
    return std::string(name) + " is /dev/null";
  }
  return std::nullopt;
}

}  // namespace

Line& PosixPlatform::open_line(const LineRequest& request) {
  close_console();
  line_.reset();
  fallback_.reset();
  const int stdin_fd = options_.stdin_fd;
  int in_fd = stdin_fd;
  int out_fd = options_.stdout_fd;
  // Why the drop file's own line is not used, in a few words for the log.
  std::optional<std::string> unused;
  if (request.kind == LineRequest::Kind::Socket) {
    if (auto problem = socket_problem(request.fd)) {
      // A drop file naming standard input itself asks for what it gets.
      if (request.fd != stdin_fd) {
        unused = request.fd < 0 ? "the drop file names no socket" : "the drop file's " + *problem;
      }
    } else {
      in_fd = out_fd = request.fd;
    }
  } else if (request.kind == LineRequest::Kind::Serial) {
    if (request.fd < 0 || !::isatty(request.fd)) {
      unused = "the drop file's serial port, descriptor " + std::to_string(request.fd) +
               ", is not a terminal device";
    } else {
      in_fd = out_fd = request.fd;
    }
  }
  line_problem_.reset();
  std::optional<std::string> stdio;
  if (in_fd == stdin_fd) {
    stdio = stdio_problem(in_fd, "standard input", closed_stdio_);
    if (!stdio) stdio = stdio_problem(out_fd, "standard output", closed_stdio_);
  }
  std::optional<std::string> socket;
  if (stdio && request.kind == LineRequest::Kind::StdioOrSocket) {
    socket = socket_problem(request.fd);
    if (!socket) in_fd = out_fd = request.fd;
  }
  line_on_stdio_ = in_fd == stdin_fd;
  if (line_on_stdio_) {
    line_description_ = "standard input and output (" + kind_of(in_fd);
    if (unused) line_description_ += "; " + *unused;
    line_description_ += ")";
    if (stdio) {
      line_problem_ = *stdio;
      if (socket) *line_problem_ += " and the drop file's " + *socket;
      *line_problem_ +=
          ", so no caller can be reached. Hand the door the caller's socket in a DOOR32.SYS, or "
          "start it as a standard I/O door on the caller's terminal.";
    }
  } else if (request.kind == LineRequest::Kind::Serial) {
    line_description_ = "serial port (descriptor " + std::to_string(in_fd) + ")";
  } else {
    line_description_ = "socket (descriptor " + std::to_string(in_fd);
    // The drop file said standard I/O, which the BBS left with nothing on it.
    if (stdio) line_description_ += "; comm type 0, but " + *stdio;
    line_description_ += ")";
  }
  if (unused) {
    fallback_ = "the caller is on standard input and output: " + *unused + ".";
  }
  line_ = std::make_unique<PosixLine>(in_fd, out_fd, signals_, request.locked_bps,
                                      options_.write_wait_ms);
  // Where standard error is the caller's line too, the note would only puzzle them.
  if (fallback_ && !console_is_callers()) console("quilby: " + *fallback_ + "\n");
  return *line_;
}

LocalConsole* PosixPlatform::open_console(bool local_session) {
  close_console();
  if (!line_) return nullptr;
  int in = options_.stdin_fd, out = options_.stdout_fd;
  if (local_session) {
    if (!line_on_stdio_ || !::isatty(out)) return nullptr;
    console_ = std::make_unique<PosixConsole>(*line_, true);
    return console_.get();
  }
  // Standard I/O is the sysop's only when the caller is elsewhere and the door owns the
  // terminal: a door in the background would be stopped by its first read.
  if (line_on_stdio_ || !::isatty(in) || !::isatty(out)) return nullptr;
  if (same_terminal(in, line_->out_fd()) || same_terminal(out, line_->out_fd())) return nullptr;
  if (::tcgetpgrp(in) != ::getpgrp()) return nullptr;
  console_line_ = std::make_unique<PosixLine>(in, out, signals_, 0, options_.console_write_wait_ms);
  line_->watch_console(console_line_.get());
  console_ = std::make_unique<PosixConsole>(*console_line_, false);
  return console_.get();
}

std::optional<std::string> PosixPlatform::getenv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void PosixPlatform::console(std::string_view text) {
  // On a terminal the line has made raw, LF alone would leave the next line indented.
  std::string translated;
  termios modes{};
  if (::tcgetattr(options_.console_fd, &modes) == 0 && (modes.c_oflag & OPOST) == 0) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) translated += '\r';
      translated += text[i];
    }
    text = translated;
  }
  while (!text.empty()) {
    ssize_t n = ::write(options_.console_fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool PosixPlatform::console_is_terminal() { return ::isatty(options_.console_fd) == 1; }

bool PosixPlatform::console_is_callers() {
  if (line_ && line_problem_) return false;  // there is no caller's line
  return same_line(options_.console_fd, line_ ? line_->out_fd() : options_.stdout_fd);
}

bool PosixPlatform::console_is_utf8() {
  // The program may never call setlocale(); then the environment says what the terminal shows.
  if (const char* codeset = ::nl_langinfo(CODESET); codeset && names_utf8(codeset)) return true;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return names_utf8(value);
  }
  return false;
}

std::unique_ptr<Watchdog> PosixPlatform::watchdog(int ms, int errorlevel) {
  return ThreadWatchdog::start(ms, [this, errorlevel](const std::string& text) {
    console("quilby: " + text + "\n");
    restore_modes();
    // The door's thread may be blocked in a write that no signal wakes (a hard-mounted file
    // server that stopped): _exit at once, since nothing that thread holds can be trusted to
    // come back.
    ::_exit(errorlevel);
  });
}

bool write_standard_output(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace od
