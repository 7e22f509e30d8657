// How texts reach the caller: colour codes, attribute commands, clearing, line input.
#include <gtest/gtest.h>

#include <vector>

#include "support/fake_platform.h"
#include "toolkit/colour.h"
#include "toolkit/door.h"
#include "toolkit/terminal.h"

namespace {

// A local session, or an AVATAR caller on standard input and output.
struct LocalDoor {
  test::ScratchDir dir;
  test::FakePlatform platform{dir.path()};
  od::Door door{platform};

  explicit LocalDoor(bool avatar = false) {
    od::StartUp start;
    if (avatar) {
      dir.write("DOOR32.SYS", "0\r\n-1\r\n0\r\nBBS\r\n1\r\nSysop\r\n\r\n100\r\n60\r\nAVATAR\r\n");
    } else {
      start.local = true;
    }
    door.od_init(start);
    door.od_autodetect(0);
    platform.line.output.clear();
    platform.line.writes.clear();
  }
  std::string& out() {
    door.flush();
    return platform.line.output;
  }
};

TEST(ColourCode, ReadsWordsIntoOneAttribute) {
  struct Case {
    const char* code;
    int attribute;
  } cases[] = {
      {"green", 0x02},
      {"bright green", 0x0A},
      {"green bright", 0x0A},
      {"bright black", 0x08},
      {"white blue", 0x17},
      {"grean", 0x07},
      {"", 0x07},
      {"BrIgHt WHITE", 0x0F},
      {"flashing red", 0x84},
      {"brown", 0x06},
      {"grey", 0x07},
      {"red\tyellow", 0x64},
      {"white.\n\r", 0x07},
      {"green\n\r", 0x07},
      {"  cyan  ", 0x03},
      {"bright", 0x0F},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(od::colour_code_attribute(c.code), c.attribute) << '"' << c.code << '"';
  }
  // A word is compared by its first 39 characters.
  EXPECT_EQ(od::colour_code_attribute(std::string("red") + std::string(36, 'x') + "zzz"), 0x07);
  std::string long_blue = "blue" + std::string(36, ' ');
  EXPECT_EQ(od::colour_code_attribute(long_blue), 0x01);
}

TEST(DoorOutput, ShowsEachColourRunInItsAttribute) {
  LocalDoor d;
  d.door.od_printf("`bright white`The Barkeeper's House`bright black` - Searching for Quilby\n\r");
  EXPECT_EQ(d.out(), "\x1B[0;1mThe Barkeeper's House\x1B[30m - Searching for Quilby\n\r");
}

TEST(DoorOutput, UnclosedCodeSwallowsTheRestAndLeavesItsAttribute) {
  LocalDoor d;
  d.door.od_printf(
      "`green`Cops, `bright green`boy!  `green`You return to Vired Izur`bright "
      "black`.`white`.`white.\n\r");
  d.door.od_printf("next");
  EXPECT_EQ(test::plain_text(d.out()), "Cops, boy!  You return to Vired Izur..next");
  // green, bright green, back to green (reset), bright black, white (reset), white: no command.
  EXPECT_EQ(
      d.out(),
      "\x1B[0;32mCops, \x1B[1mboy!  \x1B[0;32mYou return to Vired Izur\x1B[1;30m.\x1B[0m.next");
}

TEST(DoorOutput, PlaceholdersAreFilledBeforeCodesAreRead) {
  LocalDoor d;
  d.door.od_printf("%s%d", "`red`x", -42);
  EXPECT_EQ(d.out(), "\x1B[0;31mx-42");
  d.out().clear();
  d.door.od_printf("a@%cb", 0x16);  // the raw attribute marker: yellow on blue
  EXPECT_EQ(d.out(), "a\x1B[33;44mb");
  d.out().clear();
  d.door.od_printf("tail@");
  EXPECT_EQ(d.out(), "tail");
}

// A value is read for colour codes, but its control characters never reach the terminal; the
// format's own do, and so does a literal's.
TEST(DoorOutput, ControlCharactersOfAFilledInValueShowAsQuestionMarks) {
  LocalDoor d;
  struct Case {
    const char* format;
    const char* value;
    const char* sent;
  };
  const Case kCases[] = {
      {"`green`%s!\n\r", "Bob\x1B]0;owned\x07", "\x1B[0;32mBob?]0;owned?!\n\r"},
      {"[%s]", "\x7F\x01\x1F \xFE", "[??? \xFE]"},
      {"%s", "\n\r\x0C", "???"},
      {"%.2s", "\x1B\x1B\x1B", "??"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sent);
    d.out().clear();
    d.door.od_printf(c.format, c.value);
    EXPECT_EQ(d.out(), c.sent);
  }
  d.out().clear();
  d.door.od_printf("[%5s|%-4s]", "\x1B", "\x1B");
  EXPECT_EQ(d.out(), "[    ?|?   ]");
  d.out().clear();
  d.door.od_printf("%c%c%c", 'N', 0x1B, 0);
  EXPECT_EQ(d.out(), "N??");
  d.out().clear();
  d.door.od_print("\n\rA\aB@");
  EXPECT_EQ(d.out(), "\n\rA\aB");
}

TEST(DoorOutput, CutsAFilledTextAt511Characters) {
  LocalDoor d;
  std::string long_text(700, 'x');
  d.door.od_printf("%s", long_text.c_str());
  EXPECT_EQ(d.out(), std::string(511, 'x'));
}

TEST(DoorOutput, AScreenLeavesInOneWriteWhenTheDoorWaits) {
  LocalDoor d;
  d.door.od_printf("`green`a`bright green`b`cyan`c\n\r");
  d.door.od_printf("second\n\r");
  d.door.od_printf("prompt: ");
  EXPECT_TRUE(d.platform.line.writes.empty());
  d.platform.line.send("y");
  EXPECT_EQ(d.door.od_get_answer("YN"), 'Y');
  ASSERT_EQ(d.platform.line.writes.size(), 1u);
  EXPECT_EQ(test::plain_text(d.platform.line.writes[0]), "abc\n\rsecond\n\rprompt: ");
  d.door.od_printf("x");
  d.door.delay(10);  // a pause shows what came before it
  EXPECT_EQ(d.platform.line.writes.size(), 2u);
}

TEST(DoorOutput, AvatarSendsItsAttributeCommand) {
  LocalDoor d(true);
  d.door.od_printf("`bright green`hi`green`!");
  EXPECT_EQ(d.out(), "\x16\x01\x0Ahi\x16\x01\x02!");
  d.out().clear();
  d.door.od_printf(
      "@\xFF"
      "blink@\x7F");
  EXPECT_EQ(d.out(),
            "\x16\x01\x7F\x16\x02"
            "blink\x16\x01\x7F");
}

// 0xFF would reach a telnet peer as a command: the attribute goes out as 0x7F with blink on.
TEST(AvatarAttribute, Attribute0xFFIs0x7FThenBlinkOn) {
  struct Case {
    std::vector<int> attributes;
    const char* sent;  // by the last change
  } cases[] = {
      {{0xFF}, "\x16\x01\x7F\x16\x02"},
      {{0x07, 0xFF}, "\x16\x01\x7F\x16\x02"},
      {{0xFF, 0xFF}, ""},
      // The terminal shows 0xFF, not 0x7F: the change back must still be sent.
      {{0xFF, 0x7F}, "\x16\x01\x7F"},
      {{0xFF, 0x07}, "\x16\x01\x07"},
      {{0xFF, 0x7F, 0xFF}, "\x16\x01\x7F\x16\x02"},
      {{0x8C}, "\x16\x01\x8C"},
  };
  for (const Case& c : cases) {
    od::TerminalWriter writer;
    writer.set_emulation(od::Emulation::Avatar);
    std::string out;
    for (int attribute : c.attributes) {
      out.clear();
      writer.set_attribute(static_cast<std::uint8_t>(attribute));
      writer.show_attribute(out);
    }
    EXPECT_EQ(out, c.sent) << std::hex << c.attributes.front() << " ... " << c.attributes.back();
  }
  // A clear resets an AVATAR terminal's attribute; 0xFF comes back whole before the next text.
  od::TerminalWriter writer;
  writer.set_emulation(od::Emulation::Avatar);
  std::string out;
  writer.set_attribute(0xFF);
  writer.show_attribute(out);
  out.clear();
  writer.clear_screen(out);
  writer.text(out, "x");
  EXPECT_EQ(out, "\x0C\x16\x01\x7F\x16\x02x");
}

TEST(DoorOutput, PlainTerminalGetsNoCommandsAndNever0xFF) {
  od::TerminalWriter writer;
  writer.set_emulation(od::Emulation::Plain);
  std::string out;
  writer.set_attribute(0x0A);
  writer.text(out, "a\xFF\xFE");
  EXPECT_EQ(out, "a \xFE");
}

TEST(DoorOutput, ClearScreenOnTheSysopsOwnTerminalIsTheEraseAloneUnlessTheCallerSaysNo) {
  LocalDoor d;
  d.door.od_printf("`cyan`x");
  d.out().clear();
  d.door.od_clr_scr();
  d.door.od_printf("y`bright cyan`z");
  EXPECT_EQ(d.out(), "\x1B[2J\x1B[Hy\x1B[1mz");

  // A caller whose drop file says the screen is not to be cleared.
  test::ScratchDir dir;
  dir.write("ZIVUDI.CFG", "CustomFileName MYBBS.TXT\nCustomFileLine ScreenClearing\n");
  dir.write("MYBBS.TXT", "no\n");
  test::FakePlatform platform(dir.path());
  od::Door door(platform);
  od::StartUp start;
  start.config_file = "ZIVUDI.CFG";
  door.od_init(start);
  door.od_autodetect(0);
  ASSERT_EQ(door.emulation(), od::Emulation::Ansi);
  door.od_printf("`cyan`x");
  door.od_clr_scr();
  door.flush();
  EXPECT_EQ(platform.line.output, "\x1B[0;36mx");
}

// xterm, the Linux console, tmux and PuTTY take a form feed for a line feed: an ANSI caller is
// cleared by ANSI's own commands, behind a form feed unless the terminal is known to take
// them. Plain and AVATAR terminals clear on the form feed. After a form feed the attribute
// goes again, whole, before the next text or clear; after the erase alone it stays.
TEST(ClearScreen, EachEmulationGetsItsOwnClear) {
  struct Case {
    od::Emulation emulation;
    bool utf8;
    bool erase_known;
    const char* then_text;    // clear, "a"
    const char* then_colour;  // clear, bright cyan, "b"
    const char* twice;        // clear, clear, "a"
  } cases[] = {
      {od::Emulation::Plain, false, false,
       "\x0C"
       "a",
       "\x0C"
       "b",
       "\x0C\x0C"
       "a"},
      {od::Emulation::Avatar, false, false,
       "\x0C\x16\x01\x03"
       "a",
       "\x0C\x16\x01\x0B"
       "b",
       "\x0C\x16\x01\x03\x0C\x16\x01\x03"
       "a"},
      {od::Emulation::Ansi, false, false, "\x0C\x1B[2J\x1B[H\x1B[0;36ma",
       "\x0C\x1B[2J\x1B[H\x1B[0;1;36mb", "\x0C\x1B[2J\x1B[H\x1B[0;36m\x0C\x1B[2J\x1B[H\x1B[0;36ma"},
      {od::Emulation::Ansi, true, false, "\x0C\x1B[2J\x1B[H\x1B[0;36ma",
       "\x0C\x1B[2J\x1B[H\x1B[0;1;36mb", "\x0C\x1B[2J\x1B[H\x1B[0;36m\x0C\x1B[2J\x1B[H\x1B[0;36ma"},
      {od::Emulation::Ansi, false, true, "\x1B[2J\x1B[Ha", "\x1B[2J\x1B[H\x1B[1mb",
       "\x1B[2J\x1B[H\x1B[2J\x1B[Ha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.emulation) << " utf8 " << c.utf8
                                    << " erase known " << c.erase_known);
    auto writer = [&c] {
      od::TerminalWriter w;
      w.set_emulation(c.emulation);
      w.set_utf8(c.utf8);
      w.set_erase_known(c.erase_known);
      std::string before;
      w.set_attribute(0x03);
      w.show_attribute(before);
      return w;
    };
    od::TerminalWriter w = writer();
    std::string out;
    w.clear_screen(out);
    w.text(out, "a");
    EXPECT_EQ(out, c.then_text);
    w = writer();
    out.clear();
    w.clear_screen(out);
    w.set_attribute(0x0B);
    w.text(out, "b");
    EXPECT_EQ(out, c.then_colour);
    w = writer();
    out.clear();
    w.clear_screen(out);
    w.clear_screen(out);
    w.text(out, "a");
    EXPECT_EQ(out, c.twice);
  }
}

// The form feed goes only where the door cannot tell that the terminal takes ANSI's erase.
TEST(ClearScreen, TheFormFeedStaysUnlessTheTerminalAnsweredOrIsTheSysops) {
  struct Case {
    const char* what;
    const char* emulation;  // DOOR32.SYS line 10
    bool answers;           // the terminal answers a cursor-position request
    bool form_feed;
  } cases[] = {
      {"the drop file says ANSI", "1", false, true},
      {"the drop file says plain text, the terminal answers", "0", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    dir.write("DOOR32.SYS",
              std::string("0\r\n-1\r\n38400\r\nBBS\r\n1\r\nAnn\r\n\r\n100\r\n60\r\n") +
                  c.emulation + "\r\n");
    test::FakePlatform platform(dir.path());
    if (c.answers) platform.line.send("\x1B[24;80R");
    od::Door door(platform);
    door.od_init({});
    door.od_autodetect(0);
    ASSERT_EQ(door.emulation(), od::Emulation::Ansi);
    door.od_printf("`cyan`x");
    door.flush();
    platform.line.output.clear();
    door.od_clr_scr();
    door.flush();
    EXPECT_EQ(platform.line.output, c.form_feed ? "\x0C\x1B[2J\x1B[H\x1B[0;36m" : "\x1B[2J\x1B[H");
  }
}

TEST(DoorOutput, LocalUtf8ConsoleSeesCp437AsUtf8) {
  test::ScratchDir dir;
  test::FakePlatform platform(dir.path());
  platform.utf8 = true;
  od::Door door(platform);
  od::StartUp start;
  start.local = true;
  door.od_init(start);
  door.od_printf("-=\xFE");
  door.flush();
  EXPECT_EQ(platform.line.output, "-=\xE2\x96\xA0");
}

TEST(DoorInput, AnswerIsTheListedKeyAndOthersLeaveNoTrace) {
  LocalDoor d;
  d.platform.line.send("x");
  d.platform.line.send("\x1B[A");  // up arrow: one key no prompt takes
  d.platform.line.send("n");
  EXPECT_EQ(d.door.od_get_answer("YN"), 'N');
  EXPECT_EQ(d.out(), "");
  d.platform.line.send("6");
  d.platform.line.send("5");
  EXPECT_EQ(d.door.od_get_answer("012345"), '5');
}

TEST(DoorInput, LineInputHoldsAtMostItsLengthAndErasesWithEitherBackspace) {
  struct Case {
    const char* keys;
    const char* text;
    const char* shown;
  } cases[] = {
      {"78\r", "7", "7\n\r"},
      {"\b7\r", "7", "7\n\r"},
      {"\r", "", "\n\r"},
      {"7\b9\r", "9", "7\b \b9\n\r"},
      {"7\x7F"
       "a\r",
       "", "7\b \b\n\r"},
      {"\r\n", "", "\n\r"},
  };
  for (const Case& c : cases) {
    LocalDoor d;
    d.platform.line.send(c.keys);
    char buffer[100];
    d.door.od_input_str(buffer, 1, '0', '9');
    EXPECT_STREQ(buffer, c.text) << c.keys;
    EXPECT_EQ(d.out(), c.shown) << c.keys;
  }
}

// Enter as telnet clients send it is one key, whatever follows the CR in the same command
// stream; a doubled IAC is one data byte 0xFF, which a line input that takes it receives.
TEST(DoorInput, TelnetLineEndsAreOneEnterAndADoubledIacOneByte) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    unsigned char highest;
    const char* text;
  };
  const Case kCases[] = {
      {"5\r\n"s, '9', "5"},
      {"5\r\xFF\xF1\n"s, '9', "5"},  // CR, a telnet NOP, LF
      {"5\r\0"s, '9', "5"},
      {"\xFF\xFF\r\n"s, 0xFF, "\xFF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    LocalDoor d;
    d.platform.line.send(c.bytes);
    char buffer[8];
    d.door.od_input_str(buffer, 5, '0', c.highest);
    EXPECT_STREQ(buffer, c.text);
    d.platform.line.send("7");
    EXPECT_EQ(d.door.od_get_key(), '7') << "a key was left behind";
  }
}

TEST(DoorInput, TelnetCommandsAndCrNulAreNotKeys) {
  LocalDoor d;
  // IAC WILL ECHO, a sub-negotiation, IAC IAC (a real 0xFF byte), then CR NUL.
  using namespace std::string_literals;
  d.platform.line.send(
      "\xFF\xFB\x01\xFF\xFA\x18\x00xterm\xFF\xF0\xFF\xFF"
      "7\r"s);
  d.platform.line.send(std::string("\0", 1));
  d.platform.line.send("8\r\n");
  char buffer[100];
  d.door.od_input_str(buffer, 5, '0', '9');
  EXPECT_STREQ(buffer, "7");  // the data byte 0xFF is outside the range
  d.door.od_input_str(buffer, 5, '0', '9');
  EXPECT_STREQ(buffer, "8");
  EXPECT_EQ(d.out(), "7\n\r8\n\r");
}

}  // namespace

