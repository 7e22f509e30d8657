/*
 * Checks what the platform offers beside the line's own traffic: clock, console text, start
 * directory, environment, locale, watchdog and files. Most tests call the platform in the test
 * process and compare with the C library or the file system. Those that need concurrent writers, a
 * process that gets ended, or fewer rights fork a child instead. The children leave through _exit,
 * so they never run the test runner's own cleanup, and the parent judges them by exit status and
 * by what they left in a pipe or a scratch directory.
 */
#include "platform/posix/posix_platform.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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
  // The C library counts months from 0 and years from 1900, while DosDate holds them as written:
  // tm_mon 2 is month 3, and tm_year 100 is 2000. Both count weekdays from Sunday as 0.
  EXPECT_EQ(date.day, local.tm_mday);
  EXPECT_EQ(date.month, local.tm_mon + 1);
  EXPECT_EQ(date.year, local.tm_year + 1900);
  EXPECT_EQ(date.dayofweek, local.tm_wday);
  // The two times are read a moment apart, hence the tolerance of two seconds.
  EXPECT_NEAR(clock.seconds(), now, 2);
}

TEST(PosixClock, PauseWaitsAndLeavesTheCallersKeysUnread) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  PosixPlatform platform;
  od::Line& line = platform.open_line({od::LineRequest::Kind::Socket, fds[0], 0});
  // The key is waiting before the pause begins, so a pause that woke on input would return early
  // and fail the lower bound below.
  ASSERT_EQ(::write(fds[1], "k", 1), 1);
  od::Clock& clock = platform.clock();
  std::int64_t start = clock.monotonic_ms();
  EXPECT_TRUE(clock.pause(80));
  std::int64_t waited = clock.monotonic_ms() - start;
  EXPECT_GE(waited, 80);
  EXPECT_LT(waited, 1000);
  EXPECT_TRUE(clock.pause(0));
  std::uint8_t buffer[8];
  // A timeout of 0 takes only what has already arrived, which proves that the pause left the byte
  // in the socket.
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
  // One read is enough, because the 21 bytes fit in the pipe and were written before console
  // returned. The comparison is exact, so nothing may be added to the text or cut from it.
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
    // One terminal serves as input, output and console, as when somebody runs the door from a
    // shell.
    options.stdin_fd = options.stdout_fd = options.console_fd = slave;
    PosixPlatform platform(options);
    platform.open_line({});  // a local session: the console is the caller's terminal, now raw
    platform.console("one\ntwo\r\n");
    char buffer[64];
    ssize_t n = ::read(master, buffer, sizeof buffer);
    // Raw mode turns off the terminal's own LF to CR LF translation, so console has to add the CR.
    // "one\n" gains one, while "two\r\n" already has its CR and must not get a second.
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "one\r\ntwo\r\n");
  }
  ::close(master);
  ::close(slave);
}

TEST(PosixPlatform, StartDirIsTheDirectoryAtConstruction) {
  std::filesystem::path here = std::filesystem::current_path();
  PosixPlatform platform;
  // Moves the process after the platform is built, so a start_dir that asked for the current
  // directory only when called would give the wrong one.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
  std::filesystem::path seen = platform.start_dir();
  // Put back before the check, so that a failure does not leave later tests in the temporary
  // directory.
  std::filesystem::current_path(here);
  EXPECT_EQ(seen, here);
}

TEST(PosixPlatform, GetenvTellsUnsetFromEmpty) {
  PosixPlatform platform;
  ::setenv("QUILBY_TEST_EMPTY", "", 1);
  ::unsetenv("QUILBY_TEST_UNSET");
  // A variable set to nothing gives an optional that holds an empty string; an unset one gives no
  // value. Callers can therefore tell the two apart.
  EXPECT_EQ(platform.getenv("QUILBY_TEST_EMPTY"), std::optional<std::string>(""));
  EXPECT_EQ(platform.getenv("QUILBY_TEST_UNSET"), std::nullopt);
  ::unsetenv("QUILBY_TEST_EMPTY");
}

// One setting of the three locale variables and the answer expected for it. A null pointer means
// the variable is unset, which is not the same as an empty string.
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
    // Copied into a string, because the pointer from getenv may no longer be good once setenv or
    // unsetenv has changed the variable.
    if (const char* old = std::getenv(names[i])) saved[i] = old;
    if (values[i]) {
      ::setenv(names[i], values[i], 1);
    } else {
      ::unsetenv(names[i]);
    }
  }
  // The platform is built and asked while the case's variables are in force. The check waits until
  // the old ones are back, so a failure does not leak a locale into other tests.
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

