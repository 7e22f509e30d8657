/*
 * Each reader goes through its text once from the left, checks bounds before every access and
 * keeps nothing between calls.
 */
#include "toolkit/config/values.h"

namespace od::config {
namespace {

bool is_time_separator(char c) { return c == ':' || c == '.' || c == ',' || c == ';'; }

}  // namespace

std::int32_t read_number(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && !is_digit(text[i])) ++i;
  // Unsigned, because signed overflow would be undefined; 4294967297 wraps to 1.
  std::uint32_t value = 0;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
  }
  // A minus sign was skipped as a non-digit: "-5" gives 5.
  return static_cast<std::int32_t>(value);
}

Time read_time(std::string_view text) {
  Time time;
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  while (time.count < 3 && i < text.size() && is_digit(text[i])) {
    std::uint32_t value = 0;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      value = value * 10u + static_cast<std::uint32_t>(text[i] - '0');
    }
    time.part[time.count++] = value;
    // One separator at most: "10::30" stops at the second colon, with count 1 and end 3.
    if (i < text.size() && is_time_separator(text[i])) ++i;
  }
  time.end = i;
  return time;
}

bool read_yes_no(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i == text.size()) return false;
  // The first non-blank character alone decides: "yonder" is true too.
  switch (text[i]) {
    case '1':
    case 'Y':
    case 'y':
    case 'T':
    case 't':
    case 'G':
    case 'g':
      return true;
    default:
      return false;
  }
}

std::string name_form(std::string_view text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a blank starts a word: "ann-marie o'neil" becomes "Ann-marie O'neil".
    bool starts_word = i == 0 || is_blank(text[i - 1]);
    out[i] = starts_word ? to_upper_ascii(text[i]) : to_lower_ascii(text[i]);
  }
  return out;
}

}  // namespace od::config
