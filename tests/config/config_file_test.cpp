/*
 * Checks how the door's configuration text becomes a Settings value, and which notes tell the
 * sysop about lines not taken whole. Most tests pass a short text to read_config_text and compare
 * fields or the full Settings; those about files write one into a temporary directory and go
 * through read_config_file, which must give the same result. The robustness tests turn on one
 * rule, that a long line is read in pieces of 256 characters. The last tests hold the README and
 * the shipped sample to the reader's own keyword table.
 */
#include "toolkit/config/config_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "support/fake_platform.h"

namespace od::config {
namespace {

using testing::TempDir;

// 204 characters long: well beyond a usual DOS path, yet short enough that its longest line,
// "LogFileName " with "\ZIVUDI.LOG" added, is 227 characters. At more than 256 the line would be
// split and the value cut.
const std::string kLongPath = "C:\\" + std::string(120, 'p') + "\\" + std::string(80, 'q');

// Every keyword once.
std::string every_keyword_file() {
  // Besides naming all 47 keywords, the lines vary in form: trailing comments, small letters,
  // extra blanks around a value, and numbers too large for their field. The ignored keywords get
  // odd values on purpose, to show that these do no harm.
  return "; the door's settings\n"
         "Node 7\n"
         "BBSDir " +
         kLongPath +
         "\n"
         "DoorDir C:\\DOORS\\GAME\\\n"
         "LogFileName " +
         kLongPath +
         "\\ZIVUDI.LOG\n"
         "DisableLogging No\n"
         "SundayPagingHours 01:00 02:00\n"
         "MondayPagingHours 08:00 22:30   ; evenings too\n"
         "TuesdayPagingHours 03:00 04:00\n"
         "WednesdayPagingHours 05:00 06:00\n"
         "ThursdayPagingHours 07:00 08:00\n"
         "FridayPagingHours 09:00 10:00\n"
         "SaturdayPagingHours 11:00 12:00\n"
         "maximumdoortime 45    ; small letters\n"
         "SysopName   Sensei Of The Very Long Name Of The Dojo Itself  \n"
         "SystemName The Dojo Of The Endless Stairs And Long Names\n"
         "SwappingDisable\n"
         "SwappingDir C:\\" +
         std::string(100, 's') +
         "\n"
         "SwappingNoEMS\n"
         "LockedBPS 115200\n"
         "SerialPort COM2\n"
         "CustomFileName NOSUCH.TXT\n"
         "CustomFileLine UserName\n"
         "InactivityTimeout 40000\n"
         "PageDuration 300\n"
         "ChatUserColour bright white blue\n"
         "ChatSysopColour bright yellow blue\n"
         "FileListTitleColour flashing red\n"
         "FileListNameColour purple haze\n"
         "FileListSizeColour brown\n"
         "FileListDescriptionColour cyan red\n"
         "FileListOfflineColour BRIGHT GREEN\n"
         "Personality wildcat and a name longer than thirty-two\n"
         "NoFossil\n"
         "PortAddress 2F8\n"
         "PortIRQ 259\n"
         "ReceiveBuffer 70000\n"
         "TransmitBuffer size -512\n"
         "PagePromptColour white magenta\n"
         "LocalMode No\n"
         "PopupMenuTitleColour bright red black\n"
         "PopupMenuBorderColour grey blue\n"
         "PopupMenuTextColour black cyan\n"
         "PopupMenuKeyColour bright flashing yellow\n"
         "PopupMenuHighlightColour green white\n"
         "PopupMenuHighKeyColour blue\n"
         "NoFIFO\n"
         "FIFOTriggerSize 14\n";
}

// The keywords that change anything in this door; the other 31 are read and ignored.
const std::set<std::string> kUsedKeywords = {
    "Node",           "BBSDir",          "DoorDir",        "LogFileName",
    "DisableLogging", "MaximumDoorTime", "SysopName",      "SystemName",
    "LockedBPS",      "CustomFileName",  "CustomFileLine", "InactivityTimeout",
    "ChatUserColour", "ChatSysopColour", "Personality",    "LocalMode",
};

// A small parser of the test's own, so that the sorting of lines below does not lean on the reader
// under test. It gives the first word in small letters, or an empty string for a blank line or a
// comment.
std::string keyword_of(const std::string& line) {
  std::size_t start = line.find_first_not_of(" \t");
  // The npos test has to come first, since line[npos] would read outside the string.
  if (start == std::string::npos || line[start] == ';') return "";
  // For a keyword standing alone find_first_of gives npos; npos minus start is still a huge count,
  // so substr takes the rest of the line.
  std::string word = line.substr(start, line.find_first_of(" \t", start) - start);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word;
}

// Expects the keyword in small letters already, as keyword_of returns it. The set keeps the
// table's own spelling because another test compares it with keywords() letter for letter.
bool is_used(const std::string& keyword) {
  for (const std::string& used : kUsedKeywords) {
    std::string lower = used;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == keyword) return true;
  }
  return false;
}

TEST(ConfigFile, EveryKeywordIsReadAndOnlyTheUsefulOnesSetAnything) {
  TempDir dir;
  dir.write("ZIVUDI.CFG", every_keyword_file());
  Settings s = read_config_file(test::files(), dir.path() / "ZIVUDI.CFG");
  EXPECT_EQ(s.node, 7);
  EXPECT_EQ(s.bbs_dir, kLongPath);
  // The file has a backslash at the end of this path; the reader drops it.
  EXPECT_EQ(s.door_dir, "C:\\DOORS\\GAME");
  EXPECT_EQ(s.log_file, kLongPath + "\\ZIVUDI.LOG");
  // The line says "No", but the value is not looked at: the keyword's presence is enough.
  // LocalMode below works the same way.
  EXPECT_TRUE(s.logging_off);
  EXPECT_EQ(s.max_door_time, std::chrono::minutes(45));
  // Kept at its full 47 characters, without the blanks around it. The limit of 35 that the notes
  // speak of is not applied in Settings, whereas Personality is cut as it is read.
  EXPECT_EQ(s.sysop_name, "Sensei Of The Very Long Name Of The Dojo Itself");
  EXPECT_EQ(s.system_name, "The Dojo Of The Endless Stairs And Long Names");
  // A PC text attribute: background times 16 plus foreground. Blue is 1 and bright white 15, so 16
  // + 15 = 31, or 0x1F; bright yellow is 14 and gives 0x1E.
  EXPECT_EQ(s.chat_user_colour, 0x1F);
  EXPECT_EQ(s.chat_sysop_colour, 0x1E);
  EXPECT_EQ(s.personality, "wildcat and a name longer than t");  // its first 32 characters
  EXPECT_EQ(s.locked_bps, 115200u);
  EXPECT_EQ(s.inactivity, std::nullopt);  // 40000 reads as negative
  EXPECT_TRUE(s.local_mode);
  // Stops the test when the list is empty, as the next lines index into it.
  ASSERT_EQ(s.custom.candidates.size(), 1u);
  EXPECT_EQ(s.custom.candidates[0].name, "NOSUCH.TXT");
  EXPECT_EQ(s.custom.candidates[0].bbs_dir, kLongPath);
  EXPECT_EQ(s.custom.lines, std::vector<CustomLine>{CustomLine::UserName});

  // The other keywords, whatever their values, change nothing.
  std::string used_only;
  // Sorts the same file line by line and keeps only the lines with an effect, in their old order.
  // If the reader gives equal Settings for that shorter text, the dropped lines had no influence
  // on any field that is compared.
  std::istringstream lines(every_keyword_file());
  int ignored = 0;
  for (std::string line; std::getline(lines, line);) {
    std::string keyword = keyword_of(line);
    if (keyword.empty()) continue;
    if (is_used(keyword)) {
      used_only += line + "\n";
    } else {
      ++ignored;
    }
  }
  // 47 keywords less the 16 in kUsedKeywords. This also catches a keyword missing from the sample
  // text, which the comparison after it would not notice.
  EXPECT_EQ(ignored, 31);
  EXPECT_EQ(read_config_text(used_only), s);
}

// The table sysops read in the README is the reader's own.
TEST(ConfigFile, TheKeywordTableHasAllFortySevenAndMarksTheUsedOnes) {
  std::set<std::string> used;
  std::set<std::string> all;
  for (const KeywordUse& k : keywords()) {
    all.insert(std::string(k.word));
    if (k.used) used.insert(std::string(k.word));
  }
  // The list and the set must both count 47: the list alone could reach it with a word entered
  // twice.
  EXPECT_EQ(keywords().size(), 47u);
  EXPECT_EQ(all.size(), 47u);
  EXPECT_EQ(used, kUsedKeywords);
}

// One line each.
TEST(ConfigFile, EdgeCasesOfSingleLines) {
  using S = const Settings&;
  using namespace std::chrono_literals;
  // The getter turns whichever field a row is about into one 64-bit integer, so flags, minutes,
  // colours and a speed above the signed 32-bit range fit the same table.
  struct Case {
    const char* line;
    std::function<std::int64_t(S)> get;
    std::int64_t want;
  };
  // An absent value shows as 0 here, so a wanted 0 means "no limit set or zero" for these two
  // getters. The LockedBPS 0 row falls back to 1 instead, to prove that a real 0 was stored.
  auto inactivity = [](S s) { return s.inactivity.value_or(0s).count(); };
  auto max_time = [](S s) { return s.max_door_time.value_or(0min).count(); };
  auto node = [](S s) { return std::int64_t{s.node}; };
  // Numbers wrap at 16 bits before their range is checked: 70000 becomes 4464, which is fine as a
  // timeout but over the 1440 minutes allowed for door time, so that limit is dropped. 66976 wraps
  // to exactly 1440 and is kept. LockedBPS is wider and keeps 3000000000. A semicolon ends the
  // line even inside a word, so "Node;3" is Node without a value and reads as 0, while "NodeX" is
  // another word and leaves the node unset. "flashing" adds 128 to red's 4, giving 132.
  const Case kCases[] = {
      {"InactivityTimeout 40000", inactivity, 0},
      {"InactivityTimeout 0", inactivity, 0},
      {"InactivityTimeout 600", inactivity, 600},
      {"InactivityTimeout -600", inactivity, 600},
      {"InactivityTimeout 70000", inactivity, 70000 - 65536},
      {"LocalMode No", [](S s) { return s.local_mode; }, 1},
      {"DisableLogging No", [](S s) { return s.logging_off; }, 1},
      {"maximumdoortime 45    ; a comment", max_time, 45},
      {"MAXIMUMDOORTIME\t\t90", max_time, 90},
      {"MaximumDoorTime 1440", max_time, 1440},
      {"MaximumDoorTime 1441", max_time, 0},
      {"MaximumDoorTime 70000", max_time, 0},
      {"MaximumDoorTime 66976", max_time, 66976 - 65536},
      {"MaximumDoorTime none", max_time, 0},
      {"LockedBPS 3000000000", [](S s) { return s.locked_bps.value_or(0); }, 3000000000},
      {"LockedBPS 1", [](S s) { return s.locked_bps.has_value(); }, 0},
      {"LockedBPS 0", [](S s) { return s.locked_bps.value_or(1); }, 0},
      {"Node 70000", node, 70000 - 65536},
      {"   ; Node 3", node, Settings::kNoNode},
      {"Node;3", node, 0},
      {"NodeX 3", node, Settings::kNoNode},
      {"Node 3\r\n", node, 3},
      {"SysopName  ", [](S s) { return s.sysop_name.size(); }, 0},
      {"BBSDir", [](S s) { return s.bbs_dir.has_value() && s.bbs_dir->empty(); }, 1},
      {"ChatSysopColour bright yellow blue", [](S s) { return s.chat_sysop_colour; }, 0x1E},
      {"ChatSysopColour flashing red", [](S s) { return s.chat_sysop_colour; }, 132},
      {"ChatSysopColour purple haze", [](S s) { return s.chat_sysop_colour; }, 7},
      {"chatusercolour Bright Green", [](S s) { return s.chat_user_colour; }, 0x0A},
      {"ChatUserColour", [](S s) { return s.chat_user_colour; }, 7},
      {"; nothing", [](S s) { return s.chat_user_colour; }, Settings::kDefaultChatUserColour},
      {"; nothing", [](S s) { return s.chat_sysop_colour; }, Settings::kDefaultChatSysopColour},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(c.get(read_config_text(c.line)), c.want);
  }
}

// What a keyword with an effect did not read, and a keyword the door does not know, are noted
// with their line; what reads whole, and the keywords kept for the host game, are not.
TEST(ConfigFile, EachLineNotTakenWholeIsNotedWithWhatWasMadeOfIt) {
  const std::string kName40(40, 'S');
  // The numbers at the side are the lines that must be noted, counted from 1 with comments
  // included. Lines without a number are there to stay silent: DisableLogging with no value is its
  // proper form, and SerialPort is a known keyword even though it is ignored.
  const std::string text =
      "; ZIVUDI.CFG\r\n"
      "InactivityTimout 20\r\n"              // 2: mistyped
      "InactivityTimeout 3OO  ; letter O\n"  // 3
      "MaximumDoorTime 45\n"
      "SerialPort COM2\n"  // ignored by this door: its value is the host game's affair
      "LocalMode No\n"     // 6
      "DisableLogging\n"
      "Node -3\n"               // 8
      "LockedBPS 38400 baud\n"  // 9
      "Node;3\n"                // 10
      "SysopName " +
      kName40 +
      "\n"                        // 11
      "CustomFileLine Usrname\n"  // 12
      "CustomFileLine ignore\n"
      "InactivityTimeout none\n"  // 14
      "DoorDir   \n"              // 15
      "\tTASK 3\n";               // 16
  std::vector<Note> notes;
  read_config_text(text, &notes);
  const std::vector<Note> kNotes = {
      {2, "InactivityTimout 20", "not a keyword of this door: the line is ignored"},
      {3, "InactivityTimeout 3OO", "read as 3, \"OO\" after it not read"},
      {6, "LocalMode No", "the value is not read: the keyword alone turns it on"},
      {8, "Node -3", "read as 3, \"-\" before it skipped"},
      {9, "LockedBPS 38400 baud", "read as 38400, \" baud\" after it not read"},
      {10, "Node", "no value: read as 0"},
      {11, "SysopName " + kName40, "only the first 35 characters count"},
      {12, "CustomFileLine Usrname",
       "not a line type: that line of the custom drop file is skipped"},
      {14, "InactivityTimeout none", "no digit: read as 0"},
      {15, "DoorDir", "no value"},
      {16, "TASK 3", "not a keyword of this door: the line is ignored"},
  };
  EXPECT_EQ(notes, kNotes);

  // Lines read in pieces keep their own number; a file of garbage is noted only so far.
  notes.clear();
  read_config_text("Node 1\n" + std::string(300, 'x') + "\nNode 2x\n", &notes);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].line, 2u);
  EXPECT_EQ(notes[1].line, 2u);
  EXPECT_EQ(notes[2].line, 3u);
  notes.clear();
  std::string garbage;
  for (int i = 0; i < 30; ++i) garbage += "\x01\xFE\x7F junk\n";
  read_config_text(garbage, &notes);
  ASSERT_EQ(notes.size(), kMostNotes + 1);
  EXPECT_EQ(notes.back(), (Note{0, "", "10 more lines like these"}));
}

