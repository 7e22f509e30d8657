// Inside the mansion: the hall, the butler and what he says.
#include "adventure/scene.h"

namespace quilby {

const char* const kMansionHallText[] = {
    "`bright white`Entering the Mansion`bright black` - Inside the Mansion\n\r",
    "`blue`=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=\n\r",
    ("`green`You enter the Mansion... `bright green`W`green`o`bright green`W!  `green`You are "
     "amazed by what you see, it is the most\n\r"),
    "beautiful place that you have seen.  You just wish that the people back home\n\r",
    "could see it also.  There is a chandelier, with gold on it, hanging from the\n\r",
    "ceiling.  A butler walks up to you and says:\n\r\n\r",
    "`bright green`\"`green`Welcome to the Quilby Mansion`bright green`\"\n\r\n\r",
    "`bright green`\"`green`Can I help you with something today?`bright green`\"\n\r\n\r",
};
// Said by play right after the screen is cleared. It ends on the butler's question, which the
// separate butler menu then answers with its choices.
const Lines kMansionHall = kMansionHallText;

const char* const kButlerStoryText[] = {
    "\n\r\n\r`green`You begin asking about Quilby and his Family.  The butler tells you that\n\r",
    "Quilby works as a Barkeeper because his family is rich and stuck up. Quilby\n\r",
    "is tired of getting money off of his family all of the time.  He wants to move\n\r",
    "away from his family when he gets enough money.  He wants to be a Barkeeper\n\r",
    "not only to get money.... but because that is something that he likes to do\n\r",
    "and something that he is good at!  The one thing that I do know about the\n\r",
    "Quilby family, is that they do have a History in the Martial Arts Category!\n\r",
    "Quilby the Barkeep has a father that taught Martial Arts, and also taught his\n\r",
    "son a thing or two, so I wouldn't mess with Quilby the Barkeep...  That is\n\r",
    "really all that I know about the Quilby Family.. I am a pretty new Butler.\n\r\n\r",
};
// Fixed text with no question of its own. Play puts the bar after it because the next scene, the
// hall, clears the screen and would wipe the story away.
const Lines kButlerStory = kButlerStoryText;

namespace {

// Lists five choices while the menu below accepts six keys. When ignore_butler leads back here,
// these lines print under the butler's repeated question without a cleared screen.
const char* const kButlerOptions[] = {
    "  `green`(`magenta`A`green`)sk him about the Quilby's\n\r",
    "  `green`(`magenta`I`green`)gnore him and wonder throughout the house\n\r",
    "  `green`(`magenta`K`green`)nock the dude out!\n\r",
    "  `green`(`magenta`W`green`)onder around the House\n\r",
    "  `green`(`magenta`R`green`)eturn to the Houses\n\r\n\r",
};

// Closes with the butler asking again, so it has to be followed directly by his menu, without a
// bar in between.
const char* const kTapOnTheShoulder[] = {
    "\n\r\n\r`green`You ignore the Butler as though he doesn't even exist!  While walking away\n\r",
    "you feel a tap on your shoulder.. you turn around slowly and notice that it\n\r",
    "is the Butler.  He says in a distraught voice:\n\r\n\r",
    "`bright green`\"`green`I said... can I help you with something`bright green`\"\n\r\n\r",
};

}  // namespace

// T is left off the screen on purpose.
const Menu kButlerMenu{
    .lines = kButlerOptions,
    .prompt = "`green`What is your choice: ",
    .keys = "AITKWR",
};

// Makes one draw of three and returns it for play to map to a scene. The number is the whole
// result, so the order of the cases here and in play must stay the same.
int ignore_butler(Visit& visit) {
  const int drawn = visit.draw(3);
  // Says the line that leads into the hallway; the five doors then describe themselves.
  if (drawn == 0) {
    say(visit,
        "\n\r\n\r`green`You walk away from the Butler, and wonder down the halls of the "
        "Mansion.\n\r");
  } else if (drawn == 1) {
    say(visit, kTapOnTheShoulder);
  }
  // A draw of 2 reaches this point with nothing said, because butler_fight opens with the butler's
  // own challenge.
  return drawn;
}

}  // namespace quilby
