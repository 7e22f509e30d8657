// The hub: the two houses, and the mansion's front door.
#include "adventure/scene.h"

namespace quilby {

namespace {

// The letters in brackets, the keys of kHousesMenu and the switch in play name the same four
// choices and have to change together.
const char* const kHousesText[] = {
    "`bright white`The Barkeeper's House`bright black` - Searching for Quilby\n\r",
    "`blue`=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=--=-=\n\r",
    "`green`You begin venturing through Vired Izur looking for Quilby's house.  You\n\r",
    "finally, after what seems to be hours, come upon two houses sitting next\n\r",
    "to each other in Vired Izur's residential section.  One house is like this\n\r",
    "big freakin' mansion with security guards all over the place.  The other\n\r",
    "house is a small little wooden shack.. now which one is his?\n\r\n\r",
    "  (`magenta`M`green`)ansion\n\r",
    "  (`magenta`S`green`)hack\n\r",
    "  (`magenta`L`green`)ook around for something else\n\r",
    "  (`magenta`R`green`)eturn to Vired Izur Menu\n\r\n\r",
};

const char* const kLockedMansion[] = {
    "`green`\n\rYou walk up to the Mansion.. wondering what is inside.  You approach the\n\r",
    "`green`door.  You stretch out your arm to the door knob and try to open the door...\n\r",
    "`green`BUT, the door is LOCKED!  Maybe you should try again another time..\n\r",
};

}  // namespace

// Clears the screen first, so scenes that lead here with text still to be read must ask for the
// bar.
const Menu kHousesMenu{
    .clear = true,
    .lines = kHousesText,
    .prompt = "The choice is yours: ",
    .keys = "MSLR",
};

// Tries the front door and returns the draw: 0 is locked, anything else lets the player in. An
// open door says nothing, since the hall brings its own text. Trying again makes a new draw.
int mansion_approach(Visit& visit) {
  const int drawn = visit.draw(2);
  if (drawn == 0) say(visit, kLockedMansion);
  return drawn;
}

}  // namespace quilby
