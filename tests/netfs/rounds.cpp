// The door on a network file system: one GlusterFS volume, mounted as BBS machines A and B and as
// the host game's machine C, each from a network namespace of its own (tests/netfs/run stands it
// up and passes the mounts). Every round plays real door processes, half of them started in the
// game directory through mount A and half through mount B, and then counts, element by element,
// that PLAYER.DAT holds every visit's difference (as its caller was shown it, and the log's
// changed: lines name it) and every addition the host game counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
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
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int kHostPlayers = 4;  // the sample players: the host game's, no caller is one
constexpr auto kDriveLimit = 60s;
// What a save may take at most, lock waits included, before it gives up with nothing written.
constexpr auto kSaveBound = 10s;
// A door's own way from a failed save to its exit (the log line, the drop file), on a machine
// busy with the rest of the tests.
constexpr auto kExitSlack = 3s;
constexpr int kKilled = 137;  // 128 + SIGKILL, as DoorProcess::wait reports it

constexpr const char* kHostFields[] = {"Money",    "Strength", "Defense", "Exper",
                                       "Totpoint", "Hitpoint", "charisma"};

// --- The cluster tests/netfs/run stood up ---

struct Cluster {
  std::filesystem::path mount[3];  // A, B, C
  pid_t server = -1;               // glusterd: its namespaces hold the gluster command's socket
  std::string volume;

  static const Cluster* get() {
    static const std::optional<Cluster> cluster = []() -> std::optional<Cluster> {
      const char* a = std::getenv("QUILBY_NETFS_A");
      const char* b = std::getenv("QUILBY_NETFS_B");
      const char* c = std::getenv("QUILBY_NETFS_C");
      const char* server = std::getenv("QUILBY_NETFS_SERVER");
      const char* volume = std::getenv("QUILBY_NETFS_VOLUME");
      if (!a || !b || !c || !server || !volume) return std::nullopt;
      return Cluster{{a, b, c}, static_cast<pid_t>(std::atoi(server)), volume};
    }();
    return cluster ? &*cluster : nullptr;
  }

  // The gluster command line's output, or nothing when it failed.
  std::optional<std::string> gluster(const std::string& args) const {
    const std::string command =
        "nsenter -t " + std::to_string(server) + " -m -n gluster --mode=script " + args + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    if (::pclose(pipe) != 0) return std::nullopt;
    return out;
  }

  // The brick process, as glusterd knows it; -1 when it runs none.
  pid_t brick() const {
    auto status = gluster("volume status " + volume + " --xml");
    std::smatch m;
    if (!status || !std::regex_search(*status, m, std::regex("<pid>([0-9]+)</pid>"))) return -1;
    const pid_t pid = std::atoi(m[1].str().c_str());
    return pid > 0 ? pid : -1;
  }

  // Starts a brick in place of `dead` once that one is gone for good: glusterd takes a brick
  // whose process is still in the table, even as a zombie, for running.
  bool restart_brick(pid_t dead) const {
    const auto until = Clock::now() + 20s;
    while (std::filesystem::exists("/proc/" + std::to_string(dead)) && Clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    while (Clock::now() < until) {
      gluster("volume start " + volume + " force");
      const pid_t now = brick();
      if (now > 0 && now != dead && ::kill(now, 0) == 0) return true;
      std::this_thread::sleep_for(500ms);
    }
    return false;
  }
};

// --- A game directory on the volume ---

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

std::unique_ptr<file_struct> record_of(const Bytes& bytes) {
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

// True when a write lock on the whole file can be had through `path` within `seconds`.
bool can_lock(const std::filesystem::path& path, int seconds) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = false;
  for (auto until = Clock::now() + std::chrono::seconds(seconds); !held && Clock::now() < until;) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    held = ::fcntl(fd, F_SETLK, &request) == 0;
    if (!held) std::this_thread::sleep_for(50ms);
  }
  ::close(fd);
  return held;
}

// One line of QUILBY.LOG, taken apart.
struct LogLine {
  int node;
  std::string event;
  std::string text;
};

struct Log {
  std::vector<LogLine> lines;
  std::vector<std::string> broken;  // lines that are not one whole event
};

