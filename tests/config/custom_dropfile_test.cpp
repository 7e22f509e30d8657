#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "config/config_file.h"
#include "config/config_fixture.h"

namespace od::config {
namespace {

using testing::ConfigRun;
using testing::TempDir;

using O = const od_control_t&;
using S = const ConfigSettings&;

TEST(ConfigCustomDropfile, UserNameIsTakenInNameForm) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(run.od.od_info_type, InfoType::Custom);
  EXPECT_EQ(text_of(run.od.user_name), "Dark Knight");
}

TEST(ConfigCustomDropfile, FirstAndLastNameMakeTheSameName) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK\r\nKNIGHT\r\n");
  ConfigRun run(dir.path());
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserFirstName\nCustomFileLine UserLastName\n");
  EXPECT_EQ(text_of(run.od.user_name), "Dark Knight");
}

TEST(ConfigCustomDropfile, OpeningGivesTheStartingValues) {
  TempDir dir;
  dir.write("MYBBS.TXT", "");
  ConfigRun run(dir.path());
  run.od.user_attribute = 0;
  run.od.user_ansi = false;
  run.od.user_avatar = true;
  run.od.user_rip = true;
  run.od.od_page_pausing = false;
  run.od.od_page_len = 3;
  run.od.user_timelimit = 99;
  run.read("CustomFileName MYBBS.TXT\n");
  EXPECT_EQ(run.od.od_info_type, InfoType::Custom);
  EXPECT_EQ(run.od.user_attribute, 6);
  EXPECT_EQ(run.od.user_screen_length, 23);
  EXPECT_TRUE(run.od.user_ansi);
  EXPECT_FALSE(run.od.user_rip);
  EXPECT_FALSE(run.od.user_avatar);
  EXPECT_TRUE(run.od.od_page_pausing);
  EXPECT_EQ(run.od.od_page_len, 15);
  EXPECT_EQ(run.od.user_timelimit, 0);
  EXPECT_EQ(text_of(run.od.user_name), "Unknown User");
  EXPECT_EQ(text_of(run.od.user_location), "Unknown Location");
  EXPECT_EQ(run.od.user_security, 1);
}

TEST(ConfigCustomDropfile, LocalModeBeforeTheFileNameIgnoresTheFile) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  run.read("LocalMode\nCustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_TRUE(run.od.od_force_local);
  EXPECT_EQ(run.od.od_info_type, InfoType::None);
  EXPECT_EQ(text_of(run.od.user_name), "");

  // After the file name it comes too late to stop the reading, but still forces local.
  ConfigRun late(dir.path());
  late.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nLocalMode\n");
  EXPECT_TRUE(late.od.od_force_local);
  EXPECT_EQ(late.od.od_info_type, InfoType::Custom);
  EXPECT_EQ(text_of(late.od.user_name), "Dark Knight");
}

TEST(ConfigCustomDropfile, ForcedLocalFromTheCommandLineIgnoresTheFile) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  run.od.od_force_local = true;
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(run.od.od_info_type, InfoType::None);
  EXPECT_EQ(text_of(run.od.user_name), "");
}

TEST(ConfigCustomDropfile, AShortFileLeavesTheLaterEntriesWithoutEffect) {
  TempDir dir;
  dir.write("MYBBS.TXT", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine UserName\nCustomFileLine Security\n"
      "CustomFileLine MinutesLeft\nCustomFileLine City\nNode 4\n");
  EXPECT_EQ(text_of(run.od.user_name), "Dark Knight");
  EXPECT_EQ(run.od.user_security, 1);
  EXPECT_EQ(run.od.user_timelimit, 0);
  EXPECT_EQ(text_of(run.od.user_location), "Unknown Location");
  EXPECT_EQ(run.settings.node, 4);  // the rest of the configuration is still read
  finish_custom_dropfile(run.od);
  EXPECT_EQ(run.od.user_timelimit, 30);
}

TEST(ConfigCustomDropfile, AMissingFileLeavesItsLinesWithoutEffect) {
  TempDir dir;
  ConfigRun run(dir.path());
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\nSysopName Sensei\n");
  EXPECT_EQ(run.od.od_info_type, InfoType::None);
  EXPECT_EQ(text_of(run.od.user_name), "");
  EXPECT_EQ(text_of(run.settings.sysop_name), "Sensei");
}

