/*
 * Plays a scripted caller to the adventure. Waits for a key take characters from `keys`, chance
 * takes numbers from `draws` and `randoms`, and output, echoes and markers are appended to
 * `events` in the order they happen. Each scripted value is used up as it is taken, so the script
 * has to be filled in before play_adventure runs. When the keys run out or end_visit is called, an
 * exception unwinds out of the scenes and play_adventure turns it into an Ending.
 */
#include "support/fake_visit.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

#include "adventure/adventure.h"

namespace quilby {

FakeVisit::FakeVisit() : record_(std::make_unique<file_struct>()) {}

void FakeVisit::show(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the whole text needed, even when it was cut to fit, so the check
  // below also catches texts longer than this buffer.
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The toolkit's formatting buffer holds 511 characters.
  if (length < 0 || length > 511) throw std::length_error("text too long for one output call");
  events.emplace_back(text);
}

void FakeVisit::clear_screen() { events.emplace_back("[CLS]"); }

char FakeVisit::next_key() {
  if (keys.empty()) throw CallerGone{};
  const char c = keys.front();
  keys.erase(0, 1);
  return c;
}

char FakeVisit::get_key(std::string_view allowed) {
  asked.emplace_back(allowed);
  for (;;) {
    // A key outside the set is used up without an event. With "MSLR" allowed, typing "xm" skips
    // the x and returns 'M', in the case of the set and not as typed.
    const char typed = next_key();
    for (char k : allowed) {
      if (std::tolower(static_cast<unsigned char>(k)) ==
          std::tolower(static_cast<unsigned char>(typed))) {
        key_ = k;
        events.push_back(std::string("`bright green`") + k);
        return k;
      }
    }
  }
}

void FakeVisit::enter_key() {
  events.emplace_back("[BAR]");
  key_ = next_key();
}

std::string FakeVisit::input_line(int length, char lowest, char highest) {
  line_limits.push_back(std::to_string(length) + " " + lowest + "-" + highest);
  std::string held;
  for (;;) {
    const char c = next_key();
    if (c == kEnter) {
      events.emplace_back("\n\r");
      return held;
    }
    if (c == kBackspace) {
      if (!held.empty()) {
        held.pop_back();
        events.emplace_back("\b \b");
      }
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    // Characters out of range or beyond the length are dropped without an echo: with length 2,
    // "abc" and Enter return "ab".
    if (u >= static_cast<unsigned char>(lowest) && u <= static_cast<unsigned char>(highest) &&
        static_cast<int>(held.size()) < length) {
      held.push_back(c);
      events.emplace_back(1, c);
    }
  }
}

void FakeVisit::delay(int milliseconds) {
  events.push_back("[DELAY " + std::to_string(milliseconds) + "]");
}

std::int16_t FakeVisit::draw(int n) {
  draw_sizes.push_back(n);
  if (draws.empty()) throw std::logic_error("a draw the script did not expect");
  const int value = draws.front();
  draws.pop_front();
  // For n = 6 only 0 to 5 pass.
  if (value < 0 || value >= n) throw std::logic_error("a scripted draw out of range");
  rnd_ = static_cast<std::int16_t>(value);
  return rnd_;
}

// Unlike draw, this leaves rnd_ as it was.
std::int16_t FakeVisit::next_random() {
  if (randoms.empty()) throw std::logic_error("a random value the script did not expect");
  const std::int16_t value = randoms.front();
  randoms.pop_front();
  return value;
}

void FakeVisit::end_visit(const char* ending_named) {
  ending = ending_named;
  events.emplace_back("[END]");
  throw VisitEnded{};
}

std::string FakeVisit::screen() const {
  std::string all;
  for (const std::string& e : events) all += e;
  return all;
}

Ending play_adventure(FakeVisit& visit) {
  try {
    run_adventure(visit);
  } catch (const VisitEnded&) {
    return Ending::Exit;
  } catch (const CallerGone&) {
    return Ending::CallerGone;
  }
}

}  // namespace quilby
