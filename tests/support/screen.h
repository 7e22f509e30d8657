// A terminal in memory: it takes what the door sends a sysop's console (text, cursor moves, the
// scrolling region, erasing, colours) and keeps the cells a person would see, for tests that
// check a screen rather than bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace test {

class Screen {
 public:
  // `utf8`: the terminal reads UTF-8; otherwise every byte is one cell.
  Screen(int rows, int columns, bool utf8 = false);

  void feed(std::string_view bytes);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Row `row` (0 is the top) as shown, every cell, trailing blanks included.
  std::string row(int row) const;
  // The PC attribute of a cell: colour in bits 0-2, bright 3, background 4-6, blink 7.
  std::uint8_t attribute(int row, int column) const;
  // Every row, one per line, for a failing test's message.
  std::string dump() const;
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }

 private:
  struct Cell {
    std::string glyph = " ";
    std::uint8_t attribute = 0x07;
  };
  void put(std::string glyph);
  void line_feed();
  void scroll_up(int top, int bottom);
  void erase(int row, int from, int to);
  void control(char final_byte, const std::vector<int>& params, bool is_private);
  void sgr(const std::vector<int>& params);

  int rows_;
  int columns_;
  bool utf8_;
  std::vector<std::vector<Cell>> cells_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  std::uint8_t attribute_ = 0x07;
  int top_ = 0;
  int bottom_;
  struct Saved {
    int row = 0, column = 0;
    std::uint8_t attribute = 0x07;
  } saved_;

  enum class State { Text, Escape, Csi, Charset } state_ = State::Text;
  std::string csi_;
  std::string utf8_glyph_;
  int utf8_left_ = 0;
};

}  // namespace test
