// A whole session fed any keys and asked to print any texts: the prompts take only what they
// allow, and the caller never gets a byte 0xFF (or, in a local session on a UTF-8 console,
// broken UTF-8).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "support/fake_platform.h"
#include "toolkit/door.h"

namespace {

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    std::size_t more = c < 0x80             ? 0
                       : (c & 0xE0) == 0xC0 ? 1
                       : (c & 0xF0) == 0xE0 ? 2
                       : (c & 0xF8) == 0xF0 ? 3
                                            : 4;
    if (more == 4 || c == 0xC0 || c == 0xC1 || i + more >= text.size() + (more == 0)) {
      return false;
    }
    for (std::size_t k = 1; k <= more; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += more + 1;
  }
  return true;
}

void check_line_input(od::Door& door, fuzz::Reader& in) {
  int length = 1 + in.byte() % 80;
  unsigned char lowest = in.byte();
  unsigned char highest = in.byte();
  constexpr char kGuard = '\xA5';
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1 + 16, kGuard);
  door.od_input_str(buffer.data(), length, lowest, highest);
  // The text and its zero fit in length + 1; nothing after them is touched.
  FUZZ_CHECK(
      std::all_of(buffer.begin() + length + 1, buffer.end(), [](char c) { return c == kGuard; }));
  std::size_t held = ::strnlen(buffer.data(), static_cast<std::size_t>(length) + 1);
  FUZZ_CHECK(held <= static_cast<std::size_t>(length));
  for (std::size_t i = 0; i < held; ++i) {
    auto c = static_cast<unsigned char>(buffer[i]);
    FUZZ_CHECK(c >= lowest && c <= highest);
  }
}

void session(od::Door& door, const od::StartUp& start, test::FakePlatform& platform,
             fuzz::Reader& in) {
  door.od_init(start);
  door.od_autodetect(0);
  while (!in.empty()) {
    switch (in.byte() % 6) {
      case 0: {
        std::string text(in.bytes(in.byte() * 3u));
        door.od_printf("%s", text.c_str());
        break;
      }
      case 1:
        platform.line.send(std::string(in.bytes(1 + in.byte())));
        break;
      case 2: {
        std::string keys(in.bytes(1 + in.byte() % 8));
        char answer = door.od_get_answer(keys);
        FUZZ_CHECK(keys.find(answer) != std::string::npos);
        break;
      }
      case 3:
        check_line_input(door, in);
        break;
      case 4:
        door.od_set_attrib(in.byte());
        door.od_clr_scr();
        break;
      case 5: {
        int key = door.od_get_key();
        FUZZ_CHECK(key >= 0 && key <= od::kKeyExtended && key != 0x0A);
        break;
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  std::uint8_t mode = in.byte();
  const std::filesystem::path& dir = fuzz::scratch_dir();
  auto platform = std::make_unique<test::FakePlatform>(dir);
  platform->utf8 = mode & 1;
  // An AVATAR caller, or one who wants no clears, comes from a drop file; else a local session.
  bool avatar = mode & 2;
  bool no_clearing = mode & 4;
  od::StartUp start;
  start.local = !avatar && !no_clearing;
  static bool written[8] = {};
  std::string name = "CUSTOM" + std::to_string(mode & 6);
  if (!start.local && !std::exchange(written[mode & 6], true)) {
    fuzz::write_file(
        dir / (name + ".CFG"),
        fuzz::bytes_of("CustomFileName " + name +
                       ".TXT\nCustomFileLine AVATAR\nCustomFileLine ScreenClearing\n"));
    fuzz::write_file(dir / (name + ".TXT"), fuzz::bytes_of(std::string(avatar ? "Y" : "N") + "\n" +
                                                           (no_clearing ? "N" : "Y") + "\n"));
  }
  if (!start.local) start.config_file = name + ".CFG";
  auto door = std::make_unique<od::Door>(*platform);
  try {
    session(*door, start, *platform, in);
  } catch (const od::VisitOver&) {
    // The caller ran out of keys and the session ended on its own: as good an end as any.
  }
  const std::string& out = platform->line.output;
  FUZZ_CHECK(out.find('\xFF') == std::string::npos);
  if (platform->utf8 && start.local) FUZZ_CHECK(valid_utf8(out));
  return 0;
}
