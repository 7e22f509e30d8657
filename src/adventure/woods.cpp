// The woods behind the houses: the tree with the 9, and the guard who turns out to be a cop.
#include "adventure/scene.h"

namespace quilby {

namespace {

// The last two entries print the choices, G and L; kTree must list the same letters in its keys,
// and kTreeReplies uses them to pick the lines that follow.
const char* const kTreeText[] = {
    "`green`\n\r\n\rYou decide to look around for something else around the Quilby's House..\n\r",
    "`green`While stumbling through the woods.. you come across a tree.  The tree has\n\r",
    "`green`something carved on it... do you want to get a closer look at it or leave\n\r",
    "`green`it be`bright green`!`green`?`bright green`!`green`?\n\r\n\r",
    "`green`  (`magenta`G`green`)et a closer look\n\r",
    "`green`  (`magenta`L`green`)eave the tree be!\n\r\n\r",
};
const char* const kNumberNine[] = {
    "`green`\n\r\n\rYou decide to get a closer look.  When getting closer to the tree.. you\n\r",
    "`green`notice that there is a number carved on the tree, and it is a number 9...\n\r",
    "`green`You decide that you would be better off if you went back to Vired Izur to\n\r",
    "`green`think about that number 9... Returning to Vired Izur...\n\r",
};
// L has no entry: leaving the tree shows no further text, and the caller just gets the key.
const Reply kTreeReplies[] = {{'G', kNumberNine}};

// The lines set out the three choices L, M and H. Entries wrapped in parentheses are one string
// written as two literals, so adding a comma inside would change the text rather than add a line.
const char* const kGuardText[] = {
    "`green`\n\r\n\rEven knowing that there are security guards out there.. you decide to go\n\r",
    ("`green`While walking along... you run across a guard (`bright green`I warned "
     "Ya'.`green`).  He asks,\n\r"),
    ("`bright green`\"`green`What are you doing running around the Quilby Mansion?`bright "
     "green`\"`green`.  You are not sure what\n\r"),
    "`green`to say... so you say the following\n\r\n\r",
    "`green`   (`magenta`L`green`)eave the guard be\n\r\n\r",
    "`green`   (`magenta`M`green`)umble `bright green`\"`green`Nothin' much!`bright green`\"\n\r",
    ("`green`   (`magenta`H`green`)ollar `bright green`\"`green`None of your business!`bright "
     "green`\"\n\r\n\r"),
};
const char* const kLeaveTheGuard[] = {
    "`green`\n\r\n\rYou decide that you had better leave the guard be, and you feel good about\n\r",
    "`green`your decision....\n\r",
};
// M and H are left out on purpose of this table: what the player says, and how the guard takes it,
// is told by the opening lines of kMumbleReply and kHollerReply. An entry here would print before
// those menus.
const Reply kGuardReplies[] = {{'L', kLeaveTheGuard}};

// Opens by telling what the M of kGuard did, so it makes sense only straight after that menu.
const char* const kMumbleText[] = {
    "`green`\n\r\n\rYou decide that you had better say something to the guard... so you mumble\n\r",
    ("`bright green`\"`green`Nothin' much!`bright green`\"`green`.  The guard doesn't seem to "
     "happy about your little remark\n\r"),
    ("`green`He tells you, `bright green`\"`green`I repeat... what are you doing "
     "here?!?!`bright green`\"`green`.\n\r"),
    "`green`   (`magenta`R`green`)un from the COP!\n\r",
    "`green`   (`magenta`B`green`)eat the COP up...\n\r\n\r",
};
const char* const kRunFromTheCop[] = {
    "`green`\n\r\n\rYou decide to run from the cop... not a bad decision!\n\r",
};
// The last line's colour code is never closed, so its tail and line end are not shown.
const char* const kBeatTheCop[] = {
    ("`green`\n\r\n\rYou decide that the cop needs to be beat up some... so you start mouthin' "
     "to\n\r"),
    "`green`him... when all of the sudden the cop pulls out a PR-24 and drops you to the\n\r",
    "`green`ground.  It is pretty obvious that you need to think twice before messing with\n\r",
    ("`green`Cops, `bright green`boy!  `green`You return to Vired Izur`bright "
     "black`.`white`.`white.\n\r"),
};
// Both keys of kMumbleReply have lines, so this menu does not end without a text.
const Reply kMumbleReplies[] = {{'R', kRunFromTheCop}, {'B', kBeatTheCop}};

// Follows the H of kGuard in the same way, and offers T, R and A.
const char* const kHollerText[] = {
    ("`green`\n\r\n\rYou yell at the cop `bright green`\"`green`None of your business`bright "
     "green`\"`green`.\n\r"),
    ("`green`The cop, shaking his head, not to happy with your remark, asks again, `bright "
     "green`\"`green`What\n\r"),
    "`green`are you doing out running around?!?`bright green`\"`green`.\n\r\n\r",
    ("`green`   (`magenta`T`green`)ell him to `bright green`\"`green`Shut-up and move it!`bright "
     "green`\"\n\r"),
    "`green`   (`magenta`R`green`)un from the cop\n\r",
    "`green`   (`magenta`A`green`)ttack the cop!\n\r",
};
// Nearly the same as kThoughtBetter, but with one line break before the text instead of two.
// Merging the two arrays would change the spacing on one of the screens.
const char* const kLeaveTheCopAlone[] = {
    "`green`\n\rYou decide it is better to leave the cop alone...\n\r",
};
const char* const kShutUpCop[] = {
    ("`green`\n\r\n\rYou look the cop straight in the eye and say: `bright green`\"`green`Shut-up "
     "COP!`bright green`\"\n\r"),
    "`green`When all of the sudden.. the cop pulls out his PR-24 and smacks you across\n\r",
    "`green`the skull-cap.  You wake up back in Vired Izur.. having learned not to dis-\n\r",
    "`green`obey cops!\n\r",
};
// Each entry carries its own key, so the order here need not follow the "TRA" of the menu. A has
// no lines, because kSecondThoughts opens with the answer to it.
const Reply kHollerReplies[] = {{'R', kLeaveTheCopAlone}, {'T', kShutUpCop}};

// A second question about the attack chosen in kHollerReply: A confirms it, R backs out.
const char* const kSecondThoughtsText[] = {
    "`green`\n\r\n\rYou should know better than attack a cop!  Maybe you should rethink!\n\r",
    "`green`   (`magenta`A`green`)ttack the cop\n\r",
    "`green`   (`magenta`R`green`)un from the cop\n\r",
};
const char* const kThoughtBetter[] = {
    "`green`\n\r\n\rYou decide it is better to leave the cop alone...\n\r",
};
const char* const kAttackTheCop[] = {
    "`green`\n\r\n\rYou decide to attack the cop... you prepare in your fighting stance,\n\r",
    "`green`when out of the middle of nowhere, the cop pulls out his PR-24 and smacks ya!\n\r",
    "`green`You wake up back in Vired Izur\n\r",
};
// Both answers have lines here, unlike in kHollerReplies, where A is passed on without any.
const Reply kSecondThoughtsReplies[] = {{'R', kThoughtBetter}, {'A', kAttackTheCop}};

}  // namespace

// The tree and the guard warn alike, so the draw shows only after the Y.
const Menu kWoodsWarning{
    .prompt =
        "`green`\n\r\n\rThere are security guards everywhere... are you sure "
        "[`magenta`Y`green`/`magenta`N`green`] ",
    .keys = "YN",
};

// The prompt ends in a blank and has no line end, so the echoed key appears right behind the
// question. That is why the reply texts begin with line breaks of their own.
const Menu kTree{
    .lines = kTreeText,
    .prompt = "`green`Well, which one will it be: ",
    .keys = "LG",
    .replies = kTreeReplies,
};

// Three keys but one reply: after L the lines of kLeaveTheGuard are shown, while M and H return at
// once. A new choice needs its line in kGuardText, its capital letter in keys and, if it has a
// text, an entry in kGuardReplies.
const Menu kGuard{
    .lines = kGuardText,
    .prompt = "`green`Well, what would you like to do now: ",
    .keys = "LMH",
    .replies = kGuardReplies,
};

const Menu kMumbleReply{
    .lines = kMumbleText,
    .prompt = "`green`Well, what should you tell him now? ",
    .keys = "RB",
    .replies = kMumbleReplies,
};

// A is accepted like the other keys although it has no reply; the caller must act on the returned
// key to carry the attack further.
const Menu kHollerReply{
    .lines = kHollerText,
    .prompt = "`green`Well, what would you like to do now: ",
    .keys = "TRA",
    .replies = kHollerReplies,
};

// The extern declaration in scene.h is what makes this const visible to other source files; the
// texts and replies it points to remain in the unnamed namespace and live as long as the program.
const Menu kSecondThoughts{
    .lines = kSecondThoughtsText,
    .prompt = "`green`Well, you have thought about it, what is your decision? ",
    .keys = "AR",
    .replies = kSecondThoughtsReplies,
};

}  // namespace quilby
