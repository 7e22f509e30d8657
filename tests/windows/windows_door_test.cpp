// quilby.exe as a Windows BBS starts it, driven from Linux: the launcher under Wine takes a TCP
// caller, writes DOOR32.SYS with the socket's handle and starts the door with the handle
// inherited (or relays the caller through the door's standard input and output, or hands it a
// COM port). The Linux door, given the same visit, must send the same bytes and write the same
// files.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_game.h"
#include "windows/wine_door.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using e2e::DoorProcess;
using e2e::GameDir;
using wine::epoch_ms;
using wine::kWait;
using wine::kWindowsBuild;
using wine::wait_for_an_open_mansion;
using wine::wine_path;

const std::string kCallers[] = {"Sysop", "Dark Knight", "Jade Tiger"};

// DOOR32.SYS as the launcher writes it; the line is a socket handle, or -1 for standard I/O.
std::string drop_file(const std::string& caller, int socket) {
  return (socket < 0 ? "0\r\n-1" : "2\r\n" + std::to_string(socket)) +
         "\r\n38400\r\nTest BBS\r\n7\r\n" + caller + "\r\nNightowl\r\n50\r\n45\r\n1\r\n1\r\n";
}

// Reads what `fd` has within `timeout_ms` into `into`; false once it has closed.
bool take(int fd, std::string& into, int timeout_ms) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, timeout_ms) <= 0) return true;
  char buffer[65536];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// The launcher under Wine with quilby.exe behind it, and the caller connected to it.
class WindowsDoor {
 public:
  struct End {
    int code = -1;
    std::int64_t ended_ms = 0;  // when the launcher saw the door end
    std::int64_t cpu_ms = -1;   // the door's own CPU time
  };

  // Serial: a pseudo-terminal that Wine knows as a COM port; the test is the modem.
  enum class Line { Socket, Pipes, Serial };

  WindowsDoor(const GameDir& game, int player, Line line = Line::Socket) {
    std::filesystem::path node = game.path() / ("node" + std::to_string(player));
    std::filesystem::create_directory(node);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    report_ = out[0];
    std::vector<std::string> args = {"wine", (kWindowsBuild / "quilby-launcher.exe").string()};
    for (const std::filesystem::path& p : {game.path(), node, kWindowsBuild / "quilby.exe"}) {
      args.push_back(wine_path(p));
    }
    args.push_back(kCallers[player]);
    if (line == Line::Serial) {
      std::string port = open_modem(player);
      if (port.empty()) return;
      args.push_back("serial");
      args.push_back(port);
    } else {
      args.push_back(line == Line::Pipes ? "pipes" : "socket");
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string errors = (node / "launcher.err").string();
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT, 0644);
    int spawned = ::posix_spawnp(&pid_, "wine", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) pid_ = -1;
    int port = std::atoi(report_line().c_str());
    if (port <= 0) return;  // a serial line has its caller already
    caller_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(caller_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) hang_up();
  }
  ~WindowsDoor() {
    hang_up();
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) ::close(report_);
  }
  WindowsDoor(const WindowsDoor&) = delete;
  WindowsDoor& operator=(const WindowsDoor&) = delete;

  const std::string& output() const { return output_; }
  int caller_fd() const { return caller_; }
  void collect(int timeout_ms) {
    if (caller_ >= 0 && !take(caller_, output_, timeout_ms)) hang_up();
  }
  void send(const std::string& bytes) {
    // A modem's pseudo-terminal takes write(), a socket send() (which cannot raise SIGPIPE).
    if (caller_ >= 0 && ::send(caller_, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0 &&
        errno == ENOTSOCK) {
      ::write(caller_, bytes.data(), bytes.size());
    }
  }
  void hang_up() {
    if (caller_ >= 0) ::close(caller_);
    caller_ = -1;
  }

  // Takes in what the door sends until it ends, then the launcher's report.
  End wait() {
    End end;
    auto until = std::chrono::steady_clock::now() + kWait;
    while (caller_ >= 0 && std::chrono::steady_clock::now() < until) collect(100);
    std::string line = report_line();
    unsigned long long ended = 0, cpu = 0;
    if (std::sscanf(line.c_str(), "ended %llu cpu %llu", &ended, &cpu) == 2) {
      end.ended_ms = static_cast<std::int64_t>(ended);
      end.cpu_ms = static_cast<std::int64_t>(cpu);
    }
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_ && WIFEXITED(status)) {
      end.code = WEXITSTATUS(status);
    }
    pid_ = -1;
    return end;
  }

 private:
  // A pseudo-terminal for the caller's modem, raw, as COM<40 + player> of Wine's prefix.
  std::string open_modem(int player) {
    caller_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (caller_ < 0 || ::grantpt(caller_) != 0 || ::unlockpt(caller_) != 0) return {};
    std::string device = ::ptsname(caller_);
    int slave = ::open(device.c_str(), O_RDWR | O_NOCTTY);
    termios raw{};
    if (slave < 0 || ::tcgetattr(slave, &raw) != 0) return {};
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr) return {};
    std::string port = "COM" + std::to_string(40 + player);
    std::filesystem::path link =
        std::filesystem::path(prefix) / "dosdevices" / ("com" + std::to_string(40 + player));
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(device, link, ignored);
    return ignored ? std::string() : port;
  }

  // The launcher's next line: the port it listens on, then the door's end.
  std::string report_line() {
    auto until = std::chrono::steady_clock::now() + kWait;
    std::size_t at;
    while ((at = reported_.find('\n')) == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (report_ < 0 || left.count() <= 0 ||
          !take(report_, reported_, static_cast<int>(left.count()))) {
        return {};
      }
    }
    std::string line = reported_.substr(0, at);
    reported_.erase(0, at + 1);
    return line;
  }

  pid_t pid_ = -1;
  int report_ = -1;  // the launcher's standard output
  int caller_ = -1;
  std::string output_;
  std::string reported_;
};

