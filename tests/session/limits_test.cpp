// The inactivity limit and the caller's time limit over whole visits with a fixed clock: the
// warning, the end, and everything the visit changed, saved, with the drop file charged.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "data/ledger.h"
#include "data/sample_data.h"
#include "session/door_session.h"
#include "support/fake_platform.h"
#include "toolkit/exit_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kAnn = 4;  // after the four sample players

std::string fixture(const char* relative) {
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" /
                       "dropfiles" / relative,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

struct Game {
  test::ScratchDir dir;
  std::unique_ptr<quilby::file_struct> record = quilby::make_sample_record();
  std::unique_ptr<test::FakePlatform> platform;
  Bytes original;

  Game(const char* dropfile_name, const std::string& dropfile, std::int64_t epoch) {
    quilby::add_player(*record, {"Ann Example", "Ann", 2, 60, 20, 15, 500});
    original = bytes_of(*record);
    dir.write("PLAYER.DAT", original);
    dir.write(dropfile_name, dropfile);
    platform = std::make_unique<test::FakePlatform>(dir.path());
    platform->fake_clock.epoch_seconds = epoch;
  }
  static Bytes bytes_of(const quilby::file_struct& r) {
    auto p = reinterpret_cast<const std::uint8_t*>(&r);
    return Bytes(p, p + sizeof r);
  }
  int visit(const char* dropfile_name) {
    const char* argv[] = {"quilby", dropfile_name};
    return quilby::run_door(*platform, 2, argv);
  }
  const std::string& output() const { return platform->line.output; }
  std::string shown() const { return test::plain_text(platform->line.output); }
  int mark(int player) const {
    Bytes ledger = dir.read("QUILBY.DAT");
    if (ledger.size() != quilby::kLedgerSize) return -1;
    quilby::tQuilby q{};
    std::memcpy(&q, ledger.data(), sizeof q);
    return q.user[player];
  }
};

const std::string kDoorSys = fixture("doorsys/DOOR.SYS");

// The mansion's door opens on a draw seeded by the clock: the first start time that opens it.
std::int64_t epoch_that_opens_the_mansion() {
  for (std::int64_t epoch = 1'700'000'000; epoch < 1'700'000'050; ++epoch) {
    Game game("DOOR.SYS", kDoorSys, epoch);
    game.platform->line.send("y");
    game.platform->line.send("m");
    game.platform->line.hang_up();
    game.visit("DOOR.SYS");
    if (game.shown().find("What is your choice: ") != std::string::npos) return epoch;
  }
  ADD_FAILURE() << "the mansion stayed locked";
  return 0;
}

// Into the mansion, through door 2, take the money; then the caller says nothing more.
void walk_to_the_money(test::ScriptedLine& line) {
  for (const char* key : {"y", "m", "w", "2", "t"}) line.send(key);
}

// What the visit changed: Ann's money, by the amount door 2 offered.
std::int32_t money_offered(const std::string& shown) {
  std::size_t at = shown.find("ake the $");
  EXPECT_NE(at, std::string::npos) << shown;
  return at == std::string::npos ? 0 : std::stoi(shown.substr(at + 9));
}

TEST(Limits, ACallerWhoSaysNothingIsWarnedThenEndedAndEverythingIsSaved) {
  const std::int64_t epoch = epoch_that_opens_the_mansion();
  Game game("DOOR.SYS", kDoorSys, epoch);
  walk_to_the_money(game.platform->line);
  EXPECT_EQ(game.visit("DOOR.SYS"), od::kExitInactivity);

  const std::string shown = game.shown();
  const std::string kBar = "-=\xFE <HIT> any <KEY> \xFE=-";
  const std::string kWarning = "\n\r\aPress a key within 30 seconds to stay.\n\r";
  const std::string kEnd = "\n\r\n\rNo key for too long: back to the BBS.\n\r";
  std::size_t bar = shown.find(kBar);
  ASSERT_NE(bar, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(bar), kBar + kWarning + kBar + kEnd);  // the bar again under the warning

  // The walk took seconds; then five minutes without a key.
  const std::int64_t ms = game.platform->fake_clock.now_ms;
  EXPECT_GT(ms, 300'000);
  EXPECT_LT(ms, 360'000);
  EXPECT_EQ(game.mark(kAnn), 1);
  EXPECT_NE(game.dir.read("PLAYER.DAT"), game.original);
  game.record->Money[kAnn] = 500 + money_offered(shown);
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), Game::bytes_of(*game.record));
  // Five minutes used, taken from both the seconds and the minutes left.
  std::string charged = replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n2340\r\n40\r\n");
  Bytes after = game.dir.read("DOOR.SYS");
  EXPECT_EQ(std::string(after.begin(), after.end()), charged);
}

TEST(Limits, ACallerWhoseTimeRunsOutIsWarnedThenEndedAndEverythingIsSaved) {
  const std::int64_t epoch = epoch_that_opens_the_mansion();
  // Two minutes left, as seconds and as minutes.
  const std::string dropfile = replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n120\r\n2\r\n");
  Game game("DOOR.SYS", dropfile, epoch);
  walk_to_the_money(game.platform->line);
  EXPECT_EQ(game.visit("DOOR.SYS"), od::kExitTimeLimit);

  const std::string shown = game.shown();
  std::size_t bar = shown.find("HIT> any <KEY>");
  ASSERT_NE(bar, std::string::npos) << shown;
  EXPECT_EQ(shown.substr(bar),
            "HIT> any <KEY> \xFE=-\n\r\aYou have 60 seconds left.\n\r"
            "-=\xFE <HIT> any <KEY> \xFE=-\n\r\n\rYour time is up: back to the BBS.\n\r");
  EXPECT_EQ(game.platform->fake_clock.now_ms, 120'000);
  EXPECT_EQ(game.mark(kAnn), 1);
  EXPECT_NE(game.dir.read("PLAYER.DAT"), game.original);
  game.record->Money[kAnn] = 500 + money_offered(shown);
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), Game::bytes_of(*game.record));
  std::string charged = replaced(dropfile, "\r\n120\r\n2\r\n", "\r\n0\r\n0\r\n");
  Bytes after = game.dir.read("DOOR.SYS");
  EXPECT_EQ(std::string(after.begin(), after.end()), charged);
}

