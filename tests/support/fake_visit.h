// A scripted visit: keys typed in advance, the dice's results given in advance, and everything
// shown written down in order, so a test can replay a walk through the adventure exactly.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "adventure/visit.h"

namespace quilby {

// end() was called: the visit took its exit path.
struct VisitEnded {};
// A wait found no key left in the script: the caller is gone and the toolkit ends the visit.
struct CallerGone {};

class FakeVisit : public Visit {
 public:
  static constexpr char kEnter = '\r';
  static constexpr char kBackspace = '\b';

  FakeVisit();

  // What scenes call.
  __attribute__((format(printf, 2, 3))) void show(const char* format, ...) override;
  void show_text(const char* text) override { show("%s", text); }
  void clear_screen() override;
  char get_key(std::string_view keys) override;
  void enter_key() override;
  std::string input_line(int length, char lowest, char highest) override;
  void delay(int milliseconds) override;
  std::int16_t draw(int n) override;
  std::int16_t next_random() override;
  std::int16_t rnd() const override { return rnd_; }
  std::int16_t key() const override { return key_; }
  file_struct& record() override { return *record_; }
  std::int16_t usernum() const override { return usernum_; }
  void end_visit(const char* ending) override;

  // The script.
  std::string keys;                  // typed in order; kEnter and kBackspace for the line input
  std::deque<int> draws;             // what each draw gives, already reduced modulo its n
  std::deque<std::int16_t> randoms;  // what each further value of the generator is
  std::int16_t usernum_ = 0;
  std::int16_t rnd_ = 0;

  // What happened. Shown texts go into `events` as formatted, colour codes and all; the echo of
  // a key is the text the prompt sends for it. Other events are markers: "[CLS]", "[BAR]",
  // "[DELAY ms]", "[END]".
  std::vector<std::string> events;
  std::vector<std::string> asked;        // the key set of every get_key
  std::vector<int> draw_sizes;           // the n of every draw
  std::vector<std::string> line_limits;  // "length lowest-highest" of every input_line
  std::string ending;                    // what end() named

  std::string screen() const;

 private:
  char next_key();

  std::unique_ptr<file_struct> record_;
  std::int16_t key_ = 0;
};

enum class Ending { Exit, CallerGone };

// Runs the adventure from the houses menu until the visit ends one way or the other.
Ending play_adventure(FakeVisit& visit);

}  // namespace quilby
