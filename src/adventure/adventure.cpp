/*
 * Runs the adventure as a state machine: run_adventure holds the current scene, play performs it
 * and answers with a Next that names the following scene, and the loop repeats until an ending
 * comes up. Scenes made of plain text and one key go through ask, while those that roll dice or
 * touch the player's record call a function such as door2, butler_fight or safe and turn its
 * result into an edge. The Visit carries the screen, keys, draws and record through all of it.
 * Pauses belong to the loop, so a scene only asks for one through Next, and its text must be out
 * before play returns.
 */
#include "adventure/adventure.h"

#include <cassert>

#include "adventure/scene.h"

namespace quilby {

void say(Visit& visit, Lines lines) {
  for (const char* line : lines) visit.show_text(line);
}

void say(Visit& visit, const char* line) { visit.show_text(line); }

// Shows the menu, waits for one of its keys, then says the reply tied to that key if the menu has
// one. A key without a reply is still returned, so N at door 1 leads on in silence. The caller
// gets the bare key and picks the next scene from it.
char ask(Visit& visit, const Menu& menu) {
  if (menu.clear) visit.clear_screen();
  say(visit, menu.lines);
  say(visit, menu.prompt);
  const char key = visit.get_key(menu.keys);
  for (const Reply& reply : menu.replies) {
    if (reply.key == key) say(visit, reply.lines);
  }
  return key;
}

namespace {

// Where a scene leads, and whether the HIT any KEY bar comes first.
struct Next {
  Scene scene;
  // The wait itself happens in run_adventure, after play has returned and before the next scene
  // prints.
  bool bar = false;
  const char* ending = nullptr;  // for EndVisit and LeaveAtOnce: which end it is, for the log
};

Next go(Scene scene) { return {scene}; }
// For a scene whose last text must be read before the next one appears. The houses menu and the
// mansion hall clear the screen, so without the bar that text would vanish at once.
Next bar_then(Scene scene) { return {scene, true}; }
// The HIT any KEY bar, then the end of the visit.
Next ends(const char* ending) { return {Scene::EndVisit, false, ending}; }

// The scene map: every edge of the adventure is here. A key that a menu cannot return falls
// out of its switch.
// clang-format off
Next play(Visit& v, Scene scene) {
  switch (scene) {
    case Scene::Houses:
      switch (ask(v, kHousesMenu)) {
        case 'M': return go(Scene::MansionApproach);
        case 'S': return go(Scene::Shack);
        case 'L': return go(Scene::Woods);
        case 'R': return {Scene::LeaveAtOnce, false, "went back from the houses menu"};
      }
      break;
    case Scene::MansionApproach:
      // A draw of 0 means the door was locked and its text is still to be read, hence the bar.
      // Otherwise nothing was said and the hall can follow directly.
      return mansion_approach(v) == 0 ? bar_then(Scene::Houses) : go(Scene::MansionHall);

    case Scene::Woods:
      // The draw decides what waits in the woods before the player is asked anything. Both scenes
      // show the same warning menu, so the player can't tell the tree from the guard when
      // answering.
      return go(v.draw(2) == 0 ? Scene::TreeWarning : Scene::GuardWarning);
    case Scene::TreeWarning:
      switch (ask(v, kWoodsWarning)) {
        case 'Y': return go(Scene::Tree);
        case 'N': return go(Scene::Houses);
      }
      break;
    case Scene::Tree:
      switch (ask(v, kTree)) {
        case 'L': return go(Scene::Houses);
        case 'G': return ends("found the 9 on the tree in the woods");
      }
      break;
    case Scene::GuardWarning:
      switch (ask(v, kWoodsWarning)) {
        case 'Y': return go(Scene::Guard);
        case 'N': return go(Scene::Houses);
      }
      break;
    case Scene::Guard:
      switch (ask(v, kGuard)) {
        case 'L': return bar_then(Scene::Houses);
        case 'M': return go(Scene::MumbleReply);
        case 'H': return go(Scene::HollerReply);
      }
      break;
    case Scene::MumbleReply:
      switch (ask(v, kMumbleReply)) {
        case 'R': return bar_then(Scene::Houses);
        case 'B': return ends("mouthed off to the cop in the woods and was dropped");
      }
      break;
    case Scene::HollerReply:
      switch (ask(v, kHollerReply)) {
        case 'T': return ends("told the cop in the woods to shut up and was knocked out");
        case 'R': return bar_then(Scene::Houses);
        case 'A': return go(Scene::SecondThoughts);
      }
      break;
    case Scene::SecondThoughts:
      switch (ask(v, kSecondThoughts)) {
        // The same words close two different paths only in part: the string passed to ends is what
        // tells the endings apart in the log, so keep it distinct from the one for T above.
        case 'A': return ends("attacked the cop in the woods and was knocked out");
        case 'R': return bar_then(Scene::Houses);
      }
      break;

    case Scene::Shack:
      // The draw is made anew on each visit to the shack, so a player who found it locked can come
      // back and get another result.
      switch (v.draw(3)) {
        case 0: say(v, kManWithTheGun); return ends("shot at by the man in the shack");
        case 1: return go(Scene::Toilet);
        case 2: say(v, kLockedShack); return bar_then(Scene::Houses);
      }
      break;
    case Scene::Toilet:
      switch (ask(v, kToilet)) {
        case 'L': return go(Scene::PaperInBowl);
        // Leads back to the scene it came from: the reply is read at the bar, then the same menu
        // is asked again.
        case 'T': return bar_then(Scene::Toilet);
        case 'S': return ends("smelled the toilet for gold");
        case 'R': return go(Scene::Houses);
      }
      break;
    case Scene::PaperInBowl:
      switch (paper_in_bowl(v)) {
        case 'Y': return ends("found the 2 in the toilet");
        case 'N': return go(Scene::Toilet);
      }
      break;

    case Scene::MansionHall:
      // The hall clears the screen itself because its text is said without a menu. The butler's
      // menu is a scene of its own, so ignore_butler can return to it without showing the hall
      // again.
      v.clear_screen();
      say(v, kMansionHall);
      return go(Scene::ButlerMenu);
    case Scene::ButlerMenu:
      switch (ask(v, kButlerMenu)) {
        case 'A': return go(Scene::ButlerStory);
        case 'I': return go(Scene::IgnoreButler);
        // Not on the screen: back from an escape, with no draw since, the fight starts again.
        case 'T': return go(v.rnd() == 2 ? Scene::ButlerFight : Scene::FiveDoors);
        case 'K': return go(Scene::ButlerFight);
        case 'W': return go(Scene::FiveDoors);
        case 'R': return go(Scene::Houses);
      }
      break;
    case Scene::ButlerStory:
      say(v, kButlerStory);
      return bar_then(Scene::MansionHall);
    case Scene::IgnoreButler:
      // Passes on the draw made in ignore_butler: 0 gets away to the five doors, 1 is stopped and
      // asked again, 2 starts the fight.
      switch (ignore_butler(v)) {
        case 0: return go(Scene::FiveDoors);
        case 1: return go(Scene::ButlerMenu);
        case 2: return go(Scene::ButlerFight);
      }
      break;

    case Scene::ButlerFight:
      switch (butler_fight(v)) {
        case FightEnd::Escaped:      return bar_then(Scene::MansionHall);
        case FightEnd::KnockedOut:   return ends("knocked out running from the butler");
        case FightEnd::PlayerFell:   return go(Scene::PlayerFalls);
        case FightEnd::ButlerBeaten: return go(Scene::MastersReward);
      }
      break;
    case Scene::PlayerFalls:
      player_falls(v);
    case Scene::MastersReward:
      switch (masters_reward(v)) {
        case 'H': return go(Scene::RewardMenu);
        case 'S': return ends("spat at the beaten butler and was knocked out");
      }
      break;
    case Scene::RewardMenu:
      // Saying N to a reward shows the list again, so the way out of this scene is to accept one.
      // Both the helped butler and the cop at the safe lead here.
      return reward_menu(v) ? ends("took a reward") : go(Scene::RewardMenu);

    case Scene::FiveDoors:
      switch (ask(v, kFiveDoors)) {
        case '0': return go(Scene::MansionHall);
        case '1': return go(Scene::Door1);
        case '2': return go(Scene::Door2);
        case '3': return go(Scene::Door3);
        case '4': return go(Scene::Safe);
        case '5': return go(Scene::Door5);
      }
      break;
    case Scene::Door1:
      switch (ask(v, kDoor1)) {
        case 'Y': return bar_then(Scene::MansionHall);
        case 'N': return go(Scene::FiveDoors);
      }
      break;
    case Scene::Door2:
      // Both answers end the visit. The money, if taken, is already in the record when door2
      // returns.
      return door2(v) == 'T' ? ends("took the money of Quilby's father")
                             : ends("watched Quilby's father and was knocked out");
    case Scene::Door3:
      say(v, kDoor3);
      return bar_then(Scene::MansionHall);
    case Scene::Door5:
      switch (ask(v, kDoor5)) {
        case 'Y': return ends("found the 5 behind door 5");
        case 'N': return go(Scene::FiveDoors);
      }
      break;

    case Scene::Safe:
      switch (safe(v)) {
        // Refusing and entering nothing are separate results but share one edge: the player reads
        // the remark and is back in front of the doors, with no alarm raised.
        case SafeEnd::Refused:
        case SafeEnd::NothingEntered: return bar_then(Scene::FiveDoors);
        case SafeEnd::Opened:         return ends("opened the safe: the quest is done");
        case SafeEnd::WrongCode:      return go(Scene::CopAtSafe);
      }
      break;
    case Scene::CopAtSafe:
      switch (ask(v, kCopAtSafe)) {
        case 'T': return go(Scene::RewardMenu);
        case 'R': return ends("ran from the cop at the safe and was jailed");
      }
      break;

    case Scene::EndVisit:
    case Scene::LeaveAtOnce:
      break;  // reached only with their ending, in run_adventure
  }
  // Stops a debug build as soon as a key or result has no edge. With asserts compiled out, the end
  // below still closes the visit, since play has no Next to return here.
  assert(false && "a scene left by a way the map does not know");
  v.end("left the adventure by a way the map does not know");
}
// clang-format on

}  // namespace

[[noreturn]] void run_adventure(Visit& visit) {
  Scene scene = Scene::Houses;
  for (;;) {
    const Next next = play(visit, scene);
    // Must come before the scene changes hands, while the text of the scene just played is still
    // on the screen.
    if (next.bar) visit.enter_key();
    if (next.scene == Scene::EndVisit) {
      // An ending always waits for a key here, which is why ends leaves bar false; setting it as
      // well would ask for two keys in a row.
      visit.enter_key();
      visit.end(next.ending);
    }
    // The one way out without a wait: going back from the houses menu has no closing text to read.
    if (next.scene == Scene::LeaveAtOnce) visit.end(next.ending);
    scene = next.scene;
  }
}

}  // namespace quilby
