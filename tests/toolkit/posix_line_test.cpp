/*
 * Drives the platform's line over real descriptors and checks what each end sees. A test makes a
 * socket pair, pipe or pseudo-terminal, hands one end to a PosixPlatform, opens the line with
 * open_line, and plays the caller at the other end with plain reads and writes. The descriptor
 * holders are declared before the platform, so they outlive it: its destructor can still put
 * terminal modes back, and the tests can then look at what it left behind. Line statuses, fallback
 * notes, terminal modes and the blocking flag are the evidence.
 */
#include "platform/posix/posix_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/posix/posix_platform.h"

namespace {

using od::LineRequest;
using od::PosixPlatform;
using od::ReadStatus;

// Read from the steady clock, so that a change of the system time during a test cannot stretch or
// shrink a measured wait.
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Owns both ends of a socket pair. An end of -1 is not held, either because the pair could not be
// made or because the test closed it, and the destructor skips it.
struct Pair {
  int a = -1;
  int b = -1;
  explicit Pair(int type = SOCK_STREAM) {
    int fds[2];
    if (::socketpair(AF_UNIX, type, 0, fds) == 0) {
      a = fds[0];
      b = fds[1];
    }
  }
  ~Pair() {
    if (a >= 0) ::close(a);
    if (b >= 0) ::close(b);
  }
  // Sets b back to -1 after closing it; otherwise the destructor would close the same number
  // again, which may by then belong to another descriptor.
  void close_b() {
    ::close(b);
    b = -1;
  }
};

// Follows the same -1 rule as Pair. Tests that close an end themselves must store -1 in it, or the
// destructor closes that number a second time.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe(fds) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// The slave end is given to the platform as its terminal, and the master end plays the caller's
// side of it.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty() { ::openpty(&master, &slave, nullptr, nullptr, nullptr); }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
};

// Polls before reading, so that output which never comes fails a comparison instead of hanging the
// test. It returns what a single read gives, at most 256 bytes; timeout, end of file and error all
// come back as an empty string.
std::string read_some(int fd, int timeout_ms = 2000) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return {};
  char buffer[256];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// Does one line.read and returns its bytes, whether or not they end a line of text. A timeout or
// hangup becomes "<no data>", which shows up plainly in a failed comparison.
std::string read_line(od::Line& line, int timeout_ms = 2000) {
  std::uint8_t buffer[256];
  od::ReadResult result = line.read(buffer, timeout_ms);
  if (result.status != ReadStatus::Data) return "<no data>";
  return std::string(reinterpret_cast<char*>(buffer), result.size);
}

// O_NONBLOCK belongs to the open file description, not to the descriptor number, so setting it
// would also change the socket or terminal for the BBS that shares it. That is why several tests
// check it.
bool is_nonblocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// Options for a line on the given pair of descriptors. write_wait_ms bounds how long a write waits
// for a caller who takes nothing; the long default keeps it out of the way of tests that are not
// about it.
PosixPlatform::Options stdio_on(int in, int out, int write_wait_ms = 30'000) {
  PosixPlatform::Options options;
  options.stdin_fd = in;
  options.stdout_fd = out;
  options.write_wait_ms = write_wait_ms;
  return options;
}

TEST(PosixSocketLine, CarriesBytesBothWaysAndLeavesTheSocketBlocking) {
  Pair pair;
  PosixPlatform platform;
  od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.a, 0});
  EXPECT_FALSE(platform.line_fallback().has_value());

  // A byte above 127 and a bare CR must pass unchanged, so the line neither interprets nor
  // translates what the caller sends.
  ASSERT_EQ(::write(pair.b, "hi\xFF\r", 4), 4);
  EXPECT_EQ(read_line(line), "hi\xFF\r");
  ASSERT_TRUE(line.write("out\n"));
  EXPECT_EQ(read_some(pair.b), "out\n");
  EXPECT_FALSE(is_nonblocking(pair.a));
}