Log read_log(const std::filesystem::path& path) {
  const Bytes bytes = read_all(path);
  Log log;
  const std::string text(bytes.begin(), bytes.end());
  static const std::regex whole(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+): ([a-z]+( [a-z]+)*): (.*)$)");
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node)");
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) {
      log.broken.push_back(text.substr(from) + " (no line end)");
      break;
    }
    const std::string line = text.substr(from, end - from);
    from = end + 1;
    std::smatch m;
    if (!std::regex_match(line, m, whole) || std::regex_search(m[4].str(), stamp)) {
      log.broken.push_back(line);
      continue;
    }
    log.lines.push_back({std::atoi(m[1].str().c_str()), m[2], m[4]});
  }
  return log;
}

// A logged change: "player 5 Strength 40 -> 47", the file's value before the save and after
// it, with "(38 when the visit began)" after it when someone else changed it meanwhile.
struct Change {
  int player;
  std::string field;
  std::int64_t difference;
};

std::optional<Change> change_of(const LogLine& line) {
  static const std::regex form(
      R"(^player (\d+) ([A-Za-z_]+) (-?\d+) -> (-?\d+)( \(-?\d+ when the visit began\))?$)");
  std::smatch m;
  if (line.event != "changed" || !std::regex_match(line.text, m, form)) return std::nullopt;
  return Change{std::atoi(m[1].str().c_str()), m[2],
                std::stoll(m[4].str()) - std::stoll(m[3].str())};
}

// One round: its game directory on the volume, its callers (caller i on node i + 1, through
// mount A when i is even and B when odd) and, where it plays, the host game through mount C.
class Round {
 public:
  Round(std::string name, int callers) : name_(std::move(name)), callers_(callers) {
    record_ = quilby::make_sample_record();
  }

  Caller& caller(int i) { return callers_[i]; }
  std::vector<Caller>& callers() { return callers_; }
  static char machine_of(int i) { return i % 2 == 0 ? 'A' : 'B'; }

  // A player of the host game for callers to play; strong enough to beat the butler in a few
  // rounds, with hitpoints never to fall.
  int add_player(int n) {
    char name[20], fighter[20];
    std::snprintf(name, sizeof name, "Player %02d", n);
    std::snprintf(fighter, sizeof fighter, "Fighter %02d", n);
    const int player = record_->num_users;
    EXPECT_TRUE(quilby::add_player(
        *record_, {name, fighter, 1 + n % 3, 3000 + 10 * n, 10 + n % 7, 8 + n % 5, 1000 + 37 * n}));
    return player;
  }
  std::string name_of(int player) const {
    return std::string(record_->user[player], ::strnlen(record_->user[player], 36));
  }

  std::filesystem::path on(char machine) const {
    return Cluster::get()->mount[machine - 'A'] / name_;
  }
  std::filesystem::path player_file(char machine = 'C') const {
    return on(machine) / quilby::kPlayerFileName;
  }

  // Lays out the game directory through mount C and starts every caller's door.
  void start() {
    std::filesystem::create_directory(on('C'));
    const auto* raw = reinterpret_cast<const std::uint8_t*>(record_.get());
    initial_.assign(raw, raw + sizeof *record_);
    write_all(player_file(), initial_);
    first_day_ = day_of_month();
    for (Caller& c : callers_) {
      const std::filesystem::path node = nodes_.path() / ("node" + std::to_string(c.index + 1));
      std::filesystem::create_directory(node);
      write_all(node / "DOOR32.SYS", to_bytes(test::door32(c.name, c.index + 1)));
      c.door = std::make_unique<DoorProcess>(DoorProcess::Line::Socket, on(machine_of(c.index)),
                                             std::vector<std::string>{(node / "DOOR32.SYS")});
    }
  }

