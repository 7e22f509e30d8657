// What the caller's screen shows since it was last cleared, kept as the texts and colours that
// drew it, so the door can draw it again after a chat has written over it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace od {

class ScreenRecord {
 public:
  // More than a few screens of text since the last clear: only the last line is kept.
  static constexpr std::size_t kMostText = 16 * 1024;

  struct Piece {
    std::uint8_t attribute;  // set before the text
    std::string text;
    bool operator==(const Piece&) const = default;
  };
  struct Redraw {
    bool clear;          // the whole screen since a clear: clear it in `start`, then draw it all
    std::uint8_t start;  // in force at the clear
    std::vector<Piece> pieces;
    std::uint8_t end;  // in force after the last text, as before the screen was written over
  };

  // The screen was cleared, in the attribute in force.
  void cleared();
  void text(std::string_view text);
  void attribute(std::uint8_t attribute);
  // How to draw the screen again: all of it when it is known since a clear and may be cleared,
  // else the line the cursor is on (a prompt, at least).
  Redraw redraw(bool may_clear) const;

 private:
  void keep_last_line();

  bool since_clear_ = false;
  std::uint8_t start_attribute_ = 0x07;
  std::uint8_t attribute_ = 0x07;
  std::vector<Piece> pieces_;
  std::size_t size_ = 0;
};

}  // namespace od
