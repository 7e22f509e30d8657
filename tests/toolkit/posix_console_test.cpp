// The sysop's terminal on a POSIX system: when the door takes it, how its keys arrive, and the
// built door with a caller on a socket and the sysop on the door's own terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "data/ledger.h"
#include "data/sample_data.h"
#include "platform/posix/posix_platform.h"
#include "support/fake_platform.h"
#include "support/screen.h"

namespace {

using od::LineRequest;
using od::PosixPlatform;
using od::ReadSource;
using od::ReadStatus;

struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) == 0) {
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
};

struct SocketPair {
  int caller = -1;
  int door = -1;
  SocketPair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      caller = fds[0];
      door = fds[1];
    }
  }
  ~SocketPair() {
    if (caller >= 0) ::close(caller);
    if (door >= 0) ::close(door);
  }
};

PosixPlatform::Options stdio_on(int fd) {
  PosixPlatform::Options options;
  options.stdin_fd = options.stdout_fd = options.console_fd = fd;
  return options;
}

// Reads `fd` into `seen` until it holds `text`; false after `ms`.
bool read_until(int fd, std::string& seen, std::string_view text, int ms = 5000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

int wait_exit(pid_t pid, int ms = 5000) {
  for (int waited = 0; waited < ms; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::poll(nullptr, 0, 10);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// In a child: a session of its own whose controlling terminal is `slave`, as a sysop's shell
// would start the door.
void take_terminal(int slave) {
  ::setsid();
  ::ioctl(slave, TIOCSCTTY, 0);
}

TEST(PosixConsole, NoneWhenTheCallerIsOnStandardIo) {
  Pty pty;
  SocketPair pair;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    take_terminal(pty.slave);
    int result = 0;
    {
      PosixPlatform platform(stdio_on(pty.slave));
      platform.open_line({});  // DOOR.SYS, DORINFO, comm type 0: the caller is on stdio
      if (platform.open_console(false) != nullptr) result = 1;
      // A socket that falls back to standard I/O puts the caller there as well.
      platform.open_line({LineRequest::Kind::Socket, pty.slave, 0});
      if (platform.open_console(false) != nullptr) result = 2;
      // A serial line that is the door's own terminal is the caller's too.
      platform.open_line({LineRequest::Kind::Serial, pty.slave, 0});
      if (platform.open_console(false) != nullptr) result = 3;
    }
    ::_exit(result);
  }
  EXPECT_EQ(wait_exit(pid), 0);
}

TEST(PosixConsole, NoneForADoorThatDoesNotOwnItsTerminal) {
  // This test's process is not in the terminal's foreground: a read would stop it.
  Pty pty;
  SocketPair pair;
  PosixPlatform platform(stdio_on(pty.slave));
  platform.open_line({LineRequest::Kind::Socket, pair.door, 0});
  EXPECT_EQ(platform.open_console(false), nullptr);
  termios modes{};
  ASSERT_EQ(::tcgetattr(pty.slave, &modes), 0);
  EXPECT_NE(modes.c_lflag & ECHO, 0u);  // left as it was
}

TEST(PosixConsole, KeysOfBothComeThroughOneRead) {
  Pty pty;
  SocketPair pair;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    take_terminal(pty.slave);
    int result = 0;
    {
      PosixPlatform platform(stdio_on(pty.slave));
      od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.door, 0});
      od::LocalConsole* console = platform.open_console(false);
      termios modes{};
      ::tcgetattr(pty.slave, &modes);
      std::uint8_t buffer[64];
      if (console == nullptr) {
        result = 10;
      } else if (console->is_line() || console->rows() != 24 || console->columns() != 80) {
        result = 11;
      } else if ((modes.c_lflag & (ECHO | ICANON)) != 0) {
        result = 12;
      } else {
        console->write("ready");
        od::ReadResult first = line.read(buffer, 5000);
        if (first.status != ReadStatus::Data || first.source != ReadSource::Console ||
            std::string(reinterpret_cast<char*>(buffer), first.size) != "\x1Bh") {
          result = 13;
        } else {
          line.write("go");
          od::ReadResult second = line.read(buffer, 5000);
          if (second.status != ReadStatus::Data || second.source != ReadSource::Line ||
              std::string(reinterpret_cast<char*>(buffer), second.size) != "c") {
            result = 14;
          }
        }
      }
    }
    termios after{};
    ::tcgetattr(pty.slave, &after);
    if (result == 0 && (after.c_lflag & ECHO) == 0) result = 15;  // the terminal came back
    ::_exit(result);
  }
  std::string screen, caller;
  ASSERT_TRUE(read_until(pty.master, screen, "ready"));
  ASSERT_EQ(::write(pty.master, "\x1Bh", 2), 2);
  ASSERT_TRUE(read_until(pair.caller, caller, "go"));
  ASSERT_EQ(::write(pair.caller, "c", 1), 1);
  EXPECT_EQ(wait_exit(pid), 0);
  EXPECT_EQ(caller, "go");  // nothing of the console's on the caller's line
}

