/*
 * Reads wall-clock time for dates but measures waits against monotonic deadlines, so setting the
 * system clock does not stretch them; a pause can end early on a signal, a sleep does not.
 */
#include "platform/posix/posix_clock.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>

namespace od {

std::int64_t SystemClock::seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

LocalTime SystemClock::local_time() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  LocalTime time;
  time.date.day = static_cast<std::uint8_t>(local.tm_mday);
  // tm_mon counts from 0 and tm_year from 1900, so a tm_year of 124 becomes 2024.
  time.date.month = static_cast<std::uint8_t>(local.tm_mon + 1);
  time.date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  time.date.dayofweek = static_cast<std::uint8_t>(local.tm_wday);
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  return time;
}

bool SystemClock::pause(int ms) {
  if (signals_ == nullptr) {
    sleep(ms);
    return true;
  }
  if (signals_->check()) return false;
  std::int64_t deadline = monotonic_ms() + std::max(ms, 0);
  for (;;) {
    // Recomputed each round because poll can wake early; the floor of 0 matters, as a negative
    // timeout would wait without limit.
    int wait = static_cast<int>(std::clamp<std::int64_t>(deadline - monotonic_ms(), 0, INT_MAX));
    pollfd fds[1] = {{signals_->fd(), POLLIN, 0}};
    int ready = ::poll(fds, 1, wait);
    if (ready < 0 && errno != EINTR) return true;
    if (ready > 0 && signals_->check()) return false;
    if (monotonic_ms() >= deadline) return true;
  }
}

void SystemClock::sleep(int ms) {
  std::int64_t deadline = monotonic_ms() + std::max(ms, 0);
  // An interrupted poll loops for the rest: cut at 20 of 50 ms, it waits 30 more.
  for (std::int64_t now = monotonic_ms(); now < deadline; now = monotonic_ms()) {
    ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(deadline - now, INT_MAX)));
  }
}

}  // namespace od
