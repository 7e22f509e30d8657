/*
 * Emulates an ANSI terminal, so that a test can look at what a caller would see. feed() runs each
 * byte through a small state machine: printable glyphs go to put(), and finished control sequences
 * go to control(), which moves the cursor, erases, sets the scroll region or passes colours to
 * sgr(). All of them share the cursor, the current attribute and the pending wrap. The parser's
 * state is kept between calls, so a sequence or a UTF-8 glyph may be split across two feeds.
 */
#include "support/screen.h"

#include <algorithm>

namespace test {
namespace {

// ANSI colour number to PC colour number.
constexpr int kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Zero counts as missing, as it does for cursor movement: the parameters {0, 5} for 'H' mean row
// 1, column 5.
int param(const std::vector<int>& params, std::size_t i, int fallback) {
  return i < params.size() && params[i] > 0 ? params[i] : fallback;
}

}  // namespace

Screen::Screen(int rows, int columns, bool utf8)
    : rows_(rows),
      columns_(columns),
      utf8_(utf8),
      cells_(static_cast<std::size_t>(rows), std::vector<Cell>(static_cast<std::size_t>(columns))),
      bottom_(rows - 1) {}

std::string Screen::row(int row) const {
  std::string out;
  // A glyph can be several bytes in UTF-8, so a byte position in the result is not always a
  // column.
  for (const Cell& cell : cells_[static_cast<std::size_t>(row)]) out += cell.glyph;
  return out;
}

std::uint8_t Screen::attribute(int row, int column) const {
  return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)].attribute;
}

std::string Screen::dump() const {
  std::string out;
  for (int r = 0; r < rows_; ++r) out += "|" + row(r) + "|\n";
  return out;
}

// Both ends are inclusive and are clipped to the row. Only the background survives: with attribute
// 0x1F, erased cells get 0x17.
void Screen::erase(int row, int from, int to) {
  for (int c = std::max(from, 0); c <= std::min(to, columns_ - 1); ++c) {
    // Erased cells take the background in force, as xterm's do.
    cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(c)] =
        Cell{" ", static_cast<std::uint8_t>((attribute_ & 0x70) | 0x07)};
  }
}

void Screen::scroll_up(int top, int bottom) {
  // Going from the top down, each row is copied before it is overwritten; the old top row is lost.
  for (int r = top; r < bottom; ++r) {
    cells_[static_cast<std::size_t>(r)] = cells_[static_cast<std::size_t>(r + 1)];
  }
  erase(bottom, 0, columns_ - 1);
}

