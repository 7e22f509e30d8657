#include "config/config_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "config/config_fixture.h"

namespace od::config {
namespace {

using testing::ConfigRun;
using testing::TempDir;

const std::string kLongPath = "C:\\" + std::string(120, 'p') + "\\" + std::string(80, 'q');

// Every keyword once; read on a Monday.
std::string every_keyword_file() {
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

struct NumberCase {
  const char* setting;
  std::function<std::int64_t(const od_control_t&, const ConfigSettings&)> get;
  std::int64_t want;
};

struct TextCase {
  const char* setting;
  std::function<std::string(const od_control_t&, const ConfigSettings&)> get;
  std::string want;
};

TEST(ConfigFile, EveryKeywordSetsItsSetting) {
  TempDir dir;
  dir.write("ZIVUDI.CFG", every_keyword_file());
  ConfigRun run(dir.path(), 1);
  set_text(run.od.od_config_filename, "ZIVUDI.CFG");
  read_config_file(run.od, run.settings, run.env);

  using O = const od_control_t&;
  using S = const ConfigSettings&;
  const NumberCase kNumbers[] = {
      {"od_error", [](O o, S) { return o.od_error; }, 0},
      {"node", [](O, S s) { return s.node; }, 7},
      {"od_logfile_disable", [](O o, S) { return o.od_logfile_disable; }, 1},
      {"has_paging_window", [](O, S s) { return s.has_paging_window; }, 1},
      {"paging_start", [](O, S s) { return s.paging_start; }, 480},
      {"paging_end", [](O, S s) { return s.paging_end; }, 1350},
      {"od_maxtime", [](O o, S) { return o.od_maxtime; }, 45},
      {"has_sysop_name", [](O, S s) { return s.has_sysop_name; }, 1},
      {"has_system_name", [](O, S s) { return s.has_system_name; }, 1},
      {"od_swapping_disable", [](O o, S) { return o.od_swapping_disable; }, 1},
      {"od_swapping_noems", [](O o, S) { return o.od_swapping_noems; }, 1},
      {"locked_bps", [](O, S s) { return s.locked_bps; }, 115200},
      {"serial_port", [](O, S s) { return s.serial_port; }, 2},
      {"od_info_type", [](O o, S) { return static_cast<int>(o.od_info_type); }, 0},
      {"has_inactivity", [](O, S s) { return s.has_inactivity; }, 1},
      {"inactivity", [](O, S s) { return s.inactivity; }, 0},
      {"has_page_duration", [](O, S s) { return s.has_page_duration; }, 1},
      {"page_duration", [](O, S s) { return s.page_duration; }, 300 - 256},
      {"od_chat_colour2", [](O o, S) { return o.od_chat_colour2; }, 0x1F},
      {"od_chat_colour1", [](O o, S) { return o.od_chat_colour1; }, 0x1E},
      {"od_list_title_col", [](O o, S) { return o.od_list_title_col; }, 132},
      {"od_list_name_col", [](O o, S) { return o.od_list_name_col; }, 0x07},
      {"od_list_size_col", [](O o, S) { return o.od_list_size_col; }, 0x06},
      {"od_list_comment_col", [](O o, S) { return o.od_list_comment_col; }, 0x43},
      {"od_list_offline_col", [](O o, S) { return o.od_list_offline_col; }, 0x0A},
      {"od_no_fossil", [](O o, S) { return o.od_no_fossil; }, 1},
      {"od_com_address", [](O o, S) { return o.od_com_address; }, 760},
      {"od_com_irq", [](O o, S) { return o.od_com_irq; }, 3},
      {"od_com_rx_buf", [](O o, S) { return o.od_com_rx_buf; }, 70000 - 65536},
      {"od_com_tx_buf", [](O o, S) { return o.od_com_tx_buf; }, 512},
      {"od_continue_col", [](O o, S) { return o.od_continue_col; }, 0x57},
      {"od_force_local", [](O o, S) { return o.od_force_local; }, 1},
      {"od_menu_title_col", [](O o, S) { return o.od_menu_title_col; }, 0x0C},
      {"od_menu_border_col", [](O o, S) { return o.od_menu_border_col; }, 0x17},
      {"od_menu_text_col", [](O o, S) { return o.od_menu_text_col; }, 0x30},
      {"od_menu_key_col", [](O o, S) { return o.od_menu_key_col; }, 0x8E},
      {"od_menu_highlight_col", [](O o, S) { return o.od_menu_highlight_col; }, 0x72},
      {"od_menu_highkey_col", [](O o, S) { return o.od_menu_highkey_col; }, 0x01},
      {"od_com_no_fifo", [](O o, S) { return o.od_com_no_fifo; }, 1},
      {"od_com_fifo_trigger", [](O o, S) { return o.od_com_fifo_trigger; }, 14},
  };
  for (const NumberCase& c : kNumbers) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(c.get(run.od, run.settings), c.want);
  }

  const TextCase kTexts[] = {
      {"info_path", [](O o, S) { return std::string(text_of(o.info_path)); }, kLongPath},
      {"door_dir", [](O, S s) { return std::string(text_of(s.door_dir)); }, "C:\\DOORS\\GAME"},
      {"start_dir", [](O, S s) { return std::string(text_of(s.start_dir)); }, dir.path().string()},
      {"od_logfile_name", [](O o, S) { return std::string(text_of(o.od_logfile_name)); },
       kLongPath + "\\ZIVUDI.LOG"},
      {"sysop_name", [](O, S s) { return std::string(text_of(s.sysop_name)); },
       "Sensei Of The Very Long Name Of The Doj"},
      {"system_name", [](O, S s) { return std::string(text_of(s.system_name)); },
       "The Dojo Of The Endless Stairs And Lon"
       "g"},
      {"od_swapping_path", [](O o, S) { return std::string(text_of(o.od_swapping_path)); },
       "C:\\" + std::string(76, 's')},
      {"personality", [](O, S s) { return std::string(text_of(s.personality)); },
       "wildcat and a name longer than t"},
      {"user_name", [](O o, S) { return std::string(text_of(o.user_name)); }, ""},
  };
  for (const TextCase& c : kTexts) {
    SCOPED_TRACE(c.setting);
    EXPECT_EQ(c.get(run.od, run.settings), c.want);
  }
}

// One line each, read on a Monday.
TEST(ConfigFile, EdgeCasesOfSingleLines) {
  using O = const od_control_t&;
  using S = const ConfigSettings&;
  struct Case {
    const char* line;
    std::function<std::int64_t(O, S)> get;
    std::int64_t want;
  };
  const Case kCases[] = {
      {"PortAddress 2F8", [](O o, S) { return o.od_com_address; }, 0x2F8},
      {"PortAddress F8", [](O o, S) { return o.od_com_address; }, 8},
      {"PortAddress 3f8h", [](O o, S) { return o.od_com_address; }, 0x3F8},
      {"SerialPort COM2", [](O, S s) { return s.serial_port; }, 2},
      {"SerialPort 300", [](O, S s) { return s.serial_port; }, 300 - 256},
      {"InactivityTimeout 40000", [](O, S s) { return s.inactivity; }, 0},
      {"InactivityTimeout 0", [](O, S s) { return s.inactivity; }, 0},
      {"InactivityTimeout 600", [](O, S s) { return s.inactivity; }, 600},
      {"InactivityTimeout 70000", [](O, S s) { return s.inactivity; }, 70000 - 65536},
      {"MondayPagingHours 08:00 22:30", [](O, S s) { return s.paging_end; }, 1350},
      {"MondayPagingHours 08:00-22:30", [](O, S s) { return s.paging_start; }, 480},
      {"MondayPagingHours 08:00-22:30", [](O, S s) { return s.paging_end; }, 0},
      {"MondayPagingHours 8 22", [](O, S s) { return s.paging_end; }, 1320},
      {"MondayPagingHours 08:15:59\t22.30.10", [](O, S s) { return s.paging_start; }, 495},
      {"MondayPagingHours 08:15:59\t22.30.10", [](O, S s) { return s.paging_end; }, 1350},
      {"MondayPagingHours 1:2:3:4 5", [](O, S s) { return s.paging_end; }, 0},
      {"MondayPagingHours", [](O, S s) { return s.has_paging_window; }, 1},
      {"TuesdayPagingHours 08:00 22:30", [](O, S s) { return s.has_paging_window; }, 0},
      {"ChatSysopColour bright yellow blue", [](O o, S) { return o.od_chat_colour1; }, 0x1E},
      {"ChatSysopColour flashing red", [](O o, S) { return o.od_chat_colour1; }, 132},
      {"ChatSysopColour no such words", [](O o, S) { return o.od_chat_colour1; }, 7},
      {"ChatSysopColour", [](O o, S) { return o.od_chat_colour1; }, 7},
      {"ChatSysopColour Grey Brown", [](O o, S) { return o.od_chat_colour1; }, 0x67},
      {"LocalMode No", [](O o, S) { return o.od_force_local; }, 1},
      {"DisableLogging No", [](O o, S) { return o.od_logfile_disable; }, 1},
      {"maximumdoortime 45    ; a comment", [](O o, S) { return o.od_maxtime; }, 45},
      {"MAXIMUMDOORTIME\t\t90", [](O o, S) { return o.od_maxtime; }, 90},
      {"MaximumDoorTime 70000", [](O o, S) { return o.od_maxtime; }, 70000 - 65536},
      {"MaximumDoorTime none", [](O o, S) { return o.od_maxtime; }, 0},
      {"LockedBPS 3000000000", [](O, S s) { return s.locked_bps; }, 3000000000},
      {"Node 70000", [](O, S s) { return s.node; }, 70000 - 65536},
      {"PageDuration 10", [](O, S s) { return s.page_duration; }, 10},
      {"   ; Node 3", [](O, S s) { return s.node; }, ConfigSettings::kNoNode},
      {"Node;3", [](O, S s) { return s.node; }, 0},
      {"NodeX 3", [](O, S s) { return s.node; }, ConfigSettings::kNoNode},
      {"Node 3\r\n", [](O, S s) { return s.node; }, 3},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ConfigRun run(std::filesystem::temp_directory_path(), 1);
    run.read(c.line);
    EXPECT_EQ(c.get(run.od, run.settings), c.want);
  }
}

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
    ConfigRun run("/start/here");
    run.read(std::string("DoorDir ") + c.value);
    EXPECT_EQ(text_of(run.settings.door_dir), c.want);
    EXPECT_EQ(text_of(run.settings.start_dir), "/start/here");
  }
}

