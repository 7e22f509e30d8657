// Callers on many nodes play through to a reward or the father's money at the same time on one
// game directory, several of them the same player (let in again each time, as quilby-data reset
// does), while the host game keeps rewriting the record, that player's numbers among them:
// afterwards every change of every side must be in the files, and the log's changed: lines must
// add up to every visit's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "support/door_process.h"
#include "support/fake_platform.h"
#include "support/host_game.h"
#include "support/scripted_caller.h"

namespace {

using namespace std::chrono_literals;
using quilby::file_struct;
using test::Caller;
using test::DoorProcess;
using test::Route;

// The sample players come first in the record; they are the host game's, no caller is one.
constexpr int kHostPlayers = 4;
constexpr auto kDriveLimit = 40s;

// The numbers both sides change, each one element per player.
constexpr const char* kFieldNames[] = {"Money",    "Strength", "Defense", "Exper",
                                       "Totpoint", "Hitpoint", "charisma"};

std::unique_ptr<file_struct> record_of(const std::vector<std::uint8_t>& bytes) {
  auto record = std::make_unique<file_struct>();
  std::memset(record.get(), 0, sizeof *record);
  std::memcpy(record.get(), bytes.data(), std::min(bytes.size(), sizeof *record));
  return record;
}

int day_of_month() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return local.tm_mday;
}

// Clears a player's entered-today mark under the lock the door's saves take, as quilby-data
// reset does: that player may enter again while the earlier visit still runs.
void let_in_again(const std::filesystem::path& ledger, int player) {
  const int fd = ::open(ledger.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_TRUE(test::lock_whole_file(fd, F_WRLCK));
  const std::uint8_t zero[2] = {0, 0};
  EXPECT_EQ(::pwrite(fd, zero, sizeof zero, 2 * player), 2);
  EXPECT_EQ(::fdatasync(fd), 0);
  ::close(fd);
}

// What the log's changed: lines add up to, per player and field, and how many there are.
struct LoggedChanges {
  std::map<std::pair<int, std::string>, std::int64_t> added;
  int lines = 0;
  int lost = 0;
};

// "... node N: changed: player P FIELD FROM -> TO" and, where the file had moved meanwhile,
// " (LOADED when the visit began)"; "lost: ..." for what a failed save did not write.
LoggedChanges read_log(const std::filesystem::path& log) {
  LoggedChanges changes;
  std::ifstream in(log);
  static const std::regex kChanged(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node \d+: changed: player (\d+) (\w+) (-?\d+) -> (-?\d+)( \((-?\d+) when the visit began\))?$)");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, kChanged)) {
      changes.added[{std::stoi(m[1]), m[2]}] += std::stoll(m[4]) - std::stoll(m[3]);
      ++changes.lines;
    } else if (line.find(": changed:") != std::string::npos) {
      ADD_FAILURE() << "a changed: line out of its form: " << line;
    } else if (line.find(": lost:") != std::string::npos) {
      ++changes.lost;
    }
  }
  return changes;
}

