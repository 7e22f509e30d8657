/*
 * Feeds configuration text to the reader, with a custom drop file in a scratch directory, and
 * checks the caller that results. The usual path is to write the drop file, build a ConfigRun on
 * that directory, call read once and then look at run.custom, which stays empty when no file was
 * opened. The order of the text matters: once CustomFileName has opened a file, each
 * CustomFileLine takes that file's next line, so the keywords must stand in the order of the
 * lines. Two tests pass bytes and line types straight to parse_custom_dropfile and so leave out
 * the file search.
 */
#include "toolkit/config/custom_dropfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "config/config_fixture.h"
#include "toolkit/config/config_file.h"

namespace od::config {
namespace {

using testing::ConfigRun;
using testing::TempDir;
using namespace std::chrono_literals;

// An empty result can mean either that no custom file was read or that the name is blank. Tests
// that must tell the two apart check run.custom itself.
std::string name_of(const ConfigRun& run) { return run.custom ? run.custom->name : ""; }

TEST(ConfigCustomDropfile, UserNameIsTakenInNameForm) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  ASSERT_TRUE(run.custom);
  EXPECT_EQ(run.custom->info_type, InfoType::Custom);
  EXPECT_EQ(run.custom->name, "Dark Knight");
  // Lines of the drop file are counted from 1, and the text is meant for people, not for parsing.
  EXPECT_EQ(run.custom->name_from, "line 1");
  EXPECT_EQ(run.custom->dropfile, dir.path() / "MYBBS.TXT");
}

TEST(ConfigCustomDropfile, FirstAndLastNameMakeTheSameName) {
  TempDir dir;
  dir.write("MYBBS.TXT", "38400\r\nDARK\r\nKNIGHT\r\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine ModemBPS\nCustomFileLine UserFirstName\n"
      "CustomFileLine UserLastName\n");
  EXPECT_EQ(name_of(run), "Dark Knight");
  ASSERT_TRUE(run.custom);
  EXPECT_EQ(run.custom->name_from, "lines 2 and 3");
}

TEST(ConfigCustomDropfile, AnEmptyFileGivesTheStartingValues) {
  TempDir dir;
  dir.write("MYBBS.TXT", "");
  ConfigRun run(dir.path());
  // No CustomFileLine follows, and the file has no bytes. A file that exists still yields a
  // caller, unlike a missing one, so what is checked below are the values a caller has before a
  // line sets them.
  run.read("CustomFileName MYBBS.TXT\n");
  ASSERT_TRUE(run.custom);
  const Caller& c = *run.custom;
  EXPECT_EQ(c.info_type, InfoType::Custom);
  EXPECT_TRUE(c.screen_clearing);
  EXPECT_EQ(c.screen_length, 23);
  EXPECT_TRUE(c.ansi);
  EXPECT_FALSE(c.rip);
  EXPECT_FALSE(c.avatar);
  EXPECT_EQ(c.time_limit, 30min);  // no time given
  EXPECT_EQ(c.baud, 0u);           // no port given: a local session
  EXPECT_EQ(c.name, "Unknown User");
  EXPECT_EQ(c.location, "Unknown Location");
  EXPECT_EQ(c.security, 1);
  EXPECT_EQ(c.dropfile, dir.path() / "MYBBS.TXT");  // named in the log
  EXPECT_EQ(c.name_from, "");
}

TEST(ConfigCustomDropfile, LocalModeBeforeTheFileNameIgnoresTheFile) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  // The mode is already set when the file name is reached, so the file stays unopened although it
  // exists, and the UserName entry has nothing to read.
  run.read("LocalMode\nCustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_TRUE(run.settings.local_mode);
  EXPECT_FALSE(run.custom);

  // After the file name it comes too late to stop the reading, but still forces local.
  ConfigRun late(dir.path());
  late.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nLocalMode\n");
  EXPECT_TRUE(late.settings.local_mode);
  EXPECT_EQ(name_of(late), "Dark Knight");
}

TEST(ConfigCustomDropfile, AShortFileLeavesTheLaterEntriesWithoutEffect) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  // One line of text meets four entries. The first takes it, and the other three find the file at
  // its end and keep the starting values: security 1, 30 minutes and the unknown location. Running
  // out of lines must not blank those fields or stop the configuration.
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine UserName\nCustomFileLine Security\n"
      "CustomFileLine MinutesLeft\nCustomFileLine City\nNode 4\n");
  ASSERT_TRUE(run.custom);
  EXPECT_EQ(run.custom->name, "Dark Knight");
  EXPECT_EQ(run.custom->security, 1);
  EXPECT_EQ(run.custom->time_limit, 30min);
  EXPECT_EQ(run.custom->location, "Unknown Location");
  EXPECT_EQ(run.settings.node, 4);  // the rest of the configuration is still read
}