// The Linux door on the same kind of line, given the drop file the launcher writes.
std::unique_ptr<DoorProcess> linux_door(const GameDir& game, int player,
                                        WindowsDoor::Line line = WindowsDoor::Line::Socket) {
  bool socket = line == WindowsDoor::Line::Socket;
  game.write("DOOR32.SYS", drop_file(kCallers[player], socket ? DoorProcess::kSocketFd : -1));
  return std::make_unique<DoorProcess>(
      socket ? DoorProcess::Line::Socket : DoorProcess::Line::Pipes, game.path(),
      std::vector<std::string>{"DOOR32.SYS"});
}

// A caller who reads the screen: each prompt is looked for after the one before.
template <class Door>
class Reader {
 public:
  explicit Reader(Door& door) : door_(door) {}
  bool reaches(std::string_view text) {
    auto until = std::chrono::steady_clock::now() + kWait;
    std::size_t at;
    while ((at = door_.output().find(text, from_)) == std::string::npos) {
      if (door_.caller_fd() < 0 || std::chrono::steady_clock::now() >= until) return false;
      door_.collect(100);
    }
    from_ = at + text.size();
    return true;
  }

 private:
  Door& door_;
  std::size_t from_ = 0;
};

// Y, the houses, the mansion, door 4 and its safe opened: the safe's money is the reward.
struct Step {
  std::string prompt;
  std::string keys;
};
const Step kSafeWalk[] = {
    {e2e::question(e2e::Emulation::Ansi), "y"},
    {e2e::kHousesPrompt, "m"},
    {"What is your choice: ", "w"},
    {"which one do you want to enter:  [", "4"},
    {"open it: [", "y"},
    {"First Number  :", "2\r"},
    {"Second Number :", "9\r"},
    {"Third Number  :", "5\r"},
    {"> any <", "x"},
};

