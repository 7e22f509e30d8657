// Saves write only what the visit changed, over what other nodes wrote meanwhile; the ledger's
// gate and its days.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "support/fake_platform.h"
#include "support/memory_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const void* data, std::size_t size) {
  auto p = static_cast<const std::uint8_t*>(data);
  return Bytes(p, p + size);
}

quilby::Storage real_storage() { return {test::files(), test::real_clock()}; }

TEST(PlayerFile, ARewardChangesOnlyItsFourBytes) {
  test::ScratchDir dir;
  auto loaded = quilby::make_sample_record();
  dir.write("PLAYER.DAT", bytes_of(loaded.get(), sizeof *loaded));
  auto current = std::make_unique<quilby::file_struct>(*loaded);
  current->Strength[2] = current->Strength[2] + 0x01020304;
  quilby::Storage storage = real_storage();
  quilby::PlayerSave saved = quilby::save_player_file(storage, dir.path(), *loaded, *current);
  ASSERT_TRUE(saved.ok()) << saved.error;

  Bytes before = bytes_of(loaded.get(), sizeof *loaded);
  Bytes after = dir.read("PLAYER.DAT");
  ASSERT_EQ(after.size(), before.size());
  std::vector<std::size_t> changed;
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i] != before[i]) changed.push_back(i);
  }
  std::size_t at = offsetof(quilby::file_struct, Strength) + 2 * 4;
  EXPECT_EQ(changed, (std::vector<std::size_t>{at, at + 1, at + 2, at + 3}));
}

TEST(PlayerFile, AnUnchangedVisitWritesNothingEvenOverOtherNodesChanges) {
  test::ScratchDir dir;
  auto loaded = quilby::make_sample_record();
  Bytes other_node = bytes_of(loaded.get(), sizeof *loaded);
  other_node[offsetof(quilby::file_struct, Money)] ^= 0x55;
  dir.write("PLAYER.DAT", other_node);
  quilby::Storage storage = real_storage();
  EXPECT_TRUE(quilby::save_player_file(storage, dir.path(), *loaded, *loaded).ok());
  EXPECT_EQ(dir.read("PLAYER.DAT"), other_node);
}

TEST(PlayerFile, ASaveIntoAFileThatShrankWritesNothing) {
  test::ScratchDir dir;
  auto loaded = quilby::make_sample_record();
  auto current = std::make_unique<quilby::file_struct>(*loaded);
  current->Money[0] = 1;
  dir.write("PLAYER.DAT", Bytes(100, 7));
  quilby::Storage storage = real_storage();
  quilby::PlayerSave saved = quilby::save_player_file(storage, dir.path(), *loaded, *current);
  EXPECT_FALSE(saved.ok());
  ASSERT_EQ(saved.numbers.size(), 1u);
  EXPECT_FALSE(saved.numbers[0].written);
  EXPECT_EQ(dir.read("PLAYER.DAT"), Bytes(100, 7));
  std::filesystem::remove(dir.path() / "PLAYER.DAT");
  EXPECT_FALSE(quilby::save_player_file(storage, dir.path(), *loaded, *current).ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "PLAYER.DAT"));  // never created
}

