/*
 * Wins the fight with the butler and checks what follows: the choice between spitting and helping,
 * the reward menu, and the change to the player's record. win_fight prepares a visit whose first
 * punch wins, the tests add the reward's roll, and after_fight cuts the screen down to the part
 * from the kill line on. The order matters: win_fight assigns keys, draws, randoms and several
 * fields, so a test makes its own changes after it and copies the record for comparison last.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

#include "support/fake_visit.h"
#include "support/scene_texts.h"

namespace quilby {
namespace {

using namespace scene_texts;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
// A slot other than zero with neighbours on both sides, so a write to the wrong player shows up
// when the records are compared.
constexpr int kPlayer = 5;

const std::string kCallForHelp =
    "\n\r\n\r`green`You begin to celebrate when all of the sudden... you hear `bright "
    "green`\"`bright green`M`green`o`bright green`A`green`n`bright green`\"\n\r"
    "`green`You turn around to notice that the Butler, with his arm reaching out to you,\n\r"
    "`green`is asking you for `bright green`\"`green`Help!`bright green`\"`green`.\n\r\n\r"
    "  `green`(`magenta`H`green`)elp the Butler Up!\n\r"
    "  `green`(`magenta`S`green`)pit in his face and laugh at him! `bright green`<`green`G`bright "
    "green`>\n\r\n\r"
    "`green`What would you like to do: ";

const std::string kMaster =
    "\n\r\n\r`bright green`\"`green`It is pretty obvious that you are a `bright "
    "green`M`green`a`bright green`S`green`t`bright green`E`green`r of your Art!`bright "
    "green`\"\n\r"
    "`green`Since you are a master of your Art, I would like to help you in winning...\n\r"
    "`green`So, pick one of the following that you would like to have in your quest!";

const std::string kClosing =
    "`green`\n\rYou must now return to Vired Izur to Battle other Arts!  Come again!\n\r";

std::string kill_line(const std::string& name) {
  return "\n\r\n\r`green`You have `bright green`KILLED `green`the Butler!  Good `bright "
         "green`J`green`O`bright green`B`green`, `bright red`" +
         name + "`green`.\n\r";
}

std::string question(const std::string& what) {
  return "\n\r\n\r`bright green`\"`green`So, you would like some " + what +
         ", huh?`bright green`\" `green`[`magenta`Y`green`/`magenta`N`green`] ";
}

// Beats a butler of level 1 with one punch; `keys` go on from the H/S question.
void win_fight(FakeVisit& v, std::int32_t level, const std::string& keys) {
  v.usernum_ = kPlayer;
  std::strcpy(v.record().char_name[kPlayer], "Ann Example");
  v.record().Level[kPlayer] = level;
  // The butler has 20 hitpoints per level. With a roll of 0 the punch is strength plus level, so
  // level 3 gives 60 + 3 = 63 against 60, and the fight is over before he strikes back.
  v.record().Strength[kPlayer] = 20 * level;
  v.record().Hitpoint[kPlayer] = 10;
  v.keys = "MKP" + keys;
  v.draws = {1};
  // This roll is the punch's; a reward's roll has to be appended behind it.
  v.randoms = {0};
}

// Leaves the fight's own text out of the comparisons. Without the kill line the result is empty,
// so a fight that was not won fails the test. The search uses the name set by win_fight and finds
// nothing once a test changes it.
std::string after_fight(const FakeVisit& v) {
  const std::string s = v.screen();
  const auto at = s.find(kill_line("Ann Example"));
  return at == std::string::npos ? "" : s.substr(at);
}

TEST(AdventureReward, SpittingEndsTheVisitWithNothingGained) {
  FakeVisit v;
  win_fight(v, 1, "S ");
  const auto before = copy_of(v.record());
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  EXPECT_EQ(after_fight(v),
            kill_line("Ann Example") + kCallForHelp + echo('S') +
                "\n\r\n\r`bright green`\"`green`It is pretty obvious to me that you are not a true "
                "master of your Art!`bright green`\"\n\r"
                "`green`While you wonder what the Butler is saying... he gets up and knocks you "
                "out!\n\r\n\r"
                "`green`You wake up in Vired Izur... trying to figure out what the Butler meant\n\r"
                "`green`by that remark!  Think about it`bright black`.`white`.`bright "
                "white`.`cyan`.`bright blue`.\n\r"
                "[BAR][END]");
  EXPECT_TRUE(same_bytes(*before, v.record()));
}

// One offer accepted with Y. The question uses the word in what and the final line the one in
// result; they can differ, as with Hitpoints and total hitpoints.
struct RewardCase {
  char key;
  const char* what;
  std::int32_t level;
  std::int16_t roll;
  long amount;
  const char* result;
  std::function<void(file_struct&)> change;  // the one change the reward makes
};

TEST(AdventureReward, EachRewardRaisesOnlyItsFieldByTheAmountShown) {
  // Strength and defense follow roll % 8 + 1, so 15 gives 8 and 16 wraps round to 1. Hitpoints,
  // charisma and experience follow roll % 10 + 1: 29 gives 10, 30 gives 1. Money is roll % 500 +
  // 25 * level: 1499 at level 3 gives 499 + 75 = 574. Strength starts from win_fight's 20 * 3 =
  // 60, hence 68.
  const RewardCase kCases[] = {
      {'S', "Strength", 3, 15, 8, "strength", [](file_struct& f) { f.Strength[kPlayer] = 68; }},
      {'D', "Defense", 3, 16, 1, "defense", [](file_struct& f) { f.Defense[kPlayer] = 1; }},
      {'H', "Hitpoints", 3, 29, 10, "total hitpoints",
       [](file_struct& f) { f.Totpoint[kPlayer] = 10; }},
      {'C', "Charisma", 3, 30, 1, "charisma", [](file_struct& f) { f.charisma[kPlayer] = 1; }},
      {'M', "money", 3, 1499, 574, "money", [](file_struct& f) { f.Money[kPlayer] = 574; }},
      {'M', "money", 0, 32767, 267, "money", [](file_struct& f) { f.Money[kPlayer] = 267; }},
      // Far beyond 16 bits, shown and added whole.
      {'M', "money", 2000, 499, 50499, "money", [](file_struct& f) { f.Money[kPlayer] = 50499; }},
      {'E', "Experience", 3, 9, 10, "experience", [](file_struct& f) { f.Exper[kPlayer] = 10; }},
  };
  for (const RewardCase& c : kCases) {
    SCOPED_TRACE(std::string(1, c.key) + " at level " + std::to_string(c.level));
    FakeVisit v;
    // H helps him up, the next key picks the reward, Y accepts it and the blank ends the bar's
    // wait.
    win_fight(v, c.level, std::string("H") + c.key + "Y ");
    v.randoms.push_back(c.roll);
    const auto before = copy_of(v.record());
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    EXPECT_EQ(after_fight(v), kill_line("Ann Example") + kCallForHelp + echo('H') + kMaster +
                                  kRewardMenu + echo(c.key) + question(c.what) + echo('Y') +
                                  "\n\r\n\r`green`Your " + c.result + " has increased by: " +
                                  std::to_string(c.amount) + "\n\r" + kClosing + "[BAR][END]");
    EXPECT_EQ(v.asked, (std::vector<std::string>{"MSLR", "AITKWR", "PR", "HS", "SDHCME", "YN"}));
    // The expected change is made on a copy of the old record, so comparing all bytes also catches
    // a write to another field or player.
    auto expected = copy_of(*before);
    c.change(*expected);
    EXPECT_TRUE(same_bytes(*expected, v.record()));
  }
}

TEST(AdventureReward, NoAnswersShowTheMenuAgainAndGrantNothing) {
  FakeVisit v;
  // Six offers are refused in turn. The last E gets no answer, so the keys run out at its question
  // and the visit ends as CallerGone.
  win_fight(v, 1, "HSNDNHNCNMNENE");
  const auto before = copy_of(v.record());
  EXPECT_EQ(play_adventure(v), Ending::CallerGone);
  EXPECT_EQ(after_fight(v), kill_line("Ann Example") + kCallForHelp + echo('H') + kMaster +
                                kRewardMenu + echo('S') + question("Strength") + echo('N') +
                                kRewardMenu + echo('D') + question("Defense") + echo('N') +
                                kRewardMenu + echo('H') + question("Hitpoints") + echo('N') +
                                kRewardMenu + echo('C') + question("Charisma") + echo('N') +
                                kRewardMenu + echo('M') + question("money") + echo('N') +
                                kRewardMenu + echo('E') + question("Experience") + echo('N') +
                                kRewardMenu + echo('E') + question("Experience"));
  EXPECT_TRUE(same_bytes(*before, v.record()));
  EXPECT_TRUE(v.randoms.empty());
}

// A full field stays full instead of wrapping to a negative number.
TEST(AdventureReward, FieldsStopAtTheirLargestValue) {
  struct Case {
    char key;
    std::function<void(file_struct&)> set;
    // The getters use braces, which refuse a narrowing conversion, so a field wider than 32 bits
    // would not compile here; the 16-bit charisma is widened.
    std::function<std::int32_t(const file_struct&)> get;
    std::int32_t want;
  };
  // The start values lie so close to the limit that the reward would cross it: charisma 32760 + 8
  // would be 32768, one more than a signed 16-bit field can hold.
  const Case kCases[] = {
      {'S', [](file_struct& f) { f.Strength[kPlayer] = kMax - 2; },
       [](const file_struct& f) { return std::int32_t{f.Strength[kPlayer]}; }, kMax},
      {'D', [](file_struct& f) { f.Defense[kPlayer] = kMax; },
       [](const file_struct& f) { return std::int32_t{f.Defense[kPlayer]}; }, kMax},
      {'H', [](file_struct& f) { f.Totpoint[kPlayer] = kMax - 1; },
       [](const file_struct& f) { return std::int32_t{f.Totpoint[kPlayer]}; }, kMax},
      {'C', [](file_struct& f) { f.charisma[kPlayer] = 32760; },
       [](const file_struct& f) { return std::int32_t{f.charisma[kPlayer]}; }, 32767},
      {'M', [](file_struct& f) { f.Money[kPlayer] = kMax - 10; },
       [](const file_struct& f) { return std::int32_t{f.Money[kPlayer]}; }, kMax},
      {'E', [](file_struct& f) { f.Exper[kPlayer] = kMax; },
       [](const file_struct& f) { return std::int32_t{f.Exper[kPlayer]}; }, kMax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    FakeVisit v;
    win_fight(v, 1, std::string("H") + c.key + "Y ");
    v.randoms.push_back(7);  // 8 at most for S and D, 8 for H, C and E, 32 for M
    c.set(v.record());
    play_adventure(v);
    EXPECT_EQ(c.get(v.record()), c.want);
  }
}

TEST(AdventureReward, CharismaTouchesOnlyThePlayersSixteenBits) {
  FakeVisit v;
  win_fight(v, 1, "HCY ");
  v.randoms.push_back(4);
  // -1 has all bits set, so zeros written over a neighbour by a wider store would show. The roll
  // of 4 adds 4 % 10 + 1 = 5.
  v.record().charisma[kPlayer - 1] = -1;
  v.record().charisma[kPlayer] = 100;
  v.record().charisma[kPlayer + 1] = -1;
  const auto before = copy_of(v.record());
  play_adventure(v);
  auto expected = copy_of(*before);
  expected->charisma[kPlayer] = 105;
  EXPECT_TRUE(same_bytes(*expected, v.record()));
}

// A negative level makes the money reward negative; the field still does not wrap.
TEST(AdventureReward, NegativeMoneyRewardStopsAtTheSmallestValue) {
  FakeVisit v;
  win_fight(v, -4, "HMY ");  // a butler of -80 falls to any punch
  v.record().Strength[kPlayer] = 0;
  v.record().Money[kPlayer] = kMin + 5;
  v.randoms.push_back(0);
  EXPECT_EQ(play_adventure(v), Ending::Exit);
  // 0 % 500 + 25 * -4 = -100 is shown in full, although the field has room for only 5 less.
  EXPECT_NE(v.screen().find("Your money has increased by: -100\n\r"), std::string::npos);
  EXPECT_EQ(v.record().Money[kPlayer], kMin);
}

TEST(AdventureReward, KillLineShowsAtMostTheEighteenCharactersOfTheName) {
  FakeVisit v;
  win_fight(v, 1, "S ");
  std::memset(v.record().char_name[kPlayer], 'x', 19);  // no terminating zero
  std::memset(v.record().Weapon_name[0], 'y', 30);
  play_adventure(v);
  // kill_line puts a colour code right behind the eighteenth x, so a nineteenth would break the
  // match.
  EXPECT_NE(v.screen().find(kill_line(std::string(18, 'x'))), std::string::npos);
}

}  // namespace
}  // namespace quilby
