/*
 * Checks that the little-endian wrappers keep the low byte at index 0 and give back the same
 * signed value when converted.
 */
#include "data/little_endian.h"

#include <gtest/gtest.h>

namespace {

TEST(LittleEndian, StoresLowByteFirstAndKeepsTheSign) {
  quilby::le32 wide{};
  wide = 0x12345678;
  EXPECT_EQ(wide.b[0], 0x78);
  EXPECT_EQ(wide.b[3], 0x12);
  EXPECT_EQ(static_cast<std::int32_t>(wide), 0x12345678);
  quilby::le16 narrow{};
  narrow = -2;
  EXPECT_EQ(narrow.b[0], 0xFE);
  EXPECT_EQ(narrow.b[1], 0xFF);
  EXPECT_EQ(static_cast<std::int16_t>(narrow), -2);
}

}  // namespace
