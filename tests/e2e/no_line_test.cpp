// A door started with nothing to talk on: standard input or output that no caller can be on,
// and no socket or serial line in the drop file. It must not use up the caller's visit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "e2e/e2e_game.h"

namespace e2e {
namespace {

enum class Stdio { DevNull, RegularFile, Directory, Closed };

struct NoLineCase {
  const char* name;
  Stdio input;
  Stdio output;
  const char* problem;
};

// Runs the built door with standard input and output as the case says, standard error on a
// pipe; returns the errorlevel and what standard error got.
std::pair<int, std::string> run_door(const GameDir& game, const NoLineCase& c) {
  int err[2];
  EXPECT_EQ(::pipe(err), 0);
  std::string door = test::door_binary().string();
  std::string drop = (game.path() / "DOOR.SYS").string();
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
      }
      ::dup2(opened, fd);
      ::close(opened);
    };
    ::dup2(err[1], 2);
    open_as(c.input, 0, O_RDONLY);
    open_as(c.output, 1, O_WRONLY);
    if (::chdir(game.path().c_str()) != 0) ::_exit(126);
    ::execl(door.c_str(), door.c_str(), drop.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(err[1]);
  std::string console;
  char buffer[4096];
  for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) console.append(buffer, n);
  ::close(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, console};
}

class NoLine : public ::testing::TestWithParam<NoLineCase> {};

TEST_P(NoLine, EndsBeforeTheGateWithItsOwnCodeAndWritesNothing) {
  GameDir game;
  std::string drop = read_file(fixture("dropfiles/doorsys/DOOR.SYS"));
  game.write("DOOR.SYS", drop);
  auto [code, console] = run_door(game, GetParam());
  EXPECT_EQ(code, 13);
  EXPECT_NE(console.find(GetParam().problem), std::string::npos) << console;
  EXPECT_NE(console.find("DOOR32.SYS"), std::string::npos) << "what to choose instead";
  EXPECT_EQ(game.read_data("PLAYER.DAT"), game.players);
  EXPECT_FALSE(std::filesystem::exists(game.data_dir / "QUILBY.DAT"));
  EXPECT_EQ(game.read("DOOR.SYS"), drop);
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
        NoLineCase{"ClosedOut", Stdio::Closed, Stdio::Closed, "standard input is closed"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
