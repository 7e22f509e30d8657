// Signals are process-wide: every case that raises one runs in a child of its own, which reports
// what it saw as a line of text.
#include "platform/posix/posix_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/posix/posix_platform.h"

namespace {

using od::LineRequest;
using od::PosixPlatform;
using od::ReadStatus;

// Steady rather than wall time, so a clock adjustment during a test cannot distort an elapsed
// time. Only differences between two calls mean anything.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The strings must match the expected fields of the StopCase tables, since the reports are
// compared as text.
const char* name_of(ReadStatus status) {
  switch (status) {
    case ReadStatus::Data:
      return "Data";
    case ReadStatus::Timeout:
      return "Timeout";
    case ReadStatus::Hangup:
      return "Hangup";
    case ReadStatus::Terminated:
      return "Terminated";
  }
  return "?";
}

// How the child talks to the test: "ready" once it is about to wait, then its report.
class Child {
 public:
  explicit Child(int ready_fd, int report_fd) : ready_fd_(ready_fd), report_fd_(report_fd) {}
  // One byte is enough: run_child reads exactly one before it calls when_ready.
  void ready() { [[maybe_unused]] ssize_t n = ::write(ready_fd_, "r", 1); }
  void report(const std::string& text) {
    [[maybe_unused]] ssize_t n = ::write(report_fd_, text.data(), text.size());
  }

