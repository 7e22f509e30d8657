// What the Windows lines share beneath their wait: whether a handle a BBS hands over is the
// console, ReadFile and WriteFile on any such handle, threads that share a line's state, and
// input read ahead by such a thread.
// Included by the platform's own sources only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "platform/windows/windows_line.h"

namespace od {

// True when `h` is a console (its mode can be read), not a pipe, file or device.
bool is_console(HANDLE h);

ULONGLONG now_ms();
// The time left until `deadline` (of now_ms(); 0: none), as WaitForMultipleObjects takes it.
DWORD wait_until(ULONGLONG deadline);

// ReadFile or WriteFile that also works on a handle opened for overlapped I/O (a COM port, a
// socket handed over as standard input), which the BBS may have given us. `done_event` is the
// caller's own manual-reset event.
bool transfer(HANDLE h, HANDLE done_event, bool writing, void* data, DWORD size, DWORD& moved);

// Runs `body` on a thread of its own, which holds `state` for as long as it runs: the line may
// go first. The thread's handle, or nullptr.
template <class T>
HANDLE start_thread(std::shared_ptr<T> state, void (*body)(const std::shared_ptr<T>&)) {
  struct Start {
    std::shared_ptr<T> state;
    void (*body)(const std::shared_ptr<T>&);
  };
  auto* start = new Start{std::move(state), body};
  HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        std::unique_ptr<Start> started(static_cast<Start*>(param));
        started->body(started->state);
        return 0;
      },
      start, 0, nullptr);
  if (thread == nullptr) delete start;
  return thread;
}

// Stops a line's thread blocked in I/O on `h`: cancels what it waits for and gives it a moment.
// A call that cannot be cancelled keeps the thread, and the state it shares, until the process
// ends.
void stop_thread(HANDLE thread, HANDLE h);

// Bytes read ahead by a thread of their own: pipes and COM ports cannot be waited on beside the
// stop event, but a thread blocked in ReadFile can set an event.
class ReadAhead {
 public:
  // How the thread reads its handle; called on that thread.
  class Rules {
   public:
    virtual ~Rules() = default;
    // How many bytes to ask for next, at most `room`; 0 when the handle can no longer be read.
    virtual DWORD next_read(HANDLE in, DWORD room) = 0;
    // True when a read that returned `got` bytes (`ok`: it succeeded) ends the caller's input.
    virtual bool ends(HANDLE in, bool ok, DWORD got) = 0;
  };

  ReadAhead(HANDLE in, std::unique_ptr<Rules> rules);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  bool started() const { return thread_ != nullptr; }
  // A manual-reset event, set while bytes or the end wait to be taken.
  HANDLE ready() const;
  // Moves what has come into `buffer` and resets the event once all is taken.
  Taken take(std::span<std::uint8_t> buffer);

  struct Shared;  // what the thread holds

 private:
  std::shared_ptr<Shared> shared_;
  HANDLE thread_ = nullptr;
};

}  // namespace od