TEST(ConfigCustomDropfile, AMissingFileLeavesItsLinesWithoutEffect) {
  TempDir dir;
  ConfigRun run(dir.path());
  // SysopName comes last to show that a missing drop file does not end the reading of the
  // configuration.
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nSysopName Sensei\n");
  EXPECT_FALSE(run.custom);
  EXPECT_EQ(run.settings.sysop_name, "Sensei");
}

TEST(ConfigCustomDropfile, UnknownLineTypesUseUpTheirLine) {
  TempDir dir;
  dir.write("MYBBS.TXT", "COM1\n38400\nDARK KNIGHT\n");
  ConfigRun run(dir.path());
  // Ignore takes COM1 and the unknown Speed takes 38400, so the third entry meets the name. If an
  // unknown type were skipped without using up its line, the name would be read from the wrong
  // place. The lower-case username also shows that line types match without regard to case.
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine Ignore\nCustomFileLine Speed\n"
      "CustomFileLine username\n");
  ASSERT_TRUE(run.custom);
  EXPECT_EQ(run.custom->name, "Dark Knight");
  EXPECT_EQ(run.custom->baud, 0u);
  // 255 means that no port was given. Had COM1 been read as a port, this would be 0.
  EXPECT_EQ(run.custom->port, 255);
}

TEST(ConfigCustomDropfile, ASecondFileNameIsIgnoredOnceAFileIsOpen) {
  TempDir dir;
  dir.write("ONE.TXT", "FIRST\nSECOND\n");
  dir.write("TWO.TXT", "OTHER\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName ONE.TXT\nCustomFileLine UserName\nCustomFileName TWO.TXT\n"
      "CustomFileLine City\n");
  ASSERT_TRUE(run.custom);
  EXPECT_EQ(run.custom->name, "First");
  EXPECT_EQ(run.custom->location, "Second");
}

// A file that cannot be found leaves its lines unread; the next file named takes the lines
// after its own name.
TEST(ConfigCustomDropfile, AFileNotFoundGivesWayToTheNext) {
  TempDir dir;
  dir.write("TWO.TXT", "OTHER\n");
  ConfigRun run(dir.path());
  // The UserName entry comes while no file is open, so it is dropped rather than kept for TWO.TXT.
  // City then reads the first line of TWO.TXT, and the name keeps its starting value.
  run.read(
      "CustomFileName ONE.TXT\nCustomFileLine UserName\nCustomFileName TWO.TXT\n"
      "CustomFileLine City\n");
  ASSERT_TRUE(run.custom);
  EXPECT_EQ(run.custom->name, "Unknown User");
  EXPECT_EQ(run.custom->location, "Other");
}

TEST(ConfigCustomDropfile, LongLinesAreCutAndTheirRestSkipped) {
  TempDir dir;
  // The 300-character line must count as one line. If its tail were left to be read, Alias would
  // get more of the letter A instead of BOB, and the later fields would shift too.
  dir.write("MYBBS.TXT", std::string(300, 'A') + "\nBOB\n" + std::string(254, 'c') + "\nLAST\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine UserName\nCustomFileLine Alias\n"
      "CustomFileLine SystemName\nCustomFileLine City\n");
  ASSERT_TRUE(run.custom);
  // The name holds 34 characters here, one capital and 33 small letters. The system name below is
  // cut at 39 and keeps its letters as written, since it is not put in name form.
  EXPECT_EQ(run.custom->name, "A" + std::string(33, 'a'));
  EXPECT_EQ(run.custom->handle, "Bob");
  EXPECT_EQ(run.custom->system_name, std::string(39, 'c'));
  EXPECT_EQ(run.custom->location, "Last");
}