TEST(PosixSocketLine, TimesOutWhenTheCallerIsSilent) {
  Pair pair;
  PosixPlatform platform;
  od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.a, 0});
  std::uint8_t buffer[16];
  std::int64_t start = now_ms();
  EXPECT_EQ(line.read(buffer, 150).status, ReadStatus::Timeout);
  std::int64_t waited = now_ms() - start;
  // The lower bound allows 10 ms less than the 150 asked for, and the upper one leaves room for a
  // busy machine while still catching a wait that ignores the timeout.
  EXPECT_GE(waited, 140);
  EXPECT_LT(waited, 1000);
  // A timeout of 0 asks only what is there already and reports Timeout when nothing is.
  EXPECT_EQ(line.read(buffer, 0).status, ReadStatus::Timeout);
}

TEST(PosixSocketLine, PeerCloseIsAHangupForGood) {
  Pair pair;
  PosixPlatform platform;
  od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.a, 0});
  ASSERT_EQ(::write(pair.b, "k", 1), 1);
  pair.close_b();
  EXPECT_EQ(read_line(line), "k");  // what the caller sent before leaving still counts

  std::uint8_t buffer[16];
  std::int64_t start = now_ms();
  EXPECT_EQ(line.read(buffer, 5000).status, ReadStatus::Hangup);
  EXPECT_EQ(line.read(buffer, 5000).status, ReadStatus::Hangup);
  // A timeout of -1 would wait without limit on a live line. The 500 ms bound below covers all
  // three reads, so none of them may sit out its timeout once the peer is gone.
  EXPECT_EQ(line.read(buffer, -1).status, ReadStatus::Hangup);
  EXPECT_LT(now_ms() - start, 500);
  EXPECT_FALSE(line.write("anyone there?"));
}

TEST(PosixSocketLine, WriteToAGoneCallerFailsAndTheDoorLivesOn) {
  Pair pair;
  PosixPlatform platform;
  od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.a, 0});
  pair.close_b();
  // No read has come first, so the line has to learn of the loss from the write itself. The write
  // must return false without a SIGPIPE ending the process.
  EXPECT_FALSE(line.write("bye"));
  std::uint8_t buffer[16];
  EXPECT_EQ(line.read(buffer, 1000).status, ReadStatus::Hangup);
}

TEST(PosixSocketLine, TheSharedSocketOutlivesThePlatform) {
  Pair pair;
  {
    // The inner block destroys the platform before the checks that follow, which use both ends of
    // the socket directly.
    PosixPlatform platform;
    od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.a, 0});
    ASSERT_TRUE(line.write("x"));
  }
  EXPECT_EQ(read_some(pair.b), "x");
  // Neither closed nor shut down: the BBS can go on using it both ways.
  ASSERT_EQ(::write(pair.a, "bbs", 3), 3);
  EXPECT_EQ(read_some(pair.b), "bbs");
  ASSERT_EQ(::write(pair.b, "back", 4), 4);
  EXPECT_EQ(read_some(pair.a), "back");
  EXPECT_FALSE(is_nonblocking(pair.a));
}

