/*
 * Walks a caller through the mansion door into the hall and checks where the keys of the butler's
 * menu lead. A table lists keys, draws and the expected screen, and one test plays its rows; a
 * second test follows the fight across an escape. The hall keeps state between prompts: T leads to
 * the five doors until the caller has escaped the butler, and from then on it starts the fight
 * again, even with the story and the doors in between.
 */
#include <gtest/gtest.h>

#include "support/fake_visit.h"
#include "support/scene_texts.h"

namespace quilby {
namespace {

using namespace scene_texts;

const std::string kStory =
    "\n\r\n\r`green`You begin asking about Quilby and his Family.  The butler tells you that\n\r"
    "Quilby works as a Barkeeper because his family is rich and stuck up. Quilby\n\r"
    "is tired of getting money off of his family all of the time.  He wants to move\n\r"
    "away from his family when he gets enough money.  He wants to be a Barkeeper\n\r"
    "not only to get money.... but because that is something that he likes to do\n\r"
    "and something that he is good at!  The one thing that I do know about the\n\r"
    "Quilby family, is that they do have a History in the Martial Arts Category!\n\r"
    "Quilby the Barkeep has a father that taught Martial Arts, and also taught his\n\r"
    "son a thing or two, so I wouldn't mess with Quilby the Barkeep...  That is\n\r"
    "really all that I know about the Quilby Family.. I am a pretty new Butler.\n\r\n\r";

const std::string kWalkAway =
    "\n\r\n\r`green`You walk away from the Butler, and wonder down the halls of the Mansion.\n\r";

const std::string kTap =
    "\n\r\n\r`green`You ignore the Butler as though he doesn't even exist!  While walking away\n\r"
    "you feel a tap on your shoulder.. you turn around slowly and notice that it\n\r"
    "is the Butler.  He says in a distraught voice:\n\r\n\r"
    "`bright green`\"`green`I said... can I help you with something`bright green`\"\n\r\n\r";

const std::string kEscape =
    "`green`\n\r\n\rYou are able to escape the wrath of the BUTLER!  `bright "
    "green`L`green`u`bright "
    "green`c`green`k`bright green`y `green`You!\n\r";

// From the houses into the hall: M, and the door opens.
const std::string kIntoHall = kHouses + echo('M') + kHall;

// One walk from the hall on. The test puts the M for the mansion and the door's draw in front, so
// a row holds only what comes after them.
struct Case {
  const char* name;
  std::string keys;       // from the hall's first prompt on; the walk ends in the fight or by R, R
  std::deque<int> draws;  // after the mansion door's 1
  std::string after_hall;
};

// The fight is cut off by the script running out at its first prompt.
const std::string kFight = kFightStart + fight_round(10, 20);

const Case kCases[] = {
    {"return", "RR", {}, echo('R') + kHouses + echo('R') + "[END]"},
    {"story, then the hall again",
     "A RR",
     {},
     echo('A') + kStory + "[BAR]" + kHall + echo('R') + kHouses + echo('R') + "[END]"},
    {"wander off", "W", {}, echo('W') + kFiveDoors},
    {"knock him out", "K", {}, echo('K') + kFight},
    {"ignore, walk away", "I", {0}, echo('I') + kWalkAway + kFiveDoors},
    {"ignore, tap on the shoulder",
     "IR R",
     {1},
     echo('I') + kTap + kButlerMenu + echo('R') + kHouses + echo('R') + "[END]"},
    {"ignore, he has had enough", "I", {2}, echo('I') + kFight},
    {"hidden T after the front door", "T", {}, echo('T') + kFiveDoors},
    {"hidden T after a tap", "IT", {1}, echo('I') + kTap + kButlerMenu + echo('T') + kFiveDoors},
    {"hidden T after walking away and back",
     "I0T",
     {0},
     echo('I') + kWalkAway + kFiveDoors + echo('0') + kHall + echo('T') + kFiveDoors},
    {"hidden T after an escape",
     "KR T",
     {2},
     echo('K') + kFight + echo('R') + kEscape + "[BAR]" + kHall + echo('T') + kFight},
    {"hidden T after an escape, the story and the doors",
     "KR A W0T",
     {2},
     echo('K') + kFight + echo('R') + kEscape + "[BAR]" + kHall + echo('A') + kStory + "[BAR]" +
         kHall + echo('W') + kFiveDoors + echo('0') + kHall + echo('T') + kFight},
    {"K after the doors",
     "W0K",
     {},
     echo('W') + kFiveDoors + echo('0') + kHall + echo('K') + kFight},
};

TEST(AdventureMansion, EveryKeyOfTheButlerMenuLeadsWhereItShould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeVisit v;
    // Level 1 gives the butler 20 hitpoints and the player has 10, the two numbers kFight expects.
    v.record().Level[0] = 1;
    v.record().Hitpoint[0] = 10;
    v.keys = "M" + c.keys;
    v.draws = c.draws;
    // The door is drawn first, so its 1 has to stand before the row's own draws.
    v.draws.push_front(1);
    const auto before = copy_of(v.record());
    play_adventure(v);
    EXPECT_EQ(v.screen(), kIntoHall + c.after_hall);
    // Entry 0 is the houses menu and entry 1 the hall, whose list has to include the hidden T.
    EXPECT_EQ(v.asked.at(1), "AITKWR");
    // A draw left over would mean that the walk skipped a choice its row counts on.
    EXPECT_TRUE(v.draws.empty());
    EXPECT_TRUE(same_bytes(*before, v.record()));
  }
}

// A fresh fight after an escape: the butler is whole again, the player keeps the damage.
TEST(AdventureMansion, RefightAfterAnEscapeMeetsAFullStrengthButler) {
  FakeVisit v;
  v.record().Level[0] = 2;     // butler 40
  v.record().Strength[0] = 5;  // punch 10 % 50 + 5 + 2 = 17
  v.record().Hitpoint[0] = 100;
  v.keys = "MKPR T";
  v.draws = {1, 2};
  // The punch rolls first, then the blow: the butler drops from 40 to 40 - 17 = 23, the player
  // from 100 to 100 - 57 = 43.
  v.randoms = {10, 7};  // blow 25 * 2 + 7 = 57
  play_adventure(v);
  const std::string round_two = kFightStart + fight_round(100, 40) + echo('P') +
                                "\n\r\n\r`bright green`You hit the Butler for: `bright red`17 "
                                "`bright green`hitpoint(s)\n\r"
                                "\n\r`bright green`The Butler hit you for: `bright red`57 `bright "
                                "green`hitpoint(s)\n\r" +
                                fight_round(43, 23) + echo('R') + kEscape + "[BAR]" + kHall +
                                echo('T') + kFightStart + fight_round(43, 40);
  EXPECT_EQ(v.screen(), kIntoHall + echo('K') + round_two);
  EXPECT_EQ(v.record().Hitpoint[0], 43);
  // The door draws among two outcomes and the escape among four; going back into the fight with T
  // adds no draw.
  EXPECT_EQ(v.draw_sizes, (std::vector<int>{2, 4}));
}

}  // namespace
}  // namespace quilby
