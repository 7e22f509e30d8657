// A BBS that runs a standard I/O door on a pseudo-terminal (or hands it the socket as every
// standard descriptor) shows the caller its standard error. What goes wrong then reaches the
// caller as the caller's sentence only; the paths and the advice go to the sysop's log.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/e2e_game.h"

namespace e2e {
namespace {

TEST(E2eStderrOnTheLine, TheCallerSeesTheirSentenceAndTheLogHasTheDetails) {
  struct Case {
    const char* what;
    DoorProcess::Line line;
    const char* dropfile;  // below tests/fixtures/dropfiles
    const char* name;
    const char* config;
    bool player_file;
    int code;
    const char* caller_sees;
    const char* logged;  // in the log's error line
  };
  const Case kCases[] = {
      {"PLAYER.DAT missing, on a terminal", DoorProcess::Line::Pty, "doorsys/DOOR.SYS", "DOOR.SYS",
       "", false, 11, "The game's data cannot be read right now; please tell the sysop.",
       "/PLAYER.DAT: No such file or directory"},
      {"DoorDir missing, on a socket", DoorProcess::Line::Socket, "door32/door32.sys", "DOOR32.SYS",
       "DoorDir nowhere\n", true, 6, "The door cannot start right now; please tell the sysop.",
       "(DoorDir in the configuration file) does not exist."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    GameDir game;
    game.write(c.name, read_file(fixture(std::string("dropfiles/") + c.dropfile)));
    if (*c.config) game.write("ZIVUDI.CFG", c.config);
    if (!c.player_file) std::filesystem::remove(game.data_dir / "PLAYER.DAT");
    // The door32 fixture names descriptor 5 for its socket.
    DoorProcess door(c.line, game.path(), {c.name}, {}, 5, true);
    EXPECT_EQ(door.wait(), c.code);
    std::string seen = test::plain_text(door.output());
    EXPECT_NE(seen.find(c.caller_sees), std::string::npos) << seen;
    for (const std::string& detail : {std::string("quilby:"), game.path().string(),
                                      std::string("DoorDir"), std::string("PLAYER.DAT")}) {
      EXPECT_EQ(seen.find(detail), std::string::npos) << detail << " in " << seen;
    }
    EXPECT_EQ(door.console(), "");
    std::string log = game.read("QUILBY.LOG");
    EXPECT_NE(log.find("error: "), std::string::npos) << log;
    EXPECT_NE(log.find(c.logged), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace e2e
