// The host game keeps its numbers in signed 32-bit fields (charisma in 16 bits). Sums are taken
// exactly and stop at the edge of the field instead of wrapping into the opposite sign.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace quilby {

inline std::int32_t clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

inline std::int16_t clamp16(std::int32_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace quilby