// The sysop's console's settings: a style that is none, words that are no colours, a name too
// long for its field.
TEST(ConfigFile, TheConsolesSettingsAreNotedWhenNotTakenWhole) {
  const std::string kSystem45(45, 'B');
  const std::string text =
      "Personality Wildcat\n"
      "Personality Amiga\n"  // 2
      "ChatUserColour bright green\n"
      "ChatSysopColour bright purple blue\n"  // 4
      "ChatSysopColour purple haze\n"         // 5
      "ChatUserColour\n"                      // 6
      "SystemName " +
      kSystem45 +
      "\n"             // 7
      "SystemName\n";  // 8
  std::vector<Note> notes;
  Settings s = read_config_text(text, &notes);
  const std::string kNotAStyle =
      "not a style (STANDARD, REMOTEACCESS, WILDCAT or PCBOARD): the default, STANDARD";
  const std::vector<Note> kNotes = {
      {2, "Personality Amiga", kNotAStyle},
      {4, "ChatSysopColour bright purple blue", "not colour words, left out: \"purple\""},
      {5, "ChatSysopColour purple haze", "no colour word: grey on black"},
      {6, "ChatUserColour", "no colour word: grey on black"},
      {7, "SystemName " + kSystem45, "only the first 39 characters count"},
      {8, "SystemName", "no value: the drop file's"},
  };
  EXPECT_EQ(notes, kNotes);
  // The last line for each colour decides, even if nothing in it could be read. An empty
  // ChatUserColour therefore replaces the bright green set earlier with grey on black, and does
  // not bring back the default used when the keyword is absent.
  EXPECT_EQ(s.chat_sysop_colour, 0x07);
  EXPECT_EQ(s.chat_user_colour, 0x07);
}

