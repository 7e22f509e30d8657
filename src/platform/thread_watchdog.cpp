/*
 * Keeps a deadline on a second thread: destruction sets a flag under the mutex and wakes the wait,
 * otherwise the time runs out and the latest text goes to the callback.
 */
#include "platform/thread_watchdog.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace od {

std::unique_ptr<Watchdog> ThreadWatchdog::start(int ms, EndNow end_now) {
  try {
    return std::make_unique<ThreadWatchdog>(ms, std::move(end_now));
  } catch (const std::system_error&) {
    return nullptr;
  }
}

ThreadWatchdog::ThreadWatchdog(int ms, EndNow end_now)
    : ms_(ms), end_now_(std::move(end_now)), thread_([this] { run(); }) {}

ThreadWatchdog::~ThreadWatchdog() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
  }
  woken_.notify_all();
  thread_.join();
}

void ThreadWatchdog::say(std::string text) {
  std::lock_guard<std::mutex> hold(mutex_);
  text_ = std::move(text);
}

void ThreadWatchdog::run() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate catches a cancel made before the wait began and sees through spurious wakes.
  if (woken_.wait_for(hold, std::chrono::milliseconds(ms_), [this] { return done_; })) return;
  end_now_(text_);
}

}  // namespace od
