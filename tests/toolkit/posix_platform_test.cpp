#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "support/fake_platform.h"

namespace {

using od::PosixPlatform;

TEST(PosixClock, TodayIsTheLocalDateWithSundayAsZero) {
  PosixPlatform platform;
  od::Clock& clock = platform.clock();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  od::DosDate date = clock.today();
  EXPECT_EQ(date.day, local.tm_mday);
  EXPECT_EQ(date.month, local.tm_mon + 1);
  EXPECT_EQ(date.year, local.tm_year + 1900);
  EXPECT_EQ(date.dayofweek, local.tm_wday);
  EXPECT_NEAR(clock.seconds(), now, 2);
}

TEST(PosixClock, PauseWaitsAndLeavesTheCallersKeysUnread) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  PosixPlatform platform;
  od::Line& line = platform.open_line({od::LineRequest::Kind::Socket, fds[0], 0});
  ASSERT_EQ(::write(fds[1], "k", 1), 1);
  od::Clock& clock = platform.clock();
  std::int64_t start = clock.monotonic_ms();
  EXPECT_TRUE(clock.pause(80));
  std::int64_t waited = clock.monotonic_ms() - start;
  EXPECT_GE(waited, 80);
  EXPECT_LT(waited, 1000);
  EXPECT_TRUE(clock.pause(0));
  std::uint8_t buffer[8];
  od::ReadResult result = line.read(buffer, 0);
  ASSERT_EQ(result.status, od::ReadStatus::Data);
  EXPECT_EQ(result.size, 1u);
  EXPECT_EQ(buffer[0], 'k');
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PosixPlatform, ConsoleTextGoesToTheConsoleDescriptorWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  PosixPlatform::Options options;
  options.console_fd = fds[1];
  PosixPlatform platform(options);
  platform.console("quilby: no drop file\n");
  char buffer[64];
  ssize_t n = ::read(fds[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "quilby: no drop file\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(PosixPlatform, ConsoleOnTheRawTerminalStillStartsEachLineAtTheLeft) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  {
    PosixPlatform::Options options;
    options.stdin_fd = options.stdout_fd = options.console_fd = slave;
    PosixPlatform platform(options);
    platform.open_line({});  // a local session: the console is the caller's terminal, now raw
    platform.console("one\ntwo\r\n");
    char buffer[64];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "one\r\ntwo\r\n");
  }
  ::close(master);
  ::close(slave);
}

TEST(PosixPlatform, StartDirIsTheDirectoryAtConstruction) {
  std::filesystem::path here = std::filesystem::current_path();
  PosixPlatform platform;
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::path seen = platform.start_dir();
  std::filesystem::current_path(here);
  EXPECT_EQ(seen, here);
}

TEST(PosixPlatform, GetenvTellsUnsetFromEmpty) {
  PosixPlatform platform;
  ::setenv("QUILBY_TEST_EMPTY", "", 1);
  ::unsetenv("QUILBY_TEST_UNSET");
  EXPECT_EQ(platform.getenv("QUILBY_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(platform.getenv("QUILBY_TEST_UNSET"), std::nullopt);
  ::unsetenv("QUILBY_TEST_EMPTY");
}

struct LocaleCase {
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  bool utf8;
};

class PosixConsoleCharset : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(PosixConsoleCharset, FollowsTheFirstLocaleVariableSet) {
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  const char* values[] = {GetParam().lc_all, GetParam().lc_ctype, GetParam().lang};
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i) {
    if (const char* old = std::getenv(names[i])) saved[i] = old;
    if (values[i]) {
      ::setenv(names[i], values[i], 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
  bool utf8 = PosixPlatform().console_is_utf8();
  for (int i = 0; i < 3; ++i) {
    if (saved[i]) {
      ::setenv(names[i], saved[i]->c_str(), 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
  EXPECT_EQ(utf8, GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(PosixLocales, PosixConsoleCharset,
                         ::testing::Values(LocaleCase{nullptr, nullptr, "en_GB.UTF-8", true},
                                           LocaleCase{"", "", "de_DE.utf8", true},
                                           LocaleCase{"C", nullptr, "en_GB.UTF-8", false},
                                           LocaleCase{nullptr, "POSIX", "en_GB.UTF-8", false},
                                           LocaleCase{nullptr, "C.UTF-8", "C", true},
                                           LocaleCase{nullptr, nullptr, "en_US.ISO-8859-1", false},
                                           LocaleCase{nullptr, nullptr, nullptr, false}));

}  // namespace

namespace {

// Several nodes append to one log at once: every line must arrive whole, none lost.
TEST(PosixPlatform, LinesAppendedByManyProcessesAtOnceStayWhole) {
  test::ScratchDir dir;
  std::filesystem::path log = dir.path() / "QUILBY.LOG";
  constexpr int kWriters = 8, kLines = 200;
  const std::string filler(3000, 'x');  // longer than a pipe's atomic write
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      od::PosixPlatform platform;
      for (int i = 0; i < kLines; ++i) {
        std::string line =
            "writer " + std::to_string(w) + " line " + std::to_string(i) + " " + filler + "\n";
        if (!platform.files().append(log, line, od::Files::Links::Refuse)) ::_exit(1);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(log);
  std::set<std::string> seen;
  for (std::string line; std::getline(in, line);) {
    std::size_t blank = line.rfind(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(line.substr(blank + 1), filler) << "a line was broken: " << line.substr(0, 40);
    EXPECT_TRUE(seen.insert(line.substr(0, blank)).second) << "twice: " << line.substr(0, blank);
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
}

}  // namespace
