/*
 * Plays scripted visits to the door by waiting for known texts in its output and answering each
 * with a key. drive() is the loop: it lets every caller take the steps its output allows, then
 * polls the open sockets for more. step() is a state machine on Caller::step, and next() searches
 * from Caller::seen and moves it past each match, so a text is acted on once. The results gather
 * in the Caller itself: gained, butler_hits, rounds and locked, or failure when the script cannot
 * go on.
 */
#include "support/scripted_caller.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace test {

using namespace std::chrono_literals;

const char* route_name(Route r) {
  return r == Route::Fight ? "fight" : r == Route::Cop ? "cop" : "father";
}

// Keys without a case of their own fall through to experience, so an unknown key is not reported.
const char* reward_field(char key) {
  switch (key) {
    case 'S':
      return "Strength";
    case 'D':
      return "Defense";
    case 'H':
      return "Totpoint";  // the hitpoints reward raises the total, not the current
    case 'C':
      return "charisma";
    case 'M':
      return "Money";
    default:
      return "Exper";
  }
}

// The reward is left out for the father's route, where the gain is money and no reward key is
// sent.
std::string Caller::describe() const {
  std::string text = name + " (" + route_name(route) + ")";
  if (route != Route::Father) text += std::string(", reward ") + reward;
  return text;
}

// The butler's hits are negated because they lower the hitpoints: hits of 12 and 7 give a Hitpoint
// change of -19. Without hits there is no such entry.
std::vector<std::pair<const char*, std::int64_t>> Caller::shown_changes() const {
  if (turned_away) return {};
  std::vector<std::pair<const char*, std::int64_t>> changes;
  changes.emplace_back(route == Route::Father ? "Money" : reward_field(reward), gained);
  if (butler_hits != 0) changes.emplace_back("Hitpoint", -butler_hits);
  return changes;
}

// The node number is written twice, also as the user's record position, so callers on different
// nodes look like different users.
std::string door32(const std::string& name, int node) {
  return "2\r\n" + std::to_string(DoorProcess::kSocketFd) + "\r\n38400\r\nTest BBS\r\n" +
         std::to_string(node) + "\r\n" + name + "\r\n" + name + "\r\n50\r\n45\r\n1\r\n" +
         std::to_string(node) + "\r\n";
}

namespace {

// The number shown right after `marker`, colour codes skipped.
std::optional<std::int64_t> number_after(std::string_view text, std::string_view marker) {
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  at += marker.size();
  // Skips each escape sequence up to its final letter; '[' lies between 'A' and 'z' but opens the
  // sequence, so it must not end it. "$\x1B[1;32m250" after the marker "$" gives 250.
  while (at < text.size() && text[at] == '\x1B') {
    while (at < text.size() && !(text[at] >= 'A' && text[at] <= 'z' && text[at] != '[')) ++at;
    ++at;
  }
  std::size_t end = at;
  if (end < text.size() && text[end] == '-') ++end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  // A marker with no digit or minus sign behind it gives nothing, which callers report as a
  // failure rather than take for zero.
  if (end == at) return std::nullopt;
  return std::stoll(std::string(text.substr(at, end - at)));
}

// Finds the earliest of `texts` in what the door sent since the last find; its index, with
// `chunk` the output up to the end of it, or -1.
int next(Caller& c, std::initializer_list<std::string_view> texts, std::string_view& chunk) {
  const std::string& out = c.door->output();
  std::size_t best = std::string::npos, best_end = 0;
  int which = -1, i = 0;
  for (std::string_view text : texts) {
    std::size_t at = out.find(text, c.seen);
    // The strict comparison picks the text that comes first in the output, not in the list; of two
    // at the same place the one listed first wins.
    if (at != std::string::npos && at < best) {
      best = at;
      best_end = at + text.size();
      which = i;
    }
    ++i;
  }
  if (which >= 0) {
    // The chunk is a view into the door's output, so it has to be used before more output is
    // collected.
    chunk = std::string_view(out).substr(c.seen, best_end - c.seen);
    c.seen = best_end;
  }
  return which;
}

constexpr std::string_view kBar = "> any <";

const char* step_name(Step s) {
  constexpr const char* kNames[] = {"the entry question", "the houses",          "the houses",
                                    "the mansion door",   "the locked door",     "the butler",
                                    "the fight",          "the hallway",         "the father",
                                    "the safe",           "the combination",     "the cop",
                                    "the reward menu",    "the reward question", "the result",
                                    "the last key",       "the way out",         "the end"};
  // The names are indexed by Step, in the enum's order. The assertion catches a wrong count but
  // not two names swapped.
  static_assert(std::size(kNames) == static_cast<std::size_t>(Step::Done) + 1);
  return kNames[static_cast<int>(s)];
}

void fail(Caller& c, const std::string& why) {
  // The step's name is taken before the step becomes Done, or each failure would be reported at
  // "the end".
  c.failure = why + " (at " + step_name(c.step) + ")";
  c.step = Step::Done;
}

}  // namespace