 private:
  int ready_fd_;
  int report_fd_;
};

// Forks; the child runs `body`, the parent runs `when_ready` once the child is waiting and then
// returns the child's report (with how it died, if it did not end normally).
std::string run_child(const std::function<void(Child&)>& body,
                      const std::function<void(pid_t)>& when_ready) {
  int ready[2], report[2];
  if (::pipe(ready) != 0 || ::pipe(report) != 0) return "no pipes";
  // Buffered output would otherwise be copied into the child and printed twice when a body leaves
  // through std::exit, which flushes.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(report[0]);
    ::alarm(20);  // a child stuck in a wait dies instead of hanging the test
    Child child(ready[1], report[1]);
    // The body's locals, a platform among them, are destroyed when it returns. The _exit after it
    // then skips the exit handlers and buffers inherited from the test runner.
    body(child);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(report[1]);
  pollfd p{ready[0], POLLIN, 0};
  char byte;
  // A child that ends without calling ready() closes the pipe: poll still returns 1, but read
  // gives 0, so when_ready is skipped and no signal is sent.
  if (::poll(&p, 1, 10'000) == 1 && ::read(ready[0], &byte, 1) == 1) when_ready(pid);
  std::string text;
  char buffer[256];
  // Reads until end of file, which comes only when no write end is left open. That is why the
  // parent closed its own copy above; keeping it would block this loop forever.
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ::close(report[0]);
  // An abnormal death changes the text, so a plain EXPECT_EQ on the report catches it even if the
  // child had already reported: "alive" would become "alive [killed by signal 13]".
  if (WIFSIGNALED(status)) text += " [killed by signal " + std::to_string(WTERMSIG(status)) + "]";
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    text += " [exit " + std::to_string(WEXITSTATUS(status)) + "]";
  }
  return text;
}

// Owns both ends and closes them in the destructor, so it must not be copied. The parent's copy
// stays open past the child's death, which lets a test inspect the modes the child left behind.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() {
    ::openpty(&master, &slave, nullptr, nullptr, nullptr);
    termios modes{};
    ::tcgetattr(slave, &modes);
    // Starts from known cooked modes, so that finding these bits cleared later proves the platform
    // changed them.
    modes.c_lflag |= ECHO | ICANON | ISIG;
    modes.c_oflag |= OPOST;
    ::tcsetattr(slave, TCSANOW, &modes);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // Modes belong to the terminal, not to a process, so the parent sees here what the child has
  // set.
  tcflag_t lflag() const {
    termios modes{};
    ::tcgetattr(slave, &modes);
    return modes.c_lflag;
  }
};

PosixPlatform::Options stdio_on(int fd) {
  PosixPlatform::Options options;
  options.stdin_fd = options.stdout_fd = fd;
  return options;
}

// The name becomes the suffix of the generated test's name, so it must be unique within a suite
// and made of letters, digits or underscores.
struct StopCase {
  const char* name;
  int signal;
  const char* expected;
};

class PosixSignalsDuringRead : public ::testing::TestWithParam<StopCase> {};

// The BBS's signal reaches a door blocked at a prompt: the read ends with it, later reads
// repeat it, and the ordinary way out puts the terminal back.
TEST_P(PosixSignalsDuringRead, EndTheWaitAndTheTerminalIsRestored) {
  Pty pty;
  tcflag_t cooked = pty.lflag();
  tcflag_t during = 0;
  std::string report = run_child(
      [&](Child& child) {
        PosixPlatform platform(stdio_on(pty.slave));
        od::Line& line = platform.open_line({});
        // Sent just before the read starts, so the signal may land in between. The test holds only
        // if a signal arriving in that gap is remembered.
        child.ready();
        std::uint8_t buffer[16];
        std::string text = name_of(line.read(buffer, -1).status);
        std::int64_t start = now_ms();
        // Allowed five seconds but expected within half a second: the stop must be remembered, not
        // waited for again.
        text += std::string(" ") + name_of(line.read(buffer, 5000).status);
        text += now_ms() - start < 500 ? " at once" : " late";
        child.report(text);
      },
      [&](pid_t pid) {
        // Sampled before the kill, because the child restores the terminal on its way out.
        during = pty.lflag();
        ::kill(pid, GetParam().signal);
      });
  // For SIGHUP the whole report must be "Hangup Hangup at once".
  EXPECT_EQ(report, std::string(GetParam().expected) + " " + GetParam().expected + " at once");
  EXPECT_EQ(during & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(pty.lflag(), cooked);
}

INSTANTIATE_TEST_SUITE_P(PosixStops, PosixSignalsDuringRead,
                         ::testing::Values(StopCase{"Hup", SIGHUP, "Hangup"},
                                           StopCase{"Term", SIGTERM, "Terminated"},
                                           StopCase{"Int", SIGINT, "Terminated"},
                                           StopCase{"Quit", SIGQUIT, "Terminated"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fixture of its own, because an instantiation applies to every TEST_P of its fixture; sharing
// one would run both tests with both tables.
class PosixSignalsDuringPause : public ::testing::TestWithParam<StopCase> {};

TEST_P(PosixSignalsDuringPause, CutThePauseShortAndTheNextReadTellsWhich) {
  std::string report = run_child(
      [](Child& child) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        PosixPlatform platform;
        // The other end, fds[1], stays open, so a "Hangup" here comes from the signal and not from
        // the socket closing.
        od::Line& line = platform.open_line({LineRequest::Kind::Socket, fds[0], 0});
        child.ready();
        std::int64_t start = now_ms();
        bool finished = platform.clock().pause(10'000);
        std::string text = finished ? "paused" : "cut";
        text += now_ms() - start < 2000 ? " soon" : " late";
        std::uint8_t buffer[16];
        text += std::string(" ") + name_of(line.read(buffer, 5000).status);
        // The read has already reported the stop, yet this pause must be cut as well: reporting
        // does not use the stop up.
        text += platform.clock().pause(10'000) ? " paused" : " cut";
        child.report(text);
      },
      [&](pid_t pid) { ::kill(pid, GetParam().signal); });
  EXPECT_EQ(report, std::string("cut soon ") + GetParam().expected + " cut");
}

INSTANTIATE_TEST_SUITE_P(PosixStops, PosixSignalsDuringPause,
                         ::testing::Values(StopCase{"Hup", SIGHUP, "Hangup"},
                                           StopCase{"Term", SIGTERM, "Terminated"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PosixSignals, AStopSignalEndsAWriteTheCallerDoesNotTake) {
  std::string report = run_child(
      [](Child& child) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        PosixPlatform platform;  // the full wait for a stuck caller: far longer than the test
        od::Line& line = platform.open_line({LineRequest::Kind::Socket, fds[0], 0});
        std::string flood(64 * 1024, 'x');
        // Nobody reads fds[1], so this fills the socket until send fails instead of blocking. The
        // write below then has no room to finish in.
        while (::send(fds[0], flood.data(), flood.size(), MSG_DONTWAIT) > 0) {
        }
        child.ready();
        std::int64_t start = now_ms();
        std::string text = line.write(flood) ? "written" : "given up";
        text += now_ms() - start < 2000 ? " soon " : " late ";
        std::uint8_t buffer[16];
        text += name_of(line.read(buffer, 5000).status);
        child.report(text);
      },
      [](pid_t pid) { ::kill(pid, SIGTERM); });
  EXPECT_EQ(report, "given up soon Terminated");
}

TEST(PosixSignals, ExitWithoutUnwindingStillRestoresTheTerminal) {
  Pty pty;
  tcflag_t cooked = pty.lflag();
  std::string report = run_child(
      [&](Child& child) {
        PosixPlatform platform(stdio_on(pty.slave));
        platform.open_line({});
        // Opening the line is what turns echo off. No ready() is sent, as this case needs no
        // signal.
        child.report((pty.lflag() & ECHO) ? "cooked" : "raw");
        std::exit(0);  // main's locals are never destroyed on this way out
      },
      [](pid_t) {});
  EXPECT_EQ(report, "raw");
  // The platform's destructor did not run, so the restoring must come from something std::exit
  // does run.
  EXPECT_EQ(pty.lflag(), cooked);
}

TEST(PosixSignals, AConsoleNobodyReadsDoesNotKillTheDoor) {
  std::string report = run_child(
      [](Child& child) {
        int fds[2];
        ::pipe(fds);
        ::close(fds[0]);  // the BBS stopped reading the door's log
        PosixPlatform::Options options;
        options.console_fd = fds[1];
        PosixPlatform platform(options);
        // Writing to a pipe without a reader raises SIGPIPE, which kills a process by default;
        // then "alive" would never be reported.
        platform.console("quilby: still here\n");
        child.report("alive");
      },
      [](pid_t) {});
  EXPECT_EQ(report, "alive");
}

// Runs in the test process itself, since it only queries the dispositions and raises nothing.
TEST(PosixSignals, DispositionsComeBackWhenThePlatformGoes) {
  struct sigaction before_hup {
  }, before_pipe{}, during_hup{}, during_pipe{}, after_hup{}, after_pipe{};
  ::sigaction(SIGHUP, nullptr, &before_hup);
  ::sigaction(SIGPIPE, nullptr, &before_pipe);
  {
    // No line is opened: construction alone must install the handlers, and the end of this block
    // must undo them.
    PosixPlatform platform;
    ::sigaction(SIGHUP, nullptr, &during_hup);
    ::sigaction(SIGPIPE, nullptr, &during_pipe);
  }
  ::sigaction(SIGHUP, nullptr, &after_hup);
  ::sigaction(SIGPIPE, nullptr, &after_pipe);
  EXPECT_NE(during_hup.sa_handler, before_hup.sa_handler);
  EXPECT_EQ(during_pipe.sa_handler, SIG_IGN);
  EXPECT_EQ(after_hup.sa_handler, before_hup.sa_handler);
  EXPECT_EQ(after_pipe.sa_handler, before_pipe.sa_handler);
}

TEST(PosixSignals, OnlyOneWatchAtATime) {
  // Still alive when the second is constructed, which must therefore throw. Signal dispositions
  // are shared by the whole process.
  od::SignalWatch first;
  EXPECT_THROW(od::SignalWatch second, std::logic_error);
}

}  // namespace