// One backslash at most is taken off, so a value ending in two keeps one. "C:\" and "\" stay
// whole, since without it they would no longer name the root.
TEST(ConfigFile, DoorDirLosesOneTrailingBackslashExceptAtARoot) {
  struct Case {
    const char* value;
    const char* want;
  };
  const Case kCases[] = {
      {"C:\\DOORS\\GAME\\", "C:\\DOORS\\GAME"},
      {"C:\\DOORS\\GAME", "C:\\DOORS\\GAME"},
      {"C:\\", "C:\\"},
      {"\\", "\\"},
      {"GAME\\\\", "GAME\\"},
      {"  doors/game  ", "doors/game"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(read_config_text(std::string("DoorDir ") + c.value).door_dir, c.want);
  }
}

// Each keyword is given twice in different case, so this also shows that both spellings reach the
// same field.
TEST(ConfigFile, TheLastOfTwoLinesWins) {
  Settings s = read_config_text("Node 3\nSysopName First\nnode 4\nSYSOPNAME Second\n");
  EXPECT_EQ(s.node, 4);
  EXPECT_EQ(s.sysop_name, "Second");
}

// Includes a semicolon after a tab and a line of only "\r": neither may be taken for a keyword or
// set an empty value.
TEST(ConfigFile, AFileOfOnlyCommentsAndBlanksChangesNothing) {
  EXPECT_EQ(read_config_text("; nothing here\n\n   \t\n\t; Node 5\n;LocalMode\n\r\n"), Settings{});
}

// No file is not an error: the door runs on its defaults.
TEST(ConfigFile, AMissingFileGivesTheDefaults) {
  TempDir dir;
  EXPECT_EQ(read_config_file(test::files(), dir.path() / "ZIVUDI.CFG"), Settings{});
}

TEST(ConfigFile, ADirectoryInPlaceOfTheFileCountsAsMissing) {
  TempDir dir;
  dir.make_dir("ZIVUDI.CFG");
  EXPECT_EQ(read_config_file(test::files(), dir.path() / "ZIVUDI.CFG"), Settings{});
}

TEST(ConfigFile, TheLastLineNeedsNoLineEnd) {
  TempDir dir;
  dir.write("ZIVUDI.CFG", "Node 8");
  EXPECT_EQ(read_config_file(test::files(), dir.path() / "ZIVUDI.CFG").node, 8);
}

TEST(ConfigRobustness, LongLinesAreReadInPiecesOf256) {
  // The keyword after 256 characters starts a piece of its own.
  EXPECT_EQ(read_config_text(";" + std::string(255, 'x') + "Node 9\n").node, 9);

  // A value running past the piece is cut there, and the rest is a line of its own.
  std::string path = "/" + std::string(300, 'd');
  // "BBSDir " uses 7 of the 256 characters, which leaves 249 for the path. The other 52 of its 301
  // characters form a line with an unknown keyword and change nothing.
  EXPECT_EQ(read_config_text("BBSDir " + path + "\n").bbs_dir, path.substr(0, 256 - 7));
}

TEST(ConfigRobustness, FileAndTextAreReadAlike) {
  TempDir dir;
  // Both long lines test the edge of a piece: "SysopName " takes 10 characters and leaves 246 for
  // the name, and the 256 blanks make a whole blank piece, after which Node starts cleanly. The
  // last line has no line end.
  std::string text = "SysopName " + std::string(300, 'n') + "\n" + std::string(256, ' ') +
                     "Node 4\nMaximumDoorTime 5";
  dir.write("ZIVUDI.CFG", text);
  Settings from_file = read_config_file(test::files(), dir.path() / "ZIVUDI.CFG");
  Settings from_text = read_config_text(text);
  EXPECT_EQ(from_file, from_text);
  for (const Settings* s : {&from_file, &from_text}) {
    EXPECT_EQ(s->sysop_name, std::string(256 - 10, 'n'));
    EXPECT_EQ(s->node, 4);
    EXPECT_EQ(s->max_door_time, std::chrono::minutes(5));
  }
}

// 100 * 1024 is 400 pieces of 256 with nothing over, so the line end comes right after a full
// piece. The two settings behind it must still be found.
TEST(ConfigRobustness, AHundredKilobyteLineIsReadWithoutHarm) {
  TempDir dir;
  dir.write("ZIVUDI.CFG", std::string(100 * 1024, 'A') + "\nNode 5\nDoorDir /games\n");
  Settings s = read_config_file(test::files(), dir.path() / "ZIVUDI.CFG");
  EXPECT_EQ(s.node, 5);
  EXPECT_EQ(s.door_dir, "/games");

  // The same line without any line end at all.
  dir.write("ONE.CFG", std::string(100 * 1024, 'B'));
  // Every piece is an unknown word, so the result equals the defaults.
  EXPECT_EQ(read_config_file(test::files(), dir.path() / "ONE.CFG"), Settings{});
}

TEST(ConfigRobustness, ABinaryFileIsReadWithoutHarm) {
  // The fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 random(20240601);
  std::string bytes(64 * 1024, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  // Readable lines among the noise still count; a zero byte ends its line.
  bytes += "\nNode 5\nMaximumDoorTime 4";
  // Added as a single character, because appending the literal "\0" would add nothing: a C string
  // ends at its first zero.
  bytes += '\0';
  // If the zero did not end the line, this 5 could join the 4 before it and the door time would no
  // longer be 4 minutes.
  bytes += "5\n";
  // The right side is built in full before it is appended, so the content so far is doubled, with
  // 1000 zero bytes and a line end between the halves.
  bytes += std::string(1000, '\0') + "\n" + bytes;

  TempDir dir;
  dir.write("ZIVUDI.CFG", bytes);
  Settings s = read_config_file(test::files(), dir.path() / "ZIVUDI.CFG");
  EXPECT_EQ(s.node, 5);
  EXPECT_EQ(s.max_door_time, std::chrono::minutes(4));
  EXPECT_EQ(s, read_config_text(bytes));
}

}  // namespace
}  // namespace od::config