namespace {

TEST(AnsiAttribute, EachChangeIsTheShortestThatTurnsOffOnlyByAReset) {
  struct Case {
    int from, to;
    const char* sent;
  } cases[] = {
      {0x02, 0x0A, "\x1B[1m"},      {0x0A, 0x02, "\x1B[0;32m"},
      {0x02, 0x0F, "\x1B[0;1m"},    {0x02, 0x05, "\x1B[35m"},
      {0x07, 0x17, "\x1B[44m"},     {0x17, 0x07, "\x1B[0m"},
      {0x8C, 0x0C, "\x1B[0;1;31m"}, {0x07, 0x8F, "\x1B[5;1m"},
      {0x0F, 0x07, "\x1B[0m"},      {0x02, 0x02, ""},
  };
  for (const Case& c : cases) {
    od::TerminalWriter writer;
    writer.set_emulation(od::Emulation::Ansi);
    std::string out;
    writer.set_attribute(static_cast<std::uint8_t>(c.from));
    writer.show_attribute(out);
    out.clear();
    writer.set_attribute(static_cast<std::uint8_t>(c.to));
    writer.show_attribute(out);
    EXPECT_EQ(out, c.sent) << std::hex << c.from << " -> " << c.to;
  }
}

// Commands wait for the next text, clear or write: changes with nothing shown between them go
// as one, and one that the terminal shows already goes not at all. What each would have left
// shown stays: a colour a command set stays set, since after a reset the terminal shows its own
// colours, which need not be grey on black.
TEST(AnsiAttribute, ChangesWithNothingShownBetweenGoAsOneAndShowTheSame) {
  struct Case {
    const char* what;
    std::vector<int> steps;  // an attribute, or -1 for a clear (after a form feed), -2 for "x"
    const char* sent;
  } cases[] = {
      {"three changes, then text", {0x02, -2, 0x0A, 0x0E, 0x02, -2}, "\x1B[0;32mxx"},
      {"back where it was", {0x0A, -2, 0x02, 0x0A, -2}, "\x1B[0;1;32mxx"},
      {"a change after a form feed, from a reset",
       {0x0A, -2, -1, 0x0F, -2},
       "\x1B[0;1;32mx\x0C\x1B[2J\x1B[H\x1B[0;1;37mx"},
      {"white set by a command stays set",
       {0x0A, -2, 0x0F, -2, 0x0E, 0x0F, -2},
       "\x1B[0;1;32mx\x1B[37mxx"},
      {"the form feed's clear fills with the attribute in force",
       {0x17, -1, -2},
       "\x1B[0;44m\x0C\x1B[2J\x1B[H\x1B[0;44mx"},
  };
  for (const Case& c : cases) {
    od::TerminalWriter writer;
    writer.set_emulation(od::Emulation::Ansi);
    std::string out;
    for (int step : c.steps) {
      if (step == -1) {
        writer.clear_screen(out);
      } else if (step == -2) {
        writer.text(out, "x");
      } else {
        writer.set_attribute(static_cast<std::uint8_t>(step));
      }
    }
    EXPECT_EQ(out, c.sent) << c.what;
  }
}

}  // namespace
