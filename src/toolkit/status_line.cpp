#include "toolkit/status_line.h"

#include "toolkit/terminal.h"

namespace od {
namespace {

constexpr const char* kSaveCursor =
    "\x1B"
    "7";  // the position and the attribute
constexpr const char* kRestoreCursor =
    "\x1B"
    "8";

bool fits(int rows, int columns) {
  return rows >= StatusLine::kMinRows && columns >= StatusLine::kMinColumns;
}

std::string move_to_row(int row) { return "\x1B[" + std::to_string(row) + ";1H"; }

}  // namespace

std::string StatusLine::region() {
  // Setting the region homes the cursor; the saved position puts it back.
  return std::string(kSaveCursor) + "\x1B[1;" + std::to_string(first_row() - 1) + "r" +
         kRestoreCursor;
}

std::string StatusLine::open(int rows, int columns, bool utf8, const StatusInfo& info) {
  rows_ = columns_ = 0;
  utf8_ = utf8;
  if (!fits(rows, columns)) return {};
  rows_ = rows;
  columns_ = columns;
  // A cursor on the bottom rows would be left outside the region: make room above them first.
  int kept = status_rows(style_);
  std::string out(static_cast<std::size_t>(kept), '\n');
  out += kept == 1 ? std::string("\x1B[A") : "\x1B[" + std::to_string(kept) + "A";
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
  int row = first_row();
  for (const StatusRow& shown : render_status(style_, info, columns_)) {
    out += move_to_row(row++);
    TerminalWriter writer;
    writer.set_emulation(Emulation::Ansi);
    writer.set_utf8(utf8_);
    for (std::size_t i = 0; i < shown.text.size(); ++i) {
      writer.set_attribute(shown.attributes[i]);
      writer.text(out, std::string_view(shown.text).substr(i, 1));
    }
  }
  out += kRestoreCursor;
  return out;
}

std::string StatusLine::close() {
  if (rows_ == 0) return {};
  std::string out = kSaveCursor;
  out += "\x1B[r";
  for (int row = first_row(); row <= rows_; ++row) out += move_to_row(row) + "\x1B[0m\x1B[2K";
  out += kRestoreCursor;
  out += "\x1B[0m";
  rows_ = columns_ = 0;
  return out;
}

}  // namespace od
