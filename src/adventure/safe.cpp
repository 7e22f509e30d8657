// Behind door 4: the safe with the combination 2, 9, 5, and the cop its alarm calls.
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adventure/game_number.h"
#include "adventure/scene.h"

namespace quilby {

namespace {

// Opens by telling that the safe stayed locked, so a wrong code needs no message from safe itself.
const char* const kCopText[] = {
    "\n\r`green`As you finish entering the code and pull the safe - it's still locked.  You\n\r",
    "turn around only to see a cop sitting in the doorway.  There musta been an\n\r",
    "alarm on the safe!  The cop says:\n\r",
    "`bright green`\"`green`Stop in the name of the law!`bright green`\"\n\r\n\r",
    "`green`(`magenta`T`green`)urn yourself in\n\r",
    "`green`(`magenta`R`green`)un from the cop\n\r\n\r",
};
const char* const kTurnYourselfIn[] = {
    ("`green`\n\r\n\rSo, you want to turn yourself in, huh?  Well, a `bright "
     "green`T`green`r`bright "
     "green`U`green`e Warrior\n\r"),
    "`green`would turn themselves in... so, I shall reward you with one of the following\n\r",
};
const char* const kJail[] = {
    "`green`\n\r\n\rYou decide to run from the cop... but, as always... the cops win!  So, you\n\r",
    "`green`are caught... and put in Jail for the night.. come again tomorrow!\n\r",
    "`green`The next thing you know.. you wake up in Vired Izur..\n\r",
};
// After the text for T the player picks from the same reward menu that the butler offers; R ends
// the visit.
const Reply kCopReplies[] = {{'T', kTurnYourselfIn}, {'R', kJail}};

// Indexed by the loop counter in safe, so there must be one prompt for each number asked.
const char* const kNumberPrompts[] = {
    "`green`First Number  :`bright green` ",
    "`green`Second Number :`bright green` ",
    "`green`Third Number  :`bright green` ",
};

// In the order of the prompts. The clues are the 2 in the toilet, the 9 on the tree and the 5
// behind door 5; changing a number here means changing its clue text too.
constexpr std::int16_t kCombination[] = {2, 9, 5};

// The safe grows with the level; a level below 1 gives no divisor, so such a safe holds what the
// money reward gives at level 0.
std::int32_t money_in_safe(std::int32_t r, std::int32_t level) {
  if (level < 1) return r % 500;
  // At level 3 a roll of 12345 gives 12345 % 1500 = 345, plus 90, so 435. The divisor is computed
  // in 64 bits because 500 times a very high level would not fit in 32.
  return clamp32(r % (500 * std::int64_t{level}) + 30 * std::int64_t{level});
}

}  // namespace

const Menu kCopAtSafe{
    .lines = kCopText,
    .prompt = "`green`Which one: ",
    .keys = "TR",
    .replies = kCopReplies,
};

// Asks whether to open the safe, reads three numbers and pays if they match. The four results let
// play tell a harmless retreat from a wrong code, which brings the cop. The record is read and
// changed only after the right code.
SafeEnd safe(Visit& visit) {
  say(visit,
      "\n\r\n\r`green`You walk into this room.. and there is almost nothing inside.  All you see "
      "is\n\r");
  say(visit,
      "a safe on the far side of the room.  Do you wish to open it: "
      "[`magenta`Y`green`/`magenta`N`green`] ");
  if (visit.get_key("YN") == 'N') {
    say(visit, "\n\r\n\r`green`It's your loss... not mine.\n\r");
    return SafeEnd::Refused;
  }
  say(visit,
      "\n\r\n\r`green`This combination is a three code combination with numbers from 0 - "
      "9.\n\r\n\r");

  std::int16_t numbers[4] = {};
  for (int num = 0; num < 3; ++num) {
    say(visit, kNumberPrompts[num]);
    const std::string var = visit.input_line(1, '0', '9');
    // An empty line at any of the three prompts gives up the attempt. The numbers entered so far
    // are dropped and no alarm goes off.
    if (var.empty()) {
      say(visit, "\n\r`green`If you don't want to enter anything.. fine with me.\n\r");
      return SafeEnd::NothingEntered;
    }
    numbers[num] = clamp16(clamp32(std::strtol(var.c_str(), nullptr, 10)));
  }
  // Compared only after all three are in, and by position, so the player isn't told which number
  // was wrong: 9, 2, 5 fails just as 1, 1, 1 does.
  if (numbers[0] != kCombination[0] || numbers[1] != kCombination[1] ||
      numbers[2] != kCombination[2]) {
    return SafeEnd::WrongCode;
  }

  file_struct& file = visit.record();
  const int u = visit.usernum();
  assert(u >= 0 && u < kMaxPlayers);
  say(visit, "\n\r`bright green`W`green`o`bright green`W`green`, you got the code!\n\r");
  // One roll serves both the message and the payment, so the sum announced is the sum found.
  const std::int32_t moremoney = money_in_safe(visit.next_random(), file.Level[u]);
  visit.show("`green`You find`bright red` %ld`green` dollars inside of the safe.\n\r",
             static_cast<long>(moremoney));
  // Credited before the visit ends, with the sum held at the field's maximum if it would go over.
  file.Money[u] = clamp32(std::int64_t{file.Money[u]} + moremoney);
  say(visit, "\n\r`green`You think it best to leave while you can.. <g>\n\r");
  return SafeEnd::Opened;
}

}  // namespace quilby
