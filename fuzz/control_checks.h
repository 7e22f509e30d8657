// What any reader must leave in the control record: every text field ends within its size.
#pragma once

#include <cstring>

#include "fuzz_support.h"
#include "toolkit/od_control.h"

namespace fuzz {

// Looks for a zero byte in a control record's text arrays, taking each size from the array's type,
// so a field filled to its last byte is caught.
template <std::size_t N>
bool terminated(const char (&field)[N]) {
  // The search stops after N bytes: with N of 4, "abc" and its zero pass, four letters fail.
  return std::memchr(field, '\0', N) != nullptr;
}

template <std::size_t Rows, std::size_t N>
bool terminated(const char (&table)[Rows][N]) {
  for (const auto& row : table) {
    // A row is a one-dimensional array, so this calls the overload above.
    if (!terminated(row)) return false;
  }
  return true;
}

inline void check_control_texts(const od::od_control_t& od) {
  FUZZ_CHECK(terminated(od.info_path));
  FUZZ_CHECK(terminated(od.od_prog_name));
  FUZZ_CHECK(terminated(od.od_config_filename));
  FUZZ_CHECK(terminated(od.user_name));
  FUZZ_CHECK(terminated(od.user_handle));
  FUZZ_CHECK(terminated(od.user_location));
  FUZZ_CHECK(terminated(od.sysop_name));
  FUZZ_CHECK(terminated(od.system_name));
  FUZZ_CHECK(terminated(od.od_dropfile_path));
  FUZZ_CHECK(terminated(od.od_cfg_text));
  FUZZ_CHECK(terminated(od.od_cfg_lines));
  FUZZ_CHECK(terminated(od.od_colour_names));
  FUZZ_CHECK(terminated(od.od_logfile_name));
  FUZZ_CHECK(terminated(od.od_swapping_path));
}

}  // namespace fuzz
