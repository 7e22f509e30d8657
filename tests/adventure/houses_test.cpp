/*
 * Plays visits that start at the houses menu and compares the screen with texts joined in the
 * order they should appear. A FakeVisit is loaded first with the caller's keys and the results of
 * the random draws, then play_adventure runs on it, and afterwards the visit is asked for its
 * screen, prompts and draw sizes. The mansion door takes one draw out of two: 0 finds it locked, 1
 * opens it.
 */
#include <gtest/gtest.h>

#include "support/fake_visit.h"
#include "support/scene_texts.h"

namespace quilby {
namespace {

using namespace scene_texts;

const std::string kLockedMansion =
    "`green`\n\rYou walk up to the Mansion.. wondering what is inside.  You approach the\n\r"
    "`green`door.  You stretch out your arm to the door knob and try to open the door...\n\r"
    "`green`BUT, the door is LOCKED!  Maybe you should try again another time..\n\r";

TEST(AdventureHouses, ReturnLeavesAtOnceWithoutTheBarAndChangesNothing) {
  FakeVisit v;
  v.keys = "R";
  const auto before = copy_of(v.record());
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  EXPECT_EQ(v.screen(), kHouses + echo('R') + "[END]");
  // A single entry means the menu prompted once, offering just these four keys.
  EXPECT_EQ(v.asked, std::vector<std::string>{"MSLR"});
  EXPECT_TRUE(v.draw_sizes.empty());
  EXPECT_TRUE(same_bytes(*before, v.record()));
}

TEST(AdventureHouses, LockedMansionGoesBackToTheFullHousesScreenAfterTheBar) {
  FakeVisit v;
  v.keys = "M R";  // the blank ends the bar's wait
  v.draws = {0};
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  EXPECT_EQ(v.screen(),
            kHouses + echo('M') + kLockedMansion + "[BAR]" + kHouses + echo('R') + "[END]");
  // Braces make this a list holding the one value 2, a draw between two outcomes; parentheses
  // would mean two zeros.
  EXPECT_EQ(v.draw_sizes, std::vector<int>{2});
}

TEST(AdventureHouses, OpenMansionClearsTheScreenForTheHall) {
  FakeVisit v;
  v.keys = "MRR";  // R in the hall goes back to the houses, R there leaves
  v.draws = {1};
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  EXPECT_EQ(v.screen(), kHouses + echo('M') + kHall + echo('R') + kHouses + echo('R') + "[END]");
}

// Lower case is taken and echoed as listed; keys outside the list leave no trace.
TEST(AdventureHouses, MenuTakesItsKeysInEitherCaseAndIgnoresOthers) {
  struct Case {
    std::string keys;
    std::deque<int> draws;
    // Only the start of what follows the first menu; the rest of the scene is not compared.
    std::string after_prompt;
  };
  const Case kCases[] = {
      {"x9m r", {0}, echo('M') + kLockedMansion},
      {"qs", {0}, echo('S') + "\n\r\n\r`green`You walk into this little shack"},
      {"zl", {0}, echo('L') + "`green`\n\r\n\rThere are security guards everywhere"},
      {"Ar", {}, echo('R') + "[END]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.keys);
    FakeVisit v;
    v.keys = c.keys + "    ";
    v.draws = c.draws;
    play_adventure(v);
    EXPECT_EQ(v.screen().substr(0, kHouses.size() + c.after_prompt.size()),
              kHouses + c.after_prompt);
  }
}

// The houses' own texts never depend on what came before, and the menu makes no draw.
TEST(AdventureHouses, EveryReturnShowsTheSameScreen) {
  FakeVisit v;
  v.keys = "M M M R";
  v.draws = {0, 0, 0};
  v.rnd_ = 2;
  play_adventure(v);
  const std::string one_round = kHouses + echo('M') + kLockedMansion + "[BAR]";
  EXPECT_EQ(v.screen(), one_round + one_round + one_round + kHouses + echo('R') + "[END]");
  // The three tries at the door account for all the draws, though the menu was shown four times.
  EXPECT_EQ(v.draw_sizes, (std::vector<int>{2, 2, 2}));
}

TEST(AdventureHouses, CallerGoneAtTheMenuEndsTheVisitThere) {
  FakeVisit v;
  v.keys = "";
  EXPECT_EQ(play_adventure(v), Ending::CallerGone);
  // No echo and no [END]: the visit stops at the unanswered prompt.
  EXPECT_EQ(v.screen(), kHouses);
}

}  // namespace
}  // namespace quilby