  // Every caller's exit code, waited for within one bound, so stuck doors do not add up.
  // A door that had ended by itself when its kill came counts as a visit that was not killed.
  std::vector<int> wait_all(std::chrono::milliseconds bound = 15s) {
    std::vector<int> codes;
    const auto ends_by = Clock::now() + bound;
    for (Caller& c : callers_) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends_by - Clock::now());
      codes.push_back(c.door->wait(std::max(left, 0ms)));
      if (c.killed && codes.back() != kKilled) {
        c.killed = false;
        ++kills_too_late_;
      }
    }
    return codes;
  }
  int kills_too_late() const { return kills_too_late_; }

  // The record through every mount: A, B and C must agree, byte for byte. A mount that lost
  // the server is given the time to find it again.
  Bytes saved() const {
    Bytes seen[3];
    const auto until = Clock::now() + 30s;
    for (int m = 0; m < 3; ++m) {
      while ((seen[m] = read_all(player_file("ABC"[m]))).size() < quilby::kPlayerFileSize &&
             Clock::now() < until) {
        std::this_thread::sleep_for(200ms);
      }
    }
    for (int m = 0; m < 2; ++m) {
      EXPECT_TRUE(seen[m] == seen[2]) << "machine "
                                      << "AB"[m] << " sees another PLAYER.DAT than machine C";
    }
    return seen[2];
  }

  struct Outcome {
    int lost = 0;  // elements that do not hold what the visits and the host game made
    // Where the kills landed, by what they left: nothing of the visit's changes in the file,
    // some of them (each element whole), all of them but not yet logged, all of them logged.
    int killed_nothing_saved = 0;
    int killed_part_saved = 0;
    int killed_saved_not_logged = 0;
    int killed_saved_logged = 0;
    int admitted = 0;
    int turned_away = 0;
  };

  // Counts what the file holds against every visit's changes and the host game's count, and
  // holds every visit's log lines and exit code to what its caller went through.
  Outcome check(const std::vector<int>& codes, const std::vector<test::HostTarget>& targets,
                const std::optional<test::HostGame::Writes>& writes) {
    Outcome out;
    const Log log = read_log(on('C') / "QUILBY.LOG");
    EXPECT_TRUE(log.broken.empty())
        << log.broken.size()
        << " broken log lines, the first: " << (log.broken.empty() ? "" : log.broken.front());
    std::map<int, std::vector<const LogLine*>> by_node;
    for (const LogLine& line : log.lines) by_node[line.node].push_back(&line);

    const Bytes bytes = saved();
    EXPECT_EQ(bytes.size(), quilby::kPlayerFileSize) << "PLAYER.DAT changed its size";
    const auto actual = record_of(bytes);
    auto expected = record_of(initial_);
    std::map<std::pair<int, std::string>, std::int64_t> unsure;  // killed visits, not logged
    std::set<int> admitted_players;

    for (Caller& c : callers_) {
      const std::string who = c.describe() + " on machine " + machine_of(c.index);
      EXPECT_EQ(c.failure, "") << who << "; " << test::seen_by(c);
      const std::vector<const LogLine*>& lines = by_node[c.index + 1];
      int starts = 0, ends = 0, admissions = 0, turned = 0;
      std::map<std::string, std::int64_t> logged;
      std::string end_text;
      for (const LogLine* line : lines) {
        starts += line->event == "start";
        admissions += line->event == "admitted";
        turned += line->event == "turned away";
        if (line->event == "end") {
          ++ends;
          end_text = line->text;
        }
        if (line->event == "changed") {
          auto change = change_of(*line);
          EXPECT_TRUE(change && change->player == c.player)
              << who << ": a changed line of another form or player: " << line->text;
          if (change) logged[change->field] += change->difference;
        }
      }
      EXPECT_EQ(starts, 1) << who;
      if (admissions == 1) admitted_players.insert(c.player);
      out.admitted += admissions;
      out.turned_away += turned;
      // The visit's differences are what the door showed its caller; the log must name the
      // same (checked below), and tells whether a killed visit's save got that far. A save that
      // logged whatever it wrote could not hide a loss here.
      std::map<std::string, std::int64_t> shown;
      for (const auto& [field, amount] : c.shown_changes()) shown[field] += amount;
      for (const auto& [field, amount] : shown) {
        if (c.killed && !logged.count(field)) {
          // May or may not have reached the file, each element whole.
          unsure[{c.player, field}] = amount;
        } else {
          test::add_to(*expected, test::player_field(field), c.player, amount);
        }
      }
      if (c.killed) {
        EXPECT_EQ(codes[c.index], kKilled) << who;
        EXPECT_EQ(admissions, 1) << who;
        for (const auto& [field, difference] : logged) {
          EXPECT_EQ(difference, shown[field]) << who << ": " << field << " logged, not shown";
        }
        continue;
      }
      EXPECT_EQ(codes[c.index], 10) << who << "; " << test::seen_by(c);
      EXPECT_EQ(ends, 1) << who;
      EXPECT_NE(end_text.find("exit 10"), std::string::npos) << who << ": " << end_text;
      EXPECT_EQ(c.door->console(), "") << who;
      if (c.turned_away) {
        EXPECT_EQ(turned, 1) << who;
        EXPECT_EQ(admissions, 0) << who;
        EXPECT_TRUE(logged.empty()) << who << " was turned away, yet changed numbers";
        continue;
      }
      EXPECT_EQ(admissions, 1) << who;
      // The log says what the caller was shown, no more and no less.
      EXPECT_EQ(logged, shown) << who << ": the log's changes are not what the caller was shown";
      EXPECT_GT(c.gained, 0) << who;
    }

    if (!targets.empty()) {
      EXPECT_TRUE(writes) << "the host game did not report its writes";
      if (writes) {
        EXPECT_EQ(writes->failures, 0) << "the host game could not lock, read or write the file";
        for (std::size_t t = 0; t < targets.size(); ++t) {
          test::add_to(*expected, *targets[t].field, targets[t].player, writes->added[t]);
          EXPECT_GT(writes->added[t], 0) << "the host game never wrote " << targets[t].field->name
                                         << " of " << name_of(targets[t].player);
        }
      }
    }

    // Element by element: what the visits made and the host game added must all be there.
    struct Elements {
      int saved = 0, not_saved = 0;
    };
    std::map<int, Elements> killed_elements;  // by player
    for (const quilby::FieldLayout& field : quilby::player_file_layout()) {
      const bool number = field.element == 2 || field.element == 4;
      if (!number || field.count != quilby::kMaxPlayers) continue;
      for (int u = 0; u < quilby::kMaxPlayers; ++u) {
        std::int64_t want = test::number(*expected, field, u);
        const std::int64_t have = test::number(*actual, field, u);
        auto maybe = unsure.find({u, field.name});
        if (maybe != unsure.end()) {
          if (have == want) {  // the killed visit's change did not reach the file
            ++killed_elements[u].not_saved;
            continue;
          }
          test::add_to(*expected, field, u, maybe->second);
          want = test::number(*expected, field, u);
          if (have == want) {
            ++killed_elements[u].saved;
            continue;
          }
        } else if (have == want) {
          continue;
        }
        ++out.lost;
        ADD_FAILURE() << field.name << " of " << (u < record_->num_users ? name_of(u) : "nobody")
                      << " (player " << u << ") is " << have << ", made " << want;
      }
    }
    for (const Caller& c : callers_) {
      if (!c.killed) continue;
      const Elements& e = killed_elements[c.player];
      if (e.saved == 0 && e.not_saved == 0) {
        ++out.killed_saved_logged;
      } else if (e.saved == 0) {
        ++out.killed_nothing_saved;
      } else if (e.not_saved == 0) {
        ++out.killed_saved_not_logged;
      } else {
        ++out.killed_part_saved;
      }
    }
    EXPECT_EQ(std::memcmp(actual.get(), expected.get(), sizeof *actual), 0)
        << "bytes outside the players' numbers changed";

    check_marks(admitted_players);
    return out;
  }

  // Every admitted player is marked as entered today, and nobody else.
  void check_marks(const std::set<int>& admitted) {
    const Bytes bytes = read_all(on('C') / quilby::kLedgerFileName);
    ASSERT_EQ(bytes.size(), quilby::kLedgerSize);
    quilby::tQuilby ledger{};
    std::memcpy(&ledger, bytes.data(), sizeof ledger);
    if (day_of_month() != first_day_) {
      std::printf("the day changed during the round; its marks are not checked\n");
      return;
    }
    EXPECT_EQ(static_cast<int>(ledger.date), first_day_);
    for (int u = 0; u < quilby::kMaxPlayers; ++u) {
      EXPECT_EQ(static_cast<int>(ledger.user[u]), admitted.count(u) ? 1 : 0)
          << "the mark of player " << u;
    }
  }

  const Bytes& initial() const { return initial_; }

  void report(const std::string& what) const {
    int on_a = 0;
    for (const Caller& c : callers_) on_a += machine_of(c.index) == 'A';
    std::printf("[ netfs    ] %-26s %2zu visits (%d on A, %zu on B): %s\n", (name_ + ":").c_str(),
                callers_.size(), on_a, callers_.size() - on_a, what.c_str());
    std::fflush(stdout);
  }

 private:
  static Bytes to_bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

  std::string name_;
  std::vector<Caller> callers_;
  std::unique_ptr<file_struct> record_;
  Bytes initial_;
  int first_day_ = 0;
  int kills_too_late_ = 0;
  test::ScratchDir nodes_;  // each BBS machine's node directories are its own, not shared
};

