// The game's own generator, so every roll is the same on every host and can be replayed in a
// test from the clock alone.
#pragma once

#include <cstdint>

namespace quilby {

class Random {
 public:
  void seed(std::uint16_t seed) { state_ = seed; }
  // 0 to 32767.
  std::int16_t next() {
    state_ = state_ * 22695477u + 1u;
    return static_cast<std::int16_t>((state_ >> 16) & 0x7FFF);
  }

 private:
  std::uint32_t state_ = 1;
};

}  // namespace quilby
