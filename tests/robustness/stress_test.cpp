// Callers on many nodes play through to a reward or the father's money at the same time on one
// game directory, several of them the same player (let in again each time, as quilby-data reset
// does), while the host game keeps rewriting the record, that player's numbers among them:
// afterwards every change of every side must be in the files, and the log's changed: lines must
// add up to every visit's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "support/door_process.h"
#include "support/fake_platform.h"

namespace {

using namespace std::chrono_literals;
using quilby::file_struct;
using test::DoorProcess;

// The sample players come first in the record; they are the host game's, no caller is one.
constexpr int kHostPlayers = 4;
constexpr auto kDriveLimit = 40s;
constexpr int kHostPauseMs = 2;
constexpr unsigned kHostLockWaitSeconds = 5;

// The fields both sides change, each one element per player.
enum Field { kMoney, kStrength, kDefense, kExper, kTotpoint, kHitpoint, kCharisma, kFieldCount };
constexpr const char* kFieldNames[kFieldCount] = {"Money",    "Strength", "Defense", "Exper",
                                                  "Totpoint", "Hitpoint", "charisma"};

std::int64_t value(const file_struct& f, Field field, int u) {
  switch (field) {
    case kMoney:
      return f.Money[u];
    case kStrength:
      return f.Strength[u];
    case kDefense:
      return f.Defense[u];
    case kExper:
      return f.Exper[u];
    case kTotpoint:
      return f.Totpoint[u];
    case kHitpoint:
      return f.Hitpoint[u];
    default:
      return f.charisma[u];
  }
}

void add(file_struct& f, Field field, int u, std::int64_t amount) {
  const auto to32 = [](std::int64_t v) { return static_cast<std::int32_t>(v); };
  switch (field) {
    case kMoney:
      f.Money[u] = to32(f.Money[u] + amount);
      break;
    case kStrength:
      f.Strength[u] = to32(f.Strength[u] + amount);
      break;
    case kDefense:
      f.Defense[u] = to32(f.Defense[u] + amount);
      break;
    case kExper:
      f.Exper[u] = to32(f.Exper[u] + amount);
      break;
    case kTotpoint:
      f.Totpoint[u] = to32(f.Totpoint[u] + amount);
      break;
    case kHitpoint:
      f.Hitpoint[u] = to32(f.Hitpoint[u] + amount);
      break;
    default:
      f.charisma[u] = static_cast<std::int16_t>(f.charisma[u] + amount);
      break;
  }
}

// --- The host game: a process of its own that rewrites the whole record, as the game does ---

// Whose numbers the host game adds to, round after round: each player in turn, each field in
// turn.
struct HostPlan {
  std::vector<int> players;
  std::vector<Field> fields;
};
constexpr int kMaxHostPlayers = 8;

struct HostWrites {
  std::int64_t added[kMaxHostPlayers][kFieldCount];
  int rounds;
  int failures;
};

void no_op(int) {}

// Waits for the same lock the door takes, bounded by an alarm that breaks F_SETLKW.
bool lock_whole_file(int fd, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  if (type == F_UNLCK) return ::fcntl(fd, F_SETLK, &request) == 0;
  ::alarm(kHostLockWaitSeconds);
  const int result = ::fcntl(fd, F_SETLKW, &request);
  ::alarm(0);
  return result == 0;
}

[[noreturn]] void host_game(const char* path, const HostPlan& plan, int stop_fd, int result_fd) {
  struct sigaction action {};
  action.sa_handler = no_op;  // no SA_RESTART: the alarm must cut the wait short
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, nullptr);

