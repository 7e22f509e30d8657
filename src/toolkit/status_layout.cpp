/*
 * Turns a list of coloured fields into one row of exactly `width` cells. A loop first measures the
 * fields and drops or cuts them until they fit. Then the left fields are written, a gap pushes the
 * right ones to the end, and the row is padded or cut to size. Text and attributes grow in step,
 * one attribute for each byte.
 */
#include "toolkit/status_layout.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace od::status_layout {
namespace {

// Only printable CP437 reaches the screen: a drop file's text must not carry commands for it.
std::string shown(std::string_view text) {
  // Each unprintable byte becomes one blank and none is removed, so the widths measured before
  // still hold.
  std::string out(text);
  for (char& c : out) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F || byte == 0xFF) c = ' ';
  }
  return out;
}

std::size_t leading_blanks(const Field& f) {
  // Needs at least one segment, and looks at the first only.
  const std::string& text = f.segments.front().text;
  std::size_t n = text.find_first_not_of(' ');
  return n == std::string::npos ? text.size() : n;
}

}  // namespace

std::size_t Field::width() const {
  std::size_t n = 0;
  for (const Segment& s : segments) n += s.text.size();
  return n;
}

void Field::cut(std::size_t width) {
  // `width` counts down as the segments use it up: pieces of 4 and 5 cells cut to 6 keep 4 and 2.
  for (Segment& s : segments) {
    s.text.resize(std::min(s.text.size(), width));
    width -= s.text.size();
  }
}

Field field(std::vector<Segment> segments, int drop, bool right) {
  Field f;
  f.segments = std::move(segments);
  f.drop = drop;
  f.right = right;
  return f;
}

// `drop` stays 0, so drop_highest() never takes the stretch.
Field stretch(std::vector<Segment> segments, int level, std::size_t least) {
  Field f;
  f.segments = std::move(segments);
  f.stretch = true;
  f.level = level;
  f.least = least;
  return f;
}

StatusRow lay_out(RowSpec spec, std::size_t width) {
  std::vector<Field>& fields = spec.fields;
  std::size_t limit = width > spec.margin ? width - spec.margin : 0;
  // The row's first fact stays where the row begins when those before it have gone.
  std::size_t indent = fields.empty() || fields.front().right ? 0 : leading_blanks(fields.front());
  auto keep_indent = [&] {
    for (Field& f : fields) {
      if (f.right) continue;
      std::size_t blanks = leading_blanks(f);
      if (blanks > indent) f.segments.front().text.erase(0, blanks - indent);
      return;
    }
  };
  auto drop_highest = [&](int above) {
    auto it = std::max_element(fields.begin(), fields.end(),
                               [](const Field& a, const Field& b) { return a.drop < b.drop; });
    // Among equal numbers the leftmost field goes first.
    if (it == fields.end() || it->drop <= above) return false;
    fields.erase(it);
    return true;
  };
  // Each pass ends the loop or erases a field, which leaves `give` dangling, so everything is
  // measured afresh. With a limit of 30, a stretch of 20 at level 3, and fields of 10 (drop 4), 8
  // (drop 3) and 6 (drop 0), the first goes; 16 cells are then free and the stretch is cut to
  // them.
  for (;;) {
    keep_indent();
    std::size_t fixed = 0;
    Field* give = nullptr;
    for (Field& f : fields) {
      if (f.stretch) {
        give = &f;
      } else {
        fixed += f.width();
      }
    }
    std::size_t room = limit > fixed ? limit - fixed : 0;
    if (give == nullptr) {
      if (fixed <= limit || !drop_highest(0)) break;
      continue;
    }
    if (give->width() <= room) break;
    if (drop_highest(give->level)) continue;
    if (room >= give->least) {
      give->cut(room);
      break;
    }
    if (drop_highest(0)) continue;
    // Only fields with `drop` 0 are left, so the stretch goes below `least`, even to nothing.
    give->cut(width > fixed ? std::min(width - fixed, room) : 0);
    break;
  }
  StatusRow row;
  auto put = [&row](const Field& f) {
    for (const Segment& s : f.segments) {
      row.text += shown(s.text);
      row.attributes.insert(row.attributes.end(), s.text.size(), s.attribute);
    }
  };
  std::size_t right = 0;
  for (const Field& f : fields) {
    if (f.right) {
      right += f.width();
    } else {
      put(f);
    }
  }
  if (row.text.size() + right < limit) {
    std::size_t gap = limit - right - row.text.size();
    row.text.append(gap, ' ');
    row.attributes.insert(row.attributes.end(), gap, spec.base);
  }
  for (const Field& f : fields) {
    if (f.right) put(f);
  }
  // What still does not fit is cut at the row's end; what is shorter ends in blanks.
  row.text.resize(width, ' ');
  // StatusLine::draw reads an attribute for each byte of text, so both must end at the same
  // length.
  row.attributes.resize(width, spec.base);
  return row;
}

}  // namespace od::status_layout