TEST(ConfigCustomDropfile, EveryLineTypeSetsItsField) {
  using C = const Caller&;
  // One row gives a line type, the text it reads and the number expected in the field that get
  // picks. Going through int64_t lets flags, ports, rates and optional values share one table; a
  // flag counts as 0 or 1.
  struct Case {
    const char* type;
    const char* line;
    std::function<std::int64_t(C)> get;
    std::int64_t want;
  };
  auto minutes = [](C c) { return c.time_limit.count(); };
  // The unit decides how a time is split. HoursLeft uses only the first number, so 2:45 is 120
  // minutes. MinutesLeft takes hours and minutes if there are two, so 1:30 is 90. SecondsLeft ends
  // in seconds: 90:120 is 90 minutes and 120 seconds, thus 92, and 1:30:60 is 91. Left-over
  // seconds are dropped, so 5459 gives 90. Security keeps 16 bits, which turns 70000 into 4464.
  // The Ignore row expects the starting security of 1, not 123.
  const Case kCases[] = {
      {"Ignore", "123", [](C c) { return c.security.value_or(0); }, 1},
      {"ComPort", "2", [](C c) { return c.port; }, 1},
      {"ComPort", "COM1", [](C c) { return c.port; }, 0},
      {"ComPort", "0", [](C c) { return c.port; }, 255},
      {"ComPort", "0", [](C c) { return c.baud; }, 0},  // no port: a local session
      {"FossilPort", "1", [](C c) { return c.port; }, 1},
      {"ModemBPS", "38400", [](C c) { return c.baud; }, 38400},
      {"ModemBPS", "115200", [](C c) { return c.baud; }, 115200},
      {"LocalMode", "Yes", [](C c) { return c.baud; }, 0},
      {"LocalMode", "No", [](C c) { return c.baud; }, 2400},
      {"HoursLeft", "2", minutes, 120},
      {"HoursLeft", "2:45", minutes, 120},
      {"MinutesLeft", "1:30", minutes, 90},
      {"MinutesLeft", "45", minutes, 45},
      {"MinutesLeft", "1:30:50", minutes, 90},
      {"SecondsLeft", "5400", minutes, 90},
      {"SecondsLeft", "5459", minutes, 90},
      {"SecondsLeft", "1:30", minutes, 1},
      {"SecondsLeft", "90:120", minutes, 92},
      {"SecondsLeft", "1:30:60", minutes, 91},
      {"SecondsLeft", "none", minutes, 30},  // nothing added: no time, so 30 minutes
      {"ANSI", "N", [](C c) { return c.ansi; }, 0},
      {"ANSI", "Y", [](C c) { return c.ansi; }, 1},
      {"AVATAR", "TRUE", [](C c) { return c.avatar; }, 1},
      {"AVATAR", "", [](C c) { return c.avatar; }, 0},
      {"ScreenLength", "50", [](C c) { return c.screen_length; }, 50},
      {"ScreenClearing", "no", [](C c) { return c.screen_clearing; }, 0},
      {"ScreenClearing", "yes", [](C c) { return c.screen_clearing; }, 1},
      {"Security", "70000", [](C c) { return c.security.value_or(0); }, 70000 - 65536},
      {"Node", "3", [](C c) { return c.node.value_or(0); }, 3},
      {"RIP", "good", [](C c) { return c.rip; }, 1},
      {"rip", "1", [](C c) { return c.rip; }, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.line);
    TempDir dir;
    // The second port and 2400 first, so that the line under test is what sets the rate.
    dir.write("MYBBS.TXT", std::string("2\n2400\n") + c.line + "\n");
    ConfigRun run(dir.path());
    // The first two entries take "2" and "2400", and the row's type takes the third line. The port
    // is needed because a rate without one ends as 0, which would hide the result of the rate
    // rows.
    run.read(
        std::string("CustomFileName MYBBS.TXT\nCustomFileLine ComPort\nCustomFileLine ModemBPS\n"
                    "CustomFileLine ") +
        c.type + "\n");
    ASSERT_TRUE(run.custom);
    EXPECT_EQ(c.get(*run.custom), c.want);
  }
}

