#include "platform/posix/posix_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace od {
namespace {

volatile sig_atomic_t g_signal_pipe = -1;
std::atomic<bool> g_watch_exists{false};

extern "C" void note_signal(int number) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(number);
  // A full pipe already wakes the waits; the byte lost then changes nothing.
  [[maybe_unused]] ssize_t ignored = ::write(g_signal_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

SignalWatch::SignalWatch() {
  if (g_watch_exists.exchange(true)) throw std::logic_error("a SignalWatch already exists");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    int saved = errno;
    g_watch_exists = false;
    throw std::system_error(saved, std::generic_category(), "signal pipe");
  }
  read_fd_ = fds[0];
  write_fd_ = fds[1];
  g_signal_pipe = write_fd_;

  struct sigaction action {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int number : kCaught) sigaddset(&action.sa_mask, number);
  // Other code's blocking calls (a file-lock wait) go on; our waits poll the pipe anyway.
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    ::sigaction(kCaught[i], &action, &previous_[i]);
  }
  // A caller who left must show as a failed write, not kill the door before it saves.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

SignalWatch::~SignalWatch() {
  ::sigaction(SIGPIPE, &previous_pipe_, nullptr);
  for (std::size_t i = 0; i < std::size(kCaught); ++i) {
    ::sigaction(kCaught[i], &previous_[i], nullptr);
  }
  g_signal_pipe = -1;
  ::close(read_fd_);
  ::close(write_fd_);
  g_watch_exists = false;
}

std::optional<ReadStatus> SignalWatch::check() {
  unsigned char bytes[64];
  for (;;) {
    ssize_t n = ::read(read_fd_, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && !noted_; ++i) {
      noted_ = bytes[i] == SIGHUP ? ReadStatus::Hangup : ReadStatus::Terminated;
    }
  }
  return noted_;
}

}  // namespace od