std::vector<test::HostTarget> host_players_targets() {
  std::vector<test::HostTarget> targets;
  for (const char* field : kHostFields) {
    for (int p = 0; p < kHostPlayers; ++p) targets.push_back({p, &test::player_field(field)});
  }
  return targets;
}

// How many of the visits meant to die were killed, and where their kills landed; the others
// ended before their kill.
std::string kills_text(const Round::Outcome& o, int meant, int kills, int too_late) {
  return std::to_string(kills - too_late) + " of " + std::to_string(meant) + " killed (" +
         std::to_string(o.killed_nothing_saved) + " before their save wrote, " +
         std::to_string(o.killed_part_saved) + " inside it, " +
         std::to_string(o.killed_saved_not_logged) + " before the log, " +
         std::to_string(o.killed_saved_logged) + " after it)";
}

class NetFs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Cluster::get()) {
      GTEST_FAIL() << "no cluster: run through tests/netfs/run, which stands one up";
    }
  }
};

// --- The rounds ---

TEST_F(NetFs, DifferentPlayersWhileTheHostGameWrites) {
  Round round("different-players", 12);
  for (int i = 0; i < 12; ++i) {
    Caller& c = round.caller(i);
    c.index = i;
    c.player = round.add_player(i + 1);
    c.name = round.name_of(c.player);
    c.route = i % 3 == 0 ? Route::Fight : i % 3 == 1 ? Route::Cop : Route::Father;
    c.reward = "SDHCME"[i / 2 % 6];
  }
  const auto targets = host_players_targets();
  round.start();
  test::HostGame host(round.player_file('C'), targets);
  test::drive(round.callers(), kDriveLimit);
  const auto codes = round.wait_all();
  const auto writes = host.stop();
  const auto o = round.check(codes, targets, writes);
  round.report(std::to_string(o.admitted) + " admitted, host game " +
               std::to_string(writes ? writes->rounds : -1) + " additions, 0 kills, lost " +
               std::to_string(o.lost));
}