TEST(ConfigCustomDropfile, NamesAreCutToTheirFields) {
  using C = const Caller&;
  // Types are separated by blanks and lines by newlines, and the first type reads the first line,
  // the second type the second.
  struct Case {
    const char* types;
    const char* lines;
    std::function<std::string(C)> get;
    std::string want;
  };
  // At 43 characters this is longer than the fields it is tried on. The table keeps pointers into
  // it, so it must stay alive and unchanged until the loop is done.
  const std::string long_name = "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD EFGHIJKLMN";
  // The limit depends on how the name is made: a user name from one line stops at 34 characters,
  // one joined from two lines at 35. For the sysop the limits are 38 and 39. An empty UserName
  // line still counts as given, so the name becomes empty instead of "Unknown User".
  const Case kCases[] = {
      {"UserName", "DARK KNIGHT", [](C c) { return c.name; }, "Dark Knight"},
      {"UserName", "", [](C c) { return c.name; }, ""},
      {"UserName", long_name.c_str(), [](C c) { return c.name; },
       "Abcdefghij Klmnopqrst Uvwxyzabcd E"},
      {"UserFirstName UserLastName", "abcdefghij klmnopqrst uvwxyzabcd\nKNIGHTLY",
       [](C c) { return c.name; }, "Abcdefghij Klmnopqrst Uvwxyzabcd Kn"},
      {"Alias", long_name.c_str(), [](C c) { return c.handle; },
       "Abcdefghij Klmnopqrst Uvwxyzabcd Ef"},
      {"City", "NEW YORK CITY OF THE EASTERN COAST", [](C c) { return c.location; },
       "New York City Of The East"},
      {"SysopName", long_name.c_str(), [](C c) { return c.sysop_name; },
       "Abcdefghij Klmnopqrst Uvwxyzabcd Efghi"},
      {"SysopFirstName SysopLastName", "THE\nSENSEI", [](C c) { return c.sysop_name; },
       "The Sensei"},
      {"SysopFirstName SysopLastName", "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD\nEFGHIJKLMN",
       [](C c) { return c.sysop_name; }, "Abcdefghij Klmnopqrst Uvwxyzabcd Efghij"},
      {"SystemName", "THE dojo BBS OF THE ENDLESS STAIRS AND HALLS",
       [](C c) { return c.system_name; }, "THE dojo BBS OF THE ENDLESS STAIRS AND "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.types);
    TempDir dir;
    dir.write("MYBBS.TXT", std::string(c.lines) + "\n");
    std::string config = "CustomFileName MYBBS.TXT\n";
    std::string types = c.types;
    // Writes one CustomFileLine for each blank-separated type. For "UserFirstName UserLastName"
    // the first blank is at 13, so the pieces start at 0 and 14.
    for (std::size_t at = 0; at != std::string::npos;) {
      std::size_t blank = types.find(' ', at);
      // On the last piece blank is npos, which makes the length huge; substr then stops at the end
      // of the string.
      config += "CustomFileLine " + types.substr(at, blank - at) + "\n";
      // npos is passed on as it is, because npos + 1 wraps to 0 and the loop would start over
      // without end.
      at = blank == std::string::npos ? blank : blank + 1;
    }
    ConfigRun run(dir.path());
    run.read(config);
    ASSERT_TRUE(run.custom);
    EXPECT_EQ(c.get(*run.custom), c.want);
  }
}

