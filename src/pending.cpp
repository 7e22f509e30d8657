// TEMPORARY: placeholders until the configuration, drop-file and adventure modules land.
#include "adventure/adventure.h"
#include "config/config_file.h"
#include "toolkit/dropfile.h"

namespace od::config {
void fill_default_words(od_control_t&) {}
void read_config_file(od_control_t&, ConfigSettings&, const Environment&) {}
void settle_node(od_control_t&, ConfigSettings&, const Environment&) {}
void finish_custom_dropfile(od_control_t&) {}
void apply_after_dropfile(od_control_t&, const ConfigSettings&) {}
}  // namespace od::config
namespace od::dropfile {
std::optional<Found> find(const std::filesystem::path&, const std::filesystem::path&,
                          std::uint16_t) {
  return std::nullopt;
}
std::optional<std::string> read(const Found&, od_control_t&) { return std::nullopt; }
std::optional<std::string> write_back(const Found&, const od_control_t&, int) {
  return std::nullopt;
}
}  // namespace od::dropfile
namespace quilby {
void run_adventure(Visit& visit) {
  visit.clear_screen();
  visit.get_key("R");
  visit.end();
}
}  // namespace quilby
