// The built quilby-data as a sysop runs it, on game directories made for each test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "data/sample_data.h"
#include "support/fake_platform.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the tool runs
// with the environment of the tests.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

struct ToolRun {
  int status = -1;  // the exit code, or -1 when it did not exit
  std::string out, err;
  // Filled in only when the tool is started through posix_spawn; a run as another account leaves
  // it at zero.
  std::chrono::steady_clock::duration took{};
};

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// `as_nobody`: run as an account that owns none of the files, when the tests run as root, so
// that their permissions hold as for a sysop's.
ToolRun quilby_data(std::vector<std::string> args, bool as_nobody = false) {
  // The tool writes to files here rather than to pipes, so a long output cannot block it while the
  // test waits for its exit. They are read only after that exit.
  test::ScratchDir streams;
  std::string out = streams.path() / "out", err = streams.path() / "err";
  // This branch uses fork because the account has to change between the fork and the exec, and the
  // file actions of posix_spawn cannot do that.
  if (as_nobody) {
    args.insert(args.begin(), QUILBY_DATA_BINARY);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the tool has
    // started.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ToolRun run;
    pid_t pid = ::fork();
    if (pid == 0) {
      // The streams are opened before the account changes, since afterwards the process may have
      // no right to create files in this directory.
      int in = ::open("/dev/null", O_RDONLY);
      int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0 || ::dup2(in, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) {
        ::_exit(126);
      }
      // The group goes first: once the user is no longer root, the process may not change its
      // group. The child leaves through _exit, so it does not run the test program's exit handlers
      // or flush its buffers, and the codes 125 to 127 stay apart from the 0, 1 and 2 expected of
      // the tool.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is tried again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = text_of(streams.read("out"));
    run.err = text_of(streams.read("err"));
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  args.insert(args.begin(), QUILBY_DATA_BINARY);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ToolRun run;
  auto started = std::chrono::steady_clock::now();
  pid_t pid = -1;
  // posix_spawn returns the error number itself rather than setting errno, which is why that value
  // goes to strerror below.
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return run;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.took = std::chrono::steady_clock::now() - started;
  // A tool killed by a signal has no exit code, so the status stays at -1 and matches none of the
  // expected ones.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = text_of(streams.read("out"));
  run.err = text_of(streams.read("err"));
  return run;
}

// A ledger written by hand: the mark of player i at offset 2i, the day at 400, 124 reserved
// bytes behind it, which are given a pattern so that a stray write shows.
Bytes ledger(std::initializer_list<std::pair<int, std::int16_t>> marks, int day = 17) {
  // 200 marks of two bytes and a two-byte day make 402 bytes, and the 124 reserved ones bring the
  // file to 526.
  Bytes bytes(526, 0);
  for (auto [player, mark] : marks) {
    // The low byte comes first: mark 7 for player 3 puts 7 at offset 6 and 0 at offset 7.
    bytes[2 * player] = static_cast<std::uint8_t>(mark);
    bytes[2 * player + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(mark) >> 8);
  }
  // Only the low byte of the day is set, so the day given must lie between 0 and 255.
  bytes[400] = static_cast<std::uint8_t>(day);
  // The pattern is the offset cut to a byte: 402 gives 146, and the last one, 525, gives 13.
  for (std::size_t i = 402; i < 526; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

Bytes player_file(const quilby::file_struct& record) {
  // The player file is the record's memory image, byte for byte, padding included.
  auto p = reinterpret_cast<const std::uint8_t*>(&record);
  return Bytes(p, p + sizeof record);
}

// The sample players (0 Sysop, 1 Dark Knight, 2 Jade Tiger, 3 Iron Crane) and two whose names
// differ only in case (4 Ann Example, 5 ANN EXAMPLE).
struct GameDir {
  test::ScratchDir dir;
  GameDir() {
    auto record = quilby::make_sample_record();
    // The order counts: these two follow the four sample players and so get the numbers 4 and 5
    // that the tests expect.
    quilby::add_player(*record, {"Ann Example", "Ann", 1, 10, 1, 1, 1});
    quilby::add_player(*record, {"ANN EXAMPLE", "Ann Too", 1, 10, 1, 1, 1});
    dir.write("PLAYER.DAT", player_file(*record));
  }
  std::string path() const { return dir.path().string(); }
  std::filesystem::path ledger_path() const { return dir.path() / "QUILBY.DAT"; }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the line ends, and a final line break adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void expect_within_80_columns(const std::string& text) {
  for (const std::string& line : lines_of(text)) {
    EXPECT_LE(line.size(), 80u) << line;
    // Only printable ASCII may appear, 0x20 to 0x7E. The unsigned type keeps bytes from 0x80 up
    // from turning negative before the comparison.
    for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int{c};
  }
}

TEST(QuilbyData, HelpGoesToStandardOutputAndAWrongUseToStandardError) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case kCases[] = {
      {{"--help"}, 0},
      {{}, 2},
      {{"--help", "extra"}, 2},
      {{"reset", "dir"}, 2},
      {{"reset", "d", "a", "b"}, 2},
      {{"frobnicate", "dir"}, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    ToolRun run = quilby_data(c.args);
    EXPECT_EQ(run.status, c.status);
    const std::string& usage = c.status == 0 ? run.out : run.err;
    const std::string& silent = c.status == 0 ? run.err : run.out;
    // rfind with position 0 can match only at the start, so this checks that the usage text comes
    // first, with no message ahead of it.
    EXPECT_EQ(usage.rfind("usage: quilby-data create DIR", 0), 0u) << usage;
    EXPECT_NE(usage.find("quilby-data reset DIR --all"), std::string::npos) << usage;
    EXPECT_EQ(silent, "");
  }
}

TEST(QuilbyData, ShowFitsEightyColumnsWithSampleDataAndWithTheLongestFields) {
  test::ScratchDir sample;
  ASSERT_EQ(quilby_data({"create", sample.path().string()}).status, 0);
  sample.write("QUILBY.DAT", ledger({{1, 1}}));
  ToolRun run = quilby_data({"show", sample.path().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  expect_within_80_columns(run.out);
  for (const char* name : {"Sysop", "Dark Knight", "Jade Tiger", "Iron Crane", "Night Blade"}) {
    EXPECT_NE(run.out.find(name), std::string::npos) << name << " in\n" << run.out;
  }

  // 200 players with 35-character names, 18-character characters, the lowest number of every
  // field shown, and one name of control and CP437 bytes.
  auto record = std::make_unique<quilby::file_struct>();
  std::memset(record.get(), 0, sizeof *record);
  record->num_users = 200;
  for (int i = 0; i < 200; ++i) {
    std::string name = "Player " + std::to_string(i) + std::string(35, 'x');
    // The string is longer than 35 characters for every number, so exactly 35 are copied, without
    // a terminator. Player 199 has 10 characters of its own and 25 of filling, as looked for
    // below.
    std::memcpy(record->user[i], name.data(), 35);
    std::memset(record->char_name[i], 'C', 18);
    for (auto* field : {record->Level, record->Hitpoint, record->Totpoint, record->Strength,
                        record->Defense, record->Money, record->Exper}) {
      // The lowest value is also the widest in print: -2147483648 takes 11 characters.
      field[i] = INT32_MIN;
    }
    record->charisma[i] = INT16_MIN;
  }
  // Nine bytes go over the start of player 7's name. The escape, the tab, 0x82 and 0x01 must each
  // be shown as a question mark, so that the output cannot steer the terminal, while the filling
  // behind them stays.
  std::memcpy(record->user[7], "\x1B[2J\tLi\x82\x01", 9);
  test::ScratchDir wide;
  wide.write("PLAYER.DAT", player_file(*record));
  Bytes marks = ledger({});
  // 0x80 in both bytes is 0x8080, or 32896, which as a signed 16-bit number is 32896 - 65536 =
  // -32640.
  std::fill(marks.begin(), marks.begin() + 402, 0x80);  // every mark and the day -32640
  wide.write("QUILBY.DAT", marks);
  run = quilby_data({"show", wide.path().string()});
  EXPECT_EQ(run.status, 0) << run.err;
  expect_within_80_columns(run.out);
  EXPECT_NE(run.out.find("Player 199" + std::string(25, 'x') + " CCC"), std::string::npos);
  EXPECT_NE(run.out.find("?[2J?Li??xxxxxxx"), std::string::npos);
  EXPECT_NE(run.out.find("-2147483648"), std::string::npos);
  EXPECT_NE(run.out.find("-32640"), std::string::npos);
  EXPECT_GT(lines_of(run.out).size(), 200u);
}

// A sysop who may read the host game's file but not write it can still look at it, and reset a
// ledger they may write; a reset still takes the ledger's lock for writing.
TEST(QuilbyData, ShowNeedsOnlyTheRightToReadAndResetTheRightToWrite) {
  GameDir game;
  game.dir.write("QUILBY.DAT", ledger({{1, 1}}));
  const auto read_only = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                         std::filesystem::perms::others_read;
  // The other account must be able to enter the directory, so that the refusals below come from
  // the files' own permissions.
  std::filesystem::permissions(game.dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(game.dir.path() / "PLAYER.DAT", read_only);
  std::filesystem::permissions(game.ledger_path(), read_only);
  ToolRun shown = quilby_data({"show", game.path(), "Dark Knight"}, true);
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("Dark Knight"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.err, "");
  ToolRun reset = quilby_data({"reset", game.path(), "Dark Knight"}, true);
  EXPECT_EQ(reset.status, 1);
  EXPECT_EQ(reset.err,
            "quilby-data: " + game.ledger_path().string() + ": Permission denied; nothing reset\n");
  // The refused reset must leave the whole ledger alone, reserved bytes included.
  EXPECT_EQ(game.dir.read("QUILBY.DAT"), ledger({{1, 1}}));
  // Only the ledger gains a right to write. PLAYER.DAT stays read-only, which shows that a reset
  // needs no more than to read it.
  std::filesystem::permissions(game.ledger_path(),
                               read_only | std::filesystem::perms::others_write);
  reset = quilby_data({"reset", game.path(), "Dark Knight"}, true);
  EXPECT_EQ(reset.status, 0) << reset.err;
  EXPECT_EQ(game.dir.read("QUILBY.DAT"), ledger({}));
}

TEST(QuilbyData, ResetClearsOnePlayersMarkFoundAsTheDoorFindsACaller) {
  struct Case {
    const char* name;
    int status;
    int cleared;  // the player whose mark goes, or -1
    const char* says;
  };
  // An exact match wins over one that ignores case, so ANN EXAMPLE finds player 5 although player
  // 4 matches too. Without an exact match the name must fit one player only. Part of a name or a
  // trailing space does not match. Iron Crane's mark is 7, and only a 1 counts as having entered.
  const Case kCases[] = {
      {"Dark Knight", 0, 1, "QUILBY.DAT: entered-today mark of Dark Knight (#1) cleared\n"},
      {"dARK kNIGHT", 0, 1, "QUILBY.DAT: entered-today mark of Dark Knight (#1) cleared\n"},
      {"ANN EXAMPLE", 0, 5, "QUILBY.DAT: entered-today mark of ANN EXAMPLE (#5) cleared\n"},
      {"Iron Crane", 0, -1, "QUILBY.DAT: Iron Crane (#3) has not entered today; nothing written\n"},
      {"ann example", 1, -1,
       "quilby-data: \"ann example\" matches 2 players without regard to case: #4 \"Ann "
       "Example\" #5 \"ANN EXAMPLE\"; give the name as it is written; nothing reset\n"},
      {"Dark", 1, -1, "quilby-data: no player named \"Dark\" in PLAYER.DAT; nothing reset\n"},
      {"Dark Knight ", 1, -1,
       "quilby-data: no player named \"Dark Knight \" in PLAYER.DAT; nothing reset\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GameDir game;
    // All six players carry a mark, so clearing the wrong one shows in the comparison of the whole
    // file.
    Bytes before = ledger({{0, 1}, {1, 1}, {2, 1}, {3, 7}, {4, 1}, {5, 1}});
    game.dir.write("QUILBY.DAT", before);
    ToolRun run = quilby_data({"reset", game.path(), c.name});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(c.status == 0 ? run.out : run.err, c.says);
    Bytes want = before;
    // The marks cleared here are all 1, whose high byte is already 0, so the low byte alone
    // changes: for player 5 the one at offset 10.
    if (c.cleared >= 0) want[2 * c.cleared] = 0;
    EXPECT_EQ(game.dir.read("QUILBY.DAT"), want);
  }
}

TEST(QuilbyData, ResetAllClearsEveryMarkAndWritesNothingElse) {
  GameDir game;
  game.dir.write("QUILBY.DAT", ledger({{0, 1}, {2, 1}, {3, 7}, {199, 1}}));
  ToolRun run = quilby_data({"reset", game.path(), "--all"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Four marks are set but three are counted, because the 7 of player 3 is not a 1.
  EXPECT_EQ(run.out, "QUILBY.DAT: 3 entered-today marks cleared\n");
  // Any mark but 1 already lets its player in, and is left as it is.
  EXPECT_EQ(game.dir.read("QUILBY.DAT"), ledger({{3, 7}}));

  // Nothing left to clear: the file is not written at all.
  timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  // The file gets a modification time far in the past. A write would move it to the present, even
  // one that put back the same bytes, so finding it unchanged shows that nothing was written.
  ASSERT_EQ(::utimensat(AT_FDCWD, game.ledger_path().c_str(), old_times, 0), 0);
  run = quilby_data({"reset", game.path(), "--all"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "QUILBY.DAT: no entered-today marks; nothing written\n");
  struct stat info {};
  ASSERT_EQ(::stat(game.ledger_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1000000000);

  // A short ledger keeps its length: only marks it holds are written.
  game.dir.write("QUILBY.DAT", Bytes{1, 0, 1, 0, 1, 0});
  // Six bytes hold the marks of players 0 to 2 only. Players 3 to 5 exist in PLAYER.DAT but have
  // no mark here, and none may be added for them.
  run = quilby_data({"reset", game.path(), "--all"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(game.dir.read("QUILBY.DAT"), (Bytes{0, 0, 0, 0, 0, 0}));
}

TEST(QuilbyData, ResetNeverCreatesALedger) {
  GameDir game;
  for (const char* who : {"Dark Knight", "--all"}) {
    SCOPED_TRACE(who);
    ToolRun run = quilby_data({"reset", game.path(), who});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "quilby-data: " + game.ledger_path().string() +
                           " is not there (the first visit creates it); nothing reset\n");
    // Checked after each form of the command, so neither leaves even an empty ledger behind.
    EXPECT_FALSE(std::filesystem::exists(game.ledger_path()));
  }
}

// Holds the whole ledger under the write lock a node takes while it saves.
class HeldLock {
 public:
  // These locks belong to the process, so the tool, being another process, is kept out. Closing
  // any descriptor of the same file in this process would drop the lock, so a test must not read
  // the ledger while it is held.
  explicit HeldLock(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR)) {
    // Zeroed, so the start and length are both 0; a length of 0 means up to the end of the file,
    // however long it gets.
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    // F_SETLK fails at once instead of waiting when someone else holds the lock. The tests assert
    // locked() before they rely on it.
    locked_ = fd_ >= 0 && ::fcntl(fd_, F_SETLK, &request) == 0;
  }
  ~HeldLock() { release(); }
  bool locked() const { return locked_; }
  void release() {
    // Closing the descriptor releases the lock. Setting it to -1 afterwards lets the destructor
    // run after an explicit release without closing anything twice.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(QuilbyData, ResetWaitsForALockedLedgerFiveSecondsAtMost) {
  GameDir game;
  Bytes before = ledger({{1, 1}});
  game.dir.write("QUILBY.DAT", before);
  ToolRun run;
  {
    // The block ends the lock before the ledger is read back below.
    HeldLock lock(game.ledger_path());
    ASSERT_TRUE(lock.locked());
    run = quilby_data({"reset", game.path(), "Dark Knight"});
  }
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quilby-data: " + game.ledger_path().string() +
                         ": another node holds it locked; nothing reset\n");
  // Just under the five seconds the tool may wait, to allow for timer slack. The upper limit is
  // wide because it also covers starting the tool on a loaded machine.
  EXPECT_GE(run.took, 4900ms);
  EXPECT_LT(run.took, 15s);
  EXPECT_EQ(game.dir.read("QUILBY.DAT"), before);

  // A lock let go within the bound is waited for.
  HeldLock lock(game.ledger_path());
  ASSERT_TRUE(lock.locked());
  std::thread node([&] {
    std::this_thread::sleep_for(2s);
    lock.release();
  });
  run = quilby_data({"reset", game.path(), "--all"});
  // Joined before anything else uses the lock, since the thread changes it.
  node.join();
  EXPECT_EQ(run.status, 0) << run.err;
  // The thread starts its two seconds shortly before the tool is started, so the time measured may
  // fall a little short of them.
  EXPECT_GE(run.took, 1900ms);
  EXPECT_EQ(game.dir.read("QUILBY.DAT"), ledger({}));
}

}  // namespace
