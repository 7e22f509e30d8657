// DORINFOx.DEF: 13 lines, names often in capitals; the node is in the file name, not the file.
#include <string>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

// First and last name joined by one blank, in name form; a blank or "NLN" last name is left out.
std::string joined_name(std::string_view first, std::string_view last) {
  std::string name(trim_blanks(first));
  last = trim_blanks(last);
  if (!last.empty() && !equals_without_case(last, "NLN")) {
    if (!name.empty()) name += ' ';
    name += last;
  }
  return name_form(name);
}

// `57600`, `57600 BAUD`, `0 BAUD-R,N,8,1`, `57600,N,8,1`: the rate, perhaps the word, perhaps
// the parity part. A shifted file puts a name, a port or a location here instead.
bool is_rate_line(std::string_view text) {
  text = trim_blanks(text);
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return false;
  std::string_view rest = trim_blanks(text.substr(digits));
  if (istarts_with(rest, "BAUD")) {
    rest.remove_prefix(4);
    if (istarts_with(rest, "-R")) rest.remove_prefix(2);
    rest = trim_blanks(rest);
  }
  return rest.empty() || rest.front() == ',';
}

Error parse(std::string_view bytes, std::string_view file_name, Caller& caller) {
  Lines lines(bytes);
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  ComPort port = com_port(lines[4]);
  if (lines.has(4) && !port.valid) return line_error(file_name, 4, "a comm port (COM0 to COMn)");
  if (lines.has(5) && !is_rate_line(lines[5])) {
    return line_error(file_name, 5, "a rate (\"<rate>\" or \"<rate> BAUD,N,8,1\")");
  }
  std::optional<std::int64_t> graphics = leading_int(lines[10]);
  if (lines.has(10) && (!is_number(lines[10]) || *graphics < 0 || *graphics > 3)) {
    return line_error(file_name, 10, "a graphics mode (0 to 3)");
  }
  if (lines.has(11) && !is_number(lines[11])) return line_error(file_name, 11, "a security level");
  if (lines.has(12) && !is_number(lines[12])) {
    return line_error(file_name, 12, "a number of minutes");
  }

  std::string name = joined_name(lines[7], lines[8]);
  if (name.empty()) return error_at(file_name, "names no caller (lines 7 and 8 are empty).");
  caller.name = field_text(name, Caller::kNameSize);
  caller.name_from = "lines 7 and 8";
  caller.location = field_text(trim_blanks(lines[9]), Caller::kLocationSize);
  if (lines.has(1)) caller.system_name = field_text(trim_blanks(lines[1]), Caller::kSystemNameSize);
  if (lines.has(2)) {
    caller.sysop_name = field_text(joined_name(lines[2], lines[3]), Caller::kSysopNameSize);
  }

  std::optional<std::int64_t> rate = leading_int(lines[5]);
  bool local = port.local || (rate && *rate == 0);
  caller.port = port.port;
  caller.baud = local ? 0 : rate ? clamp_baud(*rate) : kUnknownRemoteBaud;
  caller.baud_unknown = !local && !rate;
  // 1 and 2 are both ANSI by the writers' two conventions; 3 (RIP) implies it. AVATAR is never
  // assumed from this file.
  if (graphics) caller.ansi = *graphics >= 1;
  if (auto security = leading_int(lines[11])) caller.security = clamp_u16(*security);
  caller.time_limit = std::chrono::minutes(time_limit(minutes_field(leading_int(lines[12]))));
  return std::nullopt;
}

}  // namespace

const Module kDorinfoModule{Format::Dorinfo, InfoType::Dorinfo, "DORINFO1.DEF", parse, nullptr};

}  // namespace od::dropfile::detail