// A false return means either that the awaited text has not come or that the caller has stopped;
// drive() tells the two apart by the step. The state changes only after a match, so calling again
// too early does no harm.
bool step(Caller& c, std::chrono::system_clock::time_point now) {
  std::string_view chunk;
  switch (c.step) {
    case Step::Question:
      switch (next(c, {"house?", "already entered today"}, chunk)) {
        case 0:
          c.door->send("Y");
          c.step = Step::Houses;
          return true;
        case 1:
          // This way out bypasses leave(), so left_at keeps its default for a caller turned away.
          c.turned_away = true;
          c.door->send(" ");  // "Press any key to return"
          c.step = Step::Leaving;
          return true;
      }
      return false;
    case Step::Houses:
      if (next(c, {"The choice is yours: "}, chunk) < 0) return false;
      c.step = Step::AtHouses;
      return true;
    case Step::AtHouses:
      // not_before starts at the clock's epoch, so the first knock goes at once; only a locked
      // door sets a later moment.
      if (now < c.not_before) return false;
      c.door->send("M");
      c.step = Step::Approach;
      return true;
    case Step::Approach:
      switch (next(c, {"the door is LOCKED!", "Can I help you with something today?"}, chunk)) {
        case 0: {
          // The draw comes from the clock's second: the same second locks the door again. It was
          // drawn before its text came, so no later than the clock says now.
          ++c.locked;
          // Reads the clock afresh, since `now` was taken before the steps and may be older. At
          // 5.300 seconds the floor is 5 and the next knock waits until 6.020, 20 ms inside the
          // new second.
          auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
          c.not_before = second + 1s + 20ms;
          c.step = Step::LockedBar;
          return true;
        }
        case 1:
          c.step = Step::Butler;
          return true;
      }
      return false;
    case Step::LockedBar:
      if (next(c, {kBar}, chunk) < 0) return false;
      c.door->send(" ");
      c.step = Step::Houses;
      return true;
    case Step::Butler:
      if (next(c, {"What is your choice: "}, chunk) < 0) return false;
      c.door->send(c.route == Route::Fight ? "K" : "W");
      c.step = c.route == Route::Fight ? Step::Fight : Step::Hallway;
      return true;
    case Step::Fight: {
      const int found = next(c,
                             {"Well, what would you like to do now: ",
                              "What would you like to do: ", "by the Butler!  What a"},
                             chunk);
      if (found < 0) return false;
      constexpr std::string_view kHit = "The Butler hit you for: ";
      // Adds up the hits before looking at which text ended the chunk, so those of the last round
      // count too. One chunk can hold several hits.
      for (std::size_t at = chunk.find(kHit); at != std::string_view::npos;
           at = chunk.find(kHit, at + 1)) {
        auto hit = number_after(chunk.substr(at), kHit);
        if (!hit) {
          fail(c, "a butler's hit without a number");
          return false;
        }
        c.butler_hits += *hit;
      }
      if (found == 2) {
        fail(c, "the butler beat the player");
        return false;
      }
      // The first prompt means the fight goes on, and the step stays Fight for another round; the
      // second means it is over and leads to the reward.
      if (found == 0) {
        ++c.rounds;
        c.door->send("P");
      } else {
        c.door->send("H");
        c.step = Step::RewardMenu;
      }
      return true;
    }
    case Step::Hallway:
      if (next(c, {"0=NONE"}, chunk) < 0) return false;
      c.door->send(c.route == Route::Father ? "2" : "4");
      c.step = c.route == Route::Father ? Step::Father : Step::Safe;
      return true;
    case Step::Father: {
      if (next(c, {"Which one do you choose: "}, chunk) < 0) return false;
      auto money = number_after(chunk, "$");
      if (!money) {
        fail(c, "the father offered no amount");
        return false;
      }
      c.gained = *money;
      c.door->send("T");
      c.step = Step::Result;
      return true;
    }
    case Step::Safe:
      if (next(c, {"Do you wish to open it: "}, chunk) < 0) return false;
      c.door->send("Y");
      c.step = Step::Code;
      return true;
    case Step::Code: {
      constexpr std::string_view kPrompts[] = {
          "First Number  :", "Second Number :", "Third Number  :"};
      if (next(c, {kPrompts[c.digit]}, chunk) < 0) return false;
      c.door->send("1\r");  // not the combination: the alarm calls the cop
      // The third answer leaves this step as the digit reaches 3, so kPrompts is never indexed
      // past its end.
      if (++c.digit == 3) c.step = Step::Cop;
      return true;
    }
    case Step::Cop:
      if (next(c, {"Which one: "}, chunk) < 0) return false;
      c.door->send("T");
      c.step = Step::RewardMenu;
      return true;
    case Step::RewardMenu:
      if (next(c, {"What would you like to have "}, chunk) < 0) return false;
      c.door->send(std::string(1, c.reward));
      c.step = Step::RewardQuestion;
      return true;
    case Step::RewardQuestion:
      if (next(c, {"huh?"}, chunk) < 0) return false;
      c.door->send("Y");
      c.step = Step::Result;
      return true;
    case Step::Result: {
      if (next(c, {kBar}, chunk) < 0) return false;
      // The father's amount was read from his offer, so here only its acceptance is checked; a
      // reward's amount first shows in this text.
      if (c.route == Route::Father) {
        if (chunk.find("a little richer") == std::string_view::npos) {
          fail(c, "the father's money was not taken");
          return false;
        }
      } else {
        auto amount = number_after(chunk, "increased by: ");
        if (!amount) {
          fail(c, "the reward showed no amount");
          return false;
        }
        c.gained = *amount;
      }
      if (c.hold_last_key) {
        // False ends drive()'s stepping, and the step itself keeps the caller out of the poll
        // until leave() is called.
        c.step = Step::AtLastKey;
        return false;
      }
      leave(c);
      return true;
    }
    // No text moves these steps on: leave() ends AtLastKey, and drive() turns Leaving into Done
    // when the door closes the line.
    case Step::AtLastKey:
    case Step::Leaving:
    case Step::Done:
      return false;
  }
  return false;
}

