// CHAIN.TXT: 30 to 32 lines (a few writers add more); lines 20 and on are less reliable.
#include <string>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

// One BBS writes a file of this name in a layout of its own; the checks below catch it.
constexpr const char* kOtherLayout = "the file does not follow the CHAIN.TXT layout";

Error parse(std::string_view bytes, std::string_view file_name, Caller& caller) {
  Lines lines(bytes);
  if (lines.blank()) return error_at(file_name, "the file is empty.");
  // A line that is not there passes, since the file may be short; one that is there must be a
  // number within both bounds, ends included. is_number is tested first because the dereferences
  // need a value.
  auto in_range = [&](int n, std::int64_t low, std::int64_t high) {
    std::optional<std::int64_t> value = leading_int(lines[n]);
    return !lines.has(n) || (is_number(lines[n]) && *value >= low && *value <= high);
  };
  if (lines.has(1) && !is_number(lines[1])) {
    return line_error(file_name, 1, "a user number", kOtherLayout);
  }
  if (!in_range(9, 20, 255)) {
    return line_error(file_name, 9, "a number of screen columns", kOtherLayout);
  }
  if (!in_range(10, kMinRows, kMaxRows)) {
    return line_error(file_name, 10, "a number of screen rows", kOtherLayout);
  }
  for (int n = 12; n <= 15; ++n) {
    if (!in_range(n, 0, 1)) return line_error(file_name, n, "0 or 1", kOtherLayout);
  }
  if (lines.has(16) && !is_number(lines[16])) {
    return line_error(file_name, 16, "a number of seconds", kOtherLayout);
  }

  if (Error error = take_name(file_name, {3, lines[3]}, {2, lines[2]}, caller)) return error;

  if (auto rows = rows_field(leading_int(lines[10]))) caller.screen_length = *rows;
  if (auto security = leading_int(lines[11])) caller.security = clamp_u16(*security);
  if (lines.has(14)) caller.ansi = *leading_int(lines[14]) == 1;
  caller.time_limit = std::chrono::minutes(time_limit(seconds_field(leading_int(lines[16]))));

  std::optional<std::int64_t> rate = leading_int(lines[20]);
  // A rate of 0 counts as no rate, so it never reaches clamp_baud.
  bool has_rate = rate && *rate > 0;
  bool local = equals_without_case(trim_blanks(lines[20]), "KB") ||
               (lines.has(15) ? *leading_int(lines[15]) == 0 : !has_rate);
  caller.baud = local ? 0 : has_rate ? clamp_baud(*rate) : kUnknownRemoteBaud;
  caller.baud_unknown = !local && !has_rate;
  caller.port = local ? 255 : com_port(lines[21]).port;
  if (lines.has(22))
    caller.system_name = field_text(trim_blanks(lines[22]), Caller::kSystemNameSize);
  if (lines.has(23)) caller.sysop_name = field_text(trim_blanks(lines[23]), Caller::kSysopNameSize);
  return std::nullopt;
}

}  // namespace

const Module kChainModule{Format::Chain, InfoType::Chain, "CHAIN.TXT", parse, nullptr};

}  // namespace od::dropfile::detail
