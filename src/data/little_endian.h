// Integers stored as little-endian bytes, so a record has its file layout on any host and no
// alignment of its own.
#pragma once

#include <cstdint>

namespace quilby {

struct le16 {
  std::uint8_t b[2];
  operator std::int16_t() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
  }
  le16& operator=(std::int16_t v) {
    auto u = static_cast<std::uint16_t>(v);
    b[0] = static_cast<std::uint8_t>(u);
    b[1] = static_cast<std::uint8_t>(u >> 8);
    return *this;
  }
};

struct le32 {
  std::uint8_t b[4];
  operator std::int32_t() const {
    std::uint32_t u = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    return static_cast<std::int32_t>(u);
  }
  le32& operator=(std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
    return *this;
  }
};

static_assert(sizeof(le16) == 2 && alignof(le16) == 1);
static_assert(sizeof(le32) == 4 && alignof(le32) == 1);

}  // namespace quilby
