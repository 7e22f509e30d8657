// The small wooden shack: the man with the gun, the toilet with the 2, or a locked door.
#include "adventure/scene.h"

namespace quilby {

// The outer parentheses hold two adjacent literals that the compiler joins into one string, so
// they are a single entry of the array and no comma is missing between them. Each entry carries
// its own \n\r, and a doubled one leaves a blank line.
const char* const kManWithTheGunText[] = {
    ("\n\r\n\r`green`You walk into this little shack, as you thought it was, and see an older "
     "man\n\r"),
    "sitting on what looks like a toilet seat with his pants to his knees :(.\n\r",
    "Before you can get outta this place he pulls out a gun and shoots at you\n\r",
    "with it.\n\r\n\r",
    "What seems to be hours later, you wake up in the middle of Vired Izur..\n\r",
    "without any pain at all, except this pounding headache.  You wonder where\n\r",
    "in the heck he got that gun.. maybe he's with the Black Market?\n\r\n\r",
};
// The span holds just a pointer and a length, and stays valid because the array has static
// storage. The extern declaration in scene.h gives this const external linkage; the array itself
// stays private to the file.
const Lines kManWithTheGun = kManWithTheGunText;

const char* const kLockedShackText[] = {
    "\n\r\n\r`green`You walk up to the shack and notice that there is a lock on the door.. you\n\r",
    "`green`try to unlock the door... but you have no success!  Try again later.. maybe\n\r",
    "`green`the lock will be gone by then!\n\r",
};
const Lines kLockedShack = kLockedShackText;

namespace {

// The letters offered in these lines must agree with the keys of kToilet, "LTSR": a choice printed
// here but not listed there could not be picked.
const char* const kToiletText[] = {
    ("\n\r\n\r`green`You enter what you think is Quilby's House... when you open the door to "
     "the\n\r"),
    "shack, you notice what seems to be a toilet bowl within the shack.  You look\n\r",
    "around to see if you can find Quilby... but you can't!\n\r\n\r",
    "`green`(`magenta`L`green`)ook to see if there is a prize inside (GOLD?)\n\r",
    "`green`(`magenta`T`green`)ake a leak in the Toilet..\n\r",
    "`green`(`magenta`S`green`)mell for gold!\n\r",
    "`green`(`magenta`R`green`)eturn to Houses\n\r\n\r",
};
const char* const kTakeALeak[] = {
    "\n\r\n\r`green`You begin to take a leak in the Toilet, after all, they don't have toilets\n\r",
    ("back home!  After what seems like hours... you are `bright green`FINALLY FINISHED`green`, "
     "and feel\n\r"),
    "much, `bright green`MUCH better after you are done!\n\r",
};
const char* const kSmellForGold[] = {
    "\n\r\n\r`green`You lower your head to the Bowl, preparing yourself for the gold within.\n\r",
    "`green`As you come closer to the bowl, you start smelling gold... but the gold is..\n\r",
    "`green`A LOAD OF CRAP in the Toilet!  The world around you begins to blur.  You find\n\r",
    ("`green`yourself back at Vired Izur... `bright green`\"`green`What were you "
     "thinking?`bright green`\"\n\r"),
};
// L and R have no entry, so their key is returned without any lines; the text for looking inside
// the bowl belongs to paper_in_bowl.
const Reply kToiletReplies[] = {{'T', kTakeALeak}, {'S', kSmellForGold}};

const char* const kPaperText[] = {
    "`green`Let me ask you one question: `bright green`\"`green`Who in the HECK would put GOLD\n\r",
    "`green`inside a Toilet Bowl... GOSH!?!?`bright green`\"\n\r",
    "`green`But, you do notice that there is a piece of paper inside the bowl...\n\r\n\r",
};
const char* const kNumberTwo[] = {
    ("`green`\n\r\n\rYou decide that you had better look inside the toilet... you stick your "
     "hand\n\r"),
    "`green`inside the Toilet and pull out the paper... you open up the paper and notice\n\r",
    "`green`that it has something written on it.. it is the number 2.  You decide that\n\r",
    "`green`you would like to go home and think about this one... so you return to Vired\n\r",
    ("`green`Izur to think about why the paper has a two written on it`bright "
     "green`!`green`?`bright green`!`green`?\n\r"),
};
// Y alone has lines; an N goes back to the caller with nothing more shown.
const Reply kPaperReplies[] = {{'Y', kNumberTwo}};

// Private to this file, since paper_in_bowl is what asks it. Unlike kToilet it leaves clear at
// false, because the question follows the search line on the same screen.
const Menu kPaper{
    .lines = kPaperText,
    .prompt =
        "`green`Do you wish to put you hand in the toilet to pick up the paper "
        "[`magenta`Y`green`/`magenta`N`green`] ",
    .keys = "YN",
    .replies = kPaperReplies,
};

}  // namespace

const Menu kToilet{
    .clear = true,
    .lines = kToiletText,
    .prompt = "`green`Now what do you want to do: ",
    .keys = "LTSR",
    .replies = kToiletReplies,
};

// The scene needs a function of its own because a Menu has no place for a pause. The key returned
// is Y or N, the two that kPaper lists, and the reply to Y has been shown by then.
char paper_in_bowl(Visit& visit) {
  say(visit, "\n\r\n\r`green`You begin to search for gold within the Toilet Bowl...\n\r");
  // Holds the search line for a second and a half before the find is told.
  visit.delay(1500);
  return ask(visit, kPaper);
}

}  // namespace quilby