TEST(ConfigFile, OnlyTodaysPagingHoursCount) {
  const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                         "Thursday", "Friday", "Saturday"};
  std::string file;
  for (int day = 0; day < 7; ++day) {
    file += std::string(kDays[day]) + "PagingHours " + std::to_string(day + 1) + ":00 " +
            std::to_string(day + 12) + ":30\n";
  }
  for (int weekday = 0; weekday < 7; ++weekday) {
    SCOPED_TRACE(kDays[weekday]);
    ConfigRun run("/", weekday);
    run.read(file);
    EXPECT_EQ(run.settings.paging_start, 60 * (weekday + 1));
    EXPECT_EQ(run.settings.paging_end, 60 * (weekday + 12) + 30);
  }
}

TEST(ConfigFile, TheLastOfTwoLinesWins) {
  ConfigRun run("/");
  run.read("Node 3\nSysopName First\nnode 4\nSYSOPNAME Second\n");
  EXPECT_EQ(run.settings.node, 4);
  EXPECT_EQ(text_of(run.settings.sysop_name), "Second");
}

TEST(ConfigFile, BbsDirReplacesTheCommandLinePath) {
  ConfigRun run("/");
  set_text(run.od.info_path, "/from/the/command/line");
  run.read("BBSDir /bbs/node1\n");
  EXPECT_EQ(text_of(run.od.info_path), "/bbs/node1");
}

