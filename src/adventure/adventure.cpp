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

// The scene map: every edge of the adventure is here.
Next play(Visit& v, Scene scene) {
  switch (scene) {
    case Scene::Houses:
      switch (ask(v, kHousesMenu)) {
        case 'M':
          return go(Scene::MansionApproach);
        case 'S':
          return go(Scene::Shack);
        case 'L':
          return go(Scene::Woods);
        default:
          return go(Scene::LeaveAtOnce);
      }
    case Scene::MansionApproach:
      return mansion_approach(v) == 0 ? bar_then(Scene::Houses) : go(Scene::MansionHall);

    case Scene::Woods:
      return go(v.draw(2) == 0 ? Scene::TreeWarning : Scene::GuardWarning);
    case Scene::TreeWarning:
      return go(ask(v, kWoodsWarning) == 'Y' ? Scene::Tree : Scene::Houses);
    case Scene::Tree:
      return go(ask(v, kTree) == 'G' ? Scene::EndVisit : Scene::Houses);
    case Scene::GuardWarning:
      return go(ask(v, kWoodsWarning) == 'Y' ? Scene::Guard : Scene::Houses);
    case Scene::Guard:
      switch (ask(v, kGuard)) {
        case 'L':
          return bar_then(Scene::Houses);
        case 'M':
          return go(Scene::MumbleReply);
        default:
          return go(Scene::HollerReply);
      }
    case Scene::MumbleReply:
      return ask(v, kMumbleReply) == 'R' ? bar_then(Scene::Houses) : go(Scene::EndVisit);
    case Scene::HollerReply:
      switch (ask(v, kHollerReply)) {
        case 'R':
          return bar_then(Scene::Houses);
        case 'T':
          return go(Scene::EndVisit);
        default:
          return go(Scene::SecondThoughts);
      }
    case Scene::SecondThoughts:
      return ask(v, kSecondThoughts) == 'R' ? bar_then(Scene::Houses) : go(Scene::EndVisit);

    case Scene::Shack:
      switch (v.draw(3)) {
        case 0:
          say(v, kManWithTheGun);
          return go(Scene::EndVisit);
        case 1:
          return go(Scene::Toilet);
        default:
          say(v, kLockedShack);
          return bar_then(Scene::Houses);
      }
    case Scene::Toilet:
      switch (ask(v, kToilet)) {
        case 'R':
          return go(Scene::Houses);
        case 'L':
          return go(Scene::PaperInBowl);
        case 'T':
          return bar_then(Scene::Toilet);
        default:
          return go(Scene::EndVisit);
      }
    case Scene::PaperInBowl:
      return go(paper_in_bowl(v) == 'Y' ? Scene::EndVisit : Scene::Toilet);

    case Scene::MansionHall:
      v.clear_screen();
      say(v, kMansionHall);
      return go(Scene::ButlerMenu);
    case Scene::ButlerMenu:
      switch (ask(v, kButlerMenu)) {
        case 'A':
          return go(Scene::ButlerStory);
        case 'I':
          return go(Scene::IgnoreButler);
        case 'K':
          return go(Scene::ButlerFight);
        // Not on the screen: a player back from an escape, with no draw since, fights again.
        case 'T':
          return go(v.rnd() == 2 ? Scene::ButlerFight : Scene::FiveDoors);
        case 'W':
          return go(Scene::FiveDoors);
        default:
          return go(Scene::Houses);
      }
    case Scene::ButlerStory:
      say(v, kButlerStory);
      return bar_then(Scene::MansionHall);
    case Scene::IgnoreButler:
      switch (ignore_butler(v)) {
        case 0:
          return go(Scene::FiveDoors);
        case 1:
          return go(Scene::ButlerMenu);
        default:
          return go(Scene::ButlerFight);
      }

    case Scene::ButlerFight:
      switch (butler_fight(v)) {
        case FightEnd::Escaped:
          return bar_then(Scene::MansionHall);
        case FightEnd::KnockedOut:
          return go(Scene::EndVisit);
        case FightEnd::PlayerFell:
          return go(Scene::PlayerFalls);
        case FightEnd::ButlerBeaten:
          return go(Scene::MastersReward);
      }
      break;
    case Scene::PlayerFalls:
      player_falls(v);
    case Scene::MastersReward:
      return go(masters_reward(v) == 'H' ? Scene::RewardMenu : Scene::EndVisit);
    case Scene::RewardMenu:
      return go(reward_menu(v) ? Scene::EndVisit : Scene::RewardMenu);

    case Scene::FiveDoors:
      switch (ask(v, kFiveDoors)) {
        case '0':
          return go(Scene::MansionHall);
        case '1':
          return go(Scene::Door1);
        case '2':
          return go(Scene::Door2);
        case '3':
          return go(Scene::Door3);
        case '4':
          return go(Scene::Safe);
        default:
          return go(Scene::Door5);
      }
    case Scene::Door1:
      return ask(v, kDoor1) == 'Y' ? bar_then(Scene::MansionHall) : go(Scene::FiveDoors);
    case Scene::Door2:
      door2(v);
      return go(Scene::EndVisit);
    case Scene::Door3:
      say(v, kDoor3);
      return bar_then(Scene::MansionHall);
    case Scene::Door5:
      return go(ask(v, kDoor5) == 'Y' ? Scene::EndVisit : Scene::FiveDoors);

    case Scene::Safe:
      switch (safe(v)) {
        case SafeEnd::Refused:
        case SafeEnd::NothingEntered:
          return bar_then(Scene::FiveDoors);
        case SafeEnd::Opened:
          return go(Scene::EndVisit);
        case SafeEnd::WrongCode:
          return go(Scene::CopAtSafe);
      }
      break;
    case Scene::CopAtSafe:
      return go(ask(v, kCopAtSafe) == 'T' ? Scene::RewardMenu : Scene::EndVisit);

    case Scene::EndVisit:
      v.enter_key();
      v.end();
    case Scene::LeaveAtOnce:
      v.end();
  }
  assert(false && "scene without a way out");
  v.end();
}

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