TEST(ConfigCustomDropfile, TimeLinesAddUp) {
  TempDir dir;
  dir.write("MYBBS.TXT", "2\n1:30\n5400\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine HoursLeft\nCustomFileLine MinutesLeft\n"
      "CustomFileLine SecondsLeft\n");
  ASSERT_TRUE(run.custom);
  // Each time line adds to the total instead of replacing it, and the 30 minutes for a missing
  // time are not added on top: 2 hours, 1:30 and 5400 seconds make 300 minutes.
  EXPECT_EQ(run.custom->time_limit, std::chrono::minutes(120 + 90 + 90));
}

TEST(ConfigCustomDropfile, NoTimeIsThirtyMinutesAndNoPortALocalSession) {
  using L = CustomLine;
  struct Case {
    const char* bytes;
    std::vector<CustomLine> lines;
    std::chrono::minutes time_limit;
    std::uint32_t baud;
  };
  // The port comes after the rate in the last two rows and the rate still survives, so whether the
  // session is local can be settled only once the lines have been read. FossilPort 0 counts as a
  // port, whereas ComPort 0 means none.
  const Case kCases[] = {
      {"19200\n", {L::ModemBps}, 30min, 0},
      {"19200\n45\n", {L::ModemBps, L::MinutesLeft}, 45min, 0},
      {"19200\n1\n", {L::ModemBps, L::ComPort}, 30min, 19200},
      {"19200\n0\n", {L::ModemBps, L::FossilPort}, 30min, 19200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    Caller caller = parse_custom_dropfile(c.bytes, c.lines);
    EXPECT_EQ(caller.time_limit, c.time_limit);
    EXPECT_EQ(caller.baud, c.baud);
  }
}

// The custom file's Node line is the Node setting read at that place: the later one wins.
TEST(ConfigCustomDropfile, ANodeKeywordAfterTheNodeLineWins) {
  TempDir dir;
  dir.write("MYBBS.TXT", "6\n");
  ConfigRun run(dir.path());
  // The drop file's Node line comes after the keyword, so the caller carries 6.
  run.read("Node 2\nCustomFileName MYBBS.TXT\nCustomFileLine Node\n");
  ASSERT_TRUE(run.custom);
  EXPECT_EQ(run.custom->node, 6);

  ConfigRun later(dir.path());
  later.read("CustomFileName MYBBS.TXT\nCustomFileLine Node\nNode 2\n");
  ASSERT_TRUE(later.custom);
  // An empty node in the caller leaves the 2 from the settings standing; a 6 here would compete
  // with it.
  EXPECT_EQ(later.custom->node, std::nullopt);
  EXPECT_EQ(later.settings.node, 2);
}

TEST(ConfigCustomDropfileSearch, TheDirectoryOfInfoPathComesFirst) {
  TempDir dir;
  dir.write("bbs/MYBBS.TXT", "FROM BBSDIR\n");
  dir.write("MYBBS.TXT", "FROM CURRENT\n");
  std::string bbs = (dir.path() / "bbs").string();

  ConfigRun run(dir.path());
  // Both directories hold the file with different text, so the name tells which copy was opened.
  run.read("BBSDir " + bbs + "\nCustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(name_of(run), "From Bbsdir");

  // Too late: BBSDir after the file name takes no part.
  ConfigRun late(dir.path());
  late.read("CustomFileName MYBBS.TXT\nBBSDir " + bbs + "\nCustomFileLine UserName\n");
  EXPECT_EQ(name_of(late), "From Current");

  // A drop-file path from the command line counts by its directory.
  ConfigRun file(dir.path());
  // This must be set before read, because the search takes place when CustomFileName is met. No
  // DOOR.SYS is written there; only the directory part matters.
  file.command_line_place = bbs + "/DOOR.SYS";
  file.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(name_of(file), "From Bbsdir");
}

TEST(ConfigCustomDropfileSearch, TheVariablesAreTriedInOrder) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;  // name, subdirectory
    const char* want;
  };
  // The rows chain the order RA, QUICK, PCB, BBS. A directory without the file and one that does
  // not exist are both passed over. A file of no bytes ends the search all the same, so the
  // "blank" row gives the starting name and not "In Quick". With no variables nothing is found,
  // and name_of returns an empty string.
  const Case kCases[] = {
      {{{"RA", "ra"}, {"QUICK", "quick"}, {"PCB", "pcb"}, {"BBS", "bbs"}}, "In Ra"},
      {{{"RA", "empty"}, {"QUICK", "quick"}, {"PCB", "pcb"}}, "In Quick"},
      {{{"PCB", "pcb"}, {"BBS", "bbs"}}, "In Pcb"},
      {{{"RA", "nowhere"}, {"BBS", "bbs"}}, "In Bbs"},
      {{{"RA", "blank"}, {"QUICK", "quick"}}, "Unknown User"},  // found, but holds no line
      {{}, ""},
  };
  TempDir dir;
  dir.make_dir("empty");
  dir.make_dir("start");
  for (const char* sub : {"ra", "quick", "pcb", "bbs"}) {
    dir.write(std::filesystem::path(sub) / "MYBBS.TXT", std::string("IN ") + sub + "\n");
  }
  dir.write("empty/OTHER.TXT", "NOT THIS\n");
  dir.write("blank/MYBBS.TXT", "");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.want);
    // The run starts in an empty directory, so a match can come only from the variables.
    ConfigRun run(dir.path() / "start");
    for (auto [name, sub] : c.variables) run.variables[name] = (dir.path() / sub).string();
    run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
    EXPECT_EQ(name_of(run), c.want);
  }
}

