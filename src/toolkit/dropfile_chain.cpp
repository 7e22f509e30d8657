// CHAIN.TXT: 30 to 32 lines (a few writers add more); lines 20 and on are less reliable.
#include <string>

#include "toolkit/dropfile_format.h"

namespace od::dropfile::detail {
namespace {

// The layout checks and the search for a name finish before od is first written, so a refusal
// changes nothing in it.
Error parse(std::string_view bytes, std::string_view file_name, od_control_t& od) {
  Lines lines(bytes);
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  // One BBS writes a file of this name in a layout of its own; these catch it.
  auto wrong = [&](int n, const char* what) {
    return error_at(file_name, "line " + std::to_string(n) + " is not " + what +
                                   "; the file does not follow the CHAIN.TXT layout.");
  };
  // An absent line passes, since short files are accepted; a present one must be a number within
  // both bounds, which are included.
  auto in_range = [&](int n, std::int64_t low, std::int64_t high) {
    std::optional<std::int64_t> value = leading_int(lines[n]);
    return !lines.has(n) || (is_number(lines[n]) && *value >= low && *value <= high);
  };
  if (lines.has(1) && !is_number(lines[1])) return wrong(1, "a user number");
  if (!in_range(9, 20, 255)) return wrong(9, "a number of screen columns");
  if (!in_range(10, kMinRows, kMaxRows)) return wrong(10, "a number of screen rows");
  for (int n = 12; n <= 15; ++n) {
    if (!in_range(n, 0, 1)) return wrong(n, "0 or 1");
  }
  if (lines.has(16) && !is_number(lines[16])) return wrong(16, "a number of seconds");

  std::string_view alias = trim(lines[2]);
  std::string_view real_name = trim(lines[3]);
  if (real_name.empty() && alias.empty()) {
    return error_at(file_name, "names no caller (lines 2 and 3 are empty).");
  }
  set_text(od.user_name, real_name.empty() ? alias : real_name);
  od.user_name_from = real_name.empty() ? "line 2" : "line 3";
  set_text(od.user_handle, alias);

  if (auto rows = rows_field(leading_int(lines[10]))) od.user_screen_length = *rows;
  if (auto security = leading_int(lines[11])) od.user_security = clamp_u16(*security);
  if (lines.has(14)) od.user_ansi = *leading_int(lines[14]) == 1;
  od.user_timelimit = time_limit(seconds_field(leading_int(lines[16])));

  std::optional<std::int64_t> rate = leading_int(lines[20]);
  bool has_rate = rate && *rate > 0;
  bool local =
      iequals(trim(lines[20]), "KB") || (lines.has(15) ? *leading_int(lines[15]) == 0 : !has_rate);
  od.baud = local ? 0 : has_rate ? clamp_baud(*rate) : kUnknownRemoteBaud;
  od.port = local ? 255 : com_port(lines[21]).port;
  if (lines.has(22)) set_text(od.system_name, trim(lines[22]));
  if (lines.has(23)) set_text(od.sysop_name, trim(lines[23]));
  return std::nullopt;
}

}  // namespace

const Module kChainModule{Format::Chain, InfoType::Chain, "CHAIN.TXT", parse, nullptr};

}  // namespace od::dropfile::detail
