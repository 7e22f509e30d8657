// The game's generator against values worked out by hand from its definition: a roll replayed
// from a clock reading must come out as the game has always rolled it.
#include "adventure/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace quilby {
namespace {

TEST(Random, ASeedGivesTheGamesOwnSequence) {
  struct Case {
    std::uint16_t seed;
    std::array<std::int16_t, 5> values;
  } cases[] = {
      // state 1, 22695478, 2156045615, 2867233980, 71484141
      {0, {0, 346, 130, 10982, 1090}},
      // state 1002789326, 3785644967, 2863258516, 3692662181, 3413416234: bit 31 is dropped
      {12345, {15301, 24996, 10921, 23577, 19316}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    Random random;
    random.seed(c.seed);
    for (std::int16_t expected : c.values) EXPECT_EQ(random.next(), expected);
    // Seeding again starts the same sequence over, whatever was taken before.
    random.seed(c.seed);
    EXPECT_EQ(random.next(), c.values[0]);
  }
}

}  // namespace
}  // namespace quilby
