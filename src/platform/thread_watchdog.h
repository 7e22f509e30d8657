// The save's watchdog as both systems run it: a thread of its own that only waits, so the door's
// thread may meanwhile be blocked in a write that nothing wakes (a file server that stopped
// answering). The systems differ only in how the process ends, which each hands in.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/platform.h"

namespace od {

class ThreadWatchdog : public Watchdog {
 public:
  // Ends the process at once with the latest text said; it does not return.
  using EndNow = std::function<void(const std::string& text)>;

  // Unless it is destroyed within `ms`, calls `end_now` on its thread. Nothing when no thread
  // can be had: the save keeps to its own bound, between calls.
  static std::unique_ptr<Watchdog> start(int ms, EndNow end_now);

  ThreadWatchdog(int ms, EndNow end_now);
  ~ThreadWatchdog() override;
  ThreadWatchdog(const ThreadWatchdog&) = delete;
  ThreadWatchdog& operator=(const ThreadWatchdog&) = delete;

  void say(std::string text) override;

 private:
  void run();

  int ms_;
  EndNow end_now_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool done_ = false;
  std::string text_;
  std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace od
