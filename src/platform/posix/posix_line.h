// The caller's line on a POSIX system: a socket, a terminal (pseudo-terminal or serial device)
// or plain pipes, all behind one poll() wait that also watches the signal pipe.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/posix_signals.h"

namespace od {

// Why `fd` cannot be the caller's socket, or nothing when it is an open stream socket that is
// not merely listening.
std::optional<std::string> socket_problem(int fd);

// True when both descriptors are the same terminal device.
bool same_terminal(int a, int b);

class PosixLine : public Line {
 public:
  // A caller who accepts no byte for this long is taken to be gone.
  static constexpr int kWriteWaitMs = 30'000;

  // Reads `in_fd`, writes `out_fd` (the same descriptor for a socket or serial line). When
  // `in_fd` is a terminal it is put in raw mode, at `locked_bps` when that is not 0, until the
  // line goes or restore_modes() is called. The descriptors stay open and blocking: they are
  // shared with the BBS.
  PosixLine(int in_fd, int out_fd, SignalWatch& signals, std::uint32_t locked_bps = 0,
            int write_wait_ms = kWriteWaitMs);
  ~PosixLine() override;
  PosixLine(const PosixLine&) = delete;
  PosixLine& operator=(const PosixLine&) = delete;

  ReadResult read(std::span<std::uint8_t> buffer, int timeout_ms) override;
  bool write(std::string_view bytes) override;
  // A serial device with modem lines drops DTR for kDtrDropMs; any line sends nothing more.
  void disconnect() override;

  // Also waits for `console`'s keys in read(), which then come marked ReadSource::Console. A
  // console that goes away is dropped; the caller's line lives on. nullptr stops watching.
  void watch_console(PosixLine* console) { console_ = console; }
  // The descriptor that carries the output, for the screen's size.
  int out_fd() const { return out_fd_; }

  // Puts back the terminal modes found at the start; safe to call more than once.
  void restore_modes();

  static constexpr int kDtrDropMs = 500;

 private:
  bool carrier_present() const;
  bool wait_writable(std::int64_t deadline_ms);
  ReadResult lost();
  // Reads what the watched console has; false when it is gone.
  bool read_console(std::span<std::uint8_t> buffer, ReadResult& result);

  int in_fd_;
  int out_fd_;
  SignalWatch& signals_;
  int write_wait_ms_;
  bool in_socket_ = false;
  bool out_socket_ = false;
  // A write on a blocking descriptor that is not ours: wait for room first, send a pipe's worth.
  bool out_blocks_ = true;
  int own_fd_ = -1;  // our own open of the terminal, so non-blocking mode stays ours
  int tty_fd_ = -1;
  std::optional<termios> saved_modes_;
  bool watch_dcd_ = false;
  bool dead_ = false;
  PosixLine* console_ = nullptr;
};

}  // namespace od
