// What the scenes share: the list of scenes, the shape of a menu, and the few scenes whose
// numbers move. Where each key leads is decided in one place, the scene map in adventure.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "adventure/visit.h"

namespace quilby {

enum class Scene {
  Houses,
  MansionApproach,
  Woods,
  TreeWarning,
  Tree,
  GuardWarning,
  Guard,
  MumbleReply,
  HollerReply,
  SecondThoughts,
  Shack,
  Toilet,
  PaperInBowl,
  MansionHall,
  ButlerMenu,
  ButlerStory,
  IgnoreButler,
  ButlerFight,
  PlayerFalls,
  MastersReward,
  RewardMenu,
  FiveDoors,
  Door1,
  Door2,
  Door3,
  Door5,
  Safe,
  CopAtSafe,
  EndVisit,     // the HIT any KEY bar, then the exit path (reached only through an ending)
  LeaveAtOnce,  // the exit path with no bar (likewise)
};

using Lines = std::span<const char* const>;

// Lines shown after one key of a menu, before the scene map moves on.
struct Reply {
  char key;
  Lines lines = {};
};

struct Menu {
  bool clear = false;
  Lines lines = {};
  const char* prompt;
  std::string_view keys;
  std::span<const Reply> replies = {};
};

// Literals go out as they are, never read as a format.
void say(Visit& visit, Lines lines);
void say(Visit& visit, const char* line);
// Shows the menu, waits for one of its keys, shows that key's reply and returns the key.
char ask(Visit& visit, const Menu& menu);

// The texts of the menus, one per scene that is nothing but a menu.
extern const Menu kHousesMenu;
extern const Menu kWoodsWarning;
extern const Menu kTree;
extern const Menu kGuard;
extern const Menu kMumbleReply;
extern const Menu kHollerReply;
extern const Menu kSecondThoughts;
extern const Menu kToilet;
extern const Menu kButlerMenu;
extern const Menu kFiveDoors;
extern const Menu kDoor1;
extern const Menu kDoor5;
extern const Menu kCopAtSafe;

extern const Lines kManWithTheGun;
extern const Lines kLockedShack;
extern const Lines kMansionHall;
extern const Lines kButlerStory;
extern const Lines kDoor3;

// The scenes that draw, count or change the player's record.

// The draw of 2 and, on 0, the locked door's lines; returns the draw.
int mansion_approach(Visit& visit);
// The search line, the pause and the paper's question; returns the key.
char paper_in_bowl(Visit& visit);
// The draw of 3 and the lines of its outcome; returns the draw.
int ignore_butler(Visit& visit);

enum class FightEnd { Escaped, KnockedOut, PlayerFell, ButlerBeaten };
FightEnd butler_fight(Visit& visit);
// The bar of the fall, the one hitpoint the player keeps, the exit path.
[[noreturn]] void player_falls(Visit& visit);

// The kill line and the H/S question; returns the key.
char masters_reward(Visit& visit);
// One pass of the reward menu: true when a reward was granted, false after an N.
bool reward_menu(Visit& visit);

// The father's offer; S or T both end the visit. Returns the key.
char door2(Visit& visit);

enum class SafeEnd { Refused, NothingEntered, Opened, WrongCode };
SafeEnd safe(Visit& visit);

}  // namespace quilby
