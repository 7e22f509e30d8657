// The game's random draws in a whole visit on a fixed clock: each draw seeds the generator from
// the clock's second, so what a caller meets follows from the second alone. The expected
// outcomes were worked out by hand from the generator's definition.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/sample_data.h"
#include "session/door_session.h"
#include "support/fake_platform.h"

namespace {

// The fight's lines that the generator decides, in order.
std::vector<std::string> rolls(const std::string& shown) {
  std::vector<std::string> found;
  for (std::size_t at = 0; at < shown.size();) {
    std::size_t end = shown.find('\n', at);
    if (end == std::string::npos) end = shown.size();
    std::string line = shown.substr(at, end - at);
    std::erase(line, '\r');  // lines end in LF CR
    for (const char* start : {"You hit the Butler", "The Butler hit you", "You are able to escape",
                              "You are knocked out"}) {
      if (line.starts_with(start)) found.push_back(line);
    }
    at = end + 1;
  }
  return found;
}

// Second 1'700'000'019 (low 16 bits 61715) gives 7507, 27449, 11103; second 1'700'000'020
// (61716) gives 7854, 27233, 21955, 31911. The mansion's draw of 2 in the first: 7507 mod 2 =
// 1, the door opens. The first punch and blow go on from there unseeded: 27449 mod 50 +
// strength 1 + level 10 = 60, and 25 x 10 + 11103 mod 60 - defence 0 = 253. The run, in the
// second second, draws 7854 mod 4 = 2: an escape. The next fight's punch and blow take 27233
// and 21955 (44 and 305), and its run draws 7854 again: another escape, where going on unseeded
// would have taken 31911 mod 4 = 3, knocked out.
TEST(Draw, TwoDrawsInOneSecondAgreeWhateverWasTakenBetween) {
  test::ScratchDir dir;
  auto record = quilby::make_sample_record();
  // The local caller, Sysop: strong enough to live through the blows, too weak to win.
  record->Level[0] = 10;
  record->Strength[0] = 1;
  record->Defense[0] = 0;
  record->Hitpoint[0] = 5000;
  auto bytes = reinterpret_cast<const std::uint8_t*>(record.get());
  dir.write("PLAYER.DAT", std::vector<std::uint8_t>(bytes, bytes + sizeof *record));
  test::FakePlatform platform(dir.path());
  platform.fake_clock.epoch_seconds = 1'700'000'016;
  test::ScriptedLine& line = platform.line;
  line.send("y");  // the intro's pauses take 3 s: the mansion's draw falls in second ...019
  line.send("m");
  line.wait(1000);  // the runs in second ...020
  for (const char* key : {"k", "p", "r", " ", "k", "p", "r"}) line.send(key);
  line.hang_up();
  const char* argv[] = {"quilby", "/l"};
  EXPECT_EQ(quilby::run_door(platform, 2, argv), 2);

  const std::string shown = test::plain_text(line.output);
  EXPECT_NE(shown.find("\"Welcome to the Quilby Mansion\""), std::string::npos) << shown;
  const std::string kEscape = "You are able to escape the wrath of the BUTLER!  Lucky You!";
  EXPECT_EQ(rolls(shown), (std::vector<std::string>{
                              "You hit the Butler for: 60 hitpoint(s)",
                              "The Butler hit you for: 253 hitpoint(s)",
                              kEscape,
                              "You hit the Butler for: 44 hitpoint(s)",
                              "The Butler hit you for: 305 hitpoint(s)",
                              kEscape,
                          }))
      << shown;
  EXPECT_EQ(platform.fake_clock.seconds(), 1'700'000'020);
}

// The shack's draw of 3, a visit in each of three seconds: 61700 gives 2313 (mod 3 = 0, the man
// with the gun), 61701 gives 2659 (1, the toilet), 61702 gives 3005 (2, locked).
TEST(Draw, TheShackFollowsTheSecond) {
  struct Case {
    std::int64_t second;
    const char* met;
  } cases[] = {
      {1'700'000'004, "he pulls out a gun and shoots at you"},
      {1'700'000'005, "Now what do you want to do: "},
      {1'700'000'006, "there is a lock on the door"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    test::ScratchDir dir;
    auto record = quilby::make_sample_record();
    auto bytes = reinterpret_cast<const std::uint8_t*>(record.get());
    dir.write("PLAYER.DAT", std::vector<std::uint8_t>(bytes, bytes + sizeof *record));
    test::FakePlatform platform(dir.path());
    platform.fake_clock.epoch_seconds = c.second - 3;  // the intro's pauses
    platform.line.send("y");
    platform.line.send("s");
    platform.line.hang_up();
    const char* argv[] = {"quilby", "/l"};
    quilby::run_door(platform, 2, argv);
    const std::string shown = test::plain_text(platform.line.output);
    EXPECT_NE(shown.find(c.met), std::string::npos) << shown;
  }
}

}  // namespace
