/*
 * Fights the butler with queued rolls and checks the numbers on the screen against the hitpoints
 * left in the record. Each test sets up a player through enter_fight, queues the rolls in the
 * order the fight takes them, punch before blow, and plays until the visit ends or the keys run
 * out. Running out of keys counts as the caller leaving, which lets a test stop the fight at a
 * chosen prompt and look at the record there.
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
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

std::string punch(long hit) {
  return "\n\r\n\r`bright green`You hit the Butler for: `bright red`" + std::to_string(hit) +
         " `bright green`hitpoint(s)\n\r";
}
std::string blow(long hit) {
  return "\n\r`bright green`The Butler hit you for: `bright red`" + std::to_string(hit) +
         " `bright green`hitpoint(s)\n\r";
}

// Shown when a blow leaves the player at zero or less. A failed run shows kKnockedOut instead, and
// the two differ in the record too: a death ends with 1 hitpoint, a failed run keeps what was
// left.
const std::string kKilled =
    "`green`\n\r\n\rYou have been `bright green`KILLED`green` by the Butler!  What a `bright "
    "green`L`green`o`bright green`S`green`e`bright green`R`green`!\n\r"
    "`green`The next thing you know is that you wake up in Vired Izur...  :(\n\r"
    "`bright green`*`green`BuT`bright green`*`green`, you had better check your hitpoints "
    "`bright green`sLuGgEr`green`!\n\r"
    "`green`Try again `bright green`tomorrow...\n\r";

const std::string kKnockedOut =
    "`green`\n\r\n\rYou are knocked out!  What a `bright green`L`green`o`bright "
    "green`S`green`e`bright green`R, `green`look what you have done now!`bright green`!\n\r"
    "`green`Maybe you should try again another day!  You wake up in `bright green`Vired Izur.\n\r";

// Only the start of the scene after a win. The tests look for it and leave what follows unchecked.
const std::string kButlerBeaten = "\n\r\n\r`green`You have `bright green`KILLED `green`the Butler!";

// A player at the butler menu with K pressed; `keys` go on from the first round's prompt.
struct Fighter {
  std::int32_t level, strength, defense, hitpoint;
};
// Replaces any keys queued earlier, so extra keys must come in through the parameter. The draw for
// the walk to the butler goes to the front, ahead of draws a test has queued; rolls are left to
// the test.
void enter_fight(FakeVisit& v, const Fighter& f, const std::string& keys) {
  v.usernum_ = 7;
  v.record().Level[7] = f.level;
  v.record().Strength[7] = f.strength;
  v.record().Defense[7] = f.defense;
  v.record().Hitpoint[7] = f.hitpoint;
  v.keys = "MK" + keys;
  v.draws.push_front(1);
}
// Everything on the screen before the first round, so that a test spells out only the rounds
// themselves.
std::string fight_screen(const std::string& rest) {
  return kHouses + echo('M') + kHall + echo('K') + kFightStart + rest;
}

TEST(AdventureFight, RoundsTakeThePunchThenTheBlowFromTheGenerator) {
  FakeVisit v;
  enter_fight(v, {.level = 3, .strength = 10, .defense = 15, .hitpoint = 150}, "PP");
  // Punch 37 % 50 + 10 + 3 = 50, butler 60 -> 10. Blow 25 * 3 + 100 % 60 - 15 = 100, 150 -> 50.
  // Punch 99 % 50 + 13 = 62 beats him with no blow.
  v.randoms = {37, 100, 99};
  play_adventure(v);
  const std::string expected =
      fight_screen(fight_round(150, 60) + echo('P') + punch(50) + blow(100) + fight_round(50, 10) +
                   echo('P') + punch(62) + kButlerBeaten);
  // The keys run out after the win, and the screen goes on past the butler's fall, so only its
  // beginning is compared.
  EXPECT_EQ(v.screen().substr(0, expected.size()), expected);
  EXPECT_EQ(v.record().Hitpoint[7], 50);
  // All three rolls are used: two punches and the one blow between them.
  EXPECT_TRUE(v.randoms.empty());
}

TEST(AdventureFight, ButlerAtExactlyZeroIsBeatenWithoutStrikingBack) {
  FakeVisit v;
  enter_fight(v, {.level = 1, .strength = 0, .defense = 0, .hitpoint = 5}, "P");
  // The butler starts with 20 hitpoints for each level. The player's 5 stay whole because a butler
  // at zero does not strike, and no roll is queued for a blow.
  v.randoms = {19};  // 19 + 0 + 1 = 20, the butler's whole 20
  play_adventure(v);
  EXPECT_NE(v.screen().find(fight_round(5, 20) + echo('P') + punch(20) + kButlerBeaten),
            std::string::npos);
  EXPECT_EQ(v.record().Hitpoint[7], 5);
}

// At level 0 the butler has 20 * 0 = 0 hitpoints, yet the round is still shown and waits for a
// key. He is checked only after a punch, so even one of 0 beats him.
TEST(AdventureFight, LevelZeroButlerHasNoHitpointsAndFallsToTheFirstPunch) {
  FakeVisit v;
  enter_fight(v, {.level = 0, .strength = 0, .defense = 0, .hitpoint = 5}, "P");
  v.randoms = {0};
  play_adventure(v);
  EXPECT_NE(v.screen().find(fight_round(5, 0) + echo('P') + punch(0) + kButlerBeaten),
            std::string::npos);
}

TEST(AdventureFight, BlowNeverGoesBelowZero) {
  FakeVisit v;
  enter_fight(v, {.level = 1, .strength = 0, .defense = 84, .hitpoint = 1}, "P");
  // At level 1 no blow is larger than 25 + 59, so a defense of 84 takes the hardest one to exactly
  // zero. A single hitpoint survives it and the next round begins.
  v.randoms = {0, 59};  // blow 25 + 59 - 84 = 0
  play_adventure(v);
  EXPECT_NE(v.screen().find(punch(1) + blow(0) + fight_round(1, 19)), std::string::npos);
  EXPECT_EQ(v.record().Hitpoint[7], 1);
}

TEST(AdventureFight, FallShowsItsLinesAndLeavesOneHitpointOnlyAfterTheKey) {
  // Level 1, strength 0: the punch of roll 0 hits for 1; the blow is 25 + roll - defense.
  struct Case {
    const char* name;
    std::int32_t hitpoint_before, defense;
    std::int16_t blow_roll;
    long blow;
    // What the record holds while the bar waits: the hitpoints less the blow, not yet raised to 1.
    std::int32_t hitpoint_at_bar;
  };
  // The fall depends on the hitpoints left, not on the size of the blow: a player already at 0
  // falls to a blow of 0. In the second row 10 - 30 leaves -20.
  const Case kCases[] = {
      {"from zero, by a blow of nothing", 0, 25, 0, 0, 0},
      {"from ten, to below zero", 10, 0, 5, 30, -20},
      {"from just enough", 30, 0, 5, 30, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool key_at_bar : {true, false}) {
      SCOPED_TRACE(key_at_bar ? "key at the bar" : "caller gone at the bar");
      FakeVisit v;
      // The blank is the key that ends the wait at the bar; without it the caller is gone while
      // the death is on the screen.
      enter_fight(v,
                  {.level = 1, .strength = 0, .defense = c.defense, .hitpoint = c.hitpoint_before},
                  key_at_bar ? "P " : "P");
      v.randoms = {0, c.blow_roll};
      const auto before = copy_of(v.record());
      const Ending ending = play_adventure(v);
      EXPECT_NE(v.screen().find(punch(1) + blow(c.blow) + kKilled + "[BAR]"), std::string::npos);
      auto expected = copy_of(*before);
      if (key_at_bar) {
        EXPECT_EQ(ending, Ending::Exit);
        EXPECT_TRUE(v.screen().ends_with(kKilled + "[BAR][END]"));
        // The 1 hitpoint is written after the key, so a caller who leaves at the bar keeps the
        // zero or negative number instead.
        expected->Hitpoint[7] = 1;
      } else {
        EXPECT_EQ(ending, Ending::CallerGone);
        expected->Hitpoint[7] = c.hitpoint_at_bar;
      }
      EXPECT_TRUE(same_bytes(*expected, v.record()));
    }
  }
}

TEST(AdventureFight, FailedRunEndsTheVisitAndKeepsTheDamage) {
  for (int drawn : {0, 1, 3}) {
    SCOPED_TRACE(drawn);
    FakeVisit v;
    enter_fight(v, {.level = 1, .strength = 0, .defense = 0, .hitpoint = 100}, "PR ");
    // Roll 0 punches for 1 and leaves the butler 19 of his 20. The blow of 25 + 10 = 35 takes the
    // player from 100 to 65, which stays after the run.
    v.randoms = {0, 10};  // blow 35
    v.draws.push_back(drawn);
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    EXPECT_TRUE(v.screen().ends_with(fight_round(65, 19) + echo('R') + kKnockedOut + "[BAR][END]"));
    EXPECT_EQ(v.record().Hitpoint[7], 65);
    EXPECT_EQ(v.rnd(), drawn);
  }
}

TEST(AdventureFight, NegativeHitpointsShowWithTheirSign) {
  FakeVisit v;
  // With no keys the fight stops at its first prompt. A player below zero still gets that round,
  // as the fall is checked only after a blow.
  enter_fight(v, {.level = 1, .strength = 0, .defense = 0, .hitpoint = -5}, "");
  play_adventure(v);
  EXPECT_TRUE(v.screen().ends_with(fight_round(-5, 20)));
}

// Numbers at the edges of 32 bits stop there rather than wrap into the other sign.
TEST(AdventureFight, ArithmeticStopsAtTheEdgesOfThirtyTwoBits) {
  {
    SCOPED_TRACE("a huge level");
    FakeVisit v;
    // Both 20 * level and the punch of 0 + 0 + level stop at the largest value, so they cancel out
    // and one punch wins.
    enter_fight(v, {.level = kMax, .strength = 0, .defense = 0, .hitpoint = 5}, "P");
    v.randoms = {0, 0};
    play_adventure(v);
    EXPECT_NE(v.screen().find(fight_round(5, kMax) + echo('P') + punch(kMax) + kButlerBeaten),
              std::string::npos);
  }
  {
    SCOPED_TRACE("a huge strength");
    FakeVisit v;
    // The punch of 49 + strength + 1 would pass the largest value by 50.
    enter_fight(v, {.level = 1, .strength = kMax, .defense = 0, .hitpoint = 5}, "P");
    v.randoms = {49};
    play_adventure(v);
    EXPECT_NE(v.screen().find(punch(kMax) + kButlerBeaten), std::string::npos);
  }
  {
    SCOPED_TRACE("a very negative defense");
    FakeVisit v;
    // Taking away the smallest defense adds more than the type holds, so the blow stops at the
    // largest value. The punch of 1 leaves the butler standing to strike it.
    enter_fight(v, {.level = 1, .strength = 0, .defense = kMin, .hitpoint = 5}, "P ");
    v.randoms = {0, 0};
    play_adventure(v);
    EXPECT_NE(v.screen().find(blow(kMax) + kKilled), std::string::npos);
  }
  {
    SCOPED_TRACE("hitpoints near the bottom");
    FakeVisit v;
    // Ten above the smallest value, a blow of 25 would go 15 below it. No key is queued for the
    // bar, so the record still shows where the subtraction stopped rather than the 1 written
    // later.
    enter_fight(v, {.level = 1, .strength = 0, .defense = 0, .hitpoint = kMin + 10}, "P");
    v.randoms = {0, 0};
    play_adventure(v);
    EXPECT_NE(v.screen().find(blow(25) + kKilled + "[BAR]"), std::string::npos);
    EXPECT_EQ(v.record().Hitpoint[7], kMin);
  }
}

}  // namespace
}  // namespace quilby
