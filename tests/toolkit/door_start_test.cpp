// How the start-up weighs the command line, ZIVUDI.CFG, the environment and the drop file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fake_platform.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace {

constexpr const char* kDoor32 =
    "2\r\n5\r\n38400\r\nExampleBBS 1.0\r\n12\r\nAnn Example\r\nNightowl\r\n50\r\n45\r\n1\r\n";

struct StartedDoor {
  test::ScratchDir dir;
  test::FakePlatform platform{dir.path()};
  od::Door door{platform};

  explicit StartedDoor(const std::string& config) { dir.write("ZIVUDI.CFG", config); }
  void start(od::StartUp start = {}) {
    start.config_file = "ZIVUDI.CFG";
    door.od_init(start);
  }
  // As `quilby /l` starts it.
  void start_local() {
    od::StartUp local;
    local.local = true;
    start(local);
  }
  // The node the log names.
  int node() {
    door.log_start();
    std::vector<std::uint8_t> bytes = dir.read("QUILBY.LOG");
    std::string log(bytes.begin(), bytes.end());
    std::size_t at = log.find(" node ");
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + 6));
  }
};

TEST(DoorStart, TheNodeIsTasksThenTheConfigurationsThenOne) {
  struct Case {
    const char* config;
    const char* task;  // null: not set
    int want;
  };
  const Case kCases[] = {
      {"", nullptr, 1},  {"Node 3", nullptr, 3}, {"Node 3", "5", 5},     {"", "12", 12},
      {"Node 3", "", 3}, {"Node 0", nullptr, 0}, {"Node 3", "node4", 4}, {"Node 65535", nullptr, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.config) + " TASK=" + (c.task ? c.task : "(unset)"));
    StartedDoor d(c.config);
    if (c.task) d.platform.environment["TASK"] = c.task;
    d.start_local();
    EXPECT_EQ(d.node(), c.want);
  }
}

// A custom drop file's Node line is a setting, so TASK wins over it; a classic drop file's node
// is the BBS's own word and wins over TASK.
TEST(DoorStart, TaskWinsOverACustomNodeLineButNotOverTheDropFile) {
  struct Case {
    const char* config;
    const char* task;
    int want;
  };
  const Case kCases[] = {
      {"Node 2\nCustomFileName MYBBS.TXT\nCustomFileLine Node\n", nullptr, 6},
      {"Node 2\nCustomFileName MYBBS.TXT\nCustomFileLine Node\n", "9", 9},
      {"CustomFileName MYBBS.TXT\nCustomFileLine Node\nNode 2\n", nullptr, 2},
      {"Node 2\n", "9", 3},  // DOOR32.SYS line 11
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config);
    StartedDoor d(c.config);
    d.dir.write("MYBBS.TXT", "6\n");
    d.dir.write("DOOR32.SYS", std::string(kDoor32) + "3\r\n");
    if (c.task) d.platform.environment["TASK"] = c.task;
    d.start();
    EXPECT_EQ(d.node(), c.want);
  }
}

TEST(DoorStart, BbsDirReplacesTheCommandLinePath) {
  StartedDoor d("BBSDir node1\n");
  std::filesystem::create_directory(d.dir.path() / "node1");
  d.dir.write("node1/DOOR32.SYS", kDoor32);
  od::StartUp start;
  start.dropfile_place = "elsewhere";
  d.start(start);
  EXPECT_EQ(d.door.caller().name, "Ann Example");
  EXPECT_EQ(d.door.caller().dropfile, d.dir.path() / "node1" / "DOOR32.SYS");
}

