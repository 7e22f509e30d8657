// The status line on the bottom row of the sysop's screen: who is on, from where, on which node,
// and the minutes left. The rows above scroll on their own, so the door's texts never reach it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace od {

struct StatusInfo {
  std::string_view name;
  std::string_view location;
  int node = 1;
  int minutes_left = 0;
};

class StatusLine {
 public:
  // A screen smaller than this shows no status line.
  static constexpr int kMinRows = 5;
  static constexpr int kMinColumns = 20;

  // The bytes that keep the bottom row for the status line and draw it; empty when the size is
  // not known or too small. `utf8`: the screen shows UTF-8, so CP437 glyphs are translated.
  std::string open(int rows, int columns, bool utf8, const StatusInfo& info);
  // Draws it again with `info`, on a screen that may have changed its size meanwhile.
  std::string draw(int rows, int columns, const StatusInfo& info);
  // Gives the bottom row back to the screen and clears it.
  std::string close();
  bool active() const { return rows_ != 0; }

  // The row's text as shown, exactly `columns` - 1 wide (the last cell stays empty, so the row
  // never wraps).
  static std::string text(const StatusInfo& info, int columns, bool utf8);

 private:
  std::string region();

  int rows_ = 0;
  int columns_ = 0;
  bool utf8_ = false;
};

}  // namespace od