TEST(PosixSocketLine, ALongTextArrivesWholeThroughASmallBuffer) {
  Pair pair;
  // A small send buffer cannot take the whole text in one go, so the line has to carry on from
  // where each partial write stopped.
  int small = 4096;
  ::setsockopt(pair.a, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::string text;
  // Counting numbers ("0,1,2,...") make each stretch of text different, so a piece lost, sent
  // twice or out of order spoils the comparison. A uniform filler would hide a swap.
  for (int i = 0; text.size() < 1'000'000; ++i) text += std::to_string(i) + ",";

  std::string received;
  // Must run beside the write, which can finish only as the other end is drained. The main thread
  // looks at received only after join, so the string needs no lock.
  std::thread reader([&] {
    char buffer[1000];  // slower than the writer: the writes come back partial
    while (received.size() < text.size()) {
      ssize_t n = ::read(pair.b, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  PosixPlatform platform;
  od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.a, 0});
  EXPECT_TRUE(line.write(text));
  reader.join();
  // Compared inside EXPECT_TRUE, so a failure does not print two strings of a megabyte each.
  EXPECT_TRUE(received == text);
}

TEST(PosixSocketLine, ACallerWhoTakesNothingEndsTheWriteAfterTheWait) {
  Pair pair;
  PosixPlatform platform(stdio_on(0, 1, 200));
  od::Line& line = platform.open_line({LineRequest::Kind::Socket, pair.a, 0});
  // Must be more than the socket buffers hold, since nobody reads pair.b. The write then stalls
  // and gives up after the 200 ms set above.
  std::string text(4'000'000, 'x');
  std::int64_t start = now_ms();
  EXPECT_FALSE(line.write(text));
  std::int64_t waited = now_ms() - start;
  EXPECT_GE(waited, 190);
  EXPECT_LT(waited, 3000);
  std::uint8_t buffer[16];
  // Giving up on a write ends the line for reading too: the peer is still open, yet the read
  // reports a hangup instead of waiting.
  EXPECT_EQ(line.read(buffer, 1000).status, ReadStatus::Hangup);
}

TEST(PosixStdioLine, WriteToAClosedPipeFailsWithoutSigpipe) {
  Pipe in, out;
  ::close(out.read);
  out.read = -1;
  PosixPlatform platform(stdio_on(in.read, out.write));
  // An empty request names no descriptor, so the line opens on the standard input and output from
  // the options.
  od::Line& line = platform.open_line({});
  EXPECT_FALSE(line.write("nobody reads this"));  // a SIGPIPE would end the test binary here
}

TEST(PosixStdioLine, EndOfInputIsAHangup) {
  Pipe in, out;
  PosixPlatform platform(stdio_on(in.read, out.write));
  od::Line& line = platform.open_line({});
  ASSERT_EQ(::write(in.write, "y", 1), 1);
  ::close(in.write);
  in.write = -1;
  EXPECT_EQ(read_line(line), "y");
  std::uint8_t buffer[16];
  EXPECT_EQ(line.read(buffer, 1000).status, ReadStatus::Hangup);
  EXPECT_EQ(line.read(buffer, 1000).status, ReadStatus::Hangup);
  // The output pipe still has its reader, but the end of input has ended the whole line, so the
  // write is refused.
  EXPECT_FALSE(line.write("the line is over"));
}

constexpr int kClosedFd = 1021;  // far above anything a test process opens

// A way to make a descriptor that cannot serve as the caller's socket. It is a function, not a
// number, so that the descriptor is made inside the running test and not when the cases are
// registered. The text in what becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
struct Unusable {
  const char* what;
  int (*make)(Pipe& pipe);
};

class PosixLineFallback : public ::testing::TestWithParam<Unusable> {};

TEST_P(PosixLineFallback, ASocketThatIsNoneFallsBackToStandardIo) {
  // Only the pipe case uses spare. It hands out a duplicate, so closing fd at the end leaves the
  // original for spare's destructor.
  Pipe spare, in, out;
  int fd = GetParam().make(spare);
  PosixPlatform platform(stdio_on(in.read, out.write));
  od::Line& line = platform.open_line({LineRequest::Kind::Socket, fd, 0});
  ASSERT_TRUE(platform.line_fallback().has_value());
  EXPECT_NE(platform.line_fallback()->find("standard input and output"), std::string::npos);
  ASSERT_EQ(::write(in.write, "s", 1), 1);
  EXPECT_EQ(read_line(line), "s");
  ASSERT_TRUE(line.write("t"));
  EXPECT_EQ(read_some(out.read), "t");
  // The test owns what make returned, except for -1 and kClosedFd, which stand for no open
  // descriptor.
  if (fd >= 0 && fd != kClosedFd) ::close(fd);
}

int listening_socket() {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;  // an abstract name, gone with the descriptor
  // The zeroed first byte of sun_path puts the name in Linux's abstract namespace, so no file is
  // made and the text starts at index 1. The process id keeps test binaries running side by side
  // from claiming the same name.
  std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "posix-line-test-%d",
                static_cast<int>(::getpid()));
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 1);
  return fd;
}

// The cases run from no descriptor at all to near misses: a datagram socket has the wrong type,
// and a listening one has the right type but no peer. A check for "is a socket" alone would accept
// both.
INSTANTIATE_TEST_SUITE_P(
    PosixDescriptors, PosixLineFallback,
    ::testing::Values(
        Unusable{"none", [](Pipe&) { return -1; }},
        Unusable{"closed", [](Pipe&) { return ::fcntl(kClosedFd, F_GETFD) < 0 ? kClosedFd : -1; }},
        Unusable{"pipe", [](Pipe& pipe) { return ::dup(pipe.read); }},
        Unusable{"file", [](Pipe&) { return ::memfd_create("not-a-socket", 0); }},
        Unusable{"datagram", [](Pipe&) { return ::socket(AF_UNIX, SOCK_DGRAM, 0); }},
        Unusable{"listening", [](Pipe&) { return listening_socket(); }}),
    [](const auto& info) { return std::string(info.param.what); });

// The read end of a pipe is open and readable but has no terminal modes to set, so the serial
// request has to end on standard input and output.
TEST(PosixSerialLine, ADescriptorThatIsNoTerminalFallsBackToStandardIo) {
  Pipe in, out, other;
  PosixPlatform platform(stdio_on(in.read, out.write));
  od::Line& line = platform.open_line({LineRequest::Kind::Serial, other.read, 0});
  ASSERT_TRUE(platform.line_fallback().has_value());
  ASSERT_EQ(::write(in.write, "s", 1), 1);
  EXPECT_EQ(read_line(line), "s");
}

termios modes_of(int fd) {
  termios modes{};
  ::tcgetattr(fd, &modes);
  return modes;
}

// Compares field by field: the flag words, the output rate, and the control characters VMIN, VTIME
// and VINTR. Other control characters are not looked at.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
         a.c_cc[VINTR] == b.c_cc[VINTR] && cfgetospeed(&a) == cfgetospeed(&b);
}

