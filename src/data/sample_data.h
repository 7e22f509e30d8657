// A small host game for the demo and the tests: a few players with believable numbers.
#pragma once

#include <memory>
#include <string_view>

#include "data/player_file.h"

namespace quilby {

struct SamplePlayer {
  std::string_view name;
  std::string_view char_name;
  std::int32_t level;
  std::int32_t hitpoint;
  std::int32_t strength;
  std::int32_t defense;
  std::int32_t money;
};

// "Sysop" first, so a local session finds a player.
inline constexpr SamplePlayer kSamplePlayers[] = {
    {"Sysop", "Grey Lotus", 5, 120, 40, 35, 2500},
    {"Dark Knight", "Night Blade", 3, 80, 25, 20, 900},
    {"Jade Tiger", "Jade Tiger", 7, 160, 55, 50, 4200},
    {"Iron Crane", "Crane", 1, 40, 12, 10, 150},
};

// A whole record with the sample players, on the heap (it is 57 KB).
std::unique_ptr<file_struct> make_sample_record();

// Puts a player into the next free entry; false when all 200 are taken.
bool add_player(file_struct& record, const SamplePlayer& player);

}  // namespace quilby