TEST(ConfigFile, AFileOfOnlyCommentsAndBlanksChangesNothing) {
  ConfigRun run("/");
  run.read("; nothing here\n\n   \t\n\t; Node 5\n;LocalMode\n\r\n");
  EXPECT_EQ(run.od.od_error, 0);
  EXPECT_EQ(run.settings.node, ConfigSettings::kNoNode);
  EXPECT_FALSE(run.od.od_force_local);
  EXPECT_FALSE(run.settings.has_sysop_name);
  EXPECT_FALSE(run.settings.has_inactivity);
  EXPECT_EQ(run.od.od_chat_colour1, 0x0C);
  EXPECT_EQ(text_of(run.settings.door_dir), "");
}

TEST(ConfigFile, TheWordsTablesDecideWhatAKeywordDoes) {
  ConfigRun run("/");
  run.od = od_control_t{};
  set_text(run.od.od_cfg_text[0], "knoten");  // the node keyword, under a word of the sysop's
  fill_default_words(run.od);
  EXPECT_EQ(text_of(run.od.od_cfg_text[0]), "knoten");
  EXPECT_EQ(text_of(run.od.od_cfg_text[46]), "FIFOTriggerSize");
  EXPECT_EQ(text_of(run.od.od_cfg_lines[0]), "Ignore");
  EXPECT_EQ(text_of(run.od.od_cfg_lines[24]), "RIP");
  EXPECT_EQ(text_of(run.od.od_colour_names[11]), "FLASHING");

  run.read("Node 5\n");
  EXPECT_EQ(run.settings.node, ConfigSettings::kNoNode);
  run.read("KNOTEN 6\n");
  EXPECT_EQ(run.settings.node, 6);
  EXPECT_EQ(text_of(run.od.od_cfg_text[0]), "KNOTEN");
}

