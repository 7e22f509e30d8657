#include "toolkit/outgoing_text.h"

namespace od {

void OutgoingText::open(od::Line& line, bool utf8) {
  line_ = &line;
  writer_.set_utf8(utf8);
}

void OutgoingText::text(std::string_view text, Record record) {
  if (text.empty()) return;
  if (record == Record::Keep) record_.text(text);
  writer_.text(pending_, text);
  at_line_start_ = text.back() == '\r' || text.back() == '\n';
  std::size_t end = text.find_last_of("\n\r");
  if (end != std::string_view::npos) {
    current_line_ = {writer_.attribute(), {}};
    text.remove_prefix(end + 1);
  }
  if (!text.empty()) current_line_.pieces.push_back({false, 0, std::string(text)});
}

void OutgoingText::attribute(std::uint8_t attribute, Record record) {
  writer_.set_attribute(attribute);
  if (record == Record::Keep) record_.attribute(attribute);
  current_line_.pieces.push_back({true, attribute, {}});
}

void OutgoingText::clear_screen(Record record) {
  writer_.clear_screen(pending_);
  if (record == Record::Keep) record_.cleared();
  at_line_start_ = true;
  current_line_ = {writer_.attribute(), {}};
}

// Texts wait until the door waits, so a screen leaves in one write: fewer packets, and TCP does
// not hold a screen's tail back until the caller acknowledges its head.
bool OutgoingText::flush() {
  writer_.show_attribute(pending_);  // a write leaves the terminal in the door's attribute
  if (pending_.empty()) return true;
  std::string out;
  out.swap(pending_);
  return line_ == nullptr || line_->write(out);
}

}  // namespace od