TEST(WindowsDoor, PlaysAVisitWithARewardAsTheLinuxDoorDownToTheBytesAndFiles) {
  GameDir windows_game, linux_game;
  WindowsDoor windows(windows_game, e2e::kDarkKnight);
  auto linux = linux_door(linux_game, e2e::kDarkKnight);
  Reader windows_screen(windows);
  Reader linux_screen(*linux);
  for (const Step& step : kSafeWalk) {
    SCOPED_TRACE(step.prompt);
    ASSERT_TRUE(windows_screen.reaches(step.prompt)) << test::plain_text(windows.output());
    ASSERT_TRUE(linux_screen.reaches(step.prompt)) << test::plain_text(linux->output());
    if (step.keys == "m") wait_for_an_open_mansion();
    windows.send(step.keys);
    linux->send(step.keys);
  }
  WindowsDoor::End end = windows.wait();
  EXPECT_EQ(end.code, 10);
  EXPECT_EQ(linux->wait(), 10);
  EXPECT_NE(windows.output().find(" dollars inside of the safe."), std::string::npos);
  EXPECT_EQ(windows.output(), linux->output());
  std::printf("%zu bytes, as the Linux door sends them\n", windows.output().size());
  EXPECT_EQ(windows.output().find('\xFF'), std::string::npos);
  EXPECT_NE(windows_game.read_data("PLAYER.DAT"), windows_game.players) << "the money was saved";
  EXPECT_EQ(windows_game.read_data("PLAYER.DAT"), linux_game.read_data("PLAYER.DAT"));
  EXPECT_EQ(windows_game.read_data("QUILBY.DAT"), linux_game.read_data("QUILBY.DAT"));
  EXPECT_EQ(windows_game.marks(), e2e::only(e2e::kDarkKnight));
  // Where the system refuses the inherited handle, the door works on its own duplicate.
  std::string log = windows_game.read("QUILBY.LOG");
  std::size_t line = log.find("line: socket (handle ");
  ASSERT_NE(line, std::string::npos) << log;
  std::printf("%s\n", log.substr(line, log.find(')', line) + 1 - line).c_str());
}

// The caller hangs up at the houses, where the door waits for a key.
TEST(WindowsDoor, AHangUpEndsTheDoorWithin250MsWithTheMarkSaved) {
  GameDir game;
  WindowsDoor door(game, e2e::kDarkKnight);
  Reader screen(door);
  ASSERT_TRUE(screen.reaches(e2e::question(e2e::Emulation::Ansi))) << door.output();
  door.send("y");
  ASSERT_TRUE(screen.reaches(e2e::kHousesPrompt)) << door.output();
  door.hang_up();
  std::int64_t hung_up = epoch_ms();
  WindowsDoor::End end = door.wait();
  std::printf("the door ended %lld ms after the hang-up\n",
              static_cast<long long>(end.ended_ms - hung_up));
  EXPECT_EQ(end.code, 2);
  EXPECT_LT(end.ended_ms - hung_up, 250);
  EXPECT_EQ(game.marks(), e2e::only(e2e::kDarkKnight));
}

// A door waiting for a key sleeps in its wait. Start-up under Wine is in the figure too.
TEST(WindowsDoor, AWaitingDoorUsesNoCpu) {
  constexpr auto kIdle = 5s;
  GameDir game;
  WindowsDoor door(game, e2e::kDarkKnight);
  Reader screen(door);
  ASSERT_TRUE(screen.reaches(e2e::question(e2e::Emulation::Ansi))) << door.output();
  std::this_thread::sleep_for(kIdle);
  door.send("n");
  WindowsDoor::End end = door.wait();
  EXPECT_EQ(end.code, 10);
  std::printf("a visit that waited %lld s for a key: %lld ms of CPU\n",
              static_cast<long long>(kIdle.count()), static_cast<long long>(end.cpu_ms));
  EXPECT_GE(end.cpu_ms, 0);
  EXPECT_LT(end.cpu_ms, 500);
}

