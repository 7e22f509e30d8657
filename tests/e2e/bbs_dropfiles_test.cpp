// The drop files two BBS packages wrote, byte for byte, each starting the built door the way
// that package starts it: a pseudo-terminal for standard I/O, or the socket DOOR32.SYS names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;
using e2e::Emulation;
namespace fs = std::filesystem;

// The ENiGMA½ DOOR.SYS caller, a player after the sample players and Ann Example.
constexpr int kNewBie = e2e::kPlayers;
constexpr int kAllPlayers = kNewBie + 1;

struct Game {
  e2e::GameDir dir;
  Game() {
    auto record = std::make_unique<quilby::file_struct>();
    std::memcpy(record.get(), dir.players.data(), sizeof *record);
    quilby::add_player(*record, {"New Bie", "Bie", 1, 40, 12, 10, 150});
    auto p = reinterpret_cast<const std::uint8_t*>(record.get());
    dir.players.assign(p, p + sizeof *record);
    dir.write_data("PLAYER.DAT", dir.players);
  }
  // Who has entered today, by player number.
  std::vector<int> marks() const {
    e2e::Bytes ledger = dir.read_data("QUILBY.DAT");
    if (ledger.size() != quilby::kLedgerSize) return {};
    quilby::tQuilby q{};
    std::memcpy(&q, ledger.data(), sizeof q);
    return std::vector<int>(q.user, q.user + kAllPlayers);
  }
  void copy(const char* fixture, const char* name) const {
    dir.write(name, e2e::read_file(e2e::fixture(std::string("dropfiles/") + fixture)));
  }
};

std::vector<int> only(int player) {
  std::vector<int> marks(kAllPlayers, 0);
  if (player >= 0) marks[static_cast<std::size_t>(player)] = 1;
  return marks;
}

struct Visit {
  const char* what;
  const char* fixture;  // below tests/fixtures/dropfiles
  const char* name;     // as the BBS names it in the node's directory
  DoorProcess::Line line;
  int player;  // who is admitted; -1: nobody
  // What the BBS passes: the node's directory, or (as WWIV's macros do) the file itself.
  bool names_the_file = false;
  Emulation emulation = Emulation::Ansi;
  const char* also_shown = nullptr;   // at the entry question, besides the question
  const char* logged_line = nullptr;  // what the log's start line says carries the caller
};

// The descriptor each BBS hands the caller's socket down as, which its DOOR32.SYS names.
int socket_fd(const Visit& v) {
  return std::string_view(v.fixture).starts_with("wwiv") ? 6 : DoorProcess::kSocketFd;
}

