// A door started with nothing to talk on: standard input or output that no caller can be on,
// and no socket or serial line in the drop file. It must not use up the caller's visit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/e2e_game.h"

namespace e2e {
namespace {

enum class Stdio { DevNull, RegularFile, Directory, Closed, Pipe };

struct NoLineCase {
  const char* name;
  Stdio input;
  Stdio output;
  const char* problem;
  // Below tests/fixtures/dropfiles, and the name the door is given it by.
  const char* fixture = "doorsys/DOOR.SYS";
  const char* dropfile = "DOOR.SYS";
};

// Runs the built door with standard input and output as the case says, standard error on a
// pipe; returns the errorlevel and what standard error got.
std::pair<int, std::string> run_door(const GameDir& game, const NoLineCase& c) {
  int err[2], keys[2];
  EXPECT_EQ(::pipe(err), 0);
  EXPECT_EQ(::pipe(keys), 0);  // a good standard input: nobody types, but it stays open
  std::string door = test::door_binary().string();
  std::string drop = (game.path() / c.dropfile).string();
  pid_t pid = ::fork();
  if (pid == 0) {
    auto open_as = [&](Stdio kind, int fd, int flags) {
      int opened = -1;
      switch (kind) {
        case Stdio::DevNull:
          opened = ::open("/dev/null", flags);
          break;
        case Stdio::RegularFile:
          opened = ::open((game.path() / "stdio.txt").c_str(), flags | O_CREAT, 0644);
          break;
        case Stdio::Directory:
          opened = ::open(game.path().c_str(), O_RDONLY | O_DIRECTORY);
          break;
        case Stdio::Closed:
          ::close(fd);
          return;
        case Stdio::Pipe:
          opened = ::dup(keys[0]);
          break;
      }
      ::dup2(opened, fd);
      ::close(opened);
    };
    ::dup2(err[1], 2);
    ::close(keys[1]);
    open_as(c.input, 0, O_RDONLY);
    open_as(c.output, 1, O_WRONLY);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);  // nothing is handed down but standard I/O
    if (::chdir(game.path().c_str()) != 0) ::_exit(126);
    ::execl(door.c_str(), door.c_str(), drop.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  ::close(keys[0]);
  std::string console;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) console.append(buffer, n);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(keys[1]);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, console};
}

class NoLine : public ::testing::TestWithParam<NoLineCase> {};

TEST_P(NoLine, EndsBeforeTheGateWithItsOwnCodeAndWritesNothing) {
  GameDir game;
  std::string drop = read_file(fixture(std::string("dropfiles/") + GetParam().fixture));
  game.write(GetParam().dropfile, drop);
  auto [code, console] = run_door(game, GetParam());
  EXPECT_EQ(code, 13);
  EXPECT_NE(console.find(GetParam().problem), std::string::npos) << console;
  EXPECT_NE(console.find("DOOR32.SYS"), std::string::npos) << "what to choose instead";
  EXPECT_EQ(game.read_data("PLAYER.DAT"), game.players);
  EXPECT_FALSE(std::filesystem::exists(game.data_dir / "QUILBY.DAT"));
  EXPECT_EQ(game.read(GetParam().dropfile), drop);
  std::string log = game.read("QUILBY.LOG");
  EXPECT_NE(log.find(std::string("error: ") + GetParam().problem), std::string::npos) << log;
  EXPECT_NE(log.find("end: no line to a caller, exit 13, 0 minutes used"), std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(
    E2e, NoLine,
    ::testing::Values(
        NoLineCase{"DevNull", Stdio::DevNull, Stdio::DevNull, "standard input is /dev/null"},
        NoLineCase{"RegularFileOut", Stdio::DevNull, Stdio::RegularFile,
                   "standard input is /dev/null"},
        NoLineCase{"FileIn", Stdio::RegularFile, Stdio::DevNull,
                   "standard input is a regular file"},
        NoLineCase{"DirectoryIn", Stdio::Directory, Stdio::DevNull,
                   "standard input is a directory"},
        NoLineCase{"ClosedIn", Stdio::Closed, Stdio::DevNull, "standard input is closed"},
        NoLineCase{"ClosedOut", Stdio::Closed, Stdio::Closed, "standard input is closed"},
        NoLineCase{"OutputDevNull", Stdio::Pipe, Stdio::DevNull, "standard output is /dev/null"},
        NoLineCase{"OutputFile", Stdio::Pipe, Stdio::RegularFile,
                   "standard output is a regular file"},
        // WWIV's socket mode, but the socket its DOOR32.SYS names was not handed down.
        NoLineCase{"NoSocketBesideDevNull", Stdio::DevNull, Stdio::RegularFile,
                   "standard input is /dev/null and the drop file's descriptor 6 is not open",
                   "wwiv-5.9.0/wwiv-door32.sys.door32-socket-mode", "door32.sys"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