TEST(PosixConsole, DisconnectLeavesTheSharedSocketOpen) {
  SocketPair pair;
  {
    PosixPlatform platform;
    od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.door, 0});
    line.disconnect();
    EXPECT_FALSE(line.write("after"));
  }
  // No shutdown: the BBS's side still reaches the caller, who sees no end of file.
  pollfd p{pair.caller, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 50), 0);
  ASSERT_EQ(::write(pair.door, "bbs", 3), 3);
  char buffer[8];
  EXPECT_EQ(::read(pair.caller, buffer, sizeof buffer), 3);
}

TEST(PosixConsole, DisconnectOfATerminalWithoutModemLinesIsAtOnce) {
  Pty pty;
  PosixPlatform platform;
  od::Line& line = platform.open_line({LineRequest::Kind::Serial, pty.slave, 0});
  auto start = std::chrono::steady_clock::now();
  line.disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_FALSE(line.write("after"));
}

// The built door as a BBS starts it beside the sysop: the caller on a socket inherited as
// descriptor 7, the door's standard input and output the sysop's terminal. The BBS keeps its
// own hold on the socket.
struct BuiltDoorOnConsole {
  static constexpr int kSocketFd = 7;
  Pty pty;
  SocketPair pair;
  int bbs_share = -1;
  pid_t pid = -1;

