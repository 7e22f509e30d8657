// The POSIX clock: the one monotonic clock every wait of the POSIX platform measures against,
// and the door's Clock.
#pragma once

#include <time.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/posix/posix_signals.h"

namespace od {

inline std::int64_t posix_monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

class SystemClock : public Clock {
 public:
  // Without a signal watch (a tool beside the door), pauses are never cut short.
  explicit SystemClock(SignalWatch* signals = nullptr) : signals_(signals) {}
  std::int64_t seconds() override;
  DosDate today() override { return local_time().date; }
  LocalTime local_time() override;
  std::int64_t monotonic_ms() override { return posix_monotonic_ms(); }
  // Waits on the signal pipe only: keys typed meanwhile stay unread on the line.
  bool pause(int ms) override;
  void sleep(int ms) override;

 private:
  SignalWatch* signals_;
};

}  // namespace od
