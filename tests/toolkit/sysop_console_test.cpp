// The sysop's side of a visit: the status line, the mirrored screen and the sysop's keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropfile/dropfile_test_util.h"
#include "support/fake_platform.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"
#include "toolkit/status_line.h"
#include "toolkit/sysop_keys.h"

namespace {

using od::SysopKey;

// The tests count on these values: 45 is the minutes and the closing 2 the node, shown as "Node 2
// 45 min left". Changing either one moves the numbers expected below.
constexpr const char* kDoor32 =
    "2\r\n5\r\n38400\r\nExampleBBS 1.0\r\n12\r\nAnn Example\r\nNightowl\r\n50\r\n45\r\n1\r\n2\r\n";
// In milliseconds, the unit of the fake clock's now_ms, so 44 * kMinute + 30'000 is 44 and a half
// minutes.
constexpr std::int64_t kMinute = 60 * 1000;

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST(SysopKeys, AltLettersAndArrowsInOneReadAreTheSysops) {
  // `keys` lists the sysop's keys in the order struck, and `typed` what is left once they are
  // taken out: y, Alt-H, n in one read gives HangUp and "yn".
  struct Case {
    const char* bytes;
    std::vector<SysopKey> keys;
    const char* typed;
  } cases[] = {
      {"\x1Bh", {SysopKey::HangUp}, ""},
      {"\x1BH", {SysopKey::HangUp}, ""},
      {"\x1Bl", {SysopKey::LockOut}, ""},
      {"\x1BR", {SysopKey::ReturnToBbs}, ""},
      {"\x1B[A", {SysopKey::AddTime}, ""},
      {"\x1BOA", {SysopKey::AddTime}, ""},
      {"\x1B[B", {SysopKey::TakeTime}, ""},
      {"\x1B[A\x1B[A\x1B[B", {SysopKey::AddTime, SysopKey::AddTime, SysopKey::TakeTime}, ""},
      {"y\x1Bhn", {SysopKey::HangUp}, "yn"},
      // Not the sysop's: a lone Escape, other Alt letters, other arrows, modified arrows.
      {"\x1B", {}, "\x1B"},
      {"\x1Bx", {}, "\x1Bx"},
      {"\x1B[C", {}, "\x1B[C"},
      {"\x1B[1;5A", {}, "\x1B[1;5A"},
      {"\x1B[", {}, "\x1B["},
      {"h", {}, "h"},
  };
  for (const Case& c : cases) {
    // The length comes from the terminating zero, so a case in this table cannot hold a zero byte.
    std::string_view bytes(c.bytes);
    auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    od::LocalKeys keys = od::split_sysop_keys({data, bytes.size()});
    EXPECT_EQ(keys.sysop, c.keys) << bytes;
    EXPECT_EQ(keys.typed, c.typed) << bytes;
  }
}

TEST(StatusLineText, NeedsAScreenOfKnownSize) {
  od::StatusInfo info;
  info.name = "Ann";
  info.minutes_left = 5;
  od::StatusLine status;
  // With no rows and columns nothing is sent and the line stays inactive, yet the same object
  // opens normally once a size is known.
  EXPECT_EQ(status.open(0, 0, false, info), "");
  EXPECT_FALSE(status.active());
  // The scroll region ends one row above the bottom, so 24 rows give 1;23. The offset pins that
  // exactly six bytes go out ahead of it.
  EXPECT_EQ(status.open(24, 80, false, info).find("\x1B[1;23r"), 6u);
  EXPECT_TRUE(status.active());
  // A screen that grew moves the region with it.
  EXPECT_TRUE(contains(status.draw(30, 80, info), "\x1B[1;29r"));
  // close() is given no size and works from the last draw: the cursor goes to row 30, not to the
  // 24 of open(). The bare \x1B[r makes the whole screen scroll again.
  std::string closing = status.close();
  EXPECT_TRUE(contains(closing, "\x1B[r"));
  EXPECT_TRUE(contains(closing, "\x1B[30;1H"));
  EXPECT_FALSE(status.active());
}

// A DOOR32.SYS socket caller while the door runs in the sysop's terminal.
struct ConsoleDoor {
  // The order of these members matters: the platform takes the directory's path and the door takes
  // the platform, so each must exist before the next and outlive it.
  test::ScratchDir dir;
  test::FakePlatform platform{dir.path()};
  od::Door door{platform};
  bool saved = false;

