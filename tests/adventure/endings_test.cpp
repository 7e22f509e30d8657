// Every way the adventure ends names itself, so the sysop's log tells which ending a visit had.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>

#include "support/fake_visit.h"

namespace quilby {
namespace {

TEST(AdventureEndings, EachEndingNamesItselfAndNoTwoAlike) {
  struct Case {
    std::string keys;  // a blank ends the bar's wait
    std::deque<int> draws;
    std::deque<std::int16_t> randoms;
    const char* ending;
  };
  // The player is level 1 with 1 hitpoint and no strength: a punch of r % 50 + 1 against the
  // butler's 20, whose blow of 25 + r % 60 always fells the player.
  const Case kCases[] = {
      {"R", {}, {}, "went back from the houses menu"},
      {"LYG ", {0}, {}, "found the 9 on the tree in the woods"},
      {"LYMB ", {1}, {}, "mouthed off to the cop in the woods and was dropped"},
      {"LYHT ", {1}, {}, "told the cop in the woods to shut up and was knocked out"},
      {"LYHAA ", {1}, {}, "attacked the cop in the woods and was knocked out"},
      {"S ", {0}, {}, "shot at by the man in the shack"},
      {"SS ", {1}, {}, "smelled the toilet for gold"},
      {"SLY ", {1}, {}, "found the 2 in the toilet"},
      {"MKR ", {1, 0}, {}, "knocked out running from the butler"},
      {"MKP ", {1}, {0, 0}, "killed by the butler"},
      {"MKPS ", {1}, {19}, "spat at the beaten butler and was knocked out"},
      {"MKPHSY ", {1}, {19, 0}, "took a reward"},
      {"MW2T ", {1}, {0}, "took the money of Quilby's father"},
      {"MW2S ", {1}, {0}, "watched Quilby's father and was knocked out"},
      {"MW5Y ", {1}, {}, "found the 5 behind door 5"},
      {"MW4Y2\r9\r5\r ", {1}, {0}, "opened the safe: the quest is done"},
      {"MW4Y1\r1\r1\rR ", {1}, {}, "ran from the cop at the safe and was jailed"},
      {"MW4Y1\r1\r1\rTSY ", {1}, {0}, "took a reward"},
  };
  std::set<std::string> named;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    FakeVisit v;
    v.record().Level[0] = 1;
    v.record().Hitpoint[0] = 1;
    v.keys = c.keys;
    v.draws = c.draws;
    v.randoms = c.randoms;
    EXPECT_EQ(play_adventure(v), Ending::Exit) << v.screen();
    EXPECT_EQ(v.ending, c.ending);
    EXPECT_EQ(v.keys, "") << "the walk ended before its last key";
    named.insert(v.ending);
  }
  EXPECT_EQ(named.size(), std::size(kCases) - 1) << "only the reward is reached two ways";
}

}  // namespace
}  // namespace quilby
