/*
 * Carries bytes between the door and one caller, whatever kind of descriptor the caller is on. The
 * constructor finds out what it was given and readies a terminal; after that read() and write()
 * loop around poll() until there is progress, a deadline, a signal or a failure. The failures they
 * meet on the caller's line end in dead_, a latch that is never cleared: from then on read()
 * reports Hangup and write() returns false without touching a descriptor. A watched console is a
 * second such line, which read() polls beside the caller's.
 */
#include "platform/posix/posix_line.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/posix_clock.h"

namespace od {
namespace {

// The modem lines give poll() no event: while waiting, DCD is sampled this often.
constexpr int kCarrierCheckMs = 1000;

// A negative deadline means no limit, which poll() spells -1. A deadline that has passed must give
// 0: with 5000 as the deadline and 5200 on the clock, the bare difference of -200 would make
// poll() wait forever.
int wait_until(std::int64_t deadline_ms) {
  if (deadline_ms < 0) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(deadline_ms - posix_monotonic_ms(), 0, INT_MAX));
}

bool is_socket(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Only exact rates match. For 14400 there is no entry, so the constructor leaves the speed the
// terminal already had.
std::optional<speed_t> speed_for(std::uint32_t bps) {
  static constexpr struct {
    std::uint32_t bps;
    speed_t speed;
  } kSpeeds[] = {{300, B300},      {600, B600},       {1200, B1200},     {2400, B2400},
                 {4800, B4800},    {9600, B9600},     {19200, B19200},   {38400, B38400},
                 {57600, B57600},  {115200, B115200}, {230400, B230400}, {460800, B460800},
                 {921600, B921600}};
  for (const auto& entry : kSpeeds) {
    if (entry.bps == bps) return entry.speed;
  }
  return std::nullopt;
}

}  // namespace

bool same_terminal(int a, int b) {
  struct stat sa {
  }, sb{};
  // st_rdev identifies a device only for device files, hence both S_ISCHR tests before the
  // comparison.
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) &&
         S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev;
}

std::optional<std::string> socket_problem(int fd) {
  std::string which = "descriptor " + std::to_string(fd);
  if (fd < 0) return "no descriptor was given";
  struct stat st {};
  if (::fstat(fd, &st) != 0) return which + " is not open";
  if (!S_ISSOCK(st.st_mode)) return which + " is not a socket";
  int value = 0;
  socklen_t size = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &value, &size) != 0 || value != SOCK_STREAM) {
    return which + " is not a stream socket";
  }
  // getsockopt() overwrites the size with the length it returned, so it is set again for each
  // call.
  size = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &value, &size) == 0 && value != 0) {
    return which + " is a listening socket, not a caller";
  }
  return std::nullopt;
}

PosixLine::PosixLine(int in_fd, int out_fd, SignalWatch& signals, std::uint32_t locked_bps,
                     int write_wait_ms)
    : in_fd_(in_fd), out_fd_(out_fd), signals_(signals), write_wait_ms_(write_wait_ms) {
  in_socket_ = is_socket(in_fd);
  out_socket_ = is_socket(out_fd);
  // A socket needs no mode change, since MSG_DONTWAIT makes each single call non-blocking.
  out_blocks_ = !out_socket_;
  if (!::isatty(in_fd)) return;

  termios modes{};
  if (::tcgetattr(in_fd, &modes) == 0) {
    saved_modes_ = modes;
    tty_fd_ = in_fd;
    // The door echoes and translates itself; keys such as Ctrl-C are the caller's, not signals.
    termios raw = modes;
    ::cfmakeraw(&raw);
    // A read returns as soon as one byte is there, with no timer between bytes.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (auto speed = locked_bps != 0 ? speed_for(locked_bps) : std::nullopt) {
      ::cfsetspeed(&raw, *speed);
    }
    ::tcsetattr(in_fd, TCSANOW, &raw);
  }
  // Non-blocking mode belongs to the open file description, which the BBS shares; an open of
  // our own may be non-blocking without touching the BBS's.
  char name[256];
  if (::ttyname_r(in_fd, name, sizeof name) == 0) {
    int fd = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // The name is only a path, so the opened device is compared with the original before it is
    // used.
    if (fd >= 0 && same_terminal(fd, in_fd)) {
      own_fd_ = fd;
    } else if (fd >= 0) {
      ::close(fd);
    }
  }
  if (own_fd_ >= 0) {
    // Output sent to some other device keeps its own descriptor and stays on the blocking path in
    // write().
    if (same_terminal(out_fd, in_fd)) {
      out_fd_ = own_fd_;
      out_blocks_ = false;
    }
    in_fd_ = own_fd_;
  }
  // A device without modem lines (a pseudo-terminal, a null-modem cable without DCD) tells a
  // hang-up only by end of file or an error.
  int bits = 0;
  // DCD is watched only if it is up now; otherwise the first check in read() would report a
  // hang-up at once.
  watch_dcd_ = ::ioctl(in_fd, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) != 0;
}