// The host game or another node of the same player changes a number during the visit: the save
// adds the visit's own difference to what the file holds then, held to the field's range.
TEST(PlayerFile, EachChangedNumberGetsTheVisitsDifferenceOnTopOfWhatTheFileHoldsNow) {
  using quilby::file_struct;
  struct Case {
    const char* what;
    std::function<void(file_struct&, std::int32_t)> set;
    std::function<std::int32_t(const file_struct&)> get;
    std::int32_t loaded, meant, meanwhile, saved;
  };
  const int p = 1;
  auto money = [](file_struct& f, std::int32_t v) { f.Money[p] = v; };
  auto charisma = [](file_struct& f, std::int32_t v) {
    f.charisma[p] = static_cast<std::int16_t>(v);
  };
  const Case kCases[] = {
      {"money won while the host game added", money,
       [](const file_struct& f) -> std::int32_t { return f.Money[p]; }, 12332, 15423, 15130, 18221},
      {"hitpoints lost while another node healed",
       [](file_struct& f, std::int32_t v) { f.Hitpoint[p] = v; },
       [](const file_struct& f) -> std::int32_t { return f.Hitpoint[p]; }, 120, 1, 150, 31},
      {"a 16-bit number that falls below zero", charisma,
       [](const file_struct& f) -> std::int32_t { return f.charisma[p]; }, 5, -3, 10, 2},
      {"a 32-bit sum stops at the top", [](file_struct& f, std::int32_t v) { f.Exper[p] = v; },
       [](const file_struct& f) -> std::int32_t { return f.Exper[p]; }, 2147483000, 2147483600,
       2147483600, 2147483647},
      {"a 16-bit sum stops at the bottom", charisma,
       [](const file_struct& f) -> std::int32_t { return f.charisma[p]; }, 0, -300, -32700, -32768},
      {"nobody else changed it", money,
       [](const file_struct& f) -> std::int32_t { return f.Money[p]; }, 900, 1550, 900, 1550},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir dir;
    auto loaded = quilby::make_sample_record();
    c.set(*loaded, c.loaded);
    auto current = std::make_unique<file_struct>(*loaded);
    c.set(*current, c.meant);
    std::memcpy(current->char_name[p], "Renamed", 8);  // a text: the visit's bytes
    auto disk = std::make_unique<file_struct>(*loaded);
    c.set(*disk, c.meanwhile);
    disk->Money[p + 1] = 4242;  // an element the visit did not change
    dir.write("PLAYER.DAT", bytes_of(disk.get(), sizeof *disk));

    quilby::Storage storage = real_storage();
    quilby::PlayerSave saved = quilby::save_player_file(storage, dir.path(), *loaded, *current);
    ASSERT_TRUE(saved.ok()) << saved.error;
    ASSERT_EQ(saved.numbers.size(), 1u);
    const quilby::SavedNumber& number = saved.numbers[0];
    EXPECT_EQ(number.index, p);
    EXPECT_EQ(number.loaded, c.loaded);
    EXPECT_EQ(number.meant, c.meant);
    EXPECT_EQ(number.found, c.meanwhile);
    EXPECT_EQ(number.saved, c.saved);
    EXPECT_TRUE(number.written);

    Bytes bytes = dir.read("PLAYER.DAT");
    ASSERT_EQ(bytes.size(), quilby::kPlayerFileSize);
    auto after = std::make_unique<file_struct>();
    std::memcpy(after.get(), bytes.data(), bytes.size());
    EXPECT_EQ(c.get(*after), c.saved);
    EXPECT_STREQ(after->char_name[p], "Renamed");
    EXPECT_EQ(after->Money[p + 1], 4242);
  }
}