TEST_F(NetFs, OnePlayerOnBothMachinesAtOnceIsAdmittedOnce) {
  Round round("same-player", 6);
  const int player = round.add_player(1);
  for (int i = 0; i < 6; ++i) {
    Caller& c = round.caller(i);
    c.index = i;
    c.player = player;
    c.name = round.name_of(player);
    c.route = Route::Cop;
    c.reward = 'S';
  }
  const auto targets = host_players_targets();
  round.start();
  test::HostGame host(round.player_file('C'), targets);
  test::drive(round.callers(), kDriveLimit);
  const auto codes = round.wait_all();
  const auto writes = host.stop();
  const auto o = round.check(codes, targets, writes);
  int played = 0;
  for (const Caller& c : round.callers()) played += !c.turned_away;
  EXPECT_EQ(o.admitted, 1);
  EXPECT_EQ(played, 1);
  EXPECT_EQ(o.turned_away, 5);
  round.report(std::to_string(o.admitted) + " admitted, " + std::to_string(o.turned_away) +
               " turned away, host game " + std::to_string(writes ? writes->rounds : -1) +
               " additions, 0 kills, lost " + std::to_string(o.lost));
}

TEST_F(NetFs, ARewardWhileTheHostGameAddsToThatSameNumber) {
  Round round("reward-and-host-game", 6);
  std::vector<test::HostTarget> targets;
  for (int i = 0; i < 6; ++i) {
    Caller& c = round.caller(i);
    c.index = i;
    c.player = round.add_player(i + 1);
    c.name = round.name_of(c.player);
    c.route = i % 2 == 0 ? Route::Cop : Route::Fight;
    c.reward = "SDHCME"[i];
    targets.push_back({c.player, &test::player_field(test::reward_field(c.reward))});
  }
  round.start();
  test::HostGame host(round.player_file('C'), targets);
  test::drive(round.callers(), kDriveLimit);
  const auto codes = round.wait_all();
  const auto writes = host.stop();
  const auto o = round.check(codes, targets, writes);
  round.report(std::to_string(o.admitted) + " admitted, host game " +
               std::to_string(writes ? writes->rounds : -1) +
               " additions to the same numbers, 0 kills, lost " + std::to_string(o.lost));
}

