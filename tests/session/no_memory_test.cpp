// The one end that needs memory to run out: the door asks for the host game's record without
// throwing, so a failed request is an errorlevel of its own. A memory limit reaches it in a
// release build only within a window that depends on the build and the C library, and the
// sanitizers' runtime starts under no limit at all; so in-process, every such request refused.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>

#include "data/sample_data.h"
#include "session/door_session.h"
#include "support/fake_platform.h"

namespace {

bool refuse_nothrow_new = false;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (refuse_nothrow_new) return nullptr;
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

TEST(NoMemory, TheHostRecordThatCannotBeHadEndsWith12AndWritesNothing) {
  test::ScratchDir dir;
  auto record = quilby::make_sample_record();
  auto bytes = reinterpret_cast<const std::uint8_t*>(record.get());
  const std::vector<std::uint8_t> players(bytes, bytes + sizeof *record);
  dir.write("PLAYER.DAT", players);
  test::FakePlatform platform(dir.path());
  platform.line.send("y");
  const char* argv[] = {"quilby", "/l"};
  refuse_nothrow_new = true;
  int code = quilby::run_door(platform, 2, argv);
  refuse_nothrow_new = false;
  EXPECT_EQ(code, 12);
  EXPECT_EQ(platform.console_text, "Critical Error: Not enough memory for Door to run!\n");
  EXPECT_EQ(platform.fake_clock.pauses, std::vector<int>{2000});  // time to read it
  EXPECT_EQ(test::plain_text(platform.line.output), "");
  EXPECT_EQ(dir.read("PLAYER.DAT"), players);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "QUILBY.DAT"));
}

}  // namespace
