/*
 * Keeps a bounded replay of the screen: runs of text, one per colour, with the colour at the start
 * and the one in force now. Clears, colours and texts must be reported in the order they happened,
 * and redraw() hands them back as pieces. Once the text outgrows kMostText, only the cursor's line
 * can be drawn until the next clear.
 */
#include "toolkit/screen_record.h"

namespace od {
namespace {

// Where the last line begins: just after the last line end of `text`, or npos.
std::size_t after_last_line_end(std::string_view text) {
  std::size_t end = text.find_last_of("\n\r");
  return end == std::string_view::npos ? end : end + 1;
}

}  // namespace

void ScreenRecord::cleared() {
  since_clear_ = true;
  start_attribute_ = attribute_;
  pieces_.clear();
  size_ = 0;
}

void ScreenRecord::attribute(std::uint8_t attribute) { attribute_ = attribute; }

void ScreenRecord::text(std::string_view text) {
  if (text.empty()) return;
  // A colour change alone stores no piece; "a" and then "b" in the same colour become one piece
  // "ab".
  if (!pieces_.empty() && pieces_.back().attribute == attribute_) {
    pieces_.back().text += text;
  } else {
    pieces_.push_back({attribute_, std::string(text)});
  }
  size_ += text.size();
  if (size_ > kMostText) keep_last_line();
}

void ScreenRecord::keep_last_line() {
  since_clear_ = false;
  for (std::size_t i = pieces_.size(); i-- > 0;) {
    std::size_t start = after_last_line_end(pieces_[i].text);
    if (start == std::string::npos) continue;
    pieces_[i].text.erase(0, start);
    // From "x", "ab\ncd" and "ef" this leaves "cd" and "ef".
    pieces_.erase(pieces_.begin(), pieces_.begin() + static_cast<std::ptrdiff_t>(i));
    break;
  }
  size_ = 0;
  for (const Piece& p : pieces_) size_ += p.text.size();
  // A line longer than the limit on its own keeps its end.
  if (size_ > kMostText && !pieces_.empty()) {
    std::string& first = pieces_.front().text;
    first.erase(0, std::min(first.size(), size_ - kMostText));
    size_ = kMostText;
  }
  start_attribute_ = pieces_.empty() ? attribute_ : pieces_.front().attribute;
}

ScreenRecord::Redraw ScreenRecord::redraw(bool may_clear) const {
  if (since_clear_ && may_clear) return {true, start_attribute_, pieces_, attribute_};
  Redraw line{false, start_attribute_, {}, attribute_};
  std::size_t i = pieces_.size();
  std::size_t start = std::string::npos;
  while (i-- > 0) {
    start = after_last_line_end(pieces_[i].text);
    if (start != std::string::npos) break;
  }
  // `i` has wrapped below zero here, so this must return before it serves as an index.
  if (start == std::string::npos) {  // no line end at all: it is all on the cursor's line
    line.pieces = pieces_;
    return line;
  }
  if (start < pieces_[i].text.size()) {
    line.pieces.push_back({pieces_[i].attribute, pieces_[i].text.substr(start)});
  }
  line.pieces.insert(line.pieces.end(), pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                     pieces_.end());
  return line;
}

}  // namespace od