TEST(ConfigCustomDropfileSearch, NamesMatchWithoutCase) {
  TempDir dir;
  dir.write("mybbs.txt", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  // Where file names are case-sensitive, opening the name as written would fail, so the search has
  // to compare directory entries.
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(name_of(run), "Dark Knight");
}

TEST(ConfigCustomDropfileSearch, ADirectoryOfThatNameIsNotTheFile) {
  TempDir dir;
  dir.make_dir("MYBBS.TXT");
  ConfigRun run(dir.path());
  // The entry has the right name but cannot be read as lines, so it counts as not found and no
  // caller is made.
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_FALSE(run.custom);
}

TEST(ConfigCustomDropfile, ABinaryFileIsReadWithoutHarm) {
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string bytes(32 * 1024, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  // The last-name types stand twice in a row so that a name is extended again when it may already
  // be full.
  const CustomLine kTypes[] = {
      CustomLine::ComPort,       CustomLine::ModemBps,      CustomLine::UserName,
      CustomLine::UserLastName,  CustomLine::UserLastName,  CustomLine::Alias,
      CustomLine::HoursLeft,     CustomLine::MinutesLeft,   CustomLine::SecondsLeft,
      CustomLine::ScreenLength,  CustomLine::City,          CustomLine::SysopName,
      CustomLine::SysopLastName, CustomLine::SysopLastName, CustomLine::SystemName,
      CustomLine::Security};
  std::vector<CustomLine> lines;
  // Twenty rounds of 16 types make 320 entries. The 32768 bytes hold about 128 line feeds on
  // average, so the entries should also run past the end of the data.
  for (int round = 0; round < 20; ++round)
    lines.insert(lines.end(), std::begin(kTypes), std::end(kTypes));
  Caller c = parse_custom_dropfile(bytes, lines);
  EXPECT_EQ(c.info_type, InfoType::Custom);
  // Random text has no predictable value, so only the size limits are checked. They must hold
  // however often a field is set or extended.
  EXPECT_LE(c.name.size(), Caller::kNameSize);
  EXPECT_LE(c.handle.size(), Caller::kHandleSize);
  EXPECT_LE(c.location.size(), Caller::kLocationSize);
  EXPECT_LE(c.sysop_name.size(), Caller::kSysopNameSize);
  EXPECT_LE(c.system_name.size(), Caller::kSystemNameSize);
}

}  // namespace
}  // namespace od::config
