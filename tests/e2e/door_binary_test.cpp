// The built door started as a BBS starts it, over each kind of line.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "data/ledger.h"
#include "data/sample_data.h"
#include "platform/native.h"
#include "session/command_line.h"
#include "support/door_process.h"
#include "support/fake_platform.h"

namespace {

using test::DoorProcess;
using Bytes = std::vector<std::uint8_t>;

// Matched byte for byte, colour sequences included, so it fits only an ANSI screen. It runs to the
// blank after the bracket, the end of the prompt, so a key sent after the match answers the
// question.
constexpr const char* kQuestion = "house?\x1B[1m\" \x1B[0;32m[\x1B[35mY/N\x1B[32m] ";
constexpr const char* kGate = "Sorry, you have already entered today";

// DOOR32.SYS for a socket caller on descriptor `fd`.
std::string door32(const char* name, int fd = DoorProcess::kSocketFd, int comm = 2) {
  // The real name is the sixth line and the handle Nightowl the seventh. The sample players are
  // found by the real name, so the handle must not be used for the lookup.
  return std::to_string(comm) + "\r\n" + std::to_string(fd) + "\r\n38400\r\nTest BBS\r\n7\r\n" +
         name + "\r\nNightowl\r\n50\r\n45\r\n1\r\n1\r\n";
}

std::string door_sys(const char* name) {
  // Position gives each line its meaning: the name is the tenth, the time left stands as 2700
  // seconds and again as 45 minutes, and GR on the twentieth asks for graphics. Adding or dropping
  // an entry shifts all that follow.
  std::string lines[] = {"COM1:",    "38400", "8",           "1",   "38400", "Y",      "N",  "Y",
                         "Y",        name,    "Springfield", "555", "555",   "SECRET", "50", "12",
                         "12/20/26", "2700",  "45",          "GR",  "24",    "N"};
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// First and last name are lines of their own, seven and eight, and the door has to join them.
std::string dorinfo(const char* first, const char* last) {
  return std::string("TEST BBS\r\nSAM\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n 0\r\n") + first +
         "\r\n" + last + "\r\nSPRINGFIELD\r\n1\r\n50\r\n45\r\n-1\r\n";
}

// A fresh directory with the sample PLAYER.DAT. The bytes are kept so that a test can show the
// door left the file as it was.
struct GameDir {
  test::ScratchDir dir;
  Bytes players;
  GameDir() {
    auto record = quilby::make_sample_record();
    // The record's memory image is the file's content, so the file layout is that of the struct.
    auto p = reinterpret_cast<const std::uint8_t*>(record.get());
    players.assign(p, p + sizeof *record);
    dir.write("PLAYER.DAT", players);
  }
  // Gives -1 when the ledger does not have its full size, which keeps an unusable ledger apart
  // from a player whose mark is 0. The index is not checked; callers pass a position in the sample
  // record.
  int mark(int player) const {
    Bytes ledger = dir.read("QUILBY.DAT");
    if (ledger.size() != quilby::kLedgerSize) return -1;
    quilby::tQuilby q{};
    std::memcpy(&q, ledger.data(), sizeof q);
    return q.user[player];
  }
};

// The three visits share one directory on purpose: declining must leave the mark at 0, accepting
// sets it to 1, and that saved 1 brings up the gate on the third.
TEST(DoorBinary, SocketCallerAnswersNThenYThenMeetsTheGate) {
  GameDir game;
  game.dir.write("DOOR32.SYS", door32("Dark Knight"));
  {
    // The block ends this door's lifetime before the ledger is read and the next door starts on
    // the same files.
    DoorProcess door(DoorProcess::Line::Socket, game.dir.path(), {"DOOR32.SYS"});
    ASSERT_TRUE(door.expect(kQuestion)) << door.output() << door.console();
    door.send("n");
    EXPECT_TRUE(door.expect("N\n\r\n\r\x1B[0;32mWell then, let's go home, BABY!"));
    EXPECT_EQ(door.wait(), 10);
    // 0xFF opens a telnet command, so its absence shows the door sends the caller no negotiation.
    EXPECT_EQ(door.output().find("\xFF"), std::string::npos);
  }
  EXPECT_EQ(game.mark(1), 0);
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
  {
    DoorProcess door(DoorProcess::Line::Socket, game.dir.path(), {"DOOR32.SYS"});
    ASSERT_TRUE(door.expect(kQuestion));
    // The bytes FF FD 01 must be swallowed whole; if one passed as a key, the y would no longer be
    // the first answer. The y is not a hex digit, so it ends the \x01 escape.
    door.send("\xFF\xFD\x01y");  // a telnet DO ECHO in front of the key
    EXPECT_TRUE(door.expect("Well then let's begin your search!"));
    door.hang_up();
    EXPECT_EQ(door.wait(), 2);
  }
  EXPECT_EQ(game.mark(1), 1);
  {
    // Given the directory instead of the file, the door has to find DOOR32.SYS in it.
    DoorProcess door(DoorProcess::Line::Socket, game.dir.path(), {game.dir.path().string()});
    ASSERT_TRUE(door.expect(kGate));
    door.send("q");
    EXPECT_EQ(door.wait(), 10);
  }
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
}

TEST(DoorBinary, DoorSysCallerOnStandardInputAndOutput) {
  GameDir game;
  game.dir.write("DOOR.SYS", door_sys("Jade Tiger"));
  // The argument is lower case and the file upper case, so the lookup must ignore case.
  DoorProcess door(DoorProcess::Line::Pipes, game.dir.path(), {"door.sys"});
  ASSERT_TRUE(door.expect(kQuestion)) << door.output() << door.console();
  door.send("Y");
  EXPECT_TRUE(door.expect("Well then let's begin your search!"));
  door.hang_up();
  EXPECT_EQ(door.wait(), 2);
  EXPECT_EQ(game.mark(2), 1);
}

TEST(DoorBinary, DorinfoNamesAreCapitalisedAndAStrangerSeesNothing) {
  GameDir game;
  game.dir.write("DORINFO1.DEF", dorinfo("IRON", "CRANE"));
  {
    // With no argument the door looks for a drop file in its start directory.
    DoorProcess door(DoorProcess::Line::Pipes, game.dir.path(), {});
    ASSERT_TRUE(door.expect(kQuestion)) << door.output() << door.console();
    door.send("n");
    EXPECT_EQ(door.wait(), 10);
  }
  game.dir.write("DORINFO1.DEF", dorinfo("NO", "BODY"));
  DoorProcess door(DoorProcess::Line::Pipes, game.dir.path(), {});
  EXPECT_EQ(door.wait(), 10);
  EXPECT_EQ(door.output(), "");
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
  // A result of 0 rather than -1 means a full ledger is there and Iron Crane, who answered n, is
  // still unmarked after the stranger's visit.
  EXPECT_EQ(game.mark(3), 0);
}

// --help and --version answer on standard output whatever the line, leave a terminal as it was
// (its own newline translation still on) and touch no file, though a caller's drop file is there.
TEST(DoorBinary, HelpAndVersionAnswerOnAnyLineAndTouchNothing) {
  for (const char* arg : {"--version", "--help"}) {
    const char* argv[] = {"quilby", arg};
    // The expected text comes from the function that composes the answer, called in this process,
    // so only the delivery is compared below. That is why two phrases of the help are checked by
    // themselves.
    std::string text = *quilby::command_line_answer(2, argv, od::NativePlatform::kHelpNotes);
    if (arg == std::string("--help")) {
      EXPECT_NE(text.find("e.g. /bbs/node3/DOOR32.SYS\n"), std::string::npos) << text;
      EXPECT_NE(text.find("settings: man 6 quilby.\n"), std::string::npos) << text;
    }
    std::string on_terminal;
    // A terminal with newline translation on turns "a\n" into "a\r\n"; a door that had switched to
    // raw mode would deliver the bare newline and fail.
    for (char c : text) on_terminal += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Nothing is expected on the socket, because the answer goes to standard output and not to the
    // caller's line.
    for (auto [line, expected] :
         {std::pair{DoorProcess::Line::Pipes, text}, std::pair{DoorProcess::Line::Pty, on_terminal},
          std::pair{DoorProcess::Line::Socket, std::string()}}) {
      SCOPED_TRACE(std::string(arg) + " on line " + std::to_string(static_cast<int>(line)));
      GameDir game;
      game.dir.write("DOOR32.SYS", door32("Dark Knight"));
      DoorProcess door(line, game.dir.path(), {arg});
      EXPECT_EQ(door.wait(), 0);
      EXPECT_EQ(door.output(), expected);
      EXPECT_EQ(door.console(), "");
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(game.dir.path())) {
        files.push_back(entry.path().filename().string());
      }
      // Directory order is unspecified, hence the sort. Comparing the whole list catches any new
      // file, not just a ledger.
      std::sort(files.begin(), files.end());
      EXPECT_EQ(files, (std::vector<std::string>{"DOOR32.SYS", "PLAYER.DAT"}));
      EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
    }
  }
}

TEST(DoorBinary, LocalSessionOnATerminalTakesSingleKeys) {
  GameDir game;
  DoorProcess door(DoorProcess::Line::Pty, game.dir.path(), {"/L"});
  ASSERT_TRUE(door.expect(kQuestion)) << door.output() << door.console();
  door.send("n");  // no Enter: the terminal is in raw mode
  EXPECT_TRUE(door.expect("BABY!"));
  EXPECT_EQ(door.wait(), 10);
  EXPECT_EQ(game.mark(0), 0);
}

// The message on the console names what is wrong with the place the door was given, or with
// the command line.
TEST(DoorBinary, NoUsableDropFileIsTheToolkitsOwnEndAndTouchesNothing) {
  GameDir game;
  // A directory bearing a drop file's name: the name matches, but it cannot be read as a file.
  std::filesystem::create_directories(game.dir.path() / "node1" / "DOOR.SYS");
  std::filesystem::create_directories(game.dir.path() / "node2");
  // The content is a good DOOR32.SYS under a name the door does not know. It must be refused by
  // name, and node2 must count as holding no drop file.
  game.dir.write("node2/NEW32.SYS", door32("Dark Knight"));
  std::ifstream pcboard(std::filesystem::path(__FILE__).parent_path().parent_path() /
                            "fixtures/dropfiles/wwiv-5.9.0/wwiv-pcboard.sys",
                        std::ios::binary);
  game.dir.write("pcboard.sys", std::string(std::istreambuf_iterator<char>(pcboard), {}));
  const std::string kNamesRead =
      " It reads DOOR32.SYS, DOOR.SYS, EXITINFO.BBS, DORINFO1.DEF (DORINFOx.DEF for node x), "
      "CHAIN.TXT, SFDOORS.DAT and CALLINFO.BBS (in any letter case); a format of the BBS's own "
      "can be described in ZIVUDI.CFG (CustomFileName and CustomFileLine).\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages differ in how they show the place: a path that is missing or has an unknown name
  // is repeated as typed, while one that is not a regular file is given in full.
  const Case kCases[] = {
      {{"missing/DOOR.SYS"},
       "quilby: No drop file found at missing/DOOR.SYS. Start the door with the drop file's path, "
       "or /L for a local session.\n"},
      {{"node2"},
       "quilby: No drop file found at node2, a directory holding none of DOOR32.SYS, DOOR.SYS, "
       "EXITINFO.BBS, DORINFO1.DEF (DORINFOx.DEF for node x), CHAIN.TXT, SFDOORS.DAT and "
       "CALLINFO.BBS (in any letter case). Start the door with the drop file's path, or /L for a "
       "local session.\n"},
      {{"node2/NEW32.SYS"},
       "quilby: node2/NEW32.SYS is not a drop file the door reads by its name." + kNamesRead},
      // WWIV's %O: a PCBOARD.SYS record.
      {{"pcboard.sys"},
       "quilby: pcboard.sys is not a drop file the door reads by its name." + kNamesRead},
      {{"node1/DOOR.SYS"},
       "quilby: " + (game.dir.path() / "node1" / "DOOR.SYS").string() + ": not a regular file.\n"},
      {{"node1"},
       "quilby: " + (game.dir.path() / "node1" / "DOOR.SYS").string() + ": not a regular file.\n"},
      {{"--halp"},
       "quilby: --halp is not an option of the door. quilby --help lists what it "
       "takes.\n"},
      {{"node2/DOOR32.SYS", "2"},
       "quilby: The door takes one argument, the drop file, its directory or /L, and was given 2: "
       "\"node2/DOOR32.SYS\" \"2\". quilby --help lists what it takes.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.front());
    DoorProcess door(DoorProcess::Line::Pipes, game.dir.path(), c.args);
    EXPECT_EQ(door.wait(), 1);
    EXPECT_NE(door.console().find(c.message), std::string::npos) << door.console();
    EXPECT_EQ(door.output(), "");
    EXPECT_FALSE(std::filesystem::exists(game.dir.path() / "QUILBY.DAT"));
    EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
  }
}

TEST(DoorBinary, TheBbsSignalsEndTheVisitAtOnceAndTheMarkIsSaved) {
  struct Case {
    int signal;
    int errorlevel;
  } cases[] = {{SIGHUP, 2}, {SIGTERM, 3}};
  for (const Case& c : cases) {
    GameDir game;
    DoorProcess door(DoorProcess::Line::Pty, game.dir.path(), {"/l"});
    // Waiting for the clear puts the signal inside the pause, before the question has been asked
    // or answered.
    ASSERT_TRUE(door.expect("\x1B[2J"));  // the intro's clear, then a 2000 ms pause
    auto sent = std::chrono::steady_clock::now();
    door.signal(c.signal);
    EXPECT_EQ(door.wait(), c.errorlevel);
    // The limit is far below the 2000 ms pause, so a door that slept to the end before acting on
    // the signal would fail.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(250));
    // The mark is 1 although no key was pressed, so a visit cut off by a signal still counts as
    // the day's entry.
    EXPECT_EQ(game.mark(0), 1);
  }
}

}  // namespace
