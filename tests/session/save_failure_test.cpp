// Saves that fail after the visit has begun, on a file system in memory: what the sysop is told,
// and that nothing is half-written.
#include <gtest/gtest.h>

#include "data/sample_data.h"
#include "session/door_session.h"
#include "support/fake_platform.h"
#include "support/memory_files.h"

namespace {

const std::filesystem::path kDir = "/game";

struct MemoryGame {
  test::MemoryFiles files;
  test::FakePlatform platform{kDir};
  std::string players;

  MemoryGame() {
    auto record = quilby::make_sample_record();
    players.assign(reinterpret_cast<const char*>(record.get()), sizeof *record);
    files.make_dir(kDir);
    files.put(kDir / "PLAYER.DAT", players);
    platform.file_system = &files;
    // The mansion opens and the butler wins the fight at once: the visit changes Hitpoint.
    for (const char* key : {"y", "m", "k", "p", " "}) {
      platform.line.send(key);
      if (key[0] == 'y') platform.line.wait(1000);
    }
  }
  int visit() {
    const char* argv[] = {"quilby", "/l"};
    return quilby::run_door(platform, 2, argv);
  }
};

TEST(SaveFailure, ALockHeldElsewhereIsWaitedForFiveSecondsThenTheChangesAreReportedLost) {
  MemoryGame game;
  std::unique_ptr<test::MemoryFiles::Held> other_node;
  game.platform.fake_clock.on_pause = [&](int index) {
    if (index == 0) other_node = game.files.hold_lock(kDir / "PLAYER.DAT", true);
  };
  EXPECT_EQ(game.visit(), 10);
  EXPECT_EQ(game.files.lock_waits, std::vector<int>{5000});
  EXPECT_EQ(game.files.get(kDir / "PLAYER.DAT"), game.players);
  EXPECT_NE(
      game.platform.console_text.find((kDir / "PLAYER.DAT").string() +
                                      ": another node holds it locked; the visit's changes are not "
                                      "saved; lost: Hitpoint 120 -> 1"),
      std::string::npos)
      << game.platform.console_text;
  EXPECT_NE(game.files.get(kDir / "QUILBY.LOG")
                .find("error: " + (kDir / "PLAYER.DAT").string() + ": another node"),
            std::string::npos);
}

TEST(SaveFailure, ADiskThatFillsUpIsReportedWithWhatEachFileLost) {
  MemoryGame game;
  game.platform.fake_clock.on_pause = [&](int index) {
    if (index == 0) game.files.writes_left = 0;  // after the load, which created the ledger
  };
  EXPECT_EQ(game.visit(), 10);
  EXPECT_EQ(game.files.get(kDir / "PLAYER.DAT"), game.players);
  EXPECT_NE(game.platform.console_text.find("quilby: " + (kDir / "PLAYER.DAT").string() +
                                            ": write failed; lost: Hitpoint 120 -> 1\n"),
            std::string::npos)
      << game.platform.console_text;
  EXPECT_NE(game.platform.console_text.find("quilby: " + (kDir / "QUILBY.DAT").string() +
                                            ": write failed; lost: player 0 entered today\n"),
            std::string::npos)
      << game.platform.console_text;
}

}  // namespace