// LC_ALL outranks LC_CTYPE, which outranks LANG, and an empty value is passed over like an unset
// one. So "C" in LC_ALL gives false although LANG names UTF-8, and two empty strings let LANG
// decide. Both "UTF-8" and "utf8" count as spellings of the charset.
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
  // 8 writers of 200 lines each make 1600 lines, the number counted at the end.
  constexpr int kWriters = 8, kLines = 200;
  const std::string filler(3000, 'x');  // longer than a pipe's atomic write
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // Each child builds its own platform after the fork, as separate nodes would, so the writers
      // share nothing but the log's path.
      od::PosixPlatform platform;
      std::string error;
      for (int i = 0; i < kLines; ++i) {
        std::string line =
            "writer " + std::to_string(w) + " line " + std::to_string(i) + " " + filler + "\n";
        if (!platform.files().append(log, line, od::Files::Links::Refuse, error)) ::_exit(1);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  // Every writer must have ended before the log is read, or lines still on their way would count
  // as lost.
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
    // The insert reports false in second when the key is already there, which catches a line
    // written twice.
    EXPECT_TRUE(seen.insert(line.substr(0, blank)).second) << "twice: " << line.substr(0, blank);
  }
  // With duplicates ruled out above, 1600 different keys mean that no line was lost.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
}

}  // namespace

