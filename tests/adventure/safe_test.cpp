/*
 * Takes a caller through the mansion to the safe behind door 4 and checks the code entry, the
 * money and the cop. at_the_safe scripts the way there and kToTheSafe is the screen that way
 * produces, so a test supplies only the keys from the safe's question on and the text from kSafe
 * on. The code 2, 9, 5 opens the safe and a wrong one brings the cop, where R ends the visit and T
 * leads to the reward menu. An empty entry or a refusal goes back to the doors.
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

const std::string kSafe =
    "\n\r\n\r`green`You walk into this room.. and there is almost nothing inside.  All you see "
    "is\n\r"
    "a safe on the far side of the room.  Do you wish to open it: "
    "[`magenta`Y`green`/`magenta`N`green`] ";
const std::string kCombination =
    "\n\r\n\r`green`This combination is a three code combination with numbers from 0 - 9.\n\r\n\r";
const std::string kFirst = "`green`First Number  :`bright green` ";
const std::string kSecond = "`green`Second Number :`bright green` ";
const std::string kThird = "`green`Third Number  :`bright green` ";

// Screen of a complete entry typed without corrections. A test that stops early or takes a digit
// back joins the prompts itself.
std::string entry(const std::string& a, const std::string& b, const std::string& c) {
  return kCombination + kFirst + a + "\n\r" + kSecond + b + "\n\r" + kThird + c + "\n\r";
}

std::string opened(long money) {
  return "\n\r`bright green`W`green`o`bright green`W`green`, you got the code!\n\r"
         "`green`You find`bright red` " +
         std::to_string(money) +
         "`green` dollars inside of the safe.\n\r"
         "\n\r`green`You think it best to leave while you can.. <g>\n\r";
}

const std::string kCop =
    "\n\r`green`As you finish entering the code and pull the safe - it's still locked.  You\n\r"
    "turn around only to see a cop sitting in the doorway.  There musta been an\n\r"
    "alarm on the safe!  The cop says:\n\r"
    "`bright green`\"`green`Stop in the name of the law!`bright green`\"\n\r\n\r"
    "`green`(`magenta`T`green`)urn yourself in\n\r"
    "`green`(`magenta`R`green`)un from the cop\n\r\n\r"
    "`green`Which one: ";

const std::string kNothingEntered =
    "\n\r`green`If you don't want to enter anything.. fine with me.\n\r";

const std::string kToTheSafe = kHouses + echo('M') + kHall + echo('W') + kFiveDoors + echo('4');

// Replaces the visit's keys and draws; the one draw opens the mansion. Rolls are left to the test,
// which must set randoms when the safe will open or a reward will be taken.
void at_the_safe(FakeVisit& v, std::int32_t level, const std::string& keys) {
  v.usernum_ = 3;
  v.record().Level[3] = level;
  v.keys = "MW4" + keys;
  v.draws = {1};
}

TEST(AdventureSafe, OnlyTwoNineFiveOpensIt) {
  struct Case {
    std::string digits;
    bool opens;
  };
  // The wrong codes include the right digits in another order and codes with a single digit off,
  // so neither the right set of digits nor a partial match may open the safe.
  const Case kCases[] = {{"295", true},  {"925", false}, {"592", false}, {"259", false},
                         {"000", false}, {"294", false}, {"195", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.digits);
    FakeVisit v;
    // The leading std::string makes each + append; a bare "Y" plus a char would move a pointer
    // instead.
    at_the_safe(v, 1,
                std::string("Y") + c.digits[0] + "\r" + c.digits[1] + "\r" + c.digits[2] + "\r" +
                    (c.opens ? " " : "R "));
    // At level 1 a roll of 0 gives 0 % 500 + 30 = 30 dollars.
    v.randoms = {0};
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    const std::string typed =
        entry(c.digits.substr(0, 1), c.digits.substr(1, 1), c.digits.substr(2, 1));
    const std::string expected_tail =
        c.opens ? opened(30) + "[BAR][END]"
                : kCop + echo('R') +
                      "`green`\n\r\n\rYou decide to run from the cop... but, as always... the cops "
                      "win!  So, you\n\r"
                      "`green`are caught... and put in Jail for the night.. come again "
                      "tomorrow!\n\r"
                      "`green`The next thing you know.. you wake up in Vired Izur..\n\r"
                      "[BAR][END]";
    EXPECT_EQ(v.screen(), kToTheSafe + kSafe + echo('Y') + typed + expected_tail);
    // Three lines were read, each limited to one character from 0 to 9.
    EXPECT_EQ(v.line_limits, (std::vector<std::string>(3, "1 0-9")));
    EXPECT_EQ(v.record().Money[3], c.opens ? 30 : 0);
  }
}

TEST(AdventureSafe, MoneyFoundGrowsWithTheLevelAndIsAddedAsShown) {
  struct Case {
    std::int32_t level, money_before;
    std::int16_t roll;
    // The amount on the screen. The player can gain less than this, because the field stops at
    // kMax.
    long found;
    std::int32_t money_after;
  };
  // From level 1 on the amount is roll % (500 * level) + 30 * level. At level 1, 499 gives 529 and
  // 500 wraps round to 30; at level 100, 32767 stays below 50000 and gives 32767 + 3000 = 35767.
  // In the last row 30 * kMax does not fit in 32 bits, so the amount shown is itself held at kMax.
  const Case kCases[] = {
      {1, 0, 499, 529, 529},
      {1, 10, 500, 30, 40},
      {10, 0, 5299, 599, 599},  // 5299 % 5000 + 300
      {100, 0, 32767, 35767, 35767},
      // No positive divisor below level 1: such a safe holds r % 500, never less than nothing.
      {0, 0, 32767, 267, 267},
      {-7, 5, 1234, 234, 239},
      {1, kMax - 10, 100, 130, kMax},
      {kMax, 0, 0, kMax, kMax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " roll " + std::to_string(c.roll));
    FakeVisit v;
    at_the_safe(v, c.level, "Y2\r9\r5\r ");
    v.record().Money[3] = c.money_before;
    v.randoms = {c.roll};
    const auto before = copy_of(v.record());
    play_adventure(v);
    EXPECT_TRUE(v.screen().ends_with(opened(c.found) + "[BAR][END]"));
    auto expected = copy_of(*before);
    expected->Money[3] = c.money_after;
    EXPECT_TRUE(same_bytes(*expected, v.record()));
  }
}

TEST(AdventureSafe, RefusingGoesBackToTheDoorsAfterTheBar) {
  FakeVisit v;
  // The blank ends the bar's wait, 0 leads from the doors to the hall, and the two R's go out by
  // way of the houses.
  at_the_safe(v, 1, "n 0RR");
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  EXPECT_EQ(v.screen(), kToTheSafe + kSafe + echo('N') +
                            "\n\r\n\r`green`It's your loss... not mine.\n\r[BAR]" + kFiveDoors +
                            echo('0') + kHall + echo('R') + kHouses + echo('R') + "[END]");
}

TEST(AdventureSafe, AnEmptyNumberDropsTheTryAndTheNextBeginsAtTheFirst) {
  // The empty line comes first, second and then third. Numbers entered before it must be
  // forgotten: the second try shows all three prompts again and needs the full code.
  for (int empty_at = 0; empty_at < 3; ++empty_at) {
    SCOPED_TRACE(empty_at);
    const std::string digits[] = {"2", "9", "5"};
    const std::string prompts[] = {kFirst, kSecond, kThird};
    std::string keys = "Y";
    std::string shown = kCombination;
    for (int i = 0; i < empty_at; ++i) {
      keys += digits[i] + "\r";
      shown += prompts[i] + digits[i] + "\n\r";
    }
    // Return on the empty line, a blank for the bar, then door 4 again and a complete entry.
    keys += "\r 4Y2\r9\r5\r ";
    shown += prompts[empty_at] + "\n\r" + kNothingEntered + "[BAR]" + kFiveDoors + echo('4') +
             kSafe + echo('Y') + entry("2", "9", "5") + opened(30) + "[BAR][END]";
    FakeVisit v;
    at_the_safe(v, 1, keys);
    v.randoms = {0};
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    EXPECT_EQ(v.screen(), kToTheSafe + kSafe + echo('Y') + shown);
    EXPECT_EQ(v.record().Money[3], 30);
  }
}

// The line takes one digit: letters and a second digit are dropped, Backspace makes room.
TEST(AdventureSafe, LettersAndSecondDigitsDoNotCountButBackspaceReplaces) {
  FakeVisit v;
  // The x is dropped before the 2, the 8 is taken back and replaced by 9, and the second 5 finds
  // no room, so the code read is 2, 9, 5.
  at_the_safe(v, 1, "Yx2\r8\b9\r55\r ");
  v.randoms = {0};
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  // Backspace shows as a step back, a blank over the digit and another step back.
  EXPECT_EQ(v.screen(), kToTheSafe + kSafe + echo('Y') + kCombination + kFirst + "2\n\r" + kSecond +
                            "8\b \b9\n\r" + kThird + "5\n\r" + opened(30) + "[BAR][END]");
}

TEST(AdventureSafe, TurningYourselfInLeadsToTheRewardMenu) {
  FakeVisit v;
  // 925 is wrong and brings the cop. T opens the reward menu, the first E is refused with N and
  // the second accepted.
  at_the_safe(v, 2, "Y9\r2\r5\rTENEY ");
  // The one roll goes to the accepted offer: 3 % 10 + 1 = 4.
  v.randoms = {3};
  const auto before = copy_of(v.record());
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  const std::string experience =
      "\n\r\n\r`bright green`\"`green`So, you would like some Experience, huh?`bright green`\" "
      "`green`[`magenta`Y`green`/`magenta`N`green`] ";
  EXPECT_EQ(v.screen(),
            kToTheSafe + kSafe + echo('Y') + entry("9", "2", "5") + kCop + echo('T') +
                "`green`\n\r\n\rSo, you want to turn yourself in, huh?  Well, a `bright "
                "green`T`green`r`bright green`U`green`e Warrior\n\r"
                "`green`would turn themselves in... so, I shall reward you with one of the "
                "following\n\r" +
                kRewardMenu + echo('E') + experience + echo('N') + kRewardMenu + echo('E') +
                experience + echo('Y') +
                "\n\r\n\r`green`Your experience has increased by: 4\n\r"
                "`green`\n\rYou must now return to Vired Izur to Battle other Arts!  Come "
                "again!\n\r[BAR][END]");
  auto expected = copy_of(*before);
  expected->Exper[3] = 4;
  EXPECT_TRUE(same_bytes(*expected, v.record()));
}

}  // namespace
}  // namespace quilby
