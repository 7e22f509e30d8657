// The toolkit's warnings before a limit runs out count their seconds in words that agree.
#include <gtest/gtest.h>

#include <string>

#include "support/fake_platform.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace {

TEST(LimitWarnings, OneSecondIsSingular) {
  struct Case {
    int inactivity;  // seconds; 0: none
    int time_limit;  // minutes
    int before_ms;   // of the visit gone when the wait begins
    const char* warning;
    int errorlevel;
  } cases[] = {
      {2, 60, 0, "\n\r\aPress a key within 1 second to stay.\n\r", od::kExitInactivity},
      {4, 60, 0, "\n\r\aPress a key within 2 seconds to stay.\n\r", od::kExitInactivity},
      {0, 1, 59'000, "\n\r\aYou have 1 second left.\n\r", od::kExitTimeLimit},
      {0, 1, 58'000, "\n\r\aYou have 2 seconds left.\n\r", od::kExitTimeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.warning + 3);
    test::ScratchDir dir;
    test::FakePlatform platform(dir.path());
    od::Door door(platform);
    door.od_control.od_force_local = true;
    door.od_init();
    door.od_control.od_inactivity = static_cast<std::int16_t>(c.inactivity);
    door.od_control.user_timelimit = c.time_limit;
    platform.fake_clock.now_ms += c.before_ms;
    try {
      door.od_get_key(true);
      ADD_FAILURE() << "the visit went on";
    } catch (const od::VisitOver& over) {
      EXPECT_EQ(over.errorlevel, c.errorlevel);
    }
    std::string shown = test::plain_text(platform.line.output);
    EXPECT_EQ(shown.substr(0, std::string(c.warning).size()), c.warning) << shown;
  }
}

}  // namespace
