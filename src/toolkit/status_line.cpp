#include "toolkit/status_line.h"

#include <algorithm>

#include "toolkit/terminal.h"

namespace od {
namespace {

constexpr const char* kSaveCursor =
    "\x1B"
    "7";  // the position and the attribute
constexpr const char* kRestoreCursor =
    "\x1B"
    "8";
constexpr const char* kStatusColour = "\x1B[0;30;47m";

bool fits(int rows, int columns) {
  return rows >= StatusLine::kMinRows && columns >= StatusLine::kMinColumns;
}

// Only printable CP437 goes to the screen: a drop file's name must not carry commands for it.
void append_shown(std::string& out, std::string_view cp437, bool utf8) {
  for (char c : cp437) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xFF) {
      out += ' ';
    } else if (byte >= 0x80 && utf8) {
      out += cp437_to_utf8(byte);
    } else {
      out += c;
    }
  }
}

std::string move_to_row(int row) { return "\x1B[" + std::to_string(row) + ";1H"; }

}  // namespace

std::string StatusLine::text(const StatusInfo& info, int columns, bool utf8) {
  std::string who = " " + std::string(info.name);
  if (!info.location.empty()) who += ", " + std::string(info.location);
  std::string right = "  Node " + std::to_string(info.node) + "  " +
                      std::to_string(std::max(info.minutes_left, 0)) + " min left ";
  std::size_t width = static_cast<std::size_t>(std::max(columns - 1, 0));
  if (right.size() > width) right.resize(width);
  std::size_t room = width - right.size();
  if (who.size() > room) who.resize(room);
  std::string row = who + std::string(room - who.size(), ' ') + right;
  std::string out;
  append_shown(out, row, utf8);
  return out;
}

std::string StatusLine::region() {
  // Setting the region homes the cursor; the saved position puts it back.
  return std::string(kSaveCursor) + "\x1B[1;" + std::to_string(rows_ - 1) + "r" + kRestoreCursor;
}

std::string StatusLine::open(int rows, int columns, bool utf8, const StatusInfo& info) {
  rows_ = columns_ = 0;
  utf8_ = utf8;
  if (!fits(rows, columns)) return {};
  rows_ = rows;
  columns_ = columns;
  // A cursor on the bottom row would be left outside the region: make room above it first.
  std::string out = "\n\x1B[A";
  out += region();
  out += draw(rows, columns, info);
  return out;
}

std::string StatusLine::draw(int rows, int columns, const StatusInfo& info) {
  if (rows_ == 0) return {};
  std::string out;
  if (rows != rows_ || columns != columns_) {
    if (!fits(rows, columns)) return {};  // keeps the old region until the screen grows again
    rows_ = rows;
    columns_ = columns;
    out += region();
  }
  out += kSaveCursor;
  out += move_to_row(rows_);
  out += kStatusColour;
  out += text(info, columns_, utf8_);
  out += kRestoreCursor;
  return out;
}

std::string StatusLine::close() {
  if (rows_ == 0) return {};
  std::string out = kSaveCursor;
  out += "\x1B[r";
  out += move_to_row(rows_);
  out += "\x1B[0m\x1B[2K";
  out += kRestoreCursor;
  out += "\x1B[0m";
  rows_ = columns_ = 0;
  return out;
}

}  // namespace od