// A terminal as a BBS hands it over: cooked, echoing, Ctrl-C a signal, LF sent as CR LF.
void make_cooked(int fd) {
  termios modes = modes_of(fd);
  modes.c_iflag |= ICRNL | IXON;
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
  // Differs from the 19200 that the serial test asks for, so both the change and the return to the
  // old rate can be seen.
  cfsetspeed(&modes, B9600);
  ::tcsetattr(fd, TCSANOW, &modes);
}

TEST(PosixTerminalLine, StdinTerminalIsRawWhileOpenAndRestoredAfter) {
  Pty pty;
  ASSERT_GE(pty.slave, 0);
  make_cooked(pty.slave);
  termios before = modes_of(pty.slave);
  {
    PosixPlatform platform(stdio_on(pty.slave, pty.slave));
    od::Line& line = platform.open_line({});
    // Taken while the platform is alive; the modes are compared with before only after the block
    // has destroyed it.
    termios raw = modes_of(pty.slave);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_oflag & OPOST, 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | IXON), 0u);

    // Ctrl-C and CR arrive as bytes at once, unechoed; LF goes out untranslated.
    ASSERT_EQ(::write(pty.master, "\x03\r", 2), 2);
    EXPECT_EQ(read_line(line), "\x03\r");
    ASSERT_TRUE(line.write("a\n"));
    EXPECT_EQ(read_some(pty.master), "a\n");
    EXPECT_FALSE(is_nonblocking(pty.slave));
  }
  EXPECT_TRUE(same_modes(modes_of(pty.slave), before));
  EXPECT_FALSE(is_nonblocking(pty.slave));
}