namespace od::config {
namespace {

// Climbs from this source file past its directory and the tests directory to the root. The result
// depends on the file's place in the tree and on the compiler passing a path that still resolves
// when the test runs.
std::filesystem::path docs_dir() {
  return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "docs";
}

// The sample shipped with the door must read as its comments say.
TEST(ConfigSample, TheShippedSampleReadsAsDocumented) {
  Settings s = read_config_file(test::files(), docs_dir() / "ZIVUDI.CFG.sample");
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.sysop_name, "Sysop");
  EXPECT_EQ(s.max_door_time, std::chrono::minutes(60));
  EXPECT_EQ(s.inactivity, std::chrono::seconds(300));
  // These two flags go on by the keyword alone, whatever follows it, so the sample can only leave
  // them off by not having a live line for them.
  EXPECT_FALSE(s.local_mode);
  EXPECT_FALSE(s.logging_off);
  EXPECT_EQ(s.bbs_dir, std::nullopt);
  EXPECT_EQ(s.door_dir, "");
  EXPECT_EQ(s.locked_bps, std::nullopt);
  EXPECT_EQ(s.custom, CustomDropfile{});
}

// The README's table and the sample name every keyword; the README says of exactly the ignored
// ones that they are ignored.
TEST(ConfigSample, TheReadmeAndTheSampleNameEveryKeyword) {
  std::ifstream readme_file(docs_dir().parent_path() / "README.md");
  // A file that cannot be opened gives an empty string, and the search for the first row then
  // fails, so a missing README does not pass unnoticed.
  std::string readme{std::istreambuf_iterator<char>(readme_file), {}};
  std::ifstream sample_file(docs_dir() / "ZIVUDI.CFG.sample");
  std::string sample{std::istreambuf_iterator<char>(sample_file), {}};
  for (const KeywordUse& k : keywords()) {
    SCOPED_TRACE(std::string(k.word));
    // Starts with the line end so that only a table row whose first cell is the keyword matches,
    // not a mention in running text.
    std::string row = "\n| `" + std::string(k.word) + "` |";
    std::size_t at = readme.find(row);
    // Ends the test here if the row is missing, because the position is used for the substr that
    // follows.
    ASSERT_NE(at, std::string::npos);
    std::string rest = readme.substr(at + row.size());
    std::string text = rest.substr(0, rest.find('\n'));
    // Checked both ways: the phrase must be in the row of an ignored keyword and must not be in
    // the row of a used one.
    EXPECT_EQ(text.find("accepted and ignored") == std::string::npos, k.used) << text;
    std::string word(k.word);
    // The sample may show a keyword live or commented out with a semicolon, but it has to begin
    // its line, and not the very first one, as a line end is searched for before it.
    EXPECT_TRUE(sample.find("\n" + word) != std::string::npos ||
                sample.find("\n;" + word) != std::string::npos);
  }
}

}  // namespace
}  // namespace od::config
