// CALLINFO.BBS: 36 lines (one writer stops at 31); the rate is a code, 5 meaning local.
#include <string>

#include "toolkit/dropfile_format.h"

namespace od::dropfile::detail {
namespace {

// Codes 0 to 7; 7 is "faster than 38400", taken as the next common rate.
constexpr std::uint32_t kRateOfCode[] = {2400, 300, 1200, 9600, 19200, 0, 38400, 57600};
constexpr std::int64_t kLocalCode = 5;

// Each check that can refuse the file comes before the first write to od, so a refused file leaves
// od as it was.
Error parse(std::string_view bytes, std::string_view file_name, od_control_t& od) {
  Lines lines(bytes);
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  auto wrong = [&](int n, const char* what) {
    return error_at(file_name,
                    "line " + std::to_string(n) + " is not " + what + "; the lines look shifted.");
  };
  std::optional<std::int64_t> code = leading_int(lines[2]);
  // The range matters beyond the message: the code later picks one of the eight entries of
  // kRateOfCode, and 8 would read past its end.
  if (lines.has(2) && (!is_number(lines[2]) || *code < 0 || *code > 7)) {
    return wrong(2, "a rate code (0 to 7)");
  }
  if (lines.has(4) && !is_number(lines[4])) return wrong(4, "a security level");
  if (lines.has(5) && !is_number(lines[5])) return wrong(5, "a number of minutes");
  std::string_view colour = trim(lines[6]);
  if (!colour.empty() && !iequals(colour, "COLOR") && !iequals(colour, "MONO")) {
    return wrong(6, "COLOR or MONO");
  }

  std::string_view name = trim(lines[1]);
  if (name.empty()) return error_at(file_name, "names no caller (line 1 is empty).");
  set_text(od.user_name, name);
  od.user_name_from = "line 1";
  set_text(od.user_location, trim(lines[3]));
  if (auto security = leading_int(lines[4])) od.user_security = clamp_u16(*security);
  od.user_timelimit = time_limit(minutes_field(leading_int(lines[5])));
  // Only COLOR or MONO gets this far, so a filled line other than COLOR means no ANSI; a blank one
  // keeps the value od already has.
  if (!colour.empty()) od.user_ansi = iequals(colour, "COLOR");
  if (auto rows = rows_field(leading_int(lines[23]))) od.user_screen_length = *rows;

  bool local = (code && *code == kLocalCode) || iequals(trim(lines[28]), "LOCAL");
  od.baud = local ? 0 : code ? kRateOfCode[*code] : kUnknownRemoteBaud;
  od.port = local ? 255 : com_port(lines[29]).port;
  take_node(lines[35], od);
  return std::nullopt;
}

}  // namespace

const Module kCallInfoModule{Format::CallInfo, InfoType::CallInfo, "CALLINFO.BBS", parse, nullptr};

}  // namespace od::dropfile::detail
