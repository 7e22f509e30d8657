// The status line's four styles, drawn on a terminal in memory as the sysop's console shows
// them: which facts each gives, in which rows and colours, at 80 columns and at the narrowest.
#include "toolkit/status_styles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen.h"
#include "toolkit/status_line.h"

namespace {

using od::StatusInfo;
using od::StatusStyle;

constexpr StatusStyle kStyles[] = {StatusStyle::Standard, StatusStyle::RemoteAccess,
                                   StatusStyle::Wildcat, StatusStyle::PcBoard};

StatusInfo every_fact() {
  StatusInfo info;
  info.name = "Ann Example";
  info.handle = "Nightowl";
  info.location = "Springfield, OR";
  info.system_name = "ExampleBBS";
  info.emulation = "ANSI";
  info.node = 2;
  info.minutes_left = 44;
  info.minutes_on = 3;
  info.baud = 38400;
  info.security = 50;
  return info;
}

// What a drop file of few lines gives: a name, and nothing of the rest.
StatusInfo few_facts() {
  StatusInfo info;
  info.name = "Ann Example";
  info.node = 7;
  info.minutes_left = 12;
  return info;
}

bool contains(const std::string& haystack, std::string_view needle) {
  return haystack.find(needle) != std::string::npos;
}

// A console of `rows` x `columns` with the door's text on it, the status line opened, and more
// text after it than the screen holds.
struct Console {
  test::Screen screen;
  od::StatusLine status;
  Console(StatusStyle style, const StatusInfo& info, int rows, int columns)
      : screen(rows, columns), status(style) {
    screen.feed("\x1B[0;32mAre you sure you want to enter?\r\n");
    screen.feed(status.open(rows, columns, false, info));
    for (int i = 0; i < rows + 5; ++i) screen.feed("scrolled text " + std::to_string(i) + "\r\n");
    screen.feed("last line");
  }
  // The status rows, top first.
  std::vector<std::string> status_rows(StatusStyle style) const {
    std::vector<std::string> rows;
    for (int r = screen.rows() - od::status_rows(style); r < screen.rows(); ++r) {
      rows.push_back(screen.row(r));
    }
    return rows;
  }
};

TEST(StatusStyles, EachStyleAt80ColumnsShowsItsFactsInItsRowsAndColours) {
  struct Case {
    StatusStyle style;
    std::vector<std::string> rows;
    // Cells whose colour marks the style: row (from the first status row), column, attribute.
    std::vector<std::array<int, 3>> colours;
  } cases[] = {
      {StatusStyle::Standard,
       {" Ann Example, Springfield, OR                              Node 2  44 min left  "},
       {{0, 1, 0x70}, {0, 70, 0x70}}},
      {StatusStyle::RemoteAccess,
       {" Ann Example (Nightowl)  Springfield, OR                   Sec 50  Left 44 min  ",
        " Node 2  38400 bps  ANSI  On 3 min  ExampleBBS                      Alt-K keys  "},
       {{0, 1, 0x1E},
        {0, 13, 0x1B},
        {0, 59, 0x1B},
        {0, 63, 0x1F},
        {0, 72, 0x1F},
        {1, 1, 0x1B},
        {1, 6, 0x1F}}},
      {StatusStyle::Wildcat,
       {" Ann Example  Springfield, OR  Sec 50  38400             Node 2  On 3  Left 44  "},
       {{0, 1, 0x3F}, {0, 31, 0x31}, {0, 35, 0x30}, {0, 71, 0x31}, {0, 76, 0x30}}},
      {StatusStyle::PcBoard,
       {"(2) 38400 ANN EXAMPLE - SPRINGFIELD, OR                          ANSI  Sec(50)  ",
        "Time On: 3  Left: 44  Alias: NIGHTOWL                               Alt-K=Help  "},
       {{0, 0, 0x74}, {0, 10, 0x71}, {0, 4, 0x70}, {1, 9, 0x74}, {1, 0, 0x70}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(od::status_style_name(c.style)));
    Console console(c.style, every_fact(), 25, 80);
    EXPECT_EQ(console.status_rows(c.style), c.rows) << console.screen.dump();
    int first = 25 - static_cast<int>(c.rows.size());
    for (const auto& [row, column, attribute] : c.colours) {
      EXPECT_EQ(console.screen.attribute(first + row, column), attribute)
          << "row " << row << ", column " << column;
    }
    // The door's text scrolled above the status rows and never into them.
    EXPECT_EQ(console.screen.row(first - 1).substr(0, 9), "last line");
    EXPECT_EQ(console.screen.row(first - 2).substr(0, 17), "scrolled text 29 ");
  }
}

TEST(StatusStyles, TheNarrowestConsoleKeepsTheTimeLeftAndNeverWraps) {
  struct Case {
    StatusStyle style;
    std::vector<std::string> rows;
  } cases[] = {
      {StatusStyle::Standard, {" Ann   44 min left  "}},
      {StatusStyle::RemoteAccess, {" Ann   Left 44 min  ", " Node 2  On 3 min   "}},
      {StatusStyle::Wildcat, {" Ann Exam  Left 44  "}},
      {StatusStyle::PcBoard, {"(2) ANN E  Sec(50)  ", "Left: 44            "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(od::status_style_name(c.style)));
    Console console(c.style, every_fact(), 25, od::StatusLine::kMinColumns);
    EXPECT_EQ(console.status_rows(c.style), c.rows) << console.screen.dump();
    // The door's text wraps above them and leaves them alone.
    int first = 25 - static_cast<int>(c.rows.size());
    EXPECT_EQ(console.screen.row(first - 1).substr(0, 9), "last line");
  }
}

TEST(StatusStyles, FactsTheDropFileDidNotGiveAreLeftOut) {
  for (StatusStyle style : kStyles) {
    SCOPED_TRACE(std::string(od::status_style_name(style)));
    for (int columns : {80, 20}) {
      std::string shown;
      for (const od::StatusRow& row : od::render_status(style, few_facts(), columns)) {
        EXPECT_EQ(row.text.size(), static_cast<std::size_t>(columns - 1));
        EXPECT_EQ(row.attributes.size(), row.text.size());
        shown += row.text + "|";
      }
      EXPECT_TRUE(contains(shown, "12")) << shown;  // the time left, always
      for (const char* absent : {"Sec", "bps", "38400", "Local", "(N", "Alias", ",", " - "}) {
        EXPECT_FALSE(contains(shown, absent)) << absent << " in " << shown;
      }
      if (columns == 80 && style != StatusStyle::Standard) {
        EXPECT_TRUE(contains(shown, " 0")) << shown;  // time on, which is known: none yet
      }
    }
  }
  // A local session says so where a rate would stand.
  StatusInfo local = few_facts();
  local.baud = 0;
  for (StatusStyle style :
       {StatusStyle::RemoteAccess, StatusStyle::Wildcat, StatusStyle::PcBoard}) {
    std::string shown;
    for (const od::StatusRow& row : od::render_status(style, local, 80)) shown += row.text;
    EXPECT_TRUE(contains(shown, "Local")) << shown;
  }
}

TEST(StatusStyles, AChatAndTheKeysHelpShowInEveryStyleAndWidth) {
  for (StatusStyle style : kStyles) {
    SCOPED_TRACE(std::string(od::status_style_name(style)));
    for (int columns : {80, 20}) {
      SCOPED_TRACE(columns);
      StatusInfo chat = every_fact();
      chat.chat_open = true;
      std::string shown;
      for (const od::StatusRow& row : od::render_status(style, chat, columns)) shown += row.text;
      EXPECT_TRUE(contains(shown, "CHAT")) << shown;
      EXPECT_TRUE(contains(shown, "44")) << shown;
      EXPECT_EQ(contains(shown, "clock stopped"), columns == 80) << shown;

      StatusInfo help = every_fact();
      help.help = true;
      shown.clear();
      auto rows = od::render_status(style, help, columns);
      EXPECT_EQ(rows.size(), static_cast<std::size_t>(od::status_rows(style)));
      for (const od::StatusRow& row : rows) shown += row.text + "|";
      EXPECT_TRUE(contains(shown, "S status")) << shown;  // the way back, at any width
      if (columns == 80) {
        EXPECT_TRUE(contains(shown, "H hang up")) << shown;
        EXPECT_TRUE(contains(shown, "C chat")) << shown;
        EXPECT_TRUE(contains(shown, "lock out")) << shown;
        EXPECT_TRUE(contains(shown, "Up/")) << shown;
        help.can_chat = false;  // a local session
        shown.clear();
        for (const od::StatusRow& row : od::render_status(style, help, columns)) {
          shown += row.text;
        }
        EXPECT_FALSE(contains(shown, "chat")) << shown;
      }
    }
  }
}

TEST(StatusStyles, ADropFilesTextCannotCommandTheConsole) {
  StatusInfo odd = every_fact();
  odd.name = "Bob\x1B[2J\xFE";
  odd.location = "\x07\x0CTown";
  for (StatusStyle style : kStyles) {
    SCOPED_TRACE(std::string(od::status_style_name(style)));
    test::Screen screen(25, 80, true);
    od::StatusLine status(style);
    std::string bytes = status.open(25, 80, true, odd);
    EXPECT_EQ(bytes.find('\x07'), std::string::npos);
    EXPECT_EQ(bytes.find('\x0C'), std::string::npos);
    EXPECT_EQ(bytes.find("\x1B[2J"), std::string::npos);
    screen.feed(bytes);
    std::string rows;
    for (int r = 23; r < 25; ++r) rows += screen.row(r);
    EXPECT_TRUE(contains(rows, "[2J\xE2\x96\xA0")) << rows;  // CP437's square, in UTF-8
  }
  // DEL is a control character, and 0xFF, CP437's blank, shows as one, in either character set.
  for (bool utf8 : {false, true}) {
    StatusInfo blanks = few_facts();
    blanks.name =
        "A\x7F"
        "B\xFF"
        "C";
    od::StatusLine status;
    std::string bytes = status.open(25, 80, utf8, blanks);
    EXPECT_EQ(bytes.find('\x7F'), std::string::npos) << utf8;
    EXPECT_EQ(bytes.find('\xFF'), std::string::npos) << utf8;
    test::Screen screen(25, 80, utf8);
    screen.feed(bytes);
    EXPECT_EQ(screen.row(24).substr(0, 7), " A B C ") << utf8;
  }
}

TEST(StatusStyles, PersonalityNamesAreMatchedInAnyCase) {
  struct Case {
    const char* name;
    std::optional<StatusStyle> style;
  } cases[] = {
      {"STANDARD", StatusStyle::Standard},
      {"standard", StatusStyle::Standard},
      {"RemoteAccess", StatusStyle::RemoteAccess},
      {"REMOTEACCESS", StatusStyle::RemoteAccess},
      {"wildcat", StatusStyle::Wildcat},
      {"WildCat", StatusStyle::Wildcat},
      {"PCBoard", StatusStyle::PcBoard},
      {"pcboard", StatusStyle::PcBoard},
      {"", std::nullopt},
      {"WILDCAT!", std::nullopt},
      {"Remote Access", std::nullopt},
      {"PCB", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(od::status_style_named(c.name), c.style) << c.name;
}

// Two-row styles keep two rows out of the scrolling region, and give both back at the end.
TEST(StatusStyles, ClosingGivesEveryRowBack) {
  for (StatusStyle style : kStyles) {
    SCOPED_TRACE(std::string(od::status_style_name(style)));
    Console console(style, every_fact(), 25, 80);
    console.screen.feed(console.status.close());
    for (int r = 25 - od::status_rows(style); r < 25; ++r) {
      EXPECT_EQ(console.screen.row(r), std::string(80, ' ')) << console.screen.dump();
    }
    // The whole screen scrolls again.
    for (int i = 0; i < 30; ++i) console.screen.feed("\r\nafter");
    EXPECT_EQ(console.screen.row(24).substr(0, 5), "after");
  }
}

}  // namespace
