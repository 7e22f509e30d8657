// The signals a BBS uses to end a door, turned into something a poll() wait can see.
#pragma once

#include <signal.h>

#include <optional>

#include "platform/platform.h"

namespace od {

// While one of these lives, SIGHUP, SIGTERM, SIGINT and SIGQUIT are caught and SIGPIPE is
// ignored; the previous dispositions come back when it goes. The handlers only write the signal
// number into a pipe, so every wait that polls fd() wakes at once. Only one may exist at a time.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable as soon as a signal has arrived.
  int fd() const { return read_fd_; }
  // Reads what the handlers wrote. The first stop signal stays noted for good: Hangup for
  // SIGHUP, Terminated for the others.
  std::optional<ReadStatus> check();
  std::optional<ReadStatus> noted() const { return noted_; }

 private:
  static constexpr int kCaught[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

  int read_fd_ = -1;
  int write_fd_ = -1;
  std::optional<ReadStatus> noted_;
  struct sigaction previous_[sizeof kCaught / sizeof kCaught[0]]{};
  struct sigaction previous_pipe_ {};
};

}  // namespace od
