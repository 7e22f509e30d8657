// Shared by the tests that start quilby.exe under Wine from Linux: where the Windows build is,
// how long Wine may take, and the draw the mansion opens on.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "adventure/random.h"

namespace wine {

using namespace std::chrono_literals;

// Wine may take seconds to start a program on a loaded machine.
constexpr auto kWait = 30s;
inline const std::filesystem::path kWindowsBuild = QUILBY_WINDOWS_DOOR;

// A Linux path as Wine's Z: drive shows it.
inline std::string wine_path(const std::filesystem::path& path) {
  std::string text = "Z:" + std::filesystem::absolute(path).string();
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

inline std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The mansion opens on a draw seeded from the clock's second. Waits into the next second whose
// draw opens it, far enough that doors given the key now all draw in that second.
inline void wait_for_an_open_mansion() {
  std::int64_t second = epoch_ms() / 1000 + 1;
  for (;; ++second) {
    quilby::Random draw;
    draw.seed(static_cast<std::uint16_t>(second & 0xFFFF));
    if (draw.next() % 2 != 0) break;
  }
  std::this_thread::sleep_until(
      std::chrono::system_clock::time_point(std::chrono::seconds(second)) + 200ms);
}

}  // namespace wine
