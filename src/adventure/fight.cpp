// The butler fight: punch or run, round by round, with the player's real hitpoints.
#include <cassert>
#include <cstdint>

#include "adventure/game_number.h"
#include "adventure/scene.h"

namespace quilby {

namespace {

// The prompt follows these lines each round, after butler_fight has shown both hitpoint counts.
const char* const kFightOptions[] = {
    "`green`  (`magenta`P`green`)unch\n\r",
    "`green`  (`magenta`R`green`)un`bright black`?\n\r\n\r",
};

// Losing this way costs no hitpoints beyond those lost in earlier rounds.
const char* const kKnockedOut[] = {
    ("`green`\n\r\n\rYou are knocked out!  What a `bright green`L`green`o`bright "
     "green`S`green`e`bright "
     "green`R, `green`look what you have done now!`bright green`!\n\r"),
    "`green`Maybe you should try again another day!  You wake up in `bright green`Vired Izur.\n\r",
};

const char* const kKilled[] = {
    ("`green`\n\r\n\rYou have been `bright green`KILLED`green` by the Butler!  What a `bright "
     "green`L`green`o`bright green`S`green`e`bright green`R`green`!\n\r"),
    "`green`The next thing you know is that you wake up in Vired Izur...  :(\n\r",
    ("`bright green`*`green`BuT`bright green`*`green`, you had better check your hitpoints "
     "`bright green`sLuGgEr`green`!\n\r"),
    "`green`Try again `bright green`tomorrow...\n\r",
};

// Carries no replies, since the outcome of either key depends on a roll made in butler_fight.
const Menu kFightRound{
    .lines = kFightOptions,
    .prompt = "`green`Well, what would you like to do now: ",
    .keys = "PR",
};

}  // namespace

// Plays rounds until someone falls or the player runs. The player strikes first in each round, and
// the result tells play which scene follows. Damage goes straight into the record, while the
// butler's hitpoints are local, so after an escape the player is still hurt and the butler starts
// afresh.
FightEnd butler_fight(Visit& visit) {
  file_struct& file = visit.record();
  const int u = visit.usernum();
  assert(u >= 0 && u < kMaxPlayers);
  const std::int64_t level = file.Level[u];

  say(visit,
      "\n\r`bright green`\"`green`Ok.. that is it, BOY!`bright green`\"  `green`Prepare yourself "
      "to fight!\n\r");
  say(visit,
      "`green`Now you must finish what you have started`bright black`.`white`.`bright "
      "white`.`cyan`.`bright blue`.");
  // The butler has 20 hitpoints per level, 60 at level 3. At level 0 he starts with none, yet a
  // round is still played, because the test for his defeat comes after a punch.
  std::int32_t foehitpoint = clamp32(20 * level);

  for (;;) {
    visit.show("\n\r\n\r`bright green`Your Hitpoints: `magenta`%ld\n\r",
               static_cast<long>(file.Hitpoint[u]));
    visit.show("`bright green`The Butlers Hitpoints: `magenta`%ld\n\r\n\r",
               static_cast<long>(foehitpoint));
    if (ask(visit, kFightRound) == 'R') {
      // Only a draw of 2 gets away. The T key of the butler's menu tests rnd() for that same 2, so
      // the two values belong together.
      if (visit.draw(4) == 2) {
        say(visit,
            "`green`\n\r\n\rYou are able to escape the wrath of the BUTLER!  `bright "
            "green`L`green`u`bright green`c`green`k`bright green`y `green`You!\n\r");
        return FightEnd::Escaped;
      }
      say(visit, kKnockedOut);
      return FightEnd::KnockedOut;
    }

    // With strength 10, level 3 and a roll of 120 the punch does 20 + 10 + 3 = 33, which takes a
    // butler of 60 down to 27.
    const std::int32_t hitfoefor =
        clamp32(visit.next_random() % 50 + std::int64_t{file.Strength[u]} + level);
    visit.show(
        "\n\r\n\r`bright green`You hit the Butler for: `bright red`%ld `bright "
        "green`hitpoint(s)\n\r",
        static_cast<long>(hitfoefor));
    foehitpoint = clamp32(std::int64_t{foehitpoint} - hitfoefor);
    // Tested before he strikes back, so the winning punch costs the player nothing.
    if (foehitpoint <= 0) return FightEnd::ButlerBeaten;

    // At level 3 with defense 15, a roll of 200 gives 75 + 20 - 15 = 80.
    std::int32_t foehitfor =
        clamp32(25 * level + visit.next_random() % 60 - std::int64_t{file.Defense[u]});
    // A strong defense can push the result below zero, as at level 1 with defense 100: 25 + 59 -
    // 100 = -16. Subtracting that would heal the player.
    if (foehitfor < 0) foehitfor = 0;
    visit.show(
        "\n\r`bright green`The Butler hit you for: `bright red`%ld `bright "
        "green`hitpoint(s)\n\r",
        static_cast<long>(foehitfor));
    file.Hitpoint[u] = clamp32(std::int64_t{file.Hitpoint[u]} - foehitfor);
    // The record may hold zero or less from here until player_falls sets it to 1.
    if (file.Hitpoint[u] <= 0) {
      say(visit, kKilled);
      return FightEnd::PlayerFell;
    }
  }
}

// The hitpoint comes back only after the key: a visit cut off at the bar keeps the fall.
void player_falls(Visit& visit) {
  visit.enter_key();
  visit.record().Hitpoint[visit.usernum()] = 1;
  visit.end("killed by the butler");
}

}  // namespace quilby
