// The caller's line on Windows, one class per transport: a Winsock socket (SocketLine), a COM
// port (SerialLine), standard input and output as a BBS relays them (PipeLine) and the console
// (ConsoleLine). What they share is here: every read waits in one WaitForMultipleObjects on the
// line's event, the stop event and the sysop's console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "platform/windows/windows_stop.h"

namespace od {

class ConsoleScreen;

// What a line's input has ready without waiting: `size` bytes, the end, or nothing yet.
struct Taken {
  enum Kind { Nothing, Bytes, End } kind = Nothing;
  std::size_t size = 0;
};

class WindowsLine : public Line {
 public:
  // A caller who accepts no byte for this long is taken to be gone.
  static constexpr int kWriteWaitMs = 30'000;

  WindowsLine(const WindowsLine&) = delete;
  WindowsLine& operator=(const WindowsLine&) = delete;

  ReadResult read(std::span<std::uint8_t> buffer, int timeout_ms) final;

  // Also waits for `console`'s keys in read(), which then come marked ReadSource::Console.
  void watch_console(WindowsLine* console) { console_ = console; }
  // The console screen this line draws on, or nullptr.
  virtual ConsoleScreen* screen() { return nullptr; }
  // Puts back the modes of the handles found at the start; safe to call more than once.
  virtual void restore_modes() {}

 protected:
  WindowsLine(StopWatch& stop, int write_wait_ms) : stop_(stop), write_wait_ms_(write_wait_ms) {}

  // What the line has ready without waiting: true with Data, or with Hangup once it has gone.
  virtual bool take(std::span<std::uint8_t> buffer, ReadResult& result) = 0;
  // The event that is set when take() may have something; nullptr when there is none.
  virtual void* ready_event() const = 0;
  // The line has gone: every read from now on is a hang-up.
  ReadResult lost();
  // take()'s answer for what an input had ready.
  bool taken(Taken what, ReadResult& result);

  StopWatch& stop_;
  const int write_wait_ms_;
  bool dead_ = false;

 private:
  WindowsLine* console_ = nullptr;
};

// The line of a door whose standard input or output cannot carry a caller: never read or
// written, as the door ends at once.
class ClosedLine : public WindowsLine {
 public:
  explicit ClosedLine(StopWatch& stop) : WindowsLine(stop, 0) { dead_ = true; }
  bool write(std::string_view) override { return false; }

 protected:
  bool take(std::span<std::uint8_t>, ReadResult& result) override {
    result = lost();
    return true;
  }
  void* ready_event() const override { return nullptr; }
};

}  // namespace od