// The local caller is the sysop, by the name a player search sees: its first 35 characters.
TEST(DoorStart, TheLocalCallerIsSysopNameCutToTheNameField) {
  struct Case {
    const char* config;
    const char* name;
  };
  const Case kCases[] = {
      {"", "Sysop"},
      {"SysopName   \n", "Sysop"},
      {"SysopName Sensei\n", "Sensei"},
      {"SysopName Sensei Of The Very Long Name Of The Dojo\n",
       "Sensei Of The Very Long Name Of The"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config);
    StartedDoor d(c.config);
    d.platform.line.send(" ");  // a SysopName not read whole is shown first, until a key
    d.start_local();
    EXPECT_EQ(d.door.caller().name, c.name);
    EXPECT_EQ(d.door.caller().info_type, od::InfoType::Local);
    EXPECT_EQ(d.door.time_limit(), std::chrono::minutes(60));
  }
}

TEST(DoorStart, ALocalSessionFromTheCommandLineReadsNoCustomDropFile) {
  StartedDoor d("CustomFileName MYBBS.TXT\nCustomFileLine City\n");
  d.dir.write("MYBBS.TXT", "SPRINGFIELD\n");
  d.start_local();
  EXPECT_EQ(d.door.caller().name, "Sysop");
  EXPECT_EQ(d.door.caller().location, "");
}

// InactivityTimeout sets the limit; 0, or a value that reads as negative, keeps 300 seconds.
TEST(DoorStart, InactivityTimeoutSetsTheLimitUnlessItReadsAsZero) {
  struct Case {
    const char* config;
    std::int64_t ended_ms;
  };
  const Case kCases[] = {
      {"", 300'000},
      {"InactivityTimeout 120\n", 120'000},
      {"InactivityTimeout 0\n", 300'000},
      {"InactivityTimeout 40000\n", 300'000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config);
    StartedDoor d(c.config);
    d.start_local();
    try {
      d.door.od_get_key();
      ADD_FAILURE() << "the visit went on";
    } catch (const od::VisitOver& over) {
      EXPECT_EQ(over.errorlevel, od::kExitInactivity);
    }
    EXPECT_EQ(d.platform.fake_clock.now_ms, c.ended_ms);
  }
}

// LockedBPS sets the rate of a remote caller's line; a local session stays local.
// A DORINFO file that names a COM port but the rate 0 is a local session: no terminal question
// (a local screen shows ANSI), and no locked rate set on a line that is not there.
TEST(DoorStart, ADorinfoWithAComPortAndRateZeroIsALocalSession) {
  struct Case {
    const char* rate;
    bool local;
  };
  for (const Case& c :
       {Case{"0 BAUD,N,8,1", true}, Case{"0", true}, Case{"38400 BAUD,N,8,1", false}}) {
    SCOPED_TRACE(c.rate);
    StartedDoor d("LockedBPS 19200\n");
    d.dir.write("DORINFO1.DEF",
                std::string("BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n") + c.rate +
                    "\r\n 0\r\nANN\r\nEXAMPLE\r\nSPRINGFIELD\r\n0\r\n50\r\n45\r\n-1\r\n");
    d.start();
    d.door.od_autodetect(0);
    d.door.flush();
    ASSERT_EQ(d.platform.requests.size(), 1u);
    EXPECT_EQ(d.platform.requests[0].locked_bps, c.local ? 0u : 19200u);
    EXPECT_EQ(d.platform.line.output.find("\x1B[6n") == std::string::npos, c.local);
    if (c.local) {
      EXPECT_EQ(d.door.emulation(), od::Emulation::Ansi);
    }
  }
}

TEST(DoorStart, LockedBpsReachesARemoteCallersLine) {
  struct Case {
    const char* config;
    bool local;
    std::uint32_t locked_bps;
  };
  const Case kCases[] = {
      {"LockedBPS 19200\n", false, 19200},
      {"", false, 0},
      {"LockedBPS 1\n", false, 0},
      {"LockedBPS 19200\n", true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.config) + (c.local ? " local" : ""));
    StartedDoor d(c.config);
    d.dir.write("DOOR32.SYS", kDoor32);
    od::StartUp start;
    start.local = c.local;
    d.start(start);
    ASSERT_EQ(d.platform.requests.size(), 1u);
    EXPECT_EQ(d.platform.requests[0].locked_bps, c.locked_bps);
  }
}

}  // namespace