// BBSes that write names in capitals, and DORINFO's name form ("Mccoy"), still find the player;
// a name alike for two players finds neither, and the result says why nobody was found.
TEST(PlayerFile, ANameMatchesExactlyElseTheOnePlayerAlikeInLetterCase) {
  auto record = quilby::make_sample_record();
  quilby::add_player(*record, {"McCoy", "Mc", 1, 40, 12, 10, 150});
  quilby::add_player(*record, {"Twin", "One", 1, 40, 12, 10, 150});
  quilby::add_player(*record, {"TWIN", "Two", 1, 40, 12, 10, 150});
  quilby::add_player(*record, {"Dark Knight", "Copy", 1, 40, 12, 10, 150});  // a duplicate
  quilby::add_player(*record, {"Zed [Az]", "Zed", 1, 40, 12, 10, 150});
  std::memset(record->user[3], 'A', sizeof record->user[3]);  // no terminating zero
  struct Case {
    std::string name;
    int player;
    int case_matches;
  };
  const Case kCases[] = {
      {"Jade Tiger", 2, 0},
      {"JADE TIGER", 2, 1},
      {"jade tiger", 2, 1},
      {"Mccoy", 4, 1},
      {"Dark Knight", 1, 0},  // the first of two equal names
      {"DARK KNIGHT", -1, 2},
      {"Twin", 5, 0},  // exact beats alike
      {"TWIN", 6, 0},
      {"twin", -1, 2},
      {"Jade", -1, 0},
      {"Jade Tiger ", -1, 0},
      {"", -1, 0},
      {std::string(36, 'A'), 3, 0},
      {std::string(36, 'a'), 3, 1},
      {std::string(37, 'A'), -1, 0},
      // A to Z are the letters with a case: Z and z, A and a differ in it; [ and {, @ and ` not.
      {"zED [aZ]", 8, 1},
      {"Zed {Az}", -1, 0},
      {"Zed [@z]", -1, 0},
      {"Zed [`z]", -1, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    quilby::PlayerMatch match = quilby::find_player(*record, c.name);
    EXPECT_EQ(match.player, c.player);
    EXPECT_EQ(match.case_matches, c.case_matches);
  }
  // Beyond num_users nobody plays, in any case.
  record->num_users = 2;
  EXPECT_EQ(quilby::find_player(*record, "JADE TIGER").player, -1);
}

// A lock another process holds is tried again every 20 ms, for five seconds at most, and never
// past the save's own deadline; the clock is the seam's, so nobody sleeps here.
TEST(LockedFile, ABusyLockIsTriedEveryTwentyMillisecondsForFiveSecondsAtMost) {
  const std::filesystem::path kDir = "/game";
  auto record = quilby::make_sample_record();
  auto current = std::make_unique<quilby::file_struct>(*record);
  current->Money[1] = current->Money[1] + 100;
  struct Case {
    const char* what;
    std::int64_t released_at;  // -1: never
    std::optional<std::int64_t> deadline;
    bool saved;
    std::int64_t took;
  };
  const Case kCases[] = {
      {"held throughout", -1, std::nullopt, false, 5000},
      {"let go after 130 ms", 130, std::nullopt, true, 140},
      {"a save with one second left", -1, 1000, false, 1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    test::MemoryFiles files;
    files.make_dir(kDir);
    files.put(kDir / "PLAYER.DAT",
              std::string(reinterpret_cast<const char*>(record.get()), sizeof *record));
    auto other = files.hold_lock(kDir / "PLAYER.DAT", false);  // shared: a save must still wait
    test::FakeClock clock;
    clock.now_ms = 1000;
    clock.on_sleep = [&](std::int64_t now) {
      if (c.released_at >= 0 && now - 1000 >= c.released_at) other.reset();
    };
    quilby::Storage storage{files, clock};
    if (c.deadline) storage.deadline_ms = clock.now_ms + *c.deadline;
    quilby::PlayerSave saved = quilby::save_player_file(storage, kDir, *record, *current);
    EXPECT_EQ(saved.ok(), c.saved) << saved.error;
    EXPECT_EQ(clock.now_ms - 1000, c.took);
    for (int ms : clock.sleeps) EXPECT_LE(ms, 20);
    if (!c.saved) {
      EXPECT_NE(saved.error.find("another node holds it locked"), std::string::npos);
    }
  }
}

struct LedgerDir {
  test::ScratchDir dir;
  quilby::Storage storage = real_storage();
  void write(const quilby::tQuilby& q) const { dir.write("QUILBY.DAT", bytes_of(&q, sizeof q)); }
  quilby::tQuilby read() const {
    Bytes bytes = dir.read("QUILBY.DAT");
    EXPECT_GE(bytes.size(), quilby::kLedgerSize);
    quilby::tQuilby q{};
    std::memcpy(&q, bytes.data(), std::min(bytes.size(), sizeof q));
    return q;
  }
  quilby::Ledger load(int today) {
    quilby::Ledger ledger;
    std::string error;
    EXPECT_TRUE(quilby::load_ledger(storage, dir.path(), today, ledger, error)) << error;
    return ledger;
  }
  quilby::Admission admit(quilby::Ledger& ledger, int player) {
    std::string error;
    quilby::Admission admitted = quilby::admit(storage, dir.path(), ledger, player, error);
    EXPECT_NE(admitted, quilby::Admission::Failed) << error;
    return admitted;
  }
};

quilby::tQuilby ledger_of(int date, std::initializer_list<int> marked) {
  quilby::tQuilby q{};
  q.date = static_cast<std::int16_t>(date);
  for (int player : marked) q.user[player] = 1;
  for (std::size_t i = 0; i < sizeof q.reserved; ++i) q.reserved[i] = static_cast<std::uint8_t>(i);
  return q;
}

std::vector<int> marked(const quilby::tQuilby& q) {
  std::vector<int> players;
  for (int i = 0; i < quilby::kMaxPlayers; ++i) {
    if (q.user[i] != 0) players.push_back(i);
  }
  return players;
}

TEST(Ledger, IsCreatedWithTodayAndNoMarks) {
  LedgerDir l;
  quilby::Ledger ledger = l.load(7);
  EXPECT_FALSE(ledger.rolled_over);
  Bytes file = l.dir.read("QUILBY.DAT");
  Bytes expected(quilby::kLedgerSize, 0);
  expected[400] = 7;
  EXPECT_EQ(file, expected);
}

TEST(Ledger, AShortFileReadsAsFarAsItGoesAndIsMadeWholeAtTheGate) {
  LedgerDir l;
  l.dir.write("QUILBY.DAT", Bytes{1, 0, 1, 0});
  quilby::Ledger ledger = l.load(9);
  EXPECT_TRUE(ledger.rolled_over);  // date read as 0
  EXPECT_EQ(ledger.record.user[0], 0);
  EXPECT_EQ(ledger.record.date, 9);
  EXPECT_EQ(l.admit(ledger, 3), quilby::Admission::Admitted);
  Bytes expected(quilby::kLedgerSize, 0);
  expected[6] = 1;
  expected[400] = 9;
  EXPECT_EQ(l.dir.read("QUILBY.DAT"), expected);
}

// Two visits of one player that both loaded the ledger before either passed the gate: the gate
// reads the file, so the second is turned away while the first still runs.
TEST(Ledger, TheGateReadsAndSetsTheMarkInTheFileItself) {
  LedgerDir l;
  l.write(ledger_of(22, {5}));
  quilby::Ledger first = l.load(22);
  quilby::Ledger second = l.load(22);
  EXPECT_EQ(l.admit(first, 1), quilby::Admission::Admitted);
  EXPECT_EQ(marked(l.read()), (std::vector<int>{1, 5}));
  EXPECT_EQ(l.admit(second, 1), quilby::Admission::AlreadyEntered);
  EXPECT_EQ(second.admitted, -1);
  EXPECT_EQ(l.read().reserved[123], 123);
}

// The day at the gate: what the file holds by then decides, not what the load saw.
TEST(Ledger, TheGateRollsOverOnlyADayThatNobodyHasMovedOnSinceTheLoad) {
  struct Case {
    const char* what;
    quilby::tQuilby file;
    int today;
    std::optional<quilby::tQuilby> meanwhile;  // another node's write between load and gate
    std::vector<int> marks;
    int date;
  };
  const Case kCases[] = {
      {"yesterday's marks are cleared", ledger_of(21, {4, 5}), 22, std::nullopt, {1}, 22},
      {"the month's end: the 31st, then the 1st", ledger_of(31, {4}), 1, std::nullopt, {1}, 1},
      {"another node rolled over first and admitted player 5",
       ledger_of(21, {4, 5}),
       22,
       ledger_of(22, {5}),
       {1, 5},
       22},
      {"midnight came after the load: another node is on the 1st",
       ledger_of(31, {4}),
       31,
       ledger_of(1, {5}),
       {1, 5},
       1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LedgerDir l;
    l.write(c.file);
    quilby::Ledger ledger = l.load(c.today);
    if (c.meanwhile) l.write(*c.meanwhile);
    EXPECT_EQ(l.admit(ledger, 1), quilby::Admission::Admitted);
    quilby::tQuilby saved = l.read();
    EXPECT_EQ(marked(saved), c.marks);
    EXPECT_EQ(saved.date, c.date);
    EXPECT_EQ(ledger.day, c.date);
    EXPECT_EQ(std::memcmp(saved.reserved, c.file.reserved, sizeof saved.reserved), 0);
  }
}

// The end writes only what the visit still owes, and nothing of a day that is not its own: a
// visit that began before midnight never takes the ledger back to its day.
TEST(Ledger, TheEndNeverMovesTheDayBackNorTouchesAnotherDaysMarks) {
  struct Case {
    const char* what;
    quilby::tQuilby file;
    int today;
    bool admitted;                             // the caller passed the gate and then answered N
    std::optional<quilby::tQuilby> meanwhile;  // another node's write before the end
    quilby::tQuilby expected;
  };
  const Case kCases[] = {
      {"an N clears the mark again", ledger_of(22, {5}), 22, true, std::nullopt,
       ledger_of(22, {5})},
      {"an N after midnight: the new day's mark of the same player stays", ledger_of(31, {}), 31,
       true, ledger_of(1, {1, 5}), ledger_of(1, {1, 5})},
      {"a caller not found saves the roll-over", ledger_of(21, {4}), 22, false, std::nullopt,
       ledger_of(22, {})},
      {"a caller not found after another node rolled over past midnight", ledger_of(30, {4}), 31,
       false, ledger_of(1, {5}), ledger_of(1, {5})},
      {"a caller not found after another node rolled over to the same day", ledger_of(21, {4}), 22,
       false, ledger_of(22, {5}), ledger_of(22, {5})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    LedgerDir l;
    l.write(c.file);
    quilby::Ledger ledger = l.load(c.today);
    if (c.admitted) {
      EXPECT_EQ(l.admit(ledger, 1), quilby::Admission::Admitted);
      ledger.withdrawn = true;
    }
    if (c.meanwhile) l.write(*c.meanwhile);
    std::string error;
    ASSERT_TRUE(quilby::save_ledger(l.storage, l.dir.path(), ledger, error)) << error;
    quilby::tQuilby saved = l.read();
    EXPECT_EQ(saved.date, c.expected.date);
    EXPECT_EQ(marked(saved), marked(c.expected));
    EXPECT_EQ(std::memcmp(&saved, &c.expected, sizeof saved), 0);
  }
}

TEST(Ledger, AFileThatCannotBeMadeWholeIsNotLeftBehindAndTheReasonIsGiven) {
  const std::filesystem::path kDir = "/game";
  test::MemoryFiles files;
  files.make_dir(kDir);
  files.writes_left = 0;  // a full disk
  test::FakeClock clock;
  quilby::Storage storage{files, clock};
  quilby::Ledger ledger;
  std::string error;
  EXPECT_FALSE(quilby::load_ledger(storage, kDir, 22, ledger, error));
  EXPECT_EQ(error, (kDir / "QUILBY.DAT").string() + ": cannot be created: No space left on device");
  EXPECT_FALSE(files.exists(kDir / "QUILBY.DAT"));

  // An empty ledger that an older door left on the full disk: the mark cannot be set, so the
  // gate says so rather than letting the caller in unmarked.
  files.put(kDir / "QUILBY.DAT", "");
  ASSERT_TRUE(quilby::load_ledger(storage, kDir, 22, ledger, error)) << error;
  EXPECT_EQ(quilby::admit(storage, kDir, ledger, 1, error), quilby::Admission::Failed);
  EXPECT_EQ(error, (kDir / "QUILBY.DAT").string() + ": cannot be written: No space left on device");
}

// Anyone who may create files in the game directory could plant a link there; the door's own
// ledger is never opened through one, and nothing is created where a dangling one points.
TEST(Ledger, ALinkInItsPlaceIsRefusedAndWhatItNamesIsLeftAlone) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a dangling link" : "a link to another file");
    LedgerDir l;
    std::filesystem::path victim = l.dir.path() / "victim";
    if (!dangling) l.dir.write("victim", "precious\n");
    std::error_code made;
    std::filesystem::create_symlink(victim, l.dir.path() / "QUILBY.DAT", made);
    if (made) GTEST_SKIP() << "no symbolic links here: " << made.message();
    quilby::Ledger ledger;
    std::string error;
    EXPECT_FALSE(quilby::load_ledger(l.storage, l.dir.path(), 22, ledger, error));
    EXPECT_NE(error.find("QUILBY.DAT: a symbolic link, which the door will not write through"),
              std::string::npos)
        << error;
    EXPECT_EQ(std::filesystem::exists(victim), !dangling);
    if (!dangling) {
      EXPECT_EQ(l.dir.read("victim"), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's', '\n'}));
    }
  }
}

}  // namespace
