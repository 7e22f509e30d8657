// How a row of the sysop's status line is laid out, in every style alike: its facts as fields
// of coloured pieces, fitted into the screen's width by dropping the lesser facts first and
// cutting the one that may give way. Fields and a width in, one row of cells out; what each
// style shows is status_styles.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/status_styles.h"

namespace od::status_layout {

// One coloured piece of a fact.
struct Segment {
  std::string text;
  std::uint8_t attribute;
};

// A fact on a row: one or more coloured pieces that stay together or go together.
struct Field {
  std::vector<Segment> segments;
  // 0: always shown; otherwise a narrow screen drops the field with the highest number first.
  int drop = 0;
  bool right = false;  // after the row's gap, at its right end
  // The one field of a row that gives way by being cut: to its least width before any field
  // of `drop` up to `level` goes, and further only when nothing is left to drop.
  bool stretch = false;
  int level = 0;
  std::size_t least = 6;

  std::size_t width() const;
  // Keeps the first `width` cells.
  void cut(std::size_t width);
};

// A stretch level that no field's drop number passes: the stretch is cut before any field goes.
constexpr int kNeverFirst = 1000;

// A row's facts, in order, before they are fitted into the screen's width.
struct RowSpec {
  std::uint8_t base;  // the gap's colour
  std::vector<Field> fields;
  std::size_t margin = 1;  // blank cells kept at the right end
};

// A field that a narrow screen drops whole, the one of the highest `drop` first.
Field field(std::vector<Segment> segments, int drop, bool right = false);
// The row's field that gives way by being cut, to `least` cells before any field of `drop` up to
// `level` goes.
Field stretch(std::vector<Segment> segments, int level, std::size_t least = 6);

// Fits the row's fields into `width` cells: the lesser facts go first, the stretch gives way,
// and the margin at the right end is given up only by what may never go.
StatusRow lay_out(RowSpec spec, std::size_t width);

}  // namespace od::status_layout