TEST(ConfigCustomDropfile, UnknownLineTypesUseUpTheirLine) {
  TempDir dir;
  dir.write("MYBBS.TXT", "COM1\n38400\nDARK KNIGHT\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine Ignore\nCustomFileLine Speed\n"
      "CustomFileLine username\n");
  EXPECT_EQ(text_of(run.od.user_name), "Dark Knight");
  EXPECT_EQ(run.od.baud, 0u);
}

TEST(ConfigCustomDropfile, ASecondFileNameIsIgnoredOnceAFileIsOpen) {
  TempDir dir;
  dir.write("ONE.TXT", "FIRST\nSECOND\n");
  dir.write("TWO.TXT", "OTHER\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName ONE.TXT\nCustomFileLine UserName\nCustomFileName TWO.TXT\n"
      "CustomFileLine City\n");
  EXPECT_EQ(text_of(run.od.user_name), "First");
  EXPECT_EQ(text_of(run.od.user_location), "Second");
}

TEST(ConfigCustomDropfile, LongLinesAreCutAndTheirRestSkipped) {
  TempDir dir;
  dir.write("MYBBS.TXT", std::string(300, 'A') + "\nBOB\n" + std::string(254, 'c') + "\nLAST\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine UserName\nCustomFileLine Alias\n"
      "CustomFileLine SystemName\nCustomFileLine City\n");
  EXPECT_EQ(text_of(run.od.user_name), "A" + std::string(33, 'a'));
  EXPECT_EQ(text_of(run.od.user_handle), "Bob");
  EXPECT_EQ(text_of(run.od.system_name), std::string(39, 'c'));
  EXPECT_EQ(text_of(run.od.user_location), "Last");
}

TEST(ConfigCustomDropfile, EveryLineTypeSetsItsField) {
  struct Case {
    const char* type;
    const char* line;
    std::function<std::int64_t(O, S)> get;
    std::int64_t want;
  };
  const Case kCases[] = {
      {"Ignore", "123", [](O o, S) { return o.user_security; }, 1},
      {"ComPort", "2", [](O o, S) { return o.port; }, 1},
      {"ComPort", "COM1", [](O o, S) { return o.port; }, 0},
      {"ComPort", "0", [](O o, S) { return o.port; }, 255},
      {"FossilPort", "1", [](O o, S) { return o.port; }, 1},
      {"ModemBPS", "38400", [](O o, S) { return o.baud; }, 38400},
      {"ModemBPS", "115200", [](O o, S) { return o.baud; }, 115200},
      {"LocalMode", "Yes", [](O o, S) { return o.baud; }, 0},
      {"LocalMode", "No", [](O o, S) { return o.baud; }, 2400},
      {"HoursLeft", "2", [](O o, S) { return o.user_timelimit; }, 120},
      {"HoursLeft", "2:45", [](O o, S) { return o.user_timelimit; }, 120},
      {"MinutesLeft", "1:30", [](O o, S) { return o.user_timelimit; }, 90},
      {"MinutesLeft", "45", [](O o, S) { return o.user_timelimit; }, 45},
      {"MinutesLeft", "1:30:50", [](O o, S) { return o.user_timelimit; }, 90},
      {"SecondsLeft", "5400", [](O o, S) { return o.user_timelimit; }, 90},
      {"SecondsLeft", "5459", [](O o, S) { return o.user_timelimit; }, 90},
      {"SecondsLeft", "1:30", [](O o, S) { return o.user_timelimit; }, 1},
      {"SecondsLeft", "90:120", [](O o, S) { return o.user_timelimit; }, 92},
      {"SecondsLeft", "1:30:60", [](O o, S) { return o.user_timelimit; }, 91},
      {"SecondsLeft", "none", [](O o, S) { return o.user_timelimit; }, 0},
      {"ANSI", "N", [](O o, S) { return o.user_ansi; }, 0},
      {"ANSI", "Y", [](O o, S) { return o.user_ansi; }, 1},
      {"AVATAR", "TRUE", [](O o, S) { return o.user_avatar; }, 1},
      {"AVATAR", "", [](O o, S) { return o.user_avatar; }, 0},
      {"PagePausing", "0", [](O o, S) { return o.od_page_pausing; }, 0},
      {"ScreenLength", "50", [](O o, S) { return o.user_screen_length; }, 50},
      {"ScreenClearing", "no", [](O o, S) { return o.user_attribute; }, 4},
      {"ScreenClearing", "yes", [](O o, S) { return o.user_attribute; }, 6},
      {"Security", "70000", [](O o, S) { return o.user_security; }, 70000 - 65536},
      {"Node", "3", [](O, S s) { return s.node; }, 3},
      {"RIP", "good", [](O o, S) { return o.user_rip; }, 1},
      {"rip", "1", [](O o, S) { return o.user_rip; }, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.line);
    TempDir dir;
    dir.write("MYBBS.TXT", std::string("2400\n") + c.line + "\n");
    ConfigRun run(dir.path());
    run.read(std::string("CustomFileName MYBBS.TXT\nCustomFileLine ModemBPS\nCustomFileLine ") +
             c.type + "\n");
    EXPECT_EQ(c.get(run.od, run.settings), c.want);
  }
}