const Visit kVisits[] = {
    {"ENiGMA door32.sys", "enigma-0.5.0/door32.sys", "door32.sys", DoorProcess::Line::Pty,
     e2e::kIronCrane, false, Emulation::Ansi, nullptr,
     ", line: standard input and output (terminal; the drop file names no socket), ANSI"},
    {"ENiGMA DOOR.SYS", "enigma-0.5.0/DOOR.SYS", "DOOR.SYS", DoorProcess::Line::Pty, kNewBie},
    // Both name lines hold "Jade": the file names a "Jade Jade", who does not play.
    {"ENiGMA DORINFO1.DEF", "enigma-0.5.0/DORINFO1.DEF", "DORINFO1.DEF", DoorProcess::Line::Pty,
     -1},
    {"Synchronet DOOR32.SYS socket", "synchronet-3.22a/DOOR32.SYS.socket", "DOOR32.SYS",
     DoorProcess::Line::Socket, e2e::kDarkKnight},
    {"Synchronet DOOR32.SYS standard", "synchronet-3.22a/DOOR32.SYS.stdio", "DOOR32.SYS",
     DoorProcess::Line::Pty, e2e::kSysop},
    {"Synchronet DOOR.SYS", "synchronet-3.22a/DOOR.SYS", "DOOR.SYS", DoorProcess::Line::Pty,
     e2e::kIronCrane},
    {"Synchronet DORINFO1.DEF", "synchronet-3.22a/DORINFO1.DEF", "DORINFO1.DEF",
     DoorProcess::Line::Pty, e2e::kDarkKnight},
    // "DARK KNIGHT" is the player "Dark Knight".
    {"Synchronet CHAIN.TXT", "synchronet-3.22a/CHAIN.TXT", "CHAIN.TXT", DoorProcess::Line::Pty,
     e2e::kDarkKnight},
    // WWIV writes comm type 0 in every mode. In STDIO mode the caller is on the terminal and
    // the socket beside it is WWIV's own to relay; in "DOOR32 (Socket)" mode standard input is
    // /dev/null, standard output WWIV's log, and the socket on line 2 is the caller.
    {"WWIV door32.sys STDIO", "wwiv-5.9.0/wwiv-door32.sys", "door32.sys",
     DoorProcess::Line::PtyBesideSocket, e2e::kDarkKnight, true, Emulation::Ansi, nullptr,
     ", line: standard input and output (terminal), ANSI"},
    {"WWIV door32.sys socket mode", "wwiv-5.9.0/wwiv-door32.sys.door32-socket-mode", "door32.sys",
     DoorProcess::Line::SocketOutputToFile, e2e::kDarkKnight, true, Emulation::Ansi, nullptr,
     ", line: socket (descriptor 6; comm type 0, but standard input is /dev/null), ANSI"},
    {"WWIV door32.sys comm type 2",
     "wwiv-5.9.0/wwiv-door32.sys.door32-socket-mode.after-wrapper-sed", "door32.sys",
     DoorProcess::Line::SocketOutputToFile, e2e::kDarkKnight, true},
    // Line 9 is in seconds: 60 of them is the last minute, warned about at once.
    {"WWIV door32.sys 1 minute", "wwiv-5.9.0/wwiv-door32.sys.1min-left", "door32.sys",
     DoorProcess::Line::PtyBesideSocket, e2e::kDarkKnight, true, Emulation::Ansi, "seconds left."},
    {"WWIV door32.sys alias, no ANSI", "wwiv-5.9.0/wwiv-door32.sys.alias-user-ansi-off",
     "door32.sys", DoorProcess::Line::PtyBesideSocket, e2e::kIronCrane, true, Emulation::Plain},
    {"WWIV door.sys", "wwiv-5.9.0/wwiv-door.sys", "door.sys", DoorProcess::Line::Pty,
     e2e::kDarkKnight, true},
    {"WWIV door.sys 1 minute", "wwiv-5.9.0/wwiv-door.sys.1min-left", "door.sys",
     DoorProcess::Line::Pty, e2e::kDarkKnight, true, Emulation::Ansi, "seconds left."},
    {"WWIV door.sys alias, no ANSI", "wwiv-5.9.0/wwiv-door.sys.alias-user-ansi-off", "door.sys",
     DoorProcess::Line::Pty, e2e::kIronCrane, true, Emulation::Plain},
    {"WWIV chain.txt", "wwiv-5.9.0/wwiv-chain.txt", "chain.txt", DoorProcess::Line::Pty,
     e2e::kDarkKnight, true},
    {"WWIV chain.txt alias, no ANSI", "wwiv-5.9.0/wwiv-chain.txt.alias-user-ansi-off", "chain.txt",
     DoorProcess::Line::Pty, e2e::kIronCrane, true, Emulation::Plain},
    // DORINFO1.DEF carries the handle: for the alias user, a different player than the others.
    {"WWIV dorinfo1.def", "wwiv-5.9.0/wwiv-dorinfo1.def", "dorinfo1.def", DoorProcess::Line::Pty,
     e2e::kDarkKnight, true},
    {"WWIV dorinfo1.def alias", "wwiv-5.9.0/wwiv-dorinfo1.def.alias-user", "dorinfo1.def",
     DoorProcess::Line::Pty, e2e::kJadeTiger, true, Emulation::Plain},
    {"WWIV callinfo.bbs", "wwiv-5.9.0/wwiv-callinfo.bbs", "callinfo.bbs", DoorProcess::Line::Pty,
     e2e::kDarkKnight, true},
};

