// ZIVUDI.CFG as any text, with a custom drop file beside it for CustomFileName to open.
#include <cstring>
#include <string>

#include "config/config_file.h"
#include "fuzz_support.h"
#include "toolkit/od_control.h"

namespace {

constexpr char kCustomDropFile[] =
    "COM2:\r\n38400\r\nJohn Smith\r\n1440\r\nY\r\n25\r\nalpha beta\n\n"
    "\xFF\xFE weird \x01\r\n-12\r\n99999999999999999999\r\n";

template <std::size_t N>
bool terminated(const char (&field)[N]) {
  return std::memchr(field, '\0', N) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& dir = fuzz::scratch_dir();
  static const bool ready = [&] {
    fuzz::write_file(dir / "CUSTOM.TXT", fuzz::bytes_of(kCustomDropFile));
    return true;
  }();
  (void)ready;

  od::od_control_t od;
  od::ConfigSettings settings;
  od::config::Environment env;
  env.current_dir = dir;
  env.weekday = static_cast<int>(size % 7);  // every day's paging line gets its turn
  env.getenv = [size](std::string_view name) -> std::optional<std::string> {
    if (name == "TASK" && size % 3 == 0) return "7";
    return std::nullopt;
  };
  od::config::fill_default_words(od);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  od::config::read_config_text(text, od, settings, env);
  od::config::settle_node(od, settings, env);
  od::config::apply_after_dropfile(od, settings);

  FUZZ_CHECK(terminated(od.user_name));
  FUZZ_CHECK(terminated(od.user_handle));
  FUZZ_CHECK(terminated(od.user_location));
  FUZZ_CHECK(terminated(settings.door_dir));
  FUZZ_CHECK(terminated(settings.sysop_name));
  FUZZ_CHECK(od.od_inactivity >= 0);
  return 0;
}
