// Saves that fail, on a file system in memory: the end's exit code, what the sysop is told, what
// the log claims, and that nothing is half-written.
#include <gtest/gtest.h>

#include <numeric>

#include "data/sample_data.h"
#include "session/door_session.h"
#include "support/fake_platform.h"
#include "support/memory_files.h"

namespace {

const std::filesystem::path kDir = "/game";

enum class Script {
  ButlerWins,  // the mansion opens and the butler wins the fight at once: Hitpoint changes
  AnswerN,     // the caller answers N: nothing but the mark
  PlayerWins,  // a stronger player beats the butler after some blows, then takes money
};

struct MemoryGame {
  test::MemoryFiles files;
  test::FakePlatform platform{kDir};
  std::string players;

  explicit MemoryGame(Script script = Script::ButlerWins) {
    auto record = quilby::make_sample_record();
    if (script == Script::PlayerWins) {
      record->Strength[0] = 60;
      record->Hitpoint[0] = 3000;
    }
    players.assign(reinterpret_cast<const char*>(record.get()), sizeof *record);
    files.make_dir(kDir);
    files.put(kDir / "PLAYER.DAT", players);
    platform.file_system = &files;
    std::vector<const char*> keys;
    switch (script) {
      case Script::AnswerN:
        keys = {"n"};
        break;
      case Script::ButlerWins:
        keys = {"y", "m", "k", "p", " "};
        break;
      case Script::PlayerWins:
        keys = {"y", "m", "k", "p", "p", "p", "p", "p", "p", "h", "m", "y", " "};
        break;
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      platform.line.send(keys[i]);
      if (i == 0 && keys[i][0] == 'y') platform.line.wait(1000);  // the mansion opens then
    }
  }
  int visit(const char* place = "/l") {
    const char* argv[] = {"quilby", place};
    return quilby::run_door(platform, 2, argv);
  }
  std::string log() { return files.get(kDir / "QUILBY.LOG"); }
  std::string shown() const { return test::plain_text(platform.line.output); }
};

TEST(SaveFailure, ALockHeldElsewhereIsWaitedForFiveSecondsThenTheEndIsASaveFailure) {
  MemoryGame game;
  std::unique_ptr<test::MemoryFiles::Held> other_node;
  game.platform.fake_clock.on_pause = [&](int index) {
    if (index == 0) other_node = game.files.hold_lock(kDir / "PLAYER.DAT", true);
  };
  EXPECT_EQ(game.visit(), quilby::kExitDataFile);
  const std::vector<int>& sleeps = game.platform.fake_clock.sleeps;
  EXPECT_EQ(std::accumulate(sleeps.begin(), sleeps.end(), 0), 5000);
  EXPECT_EQ(game.files.get(kDir / "PLAYER.DAT"), game.players);
  std::string message = (kDir / "PLAYER.DAT").string() +
                        ": another node holds it locked; the visit's changes are not saved; "
                        "lost: Hitpoint 120 -> 1";
  EXPECT_NE(game.platform.console_text.find("quilby: " + message + "\n"), std::string::npos)
      << game.platform.console_text;
  std::string log = game.log();
  EXPECT_NE(log.find("node 1: lost: player 0 Hitpoint 120 -> 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("node 1: error: " + message + "\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("changed:"), std::string::npos) << log;
  EXPECT_NE(log.find("end: killed by the butler; the save failed, exit 11, 0 minutes used"),
            std::string::npos)
      << log;
}

TEST(SaveFailure, ADiskThatFillsUpGivesTheSystemsReasonAndWhatWasLost) {
  MemoryGame game;
  game.platform.fake_clock.on_pause = [&](int index) {
    if (index == 0) game.files.writes_left = 0;  // after the gate has written the mark
  };
  EXPECT_EQ(game.visit(), quilby::kExitDataFile);
  EXPECT_EQ(game.files.get(kDir / "PLAYER.DAT"), game.players);
  EXPECT_NE(game.platform.console_text.find(
                "quilby: " + (kDir / "PLAYER.DAT").string() +
                ": cannot be written: No space left on device; lost: Hitpoint 120 -> 1\n"),
            std::string::npos)
      << game.platform.console_text;
}

// A save that wrote one number and then found the disk full: the log says which number reached
// the file and which did not, and so does standard error.
TEST(SaveFailure, ASaveHalfDoneLogsWhatItWroteAsChangedAndTheRestAsLost) {
  MemoryGame game(Script::PlayerWins);
  int writes = 0;
  game.files.on_write = [&](const std::filesystem::path& path) {
    return path.filename() != "PLAYER.DAT" || ++writes < 2;
  };
  EXPECT_EQ(game.visit(), quilby::kExitDataFile);
  std::string log = game.log();
  EXPECT_NE(log.find("node 1: changed: player 0 Hitpoint 3000 -> 2865\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("node 1: lost: player 0 Money 2500 -> 2807\n"), std::string::npos) << log;
  EXPECT_NE(game.platform.console_text.find(
                (kDir / "PLAYER.DAT").string() +
                ": cannot be written: No space left on device; written: Hitpoint 3000 -> 2865; "
                "lost: Money 2500 -> 2807\n"),
            std::string::npos)
      << game.platform.console_text;
  std::string now = game.files.get(kDir / "PLAYER.DAT");
  auto saved = reinterpret_cast<const quilby::file_struct*>(now.data());
  EXPECT_EQ(saved->Hitpoint[0], 2865);
  EXPECT_EQ(saved->Money[0], 2500);
}

// Whatever the end's own reason, the errorlevel says the save failed; the log's end line says
// both. A hang-up here, with the mark to be withdrawn after an N that never came to be saved.
TEST(SaveFailure, AFailedSaveEndsWithItsOwnCodeWhateverTheReasonForTheEnd) {
  MemoryGame game(Script::AnswerN);
  std::unique_ptr<test::MemoryFiles::Held> other_node;
  game.platform.fake_clock.on_pause = [&](int index) {
    if (index == 1) other_node = game.files.hold_lock(kDir / "QUILBY.DAT", false);
  };
  game.platform.fake_clock.signal_in_pause = 1;  // the BBS stops the door after the N
  game.platform.fake_clock.signal = od::ReadStatus::Terminated;
  EXPECT_EQ(game.visit(), quilby::kExitDataFile);
  EXPECT_NE(game.platform.console_text.find(": another node holds it locked; lost: player 0 may "
                                            "enter again today\n"),
            std::string::npos)
      << game.platform.console_text;
  EXPECT_NE(game.log().find("end: the BBS stopped the door; the save failed, exit 11"),
            std::string::npos)
      << game.log();
}

// A mark that cannot be written lets nobody in: the visit ends before the entry question, and a
// ledger that could not be made whole is not left behind.
TEST(SaveFailure, AFullDiskAtTheStartEndsBeforeTheQuestionWithTheReason) {
  for (bool empty_ledger : {false, true}) {
    SCOPED_TRACE(empty_ledger ? "an empty QUILBY.DAT left on the full disk" : "no QUILBY.DAT");
    MemoryGame game;
    if (empty_ledger) game.files.put(kDir / "QUILBY.DAT", "");
    game.files.writes_left = 0;
    EXPECT_EQ(game.visit(), quilby::kExitDataFile);
    EXPECT_EQ(game.shown().find("Are you sure"), std::string::npos);
    EXPECT_NE(game.shown().find("please tell the sysop"), std::string::npos);
    EXPECT_NE(game.platform.console_text.find("No space left on device"), std::string::npos)
        << game.platform.console_text;
    EXPECT_EQ(game.files.exists(kDir / "QUILBY.DAT"), empty_ledger);
    EXPECT_EQ(game.files.get(kDir / "QUILBY.DAT"), "");
    EXPECT_EQ(game.files.get(kDir / "PLAYER.DAT"), game.players);
  }
}

// The gate's write and the end's save each run under a watchdog of 11 seconds, the bound of 10
// and one more for a save that has not come back from the system at all; it ends the door with
// the save failure's code and says what would be lost.
TEST(SaveFailure, EveryWriteOfTheDataFilesRunsUnderAWatchdog) {
  MemoryGame game;
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  const auto& watchdogs = game.platform.watchdogs;
  ASSERT_EQ(watchdogs.size(), 2u);
  for (const auto& watchdog : watchdogs) {
    EXPECT_EQ(watchdog->ms, 11000);
    EXPECT_EQ(watchdog->errorlevel, quilby::kExitDataFile);
    EXPECT_FALSE(watchdog->running);
  }
  EXPECT_EQ(watchdogs[0]->said,
            std::vector<std::string>{"The daily gate did not finish within 10 seconds: the game's "
                                     "data files do not answer; player 0 was not admitted"});
  EXPECT_EQ(watchdogs[1]->said,
            std::vector<std::string>{"The save did not finish within 10 seconds: the game's data "
                                     "files do not answer; lost, or not known to be saved: "
                                     "Hitpoint 120 -> 1"});
}

// A file server that takes its time: the save stops at the bound and tells apart what it wrote
// from what it did not.
TEST(SaveFailure, ASaveThatRunsPastTheBoundStopsThereAndSaysWhatItWrote) {
  const std::filesystem::path kPlayers = kDir / "PLAYER.DAT";
  test::MemoryFiles files;
  files.make_dir(kDir);
  auto loaded = quilby::make_sample_record();
  files.put(kPlayers, std::string(reinterpret_cast<const char*>(loaded.get()), sizeof *loaded));
  auto current = std::make_unique<quilby::file_struct>(*loaded);
  current->Strength[1] = current->Strength[1] + 5;
  current->Money[1] = current->Money[1] + 700;
  test::FakeClock clock;
  files.on_write = [&](const std::filesystem::path&) {
    clock.now_ms += 6000;
    return true;
  };
  quilby::Storage storage{files, clock};
  storage.deadline_ms = clock.now_ms + 10000;
  current->Exper[1] = current->Exper[1] + 1;
  quilby::PlayerSave saved = quilby::save_player_file(storage, kDir, *loaded, *current);
  EXPECT_EQ(saved.error, (kDir / "PLAYER.DAT").string() + ": the save's time ran out");
  // In file order; each write takes six seconds, and a write begun within the bound finishes.
  ASSERT_EQ(saved.numbers.size(), 3u);
  EXPECT_STREQ(saved.numbers[0].field->name, "Strength");
  EXPECT_TRUE(saved.numbers[0].written);
  EXPECT_STREQ(saved.numbers[1].field->name, "Exper");
  EXPECT_TRUE(saved.numbers[1].written);
  EXPECT_STREQ(saved.numbers[2].field->name, "Money");
  EXPECT_FALSE(saved.numbers[2].written);
  std::string now = files.get(kPlayers);
  auto after = reinterpret_cast<const quilby::file_struct*>(now.data());
  EXPECT_EQ(after->Exper[1], current->Exper[1]);
  EXPECT_EQ(after->Money[1], loaded->Money[1]);
}

// A BBS that shows the door's standard error on the caller's screen: the caller is spared the
// paths, and the sysop finds them in the log.
TEST(SaveFailure, WhereStandardErrorIsTheCallersTheDetailsGoToTheLogOnly) {
  MemoryGame game;
  game.files.put(kDir / "DOOR.SYS",
                 "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nN\r\nY\r\nY\r\nSysop\r\n"
                 "Springfield\r\n555\r\n555\r\nSECRET\r\n50\r\n12\r\n12/20/26\r\n2700\r\n45\r\n"
                 "GR\r\n24\r\nN\r\n");
  game.platform.console_callers = true;
  std::unique_ptr<test::MemoryFiles::Held> other_node;
  game.platform.fake_clock.on_pause = [&](int index) {
    if (index == 0) other_node = game.files.hold_lock(kDir / "PLAYER.DAT", true);
  };
  EXPECT_EQ(game.visit((kDir / "DOOR.SYS").string().c_str()), 11);
  EXPECT_EQ(game.files.get(kDir / "PLAYER.DAT"), game.players);
  EXPECT_EQ(game.platform.console_text, "");
  EXPECT_EQ(game.platform.line.output.find("PLAYER.DAT"), std::string::npos);
  EXPECT_NE(game.files.get(kDir / "QUILBY.LOG")
                .find("error: " + (kDir / "PLAYER.DAT").string() +
                      ": another node holds it locked; the visit's changes are not saved; lost: "
                      "Hitpoint 120 -> 1"),
            std::string::npos)
      << game.files.get(kDir / "QUILBY.LOG");
}

}  // namespace
