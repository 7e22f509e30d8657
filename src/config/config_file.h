// The configuration file and the custom drop file it may describe.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/od_control.h"

namespace od::config {

// What the reader needs from outside: where relative names start, today's weekday for the
// paging hours, and the environment (TASK, RA, QUICK, PCB, BBS).
struct Environment {
  std::filesystem::path current_dir;
  int weekday = 0;  // 0 is Sunday
  std::function<std::optional<std::string>(std::string_view)> getenv;
};

// Puts the built-in words into every empty entry of the keyword, custom-line and colour tables.
void fill_default_words(od_control_t& od);

// Reads od.od_config_filename (relative names start at env.current_dir); a missing file leaves
// everything as it was and sets od.od_error.
void read_config_file(od_control_t& od, ConfigSettings& settings, const Environment& env);
// The same reader over text already in memory.
void read_config_text(std::string_view text, od_control_t& od, ConfigSettings& settings,
                      const Environment& env);

// Chooses od.od_node from the Node setting or the TASK variable.
void settle_node(od_control_t& od, ConfigSettings& settings, const Environment& env);

// Start-up proper of a session whose details came from a custom drop file.
void finish_custom_dropfile(od_control_t& od);

// The settings that override what the drop file said.
void apply_after_dropfile(od_control_t& od, const ConfigSettings& settings);

// Styles of the sysop's status line.
enum class Personality { Standard, RemoteAccess, Wildcat, PcBoard };
// The style the Personality setting names; the standard one when od.od_mps is off or the name
// matches no style.
Personality chosen_personality(const od_control_t& od, const ConfigSettings& settings);

}  // namespace od::config
