#include "platform/windows/windows_console_screen.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/windows/windows_vt_reader.h"

namespace od {
namespace {

// What SGR 0 sets: the door's colours are the PC's, light grey on black to begin with.
constexpr WORD kDefault = 0x07;
// ANSI colour number to the console's (the PC's) colour number.
constexpr std::array<WORD, 8> kPcColour = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

struct ConsoleScreen::State : VtReader::Screen {
  explicit State(HANDLE h) : out(h) {}

  HANDLE out;
  std::optional<WORD> original;  // the console's colour at the start
  // A message for the sysop may come from the save's watchdog thread.
  std::mutex drawing;

  // The screen: the window's cells, from (left, top) of the buffer.
  bool placed = false;
  SHORT left = 0, top = 0;
  int rows = 0, columns = 0;
  // The cursor, on the screen. `wrap`: the last column was written, and the next character
  // starts the next line.
  int x = 0, y = 0;
  bool wrap = false;
  int left_x = -1, left_y = -1;  // where the last draw left the console's cursor
  WORD attribute = kDefault;
  int region_top = 0, region_bottom = 0;  // the rows that scroll
  struct Saved {
    int x = 0, y = 0;
    WORD attribute = kDefault;
    bool wrap = false;
  } saved;

  VtReader reader;

  // Characters waiting to be written, left to right from (run_x, run_y).
  std::vector<CHAR_INFO> run;
  int run_x = 0, run_y = 0;
  bool failed = false;

  // Takes the window's size and the console's cursor; false when the console cannot be read.
  bool sync();
  void print(wchar_t ch) override;
  void control(std::uint8_t b) override;
  void escape(std::uint8_t b) override;
  void sequence(std::uint8_t final_byte, const std::vector<int>& values) override;
  void sgr(const std::vector<int>& values);
  void flush();
  void line_feed();
  // Blanks the rectangle of cells from (x0, y0) to (x1, y1), both included.
  void blank(int x0, int y0, int x1, int y1);
  CHAR_INFO blank_cell() const {
    CHAR_INFO cell{};
    cell.Char.UnicodeChar = L' ';
    // An erase takes the background colour, as a terminal's does.
    cell.Attributes = static_cast<WORD>((attribute & 0xF0) | kDefault);
    return cell;
  }
  SMALL_RECT rect(int x0, int y0, int x1, int y1) const {
    return {static_cast<SHORT>(left + x0), static_cast<SHORT>(top + y0),
            static_cast<SHORT>(left + x1), static_cast<SHORT>(top + y1)};
  }
};

bool ConsoleScreen::State::sync() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) return false;
  int rows_now = info.srWindow.Bottom - info.srWindow.Top + 1;
  int columns_now = info.srWindow.Right - info.srWindow.Left + 1;
  if (rows_now <= 0 || columns_now <= 0) return false;
  if (!placed || rows_now != rows || columns_now != columns) {
    // A new size starts afresh where the window is, scrolling as a whole, as a terminal does.
    placed = true;
    left = info.srWindow.Left;
    top = info.srWindow.Top;
    rows = rows_now;
    columns = columns_now;
    region_top = 0;
    region_bottom = rows - 1;
    left_x = left_y = -1;
  }
  int cursor_x = info.dwCursorPosition.X - left;
  int cursor_y = info.dwCursorPosition.Y - top;
  if (cursor_x != left_x || cursor_y != left_y) {
    // The first draw, or something else wrote to the console meanwhile: go on from its cursor.
    x = std::clamp(cursor_x, 0, columns - 1);
    y = std::clamp(cursor_y, 0, rows - 1);
    wrap = false;
  }
  return true;
}

void ConsoleScreen::State::flush() {
  if (run.empty()) return;
  auto size = static_cast<SHORT>(run.size());
  SMALL_RECT where = rect(run_x, run_y, run_x + size - 1, run_y);
  if (!::WriteConsoleOutputW(out, run.data(), {size, 1}, {0, 0}, &where)) failed = true;
  run.clear();
}

void ConsoleScreen::State::blank(int x0, int y0, int x1, int y1) {
  flush();
  if (x1 < x0 || y1 < y0) return;
  int width = x1 - x0 + 1, height = y1 - y0 + 1;
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(width * height), blank_cell());
  SMALL_RECT where = rect(x0, y0, x1, y1);
  if (!::WriteConsoleOutputW(out, cells.data(),
                             {static_cast<SHORT>(width), static_cast<SHORT>(height)}, {0, 0},
                             &where)) {
    failed = true;
  }
}

void ConsoleScreen::State::line_feed() {
  if (y != region_bottom) {
    if (y < rows - 1) ++y;
    return;
  }
  if (region_bottom == region_top) {
    blank(0, y, columns - 1, y);
    return;
  }
  // The region moves up a row inside itself; the rows outside it (the status row) stay.
  flush();
  SMALL_RECT moved = rect(0, region_top + 1, columns - 1, region_bottom);
  SMALL_RECT clip = rect(0, region_top, columns - 1, region_bottom);
  CHAR_INFO fill = blank_cell();
  if (!::ScrollConsoleScreenBuffer(out, &moved, &clip, {left, static_cast<SHORT>(top + region_top)},
                                   &fill)) {
    failed = true;
  }
}

void ConsoleScreen::State::print(wchar_t ch) {
  if (wrap) {
    wrap = false;
    x = 0;
    line_feed();
  }
  if (!run.empty() && (run_y != y || run_x + static_cast<int>(run.size()) != x)) flush();
  if (run.empty()) {
    run_x = x;
    run_y = y;
  }
  CHAR_INFO cell{};
  cell.Char.UnicodeChar = ch;
  cell.Attributes = attribute;
  run.push_back(cell);
  if (x == columns - 1) {
    wrap = true;
  } else {
    ++x;
  }
}

