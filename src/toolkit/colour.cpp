/*
 * Turns a colour code's words into one attribute byte: text colour in bits 0 to 2, bright in bit
 * 3, background in bits 4 to 6, flashing in bit 7. Words that match_word does not find change
 * nothing.
 */
#include "toolkit/colour.h"

#include <array>
#include <string>

#include "platform/ascii.h"

namespace od {
namespace {

// A word's place here is its value: the first eight are the colour numbers themselves, so their
// order must stay.
constexpr std::array<std::string_view, 12> kColourNames = {
    "BLACK",  "BLUE",  "GREEN", "CYAN", "RED",    "MAGENTA",
    "YELLOW", "WHITE", "BROWN", "GREY", "BRIGHT", "FLASHING"};
constexpr int kBrown = 8;
constexpr int kGrey = 9;
constexpr int kBright = 10;
constexpr int kFlashing = 11;
constexpr std::size_t kWordLimit = 39;

int match_word(std::string_view word) {
  if (word.size() > kWordLimit) word = word.substr(0, kWordLimit);
  for (std::size_t i = 0; i < kColourNames.size(); ++i) {
    if (equals_without_case(word, kColourNames[i])) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

bool is_colour_word(std::string_view word) { return match_word(word) >= 0; }

std::uint8_t colour_code_attribute(std::string_view code) {
  unsigned attribute = 0x07;
  bool have_foreground = false;
  std::size_t i = 0;
  while (i < code.size()) {
    while (i < code.size() && (code[i] == ' ' || code[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < code.size() && code[i] != ' ' && code[i] != '\t') ++i;
    if (start == i) break;
    int word = match_word(code.substr(start, i - start));
    if (word < 0) continue;
    if (word == kBright) {
      attribute |= 0x08;
    } else if (word == kFlashing) {
      attribute |= 0x80;
    } else {
      unsigned colour = word == kBrown ? 6u : word == kGrey ? 7u : static_cast<unsigned>(word);
      if (!have_foreground) {
        // Only the three colour bits are replaced, so BRIGHT may come first: "BRIGHT YELLOW BLUE"
        // goes 0x07, 0x0F, 0x0E, 0x1E. A third colour replaces the background.
        attribute = (attribute & ~0x07u) | colour;
        have_foreground = true;
      } else {
        attribute = (attribute & ~0x70u) | (colour << 4);
      }
    }
  }
  return static_cast<std::uint8_t>(attribute);
}

}  // namespace od
