// ZIVUDI.CFG as any text, with a custom drop file beside it for CustomFileName to open.
#include <string>

#include "caller_checks.h"
#include "fuzz_support.h"
#include "toolkit/config/config_file.h"

namespace {

// Parses the input bytes as configuration text, checks the limits the settings must keep, then
// reads this fixed drop file with the custom layout those settings hold, checking the caller if
// one comes back.
constexpr char kCustomDropFile[] =
    "COM2:\r\n38400\r\nJohn Smith\r\n1440\r\nY\r\n25\r\nalpha beta\n\n"
    "\xFF\xFE weird \x01\r\n-12\r\n99999999999999999999\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& dir = fuzz::scratch_dir();
  // A static initialiser runs once per process, so later inputs reuse the file already written.
  static const bool ready = [&] {
    fuzz::write_file(dir / "CUSTOM.TXT", fuzz::bytes_of(kCustomDropFile));
    return true;
  }();
  (void)ready;

  std::string_view text(reinterpret_cast<const char*>(data), size);
  od::Settings settings = od::config::read_config_text(text);
  FUZZ_CHECK(!settings.inactivity || settings.inactivity->count() > 0);
  FUZZ_CHECK(!settings.max_door_time ||
             (settings.max_door_time->count() >= 1 && settings.max_door_time->count() <= 1440));
  FUZZ_CHECK(settings.locked_bps != 1u);
  for (const auto& candidate : settings.custom.candidates) {
    // Equality is allowed: with 3 lines, a first_line of 3 passes and 4 fails.
    FUZZ_CHECK(candidate.first_line <= settings.custom.lines.size());
  }

  od::config::CustomSearch search{fuzz::fuzz_files(), dir,
                                  [size](std::string_view name) -> std::optional<std::string> {
                                    // The answer depends only on the name and the input's size, so
                                    // a failing input repeats: size 6 gives ".", size 7 gives
                                    // nothing.
                                    if (name == "RA" && size % 3 == 0) return ".";
                                    return std::nullopt;
                                  }};
  std::optional<od::Caller> custom = od::config::read_custom_dropfile(settings.custom, "", search);
  if (custom) {
    fuzz::check_caller_texts(*custom);
    FUZZ_CHECK(custom->info_type == od::InfoType::Custom);
    FUZZ_CHECK(custom->time_limit.count() != 0);
  }
  return 0;
}
