// Callers that play real door processes through to a reward or the father's money, many at once
// from one loop, and keep what the door told them: what they gained and what the butler took.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/door_process.h"

namespace test {

enum class Route { Fight, Cop, Father };
const char* route_name(Route r);

// The number a reward key raises, as the record names it.
const char* reward_field(char key);

enum class Step {
  Question,
  Houses,
  AtHouses,
  Approach,
  LockedBar,
  Butler,
  Fight,
  Hallway,
  Father,
  Safe,
  Code,
  Cop,
  RewardMenu,
  RewardQuestion,
  Result,
  AtLastKey,  // the result shown; the key that ends the visit is held back
  Leaving,
  Done,
};

struct Caller {
  int index = 0;
  int player = 0;  // in the record
  std::string name;
  Route route = Route::Fight;
  char reward = 'S';
  std::unique_ptr<DoorProcess> door;
  // Stop at the last key rather than send it; leave() sends it later.
  bool hold_last_key = false;

  Step step = Step::Question;
  std::size_t seen = 0;  // the output before this is dealt with
  std::chrono::system_clock::time_point not_before{};
  int digit = 0;
  // What the door told the caller.
  bool turned_away = false;  // the daily gate: already entered today
  std::int64_t gained = 0;
  std::int64_t butler_hits = 0;
  int rounds = 0;
  int locked = 0;
  bool killed = false;  // set by whoever kills the door
  std::string failure;
  // When the last key went, and when the door closed the line after it: the save and the end.
  std::chrono::steady_clock::time_point left_at{}, ended_at{};

  std::string describe() const;
  // The numbers the visit changed by what the door showed: the reward's (or the father's money)
  // and the hitpoints the butler took. Empty for a caller turned away.
  std::vector<std::pair<const char*, std::int64_t>> shown_changes() const;
};

// A DOOR32.SYS that hands over the socket DoorProcess::Line::Socket passes.
std::string door32(const std::string& name, int node);

// Does the next thing the caller can do with what it has been sent; false when it must wait.
bool step(Caller& c, std::chrono::system_clock::time_point now);

// Plays every caller from the one loop until each has left, is held at its last key, was
// killed, or failed; a caller still playing after `limit` fails.
void drive(std::vector<Caller>& callers, std::chrono::milliseconds limit);

// Sends a held caller's last key.
void leave(Caller& c);

// The end of what a caller saw, with the control bytes written out.
std::string tail(std::string_view text, std::size_t n = 400);

// What the caller saw, for a failure's message.
std::string seen_by(const Caller& c);

}  // namespace test
