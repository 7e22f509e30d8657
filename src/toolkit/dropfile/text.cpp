/*
 * Turns loosely written text fields into values within known ranges, and words the errors for
 * those that do not fit. A reader splits the file with `Lines`, tests a line's shape, then passes
 * its text through `leading_int` to a range helper. An empty optional means "unknown" along that
 * path, so the default is chosen only at the end, as in `time_limit`. No state is shared between
 * calls.
 */
#include <algorithm>
#include <limits>
#include <string>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

// Low enough that one more step of value * 10 + 9 still fits in 64 bits.
constexpr std::int64_t kSaturate = 1'000'000'000'000;

}  // namespace

// The stored lines are views into `bytes`, which must outlive this object. An empty line in the
// middle is kept, so later lines hold their numbers, while a final LF starts no further line.
Lines::Lines(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    std::size_t stop = lf == std::string_view::npos ? bytes.size() : lf;
    std::size_t end = stop;
    if (end > start && bytes[end - 1] == '\r') --end;
    // The span keeps trailing blanks that the text drops: "AB " with CR LF gives the text "AB" but
    // the span 0 to 3.
    std::size_t text_end = end;
    while (text_end > start && is_blank(bytes[text_end - 1])) --text_end;
    lines_.push_back(bytes.substr(start, text_end - start));
    spans_.emplace_back(start, end);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
}

// Also true when there are no lines at all, as for a file of zero bytes.
bool Lines::blank() const {
  return std::all_of(lines_.begin(), lines_.end(),
                     [](std::string_view line) { return trim_blanks(line).empty(); });
}

bool istarts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_without_case(text.substr(0, prefix.size()), prefix);
}

void take_node(std::string_view text, Caller& caller) {
  // The range is tested before the cast, since 65537 would otherwise wrap to node 1.
  if (auto node = leading_int(text); node && *node >= 1 && *node < 0xFFFF) {
    caller.node = static_cast<std::uint16_t>(*node);
  }
}

std::optional<std::int64_t> leading_int(std::string_view text) {
  text = trim_blanks(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // A digit must follow the optional sign, so "-" and ".5" give nothing, while "12.75" gives 12.
  if (text.empty() || !is_digit(text.front())) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) break;
    value = std::min(value * 10 + (c - '0'), kSaturate);
  }
  return negative ? -value : value;
}

// Stricter than `leading_int`, which reads 30 from "30 min": here the text after the digits may
// only be a point and more digits. "30." passes, ".5" does not.
bool is_number(std::string_view text) {
  text = trim_blanks(text);
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  if (digits == 0) return false;
  text.remove_prefix(digits);
  if (text.empty()) return true;
  if (text.front() != '.') return false;
  text.remove_prefix(1);
  return std::all_of(text.begin(), text.end(), is_digit);
}

// The whole text must match; an unknown word gives nothing, which callers can tell from a plain
// no.
std::optional<bool> yes_no(std::string_view text) {
  text = trim_blanks(text);
  for (std::string_view yes : {"Y", "YES", "TRUE", "1", "-1"}) {
    if (equals_without_case(text, yes)) return true;
  }
  for (std::string_view no : {"N", "NO", "FALSE", "0"}) {
    if (equals_without_case(text, no)) return false;
  }
  return std::nullopt;
}

std::string name_form(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = (i == 0 || out[i - 1] == ' ') ? to_upper_ascii(out[i]) : to_lower_ascii(out[i]);
  }
  return out;
}

std::optional<int> minutes_field(std::optional<std::int64_t> value) {
  if (!value || *value < 0) return std::nullopt;
  std::int64_t minutes = *value;
  // 5400 becomes 90 minutes, whereas 1441 is no multiple of 60 and is capped at 1440. Exactly 1440
  // is left alone.
  if (minutes > kMaxMinutes && minutes % 60 == 0) minutes /= 60;
  return static_cast<int>(std::min<std::int64_t>(minutes, kMaxMinutes));
}

std::optional<int> seconds_field(std::optional<std::int64_t> value) {
  if (!value || *value < 0) return std::nullopt;
  // Part minutes are dropped, so 119 seconds count as 1.
  return static_cast<int>(std::min<std::int64_t>(*value / 60, kMaxMinutes));
}

int time_limit(std::optional<int> a, std::optional<int> b) {
  if (a && b) return std::min(*a, *b);
  if (a) return *a;
  if (b) return *b;
  return kDefaultMinutes;
}

std::uint16_t clamp_u16(std::int64_t value) {
  return static_cast<std::uint16_t>(std::clamp<std::int64_t>(value, 0, 0xFFFF));
}

std::uint32_t clamp_baud(std::int64_t value) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::int16_t> rows_field(std::optional<std::int64_t> value) {
  if (!value || *value < kMinRows || *value > kMaxRows) return std::nullopt;
  return static_cast<std::int16_t>(*value);
}

ComPort com_port(std::string_view text) {
  text = trim_blanks(text);
  if (istarts_with(text, "COM")) text.remove_prefix(3);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  ComPort result;
  // `all_of` holds for empty text, hence the separate test; past this line `leading_int` must find
  // a number.
  if (text.empty() || !std::all_of(text.begin(), text.end(), is_digit)) return result;
  std::int64_t n = *leading_int(text);
  if (n > 255) return result;
  result.valid = true;
  result.local = n == 0;
  // "COM2:" gives port 1. For 0 the port stays 255 with `local` set, and 255 is the highest number
  // accepted, giving port 254.
  if (n > 0) result.port = static_cast<std::uint8_t>(n - 1);
  return result;
}

std::int64_t adjusted(std::int64_t old_value, std::int64_t delta, std::int64_t cap) {
  // 30 minutes with a delta of -45 give 0. An old value of 40000 under a cap of 32767 may stay at
  // 40000 but not grow.
  return std::clamp<std::int64_t>(old_value + delta, 0, std::max(old_value, cap));
}

std::string error_at(std::string_view file_name, std::string_view what) {
  std::string text(file_name);
  text += ": ";
  text += what;
  return text;
}

Error take_name(std::string_view file_name, NumberedLine real_name, NumberedLine alias,
                Caller& caller) {
  std::string_view real = trim_blanks(real_name.text);
  std::string_view other = trim_blanks(alias.text);
  if (real.empty() && other.empty()) {
    // The smaller number is named first because a format may put the alias line before the real
    // name.
    return error_at(file_name, "names no caller (lines " +
                                   std::to_string(std::min(real_name.n, alias.n)) + " and " +
                                   std::to_string(std::max(real_name.n, alias.n)) + " are empty).");
  }
  caller.name = field_text(real.empty() ? other : real, Caller::kNameSize);
  caller.name_from = "line " + std::to_string(real.empty() ? alias.n : real_name.n);
  caller.handle = field_text(other, Caller::kHandleSize);
  return std::nullopt;
}

std::string line_error(std::string_view file_name, std::size_t n, std::string_view what,
                       std::string_view why) {
  return error_at(file_name, "line " + std::to_string(n) + " is not " + std::string(what) + "; " +
                                 std::string(why) + ".");
}

}  // namespace od::dropfile::detail