// `distinct` callers of a player each, then `shared` visits of one more player, let in again
// after each admission, all at once; the host game writes `host_fields` of its own players and,
// when `host_on_shared`, of the shared player.
void run_stress(int distinct, int shared, bool host_on_shared,
                const std::vector<const char*>& host_fields) {
  test::ScratchDir game;
  auto record = quilby::make_sample_record();
  ASSERT_EQ(record->num_users, kHostPlayers);
  const int visits = distinct + shared;
  std::vector<Caller> callers(visits);
  const int shared_player = kHostPlayers + distinct;
  for (int i = 0; i < visits; ++i) {
    Caller& c = callers[i];
    const bool is_shared = i >= distinct;
    char name[20], fighter[20];
    std::snprintf(name, sizeof name, "Player %02d", is_shared ? distinct + 1 : i + 1);
    std::snprintf(fighter, sizeof fighter, "Fighter %02d", i + 1);
    c.index = i;
    c.name = name;
    c.player = is_shared ? shared_player : record->num_users;
    c.route = i % 3 == 0 ? Route::Fight : i % 3 == 1 ? Route::Cop : Route::Father;
    // Every reward on both ways to the menu; the shared player's visits all win money, the
    // number the host game adds to as well.
    c.reward = is_shared ? 'M' : "SDHCME"[i / 3 % 6];
    if (is_shared && i > distinct) continue;
    // Strong enough to beat the butler in a few rounds, with hitpoints to never fall.
    ASSERT_TRUE(quilby::add_player(*record, {c.name, fighter, 1 + i / 3 % 3, 3000 + 10 * i,
                                             10 + i % 7, 8 + i % 5, 1000 + 37 * i}));
  }
  const auto* raw = reinterpret_cast<const std::uint8_t*>(record.get());
  const std::vector<std::uint8_t> initial(raw, raw + sizeof *record);
  game.write(quilby::kPlayerFileName, initial);
  for (Caller& c : callers) {
    char node[16];
    std::snprintf(node, sizeof node, "node%02d", c.index + 1);
    std::filesystem::create_directory(game.path() / node);
    game.write(std::string(node) + "/DOOR32.SYS", test::door32(c.name, c.index + 1));
  }

  // Each player in turn, each field in turn.
  std::vector<int> host_players;
  for (int p = 0; p < kHostPlayers; ++p) host_players.push_back(p);
  if (host_on_shared && shared > 0) host_players.push_back(shared_player);
  std::vector<test::HostTarget> targets;
  for (const char* field : host_fields) {
    for (int p : host_players) targets.push_back({p, &test::player_field(field)});
  }

  const int first_day = day_of_month();
  test::HostGame host(game.path() / quilby::kPlayerFileName, targets);
  const auto started = std::chrono::steady_clock::now();
  auto start = [&](Caller& c) {
    char drop[32];
    std::snprintf(drop, sizeof drop, "node%02d/DOOR32.SYS", c.index + 1);
    c.door = std::make_unique<DoorProcess>(DoorProcess::Line::Socket, game.path(),
                                           std::vector<std::string>{(game.path() / drop).string()});
  };
  // The shared player's visits one after another up to the entry question, each let in again
  // once it has passed the gate: then they all play at once.
  for (int i = distinct; i < visits; ++i) {
    start(callers[i]);
    ASSERT_TRUE(callers[i].door->expect("house?")) << callers[i].door->output();
    if (i + 1 < visits) let_in_again(game.path() / quilby::kLedgerFileName, shared_player);
  }
  for (int i = 0; i < distinct; ++i) start(callers[i]);

  test::drive(callers, kDriveLimit);
  std::vector<int> errorlevels;
  // One bound for all the ends, so that stuck doors cannot add up past the minute.
  const auto ends_by = std::chrono::steady_clock::now() + 5s;
  for (Caller& c : callers) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(ends_by - std::chrono::steady_clock::now());
    errorlevels.push_back(c.door->wait(std::max(left, 0ms)));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  const auto writes = host.stop();

  int locked = 0, rounds = 0;
  for (int i = 0; i < visits; ++i) {
    const Caller& c = callers[i];
    locked += c.locked;
    rounds += c.rounds;
    EXPECT_EQ(c.failure, "") << c.describe() << "; " << test::seen_by(c);
    EXPECT_EQ(errorlevels[i], 10) << c.describe();
    EXPECT_EQ(c.door->console(), "") << c.describe();
    if (c.failure.empty()) {
      EXPECT_GT(c.gained, 0) << c.describe();
    }
  }
  ASSERT_TRUE(writes) << "the host game did not report its writes";
  EXPECT_EQ(writes->failures, 0) << "the host game could not lock, read or write the file";
  std::printf(
      "[ stress   ] %d visits (%d of one player) in %lld ms; the host game wrote %d times; "
      "mansion locked %d times; %d butler rounds\n",
      visits, shared,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
      writes->rounds, locked, rounds);

  // What the file must hold: the start, every caller's change and every host game's write.
  auto expected = record_of(initial);
  std::map<std::pair<int, std::string>, std::int64_t> visits_added;
  int changed_numbers = 0;
  for (const Caller& c : callers) {
    for (const auto& [field, amount] : c.shown_changes()) {
      test::add_to(*expected, test::player_field(field), c.player, amount);
      visits_added[{c.player, field}] += amount;
      ++changed_numbers;
    }
  }
  for (std::size_t t = 0; t < targets.size(); ++t) {
    test::add_to(*expected, *targets[t].field, targets[t].player, writes->added[t]);
    // Without writes in the middle of the visits there would be nothing to lose.
    EXPECT_GT(writes->added[t], 0) << "the host game never wrote " << targets[t].field->name
                                   << " of player " << targets[t].player;
  }
  const std::vector<std::uint8_t> saved = game.read(quilby::kPlayerFileName);
  ASSERT_EQ(saved.size(), quilby::kPlayerFileSize);
  const auto actual = record_of(saved);
  for (int u = 0; u < kHostPlayers + distinct + (shared > 0 ? 1 : 0); ++u) {
    for (const char* name : kFieldNames) {
      const quilby::FieldLayout& field = test::player_field(name);
      EXPECT_EQ(test::number(*actual, field, u), test::number(*expected, field, u))
          << name << " of "
          << (u < kHostPlayers     ? std::string(record->user[u]) + " (host game)"
              : u == shared_player ? "the shared player"
                                   : callers[u - kHostPlayers].describe());
    }
  }
  EXPECT_EQ(std::memcmp(actual.get(), expected.get(), sizeof *actual), 0)
      << "bytes outside the checked fields changed";

  // The log tells each visit's own difference: what the stress of a network file system counts.
  const LoggedChanges logged = read_log(game.path() / "QUILBY.LOG");
  EXPECT_EQ(logged.lines, changed_numbers);
  EXPECT_EQ(logged.lost, 0);
  for (const auto& [what, amount] : visits_added) {
    EXPECT_EQ(logged.added.count(what) ? logged.added.at(what) : 0, amount)
        << what.second << " of player " << what.first << " in the log";
  }

  const std::vector<std::uint8_t> ledger_bytes = game.read(quilby::kLedgerFileName);
  ASSERT_EQ(ledger_bytes.size(), quilby::kLedgerSize);
  quilby::tQuilby ledger{};
  std::memcpy(&ledger, ledger_bytes.data(), sizeof ledger);
  if (day_of_month() != first_day) {
    GTEST_SKIP() << "the day changed during the visits, and with it the marks";
  }
  EXPECT_EQ(static_cast<int>(ledger.date), first_day);
  for (int u = 0; u < quilby::kMaxPlayers; ++u) {
    const bool visited = u >= kHostPlayers && u <= shared_player && (u < shared_player || shared);
    EXPECT_EQ(static_cast<int>(ledger.user[u]), visited ? 1 : 0) << "mark of player " << u;
  }
}

const std::vector<const char*> kAllFields(std::begin(kFieldNames), std::end(kFieldNames));

TEST(Stress, TwentyNodesFourVisitsOfOnePlayerAndTheHostGameLoseNothing) {
  run_stress(20, 4, true, kAllFields);
}

// The host game adds to the money of a player whose visit wins money: every addition of its and
// the visit's winnings are in the file.
TEST(Stress, TheHostGameAddingToMoneyDuringAVisitLosesNothing) {
  run_stress(0, 1, true, {"Money"});
}

}  // namespace