TEST(PosixTerminalLine, ASocketRequestOnTheTerminalFallsBackAndGoesRaw) {
  Pty pty;
  make_cooked(pty.slave);
  termios before = modes_of(pty.slave);
  {
    // Some BBSes name the standard input itself as the socket: it gets what it asked for, and
    // no note about a socket.
    PosixPlatform platform(stdio_on(pty.slave, pty.slave));
    od::Line& line = platform.open_line({LineRequest::Kind::Socket, pty.slave, 0});
    EXPECT_FALSE(platform.line_fallback().has_value());
    EXPECT_EQ(platform.line_description(), "standard input and output (terminal)");
    EXPECT_EQ(modes_of(pty.slave).c_lflag & ECHO, 0u);
    ASSERT_EQ(::write(pty.master, "q", 1), 1);
    EXPECT_EQ(read_line(line), "q");
  }
  EXPECT_TRUE(same_modes(modes_of(pty.slave), before));
}

TEST(PosixTerminalLine, SerialDeviceTakesTheLockedRateAndGetsItsOwnBack) {
  Pty pty;
  make_cooked(pty.slave);
  termios before = modes_of(pty.slave);
  {
    PosixPlatform platform;
    // The third field of the request is the rate, given as a plain number, while termios reports
    // it as a B constant.
    od::Line& line = platform.open_line({LineRequest::Kind::Serial, pty.slave, 19200});
    EXPECT_FALSE(platform.line_fallback().has_value());
    termios during = modes_of(pty.slave);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B19200));
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    ASSERT_TRUE(line.write("ring"));
    EXPECT_EQ(read_some(pty.master), "ring");
  }
  EXPECT_TRUE(same_modes(modes_of(pty.slave), before));
}

TEST(PosixTerminalLine, ClosedMasterIsAHangupForGood) {
  Pty pty;
  PosixPlatform platform(stdio_on(pty.slave, pty.slave));
  od::Line& line = platform.open_line({});
  ::close(pty.master);
  pty.master = -1;
  std::uint8_t buffer[16];
  std::int64_t start = now_ms();
  EXPECT_EQ(line.read(buffer, 5000).status, ReadStatus::Hangup);
  EXPECT_EQ(line.read(buffer, -1).status, ReadStatus::Hangup);
  EXPECT_LT(now_ms() - start, 500);
  EXPECT_FALSE(line.write("gone"));
}

}  // namespace

namespace {

// Standard error is the caller's when it is the line's own terminal, socket or pipe; before the
// line is open, when it is standard output's.
TEST(PosixPlatformConsole, IsTheCallersOnlyWhenItIsTheLinesTerminalSocketOrPipe) {
  Pty pty, other_pty;
  Pair pair;
  Pipe in, out, other;
  int null = ::open("/dev/null", O_RDWR);
  // A second number for the same socket, so the answer has to come from what the descriptors refer
  // to and not from their being equal.
  int socket_again = ::dup(pair.a);
  struct Case {
    const char* what;
    int in, out, console;
    LineRequest request;
    bool before, after;  // console_is_callers() before and after open_line
  };
  // The socket case changes its answer: before open_line the console is compared with standard
  // output, here /dev/null, and afterwards with the line's socket. In the last case all three
  // descriptors are the same, yet the answer stays false because /dev/null is no terminal, socket
  // or pipe.
  const Case kCases[] = {
      {"the terminal", pty.slave, pty.slave, pty.slave, {}, true, true},
      {"another terminal", pty.slave, pty.slave, other_pty.slave, {}, false, false},
      {"a pipe beside the terminal", pty.slave, pty.slave, other.write, {}, false, false},
      {"the output pipe", in.read, out.write, out.write, {}, true, true},
      {"the socket", null, null, socket_again, {LineRequest::Kind::Socket, pair.a, 0}, false, true},
      {"/dev/null with no line", null, null, null, {}, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PosixPlatform::Options options = stdio_on(c.in, c.out);
    options.console_fd = c.console;
    // A fresh platform for each case, so that no line opened for one case colours the "before"
    // answer of the next.
    PosixPlatform platform(options);
    EXPECT_EQ(platform.console_is_callers(), c.before);
    platform.open_line(c.request);
    EXPECT_EQ(platform.console_is_callers(), c.after);
  }
  ::close(null);
  ::close(socket_again);
}

}  // namespace
