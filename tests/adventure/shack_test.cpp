/*
 * Plays the S path from the houses against a scripted FakeVisit and compares the whole visit with
 * what is expected. A row of the table holds the keys and random draws to feed in, and the screen
 * and questions to get back; the loop gives each row a visit of its own, runs play_adventure to
 * the end and only then compares. The draw made on S picks the branch: 0 is the gun, 1 the toilet
 * menu, 2 the lock. Marks such as [BAR] and [END] sit in the expected screen among the text.
 */
#include <gtest/gtest.h>

#include "support/fake_visit.h"
#include "support/scene_texts.h"

namespace quilby {
namespace {

using namespace scene_texts;

// Ends the visit: one bar follows and the houses do not come back, so the row needs just the keys
// "S " and one question.
const std::string kManWithTheGun =
    "\n\r\n\r`green`You walk into this little shack, as you thought it was, and see an older "
    "man\n\r"
    "sitting on what looks like a toilet seat with his pants to his knees :(.\n\r"
    "Before you can get outta this place he pulls out a gun and shoots at you\n\r"
    "with it.\n\r\n\r"
    "What seems to be hours later, you wake up in the middle of Vired Izur..\n\r"
    "without any pain at all, except this pounding headache.  You wonder where\n\r"
    "in the heck he got that gun.. maybe he's with the Black Market?\n\r\n\r";

// Does not end the visit. After the bar the houses return, and a second S makes a new draw, which
// is why that row scripts the draws 2 and then 0.
const std::string kLockedShack =
    "\n\r\n\r`green`You walk up to the shack and notice that there is a lock on the door.. you\n\r"
    "`green`try to unlock the door... but you have no success!  Try again later.. maybe\n\r"
    "`green`the lock will be gone by then!\n\r";

// Shown again in full, [CLS] included, after a leak or a declined paper. Coming back to it makes
// no new draw.
const std::string kToilet =
    "[CLS]"
    "\n\r\n\r`green`You enter what you think is Quilby's House... when you open the door to the\n\r"
    "shack, you notice what seems to be a toilet bowl within the shack.  You look\n\r"
    "around to see if you can find Quilby... but you can't!\n\r\n\r"
    "`green`(`magenta`L`green`)ook to see if there is a prize inside (GOLD?)\n\r"
    "`green`(`magenta`T`green`)ake a leak in the Toilet..\n\r"
    "`green`(`magenta`S`green`)mell for gold!\n\r"
    "`green`(`magenta`R`green`)eturn to Houses\n\r\n\r"
    "`green`Now what do you want to do: ";

// Followed by a bar and the toilet menu, so T can be chosen again and again within one visit.
const std::string kLeak =
    "\n\r\n\r`green`You begin to take a leak in the Toilet, after all, they don't have toilets\n\r"
    "back home!  After what seems like hours... you are `bright green`FINALLY FINISHED`green`, "
    "and feel\n\r"
    "much, `bright green`MUCH better after you are done!\n\r";

const std::string kSmell =
    "\n\r\n\r`green`You lower your head to the Bowl, preparing yourself for the gold within.\n\r"
    "`green`As you come closer to the bowl, you start smelling gold... but the gold is..\n\r"
    "`green`A LOAD OF CRAP in the Toilet!  The world around you begins to blur.  You find\n\r"
    "`green`yourself back at Vired Izur... `bright green`\"`green`What were you "
    "thinking?`bright green`\"\n\r";

// The search line, then the pause, then the rest.
const std::string kPaper =
    "\n\r\n\r`green`You begin to search for gold within the Toilet Bowl...\n\r"
    "[DELAY 1500]"
    "`green`Let me ask you one question: `bright green`\"`green`Who in the HECK would put GOLD\n\r"
    "`green`inside a Toilet Bowl... GOSH!?!?`bright green`\"\n\r"
    "`green`But, you do notice that there is a piece of paper inside the bowl...\n\r\n\r"
    "`green`Do you wish to put you hand in the toilet to pick up the paper "
    "[`magenta`Y`green`/`magenta`N`green`] ";

const std::string kNumberTwo =
    "`green`\n\r\n\rYou decide that you had better look inside the toilet... you stick your "
    "hand\n\r"
    "`green`inside the Toilet and pull out the paper... you open up the paper and notice\n\r"
    "`green`that it has something written on it.. it is the number 2.  You decide that\n\r"
    "`green`you would like to go home and think about this one... so you return to Vired\n\r"
    "`green`Izur to think about why the paper has a two written on it`bright "
    "green`!`green`?`bright green`!`green`?\n\r";

// The tail of a row that leaves the toilet with R: the houses are drawn once more, and a second R
// there ends the visit with no bar between.
const std::string kLeave = kHouses + echo('R') + "[END]";

struct Case {
  const char* name;
  // One character for each key press: a letter answers a question, and a space gets past a bar. "S
  // " is thus S at the houses, then the bar.
  std::string keys;
  std::deque<int> draws;
  // The letters offered at each question, in the order the questions came; bars are not listed.
  std::vector<std::string> asked;
  std::string after_houses;
};

// Must stay below the texts: namespace-scope objects of one file are initialised from top to
// bottom, and the rows copy those strings. In "two leaks" five questions and two bars account for
// seven of the eight keys; the space before the last R is expected to leave no trace on the screen
// or in the list of questions.
const Case kCases[] = {
    {"man with the gun", "S ", {0}, {"MSLR"}, echo('S') + kManWithTheGun + "[BAR][END]"},
    {"locked, then a new draw",
     "S S ",
     {2, 0},
     {"MSLR", "MSLR"},
     echo('S') + kLockedShack + "[BAR]" + kHouses + echo('S') + kManWithTheGun + "[BAR][END]"},
    {"toilet, back home",
     "SRR",
     {1},
     {"MSLR", "LTSR", "MSLR"},
     echo('S') + kToilet + echo('R') + kLeave},
    {"two leaks",
     "ST T R R",
     {1},
     {"MSLR", "LTSR", "LTSR", "LTSR", "MSLR"},
     echo('S') + kToilet + echo('T') + kLeak + "[BAR]" + kToilet + echo('T') + kLeak + "[BAR]" +
         kToilet + echo('R') + kLeave},
    {"smell for gold",
     "SS ",
     {1},
     {"MSLR", "LTSR"},
     echo('S') + kToilet + echo('S') + kSmell + "[BAR][END]"},
    {"paper declined twice, then taken",
     "SLNLNLY ",
     {1},
     {"MSLR", "LTSR", "YN", "LTSR", "YN", "LTSR", "YN"},
     echo('S') + kToilet + echo('L') + kPaper + echo('N') + kToilet + echo('L') + kPaper +
         echo('N') + kToilet + echo('L') + kPaper + echo('Y') + kNumberTwo + "[BAR][END]"},
};

TEST(AdventureShack, EveryPathShowsItsTextsAndEndsWhereItShould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeVisit v;
    v.keys = c.keys;
    v.draws = c.draws;
    // Copied before play starts, as the scene must leave the player's record byte for byte as it
    // was, whichever path is taken.
    const auto before = copy_of(v.record());
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    EXPECT_EQ(v.screen(), kHouses + c.after_houses);
    EXPECT_EQ(v.asked, c.asked);
    // One draw of 3 per S at the houses, however often the toilet comes back.
    EXPECT_EQ(v.draw_sizes, std::vector<int>(c.draws.size(), 3));
    EXPECT_TRUE(same_bytes(*before, v.record()));
    // Keys left over mean that the visit ended, or skipped a question, earlier than the row
    // expects.
    EXPECT_TRUE(v.keys.empty()) << "left over: " << v.keys;
  }
}

}  // namespace
}  // namespace quilby
