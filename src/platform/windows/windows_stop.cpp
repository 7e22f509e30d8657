#include "platform/windows/windows_stop.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace od {
namespace {

HANDLE g_stop = nullptr;
HANDLE g_done = nullptr;
std::atomic<long> g_reason{-1};
std::atomic<bool> g_watch_exists{false};

// After a close, log-off or shut-down event the system gives a handler about five seconds and
// then ends the process; the door's save must be through before that.
constexpr DWORD kDoneWaitMs = 4500;

BOOL WINAPI on_control(DWORD control_event) {
  StopWatch::raise(control_event);
  if (control_event == CTRL_CLOSE_EVENT || control_event == CTRL_LOGOFF_EVENT ||
      control_event == CTRL_SHUTDOWN_EVENT) {
    ::WaitForSingleObject(g_done, kDoneWaitMs);
  }
  return TRUE;
}

}  // namespace

StopWatch::StopWatch() {
  if (g_watch_exists.exchange(true)) throw std::logic_error("a StopWatch already exists");
  event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  done_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event_ == nullptr || done_ == nullptr) {
    if (event_ != nullptr) ::CloseHandle(event_);
    if (done_ != nullptr) ::CloseHandle(done_);
    g_watch_exists = false;
    throw std::runtime_error("stop event");
  }
  g_reason = -1;
  g_stop = event_;
  g_done = done_;
  ::SetConsoleCtrlHandler(on_control, TRUE);
}

StopWatch::~StopWatch() {
  ::SetConsoleCtrlHandler(on_control, FALSE);
  // A handler still waiting for the save lets the system go on.
  ::SetEvent(done_);
  g_stop = nullptr;
  g_done = nullptr;
  ::CloseHandle(event_);
  ::CloseHandle(done_);
  g_watch_exists = false;
}

void StopWatch::raise(unsigned long control_event) {
  long expected = -1;
  g_reason.compare_exchange_strong(expected, static_cast<long>(control_event));
  if (g_stop != nullptr) ::SetEvent(g_stop);
}

std::optional<ReadStatus> StopWatch::check() {
  if (!noted_ && ::WaitForSingleObject(event_, 0) == WAIT_OBJECT_0) {
    // The window closed is the console's hang-up; everything else asks the door to stop.
    noted_ = g_reason.load() == CTRL_CLOSE_EVENT ? ReadStatus::Hangup : ReadStatus::Terminated;
  }
  return noted_;
}

void StopWatch::done() { ::SetEvent(done_); }

}  // namespace od
