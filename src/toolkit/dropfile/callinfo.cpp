// CALLINFO.BBS: 36 lines (one writer stops at 31); the rate is a code, 5 meaning local.
#include <string>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

// Codes 0 to 7; 7 is "faster than 38400", taken as the next common rate.
constexpr std::uint32_t kRateOfCode[] = {2400, 300, 1200, 9600, 19200, 0, 38400, 57600};
constexpr std::int64_t kLocalCode = 5;

// All the checks run before the first assignment, so a file refused here leaves the caller record
// as it was.
Error parse(std::string_view bytes, std::string_view file_name, Caller& caller) {
  Lines lines(bytes);
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  std::optional<std::int64_t> code = leading_int(lines[2]);
  // is_number comes before the dereferences, which need a value. The 0 to 7 bound also keeps the
  // code inside the eight entries of kRateOfCode, which it indexes further down.
  if (lines.has(2) && (!is_number(lines[2]) || *code < 0 || *code > 7)) {
    return line_error(file_name, 2, "a rate code (0 to 7)");
  }
  if (lines.has(4) && !is_number(lines[4])) return line_error(file_name, 4, "a security level");
  if (lines.has(5) && !is_number(lines[5])) return line_error(file_name, 5, "a number of minutes");
  std::string_view colour = trim_blanks(lines[6]);
  if (!colour.empty() && !equals_without_case(colour, "COLOR") &&
      !equals_without_case(colour, "MONO")) {
    return line_error(file_name, 6, "COLOR or MONO");
  }

  std::string_view name = trim_blanks(lines[1]);
  if (name.empty()) return error_at(file_name, "names no caller (line 1 is empty).");
  caller.name = field_text(name, Caller::kNameSize);
  caller.name_from = "line 1";
  caller.location = field_text(trim_blanks(lines[3]), Caller::kLocationSize);
  if (auto security = leading_int(lines[4])) caller.security = clamp_u16(*security);
  caller.time_limit = std::chrono::minutes(time_limit(minutes_field(leading_int(lines[5]))));
  if (!colour.empty()) caller.ansi = equals_without_case(colour, "COLOR");
  if (auto rows = rows_field(leading_int(lines[23]))) caller.screen_length = *rows;

  bool local =
      (code && *code == kLocalCode) || equals_without_case(trim_blanks(lines[28]), "LOCAL");
  // Code 3 gives 9600; code 5 gives 0 through `local`, before the table is consulted. With no code
  // and no LOCAL the caller counts as remote, at kUnknownRemoteBaud with baud_unknown set.
  caller.baud = local ? 0 : code ? kRateOfCode[*code] : kUnknownRemoteBaud;
  caller.baud_unknown = !local && !code;
  caller.port = local ? 255 : com_port(lines[29]).port;
  take_node(lines[35], caller);
  return std::nullopt;
}

}  // namespace

const Module kCallInfoModule{Format::CallInfo, InfoType::CallInfo, "CALLINFO.BBS", parse, nullptr};

}  // namespace od::dropfile::detail
