/*
 * Sysop and caller type into one shared line, and each call returns the coloured pieces to show
 * instead of printing them. The line is kept as cells with their colours, which is what lets a
 * backspace or a word wrap undo what is on the screen. Asking and leaving only mark the state;
 * open and close carry the change out and take the times the length is measured from.
 */
#include "toolkit/chat.h"

#include "toolkit/input_filter.h"

namespace od {
namespace {

constexpr const char* kLineEnd = "\n\r";
// Steps back, blanks the character, and steps back again onto the blank.
constexpr const char* kRubOut = "\b \b";

bool is_backspace(int key) { return key == 0x08 || key == 0x7F; }
bool is_text(int key) { return key >= 0x20 && key < 0x7F; }

// Adds `text` in `attribute`, joining it to the last piece when the colour is the same.
void add(std::vector<ChatPiece>& out, std::uint8_t attribute, std::string_view text) {
  if (!out.empty() && out.back().attribute == attribute) {
    out.back().text += text;
  } else {
    out.push_back({attribute, std::string(text)});
  }
}

std::string count(std::int64_t n, const char* unit) {
  return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

void Chat::ask() {
  if (state_ == State::Closed) {
    state_ = State::Wanted;
  } else {
    leave();
  }
}

void Chat::leave() {
  if (is_open()) state_ = State::Closing;
}

std::vector<ChatPiece> Chat::open(std::int64_t now_ms) {
  state_ = State::Open;
  opened_ms_ = now_ms;
  line_.clear();
  return {{colours_.sysop, "\n\r\n\rThe sysop is here to chat with you.\n\r\n\r"}};
}

std::vector<ChatPiece> Chat::farewell() const {
  return {{colours_.sysop, "\n\r\n\rThe sysop has gone; back to where you were.\n\r"}};
}

void Chat::close(std::int64_t now_ms) {
  state_ = State::Closed;
  closed_ms_ = now_ms;
  line_.clear();
}

std::int64_t Chat::length_ms(std::int64_t now_ms) const {
  // An open chat is measured up to now; once closed, its length stands still.
  return (is_open() ? now_ms : closed_ms_) - opened_ms_;
}

std::vector<ChatPiece> Chat::key(Side side, int key) {
  std::vector<ChatPiece> out;
  if (!is_open()) return out;
  std::uint8_t colour = side == Side::Sysop ? colours_.sysop : colours_.caller;
  if (key == kKeyEnter) {
    add(out, colour, kLineEnd);
    line_.clear();
    return out;
  }
  if (is_backspace(key)) {
    if (!line_.empty()) {
      // Either side may erase the other's text, so the rub-out takes the erased cell's colour, not
      // the typist's. On an empty line nothing happens: the row above is out of reach.
      add(out, line_.back().attribute, kRubOut);
      line_.pop_back();
    }
    return out;
  }
  // Every other key is dropped, so each cell stands for one printable ASCII character.
  if (!is_text(key)) return out;
  char c = static_cast<char>(key);
  if (line_.size() >= usable_) {
    if (c == ' ') {  // a blank at the end of a full line only ends it
      add(out, colour, kLineEnd);
      line_.clear();
      return out;
    }
    // The word being typed moves to the next line whole, unless it fills a line by itself.
    std::size_t start = line_.size();
    while (start > 0 && line_[start - 1].c != ' ') --start;
    // With room for 10, typing t after "see the ca" finds start at 8: "ca" is rubbed out, written
    // again on the next line, and the t follows it. After a blank the word is empty and only the
    // line ends.
    std::vector<Cell> word(line_.begin() + static_cast<std::ptrdiff_t>(start), line_.end());
    if (start == 0) word.clear();
    // Backwards, so each rub-out has the colour of the cell it erases.
    for (auto cell = word.rbegin(); cell != word.rend(); ++cell) add(out, cell->attribute, kRubOut);
    add(out, colour, kLineEnd);
    line_.clear();
    for (const Cell& cell : word) {
      add(out, cell.attribute, std::string_view(&cell.c, 1));
      line_.push_back(cell);
    }
  }
  add(out, colour, std::string_view(&c, 1));
  line_.push_back({c, colour});
  return out;
}

// Part seconds are dropped: 59999 gives "59 seconds", 60000 "1 minute" and 61500 "1 minute 1
// second".
std::string chat_length_text(std::int64_t ms) {
  std::int64_t seconds = ms / 1000;
  if (seconds < 60) return count(seconds, "second");
  std::string minutes = count(seconds / 60, "minute");
  return seconds % 60 == 0 ? minutes : minutes + " " + count(seconds % 60, "second");
}

}  // namespace od