TEST(ConfigFile, AMissingFileSetsErrorFourAndChangesNothing) {
  TempDir dir;
  ConfigRun run(dir.path());
  set_text(run.od.od_config_filename, "ZIVUDI.CFG");
  read_config_file(run.od, run.settings, run.env);
  EXPECT_EQ(run.od.od_error, 4);
  EXPECT_EQ(run.settings.node, ConfigSettings::kNoNode);
  EXPECT_FALSE(run.od.od_force_local);
}

TEST(ConfigFile, ADirectoryInPlaceOfTheFileCountsAsMissing) {
  TempDir dir;
  dir.make_dir("ZIVUDI.CFG");
  ConfigRun run(dir.path());
  set_text(run.od.od_config_filename, "ZIVUDI.CFG");
  read_config_file(run.od, run.settings, run.env);
  EXPECT_EQ(run.od.od_error, 4);
}

TEST(ConfigFile, WithoutANameTheFileIsDoorCfg) {
  TempDir dir;
  dir.write("door.cfg", "Node 9\n");
  ConfigRun run(dir.path());
  read_config_file(run.od, run.settings, run.env);
  EXPECT_EQ(run.od.od_error, 0);
  EXPECT_EQ(run.settings.node, 9);
}

TEST(ConfigFile, TheFileIsFoundInTheStartingDirectory) {
  TempDir dir;
  dir.write("ZIVUDI.CFG", "Node 8");  // no line end at the end of the file
  ConfigRun run(dir.path());
  set_text(run.od.od_config_filename, "ZIVUDI.CFG");
  read_config_file(run.od, run.settings, run.env);
  EXPECT_EQ(run.settings.node, 8);
}

TEST(ConfigNode, NodeSettingTaskVariableAndDefault) {
  struct Case {
    const char* file;
    const char* task;  // null: not set
    std::uint16_t want;
  };
  const Case kCases[] = {
      {"", nullptr, 1},  {"Node 3", nullptr, 3}, {"Node 3", "5", 5},     {"", "12", 12},
      {"Node 3", "", 3}, {"Node 0", nullptr, 0}, {"Node 3", "node4", 4},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " TASK=" + (c.task ? c.task : "(unset)"));
    ConfigRun run("/");
    if (c.task) run.variables["TASK"] = c.task;
    run.read(c.file);
    settle_node(run.od, run.settings, run.env);
    EXPECT_EQ(run.od.od_node, c.want);
  }
}

TEST(ConfigApply, SettingsWinOverTheDropFile) {
  ConfigRun run("/", 1);
  run.read(
      "MondayPagingHours 08:00 22:30\nInactivityTimeout 120\nSysopName Sensei\n"
      "SystemName The Dojo\nPageDuration 20\n");
  set_text(run.od.sysop_name, "From The Drop File");
  set_text(run.od.system_name, "Drop File BBS");
  apply_after_dropfile(run.od, run.settings);
  EXPECT_EQ(run.od.od_pagestartmin, 480);
  EXPECT_EQ(run.od.od_pageendmin, 1350);
  EXPECT_EQ(run.od.od_inactivity, 120);
  EXPECT_EQ(text_of(run.od.sysop_name), "Sensei");
  EXPECT_EQ(text_of(run.od.system_name), "The Dojo");
  EXPECT_EQ(run.od.od_page_len, 20);
}