PosixLine::~PosixLine() {
  restore_modes();
  if (own_fd_ >= 0) ::close(own_fd_);
}

void PosixLine::restore_modes() {
  if (!saved_modes_) return;
  ::tcsetattr(tty_fd_, TCSANOW, &*saved_modes_);
  // Forgetting the modes makes a second call do nothing, so the destructor can't overwrite modes
  // set after an earlier restore.
  saved_modes_.reset();
}

bool PosixLine::carrier_present() const {
  int bits = 0;
  return ::ioctl(in_fd_, TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) != 0;
}

ReadResult PosixLine::lost() {
  dead_ = true;
  return {ReadStatus::Hangup, 0};
}

void PosixLine::disconnect() {
  if (dead_) return;
  dead_ = true;
  int bits = 0;
  // Sockets, pipes and terminals without modem lines stop here, with only the latch set.
  if (in_socket_ || tty_fd_ < 0 || ::ioctl(in_fd_, TIOCMGET, &bits) != 0) return;
  int dtr = TIOCM_DTR;
  if (::ioctl(in_fd_, TIOCMBIC, &dtr) != 0) return;
  // The modem needs DTR low for a moment to let go of the call; a stop signal cuts it short.
  std::int64_t deadline = posix_monotonic_ms() + kDtrDropMs;
  for (;;) {
    pollfd fds[1] = {{signals_.fd(), POLLIN, 0}};
    int ready = ::poll(fds, 1, wait_until(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready != 0 || posix_monotonic_ms() >= deadline) break;
  }
  // Up again, so the port can answer the next call.
  ::ioctl(in_fd_, TIOCMBIS, &dtr);
}

// True means the console is still there, not that a key came, so read() checks the status as well.
// A console that ended must leave the poll set, or its end of file would wake every poll() at
// once.
bool PosixLine::read_console(std::span<std::uint8_t> buffer, ReadResult& result) {
  ssize_t n = ::read(console_->in_fd_, buffer.data(), buffer.size());
  if (n > 0) {
    result = {ReadStatus::Data, static_cast<std::size_t>(n), ReadSource::Console};
    return true;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  console_->dead_ = true;
  console_ = nullptr;
  return false;
}

ReadResult PosixLine::read(std::span<std::uint8_t> buffer, int timeout_ms) {
  if (dead_) return {ReadStatus::Hangup, 0};
  if (auto noted = signals_.check()) return {*noted, 0};
  // Reading into no space would return 0, which looks the same as end of file.
  if (buffer.empty()) return {ReadStatus::Timeout, 0};
  std::int64_t deadline = timeout_ms < 0 ? -1 : posix_monotonic_ms() + timeout_ms;
  for (;;) {
    int wait = wait_until(deadline);
    // With DCD watched, a timeout of 2500 ms becomes waits of 1000, 1000 and 500; the deadline
    // test at the bottom of the loop decides when to report Timeout.
    if (watch_dcd_ && (wait < 0 || wait > kCarrierCheckMs)) wait = kCarrierCheckMs;
    // poll() skips an entry whose descriptor is -1, so the set keeps its size without a console.
    pollfd fds[3] = {{in_fd_, POLLIN, 0},
                     {signals_.fd(), POLLIN, 0},
                     {console_ != nullptr ? console_->in_fd_ : -1, POLLIN, 0}};
    int ready = ::poll(fds, 3, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return lost();
    }
    if (fds[1].revents != 0) {
      if (auto noted = signals_.check()) return {*noted, 0};
    }
    if (watch_dcd_ && !carrier_present()) return lost();
    if (fds[0].revents & POLLNVAL) return lost();
    if (console_ != nullptr && fds[2].revents != 0) {
      ReadResult local;
      if (read_console(buffer, local) && local.status == ReadStatus::Data) return local;
    }
    // POLLHUP and POLLERR lead to a read too, so bytes still queued are delivered before the end
    // of file is reported.
    if (fds[0].revents != 0) {
      ssize_t n = in_socket_ ? ::recv(in_fd_, buffer.data(), buffer.size(), MSG_DONTWAIT)
                             : ::read(in_fd_, buffer.data(), buffer.size());
      if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
      if (n == 0) return lost();
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return lost();
    }
    // Tested last, so a timeout of 0 still takes whatever is already waiting.
    if (deadline >= 0 && posix_monotonic_ms() >= deadline) return {ReadStatus::Timeout, 0};
  }
}

// True means there is room. False has two meanings: after an error or a missed deadline dead_ is
// set, but once a stop signal is noted the line stays alive, and later writes may still send what
// fits at once.
bool PosixLine::wait_writable(std::int64_t deadline_ms) {
  for (;;) {
    bool stopping = signals_.noted().has_value();
    pollfd fds[2] = {{out_fd_, POLLOUT, 0}, {signals_.fd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, stopping ? 0 : wait_until(deadline_ms));
    if (ready < 0) {
      if (errno == EINTR) continue;
      dead_ = true;
      return false;
    }
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      dead_ = true;
      return false;
    }
    if (fds[0].revents & POLLOUT) return true;
    if (fds[1].revents != 0) {
      signals_.check();
      continue;
    }
    // The BBS wants the door to end: what the line takes at once still goes, but no waiting.
    if (stopping) return false;
    if (posix_monotonic_ms() >= deadline_ms) {
      dead_ = true;
      return false;
    }
  }
}

// False doesn't tell how much was sent: earlier pieces may already have gone out.
bool PosixLine::write(std::string_view bytes) {
  if (dead_) return false;
  const char* next = bytes.data();
  std::size_t left = bytes.size();
  std::int64_t deadline = posix_monotonic_ms() + write_wait_ms_;
  while (left > 0) {
    // A blocking descriptor must show room before the write, and gets at most PIPE_BUF bytes at a
    // time: where that is 4096, 10000 bytes go as 4096, 4096 and 1808. The other kinds are written
    // first and waited for only after EAGAIN.
    if (out_blocks_ && !wait_writable(deadline)) return false;
    // MSG_NOSIGNAL turns a write to a closed socket into an EPIPE error instead of a SIGPIPE.
    ssize_t n = out_socket_ ? ::send(out_fd_, next, left, MSG_DONTWAIT | MSG_NOSIGNAL)
                            : ::write(out_fd_, next,
                                      out_blocks_ ? std::min<std::size_t>(left, PIPE_BUF) : left);
    if (n > 0) {
      next += n;
      left -= static_cast<std::size_t>(n);
      // Progress renews the deadline, so the limit is on silence, not on the whole text: at 30
      // seconds, a caller who takes a piece every 20 is never cut off.
      deadline = posix_monotonic_ms() + write_wait_ms_;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!out_blocks_ && !wait_writable(deadline)) return false;
      continue;
    }
    dead_ = true;
    return false;
  }
  return true;
}

}  // namespace od