  HostWrites writes{};
  auto record = std::make_unique<file_struct>();
  auto* bytes = reinterpret_cast<std::uint8_t*>(record.get());
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) writes.failures = 1;
  const int players = static_cast<int>(plan.players.size());
  const int fields = static_cast<int>(plan.fields.size());
  for (int round = 0; fd >= 0; ++round) {
    pollfd stop{stop_fd, POLLIN, 0};
    if (::poll(&stop, 1, kHostPauseMs) > 0) break;  // a byte, or the test gone
    if (!lock_whole_file(fd, F_WRLCK)) {
      ++writes.failures;
      break;
    }
    const int target = round % players;
    const Field field = plan.fields[(round / players) % fields];
    const int amount = 1 + round % 3;
    bool done = ::pread(fd, bytes, quilby::kPlayerFileSize, 0) ==
                static_cast<ssize_t>(quilby::kPlayerFileSize);
    if (done) {
      add(*record, field, plan.players[target], amount);
      done = ::pwrite(fd, bytes, quilby::kPlayerFileSize, 0) ==
                 static_cast<ssize_t>(quilby::kPlayerFileSize) &&
             ::fdatasync(fd) == 0;
    }
    lock_whole_file(fd, F_UNLCK);
    if (!done) {
      ++writes.failures;
      break;
    }
    writes.added[target][field] += amount;
    ++writes.rounds;
  }
  [[maybe_unused]] ssize_t sent = ::write(result_fd, &writes, sizeof writes);
  ::_exit(0);
}

class HostGame {
 public:
  HostGame(const std::filesystem::path& file, const HostPlan& plan) {
    int stop[2], result[2];
    if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    const std::string path = file.string();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(stop[1]);
      ::close(result[0]);
      host_game(path.c_str(), plan, stop[0], result[1]);
    }
    ::close(stop[0]);
    ::close(result[1]);
    stop_ = stop[1];
    result_ = result[0];
  }
  ~HostGame() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stop_, result_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  HostGame(const HostGame&) = delete;
  HostGame& operator=(const HostGame&) = delete;

  // Stops the writer and returns what it added; nothing if it did not answer in time.
  std::optional<HostWrites> stop() {
    [[maybe_unused]] ssize_t sent = ::write(stop_, "x", 1);
    HostWrites writes{};
    auto* into = reinterpret_cast<char*>(&writes);
    std::size_t got = 0;
    while (got < sizeof writes) {
      pollfd ready{result_, POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(kHostLockWaitSeconds * 1000 + 2000)) <= 0) break;
      const ssize_t n = ::read(result_, into + got, sizeof writes - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != sizeof writes) return std::nullopt;
    // The child exits right after its report.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    pollfd gone{pidfd, POLLIN, 0};
    if (pidfd >= 0 && ::poll(&gone, 1, 2000) > 0 && ::waitpid(pid_, nullptr, 0) == pid_) {
      pid_ = -1;
    }
    if (pidfd >= 0) ::close(pidfd);
    return writes;
  }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  int result_ = -1;
};

// --- The callers ---

enum class Route { Fight, Cop, Father };
const char* route_name(Route r) {
  return r == Route::Fight ? "fight" : r == Route::Cop ? "cop" : "father";
}

Field reward_field(char key) {
  switch (key) {
    case 'S':
      return kStrength;
    case 'D':
      return kDefense;
    case 'H':
      return kTotpoint;  // the hitpoints reward raises the total, not the current
    case 'C':
      return kCharisma;
    case 'M':
      return kMoney;
    default:
      return kExper;
  }
}

enum class Step {
  Question,
  Houses,
  AtHouses,
  Approach,
  LockedBar,
  Butler,
  Fight,
  Hallway,
  Father,
  Safe,
  Code,
  Cop,
  RewardMenu,
  RewardQuestion,
  Result,
  Leaving,
  Done,
};

struct Caller {
  int index = 0;
  int player = 0;  // in the record
  std::string name;
  Route route = Route::Fight;
  char reward = 'S';
  std::unique_ptr<DoorProcess> door;

  Step step = Step::Question;
  std::size_t seen = 0;  // the output before this is dealt with
  std::chrono::system_clock::time_point not_before{};
  int digit = 0;
  // What the door told the caller.
  std::int64_t gained = 0;
  std::int64_t butler_hits = 0;
  int rounds = 0;
  int locked = 0;
  std::string failure;

  std::string describe() const {
    std::string text = name + " (" + route_name(route) + ")";
    if (route != Route::Father) text += std::string(", reward ") + reward;
    return text;
  }
};

