// The mansion's hallway: five doors, one of them Quilby's father with his money.
#include <cassert>
#include <cstdint>

#include "adventure/game_number.h"
#include "adventure/scene.h"

namespace quilby {

const char* const kDoor3Text[] = {
    "`green`\n\r\n\rSo, you want to enter door 3, huh?  Well, here it goes.. whoops!  It is\n\r",
    ("`bright green`LOCKED`green`!  Well, try again next `bright green`Y`green`e`bright "
     "green`A`green`r`bright green`!\n\r"),
};
// Said without a menu, since a locked door asks nothing. The scene map then puts up the bar and
// sends the player back to the hall, not to the five doors.
const Lines kDoor3 = kDoor3Text;

namespace {

// These lines number the doors 1 to 5, while 0 is offered only in the prompt of kFiveDoors. A
// change here has to match that menu's keys and the switch in play.
const char* const kHallway[] = {
    ("\n\r\n\r`green`On your journey down the hall, you encounter 5 doors... and they aren't "
     "labeled.\n\r"),
    "Now comes the big decision... which door Einstein?",
    "\n\r\n\r  `green`Door (`magenta`1`green`)\n\r",
    "  `green`Door (`magenta`2`green`)\n\r",
    "  `green`Door (`magenta`3`green`)\n\r",
    "  `green`Door (`magenta`4`green`)\n\r",
    "  `green`Door (`magenta`5`green`)\n\r\n\r",
};

// The last sentence runs on into the prompt of kDoor5, which begins with "up", so neither can be
// reworded alone.
const char* const kDoor5Text[] = {
    "`green`\n\r\n\rYou choose to open door 5... wondering what is on the other side..\n\r",
    "`green`When you have the door open all of the way.. you notice that there is\n\r",
    "`green`nothing on the other side... the room is pitch black,\n\r",
    ("`bright green`B`green`u`bright green`T`green`, you notice that there is a piece of paper "
     "laying\n\r"),
    "`green`in the middle of the room on the floor... do you wish to go pick it\n\r",
};
// This is the clue to the third number of the safe and has to agree with kCombination in safe.cpp.
// Reading it ends the visit, as finding the 2 or the 9 does, so the player must carry the numbers
// from one visit to the next.
const char* const kNumberFive[] = {
    "`green`\n\r\n\rYou pick up the piece of paper... as you open it up, you notice that there\n\r",
    ("`green`is a number 5 written on the paper... `bright green`\"`green`Maybe I should go back "
     "to\n\r"),
    "`green`Vired Izur`bright green`\"`green` you say to yourself..\n\r",
};
// N has no reply: the player goes straight back to the doors.
const Reply kDoor5Replies[] = {{'Y', kNumberFive}};

// Breaks off in mid-sentence; the prompt of kDoor1 finishes it with "make out the voices".
const char* const kDoor1Text[] = {
    ("`green`\n\r\n\rYou decide to enter the first door!  What is on the other side, you "
     "wonder..\n\r"),
    "`green`You open the door, slowy, you start to hear people inside, but you can't\n\r",
};
const char* const kQuilbyWithHelga[] = {
    ("\n\r\n\r`green`Ok then`bright white`.`cyan`.`bright blue`.  `green`You contiune walking in "
     "on whomever it is..\n\r"),
    ("`green`As you open the door wider... you can make out the face of `bright "
     "green`Quilby`green` "
     "with `bright red`Helga!\n\r"),
    ("`green`The thought of that.. makes you sick!  Quilby and Helga.. the pig lover`bright "
     "green`!`green`?`bright green`?`green`!\n\r"),
    ("`green`You quickly <`cyan`S`bright blue`l`cyan`A`bright blue`m`green`> the door shut and go "
     "downstairs\n\r"),
};
const Reply kDoor1Replies[] = {{'Y', kQuilbyWithHelga}};

// Holds only the first of the two choices. The line for T contains the amount on offer and is
// built in door2, so this list must stay last on the screen before it.
const char* const kFather[] = {
    "`green`\n\r\n\rYou start to open door 2... after you have the door all of the way open,\n\r",
    "`green`you notice that there a man meditating in the middle of the floor!  You walk\n\r",
    "`green`up to him and ask him who he is... he says that he is the father of Quilby!\n\r",
    ("`green`He tells you to leave him alone... `bright green`\"`green`Take his money and "
     "scram!`bright green`\"\n\r"),
    "`green`He tells you... do you wish to take the money and leave.. or just watch him!\n\r\n\r",
    "  `green`(`magenta`S`green`)tand around and watch him...\n\r",
};
// Both replies continue the echoed key: S + "tand", T + "ake".
const char* const kStandAround[] = {
    ("tand around\n\r`green`You decide to stand around and watch Quilby's dad meditate.. `bright "
     "green`WHEN\n\r"),
    "`green`all of a sudden, out of nowhere... the Butler comes up behind you and\n\r",
    "`green`knocks you out!  The next thing you know is that you wake up in Vired Izur\n\r",
    "`green`that is what you get for not doing what people say!\n\r",
};
const char* const kTakeTheMoney[] = {
    ("ake the Money and Leave\n\r`green`Well, the deal was, if you take the money, you have to "
     "leave, so.. bye!\n\r"),
    "The next thing you know.. you are in Vired Izur... but a little richer\n\r",
    "than before!\n\r",
};

}  // namespace

// Has no replies because what lies behind a door is told by the scene that the digit leads to.
const Menu kFiveDoors{
    .lines = kHallway,
    .prompt = "`green`Well, which one do you want to enter:  `green`[`bright black`0=NONE`green`] ",
    .keys = "012345",
};

const Menu kDoor5{
    .lines = kDoor5Text,
    .prompt = "`green`up`green`[`magenta`Y`green`/`magenta`N`green`] ",
    .keys = "YN",
    .replies = kDoor5Replies,
};

// The prompt ends at the bracket: the echoed key follows it directly.
const Menu kDoor1{
    .lines = kDoor1Text,
    .prompt =
        "`green`make out the voices... are you sure that you wish to continue??  "
        "`green`[`magenta`Y`green`/`magenta`N`green`]",
    .keys = "YN",
    .replies = kDoor1Replies,
};

// Offers money, waits for S or T and pays on T. It doesn't go through ask because a Menu holds
// fixed text and the line for T needs a computed amount. The returned key tells play which ending
// to log.
char door2(Visit& visit) {
  file_struct& file = visit.record();
  const int u = visit.usernum();
  assert(u >= 0 && u < kMaxPlayers);
  // The offer is rolled once, before the question, so the sum shown is exactly the sum paid. At
  // level 4 a roll of 12345 gives 300 * 4 + 345 = 1545. The product is taken in 64 bits, so a huge
  // level stops at the field's edge in clamp32.
  say(visit, kFather);
  const std::int32_t money =
      clamp32(300 * std::int64_t{file.Level[u]} + visit.next_random() % 1000);
  // The cast matches %ld, because a 32-bit integer need not be a long on the host.
  visit.show("  `green`(`magenta`T`green`)ake the `bright red`$%ld `green`and leave!\n\r",
             static_cast<long>(money));
  say(visit, "`green`Which one do you choose: ");
  // Watching returns before the record is touched, so the offer is lost.
  if (visit.get_key("ST") == 'S') {
    say(visit, kStandAround);
    return 'S';
  }
  // Added in 64 bits and clamped: a player near the top of the field keeps the maximum instead of
  // falling into debt.
  file.Money[u] = clamp32(std::int64_t{file.Money[u]} + money);
  say(visit, kTakeTheMoney);
  return 'T';
}

}  // namespace quilby
