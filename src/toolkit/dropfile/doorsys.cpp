// DOOR.SYS: 31 or 52 lines; the only text format a BBS may read back after the door.
#include <string>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

bool graphics_word(std::string_view text) {
  return equals_without_case(text, "GR") || equals_without_case(text, "NG") ||
         equals_without_case(text, "7E");
}

// One writer leaves out line 5, so every later line sits one higher.
struct Layout {
  bool line5_missing = false;
  // The file line that holds field n; 0 (which reads as empty) for the missing line.
  std::size_t at(std::size_t n) const {
    if (!line5_missing || n < 5) return n;
    return n == 5 ? 0 : n - 1;
  }
};

// Sets `layout` as well as checking, and must run before any field is looked up through it.
// Reading and writing back both call it, so they agree on which line holds which field.
Error check_shape(const Lines& lines, std::string_view file_name, Layout& layout) {
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  layout.line5_missing = lines.has(20) && !graphics_word(lines[20]) && graphics_word(lines[19]);
  if (!com_port(lines[1]).valid) {
    return line_error(file_name, layout.at(1), "a comm port (COM0: to COMn:)");
  }
  if (lines.has(layout.at(4)) && !is_number(lines[layout.at(4)])) {
    return line_error(file_name, layout.at(4), "a node number");
  }
  // A number where the name belongs is refused; a blank name passes here and is left to take_name.
  if (lines.has(layout.at(10)) && is_number(lines[layout.at(10)])) {
    return line_error(file_name, layout.at(10), "a name");
  }
  if (lines.has(layout.at(15)) && !is_number(lines[layout.at(15)])) {
    return line_error(file_name, layout.at(15), "a security level");
  }
  if (lines.has(layout.at(20)) && !graphics_word(lines[layout.at(20)])) {
    return line_error(file_name, layout.at(20), "a graphics mode (GR, NG or 7E)");
  }
  return std::nullopt;
}

Error parse(std::string_view bytes, std::string_view file_name, Caller& caller) {
  Lines lines(bytes);
  Layout layout;
  if (Error error = check_shape(lines, file_name, layout)) return error;
  auto field = [&](std::size_t n) { return lines[layout.at(n)]; };

  if (Error error = take_name(file_name, {10, field(10)}, {36, field(36)}, caller)) return error;
  caller.location = field_text(trim_blanks(field(11)), Caller::kLocationSize);

  ComPort port = com_port(field(1));
  std::optional<std::int64_t> rate = leading_int(field(2));
  // Any one of three signs makes the session local: the port, the word LOCAL, or a rate of 0. A
  // missing rate is not one of them; it gives an unknown remote baud.
  bool local =
      port.local || equals_without_case(trim_blanks(field(2)), "LOCAL") || (rate && *rate == 0);
  caller.port = port.port;
  caller.baud = local ? 0 : rate ? clamp_baud(*rate) : kUnknownRemoteBaud;
  caller.baud_unknown = !local && !rate;
  take_node(field(4), caller);
  if (auto security = leading_int(field(15))) caller.security = clamp_u16(*security);
  caller.time_limit = std::chrono::minutes(
      time_limit(seconds_field(leading_int(field(18))), minutes_field(leading_int(field(19)))));
  // NG and 7E both turn ANSI off; an empty field keeps the earlier setting.
  if (!field(20).empty()) caller.ansi = equals_without_case(field(20), "GR");
  if (auto rows = rows_field(leading_int(field(21)))) caller.screen_length = *rows;
  if (!trim_blanks(field(35)).empty()) {
    caller.sysop_name = field_text(trim_blanks(field(35)), Caller::kSysopNameSize);
  }
  return std::nullopt;
}

// Seconds (line 18) and minutes (line 19) left, in the BBS's own numbers less what was used.
std::optional<std::string> write_back(std::string_view bytes, const TimeChange& change) {
  Lines lines(bytes);
  Layout layout;
  // The error text is dropped, so no file name is needed. A file that fails the shape check yields
  // no new text, since its time lines could not be located reliably.
  if (check_shape(lines, "", layout)) return std::nullopt;
  std::int64_t delta = change.minutes_granted - change.minutes_used;
  if (delta == 0) return std::nullopt;
  struct Edit {
    std::size_t line;
    std::int64_t per_minute;
  };
  std::string out;
  std::size_t copied = 0;
  // The edits must go in ascending line order, because `copied` only moves forward through the
  // bytes. A file too short for one of the lines just skips that edit.
  for (Edit edit : {Edit{layout.at(18), 60}, Edit{layout.at(19), 1}}) {
    if (edit.line == 0 || edit.line > lines.size()) continue;
    std::optional<std::int64_t> old_value = leading_int(lines[edit.line]);
    if (!old_value || *old_value < 0) continue;  // unknown or "unlimited": not ours to change
    // Everything between the edited lines is carried over byte for byte, so the other fields stay
    // as the BBS wrote them.
    out.append(bytes.substr(copied, lines.begin(edit.line) - copied));
    out += std::to_string(adjusted(*old_value, delta * edit.per_minute, 32767));
    copied = lines.end(edit.line);
  }
  // Still 0 means neither line was edited, so there is nothing to write.
  if (copied == 0) return std::nullopt;
  out.append(bytes.substr(copied));
  return out;
}

}  // namespace

const Module kDoorSysModule{Format::DoorSys, InfoType::DoorSys, "DOOR.SYS", parse, write_back};

}  // namespace od::dropfile::detail
