// The toolkit's warnings before a limit runs out count their seconds in words that agree.
#include <gtest/gtest.h>

#include <string>

#include "support/fake_platform.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace {

TEST(LimitWarnings, OneSecondIsSingular) {
  struct Case {
    const char* config;
    int before_ms;  // of the visit gone when the wait begins
    const char* warning;
    int errorlevel;
  } cases[] = {
      {"InactivityTimeout 2\n", 0, "\n\r\aPress a key within 1 second to stay.\n\r",
       od::kExitInactivity},
      {"InactivityTimeout 4\n", 0, "\n\r\aPress a key within 2 seconds to stay.\n\r",
       od::kExitInactivity},
      {"MaximumDoorTime 1\n", 59'000, "\n\r\aYou have 1 second left.\n\r", od::kExitTimeLimit},
      {"MaximumDoorTime 1\n", 58'000, "\n\r\aYou have 2 seconds left.\n\r", od::kExitTimeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning + 3);
    test::ScratchDir dir;
    test::FakePlatform platform(dir.path());
    dir.write("ZIVUDI.CFG", c.config);
    od::Door door(platform);
    od::StartUp start;
    start.local = true;
    start.config_file = "ZIVUDI.CFG";
    door.od_init(start);
    platform.fake_clock.now_ms += c.before_ms;
    try {
      door.od_get_key();
      ADD_FAILURE() << "the visit went on";
    } catch (const od::VisitOver& over) {
      EXPECT_EQ(over.errorlevel, c.errorlevel);
    }
    std::string shown = test::plain_text(platform.line.output);
    EXPECT_EQ(shown.substr(0, std::string(c.warning).size()), c.warning) << shown;
  }
}

// A warning breaks into the line the caller is answering: under it the line comes again, in
// its own colours and with what was typed so far, and the answer goes on there.
TEST(LimitWarnings, TheLineBeingAnsweredIsShownAgainUnderTheWarning) {
  test::ScratchDir dir;
  test::FakePlatform platform(dir.path());
  dir.write("ZIVUDI.CFG", "InactivityTimeout 4\n");
  od::Door door(platform);
  od::StartUp start;
  start.local = true;
  start.config_file = "ZIVUDI.CFG";
  door.od_init(start);
  door.od_printf("`red`Earlier\n\r`green`Answer `bright white`now: ");
  platform.line.send("7");
  platform.line.wait(3000);
  platform.line.send("\r");
  char buffer[8];
  door.od_input_str(buffer, 3, '0', '9');
  door.flush();
  EXPECT_STREQ(buffer, "7");
  const std::string kWarning = "\n\r\aPress a key within 2 seconds to stay.\n\r";
  EXPECT_EQ(platform.line.output, "\x1B[0;31mEarlier\n\r\x1B[32mAnswer \x1B[0;1mnow: 7" + kWarning +
                                      "\x1B[0;32mAnswer \x1B[0;1mnow: 7\n\r");
}

}  // namespace