TEST(ConfigApply, UnsetOrZeroSettingsKeepWhatWasThere) {
  for (const char* file : {"", "InactivityTimeout 0\n", "InactivityTimeout 40000\n"}) {
    SCOPED_TRACE(file);
    ConfigRun run("/", 1);
    run.read(file);
    run.od.od_inactivity = 300;
    set_text(run.od.sysop_name, "From The Drop File");
    run.od.od_pagestartmin = 60;
    run.od.od_page_len = 15;
    apply_after_dropfile(run.od, run.settings);
    EXPECT_EQ(run.od.od_inactivity, 300);
    EXPECT_EQ(text_of(run.od.sysop_name), "From The Drop File");
    EXPECT_EQ(run.od.od_pagestartmin, 60);
    EXPECT_EQ(run.od.od_page_len, 15);
  }
}

TEST(ConfigPersonality, NamesMatchWithoutCaseWhenPersonalitiesAreOn) {
  struct Case {
    const char* line;
    bool mps;
    Personality want;
  };
  const Case kCases[] = {
      {"Personality wildcat", true, Personality::Wildcat},
      {"Personality WildCat", true, Personality::Wildcat},
      {"Personality RemoteAccess", true, Personality::RemoteAccess},
      {"Personality pcboard", true, Personality::PcBoard},
      {"Personality Standard", true, Personality::Standard},
      {"Personality Fancy", true, Personality::Standard},
      {"", true, Personality::Standard},
      {"Personality wildcat", false, Personality::Standard},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ConfigRun run("/");
    run.od.od_mps = c.mps;
    run.read(c.line);
    EXPECT_EQ(chosen_personality(run.od, run.settings), c.want);
  }
}

TEST(ConfigRobustness, LongLinesAreReadInPiecesOf256) {
  // The keyword after 256 characters starts a piece of its own.
  ConfigRun run("/");
  run.read(";" + std::string(255, 'x') + "Node 9\n");
  EXPECT_EQ(run.settings.node, 9);

  // A value running past the piece is cut there, and the rest is a line of its own.
  ConfigRun cut("/");
  std::string path = "/" + std::string(300, 'd');
  cut.read("BBSDir " + path + "\n");
  EXPECT_EQ(text_of(cut.od.info_path), path.substr(0, 256 - 7));
}

TEST(ConfigRobustness, FileAndTextAreReadAlike) {
  TempDir dir;
  std::string text =
      "SysopName " + std::string(300, 'n') + "\n" + std::string(256, ' ') + "Node 4\nPortIRQ 5";
  dir.write("ZIVUDI.CFG", text);
  ConfigRun from_file(dir.path());
  set_text(from_file.od.od_config_filename, "ZIVUDI.CFG");
  read_config_file(from_file.od, from_file.settings, from_file.env);
  ConfigRun from_text(dir.path());
  from_text.read(text);
  for (ConfigRun* run : {&from_file, &from_text}) {
    EXPECT_EQ(text_of(run->settings.sysop_name), std::string(39, 'n'));
    EXPECT_EQ(run->settings.node, 4);
    EXPECT_EQ(run->od.od_com_irq, 5);
  }
}

TEST(ConfigRobustness, AHundredKilobyteLineIsReadWithoutHarm) {
  TempDir dir;
  dir.write("ZIVUDI.CFG", std::string(100 * 1024, 'A') + "\nNode 5\nDoorDir /games\n");
  ConfigRun run(dir.path());
  set_text(run.od.od_config_filename, "ZIVUDI.CFG");
  read_config_file(run.od, run.settings, run.env);
  EXPECT_EQ(run.od.od_error, 0);
  EXPECT_EQ(run.settings.node, 5);
  EXPECT_EQ(text_of(run.settings.door_dir), "/games");

  // The same line without any line end at all.
  dir.write("ONE.CFG", std::string(100 * 1024, 'B'));
  ConfigRun one(dir.path());
  set_text(one.od.od_config_filename, "ONE.CFG");
  read_config_file(one.od, one.settings, one.env);
  EXPECT_EQ(one.od.od_error, 0);
  EXPECT_EQ(one.settings.node, ConfigSettings::kNoNode);
}

