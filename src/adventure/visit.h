// What a scene may do: show texts, ask, pause, roll the dice, change the player's record and end
// the visit. The session implements it over the door toolkit; scenes never see a terminal.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "data/player_file.h"

namespace quilby {

class Visit {
 public:
  virtual ~Visit() = default;

  // A literal with colour codes and printf placeholders (%s, %d, %ld); the values filled in are
  // read for colour codes too, but their control characters are never sent.
  virtual void show(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
  // A literal with colour codes and no placeholders: every byte of it is the scene's own.
  virtual void show_text(const char* text) = 0;
  virtual void clear_screen() = 0;
  // Waits for one of `keys` (capital letters and digits), echoes it and returns it as listed.
  virtual char get_key(std::string_view keys) = 0;
  // The HIT any KEY bar, then any key.
  virtual void enter_key() = 0;
  // One line of at most `length` characters between `lowest` and `highest`.
  virtual std::string input_line(int length, char lowest, char highest) = 0;
  virtual void delay(int milliseconds) = 0;

  // Seeds the generator from the clock, keeps one value modulo n in `rnd` and returns it.
  virtual std::int16_t draw(int n) = 0;
  // The generator's next value, 0 to 32767, without seeding it again.
  virtual std::int16_t next_random() = 0;
  virtual std::int16_t rnd() const = 0;
  virtual std::int16_t key() const = 0;

  // The loaded host record and the caller's index in it.
  virtual file_struct& record() = 0;
  virtual std::int16_t usernum() const = 0;

  // The exit path with errorlevel 10: saves both files; never returns. `ending` says in a few
  // words which end of the visit it was ("shot at in the shack"), for the sysop's log.
  [[noreturn]] void end(const char* ending) {
    end_visit(ending);
    std::abort();  // end_visit leaves by the exit path and never comes back here
  }

 protected:
  // Not [[noreturn]] itself, since not every compiler carries that through a virtual call.
  virtual void end_visit(const char* ending) = 0;
};

}  // namespace quilby
