/*
 * Plays the L path from the houses, one scripted visit for each row of the table, and checks the
 * screen, the questions, the draw and the player's record afterwards. L leads to a warning
 * answered with Y or N; one draw of 2 decides what Y leads to, 0 for the tree and 1 for the guard.
 * From there the keys walk down a small tree of menus whose leaves either return to the houses or
 * end the visit. The expected screen is joined from shared menu texts and closing lines written in
 * the rows.
 */
#include <gtest/gtest.h>

#include "support/fake_visit.h"
#include "support/scene_texts.h"

namespace quilby {
namespace {

using namespace scene_texts;

// The same question comes up for both draws, so the screen before the answer does not tell the
// player whether the tree or the guard is waiting.
const std::string kWarning =
    "`green`\n\r\n\rThere are security guards everywhere... are you sure "
    "[`magenta`Y`green`/`magenta`N`green`] ";

// The menu shows G before L, yet the row expects the question to be recorded as "LG". The letters
// are compared as one string, so their order counts and follows the question asked, not the
// picture.
const std::string kTree =
    "`green`\n\r\n\rYou decide to look around for something else around the Quilby's House..\n\r"
    "`green`While stumbling through the woods.. you come across a tree.  The tree has\n\r"
    "`green`something carved on it... do you want to get a closer look at it or leave\n\r"
    "`green`it be`bright green`!`green`?`bright green`!`green`?\n\r\n\r"
    "`green`  (`magenta`G`green`)et a closer look\n\r"
    "`green`  (`magenta`L`green`)eave the tree be!\n\r\n\r"
    "`green`Well, which one will it be: ";

// Three ways on: L closes the scene and goes back to the houses, M leads to kMumble and H to
// kHoller.
const std::string kGuard =
    "`green`\n\r\n\rEven knowing that there are security guards out there.. you decide to go\n\r"
    "`green`While walking along... you run across a guard (`bright green`I warned "
    "Ya'.`green`).  He asks,\n\r"
    "`bright green`\"`green`What are you doing running around the Quilby Mansion?`bright "
    "green`\"`green`.  You are not sure what\n\r"
    "`green`to say... so you say the following\n\r\n\r"
    "`green`   (`magenta`L`green`)eave the guard be\n\r\n\r"
    "`green`   (`magenta`M`green`)umble `bright green`\"`green`Nothin' much!`bright green`\"\n\r"
    "`green`   (`magenta`H`green`)ollar `bright green`\"`green`None of your business!`bright "
    "green`\"\n\r\n\r"
    "`green`Well, what would you like to do now: ";

// Reached with M only. R returns to the houses after a bar, while B ends the visit after its bar.
const std::string kMumble =
    "`green`\n\r\n\rYou decide that you had better say something to the guard... so you mumble\n\r"
    "`bright green`\"`green`Nothin' much!`bright green`\"`green`.  The guard doesn't seem to "
    "happy about your little remark\n\r"
    "`green`He tells you, `bright green`\"`green`I repeat... what are you doing here?!?!`bright "
    "green`\"`green`.\n\r"
    "`green`   (`magenta`R`green`)un from the COP!\n\r"
    "`green`   (`magenta`B`green`)eat the COP up...\n\r\n\r"
    "`green`Well, what should you tell him now? ";

// Reached with H only. T ends the visit, R returns to the houses, and A does not attack yet: it
// asks once more through kSecondThoughts.
const std::string kHoller =
    "`green`\n\r\n\rYou yell at the cop `bright green`\"`green`None of your business`bright "
    "green`\"`green`.\n\r"
    "`green`The cop, shaking his head, not to happy with your remark, asks again, `bright "
    "green`\"`green`What\n\r"
    "`green`are you doing out running around?!?`bright green`\"`green`.\n\r\n\r"
    "`green`   (`magenta`T`green`)ell him to `bright green`\"`green`Shut-up and move it!`bright "
    "green`\"\n\r"
    "`green`   (`magenta`R`green`)un from the cop\n\r"
    "`green`   (`magenta`A`green`)ttack the cop!\n\r"
    "`green`Well, what would you like to do now: ";

// A second A is what carries out the attack and ends the visit. R prints the same sentence as R in
// kHoller, but after two line breaks instead of one, so the two rows spell it out separately.
const std::string kSecondThoughts =
    "`green`\n\r\n\rYou should know better than attack a cop!  Maybe you should rethink!\n\r"
    "`green`   (`magenta`A`green`)ttack the cop\n\r"
    "`green`   (`magenta`R`green`)un from the cop\n\r"
    "`green`Well, you have thought about it, what is your decision? ";

// After a closing line the bar; after that the houses, where R leaves.
const std::string kBackHome = "[BAR]" + kHouses + echo('R') + "[END]";
// For N at the warning and L at the tree, which print no closing line and so have no bar to wait
// at. Their keys show it: "LNR" has no space, while "LYL R" needs one before the R.
const std::string kAtOnceHome = kHouses + echo('R') + "[END]";

// One path through the scene. A single draw is enough here, since no row goes on to a second scene
// after coming back to the houses.
struct Case {
  const char* name;
  // A letter for each question and a space for each bar. "LYMR R" is L at the houses, Y to the
  // warning, M to the guard, R to run, the bar, then R to leave.
  std::string keys;
  int draw;
  std::vector<std::string> asked;
  std::string after_houses;  // everything after the first houses screen
};

// Both draws have a row that says N, because the draw is expected even when the player then turns
// back. The remaining rows take each menu letter at least once, so a new letter in a menu needs a
// row of its own. As in any file, the texts above must be defined first, since the rows copy them
// while the program starts.
const Case kCases[] = {
    {"tree declined",
     "LNR",
     0,
     {"MSLR", "YN", "MSLR"},
     echo('L') + kWarning + echo('N') + kAtOnceHome},
    {"tree left be",
     "LYLR",
     0,
     {"MSLR", "YN", "LG", "MSLR"},
     echo('L') + kWarning + echo('Y') + kTree + echo('L') + kAtOnceHome},
    {"number nine",
     "LYG ",
     0,
     {"MSLR", "YN", "LG"},
     echo('L') + kWarning + echo('Y') + kTree + echo('G') +
         "`green`\n\r\n\rYou decide to get a closer look.  When getting closer to the tree.. "
         "you\n\r"
         "`green`notice that there is a number carved on the tree, and it is a number 9...\n\r"
         "`green`You decide that you would be better off if you went back to Vired Izur to\n\r"
         "`green`think about that number 9... Returning to Vired Izur...\n\r"
         "[BAR][END]"},
    {"guard declined",
     "LNR",
     1,
     {"MSLR", "YN", "MSLR"},
     echo('L') + kWarning + echo('N') + kAtOnceHome},
    {"guard left be",
     "LYL R",
     1,
     {"MSLR", "YN", "LMH", "MSLR"},
     echo('L') + kWarning + echo('Y') + kGuard + echo('L') +
         "`green`\n\r\n\rYou decide that you had better leave the guard be, and you feel good "
         "about\n\r"
         "`green`your decision....\n\r" +
         kBackHome},
    {"mumble then run",
     "LYMR R",
     1,
     {"MSLR", "YN", "LMH", "RB", "MSLR"},
     echo('L') + kWarning + echo('Y') + kGuard + echo('M') + kMumble + echo('R') +
         "`green`\n\r\n\rYou decide to run from the cop... not a bad decision!\n\r" + kBackHome},
    // The last line's colour code is left open on purpose.
    {"mumble then beat",
     "LYMB ",
     1,
     {"MSLR", "YN", "LMH", "RB"},
     echo('L') + kWarning + echo('Y') + kGuard + echo('M') + kMumble + echo('B') +
         "`green`\n\r\n\rYou decide that the cop needs to be beat up some... so you start "
         "mouthin' to\n\r"
         "`green`him... when all of the sudden the cop pulls out a PR-24 and drops you to the\n\r"
         "`green`ground.  It is pretty obvious that you need to think twice before messing with\n\r"
         "`green`Cops, `bright green`boy!  `green`You return to Vired Izur`bright "
         "black`.`white`.`white.\n\r"
         "[BAR][END]"},
    {"holler then run",
     "LYHR R",
     1,
     {"MSLR", "YN", "LMH", "TRA", "MSLR"},
     echo('L') + kWarning + echo('Y') + kGuard + echo('H') + kHoller + echo('R') +
         "`green`\n\rYou decide it is better to leave the cop alone...\n\r" + kBackHome},
    {"holler then tell",
     "LYHT ",
     1,
     {"MSLR", "YN", "LMH", "TRA"},
     echo('L') + kWarning + echo('Y') + kGuard + echo('H') + kHoller + echo('T') +
         "`green`\n\r\n\rYou look the cop straight in the eye and say: `bright "
         "green`\"`green`Shut-up COP!`bright green`\"\n\r"
         "`green`When all of the sudden.. the cop pulls out his PR-24 and smacks you across\n\r"
         "`green`the skull-cap.  You wake up back in Vired Izur.. having learned not to dis-\n\r"
         "`green`obey cops!\n\r"
         "[BAR][END]"},
    {"second thoughts then run",
     "LYHAR R",
     1,
     {"MSLR", "YN", "LMH", "TRA", "AR", "MSLR"},
     echo('L') + kWarning + echo('Y') + kGuard + echo('H') + kHoller + echo('A') + kSecondThoughts +
         echo('R') + "`green`\n\r\n\rYou decide it is better to leave the cop alone...\n\r" +
         kBackHome},
    {"second thoughts then attack",
     "LYHAA ",
     1,
     {"MSLR", "YN", "LMH", "TRA", "AR"},
     echo('L') + kWarning + echo('Y') + kGuard + echo('H') + kHoller + echo('A') + kSecondThoughts +
         echo('A') +
         "`green`\n\r\n\rYou decide to attack the cop... you prepare in your fighting stance,\n\r"
         "`green`when out of the middle of nowhere, the cop pulls out his PR-24 and smacks ya!\n\r"
         "`green`You wake up back in Vired Izur\n\r"
         "[BAR][END]"},
};

// Leaving with R and being struck down both count as Ending::Exit, so it is the screen text that
// tells the two apart.
TEST(AdventureWoods, EveryPathShowsItsTextsAndEndsWhereItShould) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FakeVisit v;
    v.keys = c.keys;
    // The braces make a queue holding one element, the draw itself; they do not make a queue of
    // c.draw elements.
    v.draws = {c.draw};
    // Taken before play, to prove below that neither the tree nor the guard changes anything in
    // the player's record.
    const auto before = copy_of(v.record());
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    EXPECT_EQ(v.screen(), kHouses + c.after_houses);
    EXPECT_EQ(v.asked, c.asked);
    // One draw, with 2 as its size. Braces matter here too: with parentheses this would be two
    // zeros.
    EXPECT_EQ(v.draw_sizes, std::vector<int>{2});
    // The number drawn must still be readable from the visit after the scene is over, also on the
    // paths where the player said N.
    EXPECT_EQ(v.rnd(), c.draw);
    EXPECT_TRUE(same_bytes(*before, v.record()));
    EXPECT_TRUE(v.keys.empty()) << "left over: " << v.keys;
  }
}

}  // namespace
}  // namespace quilby