void Screen::line_feed() {
  // Only the region's last row scrolls. A cursor below the region moves down until the last row of
  // the screen and then stays there.
  if (row_ == bottom_) {
    scroll_up(top_, bottom_);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void Screen::put(std::string glyph) {
  // The wrap waits for the next glyph. On 80 columns the 80th glyph leaves the cursor on the last
  // column, so a full line followed by "\r\n" advances one row, not two.
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    line_feed();
  }
  cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] =
      Cell{std::move(glyph), attribute_};
  if (column_ == columns_ - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

void Screen::sgr(const std::vector<int>& params) {
  if (params.empty()) {
    attribute_ = 0x07;
    return;
  }
  // Parameters apply in order to one PC attribute byte: foreground in bits 0-2, bright in bit 3,
  // background in bits 4-6, blink in bit 7. From 0x07, "1;33" gives 0x0F and then 0x0E, as ANSI 3
  // is PC colour 6.
  for (int p : params) {
    if (p == 0) {
      attribute_ = 0x07;
    } else if (p == 1) {
      attribute_ |= 0x08;
    } else if (p == 5) {
      attribute_ |= 0x80;
    } else if (p == 22) {
      attribute_ &= ~0x08;
    } else if (p == 25) {
      attribute_ &= ~0x80;
    } else if (p >= 30 && p <= 37) {
      attribute_ = static_cast<std::uint8_t>((attribute_ & ~0x07) | kPcColour[p - 30]);
    } else if (p == 39) {
      attribute_ = static_cast<std::uint8_t>((attribute_ & ~0x07) | 0x07);
    } else if (p >= 40 && p <= 47) {
      attribute_ = static_cast<std::uint8_t>((attribute_ & ~0x70) | (kPcColour[p - 40] << 4));
    } else if (p == 49) {
      attribute_ &= ~0x70;
    }
  }
}

void Screen::control(char final_byte, const std::vector<int>& params, bool is_private) {
  if (is_private) return;  // cursor visibility and the like: nothing a cell shows
  // A cursor inside the scroll region stops at its margins when moving up or down; one outside
  // stops at the edge of the screen.
  bool in_region = row_ >= top_ && row_ <= bottom_;
  switch (final_byte) {
    case 'H':
    case 'f':
      // Positions arrive counted from 1 and are stored from 0; those off the screen are pulled to
      // its edge.
      row_ = std::clamp(param(params, 0, 1) - 1, 0, rows_ - 1);
      column_ = std::clamp(param(params, 1, 1) - 1, 0, columns_ - 1);
      break;
    case 'A':
      row_ = std::max(row_ - param(params, 0, 1), in_region ? top_ : 0);
      break;
    case 'B':
      row_ = std::min(row_ + param(params, 0, 1), in_region ? bottom_ : rows_ - 1);
      break;
    case 'C':
      column_ = std::min(column_ + param(params, 0, 1), columns_ - 1);
      break;
    case 'D':
      column_ = std::max(column_ - param(params, 0, 1), 0);
      break;
    case 'J': {
      // None of the erase modes moves the cursor.
      int mode = params.empty() ? 0 : params[0];
      if (mode == 2 || mode == 3) {
        for (int r = 0; r < rows_; ++r) erase(r, 0, columns_ - 1);
      } else if (mode == 0) {
        erase(row_, column_, columns_ - 1);
        for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, columns_ - 1);
      } else if (mode == 1) {
        for (int r = 0; r < row_; ++r) erase(r, 0, columns_ - 1);
        erase(row_, 0, column_);
      }
      break;
    }
    case 'K': {
      int mode = params.empty() ? 0 : params[0];
      if (mode == 0) erase(row_, column_, columns_ - 1);
      if (mode == 1) erase(row_, 0, column_);
      if (mode == 2) erase(row_, 0, columns_ - 1);
      break;
    }
    case 'm':
      sgr(params);
      return;  // the cursor stays, and so does a pending wrap
    case 'r': {
      int top = param(params, 0, 1) - 1;
      int bottom = param(params, 1, rows_) - 1;
      // A region needs at least two rows and must fit the screen. Otherwise the old one stays,
      // though the cursor still goes to the top left.
      if (top < bottom && bottom < rows_) {
        top_ = top;
        bottom_ = bottom;
      }
      row_ = column_ = 0;
      break;
    }
    default:
      return;  // a request (the cursor's position) or something no cell shows
  }
  // Reached by the movements, erasures and region changes above: after them, the next glyph goes
  // where the cursor stands.
  wrap_pending_ = false;
}

void Screen::feed(std::string_view bytes) {
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    switch (state_) {
      case State::Escape:
        // Going back to text first means an unknown escape swallows just this one byte.
        state_ = State::Text;
        if (b == '[') {
          state_ = State::Csi;
          csi_.clear();
        } else if (b == '7') {
          saved_ = {row_, column_, attribute_};
        } else if (b == '8') {
          row_ = saved_.row;
          column_ = saved_.column;
          attribute_ = saved_.attribute;
          wrap_pending_ = false;
        } else if (b == '(' || b == ')') {
          state_ = State::Charset;
        }
        continue;
      case State::Charset:
        // The byte that names the character set is dropped, so it does not show up as a letter.
        state_ = State::Text;
        continue;
      case State::Csi:
        // A byte from 0x40 to 0x7E ends the sequence; anything else is collected until then.
        if (b >= 0x40 && b <= 0x7E) {
          state_ = State::Text;
          bool is_private = !csi_.empty() && (csi_[0] == '?' || csi_[0] == '>');
          std::vector<int> params;
          // -1 means no digit seen yet, which lets an empty parameter become 0: "1;;5" gives 1, 0,
          // 5.
          int value = -1;
          for (char c : csi_) {
            if (c >= '0' && c <= '9') {
              value = (value < 0 ? 0 : value * 10) + (c - '0');
            } else if (c == ';') {
              params.push_back(value < 0 ? 0 : value);
              value = -1;
            }
          }
          // A trailing semicolon adds a last 0, so "5;" gives 5, 0. With nothing collected the
          // list stays empty, which sgr() takes as a reset.
          if (value >= 0 || !csi_.empty()) params.push_back(value < 0 ? 0 : value);
          control(static_cast<char>(b), params, is_private);
        } else {
          csi_ += static_cast<char>(b);
        }
        continue;
      case State::Text:
        break;
    }
    // The glyph is put only when its last byte is in, so it fills one cell, not one per byte.
    if (utf8_left_ > 0) {
      utf8_glyph_ += static_cast<char>(b);
      if (--utf8_left_ == 0) put(std::move(utf8_glyph_));
      continue;
    }
    switch (b) {
      case 0x1B:
        state_ = State::Escape;
        break;
      case '\r':
        column_ = 0;
        wrap_pending_ = false;
        break;
      case '\n':
      case 0x0B:
      case 0x0C:
        // The column is kept; only '\r' returns it to 0.
        line_feed();
        wrap_pending_ = false;
        break;
      case '\b':
        if (column_ > 0) --column_;
        wrap_pending_ = false;
        break;
      case '\t':
        // Tab stops are 8 apart: column 3 goes to 8, and 8 to 16. Near the right edge the cursor
        // stops at the last column.
        column_ = std::min((column_ / 8 + 1) * 8, columns_ - 1);
        break;
      case 0x07:
        break;
      default:
        if (b < 0x20) break;
        if (utf8_ && b >= 0xC0) {
          utf8_glyph_ = std::string(1, static_cast<char>(b));
          // The lead byte tells how many bytes follow: 0xE2 waits for two more. Without utf8_,
          // each byte from 0x80 up is a glyph of its own.
          utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        } else {
          put(std::string(1, static_cast<char>(b)));
        }
    }
  }
}

}  // namespace test