  explicit ConsoleDoor(const char* dropfile = "DOOR32.SYS", std::string_view bytes = kDoor32) {
    dir.write(dropfile, bytes);
    // Longer than any of these visits: only the time limit runs.
    dir.write("ZIVUDI.CFG", "InactivityTimeout 32767\n");
    // Set ahead of od_init, which already draws the status line: the first test below finds it on
    // the console without any further call.
    platform.has_console = true;
    od::StartUp start;
    start.config_file = "ZIVUDI.CFG";
    door.od_init(start);
    // The handler notes that the before-exit work ran, and its empty result leaves the errorlevel
    // as it was. It captures `this`, so a ConsoleDoor must not be copied or moved.
    door.set_before_exit([this]() -> std::optional<od::ExitChange> {
      saved = true;
      return std::nullopt;
    });
  }
  test::ScriptedConsole& console() { return platform.local_console; }
  // Waits for keys until the visit ends; the errorlevel and the hang-up flag.
  od::VisitOver run_out() {
    try {
      // Typed keys are dropped. The loop has no exit but the VisitOver thrown by od_get_key, so a
      // visit without a sysop key or a time limit to end it would hang the test.
      for (;;) door.od_get_key();
    } catch (const od::VisitOver& over) {
      return over;
    }
  }
};

TEST(LocalConsole, ShowsTheStatusLineThatTheCallerNeverSees) {
  ConsoleDoor d;
  // A reference, so the checks further down see what the door writes later as well.
  std::string& screen = d.console().output;
  EXPECT_TRUE(contains(screen, "\x1B[1;24r")) << screen;
  EXPECT_TRUE(contains(screen, "\x1B[25;1H"));
  EXPECT_TRUE(contains(screen, " Ann Example "));
  EXPECT_TRUE(contains(screen, "Node 2  45 min left "));
  // Starting up has drawn on the sysop's screen by now, while the caller has been sent nothing at
  // all.
  EXPECT_EQ(d.platform.line.output, "");

  d.door.od_printf("`bright green`Hello\n\r");
  d.door.od_clr_scr();
  d.platform.line.send("x");
  EXPECT_EQ(d.door.od_get_key(), 'x');
  const std::string& caller = d.platform.line.output;
  EXPECT_FALSE(contains(caller, "min left"));
  // Escape 7 saves the cursor, which drawing a status line needs and the caller's output must not
  // show. The literal is in two parts because \x1B7 would be read as one longer hex escape.
  EXPECT_FALSE(contains(caller,
                        "\x1B"
                        "7"));
  // A region sequence such as \x1B[1;24r ends in r, so an r with an Escape right behind it would
  // betray one in the caller's output.
  EXPECT_FALSE(contains(caller, "r\x1B"));
  EXPECT_EQ(test::plain_text(caller), "Hello\n\r");
  // The sysop sees what the caller sees, and the status line again after the clear.
  EXPECT_TRUE(contains(screen, "\x1B[0;1;32mHello\n\r"));
  std::size_t cleared = screen.find("\x1B[2J\x1B[H");
  ASSERT_NE(cleared, std::string::npos);
  // The same text was on the screen before the clear, so the search starts at the clear to prove
  // that the line was drawn again.
  EXPECT_TRUE(contains(screen.substr(cleared), "45 min left"));
}

TEST(LocalConsole, TheMinutesLeftAreDrawnAgainAsTheyChange) {
  ConsoleDoor d;
  // After two minutes and half a second, 42 minutes 59.5 seconds are left of 45. The tests expect
  // 43, so the half second does not cost a whole minute.
  d.platform.line.wait(static_cast<int>(2 * kMinute + 500));
  d.platform.line.send("x");
  EXPECT_EQ(d.door.od_get_key(), 'x');
  std::string& screen = d.console().output;
  std::size_t at44 = screen.find("44 min left");
  std::size_t at43 = screen.find("43 min left");
  ASSERT_NE(at44, std::string::npos);
  ASSERT_NE(at43, std::string::npos);
  // Finding both texts, in this order, shows that a single wait for a key redraws the line at each
  // minute and not just once when the key comes.
  EXPECT_LT(at44, at43);
  EXPECT_EQ(d.door.minutes_left(), 43);
  EXPECT_FALSE(contains(d.platform.line.output, "min left"));
}

TEST(LocalConsole, EachSysopKeyEndsTheVisitItsOwnWay) {
  struct Case {
    const char* key;
    int errorlevel;
    bool hangup;
    const char* told;
  } cases[] = {
      {"\x1Bh", od::kExitSysopHangup, true, "The sysop has ended your call."},
      {"\x1BL", od::kExitSysopLockout, true, "The sysop has ended your call."},
      {"\x1Br", od::kExitSysopReturn, false, "The sysop is sending you back to the BBS."},
  };
  for (const Case& c : cases) {
    // Skips the Escape, so the trace names the letter alone.
    SCOPED_TRACE(c.key + 1);
    // Each case needs a fresh door, since a visit that has ended cannot be ended again in another
    // way.
    ConsoleDoor d;
    d.platform.line.local(c.key);
    od::VisitOver over = d.run_out();
    EXPECT_EQ(over.errorlevel, c.errorlevel);
    EXPECT_EQ(over.hangup, c.hangup);
    // Sending the caller back to the BBS must leave the line up; the other two keys drop it.
    EXPECT_EQ(d.platform.line.disconnected, c.hangup);
    EXPECT_TRUE(d.saved);
    EXPECT_TRUE(contains(d.platform.line.output, c.told));
    EXPECT_TRUE(contains(d.console().output, c.told));
    // The sysop's screen gets its bottom row back.
    std::string screen = d.console().output;
    // Searching from the last status text shows that the region is reset after it and that the
    // line is not drawn again once closed.
    EXPECT_TRUE(contains(screen.substr(screen.rfind("min left")), "\x1B[r"));
  }
}

TEST(LocalConsole, ACallerSendingTheSameBytesOnlyTypesKeys) {
  ConsoleDoor d;
  std::chrono::minutes limit = d.door.time_limit();
  // send() puts bytes on the caller's side, where local() would make them the sysop's. The source
  // decides what they mean, not the bytes.
  d.platform.line.send("\x1Bh");
  d.platform.line.send("\x1B[A");
  d.platform.line.send("\x1B[B");
  d.platform.line.send("\x1Br");
  d.platform.line.send("q");
  // Keys outside the wanted set are passed over, so the answer comes from the final q, returned in
  // upper case. Reaching it proves the visit outlived the sequences before it.
  EXPECT_EQ(d.door.od_get_answer("Q"), 'Q');
  EXPECT_EQ(d.door.time_limit(), limit);
  EXPECT_FALSE(d.platform.line.disconnected);
  EXPECT_FALSE(d.saved);
}

TEST(LocalConsole, TheSysopMayTypeForTheCaller) {
  ConsoleDoor d;
  // A plain letter is no sysop key, so it goes on to the door like one the caller typed.
  d.platform.line.local("y");
  EXPECT_EQ(d.door.od_get_answer("YN"), 'Y');
}

TEST(LocalConsole, ArrowsMoveTheTimeLimitAndTheStatusLine) {
  // Each Up adds five minutes and each Down takes five: Down, Up, Down is 45 - 5 + 5 - 5 = 40.
  struct Case {
    const char* keys;
    int minutes;
  } cases[] = {
      {"", 45}, {"\x1B[A", 50}, {"\x1B[A\x1B[A", 55}, {"\x1B[B", 40}, {"\x1B[B\x1B[A\x1B[B", 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutes);
    ConsoleDoor d;
    // The first case queues nothing and so shows the drop file's own limit of 45.
    if (*c.keys) d.platform.line.local(c.keys);
    od::VisitOver over = d.run_out();
    EXPECT_EQ(over.errorlevel, od::kExitTimeLimit);
    EXPECT_FALSE(over.hangup);
    EXPECT_EQ(d.door.time_limit().count(), c.minutes);
    // The limit ran out when the changed time did, on the fake clock.
    std::int64_t ended = d.platform.fake_clock.now_ms;
    EXPECT_GE(ended, c.minutes * kMinute);
    // The visit may end less than a second late: one Up means from 3,000,000 up to but not
    // including 3,001,000 ms.
    EXPECT_LT(ended, c.minutes * kMinute + 1000);
    EXPECT_TRUE(contains(d.console().output, std::to_string(c.minutes) + " min left"));
    EXPECT_TRUE(contains(d.platform.line.output, "Your time is up"));
  }
}

TEST(LocalConsole, TakingAllTheTimeEndsTheVisitAsTimeUp) {
  ConsoleDoor d;
  std::string keys;
  // Twelve Downs ask for 60 minutes when there are 45, so the limit has to stop at 0 and not go to
  // -15.
  for (int i = 0; i < 12; ++i) keys += "\x1B[B";
  d.platform.line.local(keys);
  od::VisitOver over = d.run_out();
  EXPECT_EQ(over.errorlevel, od::kExitTimeLimit);
  EXPECT_EQ(d.door.time_limit().count(), 0);
  // The clock has hardly moved: the visit ends on the keys themselves and does not wait for
  // another minute to pass.
  EXPECT_LT(d.platform.fake_clock.now_ms, 1000);
}

TEST(LocalConsole, TimeGivenAfterTheWarningEarnsANewOne) {
  ConsoleDoor d;
  d.platform.line.wait(static_cast<int>(44 * kMinute + 30'000));  // warned by now
  // Thirty seconds were left of 45 minutes; this moves the end to 50, far enough off for a second
  // warning to be due.
  d.platform.line.local("\x1B[A");
  od::VisitOver over = d.run_out();
  EXPECT_EQ(over.errorlevel, od::kExitTimeLimit);
  const std::string& caller = d.platform.line.output;
  std::size_t first = caller.find("seconds left");
  ASSERT_NE(first, std::string::npos);
  // Starting one character past the first match keeps the search from finding the same warning
  // twice.
  EXPECT_NE(caller.find("seconds left", first + 1), std::string::npos);
  EXPECT_GE(d.platform.fake_clock.now_ms, 50 * kMinute);
}

TEST(LocalConsole, TheWrittenBackDropFileCarriesTheSysopsTime) {
  // Which lines get a console is the POSIX platform's choice; the fake gives any line one.
  std::string doorsys = dropfile_test::read_file(dropfile_test::fixture("doorsys/DOOR.SYS"));
  ConsoleDoor d("DOOR.SYS", doorsys);
  EXPECT_TRUE(contains(d.console().output, "Ann Example, Springfield, OR"));
  d.platform.line.local("\x1B[A\x1B[A");
  d.platform.line.local("\x1Br");
  EXPECT_EQ(d.run_out().errorlevel, od::kExitSysopReturn);
  std::vector<std::uint8_t> bytes = d.dir.read("DOOR.SYS");
  std::string after(bytes.begin(), bytes.end());
  // The line ends are part of the search, so 55 has to be a whole line and cannot match inside a
  // longer number.
  EXPECT_TRUE(contains(after, "\r\n3240\r\n55\r\n")) << after;
}

TEST(LocalConsole, AScreenOfUnknownSizeStillMirrorsAndTakesKeys) {
  test::ScratchDir dir;
  test::FakePlatform platform(dir.path());
  dir.write("DOOR32.SYS", kDoor32);
  platform.has_console = true;
  // Zero rows stand for a size the platform could not tell.
  platform.local_console.screen_rows = 0;
  od::Door door(platform);
  door.od_init({});
  door.od_printf("Hi");
  // An exact match: the text is mirrored as it is, with no region, cursor move or status text
  // around it.
  EXPECT_EQ(platform.local_console.output, "Hi");
  platform.line.local("\x1Bh");
  try {
    // The hang-up must come out of this call as VisitOver; if it returns a key instead, the next
    // line fails the test.
    door.od_get_key();
    FAIL() << "the visit went on";
  } catch (const od::VisitOver& over) {
    EXPECT_EQ(over.errorlevel, od::kExitSysopHangup);
  }
}

TEST(LocalSession, TheLineIsTheConsoleAndItsKeysAreTheSysops) {
  test::ScratchDir dir;
  test::FakePlatform platform(dir.path());
  platform.has_console = true;
  od::Door door(platform);
  od::StartUp start;
  start.local = true;
  door.od_init(start);
  door.flush();  // the status line leaves with the first screen
  const std::string& screen = platform.line.output;
  EXPECT_TRUE(contains(screen, "\x1B[1;24r"));
  EXPECT_TRUE(contains(screen, " Sysop "));
  // No drop file is written here, so the 60 minutes are what a local session starts with.
  EXPECT_TRUE(contains(screen, "60 min left"));
  EXPECT_EQ(platform.local_console.output, "");  // nothing shown twice

  // The same send() that is just typing from a remote caller counts as the sysop's here, because
  // the line is the sysop's own keyboard.
  platform.line.send("\x1B[A");
  platform.line.send("\x1Bh");
  try {
    door.od_get_key();
    FAIL() << "the visit went on";
  } catch (const od::VisitOver& over) {
    EXPECT_EQ(over.errorlevel, od::kExitSysopHangup);
  }
  // The Up was handled before the hang-up: 60 + 5 = 65, still readable after the visit has ended.
  EXPECT_EQ(door.time_limit().count(), 65);
  EXPECT_TRUE(contains(screen, "65 min left"));
  EXPECT_TRUE(contains(screen.substr(screen.rfind("min left")), "\x1B[r"));
}

// A clear empties the bottom row too: the status line follows every clear, before the next
// text, on the sysop's own terminal and in a local session alike.
TEST(StatusLine, FollowsEveryClear) {
  for (bool local_session : {false, true}) {
    SCOPED_TRACE(local_session ? "local session" : "sysop's terminal");
    test::ScratchDir dir;
    test::FakePlatform platform(dir.path());
    dir.write("DOOR32.SYS", kDoor32);
    platform.has_console = true;
    od::Door door(platform);
    od::StartUp start;
    start.local = local_session;
    door.od_init(start);
    door.od_printf("before");
    door.od_clr_scr();
    door.od_printf("after");
    platform.line.send("x");
    EXPECT_EQ(door.od_get_key(), 'x');
    // A local session draws on the line itself; otherwise the sysop's screen is the separate
    // console.
    const std::string& screen =
        local_session ? platform.line.output : platform.local_console.output;
    std::size_t cleared = screen.find("\x1B[2J");
    ASSERT_NE(cleared, std::string::npos) << screen;
    std::size_t status = screen.find("min left", cleared);
    std::size_t after = screen.find("after", cleared);
    EXPECT_NE(status, std::string::npos) << screen;
    EXPECT_NE(after, std::string::npos) << screen;
    // Both searches start at the clear, so this order means the status line was back before the
    // next text reached the screen.
    EXPECT_LT(status, after) << screen;
    EXPECT_LT(screen.find("before"), cleared) << screen;
  }
}

TEST(LocalSession, AUtf8TerminalShowsTheStatusInUtf8) {
  test::ScratchDir dir;
  // 0x89 is e with diaeresis in code page 437. A UTF-8 terminal must get C3 AB for it, as the
  // check at the end expects.
  dir.write("ZIVUDI.CFG", "SysopName Zo\x89\r\n");
  test::FakePlatform platform(dir.path());
  platform.has_console = true;
  platform.utf8 = true;
  od::Door door(platform);
  od::StartUp start;
  start.local = true;
  start.config_file = "ZIVUDI.CFG";
  door.od_init(start);
  door.flush();
  EXPECT_TRUE(contains(platform.line.output, " Zo\xC3\xAB ")) << platform.line.output;
}

}  // namespace
