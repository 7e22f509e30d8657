// The sysop's side of a visit beyond the hang-up keys: the status line's style and help, and
// the chat with the caller, in-process on the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dropfile/dropfile_test_util.h"
#include "support/fake_platform.h"
#include "support/screen.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace {

constexpr const char* kDoor32 =
    "2\r\n5\r\n38400\r\nExampleBBS 1.0\r\n12\r\nAnn Example\r\nNightowl\r\n50\r\n45\r\n1\r\n2\r\n";
constexpr std::int64_t kMinute = 60 * 1000;
constexpr const char* kAltC =
    "\x1B"
    "c";

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// A socket caller while the door runs in the sysop's terminal, with `config` as ZIVUDI.CFG.
struct ConsoleDoor {
  test::ScratchDir dir;
  test::FakePlatform platform{dir.path()};
  od::Door door{platform};
  bool saved = false;

  explicit ConsoleDoor(std::string config = "", bool local = false,
                       const char* dropfile = "DOOR32.SYS", std::string_view bytes = kDoor32) {
    dir.write(dropfile, bytes);
    dir.write("ZIVUDI.CFG", config.empty() ? "InactivityTimeout 32767\n" : config);
    platform.has_console = true;
    od::StartUp start;
    start.config_file = "ZIVUDI.CFG";
    start.local = local;
    door.od_init(start);
    door.set_before_exit([this]() -> std::optional<od::ExitChange> {
      saved = true;
      return std::nullopt;
    });
  }
  test::ScriptedLine& line() { return platform.line; }
  const std::string& console() { return platform.local_console.output; }
  std::string log() {
    std::vector<std::uint8_t> bytes = dir.read("QUILBY.LOG");
    return {bytes.begin(), bytes.end()};
  }
  od::VisitOver run_out() {
    try {
      for (;;) door.od_get_key();
    } catch (const od::VisitOver& over) {
      return over;
    }
  }
};

// The bottom row of a 25 x 80 screen that was sent `bytes`.
std::string bottom_row(const std::string& bytes, int from_bottom = 0) {
  test::Screen screen(25, 80);
  screen.feed(bytes);
  return screen.row(24 - from_bottom);
}