namespace {

// Reads until end of file, which a pipe gives only when every copy of its write end is closed. The
// caller must close its own copy first, or this never returns.
std::string read_all(int fd) {
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The last word on a save stuck in the file system: the watchdog ends the process while the
// door's own thread is still blocked, with its code and its text on the console; let go in time,
// it does nothing.
TEST(PosixPlatform, AWatchdogEndsTheProcessWithItsCodeAndWordsUnlessLetGoInTime) {
  // The expected status is the child's exit code, and said is everything that reaches the console.
  // It holds the "quilby: " in front and the newline behind, neither of which is in the text
  // passed to say.
  struct Case {
    const char* what;
    bool let_go;
    int status;
    std::string said;
  };
  const Case kCases[] = {
      {"blocked past its time", false, 11, "quilby: lost: Money 1 -> 2\n"},
      {"let go in time", true, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The first pipe carries the child's console text back to the parent; the second never gets a
    // byte and serves only to block a reader.
    int console[2], never[2];
    ASSERT_EQ(::pipe(console), 0);
    ASSERT_EQ(::pipe(never), 0);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(console[0]);
      PosixPlatform::Options options;
      options.console_fd = console[1];
      PosixPlatform platform(options);
      // Made in the child, so that it is the child it ends and not the test runner. It has 200 ms
      // before it ends the process with code 11.
      auto watchdog = platform.watchdog(200, 11);
      watchdog->say("lost: Money 1 -> 2");
      if (c.let_go) {
        // Destroying the watchdog lets it go. The 400 ms wait after it outlasts the 200 ms limit,
        // so one that was still armed would end the child with 11 instead of 0.
        watchdog.reset();
        ::poll(nullptr, 0, 400);
        ::_exit(0);
      }
      // The child holds its own copy of the pipe's write end, so the read cannot see end of file
      // and stays blocked. Exit code 3 would mean that it came back after all.
      char byte = 0;
      (void)!::read(never[0], &byte, 1);  // nobody writes: blocked, as in a stalled write
      ::_exit(3);
    }
    ::close(console[1]);
    // Returns once the child has ended, since the parent has just closed its own write end.
    std::string said = read_all(console[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto took = std::chrono::steady_clock::now() - started;
    ::close(console[0]);
    ::close(never[0]);
    ::close(never[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(said, c.said);
    if (!c.let_go) {
      // The lower bound shows that the watchdog did not fire early, the upper one that the blocked
      // read did not hold it up.
      EXPECT_GE(took, std::chrono::milliseconds(200));
      EXPECT_LT(took, std::chrono::milliseconds(2000));
    }
  }
}

// Reads in binary, so line ends are compared as they are stored. A file that cannot be opened
// gives an empty string.
std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists the names in one directory without going into those below it. Links count by their own
// name, even dangling ones, and a temporary file left behind would show up as an extra entry.
std::set<std::string> names_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A link planted in the game directory in the place of one of the door's own files is refused,
// what it names is left alone, and nothing is made where a dangling one points; a link the
// sysop chose (PLAYER.DAT, a LogFileName) is followed.
TEST(PosixFiles, TheDoorsOwnFilesRefuseALinkInTheirPlaceWhereOthersFollowIt) {
  test::ScratchDir dir;
  od::PosixFiles files;
  const std::filesystem::path victim = dir.path() / "victim";
  dir.write("victim", "precious\n");
  std::filesystem::create_symlink(victim, dir.path() / "QUILBY.DAT");
  std::filesystem::create_symlink(victim, dir.path() / "QUILBY.LOG");
  std::filesystem::create_symlink(dir.path() / "nowhere", dir.path() / "GONE.LOG");

  // A refusal is reported apart from a missing file: missing stays false and error says why, so a
  // caller does not take the link for a free name.
  od::Files::Opened refused =
      files.open(dir.path() / "QUILBY.DAT", od::Files::Mode::ReadWrite, od::Files::Links::Refuse);
  EXPECT_FALSE(refused.file);
  EXPECT_FALSE(refused.missing);
  EXPECT_EQ(refused.error, "a symbolic link, which the door will not write through");
  EXPECT_TRUE(
      files.open(dir.path() / "QUILBY.DAT", od::Files::Mode::ReadWrite, od::Files::Links::Follow)
          .file);
  std::string error;
  EXPECT_FALSE(
      files.append(dir.path() / "QUILBY.LOG", "forged\n", od::Files::Links::Refuse, error));
  EXPECT_EQ(error, "a symbolic link, which the door will not write through");
  EXPECT_FALSE(files.append(dir.path() / "GONE.LOG", "forged\n", od::Files::Links::Refuse, error));
  // Checked after both refused appends, so neither may have written through its link.
  EXPECT_EQ(contents(victim), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));
  // The target does not exist, but the name itself is taken by the link, so create answers Exists
  // and does not make the file the link points to.
  EXPECT_EQ(files.create(dir.path() / "GONE.LOG", "new", error), od::Files::Created::Exists);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "nowhere"));

  // The same links as above, now with Follow: the first append lands in victim, and the second
  // makes the file the dangling link names.
  EXPECT_TRUE(files.append(dir.path() / "QUILBY.LOG", "a line\n", od::Files::Links::Follow, error));
  EXPECT_EQ(contents(victim), "precious\na line\n");
  EXPECT_TRUE(files.append(dir.path() / "GONE.LOG", "first\n", od::Files::Links::Follow, error));
  EXPECT_EQ(contents(dir.path() / "nowhere"), "first\n");
  EXPECT_EQ(names_in(dir.path()),
            (std::set<std::string>{"GONE.LOG", "QUILBY.DAT", "QUILBY.LOG", "nowhere", "victim"}));
}

// Drops root, when the tests run as root, so that file permissions hold as for a sysop's door.
int as_unprivileged_user(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Code 100 marks a failed change of user, apart from the 0 or 1 of the body.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives 128 plus the signal's number, as a shell reports it: signal 9
  // becomes 137. It cannot pass for a success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The drop file's write-back: through a link to the file it names, the link kept, so a BBS that
// links its drop file reads the new time; and into the file itself where the node directory
// takes no new file though the drop file may be written.
TEST(PosixFiles, AReplaceGoesThroughALinkAndInPlaceWhereNothingCanBeMadeBesideIt) {
  test::ScratchDir dir;
  od::PosixFiles files;
  std::filesystem::create_directories(dir.path() / "bbs");
  std::filesystem::create_directories(dir.path() / "node");
  dir.write("bbs/DOOR.SYS", "old bytes, a longer file\n");
  // Read and write for the owner and read for the group, which is 0640. The check after the
  // replace expects just these bits, so a file made afresh with default rights would show.
  std::filesystem::permissions(dir.path() / "bbs" / "DOOR.SYS",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_read);
  std::filesystem::create_symlink(dir.path() / "bbs" / "DOOR.SYS",
                                  dir.path() / "node" / "DOOR.SYS");
  std::string error;
  ASSERT_TRUE(files.replace(dir.path() / "node" / "DOOR.SYS", "new bytes\n", error)) << error;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "node" / "DOOR.SYS"));
  EXPECT_EQ(contents(dir.path() / "bbs" / "DOOR.SYS"), "new bytes\n");
  EXPECT_EQ(std::filesystem::status(dir.path() / "bbs" / "DOOR.SYS").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  // The exact lists show that no temporary file stays in either directory, neither beside the
  // target nor beside the link.
  EXPECT_EQ(names_in(dir.path() / "bbs"), std::set<std::string>{"DOOR.SYS"});
  EXPECT_EQ(names_in(dir.path() / "node"), std::set<std::string>{"DOOR.SYS"});

  // A node directory the door may not write, a drop file it may.
  std::filesystem::create_directories(dir.path() / "locked");
  // The old text is 25 bytes and the new one 10, so a write into the same file has to cut off the
  // rest; otherwise the tail of the old text would remain.
  dir.write("locked/DOOR.SYS", "old bytes, a longer file\n");
  // Opens the scratch directory to everybody, so that the unprivileged child can reach the locked
  // one inside it.
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  // Others may enter and list this directory, but only the owner may make files in it. That rules
  // out a new file renamed over the old one for the unprivileged child.
  std::filesystem::permissions(dir.path() / "locked", std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_read |
                                                          std::filesystem::perms::others_exec);
  // Others may read and write the file itself, which leaves writing in place as the way open to
  // the child.
  std::filesystem::permissions(
      dir.path() / "locked" / "DOOR.SYS",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
          std::filesystem::perms::others_read | std::filesystem::perms::others_write);
  const std::filesystem::path drop = dir.path() / "locked" / "DOOR.SYS";
  // The body's result becomes the child's exit code: 0 when the replace worked, 1 when it was
  // refused. The reason in why stays in the child.
  EXPECT_EQ(as_unprivileged_user([&] {
              std::string why;
              return files.replace(drop, "new bytes\n", why) ? 0 : 1;
            }),
            0);
  EXPECT_EQ(contents(drop), "new bytes\n");
  EXPECT_EQ(names_in(dir.path() / "locked"), std::set<std::string>{"DOOR.SYS"});
}

}  // namespace
