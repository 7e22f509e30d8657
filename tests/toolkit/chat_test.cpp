// The chat on its own: what each side's keys show, in whose colour, how lines wrap and end,
// and how long it lasted, with moments handed in as a fake clock would give them.
#include "toolkit/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen.h"
#include "toolkit/input_filter.h"
#include "toolkit/terminal.h"

namespace {

using od::Chat;
using od::ChatPiece;
using Side = od::Chat::Side;

constexpr od::ChatColours kColours{0x0E, 0x0B};  // the sysop's yellow, the caller's cyan

// A chat shown on an ANSI terminal.
struct ChatOnScreen {
  Chat chat{kColours};
  test::Screen screen{25, 80};
  od::TerminalWriter writer;
  ChatOnScreen() {
    writer.set_emulation(od::Emulation::Ansi);
    screen.feed(ansi(chat.open(0)));
  }
  std::string ansi(const std::vector<ChatPiece>& pieces) {
    std::string out;
    for (const ChatPiece& p : pieces) {
      writer.set_attribute(p.attribute);
      writer.text(out, p.text);
    }
    return out;
  }
  void type(Side side, std::string_view keys) {
    for (char c : keys) screen.feed(ansi(chat.key(side, static_cast<unsigned char>(c))));
  }
  // The screen's text from the chat's first typed row on, trailing blanks dropped.
  std::vector<std::string> rows(int from, int count) const {
    std::vector<std::string> out;
    for (int r = from; r < from + count; ++r) {
      std::string row = screen.row(r);
      out.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
    return out;
  }
};

TEST(Chat, OpensAndClosesWithALineForTheCallerAndKnowsItsLength) {
  Chat chat(kColours);
  EXPECT_FALSE(chat.is_open());
  EXPECT_TRUE(chat.key(Side::Caller, 'x').empty());  // nothing before it opens
  std::vector<ChatPiece> opened = chat.open(5000);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].attribute, kColours.sysop);
  EXPECT_EQ(opened[0].text, "\n\r\n\rThe sysop is here to chat with you.\n\r\n\r");
  EXPECT_TRUE(chat.is_open());
  EXPECT_EQ(chat.length_ms(5000 + 125'400), 125'400);
  std::vector<ChatPiece> farewell = chat.farewell();
  ASSERT_EQ(farewell.size(), 1u);
  EXPECT_EQ(farewell[0].attribute, kColours.sysop);
  EXPECT_EQ(farewell[0].text, "\n\r\n\rThe sysop has gone; back to where you were.\n\r");
  EXPECT_TRUE(chat.is_open());
  chat.close(5000 + 125'400);
  EXPECT_FALSE(chat.is_open());
  EXPECT_EQ(chat.length_ms(5000 + 185'400), 125'400);  // the last chat's, after it closed
  EXPECT_EQ(od::chat_length_text(chat.length_ms(0)), "2 minutes 5 seconds");
}

TEST(Chat, TheSysopsKeyAsksForAChatAndThenToCloseIt) {
  Chat chat(kColours);
  chat.leave();  // Escape with no chat open asks for nothing
  EXPECT_FALSE(chat.wanted());
  EXPECT_FALSE(chat.closing());
  chat.ask();
  chat.ask();  // asked twice before the door gets to it: still one chat to open
  EXPECT_TRUE(chat.wanted());
  EXPECT_FALSE(chat.is_open());
  chat.open(0);
  EXPECT_FALSE(chat.wanted());
  EXPECT_FALSE(chat.closing());
  chat.ask();
  // Open until the door closes it: the keys already read are still shown.
  EXPECT_TRUE(chat.closing());
  EXPECT_TRUE(chat.is_open());
  EXPECT_FALSE(chat.key(Side::Caller, 'x').empty());
  chat.ask();
  EXPECT_TRUE(chat.closing());
  chat.close(1000);
  EXPECT_FALSE(chat.closing());
  EXPECT_FALSE(chat.is_open());
  EXPECT_FALSE(chat.wanted());

  // Escape in an open chat closes it the same way.
  chat.open(2000);
  chat.leave();
  EXPECT_TRUE(chat.closing());
}

TEST(Chat, LengthsForTheLog) {
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {{0, "0 seconds"},
               {1999, "1 second"},
               {59'999, "59 seconds"},
               {60'000, "1 minute"},
               {61'000, "1 minute 1 second"},
               {3'600'000 + 2000, "60 minutes 2 seconds"}};
  for (const Case& c : cases) EXPECT_EQ(od::chat_length_text(c.ms), c.text) << c.ms;
}

TEST(Chat, EachSideTypesInItsOwnColourOnTheSameLines) {
  ChatOnScreen c;
  c.type(Side::Sysop, "Hi there");
  c.type(Side::Caller, "\rhello");
  c.type(Side::Sysop, "\r");
  // The opening line, a blank line, then what was typed.
  EXPECT_EQ(c.rows(2, 4), (std::vector<std::string>{"The sysop is here to chat with you.", "",
                                                    "Hi there", "hello"}));
  EXPECT_EQ(c.screen.attribute(4, 0), kColours.sysop);
  EXPECT_EQ(c.screen.attribute(5, 0), kColours.caller);
  EXPECT_EQ(c.screen.cursor_row(), 6);
  EXPECT_EQ(c.screen.cursor_column(), 0);

  // Both at once: the characters fall where they are typed, each in its colour.
  c.type(Side::Sysop, "ab");
  c.type(Side::Caller, "C");
  c.type(Side::Sysop, "d");
  EXPECT_EQ(c.rows(6, 1)[0], "abCd");
  EXPECT_EQ(c.screen.attribute(6, 1), kColours.sysop);
  EXPECT_EQ(c.screen.attribute(6, 2), kColours.caller);
  EXPECT_EQ(c.screen.attribute(6, 3), kColours.sysop);
}

TEST(Chat, BackspaceTakesBackTheLinesLastCharacterOnly) {
  ChatOnScreen c;
  c.type(Side::Caller, "abc\b\x7F");
  c.type(Side::Sysop, "\b");
  EXPECT_EQ(c.rows(4, 1)[0], "");
  EXPECT_EQ(c.screen.cursor_column(), 0);
  // At the start of a line there is nothing to take back: the line above stays.
  c.type(Side::Caller, "kept\r\b\b");
  EXPECT_TRUE(c.chat.key(Side::Caller, 0x08).empty());
  EXPECT_EQ(c.rows(4, 2), (std::vector<std::string>{"kept", ""}));
  EXPECT_EQ(c.screen.cursor_row(), 5);
}

TEST(Chat, KeysThatAreNoTextShowNothing) {
  Chat chat(kColours);
  chat.open(0);
  for (int key : {0x00, 0x01, 0x07, 0x09, 0x0A, 0x0C, 0x1B, 0x80, 0xFE, 0xFF, od::kKeyExtended}) {
    EXPECT_TRUE(chat.key(Side::Caller, key).empty()) << key;
    EXPECT_TRUE(chat.key(Side::Sysop, key).empty()) << key;
  }
  EXPECT_EQ(chat.key(Side::Caller, od::kKeyEnter), (std::vector<ChatPiece>{{0x0B, "\n\r"}}));
}

TEST(Chat, LongLinesWrapBetweenWordsAtTheLinesWidth) {
  ChatOnScreen c;
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  c.type(Side::Caller, words);
  std::vector<std::string> rows = c.rows(4, 3);
  for (const std::string& row : rows) {
    EXPECT_LE(row.size(), 79u) << row;  // the last column stays free: no wrap of the terminal's
    EXPECT_EQ(row.back() == ' ', false) << row;
  }
  // Every word is whole on one row, and in order.
  std::string joined = rows[0] + " " + rows[1] + " " + rows[2];
  EXPECT_EQ(joined + " ", words);
  EXPECT_EQ(rows[0].substr(rows[0].rfind(' ') + 1), "word11");  // 74 cells; word12 makes 80
  EXPECT_EQ(rows[1].substr(0, 6), "word12");

  // The sysop's word carried over keeps the sysop's colour.
  ChatOnScreen d;
  d.type(Side::Caller, std::string(70, 'x') + " ");
  d.type(Side::Sysop, "sysop");
  d.type(Side::Caller, "ABCD");  // fills the line: 70 + 1 + 5 + 3, and one more
  EXPECT_EQ(d.rows(4, 2), (std::vector<std::string>{std::string(70, 'x'), "sysopABCD"}));
  EXPECT_EQ(d.screen.attribute(5, 0), kColours.sysop);
  EXPECT_EQ(d.screen.attribute(5, 5), kColours.caller);

  // A word longer than a line is broken where the line ends.
  ChatOnScreen e;
  e.type(Side::Sysop, std::string(100, 'y'));
  EXPECT_EQ(e.rows(4, 2), (std::vector<std::string>{std::string(79, 'y'), std::string(21, 'y')}));

  // A blank at the end of a full line only ends it.
  ChatOnScreen f;
  f.type(Side::Caller, std::string(79, 'z') + " q");
  EXPECT_EQ(f.rows(4, 2), (std::vector<std::string>{std::string(79, 'z'), "q"}));
}

}  // namespace