TEST(SysopConsole, PersonalityChoosesTheStatusLinesStyle) {
  struct Case {
    const char* config;
    od::StatusStyle style;
    const char* bottom;  // what the status line's last row begins with
  } cases[] = {
      {"", od::StatusStyle::Standard, " Ann Example  "},
      {"Personality standard\n", od::StatusStyle::Standard, " Ann Example  "},
      {"Personality REMOTEACCESS\n", od::StatusStyle::RemoteAccess, " Node 2  38400 bps  ANSI"},
      {"personality Wildcat   ; the sysop's old favourite\n", od::StatusStyle::Wildcat,
       " Ann Example  Sec 50  38400"},
      {"Personality PcBoard\n", od::StatusStyle::PcBoard, "Time On: 0  Left: 45"},
      {"Personality Wildcat\nPersonality Amiga\n", od::StatusStyle::Standard, " Ann Example  "},
      {"Personality PCBOARDS\n", od::StatusStyle::Standard, " Ann Example  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ConsoleDoor d(std::string(c.config) + "InactivityTimeout 32767\n");
    EXPECT_EQ(d.door.status_style(), c.style);
    int rows = od::status_rows(c.style);
    EXPECT_TRUE(contains(d.console(), "\x1B[1;" + std::to_string(25 - rows) + "r"));
    EXPECT_EQ(bottom_row(d.console()).substr(0, std::string(c.bottom).size()), c.bottom);
    EXPECT_EQ(d.line().output, "");  // the caller sees none of it
  }
}

TEST(SysopConsole, AltKShowsTheKeysAndAltSPutsTheStyleBackAfterClearsToo) {
  ConsoleDoor d("Personality Wildcat\nInactivityTimeout 32767\n");
  d.line().local("\x1Bk");
  d.line().send("x");
  EXPECT_EQ(d.door.od_get_key(), 'x');
  EXPECT_TRUE(contains(bottom_row(d.console()), "H hang up")) << bottom_row(d.console());
  d.door.od_clr_scr();  // the help outlasts a clear
  EXPECT_TRUE(contains(bottom_row(d.console()), "S status"));
  d.line().local("\x1Bs");
  d.line().send("y");
  EXPECT_EQ(d.door.od_get_key(), 'y');
  EXPECT_TRUE(contains(bottom_row(d.console()), "Left 45")) << bottom_row(d.console());
  EXPECT_FALSE(contains(d.line().output, "hang up"));
}

TEST(SysopConsole, TheStatusLineNamesTheEmulationTheDoorFound) {
  std::string plain = kDoor32;
  plain.replace(plain.find("\r\n1\r\n2\r\n"), 9, "\r\n0\r\n2\r\n");  // line 10: no ANSI
  ConsoleDoor d("Personality RemoteAccess\nInactivityTimeout 32767\n", false, "DOOR32.SYS", plain);
  EXPECT_TRUE(contains(bottom_row(d.console()), "  plain text  ")) << bottom_row(d.console());
  d.line().send("\x1B[12;40R");  // the caller's terminal answers the cursor question
  d.door.od_autodetect(0);
  EXPECT_EQ(d.door.emulation(), od::Emulation::Ansi);
  EXPECT_TRUE(contains(bottom_row(d.console()), "  ANSI  ")) << bottom_row(d.console());
}

// The caller's screen before the chat, the chat, and the screen again after it.
TEST(SysopChat, BothSidesTypeInTheirColoursAndTheDoorGoesOnWhereItWas) {
  ConsoleDoor d(
      "ChatUserColour bright green\nChatSysopColour bright red\n"
      "InactivityTimeout 32767\n");
  d.door.od_clr_scr();
  d.door.od_printf("`bright white`The houses\n\r`green`Where to? [M/S] ");
  // The sysop types a key for the caller and opens the chat in one go: the key waits for the
  // door.
  d.line().local(
      "m\x1B"
      "c");
  d.line().send("hi there");
  d.line().local("Yo");
  d.line().send("\r");
  d.line().local("\x1B");  // a lone Escape, told apart from a key's sequence by its wait
  d.line().wait(100);
  d.line().send("s");
  EXPECT_EQ(d.door.od_get_answer("MS"), 'M');
  EXPECT_EQ(d.door.od_get_answer("MS"), 'S');

  // The caller's screen at the moment the sysop left: the chat in its colours.
  test::Screen during(25, 80);
  std::size_t i = 0;
  for (; i < d.line().writes.size() && !contains(d.line().writes[i], "has gone"); ++i) {
    during.feed(d.line().writes[i]);
  }
  ASSERT_LT(i, d.line().writes.size());
  std::string shown = during.dump();
  EXPECT_TRUE(contains(shown, "|The sysop is here to chat with you.")) << shown;
  int row = during.cursor_row() - 1;
  EXPECT_EQ(during.row(row).substr(0, 11), "hi thereYo ") << shown;
  EXPECT_EQ(during.attribute(row, 0), 0x0A);  // the caller's
  EXPECT_EQ(during.attribute(row, 8), 0x0C);  // the sysop's

  // Afterwards: the same screen as before the chat, the cursor after the prompt.
  test::Screen after(25, 80);
  after.feed(d.line().output);
  EXPECT_EQ(after.row(0).substr(0, 11), "The houses ") << after.dump();
  EXPECT_EQ(after.attribute(0, 0), 0x0F);
  EXPECT_EQ(after.row(1).substr(0, 17), "Where to? [M/S]  ") << after.dump();
  EXPECT_EQ(after.attribute(1, 0), 0x02);
  EXPECT_EQ(after.cursor_row(), 1);
  EXPECT_EQ(after.cursor_column(), 16);
  EXPECT_FALSE(contains(after.dump(), "hi there"));

  // The sysop saw all of it, and the status line said the clock had stopped.
  std::string console = test::plain_text(d.console());
  EXPECT_TRUE(contains(console, "hi thereYo"));
  EXPECT_TRUE(contains(console, "CHAT: clock stopped"));
  EXPECT_TRUE(contains(bottom_row(d.console()), "45 min left"));
  EXPECT_FALSE(contains(bottom_row(d.console()), "CHAT"));

  std::string log = d.log();
  EXPECT_TRUE(contains(log, "node 2: chat: the sysop opened a chat\n")) << log;
  // The farewell's moment on the caller's screen is part of the chat.
  EXPECT_TRUE(contains(log, "node 2: chat: closed after 1 second\n")) << log;
}

TEST(SysopChat, NothingTypedInAChatReachesTheDoorAndAltCClosesItToo) {
  ConsoleDoor d;
  d.door.od_printf("Are you sure? ");
  d.line().local(kAltC);
  d.line().send("Y");
  d.line().local("y");
  d.line().local(kAltC);  // closes, as Escape does
  d.line().send("Y");     // on its way before the caller saw the chat end: the chat's too
  d.line().wait(100);
  d.line().send("n");
  EXPECT_EQ(d.door.od_get_answer("YN"), 'N');
  // A screen that was never cleared is not cleared: the prompt's line comes back.
  EXPECT_EQ(d.line().output.find('\x0C'), std::string::npos);
  EXPECT_TRUE(test::plain_text(d.line().output)
                  .ends_with("has gone; back to where you were.\n\rAre you sure? "))
      << d.line().output;
}

TEST(SysopChat, TheCallersClockStandsStillAndTheTimeIsGivenBack) {
  struct Case {
    const char* config;
    int errorlevel;
    std::int64_t ends_ms;  // of the fake clock
  } cases[] = {
      // The time limit runs out 45 minutes after the start, plus the 10 minutes of chat and
      // its farewell.
      {"InactivityTimeout 32767\n", od::kExitTimeLimit, 55 * kMinute + od::Door::kChatFarewellMs},
      // Thirty seconds idle before the chat and thirty after it make the minute.
      {"InactivityTimeout 60\n", od::kExitInactivity, 11 * kMinute + od::Door::kChatFarewellMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    ConsoleDoor d(c.config);
    d.line().wait(30'000);
    d.line().local(kAltC);
    d.line().wait(static_cast<int>(10 * kMinute));
    d.line().local("\x1B");
    od::VisitOver over = d.run_out();
    EXPECT_EQ(over.errorlevel, c.errorlevel);
    EXPECT_TRUE(d.saved);
    std::int64_t ended = d.platform.fake_clock.now_ms;
    EXPECT_GE(ended, c.ends_ms);
    EXPECT_LT(ended, c.ends_ms + 1000);
    // Nothing was warned about while the chat was open.
    std::string caller = d.line().output;
    std::size_t opened = caller.find("here to chat");
    std::size_t closed = caller.find("has gone");
    ASSERT_NE(closed, std::string::npos);
    EXPECT_FALSE(contains(caller.substr(opened, closed - opened), "second")) << caller;
    // The status line drawn as the chat closed still gave the 45 minutes of before it.
    std::string console = d.console();
    std::size_t after_chat = console.find("min left", console.find("has gone"));
    ASSERT_NE(after_chat, std::string::npos);
    EXPECT_EQ(console.substr(after_chat - 3, 11), "45 min left");
    EXPECT_TRUE(contains(d.log(), "chat: closed after 10 minutes"));
  }
}

TEST(SysopChat, TheWrittenBackDropFileChargesNoneOfTheChat) {
  std::string doorsys = dropfile_test::read_file(dropfile_test::fixture("doorsys/DOOR.SYS"));
  ConsoleDoor d("InactivityTimeout 32767\n", false, "DOOR.SYS", doorsys);
  d.line().wait(static_cast<int>(2 * kMinute + 10'000));
  d.line().local(kAltC);
  d.line().wait(static_cast<int>(20 * kMinute));
  d.line().local("\x1B");
  d.line().wait(1000);
  d.line().local("\x1Br");
  EXPECT_EQ(d.run_out().errorlevel, od::kExitSysopReturn);
  std::vector<std::uint8_t> bytes = d.dir.read("DOOR.SYS");
  std::string after(bytes.begin(), bytes.end());
  // 2 minutes used of the 45 given: the seconds line (2640) and the minutes line lose as much.
  EXPECT_TRUE(contains(after, "\r\n2520\r\n43\r\n")) << after;
  EXPECT_TRUE(contains(d.log(), "exit 9, 2 minutes used")) << d.log();
}

TEST(SysopChat, EveryEndOfTheVisitStillEndsItDuringAChatWithTheSave) {
  struct Case {
    const char* name;
    void (*end)(test::ScriptedLine&);
    int errorlevel;
  } cases[] = {
      {"the caller hangs up", [](test::ScriptedLine& l) { l.hang_up(); }, od::kExitCarrierLost},
      {"the BBS stops the door", [](test::ScriptedLine& l) { l.terminate(); }, od::kExitTerminated},
      {"Alt-H", [](test::ScriptedLine& l) { l.local("\x1Bh"); }, od::kExitSysopHangup},
      {"Alt-R", [](test::ScriptedLine& l) { l.local("\x1Br"); }, od::kExitSysopReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleDoor d;
    d.line().local(kAltC);
    d.line().send("bye");
    d.line().wait(7000);
    c.end(d.line());
    od::VisitOver over = d.run_out();
    EXPECT_EQ(over.errorlevel, c.errorlevel);
    EXPECT_TRUE(d.saved);
    std::string log = d.log();
    EXPECT_TRUE(contains(log, "chat: closed after 7 seconds, as the visit ended\n")) << log;
    EXPECT_TRUE(contains(log, ", 0 minutes used\n")) << log;
    // The sysop's screen gets its bottom rows back.
    EXPECT_TRUE(contains(d.console().substr(d.console().rfind("min left")), "\x1B[r"));
  }
}

TEST(SysopChat, ALocalSessionHasNobodyToChatWith) {
  ConsoleDoor d("", true);
  d.line().send(kAltC);
  d.line().send("q");
  EXPECT_EQ(d.door.od_get_answer("Q"), 'Q');
  EXPECT_FALSE(contains(d.line().output, "chat"));
  EXPECT_FALSE(contains(d.log(), "chat"));
  EXPECT_FALSE(d.door.in_chat());
}

}  // namespace