TEST(ConfigCustomDropfile, NamesAreCutToTheirFields) {
  struct Case {
    const char* types;
    const char* lines;
    std::function<std::string(O)> get;
    std::string want;
  };
  const std::string long_name = "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD EFGHIJKLMN";
  const Case kCases[] = {
      {"UserName", "DARK KNIGHT", [](O o) { return std::string(text_of(o.user_name)); },
       "Dark Knight"},
      {"UserName", "", [](O o) { return std::string(text_of(o.user_name)); }, ""},
      {"UserName", long_name.c_str(), [](O o) { return std::string(text_of(o.user_name)); },
       "Abcdefghij Klmnopqrst Uvwxyzabcd E"},
      {"UserFirstName UserLastName", "abcdefghij klmnopqrst uvwxyzabcd\nKNIGHTLY",
       [](O o) { return std::string(text_of(o.user_name)); },
       "Abcdefghij Klmnopqrst Uvwxyzabcd Kn"},
      {"Alias", long_name.c_str(), [](O o) { return std::string(text_of(o.user_handle)); },
       "Abcdefghij Klmnopqrst Uvwxyzabcd Ef"},
      {"City", "NEW YORK CITY OF THE EASTERN COAST",
       [](O o) { return std::string(text_of(o.user_location)); }, "New York City Of The East"},
      {"SysopName", long_name.c_str(), [](O o) { return std::string(text_of(o.sysop_name)); },
       "Abcdefghij Klmnopqrst Uvwxyzabcd Efghi"},
      {"SysopFirstName SysopLastName", "THE\nSENSEI",
       [](O o) { return std::string(text_of(o.sysop_name)); }, "The Sensei"},
      {"SysopFirstName SysopLastName", "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD\nEFGHIJKLMN",
       [](O o) { return std::string(text_of(o.sysop_name)); },
       "Abcdefghij Klmnopqrst Uvwxyzabcd Efghij"},
      {"SystemName", "THE dojo BBS OF THE ENDLESS STAIRS AND HALLS",
       [](O o) { return std::string(text_of(o.system_name)); },
       "THE dojo BBS OF THE ENDLESS STAIRS AND "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.types);
    TempDir dir;
    dir.write("MYBBS.TXT", std::string(c.lines) + "\n");
    std::string config = "CustomFileName MYBBS.TXT\n";
    std::string types = c.types;
    for (std::size_t at = 0; at != std::string::npos;) {
      std::size_t blank = types.find(' ', at);
      config += "CustomFileLine " + types.substr(at, blank - at) + "\n";
      at = blank == std::string::npos ? blank : blank + 1;
    }
    ConfigRun run(dir.path());
    run.read(config);
    EXPECT_EQ(c.get(run.od), c.want);
  }
}

TEST(ConfigCustomDropfile, TimeLinesAddUp) {
  TempDir dir;
  dir.write("MYBBS.TXT", "2\n1:30\n5400\n");
  ConfigRun run(dir.path());
  run.read(
      "CustomFileName MYBBS.TXT\nCustomFileLine HoursLeft\nCustomFileLine MinutesLeft\n"
      "CustomFileLine SecondsLeft\n");
  EXPECT_EQ(run.od.user_timelimit, 120 + 90 + 90);
  finish_custom_dropfile(run.od);
  EXPECT_EQ(run.od.user_timelimit, 300);
}

TEST(ConfigCustomDropfile, StartUpTakesNoTimeAsThirtyMinutesAndNoPortAsLocal) {
  struct Case {
    std::int32_t timelimit;
    std::uint8_t port;
    std::int32_t want_timelimit;
    std::uint32_t want_baud;
  };
  const Case kCases[] = {
      {0, 255, 30, 0},
      {45, 255, 45, 0},
      {0, 0, 30, 19200},
      {-5, 1, -5, 19200},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.timelimit);
    od_control_t od;
    od.user_timelimit = c.timelimit;
    od.port = c.port;
    od.baud = 19200;
    finish_custom_dropfile(od);
    EXPECT_EQ(od.user_timelimit, c.want_timelimit);
    EXPECT_EQ(od.baud, c.want_baud);
  }
}

