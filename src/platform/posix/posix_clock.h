// The one monotonic clock every wait of the POSIX platform measures against.
#pragma once

#include <time.h>

#include <cstdint>

namespace od {

inline std::int64_t posix_monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace od
