// Every drop-file format, as a BBS writes it, drives a visit of the built door.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;
using e2e::Emulation;

struct Format {
  const char* what;
  const char* fixture;  // below tests/fixtures/dropfiles
  const char* name;     // as the BBS names it in the door's directory
  DoorProcess::Line line;
  std::function<std::string(std::string)> edit;  // a variant of the fixture, or nothing
  Emulation emulation;
  bool clears_screen;
};

std::string as_is(std::string bytes) { return bytes; }

// The fixture's descriptor for the socket.
constexpr int kDoor32Socket = 5;

const Format kFormats[] = {
    {"DOOR32.SYS", "door32/door32.sys", "door32.sys", DoorProcess::Line::Socket, as_is,
     Emulation::Ansi, true},
    {"DOOR32.SYS AVATAR", "door32/door32.sys", "DOOR32.SYS", DoorProcess::Line::Socket,
     [](std::string b) { return e2e::replaced(b, "\n45\n1\n", "\n45\n2\n"); }, Emulation::Avatar,
     true},
    {"DOOR32.SYS plain", "door32/door32.sys", "door32.sys", DoorProcess::Line::Socket,
     [](std::string b) { return e2e::replaced(b, "\n45\n1\n", "\n45\n0\n"); }, Emulation::Plain,
     true},
    {"DOOR.SYS", "doorsys/DOOR.SYS", "DOOR.SYS", DoorProcess::Line::Pipes, as_is, Emulation::Ansi,
     true},
    {"DOOR.SYS NG", "doorsys/DOOR.SYS", "door.sys", DoorProcess::Line::Pipes,
     [](std::string b) { return e2e::replaced(b, "\r\nGR\r\n", "\r\nNG\r\n"); }, Emulation::Plain,
     true},
    {"DORINFO1.DEF", "dorinfo/DORINFO1.DEF", "DORINFO1.DEF", DoorProcess::Line::Pipes, as_is,
     Emulation::Ansi, true},
    {"DORINFO1.DEF no graphics", "dorinfo/DORINFO1.DEF", "dorinfo1.def", DoorProcess::Line::Pipes,
     [](std::string b) { return e2e::replaced(b, "OR\r\n1\r\n", "OR\r\n0\r\n"); }, Emulation::Plain,
     true},
    {"EXITINFO.BBS 903", "exitinfo-903/EXITINFO.BBS", "EXITINFO.BBS", DoorProcess::Line::Pipes,
     as_is, Emulation::Ansi, true},
    // A local record of the larger layout: AVATAR, and the caller's setting says no clearing.
    {"EXITINFO.BBS 2363", "exitinfo-2363/EXITINFO.BBS", "EXITINFO.BBS", DoorProcess::Line::Pipes,
     as_is, Emulation::Avatar, false},
    {"CHAIN.TXT", "chain/CHAIN.TXT", "CHAIN.TXT", DoorProcess::Line::Pipes, as_is, Emulation::Ansi,
     true},
    {"SFDOORS.DAT", "sfdoors/SFDOORS.DAT", "SFDOORS.DAT", DoorProcess::Line::Pipes, as_is,
     Emulation::Ansi, true},
    {"CALLINFO.BBS", "callinfo/CALLINFO.BBS", "CALLINFO.BBS", DoorProcess::Line::Pipes, as_is,
     Emulation::Ansi, true},
};

struct Run {
  const Format& format;
  e2e::GameDir game;
  std::string dropfile;
  std::unique_ptr<DoorProcess> door;

  Run(const Format& f, const std::string& config = "") : format(f) {
    dropfile = f.edit(e2e::read_file(e2e::fixture(std::string("dropfiles/") + f.fixture)));
    game.write(f.name, dropfile);
    if (!config.empty()) game.write("ZIVUDI.CFG", config);
    door = std::make_unique<DoorProcess>(f.line, game.path(), std::vector<std::string>{f.name},
                                         std::vector<std::string>{}, kDoor32Socket);
  }
};

// All the visits run side by side: each spends its seconds in the door's own pauses.
std::vector<std::unique_ptr<Run>> start_all(const std::string& config = "") {
  std::vector<std::unique_ptr<Run>> runs;
  for (const Format& f : kFormats) runs.push_back(std::make_unique<Run>(f, config));
  return runs;
}

TEST(E2eDropfile, EachFormatFindsItsCallerInItsEmulationAndHandsTheFileBackRight) {
  auto runs = start_all();
  for (auto& run : runs) {
    SCOPED_TRACE(run->format.what);
    DoorProcess& door = *run->door;
    ASSERT_TRUE(door.expect(e2e::question(run->format.emulation)))
        << door.output() << door.console();
    door.send("y");
    EXPECT_TRUE(door.expect(e2e::kBegin));
    door.hang_up();
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->format.what);
    DoorProcess& door = *run->door;
    EXPECT_EQ(door.wait(), 2) << door.console();
    e2e::expect_only(run->format.emulation, door.output());
    EXPECT_EQ(door.output().find('\x0C') != std::string::npos, run->format.clears_screen);
    EXPECT_EQ(door.output().find('\xFF'), std::string::npos);
    EXPECT_EQ(run->game.marks(), e2e::only(e2e::kAnn));
    EXPECT_EQ(run->game.read_data("PLAYER.DAT"), run->game.players);
    // Less than a minute passed: even the formats that carry the time left keep their bytes.
    EXPECT_EQ(run->game.read(run->format.name), run->dropfile);
  }
}

// MaximumDoorTime cuts the visit short, and the cut is given back before the file is written:
// a BBS reading the file must not charge the caller for minutes the door only held back.
TEST(E2eDropfile, TheTimeHeldBackByMaximumDoorTimeIsGivenBack) {
  auto runs = start_all("MaximumDoorTime 1\n");
  for (auto& run : runs) {
    SCOPED_TRACE(run->format.what);
    DoorProcess& door = *run->door;
    ASSERT_TRUE(door.expect(e2e::question(run->format.emulation)))
        << door.output() << door.console();
    // One minute to go: the warning comes at the first prompt.
    EXPECT_TRUE(door.expect("seconds left.")) << door.output();
    door.send("n");
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->format.what);
    EXPECT_EQ(run->door->wait(), 10) << run->door->console();
    EXPECT_NE(test::plain_text(run->door->output()).find(e2e::kGoHome), std::string::npos);
    EXPECT_EQ(run->game.read(run->format.name), run->dropfile);
    EXPECT_EQ(run->game.marks(), std::vector<int>(e2e::kPlayers, 0));
  }
}

TEST(E2eDropfile, ACallerNotInTheGameSeesNothingAndTheFilesKeepTheirBytes) {
  e2e::GameDir game;
  std::string dropfile = e2e::replaced(e2e::read_file(e2e::fixture("dropfiles/doorsys/DOOR.SYS")),
                                       "Ann Example", "Ann Other");
  game.write("DOOR.SYS", dropfile);
  DoorProcess door(DoorProcess::Line::Pipes, game.path(), {"DOOR.SYS"});
  EXPECT_EQ(door.wait(), 10);
  EXPECT_EQ(door.output(), "");
  EXPECT_EQ(game.read_data("PLAYER.DAT"), game.players);
  EXPECT_EQ(game.read("DOOR.SYS"), dropfile);
}

}  // namespace
