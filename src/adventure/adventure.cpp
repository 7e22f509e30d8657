#include "adventure/adventure.h"

#include <cassert>

#include "adventure/scene.h"

namespace quilby {

void say(Visit& visit, Lines lines) {
  for (const char* line : lines) visit.show("%s", line);
}

void say(Visit& visit, const char* line) { visit.show("%s", line); }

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
  bool bar = false;
};

Next go(Scene scene) { return {scene}; }
Next bar_then(Scene scene) { return {scene, true}; }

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
        case 'R': return go(Scene::LeaveAtOnce);
      }
      break;
    case Scene::MansionApproach:
      return mansion_approach(v) == 0 ? bar_then(Scene::Houses) : go(Scene::MansionHall);

    case Scene::Woods:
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
        case 'G': return go(Scene::EndVisit);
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
        case 'B': return go(Scene::EndVisit);
      }
      break;
    case Scene::HollerReply:
      switch (ask(v, kHollerReply)) {
        case 'T': return go(Scene::EndVisit);
        case 'R': return bar_then(Scene::Houses);
        case 'A': return go(Scene::SecondThoughts);
      }
      break;
    case Scene::SecondThoughts:
      switch (ask(v, kSecondThoughts)) {
        case 'A': return go(Scene::EndVisit);
        case 'R': return bar_then(Scene::Houses);
      }
      break;

    case Scene::Shack:
      switch (v.draw(3)) {
        case 0: say(v, kManWithTheGun); return go(Scene::EndVisit);
        case 1: return go(Scene::Toilet);
        case 2: say(v, kLockedShack); return bar_then(Scene::Houses);
      }
      break;
    case Scene::Toilet:
      switch (ask(v, kToilet)) {
        case 'L': return go(Scene::PaperInBowl);
        case 'T': return bar_then(Scene::Toilet);
        case 'S': return go(Scene::EndVisit);
        case 'R': return go(Scene::Houses);
      }
      break;
    case Scene::PaperInBowl:
      switch (paper_in_bowl(v)) {
        case 'Y': return go(Scene::EndVisit);
        case 'N': return go(Scene::Toilet);
      }
      break;

    case Scene::MansionHall:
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
      switch (ignore_butler(v)) {
        case 0: return go(Scene::FiveDoors);
        case 1: return go(Scene::ButlerMenu);
        case 2: return go(Scene::ButlerFight);
      }
      break;

    case Scene::ButlerFight:
      switch (butler_fight(v)) {
        case FightEnd::Escaped:      return bar_then(Scene::MansionHall);
        case FightEnd::KnockedOut:   return go(Scene::EndVisit);
        case FightEnd::PlayerFell:   return go(Scene::PlayerFalls);
        case FightEnd::ButlerBeaten: return go(Scene::MastersReward);
      }
      break;
    case Scene::PlayerFalls:
      player_falls(v);
    case Scene::MastersReward:
      switch (masters_reward(v)) {
        case 'H': return go(Scene::RewardMenu);
        case 'S': return go(Scene::EndVisit);
      }
      break;
    case Scene::RewardMenu:
      return go(reward_menu(v) ? Scene::EndVisit : Scene::RewardMenu);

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
      door2(v);
      return go(Scene::EndVisit);
    case Scene::Door3:
      say(v, kDoor3);
      return bar_then(Scene::MansionHall);
    case Scene::Door5:
      switch (ask(v, kDoor5)) {
        case 'Y': return go(Scene::EndVisit);
        case 'N': return go(Scene::FiveDoors);
      }
      break;

    case Scene::Safe:
      switch (safe(v)) {
        case SafeEnd::Refused:
        case SafeEnd::NothingEntered: return bar_then(Scene::FiveDoors);
        case SafeEnd::Opened:         return go(Scene::EndVisit);
        case SafeEnd::WrongCode:      return go(Scene::CopAtSafe);
      }
      break;
    case Scene::CopAtSafe:
      switch (ask(v, kCopAtSafe)) {
        case 'T': return go(Scene::RewardMenu);
        case 'R': return go(Scene::EndVisit);
      }
      break;

    case Scene::EndVisit:
      v.enter_key();
      v.end();
    case Scene::LeaveAtOnce:
      v.end();
  }
  assert(false && "a scene left by a way the map does not know");
  v.end();
}
// clang-format on

}  // namespace

[[noreturn]] void run_adventure(Visit& visit) {
  Scene scene = Scene::Houses;
  for (;;) {
    const Next next = play(visit, scene);
    if (next.bar) visit.enter_key();
    scene = next.scene;
  }
}

}  // namespace quilby
