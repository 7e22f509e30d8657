// The status line on the bottom rows of the sysop's screen, in the style the configuration
// chose. The rows above scroll on their own, so the door's texts never reach it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/status_styles.h"

namespace od {

class StatusLine {
 public:
  // A screen smaller than this shows no status line.
  static constexpr int kMinRows = 5;
  static constexpr int kMinColumns = 20;

  explicit StatusLine(StatusStyle style = StatusStyle::Standard) : style_(style) {}
  StatusStyle style() const { return style_; }

  // The bytes that keep the bottom rows for the status line and draw it; empty when the size
  // is not known or too small. `utf8`: the screen shows UTF-8, so CP437 glyphs are translated.
  std::string open(int rows, int columns, bool utf8, const StatusInfo& info);
  // Draws it again with `info`, on a screen that may have changed its size meanwhile.
  std::string draw(int rows, int columns, const StatusInfo& info);
  // Gives the bottom rows back to the screen and clears them.
  std::string close();
  bool active() const { return rows_ != 0; }

 private:
  std::string region();
  int first_row() const { return rows_ - status_rows(style_) + 1; }

  StatusStyle style_;
  int rows_ = 0;
  int columns_ = 0;
  bool utf8_ = false;
};

}  // namespace od