  explicit BuiltDoorOnConsole(const test::ScratchDir& dir) {
    bbs_share = ::dup(pair.door);
    std::string binary = QUILBY_BINARY;
    pid = ::fork();
    if (pid == 0) {
      take_terminal(pty.slave);
      ::dup2(pty.slave, 0);
      ::dup2(pty.slave, 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      if (pair.door == kSocketFd) {
        ::fcntl(kSocketFd, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
      } else {
        ::dup2(pair.door, kSocketFd);
      }
      if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
      char* argv[] = {binary.data(), const_cast<char*>("DOOR32.SYS"), nullptr};
      char* envp[] = {const_cast<char*>("LANG=C"), nullptr};
      ::execve(argv[0], argv, envp);
      ::_exit(127);
    }
    ::close(pair.door);
    pair.door = -1;
  }
  ~BuiltDoorOnConsole() {
    if (bbs_share >= 0) ::close(bbs_share);
  }
};

// A game directory with the sample players and a DOOR32.SYS for Dark Knight on node 3.
void lay_out_game(const test::ScratchDir& dir) {
  auto record = quilby::make_sample_record();
  auto p = reinterpret_cast<const std::uint8_t*>(record.get());
  dir.write("PLAYER.DAT", std::vector<std::uint8_t>(p, p + sizeof *record));
  dir.write(
      "DOOR32.SYS",
      "2\r\n7\r\n38400\r\nTest BBS\r\n7\r\nDark Knight\r\nNightowl\r\n50\r\n45\r\n1\r\n3\r\n");
}

// The built door: the caller on a socket, the door started from the sysop's terminal.
TEST(PosixConsole, TheBuiltDoorShowsTheSysopAndObeysTheHangUpKey) {
  test::ScratchDir dir;
  lay_out_game(dir);
  BuiltDoorOnConsole door(dir);
  ASSERT_GE(door.pid, 0);
  ASSERT_GE(door.bbs_share, 0);
  Pty& pty = door.pty;
  SocketPair& pair = door.pair;
  pid_t pid = door.pid;

  std::string screen, caller;
  ASSERT_TRUE(read_until(pair.caller, caller, "Y/N")) << caller;
  ASSERT_TRUE(read_until(pty.master, screen, "Y/N")) << screen;
  EXPECT_NE(screen.find("\x1B[1;23r"), std::string::npos);
  EXPECT_NE(screen.find(" Dark Knight "), std::string::npos);
  EXPECT_NE(screen.find("Node 3  45 min left"), std::string::npos);
  EXPECT_NE(screen.find("Are you sure"), std::string::npos);

  ASSERT_EQ(::write(pty.master, "\x1Bh", 2), 2);
  EXPECT_EQ(wait_exit(pid), 7);
  read_until(pair.caller, caller, "ended your call.\n\r", 2000);
  read_until(pty.master, screen, "\x1B[r", 2000);
  EXPECT_NE(caller.find("The sysop has ended your call."), std::string::npos);
  EXPECT_EQ(caller.find("min left"), std::string::npos);
  EXPECT_EQ(caller.find("\x1B[1;23r"), std::string::npos);
  EXPECT_NE(screen.rfind("\x1B[r"), std::string::npos);

  // The door is gone, the caller is not: no shutdown of the shared socket.
  pollfd fds{pair.caller, POLLIN, 0};
  EXPECT_EQ(::poll(&fds, 1, 100), 0);

  // The visit was saved: the caller passed the daily gate before the sysop hung up.
  std::vector<std::uint8_t> ledger = dir.read("QUILBY.DAT");
  ASSERT_EQ(ledger.size(), quilby::kLedgerSize);
  quilby::tQuilby q{};
  std::memcpy(&q, ledger.data(), sizeof q);
  EXPECT_EQ(q.user[1], 1);
}

// The status line's minutes left, as the sysop's terminal shows it after `bytes`.
std::string minutes_shown(const std::string& bytes) {
  test::Screen screen(24, 80);
  screen.feed(bytes);
  std::string row = screen.row(23);
  std::size_t at = row.find(" min left");
  return at == std::string::npos
             ? row
             : row.substr(row.rfind(' ', at - 1) + 1, at - row.rfind(' ', at - 1) - 1);
}

// The caller's screen after `bytes`: the attribute of the first cell showing `text`.
int attribute_of(const std::string& bytes, const std::string& text) {
  test::Screen screen(25, 80);
  screen.feed(bytes);
  for (int r = 0; r < 25; ++r) {
    std::size_t at = screen.row(r).find(text);
    if (at != std::string::npos) return screen.attribute(r, static_cast<int>(at));
  }
  return -1;
}

// The sysop opens a chat on the door's own terminal: both type, in their colours; a chat longer
// than the inactivity limit costs the caller nothing; Escape closes it and the adventure goes on.
TEST(PosixConsole, TheBuiltDoorChatsWithTheCallerWhileTheirClockStandsStill) {
  test::ScratchDir dir;
  lay_out_game(dir);
  dir.write("ZIVUDI.CFG",
            "ChatUserColour bright green\nChatSysopColour bright red blue\nInactivityTimeout 5\n");
  BuiltDoorOnConsole door(dir);
  ASSERT_GE(door.pid, 0);
  std::string screen, caller;
  ASSERT_TRUE(read_until(door.pair.caller, caller, "Y/N")) << caller;
  ASSERT_TRUE(read_until(door.pty.master, screen, "45 min left")) << screen;
  EXPECT_EQ(minutes_shown(screen), "45");

  ASSERT_EQ(::write(door.pty.master,
                    "\x1B"
                    "c",
                    2),
            2);
  ASSERT_TRUE(read_until(door.pair.caller, caller, "The sysop is here to chat with you."))
      << caller;
  ASSERT_EQ(::write(door.pair.caller, "hello", 5), 5);
  ASSERT_TRUE(read_until(door.pty.master, screen, "hello")) << screen;
  ASSERT_EQ(::write(door.pty.master, "hi there", 8), 8);
  ASSERT_TRUE(read_until(door.pair.caller, caller, "hi there")) << caller;
  ASSERT_TRUE(read_until(door.pty.master, screen, "hi there")) << screen;
  // Each side's text in its colour, on both screens.
  EXPECT_EQ(attribute_of(caller, "hello"), 0x0A);
  EXPECT_EQ(attribute_of(caller, "hi there"), 0x1C);
  EXPECT_EQ(attribute_of(screen, "hello"), 0x0A);
  EXPECT_EQ(attribute_of(screen, "hi there"), 0x1C);
  EXPECT_EQ(attribute_of(screen, "CHAT: clock stopped"), 0x70);

  // Longer than the inactivity limit: a clock that ran would end the visit at once after it.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  ASSERT_EQ(::write(door.pty.master, "\x1B", 1), 1);
  ASSERT_TRUE(read_until(door.pair.caller, caller, "The sysop has gone")) << caller;
  // Then the screen the caller was on, the entry question with it.
  std::string after = caller.substr(caller.find("The sysop has gone"));
  ASSERT_TRUE(read_until(door.pair.caller, after, "Are you sure")) << after;
  EXPECT_NE(after.find("\x1B[2J"), std::string::npos) << after;
  ASSERT_TRUE(read_until(door.pty.master, screen, "has gone")) << screen;

  // The adventure's next key: Y to the entry question leads to the houses.
  ASSERT_EQ(::write(door.pair.caller, "y", 1), 1);
  ASSERT_TRUE(read_until(door.pair.caller, after, "Searching for Quilby")) << after;
  ASSERT_TRUE(read_until(door.pty.master, screen, "Searching for Quilby")) << screen;
  EXPECT_EQ(minutes_shown(screen), "45");

  ASSERT_EQ(::write(door.pty.master,
                    "\x1B"
                    "h",
                    2),
            2);
  EXPECT_EQ(wait_exit(door.pid), 7);
  std::vector<std::uint8_t> bytes = dir.read("QUILBY.LOG");
  std::string log(bytes.begin(), bytes.end());
  EXPECT_NE(log.find("chat: the sysop opened a chat\n"), std::string::npos) << log;
  std::size_t closed = log.find("chat: closed after ");
  ASSERT_NE(closed, std::string::npos) << log;
  EXPECT_GE(std::stoi(log.substr(closed + 19)), 6) << log;
  EXPECT_NE(log.find("exit 7, 0 minutes used\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("no key for too long"), std::string::npos) << log;
}

}  // namespace