// Sends the key without checking the step, so a held caller must have reached AtLastKey. A further
// drive() is needed to see the door close and set ended_at.
void leave(Caller& c) {
  c.door->send(" ");
  c.left_at = std::chrono::steady_clock::now();
  c.step = Step::Leaving;
}

void drive(std::vector<Caller>& callers, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto now = std::chrono::system_clock::now();
    std::vector<pollfd> fds;
    std::vector<Caller*> polled;
    auto wake = std::chrono::steady_clock::now() + 1s;
    for (Caller& c : callers) {
      // Takes every step the output already held allows, since poll would not report bytes that
      // have been collected before.
      while (step(c, now)) {
      }
      if (c.step == Step::Done || c.step == Step::AtLastKey) continue;
      // Looked at only after the steps, so text that came before the line closed is still acted
      // on. A closed line is the expected end only once the last key has gone.
      if (c.door->caller_fd() < 0) {
        if (c.step == Step::Leaving) {
          c.ended_at = std::chrono::steady_clock::now();
          c.step = Step::Done;
        } else {
          fail(c, "the door ended the visit on its own");
        }
        continue;
      }
      if (c.step == Step::AtHouses) {
        // The time left is measured on the system clock and added to the steady one that times the
        // poll. Rounding up keeps the loop from waking just before the moment: 20.3 ms becomes 21.
        wake = std::min(wake, std::chrono::steady_clock::now() +
                                  std::chrono::ceil<std::chrono::milliseconds>(c.not_before - now));
      }
      fds.push_back({c.door->caller_fd(), POLLIN, 0});
      polled.push_back(&c);
    }
    if (polled.empty()) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (Caller* c : polled) fail(*c, "still waiting when the time was up");
      return;
    }
    wake = std::min(wake, deadline);
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a wake time already past becomes
    // 0.
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    // An interrupted poll is no error: revents are still the zeros set above, nothing is collected
    // and the loop starts again.
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::strerror(errno));
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event counts, not just POLLIN, because a hang-up or error also has to reach collect().
      if (fds[i].revents != 0) polled[i]->door->collect(0);
    }
  }
}

// Splits the output at `seen`: the first part ends with the last text matched, the second shows
// what came while the script waited for something else.
std::string seen_by(const Caller& c) {
  return "the caller last saw:\n" + tail(std::string_view(c.door->output()).substr(0, c.seen)) +
         "\n--- and after that:\n" + tail(std::string_view(c.door->output()).substr(c.seen));
}

std::string tail(std::string_view text, std::size_t n) {
  // The limit counts raw bytes before they are written out, so the result can be longer than n:
  // one 0xFE becomes the four characters \xFE.
  if (text.size() > n) text = text.substr(text.size() - n);
  std::string shown;
  // Unsigned, so that bytes from 0x80 up are not negative and print as two hex digits.
  for (unsigned char ch : text) {
    if (ch == '\n' || (ch >= 0x20 && ch < 0x7F)) {
      shown += static_cast<char>(ch);
    } else if (ch == 0x1B) {
      shown += "\\e";
    } else if (ch != '\r') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace test