std::string door32(const std::string& name, int node) {
  return "2\r\n" + std::to_string(DoorProcess::kSocketFd) + "\r\n38400\r\nTest BBS\r\n" +
         std::to_string(node) + "\r\n" + name + "\r\n" + name + "\r\n50\r\n45\r\n1\r\n" +
         std::to_string(node) + "\r\n";
}

// The number shown right after `marker`, colour codes skipped.
std::optional<std::int64_t> number_after(std::string_view text, std::string_view marker) {
  std::size_t at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  at += marker.size();
  while (at < text.size() && text[at] == '\x1B') {
    while (at < text.size() && !(text[at] >= 'A' && text[at] <= 'z' && text[at] != '[')) ++at;
    ++at;
  }
  std::size_t end = at;
  if (end < text.size() && text[end] == '-') ++end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == at) return std::nullopt;
  return std::stoll(std::string(text.substr(at, end - at)));
}

// Finds the earliest of `texts` in what the door sent since the last find; its index, with
// `chunk` the output up to the end of it, or -1.
int next(Caller& c, std::initializer_list<std::string_view> texts, std::string_view& chunk) {
  const std::string& out = c.door->output();
  std::size_t best = std::string::npos, best_end = 0;
  int which = -1, i = 0;
  for (std::string_view text : texts) {
    std::size_t at = out.find(text, c.seen);
    if (at != std::string::npos && at < best) {
      best = at;
      best_end = at + text.size();
      which = i;
    }
    ++i;
  }
  if (which >= 0) {
    chunk = std::string_view(out).substr(c.seen, best_end - c.seen);
    c.seen = best_end;
  }
  return which;
}

constexpr std::string_view kBar = "> any <";

const char* step_name(Step s) {
  constexpr const char* kNames[] = {"the entry question",
                                    "the houses",
                                    "the houses",
                                    "the mansion door",
                                    "the locked door",
                                    "the butler",
                                    "the fight",
                                    "the hallway",
                                    "the father",
                                    "the safe",
                                    "the combination",
                                    "the cop",
                                    "the reward menu",
                                    "the reward question",
                                    "the result",
                                    "the way out",
                                    "the end"};
  return kNames[static_cast<int>(s)];
}

void fail(Caller& c, const std::string& why) {
  c.failure = why + " (at " + step_name(c.step) + ")";
  c.step = Step::Done;
}