TEST(ConfigCustomDropfile, NodeLineGivesTheNodeUnlessTaskIsSet) {
  TempDir dir;
  dir.write("MYBBS.TXT", "6\n");
  ConfigRun run(dir.path());
  run.read("Node 2\nCustomFileName MYBBS.TXT\nCustomFileLine Node\n");
  settle_node(run.od, run.settings, run.env);
  EXPECT_EQ(run.od.od_node, 6);
  run.variables["TASK"] = "9";
  settle_node(run.od, run.settings, run.env);
  EXPECT_EQ(run.od.od_node, 9);
}

TEST(ConfigCustomDropfileSearch, TheDirectoryOfInfoPathComesFirst) {
  TempDir dir;
  dir.write("bbs/MYBBS.TXT", "FROM BBSDIR\n");
  dir.write("MYBBS.TXT", "FROM CURRENT\n");
  std::string bbs = (dir.path() / "bbs").string();

  ConfigRun run(dir.path());
  run.read("BBSDir " + bbs + "\nCustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(text_of(run.od.user_name), "From Bbsdir");

  // Too late: BBSDir after the file name takes no part.
  ConfigRun late(dir.path());
  late.read("CustomFileName MYBBS.TXT\nBBSDir " + bbs + "\nCustomFileLine UserName\n");
  EXPECT_EQ(text_of(late.od.user_name), "From Current");

  // A drop-file path from the command line counts by its directory.
  ConfigRun file(dir.path());
  set_text(file.od.info_path, bbs + "/DOOR.SYS");
  file.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(text_of(file.od.user_name), "From Bbsdir");
}

TEST(ConfigCustomDropfileSearch, TheVariablesAreTriedInOrder) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> variables;  // name, subdirectory
    const char* want;
  };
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
    ConfigRun run(dir.path() / "start");
    for (auto [name, sub] : c.variables) run.variables[name] = (dir.path() / sub).string();
    run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
    EXPECT_EQ(text_of(run.od.user_name), c.want);
  }
}

TEST(ConfigCustomDropfileSearch, NamesMatchWithoutCase) {
  TempDir dir;
  dir.write("mybbs.txt", "DARK KNIGHT\n");
  ConfigRun run(dir.path());
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(text_of(run.od.user_name), "Dark Knight");
}

TEST(ConfigCustomDropfileSearch, ADirectoryOfThatNameIsNotTheFile) {
  TempDir dir;
  dir.make_dir("MYBBS.TXT");
  ConfigRun run(dir.path());
  run.read("CustomFileName MYBBS.TXT\nCustomFileLine UserName\n");
  EXPECT_EQ(run.od.od_info_type, InfoType::None);
}

TEST(ConfigCustomDropfile, ABinaryFileIsReadWithoutHarm) {
  std::mt19937 random(7);
  std::string bytes(32 * 1024, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  TempDir dir;
  dir.write("MYBBS.TXT", bytes);
  const char* kTypes[] = {"ComPort",       "ModemBPS",      "UserName",   "UserLastName",
                          "UserLastName",  "Alias",         "HoursLeft",  "MinutesLeft",
                          "SecondsLeft",   "ScreenLength",  "City",       "SysopName",
                          "SysopLastName", "SysopLastName", "SystemName", "Security"};
  std::string config = "CustomFileName MYBBS.TXT\n";
  for (int round = 0; round < 20; ++round) {
    for (const char* type : kTypes) config += std::string("CustomFileLine ") + type + "\n";
  }
  ConfigRun run(dir.path());
  run.read(config);
  EXPECT_EQ(run.od.od_info_type, InfoType::Custom);
  EXPECT_LT(text_of(run.od.user_name).size(), sizeof run.od.user_name);
  EXPECT_LT(text_of(run.od.user_handle).size(), sizeof run.od.user_handle);
  EXPECT_LT(text_of(run.od.user_location).size(), sizeof run.od.user_location);
  EXPECT_LT(text_of(run.od.sysop_name).size(), sizeof run.od.sysop_name);
  EXPECT_LT(text_of(run.od.system_name).size(), sizeof run.od.system_name);
}

}  // namespace
}  // namespace od::config