// The caller is idle only while the door waits for a key: the intro's pause is the door's own.
TEST(Limits, TheInactivityClockRunsOnlyWhileTheDoorWaitsForAKey) {
  struct Case {
    const char* config;
    std::int64_t warned_ms;  // into the wait at the entry question
    std::int64_t ended_ms;
    const char* warning;
  } cases[] = {
      // Under a minute: warned halfway.
      {"InactivityTimeout 3\n", 1'500, 3'000, "\n\r\aPress a key within 2 seconds to stay.\n\r"},
      {"", 270'000, 300'000, "\n\r\aPress a key within 30 seconds to stay.\n\r"},
  };
  // Under the warning the question's line again, for the caller to answer on.
  const std::string kQuestionLine = " (The Barkeeper's) house?\" [Y/N] ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    Game game("DOOR.SYS", kDoorSys, 1'700'000'000);
    if (*c.config) game.dir.write("ZIVUDI.CFG", c.config);
    EXPECT_EQ(game.visit("DOOR.SYS"), od::kExitInactivity);
    const test::ScriptedLine& line = game.platform->line;
    std::size_t q = 0;
    while (q < line.writes.size() && !test::plain_text(line.writes[q]).ends_with("[Y/N] ")) ++q;
    ASSERT_LT(q + 2, line.writes.size()) << game.shown();
    // The question arrives alone, after the two seconds of the intro.
    EXPECT_EQ(line.write_ms[q], 2'000);
    EXPECT_EQ(test::plain_text(line.writes[q]).find("Press"), std::string::npos);
    EXPECT_EQ(test::plain_text(line.writes[q + 1]), c.warning + kQuestionLine);
    EXPECT_EQ(line.write_ms[q + 1] - line.write_ms[q], c.warned_ms);
    EXPECT_EQ(test::plain_text(line.writes[q + 2]),
              "\n\r\n\rNo key for too long: back to the BBS.\n\r");
    EXPECT_EQ(line.write_ms[q + 2] - line.write_ms[q], c.ended_ms);
    EXPECT_EQ(game.platform->fake_clock.now_ms, 2'000 + c.ended_ms);
  }
}

// MaximumDoorTime shortens the visit; the minutes it held back go back to the BBS.
TEST(Limits, MaximumDoorTimeEndsTheVisitAndChargesOnlyTheMinutesUsed) {
  Game game("DOOR.SYS", kDoorSys, 1'700'000'000);
  game.dir.write("ZIVUDI.CFG", "MaximumDoorTime 3\n");
  game.platform->line.send("y");
  EXPECT_EQ(game.visit("DOOR.SYS"), od::kExitTimeLimit);
  EXPECT_NE(game.shown().find("You have 60 seconds left."), std::string::npos);
  EXPECT_EQ(game.platform->fake_clock.now_ms, 180'000);
  EXPECT_EQ(game.mark(kAnn), 1);
  Bytes after = game.dir.read("DOOR.SYS");
  EXPECT_EQ(std::string(after.begin(), after.end()),
            replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n2460\r\n42\r\n"));
}

// Five minutes at the entry question, then the inactivity limit: the formats a BBS reads back
// are charged five minutes, byte for byte; the others keep their bytes.
TEST(Limits, TheDropFileIsChargedForTheMinutesTheVisitTook) {
  auto word_at = [](std::string bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
    return bytes;
  };
  const std::string exit903 = fixture("exitinfo-903/EXITINFO.BBS");
  const std::string exit2363 = fixture("exitinfo-2363/EXITINFO.BBS");
  struct Case {
    const char* fixture;
    const char* name;
    std::string after;
  };
  const Case kCases[] = {
      {"doorsys/DOOR.SYS", "DOOR.SYS",
       replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n2340\r\n40\r\n")},
      // Minutes left and minutes used today, 45 and 15 before the visit.
      {"exitinfo-903/EXITINFO.BBS", "EXITINFO.BBS", word_at(word_at(exit903, 435, 40), 387, 20)},
      {"exitinfo-2363/EXITINFO.BBS", "EXITINFO.BBS", word_at(word_at(exit2363, 1293, 40), 721, 20)},
      {"door32/door32.sys", "door32.sys", fixture("door32/door32.sys")},
      {"dorinfo/DORINFO1.DEF", "DORINFO1.DEF", fixture("dorinfo/DORINFO1.DEF")},
      {"chain/CHAIN.TXT", "CHAIN.TXT", fixture("chain/CHAIN.TXT")},
      {"sfdoors/SFDOORS.DAT", "SFDOORS.DAT", fixture("sfdoors/SFDOORS.DAT")},
      {"callinfo/CALLINFO.BBS", "CALLINFO.BBS", fixture("callinfo/CALLINFO.BBS")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    const std::string before = fixture(c.fixture);
    ASSERT_FALSE(before.empty());
    Game game(c.name, before, 1'700'000'000);
    EXPECT_EQ(game.visit(c.name), od::kExitInactivity) << game.platform->console_text;
    EXPECT_EQ(game.platform->fake_clock.now_ms, 2'000 + 300'000);  // the intro's pause first
    EXPECT_EQ(game.mark(kAnn), 1);
    Bytes after = game.dir.read(c.name);
    EXPECT_EQ(std::string(after.begin(), after.end()), c.after);
  }
}

// Minutes used come from the monotonic clock: a wall clock set five hours on during a visit of
// three seconds charges nothing, and the drop file keeps its time.
TEST(Limits, AStepOfTheWallClockChargesNothing) {
  Game game("DOOR.SYS", kDoorSys, 1'700'000'000);
  game.platform->fake_clock.on_pause = [&](int index) {
    if (index == 0) game.platform->fake_clock.epoch_seconds += 5 * 3600;
  };
  game.platform->line.send("n");
  EXPECT_EQ(game.visit("DOOR.SYS"), quilby::kExitDone);
  Bytes log = game.dir.read("QUILBY.LOG");
  std::string text(log.begin(), log.end());
  EXPECT_NE(text.find(", exit 10, 0 minutes used\n"), std::string::npos) << text;
  Bytes after = game.dir.read("DOOR.SYS");
  EXPECT_EQ(std::string(after.begin(), after.end()), kDoorSys);
}

// A BBS that links its drop file reads back the minutes left: the write-back goes to the file the
// link names, and the link stays.
TEST(Limits, ALinkedDropFileIsChargedThroughTheLink) {
  Game game("BBS-DOOR.SYS", kDoorSys, 1'700'000'000);
  std::error_code made;
  std::filesystem::create_symlink(game.dir.path() / "BBS-DOOR.SYS", game.dir.path() / "DOOR.SYS",
                                  made);
  if (made) GTEST_SKIP() << "no symbolic links here: " << made.message();
  EXPECT_EQ(game.visit("DOOR.SYS"), od::kExitInactivity);
  EXPECT_TRUE(std::filesystem::is_symlink(game.dir.path() / "DOOR.SYS"));
  Bytes after = game.dir.read("BBS-DOOR.SYS");
  EXPECT_EQ(std::string(after.begin(), after.end()),
            replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n2340\r\n40\r\n"));
}

}  // namespace
