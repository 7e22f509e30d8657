// The host game as the door's tests need it: a process of its own that keeps rewriting the whole
// PLAYER.DAT record under the lock the door's save takes, adding to players' numbers as its own
// fights and purchases would. What it added is the tests' measure of what must not be lost.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "data/player_file.h"

namespace test {

// A per-player number of the record, by the name the host game and the door's log give it.
const quilby::FieldLayout& player_field(std::string_view name);
std::int64_t number(const quilby::file_struct& record, const quilby::FieldLayout& field,
                    int player);
// Adds `amount`, wrapping at the field's width as the host game's own arithmetic would.
void add_to(quilby::file_struct& record, const quilby::FieldLayout& field, int player,
            std::int64_t amount);

// Waits for the lock the door's saves take on the whole file (at most kLockWaitSeconds), or lets
// it go with F_UNLCK; false when it was not had.
bool lock_whole_file(int fd, short type);

struct HostTarget {
  int player;
  const quilby::FieldLayout* field;
};

class HostGame {
 public:
  static constexpr std::size_t kMaxTargets = 64;

  struct Writes {
    std::array<std::int64_t, kMaxTargets> added{};  // by target, in the order given
    int rounds = 0;                                 // whole-record writes
    int failures = 0;  // a lock not had within the wait, a short read or write
  };

  // Writes to the targets in turn, one addition per write, pausing `pause_ms` between writes.
  HostGame(const std::filesystem::path& player_file, std::vector<HostTarget> targets,
           int pause_ms = 2);
  ~HostGame();
  HostGame(const HostGame&) = delete;
  HostGame& operator=(const HostGame&) = delete;

  // Stops the writer and returns what it added; nothing if it did not answer in time.
  std::optional<Writes> stop();

  // How long one write waits for the lock before the writer gives up.
  static constexpr unsigned kLockWaitSeconds = 5;

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  int result_ = -1;
};

}  // namespace test