// Does the next thing the caller can do with what it has been sent; false when it must wait.
bool step(Caller& c, std::chrono::system_clock::time_point now) {
  std::string_view chunk;
  switch (c.step) {
    case Step::Question:
      if (next(c, {"house?"}, chunk) < 0) return false;
      c.door->send("Y");
      c.step = Step::Houses;
      return true;
    case Step::Houses:
      if (next(c, {"The choice is yours: "}, chunk) < 0) return false;
      c.step = Step::AtHouses;
      return true;
    case Step::AtHouses:
      if (now < c.not_before) return false;
      c.door->send("M");
      c.step = Step::Approach;
      return true;
    case Step::Approach:
      switch (next(c, {"the door is LOCKED!", "Can I help you with something today?"}, chunk)) {
        case 0: {
          // The draw comes from the clock's second: the same second locks the door again. It was
          // drawn before its text came, so no later than the clock says now.
          ++c.locked;
          auto second = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
          c.not_before = second + 1s + 20ms;
          c.step = Step::LockedBar;
          return true;
        }
        case 1:
          c.step = Step::Butler;
          return true;
      }
      return false;
    case Step::LockedBar:
      if (next(c, {kBar}, chunk) < 0) return false;
      c.door->send(" ");
      c.step = Step::Houses;
      return true;
    case Step::Butler:
      if (next(c, {"What is your choice: "}, chunk) < 0) return false;
      c.door->send(c.route == Route::Fight ? "K" : "W");
      c.step = c.route == Route::Fight ? Step::Fight : Step::Hallway;
      return true;
    case Step::Fight: {
      const int found = next(c,
                             {"Well, what would you like to do now: ",
                              "What would you like to do: ", "by the Butler!  What a"},
                             chunk);
      if (found < 0) return false;
      constexpr std::string_view kHit = "The Butler hit you for: ";
      for (std::size_t at = chunk.find(kHit); at != std::string_view::npos;
           at = chunk.find(kHit, at + 1)) {
        auto hit = number_after(chunk.substr(at), kHit);
        if (!hit) {
          fail(c, "a butler's hit without a number");
          return false;
        }
        c.butler_hits += *hit;
      }
      if (found == 2) {
        fail(c, "the butler beat the player");
        return false;
      }
      if (found == 0) {
        ++c.rounds;
        c.door->send("P");
      } else {
        c.door->send("H");
        c.step = Step::RewardMenu;
      }
      return true;
    }
    case Step::Hallway:
      if (next(c, {"0=NONE"}, chunk) < 0) return false;
      c.door->send(c.route == Route::Father ? "2" : "4");
      c.step = c.route == Route::Father ? Step::Father : Step::Safe;
      return true;
    case Step::Father: {
      if (next(c, {"Which one do you choose: "}, chunk) < 0) return false;
      auto money = number_after(chunk, "$");
      if (!money) {
        fail(c, "the father offered no amount");
        return false;
      }
      c.gained = *money;
      c.door->send("T");
      c.step = Step::Result;
      return true;
    }
    case Step::Safe:
      if (next(c, {"Do you wish to open it: "}, chunk) < 0) return false;
      c.door->send("Y");
      c.step = Step::Code;
      return true;
    case Step::Code: {
      constexpr std::string_view kPrompts[] = {
          "First Number  :", "Second Number :", "Third Number  :"};
      if (next(c, {kPrompts[c.digit]}, chunk) < 0) return false;
      c.door->send("1\r");  // not the combination: the alarm calls the cop
      if (++c.digit == 3) c.step = Step::Cop;
      return true;
    }
    case Step::Cop:
      if (next(c, {"Which one: "}, chunk) < 0) return false;
      c.door->send("T");
      c.step = Step::RewardMenu;
      return true;
    case Step::RewardMenu:
      if (next(c, {"What would you like to have "}, chunk) < 0) return false;
      c.door->send(std::string(1, c.reward));
      c.step = Step::RewardQuestion;
      return true;
    case Step::RewardQuestion:
      if (next(c, {"huh?"}, chunk) < 0) return false;
      c.door->send("Y");
      c.step = Step::Result;
      return true;
    case Step::Result: {
      if (next(c, {kBar}, chunk) < 0) return false;
      if (c.route == Route::Father) {
        if (chunk.find("a little richer") == std::string_view::npos) {
          fail(c, "the father's money was not taken");
          return false;
        }
      } else {
        auto amount = number_after(chunk, "increased by: ");
        if (!amount) {
          fail(c, "the reward showed no amount");
          return false;
        }
        c.gained = *amount;
      }
      c.door->send(" ");
      c.step = Step::Leaving;
      return true;
    }
    case Step::Leaving:
    case Step::Done:
      return false;
  }
  return false;
}