void ConsoleScreen::State::control(std::uint8_t b) {
  switch (b) {
    case '\r':
      x = 0;
      wrap = false;
      break;
    case '\n':
    case '\v':
    case '\f':  // a form feed moves down a line on a VT terminal; the door erases after it
      wrap = false;
      line_feed();
      break;
    case '\b':
      x = std::max(x - 1, 0);
      wrap = false;
      break;
    case '\t':
      x = std::min((x / 8 + 1) * 8, columns - 1);
      wrap = false;
      break;
    default:
      break;  // the bell and the rest show nothing
  }
}

void ConsoleScreen::State::escape(std::uint8_t b) {
  switch (b) {
    case '7':
      saved = {x, y, attribute, wrap};
      break;
    case '8':
      x = saved.x;
      y = saved.y;
      attribute = saved.attribute;
      wrap = saved.wrap;
      break;
    default:
      break;
  }
}

void ConsoleScreen::State::sgr(const std::vector<int>& values) {
  for (int v : values.empty() ? std::vector<int>{0} : values) {
    WORD a = attribute;
    if (v == 0) {
      a = kDefault;
    } else if (v == 1) {
      a |= 0x08;
    } else if (v == 2 || v == 22) {
      a &= ~0x08;
    } else if (v >= 30 && v <= 37) {
      a = static_cast<WORD>((a & ~0x07) | kPcColour[v - 30]);
    } else if (v == 39) {
      a = static_cast<WORD>((a & ~0x07) | kDefault);
    } else if (v >= 40 && v <= 47) {
      a = static_cast<WORD>((a & ~0x70) | kPcColour[v - 40] << 4);
    } else if (v == 49) {
      a &= ~0x70;
    } else if (v >= 90 && v <= 97) {
      a = static_cast<WORD>((a & ~0x0F) | kPcColour[v - 90] | 0x08);
    }
    // Blinking (5) and the rest are left out: a console cannot blink, and its "bright
    // background" in that bit would show another colour.
    attribute = a;
  }
}

void ConsoleScreen::State::sequence(std::uint8_t final_byte, const std::vector<int>& values) {
  // A move's count or a position's number; 0 or none counts as 1.
  auto count = [&values](std::size_t i) {
    return i < values.size() && values[i] > 0 ? values[i] : 1;
  };
  int what = values.empty() ? 0 : values[0];
  switch (final_byte) {
    case 'm':
      sgr(values);
      return;
    case 'H':
    case 'f':
      y = std::min(count(0), rows) - 1;
      x = std::min(count(1), columns) - 1;
      break;
    case 'A':
      y = y >= region_top ? std::max(region_top, y - count(0)) : std::max(0, y - count(0));
      break;
    case 'B':
      y = y <= region_bottom ? std::min(region_bottom, y + count(0))
                             : std::min(rows - 1, y + count(0));
      break;
    case 'C':
      x = std::min(columns - 1, x + count(0));
      break;
    case 'D':
      x = std::max(0, x - count(0));
      break;
    case 'J':
      if (what == 0) {
        blank(x, y, columns - 1, y);
        blank(0, y + 1, columns - 1, rows - 1);
      } else if (what == 1) {
        blank(0, 0, columns - 1, y - 1);
        blank(0, y, x, y);
      } else if (what == 2) {
        blank(0, 0, columns - 1, rows - 1);
      }
      return;  // an erase leaves the cursor as it is, a pending wrap too
    case 'K':
      if (what == 0) blank(x, y, columns - 1, y);
      if (what == 1) blank(0, y, x, y);
      if (what == 2) blank(0, y, columns - 1, y);
      return;
    case 'r': {
      int first = count(0), last = values.size() > 1 && values[1] > 0 ? values[1] : rows;
      if (first >= last || last > rows) return;
      region_top = first - 1;
      region_bottom = last - 1;
      x = y = 0;  // setting the region homes the cursor
      break;
    }
    case 's':
      saved.x = x;
      saved.y = y;
      return;
    case 'u':
      x = saved.x;
      y = saved.y;
      break;
    default:
      return;
  }
  wrap = false;
}

ConsoleScreen::ConsoleScreen(void* output)
    : output_(output), state_(std::make_unique<State>(static_cast<HANDLE>(output))) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(state_->out, &info)) state_->original = info.wAttributes;
}

ConsoleScreen::~ConsoleScreen() = default;

bool ConsoleScreen::draw(std::string_view bytes) {
  State& s = *state_;
  std::lock_guard<std::mutex> hold(s.drawing);
  if (!s.sync()) return false;
  s.reader.feed(bytes, s);
  s.flush();
  // Where the next character goes, in the colour it takes: text the console writes itself
  // (a message on standard error) follows on.
  if (!::SetConsoleCursorPosition(
          s.out, {static_cast<SHORT>(s.left + s.x), static_cast<SHORT>(s.top + s.y)})) {
    s.failed = true;
  }
  ::SetConsoleTextAttribute(s.out, s.attribute);
  s.left_x = s.x;
  s.left_y = s.y;
  return !s.failed;
}

int ConsoleScreen::rows() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(static_cast<HANDLE>(output_), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

int ConsoleScreen::columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(static_cast<HANDLE>(output_), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void ConsoleScreen::restore() {
  if (state_->original) ::SetConsoleTextAttribute(static_cast<HANDLE>(output_), *state_->original);
}

std::wstring widen_utf8(std::string_view text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

}  // namespace od
