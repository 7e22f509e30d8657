// The caller's line on Windows: an inherited Winsock socket, a COM port, standard input and
// output (pipes, or anything ReadFile reads), or the console. Every read waits in one
// WaitForMultipleObjects on the line's event, the stop event and the sysop's console. Writes to
// a pipe are made by a thread of the line's own, so a caller who takes nothing for
// write_wait_ms, or a stop, ends them as on a socket.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/windows_stop.h"

namespace od {

// A socket handle the door can use: the inherited one, or this process's duplicate of it.
struct AdoptedSocket {
  std::uintptr_t socket = 0;
  bool duplicated = false;  // ours to close; the BBS's handle stays as it is
};

// Why `handle` cannot be the caller's socket, or nothing when it is (or could be duplicated
// into) a connected stream socket. Winsock must be started.
std::optional<std::string> adopt_socket(std::uintptr_t handle, AdoptedSocket& adopted);

// True when `handle` is a serial port (its communication state can be read).
bool is_serial_port(void* handle);

class WindowsLine : public Line {
 public:
  // A caller who accepts no byte for this long is taken to be gone.
  static constexpr int kWriteWaitMs = 30'000;
  static constexpr int kDtrDropMs = 500;

  enum class Input { Socket, Serial, Stream, Console };
  enum class Output { Socket, Serial, Stream, Console };

  struct Ends {
    Input input = Input::Stream;
    Output output = Output::Stream;
    void* in = nullptr;   // a HANDLE, for everything but a socket
    void* out = nullptr;  // a HANDLE, for everything but a socket
    AdoptedSocket socket;
    std::uint32_t locked_bps = 0;  // a serial port's rate; 0 keeps it
  };

  WindowsLine(const Ends& ends, StopWatch& stop, int write_wait_ms = kWriteWaitMs);
  ~WindowsLine() override;
  WindowsLine(const WindowsLine&) = delete;
  WindowsLine& operator=(const WindowsLine&) = delete;

  ReadResult read(std::span<std::uint8_t> buffer, int timeout_ms) override;
  bool write(std::string_view bytes) override;
  // A serial port drops DTR for kDtrDropMs; any line sends nothing more.
  void disconnect() override;

  // Also waits for `console`'s keys in read(), which then come marked ReadSource::Console.
  void watch_console(WindowsLine* console) { console_ = console; }
  // The console screen buffer this line writes, or nullptr.
  void* console_output() const;
  // Puts back the console modes and the socket's blocking mode found at the start; safe to call
  // more than once.
  void restore_modes();

  struct State;  // what the implementation keeps

 private:
  bool take(std::span<std::uint8_t> buffer, ReadResult& result);
  ReadResult lost();

  std::unique_ptr<State> state_;
  StopWatch& stop_;
  int write_wait_ms_;
  bool dead_ = false;
  WindowsLine* console_ = nullptr;
};

// Unicode text for the console: what the door sends a local screen is UTF-8.
std::wstring widen_utf8(std::string_view text);

}  // namespace od
