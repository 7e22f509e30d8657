/*
 * Plays long walks through the scenes and checks that no line the caller would see is wider than
 * 80 columns. A walk scripts keys, draws and rolls; visible strips the colour codes from the shown
 * texts, which are then joined, so a line made of several texts is measured whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fake_visit.h"

namespace quilby {
namespace {

// What the caller sees of one text: colour codes taken out, and nothing after a code that is
// never closed.
std::string visible(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '`') {
      out += text[i];
      continue;
    }
    const auto close = text.find('`', i + 1);
    if (close == std::string::npos) break;
    i = close;
  }
  return out;
}

struct Walk {
  const char* name;
  std::string keys;
  std::deque<int> draws;
  std::deque<std::int16_t> randoms;
  std::int32_t strength = 40;  // enough to beat a butler of level 1 at once
};

// In the fall walk the strength of 0 leaves a punch of 1 against 20 hitpoints, and the blow of 25
// fells a player who has 1.
const Walk kWalks[] = {
    {"tree", "LYG ", {0}, {}},
    {"cop in the woods", "LYHAR LYMB ", {1, 1}, {}},
    {"toilet", "SLNT LY ", {1}, {}},
    {"mansion", "MA IW1Y W3 W5NW2T ", {1, 1}, {500}},
    {"fight and reward", "MKPHSNMY ", {1}, {0, 77}},
    {"fall", "MKP ", {1}, {0, 0}, 0},
    {"safe and cop", "MW4Y1\r1\r1\rTHY ", {1}, {9}},
    {"safe opened", "MW4Y2\r9\r5\r ", {1}, {9}},
};

TEST(AdventureSceneTexts, NoLineIsWiderThanTheScreen) {
  for (const Walk& w : kWalks) {
    SCOPED_TRACE(w.name);
    FakeVisit v;
    v.record().Level[0] = 1;
    v.record().Strength[0] = w.strength;
    v.record().Hitpoint[0] = 1;
    v.keys = w.keys;
    v.draws = w.draws;
    v.randoms = w.randoms;
    EXPECT_EQ(play_adventure(v), Ending::Exit);
    std::string screen;
    for (const std::string& e : v.events) {
      // Markers such as [BAR] are not screen text; a line end takes their place.
      if (e.starts_with("[")) {
        screen += "\n\r";
      } else {
        screen += visible(e);
      }
    }
    std::size_t start = 0;
    while (start <= screen.size()) {
      // The last line may lack a line end, so the search result is held to the screen's size.
      const auto end = std::min(screen.find("\n\r", start), screen.size());
      EXPECT_LE(end - start, 80u) << screen.substr(start, end - start);
      start = end + 2;
    }
    // Keys left over would mean that the walk ended early and some of its texts were not measured.
    EXPECT_TRUE(v.keys.empty()) << "left over: " << v.keys;
  }
}

}  // namespace
}  // namespace quilby
