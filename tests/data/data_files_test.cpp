// Saves write only what the visit changed, over what other nodes wrote meanwhile.
#include <gtest/gtest.h>

#include <cstring>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "support/fake_platform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(const void* data, std::size_t size) {
  auto p = static_cast<const std::uint8_t*>(data);
  return Bytes(p, p + size);
}

TEST(PlayerFile, ARewardChangesOnlyItsFourBytes) {
  test::ScratchDir dir;
  auto loaded = quilby::make_sample_record();
  dir.write("PLAYER.DAT", bytes_of(loaded.get(), sizeof *loaded));
  auto current = std::make_unique<quilby::file_struct>(*loaded);
  current->Strength[2] = current->Strength[2] + 0x01020304;
  std::string error;
  ASSERT_TRUE(quilby::save_player_file(test::files(), dir.path(), *loaded, *current, error))
      << error;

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
  std::string error;
  ASSERT_TRUE(quilby::save_player_file(test::files(), dir.path(), *loaded, *loaded, error));
  EXPECT_EQ(dir.read("PLAYER.DAT"), other_node);
}

TEST(PlayerFile, ASaveIntoAFileThatShrankWritesNothing) {
  test::ScratchDir dir;
  auto loaded = quilby::make_sample_record();
  auto current = std::make_unique<quilby::file_struct>(*loaded);
  current->Money[0] = 1;
  dir.write("PLAYER.DAT", Bytes(100, 7));
  std::string error;
  EXPECT_FALSE(quilby::save_player_file(test::files(), dir.path(), *loaded, *current, error));
  EXPECT_EQ(dir.read("PLAYER.DAT"), Bytes(100, 7));
  std::filesystem::remove(dir.path() / "PLAYER.DAT");
  EXPECT_FALSE(quilby::save_player_file(test::files(), dir.path(), *loaded, *current, error));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "PLAYER.DAT"));  // never created
}

// BBSes that write names in capitals, and DORINFO's name form ("Mccoy"), still find the player;
// a name alike for two players finds neither, and the result says why nobody was found.
TEST(PlayerFile, ANameMatchesExactlyElseTheOnePlayerAlikeInLetterCase) {
  auto record = quilby::make_sample_record();
  quilby::add_player(*record, {"McCoy", "Mc", 1, 40, 12, 10, 150});
  quilby::add_player(*record, {"Twin", "One", 1, 40, 12, 10, 150});
  quilby::add_player(*record, {"TWIN", "Two", 1, 40, 12, 10, 150});
  quilby::add_player(*record, {"Dark Knight", "Copy", 1, 40, 12, 10, 150});  // a duplicate
  std::memset(record->user[3], 'A', sizeof record->user[3]);                 // no terminating zero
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

struct LedgerDir {
  test::ScratchDir dir;
  void write(const quilby::tQuilby& q) const { dir.write("QUILBY.DAT", bytes_of(&q, sizeof q)); }
  quilby::tQuilby read() const {
    Bytes bytes = dir.read("QUILBY.DAT");
    quilby::tQuilby q{};
    std::memcpy(&q, bytes.data(), std::min(bytes.size(), sizeof q));
    return q;
  }
};

TEST(Ledger, IsCreatedWithTodayAndNoMarks) {
  LedgerDir l;
  quilby::Ledger ledger;
  std::string error;
  ASSERT_TRUE(quilby::load_ledger(test::files(), l.dir.path(), 7, ledger, error)) << error;
  EXPECT_FALSE(ledger.rolled_over);
  Bytes file = l.dir.read("QUILBY.DAT");
  Bytes expected(quilby::kLedgerSize, 0);
  expected[400] = 7;
  EXPECT_EQ(file, expected);
}

TEST(Ledger, AShortFileReadsAsFarAsItGoes) {
  LedgerDir l;
  l.dir.write("QUILBY.DAT", Bytes{1, 0, 1, 0});
  quilby::Ledger ledger;
  std::string error;
  ASSERT_TRUE(quilby::load_ledger(test::files(), l.dir.path(), 9, ledger, error));
  EXPECT_TRUE(ledger.rolled_over);  // date read as 0
  EXPECT_EQ(ledger.record.user[0], 0);
  EXPECT_EQ(ledger.record.date, 9);
}

TEST(Ledger, RollOverDoesNotUndoMarksOfANodeThatRolledOverFirst) {
  LedgerDir l;
  quilby::tQuilby yesterday{};
  yesterday.date = 21;
  yesterday.user[4] = 1;
  yesterday.user[5] = 1;
  yesterday.reserved[10] = 0x5A;
  l.write(yesterday);
  quilby::Ledger ledger;
  std::string error;
  ASSERT_TRUE(quilby::load_ledger(test::files(), l.dir.path(), 22, ledger, error));
  EXPECT_TRUE(ledger.rolled_over);
  ledger.record.user[1] = 1;

  // Meanwhile another node rolled over too and admitted player 5 again today.
  quilby::tQuilby other{};
  other.date = 22;
  other.user[5] = 1;
  other.reserved[10] = 0x5A;
  l.write(other);
  ASSERT_TRUE(quilby::save_ledger(test::files(), l.dir.path(), ledger, error)) << error;
  quilby::tQuilby saved = l.read();
  EXPECT_EQ(saved.date, 22);
  EXPECT_EQ(saved.user[1], 1);
  EXPECT_EQ(saved.user[5], 1);
  EXPECT_EQ(saved.user[4], 0);
  EXPECT_EQ(saved.reserved[10], 0x5A);
}

TEST(Ledger, RollOverIsSavedWhenNoOtherNodeMadeIt) {
  LedgerDir l;
  quilby::tQuilby yesterday{};
  yesterday.date = 21;
  yesterday.user[4] = 1;
  l.write(yesterday);
  quilby::Ledger ledger;
  std::string error;
  ASSERT_TRUE(quilby::load_ledger(test::files(), l.dir.path(), 22, ledger, error));
  ASSERT_TRUE(quilby::save_ledger(test::files(), l.dir.path(), ledger, error));
  quilby::tQuilby saved = l.read();
  EXPECT_EQ(saved.date, 22);
  EXPECT_EQ(saved.user[4], 0);
}

}  // namespace

namespace {

TEST(Ledger, AShortFileIsMadeWholeAtTheSave) {
  LedgerDir l;
  l.dir.write("QUILBY.DAT", Bytes{1, 0, 1, 0});
  quilby::Ledger ledger;
  std::string error;
  ASSERT_TRUE(quilby::load_ledger(test::files(), l.dir.path(), 9, ledger, error));
  ledger.record.user[3] = 1;
  ASSERT_TRUE(quilby::save_ledger(test::files(), l.dir.path(), ledger, error));
  Bytes file = l.dir.read("QUILBY.DAT");
  Bytes expected(quilby::kLedgerSize, 0);
  expected[6] = 1;
  expected[400] = 9;
  EXPECT_EQ(file, expected);
}

}  // namespace