// The end of what a caller saw, with the control bytes written out.
std::string tail(std::string_view text, std::size_t n = 400) {
  if (text.size() > n) text = text.substr(text.size() - n);
  std::string shown;
  for (unsigned char ch : text) {
    if (ch == '\n' || (ch >= 0x20 && ch < 0x7F)) {
      shown += static_cast<char>(ch);
    } else if (ch == 0x1B) {
      shown += "\\e";
    } else if (ch != '\r') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", ch);
      shown += hex;
    }
  }
  return shown;
}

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
  ASSERT_TRUE(lock_whole_file(fd, F_WRLCK));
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
                const std::vector<Field>& host_fields) {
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
    game.write(std::string(node) + "/DOOR32.SYS", door32(c.name, c.index + 1));
  }

  HostPlan plan;
  for (int p = 0; p < kHostPlayers; ++p) plan.players.push_back(p);
  if (host_on_shared && shared > 0) plan.players.push_back(shared_player);
  plan.fields = host_fields;
  ASSERT_LE(plan.players.size(), static_cast<std::size_t>(kMaxHostPlayers));

  const int first_day = day_of_month();
  HostGame host(game.path() / quilby::kPlayerFileName, plan);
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

  // One loop over every caller's line.
  const auto deadline = started + kDriveLimit;
  for (;;) {
    const auto now = std::chrono::system_clock::now();
    std::vector<pollfd> fds;
    std::vector<Caller*> polled;
    auto wake = std::chrono::steady_clock::now() + 1s;
    for (Caller& c : callers) {
      while (step(c, now)) {
      }
      if (c.step == Step::Done) continue;
      if (c.door->caller_fd() < 0) {
        if (c.step == Step::Leaving) {
          c.step = Step::Done;
        } else {
          fail(c, "the door ended the visit on its own");
        }
        continue;
      }
      if (c.step == Step::AtHouses) {
        wake = std::min(wake, std::chrono::steady_clock::now() +
                                  std::chrono::ceil<std::chrono::milliseconds>(c.not_before - now));
      }
      fds.push_back({c.door->caller_fd(), POLLIN, 0});
      polled.push_back(&c);
    }
    if (polled.empty()) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      for (Caller* c : polled) fail(*c, "still waiting when the time was up");
      break;
    }
    wake = std::min(wake, deadline);
    const auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(wake - std::chrono::steady_clock::now());
    const int ready =
        ::poll(fds.data(), fds.size(), static_cast<int>(std::max<std::int64_t>(wait.count(), 0)));
    ASSERT_GE(ready, 0) << std::strerror(errno);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents != 0) polled[i]->door->collect(0);
    }
  }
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
    EXPECT_EQ(c.failure, "") << c.describe() << "; the caller last saw:\n"
                             << tail(std::string_view(c.door->output()).substr(0, c.seen))
                             << "\n--- and after that:\n"
                             << tail(std::string_view(c.door->output()).substr(c.seen));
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
    const Field won = c.route == Route::Father ? kMoney : reward_field(c.reward);
    add(*expected, won, c.player, c.gained);
    add(*expected, kHitpoint, c.player, -c.butler_hits);
    visits_added[{c.player, kFieldNames[won]}] += c.gained;
    ++changed_numbers;
    if (c.butler_hits != 0) {
      visits_added[{c.player, kFieldNames[kHitpoint]}] -= c.butler_hits;
      ++changed_numbers;
    }
  }
  for (std::size_t t = 0; t < plan.players.size(); ++t) {
    for (Field f : plan.fields) {
      add(*expected, f, plan.players[t], writes->added[t][f]);
      // Without writes in the middle of the visits there would be nothing to lose.
      EXPECT_GT(writes->added[t][f], 0)
          << "the host game never wrote " << kFieldNames[f] << " of player " << plan.players[t];
    }
  }
  const std::vector<std::uint8_t> saved = game.read(quilby::kPlayerFileName);
  ASSERT_EQ(saved.size(), quilby::kPlayerFileSize);
  const auto actual = record_of(saved);
  for (int u = 0; u < kHostPlayers + distinct + (shared > 0 ? 1 : 0); ++u) {
    for (int f = 0; f < kFieldCount; ++f) {
      const auto field = static_cast<Field>(f);
      EXPECT_EQ(value(*actual, field, u), value(*expected, field, u))
          << kFieldNames[f] << " of "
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

const std::vector<Field> kAllFields = {kMoney,    kStrength, kDefense, kExper,
                                       kTotpoint, kHitpoint, kCharisma};

TEST(Stress, TwentyNodesFourVisitsOfOnePlayerAndTheHostGameLoseNothing) {
  run_stress(20, 4, true, kAllFields);
}

// The host game adds to the money of a player whose visit wins money: every addition of its and
// the visit's winnings are in the file.
TEST(Stress, TheHostGameAddingToMoneyDuringAVisitLosesNothing) { run_stress(0, 1, true, {kMoney}); }

}  // namespace