TEST(ConfigRobustness, ABinaryFileIsReadWithoutHarm) {
  std::mt19937 random(20240601);
  std::string bytes(64 * 1024, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  // Readable lines among the noise still count; a zero byte ends its line.
  bytes += "\nNode 5\nMaximumDoorTime 4";
  bytes += '\0';
  bytes += "5\n";
  bytes += std::string(1000, '\0') + "\n" + bytes;

  TempDir dir;
  dir.write("ZIVUDI.CFG", bytes);
  ConfigRun run(dir.path());
  set_text(run.od.od_config_filename, "ZIVUDI.CFG");
  read_config_file(run.od, run.settings, run.env);
  EXPECT_EQ(run.od.od_error, 0);
  EXPECT_EQ(run.settings.node, 5);
  EXPECT_EQ(run.od.od_maxtime, 4);
  // Every text field still ends within itself.
  EXPECT_LT(text_of(run.settings.sysop_name).size(), sizeof run.settings.sysop_name);
  EXPECT_LT(text_of(run.od.od_swapping_path).size(), sizeof run.od.od_swapping_path);
  EXPECT_LT(text_of(run.od.info_path).size(), sizeof run.od.info_path);
}

}  // namespace
}  // namespace od::config

namespace od::config {
namespace {

// The sample shipped with the door must read as its comments say.
TEST(ConfigSample, TheShippedSampleReadsAsDocumented) {
  std::filesystem::path sample =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "docs";
  ConfigRun run(sample, 1);
  set_text(run.od.od_config_filename, "ZIVUDI.CFG.sample");
  run.od.od_mps = true;
  od_control_t defaults;
  read_config_file(run.od, run.settings, run.env);
  ASSERT_EQ(run.od.od_error, 0);
  EXPECT_EQ(run.settings.node, 1);
  EXPECT_EQ(text_of(run.settings.sysop_name), "Sysop");
  EXPECT_EQ(text_of(run.settings.system_name), "Vired Izur BBS");
  EXPECT_EQ(run.od.od_maxtime, 60);
  EXPECT_EQ(run.settings.inactivity, 300);
  EXPECT_EQ(run.settings.paging_start, 480);
  EXPECT_EQ(run.settings.paging_end, 1350);
  EXPECT_EQ(run.settings.page_duration, 10);
  EXPECT_EQ(chosen_personality(run.od, run.settings), Personality::Standard);
  EXPECT_FALSE(run.od.od_force_local);
  EXPECT_EQ(run.od.od_info_type, InfoType::None);
  EXPECT_EQ(text_of(run.settings.door_dir), "");
  // The colour lines spell out the toolkit's defaults.
  EXPECT_EQ(run.od.od_chat_colour1, defaults.od_chat_colour1);
  EXPECT_EQ(run.od.od_chat_colour2, defaults.od_chat_colour2);
  EXPECT_EQ(run.od.od_list_title_col, defaults.od_list_title_col);
  EXPECT_EQ(run.od.od_list_name_col, defaults.od_list_name_col);
  EXPECT_EQ(run.od.od_list_size_col, defaults.od_list_size_col);
  EXPECT_EQ(run.od.od_list_comment_col, defaults.od_list_comment_col);
  EXPECT_EQ(run.od.od_list_offline_col, defaults.od_list_offline_col);
  EXPECT_EQ(run.od.od_continue_col, defaults.od_continue_col);
  EXPECT_EQ(run.od.od_menu_title_col, defaults.od_menu_title_col);
  EXPECT_EQ(run.od.od_menu_border_col, defaults.od_menu_border_col);
  EXPECT_EQ(run.od.od_menu_text_col, defaults.od_menu_text_col);
  EXPECT_EQ(run.od.od_menu_key_col, defaults.od_menu_key_col);
  EXPECT_EQ(run.od.od_menu_highlight_col, defaults.od_menu_highlight_col);
  EXPECT_EQ(run.od.od_menu_highkey_col, defaults.od_menu_highkey_col);
}

}  // namespace
}  // namespace od::config
