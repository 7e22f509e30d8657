/*
 * Runs the read that the transports share as a loop: poll the console, poll the line through
 * take(), then sleep until an event or the deadline. A wake-up carries no data itself; the next
 * pass collects it. Once lost() has set `dead_`, later reads return Hangup before anything is
 * polled.
 */
#include "platform/windows/windows_line.h"

#include <windows.h>

#include "platform/windows/windows_io.h"

namespace od {

ReadResult WindowsLine::lost() {
  dead_ = true;
  return {ReadStatus::Hangup, 0};
}

bool WindowsLine::taken(Taken what, ReadResult& result) {
  switch (what.kind) {
    case Taken::Bytes:
      result = {ReadStatus::Data, what.size};
      return true;
    case Taken::End:
      result = lost();
      return true;
    case Taken::Nothing:
      break;
  }
  return false;
}

ReadResult WindowsLine::read(std::span<std::uint8_t> buffer, int timeout_ms) {
  if (dead_) return {ReadStatus::Hangup, 0};
  if (auto noted = stop_.check()) return {*noted, 0};
  if (buffer.empty()) return {ReadStatus::Timeout, 0};
  ULONGLONG deadline = timeout_ms < 0 ? 0 : now_ms() + static_cast<ULONGLONG>(timeout_ms);
  // To wait_until() 0 means no deadline, so a sum that lands on 0 becomes 1 and the wait stays
  // bounded.
  if (deadline == 0 && timeout_ms >= 0) deadline = 1;
  for (;;) {
    if (console_ != nullptr) {
      ReadResult local;
      if (console_->take(buffer, local)) {
        if (local.status == ReadStatus::Data) {
          local.source = ReadSource::Console;
          return local;
        }
        console_ = nullptr;  // the sysop's console went; the caller's line lives on
      }
    }
    ReadResult mine;
    // Polled before any wait, so even with timeout_ms 0 input that is already there comes back as
    // data.
    if (take(buffer, mine)) return mine;
    HANDLE handles[3] = {static_cast<HANDLE>(stop_.event()), ready_event(), nullptr};
    DWORD count = 2;
    if (console_ != nullptr) handles[count++] = console_->ready_event();
    if (handles[1] == nullptr) return lost();
    DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, wait_until(deadline));
    if (woke == WAIT_FAILED) return lost();
    if (woke == WAIT_OBJECT_0) {
      if (auto noted = stop_.check()) return {*noted, 0};
    }
    if (woke == WAIT_TIMEOUT) return {ReadStatus::Timeout, 0};
  }
}

}  // namespace od
