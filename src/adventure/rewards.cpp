// The beaten butler's thanks, and the one stat a master of his art may raise.
#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "adventure/game_number.h"
#include "adventure/scene.h"

namespace quilby {

namespace {

const char* const kCallForHelp[] = {
    ("\n\r\n\r`green`You begin to celebrate when all of the sudden... you hear `bright "
     "green`\"`bright green`M`green`o`bright green`A`green`n`bright green`\"\n\r"),
    "`green`You turn around to notice that the Butler, with his arm reaching out to you,\n\r",
    "`green`is asking you for `bright green`\"`green`Help!`bright green`\"`green`.\n\r\n\r",
    "  `green`(`magenta`H`green`)elp the Butler Up!\n\r",
    ("  `green`(`magenta`S`green`)pit in his face and laugh at him! `bright green`<`green`G`bright "
     "green`>\n\r\n\r"),
};
const char* const kSpit[] = {
    ("\n\r\n\r`bright green`\"`green`It is pretty obvious to me that you are not a true master of "
     "your Art!`bright green`\"\n\r"),
    "`green`While you wonder what the Butler is saying... he gets up and knocks you out!\n\r\n\r",
    "`green`You wake up in Vired Izur... trying to figure out what the Butler meant\n\r",
    ("`green`by that remark!  Think about it`bright black`.`white`.`bright white`.`cyan`.`bright "
     "blue`.\n\r"),
};
const char* const kHelpUp[] = {
    ("\n\r\n\r`bright green`\"`green`It is pretty obvious that you are a `bright "
     "green`M`green`a`bright green`S`green`t`bright green`E`green`r of your Art!`bright "
     "green`\"\n\r"),
    "`green`Since you are a master of your Art, I would like to help you in winning...\n\r",
    "`green`So, pick one of the following that you would like to have in your quest!",
};
// Matched by key, so the order of the two entries doesn't matter. The text for H ends with the
// invitation to pick, which the reward menu follows up at once.
const Reply kCallForHelpReplies[] = {{'S', kSpit}, {'H', kHelpUp}};

const Menu kCallForHelpMenu{
    .lines = kCallForHelp,
    .prompt = "`green`What would you like to do: ",
    .keys = "HS",
    .replies = kCallForHelpReplies,
};

// These lines begin with their own line breaks because the text before them, from the butler or
// the cop, may end without one.
const char* const kRewardOptions[] = {
    "\n\r\n\r  `green`(`magenta`S`green`)trength\n\r",
    "  `green`(`magenta`D`green`)efense\n\r",
    "  `green`(`magenta`H`green`)itpoints\n\r",
    "  `green`(`magenta`C`green`)harisma\n\r",
    "  `green`(`magenta`M`green`)oney\n\r",
    "  `green`(`magenta`E`green`)xperience\n\r\n\r",
};

// Has no replies: the answer to a key is the question in kRewards, which waits for a Y or N of its
// own. Each key here needs a row in that table.
const Menu kRewardMenu{
    .lines = kRewardOptions,
    .prompt = "`green`What would you like to have `bright green`M`green`a`bright green`N`green`? ",
    .keys = "SDHCME",
};

// Ties a menu key to its texts. The result is a format string that takes exactly one int, so a new
// row must keep a single %d.
struct Reward {
  char key;
  const char* question;
  const char* result;
};

const Reward kRewards[] = {
    {'S',
     ("\n\r\n\r`bright green`\"`green`So, you would like some Strength, huh?`bright green`\" "
      "`green`[`magenta`Y`green`/`magenta`N`green`] "),
     "\n\r\n\r`green`Your strength has increased by: %d\n\r"},
    {'D',
     ("\n\r\n\r`bright green`\"`green`So, you would like some Defense, huh?`bright green`\" "
      "`green`[`magenta`Y`green`/`magenta`N`green`] "),
     "\n\r\n\r`green`Your defense has increased by: %d\n\r"},
    {'H',
     ("\n\r\n\r`bright green`\"`green`So, you would like some Hitpoints, huh?`bright green`\" "
      "`green`[`magenta`Y`green`/`magenta`N`green`] "),
     "\n\r\n\r`green`Your total hitpoints has increased by: %d\n\r"},
    {'C',
     ("\n\r\n\r`bright green`\"`green`So, you would like some Charisma, huh?`bright green`\" "
      "`green`[`magenta`Y`green`/`magenta`N`green`] "),
     "\n\r\n\r`green`Your charisma has increased by: %d\n\r"},
    {'M',
     ("\n\r\n\r`bright green`\"`green`So, you would like some money, huh?`bright green`\" "
      "`green`[`magenta`Y`green`/`magenta`N`green`] "),
     "\n\r\n\r`green`Your money has increased by: %d\n\r"},
    {'E',
     ("\n\r\n\r`bright green`\"`green`So, you would like some Experience, huh?`bright green`\" "
      "`green`[`magenta`Y`green`/`magenta`N`green`] "),
     "\n\r\n\r`green`Your experience has increased by: %d\n\r"},
};

// Finds the row by key. The end of the loop is reached only if the menu accepts a key that
// kRewards lacks; the first row is returned there so that the reference stays valid when asserts
// are compiled out.
const Reward& reward_for(char key) {
  for (const Reward& reward : kRewards) {
    if (reward.key == key) return reward;
  }
  assert(false && "a reward key without its reward");
  return kRewards[0];
}

// Turns a roll into the size of the reward. With a roll of 1234 at level 4, strength gives 1 + 2 =
// 3, money 100 + 234 = 334 and hitpoints 1 + 4 = 5. Only money depends on the level. The added 1
// keeps the other rewards from coming out as nothing.
std::int32_t amount_for(char key, std::int32_t r, std::int32_t level) {
  switch (key) {
    case 'S':  // morestrength
    case 'D':  // moredefense
      return 1 + r % 8;
    case 'M':  // moremoney
      return clamp32(25 * std::int64_t{level} + r % 500);
    default:  // morehp, morecharisma, moreexp
      return 1 + r % 10;
  }
}

// Adds the amount to the field that the key stands for. The keys must mean the same here as in
// kRewards, or the player would be told of one gain and given another.
void add_to_field(file_struct& file, int u, char key, std::int32_t amount) {
  // Widens before adding, so a field near its maximum stops there instead of turning negative.
  auto raise = [amount](le32& field) { field = clamp32(std::int64_t{field} + amount); };
  switch (key) {
    case 'S':
      raise(file.Strength[u]);
      break;
    case 'D':
      raise(file.Defense[u]);
      break;
    case 'H':
      // Raises the total and leaves Hitpoint alone, the field that butler_fight counts down, so
      // this reward doesn't heal wounds.
      raise(file.Totpoint[u]);
      break;
    case 'C':
      // This field has 16 bits and needs the narrower clamp: 32760 plus 10 is stored as 32767.
      file.charisma[u] = clamp16(file.charisma[u] + amount);
      break;
    case 'M':
      raise(file.Money[u]);
      break;
    // Stands for E, the one menu key left over.
    default:
      raise(file.Exper[u]);
      break;
  }
}

}  // namespace

// Congratulates the player by name and asks what to do with the butler. The name is copied into a
// string first because %s needs a terminating zero. The key goes back to play: H leads to the
// reward menu, S ends the visit.
char masters_reward(Visit& visit) {
  const file_struct& file = visit.record();
  const int u = visit.usernum();
  assert(u >= 0 && u < kMaxPlayers);
  // A name that fills its field has no terminating zero; never read past the field.
  const std::string name(file.char_name[u],
                         strnlen(file.char_name[u], sizeof file.char_name[u] - 1));
  visit.show(
      "\n\r\n\r`green`You have `bright green`KILLED `green`the Butler!  Good `bright "
      "green`J`green`O`bright green`B`green`, `bright red`%s`green`.\n\r",
      name.c_str());
  return ask(visit, kCallForHelpMenu);
}

// Offers the list, asks for confirmation and pays out. It returns true once a reward is in the
// record and false if the player says N, in which case play shows the list again.
bool reward_menu(Visit& visit) {
  const char choice = ask(visit, kRewardMenu);
  const Reward& reward = reward_for(choice);
  say(visit, reward.question);
  // Leaves before the roll and before the record is touched, so changing one's mind costs nothing
  // and reveals no amount.
  if (visit.get_key("YN") == 'N') return false;
  file_struct& file = visit.record();
  const int u = visit.usernum();
  assert(u >= 0 && u < kMaxPlayers);
  // Rolled once and used for both the message and the field, so the two agree.
  const std::int32_t amount = amount_for(choice, visit.next_random(), file.Level[u]);
  visit.show(reward.result, static_cast<int>(amount));
  add_to_field(file, u, choice, amount);
  say(visit, "`green`\n\rYou must now return to Vired Izur to Battle other Arts!  Come again!\n\r");
  return true;
}

}  // namespace quilby
