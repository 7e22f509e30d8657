/*
 * Plays the adventure from the houses menu to the five doors with queued keys, draws and rolls,
 * and compares the screen text, the prompts and the player record with what each door should give.
 * The expected screens are joined from the strings here and the shared scene texts, in the order
 * the player meets them. Doors that give nothing must leave the whole record as it was; taking the
 * money behind door 2 may change one field only.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "support/fake_visit.h"
#include "support/scene_texts.h"

namespace quilby {
namespace {

using namespace scene_texts;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// Screens are compared exactly, so the spelling, the colour names in backquotes and the \n\r order
// must all match what the adventure prints.
const std::string kDoor1 =
    "`green`\n\r\n\rYou decide to enter the first door!  What is on the other side, you "
    "wonder..\n\r"
    "`green`You open the door, slowy, you start to hear people inside, but you can't\n\r"
    "`green`make out the voices... are you sure that you wish to continue??  "
    "`green`[`magenta`Y`green`/`magenta`N`green`]";

const std::string kHelga =
    "\n\r\n\r`green`Ok then`bright white`.`cyan`.`bright blue`.  `green`You contiune walking in "
    "on whomever it is..\n\r"
    "`green`As you open the door wider... you can make out the face of `bright "
    "green`Quilby`green` with `bright red`Helga!\n\r"
    "`green`The thought of that.. makes you sick!  Quilby and Helga.. the pig lover`bright "
    "green`!`green`?`bright green`?`green`!\n\r"
    "`green`You quickly <`cyan`S`bright blue`l`cyan`A`bright blue`m`green`> the door shut and go "
    "downstairs\n\r";

// The offer is the only part that varies. A negative one shows its sign after the dollar, as
// $-595.
std::string father(long money) {
  return "`green`\n\r\n\rYou start to open door 2... after you have the door all of the way "
         "open,\n\r"
         "`green`you notice that there a man meditating in the middle of the floor!  You walk\n\r"
         "`green`up to him and ask him who he is... he says that he is the father of Quilby!\n\r"
         "`green`He tells you to leave him alone... `bright green`\"`green`Take his money and "
         "scram!`bright green`\"\n\r"
         "`green`He tells you... do you wish to take the money and leave.. or just watch "
         "him!\n\r\n\r"
         "  `green`(`magenta`S`green`)tand around and watch him...\n\r"
         "  `green`(`magenta`T`green`)ake the `bright red`$" +
         std::to_string(money) +
         " `green`and leave!\n\r"
         "`green`Which one do you choose: ";
}

// Starts at "tand" because the S comes from the echo of the key pressed, which the tests join on
// in front; kTake lacks its T for the same reason.
const std::string kStand =
    "tand around\n\r`green`You decide to stand around and watch Quilby's dad meditate.. `bright "
    "green`WHEN\n\r"
    "`green`all of a sudden, out of nowhere... the Butler comes up behind you and\n\r"
    "`green`knocks you out!  The next thing you know is that you wake up in Vired Izur\n\r"
    "`green`that is what you get for not doing what people say!\n\r";

const std::string kTake =
    "ake the Money and Leave\n\r`green`Well, the deal was, if you take the money, you have to "
    "leave, so.. bye!\n\r"
    "The next thing you know.. you are in Vired Izur... but a little richer\n\r"
    "than before!\n\r";

const std::string kDoor3 =
    "`green`\n\r\n\rSo, you want to enter door 3, huh?  Well, here it goes.. whoops!  It is\n\r"
    "`bright green`LOCKED`green`!  Well, try again next `bright green`Y`green`e`bright "
    "green`A`green`r`bright green`!\n\r";

const std::string kDoor5 =
    "`green`\n\r\n\rYou choose to open door 5... wondering what is on the other side..\n\r"
    "`green`When you have the door open all of the way.. you notice that there is\n\r"
    "`green`nothing on the other side... the room is pitch black,\n\r"
    "`bright green`B`green`u`bright green`T`green`, you notice that there is a piece of paper "
    "laying\n\r"
    "`green`in the middle of the room on the floor... do you wish to go pick it\n\r"
    "`green`up`green`[`magenta`Y`green`/`magenta`N`green`] ";

const std::string kNumberFive =
    "`green`\n\r\n\rYou pick up the piece of paper... as you open it up, you notice that there\n\r"
    "`green`is a number 5 written on the paper... `bright green`\"`green`Maybe I should go back "
    "to\n\r"
    "`green`Vired Izur`bright green`\"`green` you say to yourself..\n\r";

// The way out after a door that leads back to the hall: R leaves the hall for the houses menu, and
// a second R ends the visit.
const std::string kHallAndLeave = kHall + echo('R') + kHouses + echo('R') + "[END]";

struct Case {
  const char* name;
  std::string keys;                // from the five doors' first prompt on
  // The keys each prompt accepts, one entry for a prompt however many keys it turns down: "96x0"
  // at the doors still makes a single "012345".
  std::vector<std::string> asked;  // from the five doors' first prompt on
  std::string after_doors;
};

// A blank in the keys answers the wait at [BAR], and small letters are echoed as capitals. These
// strings are built at start-up in the order they are defined, so the table must stay below the
// door texts it joins. Door 2 is left to the tests that follow, as it needs a roll and can change
// the record.
const Case kCases[] = {
    {"none", "0RR", {"012345", "AITKWR", "MSLR"}, echo('0') + kHallAndLeave},
    {"other keys wait", "96x0RR", {"012345", "AITKWR", "MSLR"}, echo('0') + kHallAndLeave},
    {"door 1, declined, then none",
     "1n0RR",
     {"012345", "YN", "012345", "AITKWR", "MSLR"},
     echo('1') + kDoor1 + echo('N') + kFiveDoors + echo('0') + kHallAndLeave},
    {"door 1, gone in",
     "1y RR",
     {"012345", "YN", "AITKWR", "MSLR"},
     echo('1') + kDoor1 + echo('Y') + kHelga + "[BAR]" + kHallAndLeave},
    {"door 3", "3 RR", {"012345", "AITKWR", "MSLR"}, echo('3') + kDoor3 + "[BAR]" + kHallAndLeave},
    {"door 5, declined, then taken",
     "5N5Y ",
     {"012345", "YN", "012345", "YN"},
     echo('5') + kDoor5 + echo('N') + kFiveDoors + echo('5') + kDoor5 + echo('Y') + kNumberFive +
         "[BAR][END]"},
};

TEST(AdventureDoors, EveryDoorLeadsWhereItShould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeVisit v;
    v.keys = "MW" + c.keys;
    v.draws = {1};
    const auto before = copy_of(v.record());
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    EXPECT_EQ(v.screen(), kHouses + echo('M') + kHall + echo('W') + kFiveDoors + c.after_doors);
    // The first two prompts, answered by M and W, belong to the houses menu and the hall, so they
    // are skipped here.
    EXPECT_EQ(std::vector<std::string>(v.asked.begin() + 2, v.asked.end()), c.asked);
    EXPECT_TRUE(same_bytes(*before, v.record()));
  }
}

TEST(AdventureDoors, FatherOffersByLevelAndTakingItAddsExactlyTheOffer) {
  struct Case {
    std::int32_t level, money_before;
    std::int16_t roll;
    long offer;
    std::int32_t money_after;
  };
  // The offer is 300 for each level plus the roll % 1000: level 1 with roll 999 gives 300 + 999 =
  // 1299, and 50 in hand becomes 1349. A level below zero makes the offer a loss: -2 * 300 + 5 =
  // -595, which takes 100 down to -495.
  const Case kCases[] = {
      {1, 0, 0, 300, 300},
      {1, 50, 999, 1299, 1349},
      {10, 7, 32767, 3767, 3774},  // 32767 % 1000 = 767
      {0, 0, 1000, 0, 0},
      {-2, 100, 5, -595, -495},
      {1, kMax - 100, 0, 300, kMax},  // the field stops at its largest value
      {kMax, 1, 0, kMax, kMax},       // so does the offer
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " roll " + std::to_string(c.roll));
    FakeVisit v;
    // An entry well away from the first shows that the level is read, and the money written, at
    // the player's own number.
    v.usernum_ = 199;
    v.record().Level[199] = c.level;
    v.record().Money[199] = c.money_before;
    v.keys = "MW2t ";
    v.draws = {1};
    v.randoms = {c.roll};
    const auto before = copy_of(v.record());
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    EXPECT_TRUE(v.screen().ends_with(kFiveDoors + echo('2') + father(c.offer) + echo('T') + kTake +
                                     "[BAR][END]"));
    // Starting from the record as it was and changing the one field makes a write to any other
    // field, or to another player's money, fail the comparison.
    auto expected = copy_of(*before);
    expected->Money[199] = c.money_after;
    EXPECT_TRUE(same_bytes(*expected, v.record()));
  }
}

TEST(AdventureDoors, WatchingTheFatherGainsNothing) {
  FakeVisit v;
  v.record().Level[0] = 1;
  v.keys = "MW2s ";
  v.draws = {1};
  // Level 1 with roll 0 puts an offer of 300 on the screen, so the unchanged record shows that
  // seeing the offer pays nothing until it is taken.
  v.randoms = {0};
  const auto before = copy_of(v.record());
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  EXPECT_TRUE(v.screen().ends_with(echo('2') + father(300) + echo('S') + kStand + "[BAR][END]"));
  EXPECT_TRUE(same_bytes(*before, v.record()));
}

}  // namespace
}  // namespace quilby