TEST_F(NetFs, VisitsKilledDuringTheirSaves) {
  constexpr int kCallers = 16;
  Round round("killed-during-saves", kCallers);
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::vector<int> order(kCallers);
  for (int i = 0; i < kCallers; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  const std::set<int> doomed(order.begin(), order.begin() + kCallers / 2);
  for (int i = 0; i < kCallers; ++i) {
    Caller& c = round.caller(i);
    c.index = i;
    c.player = round.add_player(i + 1);
    c.name = round.name_of(c.player);
    c.route = i % 3 == 0 ? Route::Fight : i % 3 == 1 ? Route::Cop : Route::Father;
    c.reward = "SDHCME"[i / 2 % 6];
    c.hold_last_key = true;
  }
  const auto targets = host_players_targets();
  round.start();
  test::HostGame host(round.player_file('C'), targets);
  test::drive(round.callers(), kDriveLimit);
  // All let go of the key together, so that their saves queue at the lock with each other and
  // the host game; half of them are killed while their save holds the lock on PLAYER.DAT (its
  // holder as F_GETLK names it through the host game's mount), at a random moment of the few
  // milliseconds that its reading and writing take, or just after them.
  std::map<pid_t, Caller*> doomed_doors;
  for (Caller& c : round.callers()) {
    if (c.step != test::Step::AtLastKey) continue;
    if (doomed.count(c.index)) doomed_doors[c.door->pid()] = &c;
    test::leave(c);
  }
  const int probe = ::open(round.player_file('C').c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(probe, 0) << std::strerror(errno);
  std::uniform_int_distribution<int> delay_us(0, 2500);
  int kills = 0;
  for (const auto until = Clock::now() + 20s; !doomed_doors.empty() && Clock::now() < until;) {
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    const bool locked = ::fcntl(probe, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK;
    auto it = locked ? doomed_doors.find(holder.l_pid) : doomed_doors.end();
    if (it == doomed_doors.end()) {
      for (auto d = doomed_doors.begin(); d != doomed_doors.end();) {
        d = d->second->door->wait(0ms) >= 0 ? doomed_doors.erase(d) : std::next(d);
      }
      std::this_thread::sleep_for(200us);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    it->second->door->signal(SIGKILL);
    it->second->killed = true;
    it->second->step = test::Step::Done;
    ++kills;
    doomed_doors.erase(it);
  }
  ::close(probe);
  test::drive(round.callers(), kDriveLimit);
  const auto codes = round.wait_all();
  const auto writes = host.stop();
  const auto o = round.check(codes, targets, writes);
  round.report(std::to_string(o.admitted) + " admitted, host game " +
               std::to_string(writes ? writes->rounds : -1) + " additions, " +
               kills_text(o, static_cast<int>(doomed.size()), kills, round.kills_too_late()) +
               ", lost " + std::to_string(o.lost) + " (seed " + std::to_string(seed) + ")");
}

// --- Faults of the server: no host game, so the file must be exactly as laid out ---

// Two visits held at their last key; the brick is stopped, the keys go, and the saves wait.
class ServerFault : public NetFs {
 protected:
  void play_to_the_last_key(Round& round) {
    for (int i = 0; i < 2; ++i) {
      Caller& c = round.caller(i);
      c.index = i;
      c.player = round.add_player(i + 1);
      c.name = round.name_of(c.player);
      c.route = Route::Cop;
      c.reward = "SM"[i];
      c.hold_last_key = true;
    }
    round.start();
    test::drive(round.callers(), kDriveLimit);
    for (Caller& c : round.callers()) {
      ASSERT_EQ(c.step, test::Step::AtLastKey) << c.describe() << "; " << test::seen_by(c);
    }
    brick_ = Cluster::get()->brick();
    ASSERT_GT(brick_, 0) << "glusterd names no brick process";
    ASSERT_EQ(::kill(brick_, SIGSTOP), 0);
    for (Caller& c : round.callers()) test::leave(c);
    sent_ = Clock::now();
  }
  void TearDown() override {
    if (brick_ > 0) ::kill(brick_, SIGCONT);
  }

  // Each door's exit code and how long after its last key it came.
  std::vector<std::pair<int, double>> ends(Round& round, std::chrono::seconds bound) {
    std::vector<std::pair<int, double>> out;
    for (Caller& c : round.callers()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(sent_ + bound - Clock::now());
      const int code = c.door->wait(std::max(left, 0ms));
      out.emplace_back(code, std::chrono::duration<double>(Clock::now() - sent_).count());
    }
    return out;
  }

  // Nothing of the failed saves is in the file, and the locks they asked for are free.
  void check_nothing_written(Round& round) {
    EXPECT_TRUE(can_lock(round.player_file('C'), 10)) << "PLAYER.DAT stays locked";
    EXPECT_TRUE(round.saved() == round.initial()) << "a save that failed wrote into PLAYER.DAT";
    const Log log = read_log(round.on('C') / "QUILBY.LOG");
    EXPECT_TRUE(log.broken.empty())
        << log.broken.size()
        << " broken log lines, the first: " << (log.broken.empty() ? "" : log.broken.front());
    for (const LogLine& line : log.lines) {
      EXPECT_NE(line.event, "changed") << "a change that was not saved is logged: " << line.text;
    }
    for (Caller& c : round.callers()) {
      EXPECT_NE(c.door->console().find("lost"), std::string::npos)
          << c.describe() << " did not say what it lost: " << c.door->console();
    }
  }

  pid_t brick_ = -1;
  Clock::time_point sent_;
};

TEST_F(ServerFault, ABrickStoppedDuringTheSaves) {
  Round round("brick-stopped", 2);
  play_to_the_last_key(round);
  if (HasFatalFailure()) return;
  const auto done = ends(round, kSaveBound + kExitSlack + 20s);
  ::kill(brick_, SIGCONT);
  brick_ = -1;
  std::string times;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const auto& [code, seconds] = done[i];
    EXPECT_EQ(code, 11) << round.caller(i).describe() << ", after " << seconds << " s; "
                        << round.caller(i).door->console();
    EXPECT_LE(seconds, std::chrono::duration<double>(kSaveBound + kExitSlack).count())
        << round.caller(i).describe();
    char text[48];
    std::snprintf(text, sizeof text, "%sexit %d after %.1f s", i ? ", " : "", code, seconds);
    times += text;
  }
  check_nothing_written(round);
  round.report(times + "; nothing written");
}

TEST_F(ServerFault, ABrickKilledDuringTheSaves) {
  Round round("brick-killed", 2);
  play_to_the_last_key(round);
  if (HasFatalFailure()) return;
  // Both saves are under way and waiting for the brick when it dies.
  std::this_thread::sleep_for(500ms);
  for (Caller& c : round.callers()) {
    ASSERT_EQ(c.door->wait(0ms), -1) << c.describe() << " ended before its save could wait";
  }
  sent_ = Clock::now();
  const pid_t killed = brick_;
  ASSERT_EQ(::kill(brick_, SIGKILL), 0);
  brick_ = -1;
  const auto done = ends(round, kSaveBound + kExitSlack + 20s);
  std::string times;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const auto& [code, seconds] = done[i];
    EXPECT_EQ(code, 11) << round.caller(i).describe() << "; " << round.caller(i).door->console();
    EXPECT_LE(seconds, 2.0) << round.caller(i).describe() << " did not end at once";
    char text[48];
    std::snprintf(text, sizeof text, "%sexit %d %.2f s after", i ? ", " : "", code, seconds);
    times += text;
  }
  // The brick again, to read what the server holds.
  ASSERT_TRUE(Cluster::get()->restart_brick(killed)) << "the brick did not start again";
  const auto until = Clock::now() + 30s;
  while (read_all(round.player_file('C')).size() != quilby::kPlayerFileSize &&
         Clock::now() < until) {
    std::this_thread::sleep_for(200ms);
  }
  check_nothing_written(round);
  round.report(times + " the brick died; nothing written");
}

}  // namespace
