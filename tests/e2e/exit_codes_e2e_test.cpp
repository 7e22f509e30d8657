// The errorlevels a BBS acts on, as the README's table gives them, from the built door. The
// codes are written as numbers: a BBS's batch file knows them by number, so none may move.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;

const std::string kDoor32 = e2e::read_file(e2e::fixture("dropfiles/door32/door32.sys"));
const std::string kDoorSys = e2e::read_file(e2e::fixture("dropfiles/doorsys/DOOR.SYS"));
constexpr int kDoor32Socket = 5;  // line 2 of the fixture

enum class Via {
  Pipes,   // standard input and output
  Socket,  // a socket on kDoor32Socket; standard input and output are /dev/null
  Sysop,   // a DOOR32.SYS socket, the door in the foreground of the sysop's terminal
};

// What the data files hold after the end.
enum class Data {
  Untouched,  // PLAYER.DAT as it was, no QUILBY.DAT
  Marked,     // the caller passed the gate: only Ann entered today
  Unmarked,   // QUILBY.DAT written, nobody entered today
};

struct StartedDoor;

// Another process holds a shared lock on a file until the object goes: a reader that keeps a
// save waiting past its bound.
struct HeldByAnother {
  pid_t pid = -1;
  explicit HeldByAnother(const std::filesystem::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      int fd = ::open(path.c_str(), O_RDONLY);
      struct flock request {};
      request.l_type = F_RDLCK;
      request.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &request) != 0) ::_exit(1);
      (void)!::write(ready[1], "L", 1);
      for (;;) ::pause();
    }
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~HeldByAnother() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

struct Row {
  const char* what;
  int code;
  Via via;
  std::vector<std::string> args;
  const char* dropfile_name = nullptr;
  std::string dropfile;
  std::string config;
  std::function<void(StartedDoor&)> provoke = [](StartedDoor&) {};
  Data data = Data::Marked;
  // Text the caller was sent; empty: nothing at all. Not checked when the caller is gone.
  std::optional<std::string> told;
  const char* message = nullptr;  // on standard error
  bool players = true;            // PLAYER.DAT is there
};

// One door started for a row; a sysop row also holds the caller's end of the socket.
struct StartedDoor {
  e2e::GameDir game;
  std::unique_ptr<DoorProcess> door;
  int caller = -1;  // a sysop row's caller; otherwise the door's own line is the caller's
  std::string caller_text;
  std::unique_ptr<HeldByAnother> held;

  explicit StartedDoor(const Row& row) {
    if (row.dropfile_name != nullptr) game.write(row.dropfile_name, row.dropfile);
    if (!row.config.empty()) game.write("ZIVUDI.CFG", row.config);
    if (!row.players) std::filesystem::remove(game.data_dir / "PLAYER.DAT");
    switch (row.via) {
      case Via::Pipes:
        door = std::make_unique<DoorProcess>(DoorProcess::Line::Pipes, game.path(), row.args);
        break;
      case Via::Socket:
        door = std::make_unique<DoorProcess>(DoorProcess::Line::Socket, game.path(), row.args,
                                             std::vector<std::string>{}, kDoor32Socket);
        break;
      case Via::Sysop: {
        // The door's standard I/O is the sysop's terminal; the caller's socket is inherited on
        // a descriptor the drop file names.
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        caller = pair[0];
        int inherited = ::fcntl(pair[1], F_DUPFD, 100);  // not close-on-exec
        ::close(pair[1]);
        game.write("DOOR32.SYS",
                   e2e::replaced(kDoor32, "2\n5\n", "2\n" + std::to_string(inherited) + "\n"));
        door = std::make_unique<DoorProcess>(DoorProcess::Line::Pty, game.path(),
                                             std::vector<std::string>{"DOOR32.SYS"});
        ::close(inherited);  // before the next door is started
        break;
      }
    }
  }
  ~StartedDoor() {
    if (caller >= 0) ::close(caller);
  }
  // What the caller got, once the door has gone.
  std::string caller_output() {
    if (caller < 0) return door->output();
    char buffer[4096];
    pollfd p{caller, POLLIN, 0};
    while (::poll(&p, 1, 2000) > 0) {
      ssize_t n = ::read(caller, buffer, sizeof buffer);
      if (n <= 0) break;
      caller_text.append(buffer, static_cast<std::size_t>(n));
    }
    return caller_text;
  }
};

// The door's own terminal shows what the caller sees, so the sysop waits for the question there.
void at_question(StartedDoor& run, const std::string& keys) {
  ASSERT_TRUE(run.door->expect("Y/N")) << run.door->output() << run.door->console();
  run.door->send(keys);
}

std::function<void(StartedDoor&)> keys(std::string bytes) {
  return [bytes](StartedDoor& run) { at_question(run, bytes); };
}

