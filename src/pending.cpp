// TEMPORARY: placeholders until the configuration, drop-file and adventure modules land.
#include "toolkit/dropfile.h"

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
