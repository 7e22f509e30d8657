// Screens that many adventure tests pass through, written out once.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "data/player_file.h"

namespace quilby::scene_texts {

// Equals the single event FakeVisit::get_key records for an accepted key. Pass the key as the
// prompt's set spells it, not as typed: a typed 'm' accepted as 'M' is echo('M').
inline std::string echo(char key) { return std::string("`bright green`") + key; }

// The leading "[CLS]" is the marker FakeVisit::clear_screen records, so this can be compared with
// joined events. It stops at the prompt, and the echo of the chosen key comes after it.
inline const std::string kHouses =
    "[CLS]"
    "`bright white`The Barkeeper's House`bright black` - Searching for Quilby\n\r"
    "`blue`=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=--=-=\n\r"
    "`green`You begin venturing through Vired Izur looking for Quilby's house.  You\n\r"
    "finally, after what seems to be hours, come upon two houses sitting next\n\r"
    "to each other in Vired Izur's residential section.  One house is like this\n\r"
    "big freakin' mansion with security guards all over the place.  The other\n\r"
    "house is a small little wooden shack.. now which one is his?\n\r\n\r"
    "  (`magenta`M`green`)ansion\n\r"
    "  (`magenta`S`green`)hack\n\r"
    "  (`magenta`L`green`)ook around for something else\n\r"
    "  (`magenta`R`green`)eturn to Vired Izur Menu\n\r\n\r"
    "The choice is yours: ";

// It has no "[CLS]", so by itself it matches a menu that follows earlier text on the same screen.
// A change here also changes kHall, which ends with it.
inline const std::string kButlerMenu =
    "  `green`(`magenta`A`green`)sk him about the Quilby's\n\r"
    "  `green`(`magenta`I`green`)gnore him and wonder throughout the house\n\r"
    "  `green`(`magenta`K`green`)nock the dude out!\n\r"
    "  `green`(`magenta`W`green`)onder around the House\n\r"
    "  `green`(`magenta`R`green`)eturn to the Houses\n\r\n\r"
    "`green`What is your choice: ";

// Has to stay below kButlerMenu. These strings are built at start-up in the order of their
// definitions, and one defined above would read a string not yet constructed.
inline const std::string kHall =
    "[CLS]"
    "`bright white`Entering the Mansion`bright black` - Inside the Mansion\n\r"
    "`blue`=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n\r"
    "`green`You enter the Mansion... `bright green`W`green`o`bright green`W!  `green`You are "
    "amazed by what you see, it is the most\n\r"
    "beautiful place that you have seen.  You just wish that the people back home\n\r"
    "could see it also.  There is a chandelier, with gold on it, hanging from the\n\r"
    "ceiling.  A butler walks up to you and says:\n\r\n\r"
    "`bright green`\"`green`Welcome to the Quilby Mansion`bright green`\"\n\r\n\r"
    "`bright green`\"`green`Can I help you with something today?`bright green`\"\n\r\n\r" +
    kButlerMenu;

// Starts with line breaks instead of "[CLS]", since it continues below what is already shown. The
// space after the last colour code is part of the prompt and has to match too.
inline const std::string kFiveDoors =
    "\n\r\n\r`green`On your journey down the hall, you encounter 5 doors... and they aren't "
    "labeled.\n\r"
    "Now comes the big decision... which door Einstein?"
    "\n\r\n\r  `green`Door (`magenta`1`green`)\n\r"
    "  `green`Door (`magenta`2`green`)\n\r"
    "  `green`Door (`magenta`3`green`)\n\r"
    "  `green`Door (`magenta`4`green`)\n\r"
    "  `green`Door (`magenta`5`green`)\n\r\n\r"
    "`green`Well, which one do you want to enter:  `green`[`bright black`0=NONE`green`] ";

// Adjacent literals are joined before use, so the colour code split across two source lines is
// still one `bright white`.
inline const std::string kFightStart =
    "\n\r`bright green`\"`green`Ok.. that is it, BOY!`bright green`\"  `green`Prepare yourself "
    "to fight!\n\r"
    "`green`Now you must finish what you have started`bright black`.`white`.`bright "
    "white`.`cyan`.`bright blue`.";

// Both values are printed as plain decimals without padding, as in "`magenta`15" for 15, and a
// negative one keeps its minus sign. The text opens with two line breaks because a round follows
// earlier output without clearing the screen.
inline std::string fight_round(long hitpoints, long butler) {
  return "\n\r\n\r`bright green`Your Hitpoints: `magenta`" + std::to_string(hitpoints) +
         "\n\r`bright green`The Butlers Hitpoints: `magenta`" + std::to_string(butler) +
         "\n\r\n\r`green`  (`magenta`P`green`)unch\n\r`green`  (`magenta`R`green`)un`bright "
         "black`?\n\r\n\r`green`Well, what would you like to do now: ";
}

// Comparison is by exact bytes, so the single coloured letters in the last line have to keep their
// own codes.
inline const std::string kRewardMenu =
    "\n\r\n\r  `green`(`magenta`S`green`)trength\n\r"
    "  `green`(`magenta`D`green`)efense\n\r"
    "  `green`(`magenta`H`green`)itpoints\n\r"
    "  `green`(`magenta`C`green`)harisma\n\r"
    "  `green`(`magenta`M`green`)oney\n\r"
    "  `green`(`magenta`E`green`)xperience\n\r\n\r"
    "`green`What would you like to have `bright green`M`green`a`bright green`N`green`? ";

// Takes a snapshot on the heap that later changes to the record do not touch. Take it before the
// run and compare with same_bytes afterwards.
inline std::unique_ptr<file_struct> copy_of(const file_struct& record) {
  auto copy = std::make_unique<file_struct>();
  std::memcpy(copy.get(), &record, sizeof record);
  return copy;
}

// Compares raw bytes, any padding included. That works with copy_of because it copies the bytes as
// they are and not field by field.
inline bool same_bytes(const file_struct& a, const file_struct& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

}  // namespace quilby::scene_texts