std::function<void(StartedDoor&)> signal_at_question(int number) {
  return [number](StartedDoor& run) {
    ASSERT_TRUE(run.door->expect("Y/N")) << run.door->output() << run.door->console();
    run.door->signal(number);
  };
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(E2eExitCodes, EachEndHasTheNumberTheReadmeGivesIt) {
  const std::string kWithAnnsTimeGone = e2e::replaced(kDoor32, "\n45\n", "\n0\n");
  const std::string kStranger = e2e::replaced(kDoorSys, "Ann Example", "No Body");
  const Row rows[] = {
      {.what = "no drop file",
       .code = 1,
       .via = Via::Pipes,
       .args = {"missing/DOOR.SYS"},
       .data = Data::Untouched,
       .told = "",
       .message = "No drop file found at missing/DOOR.SYS"},
      {.what = "the caller hangs up",
       .code = 2,
       .via = Via::Socket,
       .args = {"DOOR32.SYS"},
       .dropfile_name = "DOOR32.SYS",
       .dropfile = kDoor32,
       .provoke =
           [](StartedDoor& run) {
             ASSERT_TRUE(run.door->expect("Y/N")) << run.door->console();
             run.door->hang_up();
           }},
      {.what = "SIGHUP",
       .code = 2,
       .via = Via::Pipes,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kDoorSys,
       .provoke = signal_at_question(SIGHUP)},
      {.what = "SIGTERM",
       .code = 3,
       .via = Via::Pipes,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kDoorSys,
       .provoke = signal_at_question(SIGTERM)},
      {.what = "no time left in the drop file",
       .code = 4,
       .via = Via::Socket,
       .args = {"DOOR32.SYS"},
       .dropfile_name = "DOOR32.SYS",
       .dropfile = kWithAnnsTimeGone,
       .data = Data::Unmarked,
       .told = "Your time is up: back to the BBS."},
      {.what = "the sysop takes all the time",
       .code = 4,
       .via = Via::Sysop,
       .provoke = keys(repeated("\x1B[B", 9)),  // 45 minutes, 5 a key
       .told = "Your time is up: back to the BBS."},
      {.what = "no key for too long",
       .code = 5,
       .via = Via::Socket,
       .args = {"DOOR32.SYS"},
       .dropfile_name = "DOOR32.SYS",
       .dropfile = kDoor32,
       .config = "InactivityTimeout 2\n",
       .told = "No key for too long: back to the BBS."},
      {.what = "DoorDir does not exist",
       .code = 6,
       .via = Via::Pipes,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kDoorSys,
       .config = "DoorDir nowhere\n",
       .data = Data::Untouched,
       .told = "The door cannot start right now; please tell the sysop.",
       .message = "(DoorDir in the configuration file) does not exist."},
      {.what = "Alt-H",
       .code = 7,
       .via = Via::Sysop,
       .provoke = keys("\x1Bh"),
       .told = "The sysop has ended your call."},
      {.what = "Alt-L",
       .code = 8,
       .via = Via::Sysop,
       .provoke = keys("\x1Bl"),
       .told = "The sysop has ended your call."},
      {.what = "Alt-R",
       .code = 9,
       .via = Via::Sysop,
       .provoke = keys("\x1Br"),
       .told = "The sysop is sending you back to the BBS."},
      {.what = "N at the entry question",
       .code = 10,
       .via = Via::Pipes,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kDoorSys,
       .provoke = keys("n"),
       .data = Data::Unmarked,
       .told = "Well then, let's go home, BABY!"},
      {.what = "a caller who is not a player",
       .code = 10,
       .via = Via::Pipes,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kStranger,
       .data = Data::Unmarked,
       .told = ""},
      {.what = "PLAYER.DAT missing",
       .code = 11,
       .via = Via::Pipes,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kDoorSys,
       .data = Data::Untouched,
       .told = "The game's data cannot be read right now; please tell the sysop.",
       .players = false},
      // The N's withdrawal of the mark waits for the ledger's lock, which a reader keeps.
      {.what = "a save that fails",
       .code = 11,
       .via = Via::Pipes,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kDoorSys,
       .provoke =
           [](StartedDoor& run) {
             ASSERT_TRUE(run.door->expect("Y/N")) << run.door->output() << run.door->console();
             run.held = std::make_unique<HeldByAnother>(run.game.data_dir / "QUILBY.DAT");
             run.door->send("n");
           },
       .told = "Well then, let's go home, BABY!",
       .message = "QUILBY.DAT: another node holds it locked; lost: player 4 may enter again "
                  "today"},
      // 12, no memory for the host game's record, is pinned in-process (NoMemory): the sanitizers'
      // runtime cannot start under a memory limit.
      {.what = "standard I/O /dev/null with a DOOR.SYS",
       .code = 13,
       .via = Via::Socket,
       .args = {"DOOR.SYS"},
       .dropfile_name = "DOOR.SYS",
       .dropfile = kDoorSys,
       .data = Data::Untouched,
       .told = "",
       .message = "standard input is /dev/null"},
  };

  // All doors run at once: the slow ends (the inactivity limit, the data-file message) overlap.
  std::vector<std::unique_ptr<StartedDoor>> runs;
  for (const Row& row : rows) runs.push_back(std::make_unique<StartedDoor>(row));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].what);
    rows[i].provoke(*runs[i]);
  }
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    StartedDoor& run = *runs[i];
    SCOPED_TRACE(row.what);
    EXPECT_EQ(run.door->wait(), row.code) << run.door->console();
    std::string console = run.door->console();
    if (row.message != nullptr) {
      EXPECT_NE(console.find(row.message), std::string::npos) << console;
    }
    if (row.told) {
      std::string told = test::plain_text(run.caller_output());
      if (row.told->empty()) {
        EXPECT_EQ(told, "");
      } else {
        EXPECT_NE(told.find(*row.told), std::string::npos) << told;
      }
    }
    e2e::GameDir& game = run.game;
    if (row.players) {
      EXPECT_EQ(game.read_data("PLAYER.DAT"), game.players);
    } else {
      EXPECT_FALSE(std::filesystem::exists(game.data_dir / "PLAYER.DAT"));
    }
    switch (row.data) {
      case Data::Untouched:
        EXPECT_FALSE(std::filesystem::exists(game.data_dir / "QUILBY.DAT"));
        break;
      case Data::Marked:
        EXPECT_EQ(game.marks(), e2e::only(e2e::kAnn));
        break;
      case Data::Unmarked:
        EXPECT_EQ(game.marks(), std::vector<int>(e2e::kPlayers, 0));
        break;
    }
  }
}

}  // namespace
