// How the values of configuration lines and custom drop-file lines are read. None of these
// fails: text that does not parse reads as 0, no, or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace od::config {

// Skips everything up to the first decimal digit, then reads a decimal number. Digits past
// 32 bits wrap, so a setting's width is then taken by cutting the result.
std::int32_t read_number(std::string_view text);

// Up to three numbers, each followed by at most one of ":", ".", ",", ";".
struct Time {
  int count = 0;  // how many numbers were read
  std::uint32_t part[3] = {0, 0, 0};
  std::size_t end = 0;  // the first character that is not part of the time
};
// Leading blanks are skipped; a time that begins with anything but a digit reads as no numbers.
Time read_time(std::string_view text);

bool read_yes_no(std::string_view text);

// All small letters, then capitals at the start and after every blank.
std::string name_form(std::string_view text);

}  // namespace od::config
