// SFDOORS.DAT: 32 lines, yes/no values as TRUE/FALSE.
#include <string>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

Error parse(std::string_view bytes, std::string_view file_name, Caller& caller) {
  Lines lines(bytes);
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  if (lines.has(1) && !is_number(lines[1])) return line_error(file_name, 1, "a user number");
  if (lines.has(5) && !is_number(lines[5])) return line_error(file_name, 5, "a rate");
  if (lines.has(7) && !is_number(lines[7])) return line_error(file_name, 7, "a number of minutes");
  if (lines.has(10) && !yes_no(lines[10])) return line_error(file_name, 10, "TRUE or FALSE");
  if (lines.has(11) && !is_number(lines[11])) return line_error(file_name, 11, "a security level");

  std::string_view name = trim_blanks(lines[2]);
  caller.name_from = "line 2";
  if (name.empty()) {
    name = trim_blanks(lines[4]);
    caller.name_from = "line 4";
  }
  if (name.empty()) return error_at(file_name, "names no caller (lines 2 and 4 are empty).");
  caller.name = field_text(name, Caller::kNameSize);
  caller.location = field_text(trim_blanks(lines[32]), Caller::kLocationSize);

  std::optional<std::int64_t> rate = leading_int(lines[5]);
  bool local = rate && *rate == 0;
  caller.baud = local ? 0 : rate ? clamp_baud(*rate) : kUnknownRemoteBaud;
  caller.baud_unknown = !local && !rate;
  caller.port = local ? 255 : com_port(lines[6]).port;
  caller.time_limit = std::chrono::minutes(time_limit(minutes_field(leading_int(lines[7]))));
  if (auto ansi = yes_no(lines[10])) caller.ansi = *ansi;
  if (auto security = leading_int(lines[11])) caller.security = clamp_u16(*security);
  take_node(lines[24], caller);
  return std::nullopt;
}

}  // namespace

// With no writer here, `write_back` in dropfile.cpp returns before it reads the file.
const Module kSfDoorsModule{Format::SfDoors, InfoType::SfDoors, "SFDOORS.DAT", parse, nullptr};

}  // namespace od::dropfile::detail