TEST(E2eBbsDropfiles, EachRealFileAdmitsItsCallerOrShowsNothing) {
  struct Run {
    const Visit& visit;
    Game game;
    std::string dropfile;
    std::unique_ptr<DoorProcess> door;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Visit& v : kVisits) {
    auto run = std::unique_ptr<Run>(new Run{v, {}, {}, {}});
    run->game.copy(v.fixture, v.name);
    run->dropfile = run->game.dir.read(v.name);
    std::string argument = v.names_the_file ? v.name : ".";
    run->door = std::make_unique<DoorProcess>(v.line, run->game.dir.path(),
                                              std::vector<std::string>{argument},
                                              std::vector<std::string>{}, socket_fd(v));
    runs.push_back(std::move(run));
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->visit.what);
    DoorProcess& door = *run->door;
    if (run->visit.player < 0) continue;
    ASSERT_TRUE(door.expect(e2e::question(run->visit.emulation)))
        << door.output() << door.console();
    if (run->visit.also_shown) EXPECT_TRUE(door.expect(run->visit.also_shown)) << door.output();
    door.send("y");
    EXPECT_TRUE(door.expect(e2e::kBegin));
    door.hang_up();
  }
  for (auto& run : runs) {
    SCOPED_TRACE(run->visit.what);
    DoorProcess& door = *run->door;
    if (run->visit.player < 0) {
      EXPECT_EQ(door.wait(), 10) << door.console();
      EXPECT_EQ(test::plain_text(door.output()), "");
    } else {
      EXPECT_EQ(door.wait(), 2) << door.console();
      e2e::expect_only(run->visit.emulation, door.output());
    }
    EXPECT_EQ(run->game.marks(), only(run->visit.player));
    EXPECT_EQ(run->game.dir.read_data("PLAYER.DAT"), run->game.dir.players);
    EXPECT_EQ(run->game.dir.read(run->visit.name), run->dropfile);
    if (run->visit.logged_line) {
      std::string log = run->game.dir.read("QUILBY.LOG");
      EXPECT_NE(log.find(run->visit.logged_line), std::string::npos) << log;
    }
  }
}

// ENiGMA½ stopped during a door leaves its door32.sys; the next caller's BBS writes DOOR.SYS
// beside it. A BBS writing two formats for one start still hands over its DOOR32.SYS socket.
TEST(E2eBbsDropfiles, TheCallerOfTheNewestDropFilePlays) {
  struct Case {
    const char* what;
    const char* door32;  // fixture
    int door32_age;      // seconds before DOOR.SYS was written
    const char* doorsys;
    DoorProcess::Line line;
    int player;
  };
  const Case kCases[] = {
      {"stale door32.sys", "enigma-0.5.0/door32.sys", 3600, "enigma-0.5.0/DOOR.SYS",
       DoorProcess::Line::Pty, kNewBie},
      {"both written at once", "synchronet-3.22a/DOOR32.SYS.socket", 1, "synchronet-3.22a/DOOR.SYS",
       DoorProcess::Line::Socket, e2e::kDarkKnight},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Game game;
    game.copy(c.door32, "door32.sys");
    game.copy(c.doorsys, "DOOR.SYS");
    fs::path node = game.dir.path();
    fs::last_write_time(node / "door32.sys", fs::last_write_time(node / "DOOR.SYS") -
                                                 std::chrono::seconds(c.door32_age));
    DoorProcess door(c.line, node, {node.string()});
    ASSERT_TRUE(door.expect(e2e::question(Emulation::Ansi))) << door.output() << door.console();
    door.send("y");
    EXPECT_TRUE(door.expect(e2e::kBegin));
    door.hang_up();
    EXPECT_EQ(door.wait(), 2) << door.console();
    EXPECT_EQ(game.marks(), only(c.player));
  }
}

}  // namespace