// Y then R on `line` beside the Linux door on `linux_line`, which must send the same bytes, and
// a second door on `line` hung up at the houses, which must end within `bound_ms` with its mark
// saved. The log names the line as `logged`.
void play_and_hang_up(WindowsDoor::Line line, WindowsDoor::Line linux_line, std::int64_t bound_ms,
                      const std::string& logged) {
  GameDir windows_game, linux_game, hang_up_game;
  WindowsDoor windows(windows_game, e2e::kDarkKnight, line);
  WindowsDoor hanging_up(hang_up_game, e2e::kJadeTiger, line);
  auto linux = linux_door(linux_game, e2e::kDarkKnight, linux_line);
  Reader windows_screen(windows), hang_up_screen(hanging_up);
  Reader linux_screen(*linux);
  for (const Step& step :
       {Step{e2e::question(e2e::Emulation::Ansi), "y"}, Step{e2e::kHousesPrompt, "r"}}) {
    ASSERT_TRUE(windows_screen.reaches(step.prompt)) << test::plain_text(windows.output());
    ASSERT_TRUE(hang_up_screen.reaches(step.prompt)) << test::plain_text(hanging_up.output());
    ASSERT_TRUE(linux_screen.reaches(step.prompt)) << test::plain_text(linux->output());
    windows.send(step.keys);
    linux->send(step.keys);
    if (step.keys == "y") hanging_up.send(step.keys);
  }
  hanging_up.hang_up();
  std::int64_t hung_up = epoch_ms();
  WindowsDoor::End gone = hanging_up.wait();
  std::printf("the door ended %lld ms after the hang-up\n",
              static_cast<long long>(gone.ended_ms - hung_up));
  EXPECT_EQ(gone.code, 2);
  EXPECT_LT(gone.ended_ms - hung_up, bound_ms);
  EXPECT_EQ(hang_up_game.marks(), e2e::only(e2e::kJadeTiger));

  EXPECT_EQ(windows.wait().code, 10);
  EXPECT_EQ(linux->wait(), 10);
  EXPECT_EQ(windows.output(), linux->output());
  EXPECT_EQ(windows_game.marks(), e2e::only(e2e::kDarkKnight));
  std::string log = windows_game.read("QUILBY.LOG");
  std::size_t at = log.find("line: " + logged);
  ASSERT_NE(at, std::string::npos) << log;
  std::printf("%s\n", log.substr(at, log.find('\n', at) - at).c_str());
}

// A stdio door: the BBS relays the caller to and from the door's standard input and output, and
// a hang-up closes the door's standard input.
TEST(WindowsDoor, OnStandardInputAndOutputItPlaysAsTheLinuxDoorAndAHangUpEndsIt) {
  play_and_hang_up(WindowsDoor::Line::Pipes, WindowsDoor::Line::Pipes, 250,
                   "standard input and output");
}

// The modem is a pseudo-terminal that Wine's prefix names as a COM port. A COM port is asked for
// its carrier (and whether it is still there) once a second.
TEST(WindowsDoor, OnACommPortItPlaysAsOnASocketAndAHangUpEndsIt) {
  play_and_hang_up(WindowsDoor::Line::Serial, WindowsDoor::Line::Socket, 1500, "serial port");
}

TEST(WindowsDoor, TwoDoorsAtOnceOnOneGameDirectoryLoseNothing) {
  GameDir game;
  WindowsDoor first(game, e2e::kDarkKnight), second(game, e2e::kJadeTiger);
  Reader first_screen(first), second_screen(second);
  for (auto [door, screen] : {std::pair{&first, &first_screen}, {&second, &second_screen}}) {
    ASSERT_TRUE(screen->reaches(e2e::question(e2e::Emulation::Ansi))) << door->output();
    door->send("y");
  }
  for (auto [door, screen] : {std::pair{&first, &first_screen}, {&second, &second_screen}}) {
    ASSERT_TRUE(screen->reaches(e2e::kHousesPrompt)) << door->output();
    door->send("r");
  }
  EXPECT_EQ(first.wait().code, 10);
  EXPECT_EQ(second.wait().code, 10);
  std::vector<int> both = e2e::only(e2e::kDarkKnight);
  both[e2e::kJadeTiger] = 1;
  EXPECT_EQ(game.marks(), both);
  EXPECT_EQ(game.read_data("PLAYER.DAT"), game.players);
}

// A Windows sysop has the README from the ZIP, not manual pages, and paths with drive letters.
TEST(WindowsDoor, HelpPointsToTheReadmeInTheZipWithAWindowsPath) {
  std::string command =
      "wine '" + (kWindowsBuild / "quilby.exe").string() + "' --help </dev/null 2>/dev/null";
  FILE* door = ::popen(command.c_str(), "r");
  ASSERT_NE(door, nullptr);
  std::string help;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, door)) > 0;) help.append(buffer, n);
  EXPECT_EQ(::pclose(door), 0);
  EXPECT_NE(help.find("e.g. C:\\BBS\\NODE3\\DOOR32.SYS"), std::string::npos) << help;
  EXPECT_NE(help.find("settings: README.md in the ZIP of quilby.exe."), std::string::npos) << help;
  EXPECT_EQ(help.find("man 6"), std::string::npos) << help;
  EXPECT_EQ(help.find("/bbs/"), std::string::npos) << help;
}

}  // namespace
