// The Windows platform against the real system (under Wine when cross-built): files and their
// locks, the stop path, and the caller's line on a socket as a BBS hands it over, or on pipes.
#include "platform/windows/windows_platform.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "data/locked_file.h"
#include "support/fake_platform.h"

namespace {

using od::WindowsPlatform;

// A connected loopback pair: the BBS's side (handed to the door) and the caller's.
struct SocketPair {
  // INVALID_SOCKET marks a socket as not open, and the destructor closes only the others. A test
  // that closes one of them itself has to put this value back.
  SOCKET door = INVALID_SOCKET;
  SOCKET caller = INVALID_SOCKET;
  SOCKET listener = INVALID_SOCKET;

  SocketPair() {
    WSADATA data{};
    ::WSAStartup(MAKEWORD(2, 2), &data);
    // One thread can build both ends: bind with port 0 lets the system pick a free port,
    // getsockname reads it back into the address, and connect then completes against the listen
    // backlog before accept is called.
    listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname takes this as input and output: the room in the address going in, the bytes used
    // coming out.
    int size = sizeof address;
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    caller = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address);
    door = ::accept(listener, nullptr, nullptr);
  }
  // The sockets go before WSACleanup, which balances the WSAStartup of the constructor. Winsock
  // counts these calls, so a pair does not end Winsock for other users in the process.
  ~SocketPair() {
    for (SOCKET s : {door, caller, listener}) {
      if (s != INVALID_SOCKET) ::closesocket(s);
    }
    ::WSACleanup();
  }
  // SOCKET is wider than int on 64-bit Windows, but Windows handles carry only 32 significant
  // bits, so the cast keeps the value.
  int door_handle() const { return static_cast<int>(door); }
  // Reads the caller's side until at least the wanted count has come, since TCP may deliver one
  // send in several pieces. A closed or failed connection ends the loop early and gives a short
  // string, which the tests see as a wrong size or text. More than the wanted count can come back
  // if more was sent.
  std::string receive(std::size_t want) {
    std::string got;
    char buffer[256];
    while (got.size() < want) {
      int n = ::recv(caller, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

// The caller's line as standard input and output on anonymous pipes, with an output pipe of a
// small buffer so a write that nobody reads soon blocks.
struct Pipes {
  // Declared ahead of the line, so that it is built before the line that is given it and is
  // destroyed after it.
  od::StopWatch stop;
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr;
  std::unique_ptr<od::PipeLine> line;

  // Takes the bound on a blocked write in milliseconds. The line gets the read end of the input
  // pipe and the write end of the output pipe, and the test plays the caller with the two other
  // ends.
  explicit Pipes(int write_wait_ms) {
    ::CreatePipe(&in_read, &in_write, nullptr, 0);
    ::CreatePipe(&out_read, &out_write, nullptr, 4096);
    line = std::make_unique<od::PipeLine>(in_read, out_write, stop, write_wait_ms);
  }
  ~Pipes() {
    // The line goes first, while the handles it was given are still open.
    line.reset();
    for (HANDLE h : {in_read, in_write, out_read, out_write}) {
      if (h != nullptr) ::CloseHandle(h);
    }
  }
  void close_reader() {
    ::CloseHandle(out_read);
    // Cleared so that the destructor does not close the same handle a second time.
    out_read = nullptr;
  }
};

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(WindowsLine, APipeNobodyReadsIsTakenAsGoneOnceItsBoundPasses) {
  Pipes pipes(200);
  auto start = Clock::now();
  // 64 KiB cannot fit a pipe of about 4 KiB that nobody empties, so the write has to block and run
  // into its 200 ms bound.
  EXPECT_FALSE(pipes.line->write(std::string(64 * 1024, 'x')));
  // The lower limit lies 50 ms under the bound to allow for coarse timers. It still shows that the
  // write waited rather than failing at once.
  EXPECT_GE(Clock::now() - start, milliseconds(150));
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  // Once a write has run out of time the hang-up sticks: a further write and a read that could
  // wait 1000 ms must both return within 100 ms together, so neither starts a new wait.
  start = Clock::now();
  EXPECT_FALSE(pipes.line->write("more"));
  std::uint8_t buffer[8];
  EXPECT_EQ(pipes.line->read(buffer, 1000).status, od::ReadStatus::Hangup);
  EXPECT_LT(Clock::now() - start, milliseconds(100));
  // Its writer may still be blocked; the line goes all the same.
  pipes.line.reset();
  // Still measured from the second start, so the limit covers the refused write, the read and the
  // taking down of the line.
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
}

TEST(WindowsLine, AStopEndsAWriteBlockedOnAPipeLongBeforeItsBound) {
  Pipes pipes(od::WindowsLine::kWriteWaitMs);
  std::thread stop([] {
    std::this_thread::sleep_for(milliseconds(100));
    // raise is static and names no watch, yet it must reach the one that this fixture's line was
    // given. The 100 ms before it let the write fill the pipe and block first.
    od::StopWatch::raise(CTRL_BREAK_EVENT);
  });
  auto start = Clock::now();
  EXPECT_FALSE(pipes.line->write(std::string(64 * 1024, 'x')));
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  stop.join();
  std::uint8_t buffer[8];
  // The stop is reported as Terminated, apart from the Hangup that a timed-out pipe gives, and it
  // stays in force for the write after it.
  EXPECT_EQ(pipes.line->read(buffer, 1000).status, od::ReadStatus::Terminated);
  EXPECT_FALSE(pipes.line->write("more"));
}

TEST(WindowsLine, ASlowButSteadyReaderGetsALargeWriteWholeAndInOrder) {
  // The whole write takes longer than the bound: every byte taken starts it afresh.
  Pipes pipes(500);
  // 1 MiB read at most 4096 bytes at a time takes at least 256 reads, and with 5 ms of sleep after
  // each that is about 1.3 s, well over the 500 ms bound.
  std::string sent(1 << 20, '\0');
  // The pattern repeats every 251 bytes, which does not divide 4096, so a lost, doubled or swapped
  // block shifts the bytes and fails the comparison.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i % 251);
  std::string got;
  std::thread reader([&] {
    char buffer[4096];
    DWORD n = 0;
    // The 2 are the closing line break. Stopping by count matters because the write end stays
    // open, so another ReadFile would block and the join below would never return.
    while (got.size() < sent.size() + 2 &&
           ::ReadFile(pipes.out_read, buffer, sizeof buffer, &n, nullptr)) {
      got.append(buffer, n);
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  auto start = Clock::now();
  EXPECT_TRUE(pipes.line->write(sent));
  // Shows that the write really outlasted the bound; without this a fast run would prove nothing
  // about starting the wait afresh.
  EXPECT_GT(Clock::now() - start, milliseconds(500));
  EXPECT_TRUE(pipes.line->write("\r\n"));
  reader.join();
  // Compared inside EXPECT_TRUE so that a failure prints two counts and not two megabytes of text.
  EXPECT_TRUE(got == sent + "\r\n") << got.size() << " bytes came of " << sent.size() + 2;
}

TEST(WindowsLine, APipeWhoseReaderHasGoneIsAHangUpBeforeOrDuringAWrite) {
  for (bool during : {false, true}) {
    SCOPED_TRACE(during ? "closed during the write" : "closed before it");
    Pipes pipes(od::WindowsLine::kWriteWaitMs);
    std::thread hang_up;
    if (during) {
      hang_up = std::thread([&] {
        // Gives the write time to fill the pipe and block, so that the reader goes away in the
        // middle of it.
        std::this_thread::sleep_for(milliseconds(100));
        pipes.close_reader();
      });
    } else {
      pipes.close_reader();
    }
    auto start = Clock::now();
    EXPECT_FALSE(pipes.line->write(std::string(64 * 1024, 'x')));
    EXPECT_LT(Clock::now() - start, milliseconds(2000));
    // Only the second round starts the thread. It must be joined before the pipes it refers to go
    // out of scope.
    if (hang_up.joinable()) hang_up.join();
    EXPECT_FALSE(pipes.line->write("more"));
  }
}

TEST(WindowsFiles, AnExclusiveLockKeepsOtherOpensOutUntilItGoes) {
  test::ScratchDir dir;
  dir.write("PLAYER.DAT", "0123456789");
  od::WindowsFiles files;
  auto holder =
      files.open(dir.path() / "PLAYER.DAT", od::Files::Mode::ReadWrite, od::Files::Links::Follow);
  auto other =
      files.open(dir.path() / "PLAYER.DAT", od::Files::Mode::ReadWrite, od::Files::Links::Follow);
  ASSERT_TRUE(holder.file && other.file);
  std::string error;
  // The first argument chooses the kind of lock: true for exclusive, false for shared. An
  // exclusive one turns away both kinds through another open of the same file, and the refusal is
  // Busy at once rather than a wait.
  ASSERT_EQ(holder.file->try_lock(true, error), od::File::Lock::Held);
  EXPECT_EQ(other.file->try_lock(false, error), od::File::Lock::Busy);
  EXPECT_EQ(other.file->try_lock(true, error), od::File::Lock::Busy);
  // Dropping the file object is what releases the lock, and the open that was refused can then
  // take it without being opened again.
  holder.file.reset();
  EXPECT_EQ(other.file->try_lock(true, error), od::File::Lock::Held);
  const std::uint8_t bytes[] = {'a', 'b'};
  // Two bytes at offset 4 replace the 4 and the 5 of 0123456789, giving 0123ab6789. The length
  // stays at 10, so the write neither cuts nor extends the file.
  EXPECT_TRUE(other.file->write_at(4, bytes, error)) << error;
  std::uint8_t back[10];
  EXPECT_EQ(other.file->read_at(0, back), 10u);
  EXPECT_EQ(std::string(back, back + 10), "0123ab6789");
  EXPECT_EQ(other.file->size(), 10u);
  EXPECT_TRUE(other.file->sync(error)) << error;
}

// The data files' wait for a lock on this system's clock: a lock let go is taken at the next
// try, 20 ms on at most, not after some longer sleep.
TEST(WindowsFiles, ALockLetGoIsTakenWithinATenthOfASecond) {
  test::ScratchDir dir;
  dir.write("PLAYER.DAT", "0123456789");
  od::WindowsFiles files;
  od::WindowsClock clock;
  auto holder =
      files.open(dir.path() / "PLAYER.DAT", od::Files::Mode::ReadWrite, od::Files::Links::Follow);
  std::string error;
  ASSERT_TRUE(holder.file);
  ASSERT_EQ(holder.file->try_lock(false, error), od::File::Lock::Held);  // shared: still in the way
  Clock::time_point released;
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(300));
    // Stamped before the file is dropped, so the time measured below includes the release itself.
    released = Clock::now();
    holder.file.reset();
  });
  quilby::Storage storage{files, clock};
  auto started = Clock::now();
  auto locked = quilby::LockedFile::open(storage, dir.path() / "PLAYER.DAT",
                                         quilby::LockedFile::Open::ReadWrite,
                                         od::Files::Links::Follow, error);
  auto taken = Clock::now();
  // The join comes before released is read, since the other thread writes it.
  release.join();
  ASSERT_TRUE(locked) << error;
  // The lock is held for about 300 ms, so an open that succeeds sooner than 250 ms did not wait
  // for it.
  EXPECT_GE(taken - started, milliseconds(250));
  EXPECT_LT(taken - released, milliseconds(100));
}

TEST(WindowsFiles, ANewFileIsPutInPlaceWholeOrNotAtAllAndNeverOverAnother) {
  test::ScratchDir dir;
  od::WindowsFiles files;
  std::string error;
  EXPECT_EQ(files.create(dir.path() / "QUILBY.DAT", "first", error), od::Files::Created::Created)
      << error;
  // An existing file is told apart from a failure, and the read below shows that its first
  // contents were kept. A missing directory is not created and counts as Failed.
  EXPECT_EQ(files.create(dir.path() / "QUILBY.DAT", "second", error), od::Files::Created::Exists);
  EXPECT_EQ(files.read_whole(dir.path() / "QUILBY.DAT", 100, error), "first");
  EXPECT_EQ(files.create(dir.path() / "nowhere" / "QUILBY.DAT", "x", error),
            od::Files::Created::Failed);
  auto entries = files.list(dir.path());
  ASSERT_EQ(entries.size(), 1u);  // nothing beside it
  EXPECT_EQ(entries[0].name, "QUILBY.DAT");
}

TEST(WindowsFiles, ReplaceOverwritesAnExistingFileWholeAndLeavesNothingBeside) {
  test::ScratchDir dir;
  dir.write("DOOR.SYS", "old bytes");
  od::WindowsFiles files;
  // Held open by someone else meanwhile, as a BBS may keep its drop file: the rename may be
  // refused then, and the bytes still go in whole.
  auto reader =
      files.open(dir.path() / "DOOR.SYS", od::Files::Mode::Read, od::Files::Links::Follow);
  ASSERT_TRUE(reader.file);
  std::string error;
  EXPECT_TRUE(files.replace(dir.path() / "DOOR.SYS", "new", error)) << error;
  reader.file.reset();
  // The fallback text differs from the expected one, so a failed read cannot pass. The new
  // contents are shorter than the old on purpose: an overwrite that did not cut the file would
  // leave \"new bytes\".
  std::string whole = files.read_whole(dir.path() / "DOOR.SYS", 100, error).value_or("?");
  EXPECT_EQ(whole, "new");
  auto entries = files.list(dir.path());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "DOOR.SYS");
  EXPECT_TRUE(entries[0].regular);
  // Replacing needs a file to replace; unlike append, it does not create one.
  EXPECT_FALSE(files.replace(dir.path() / "MISSING.SYS", "x", error));
}

TEST(WindowsFiles, AppendsAddToTheEndAndDirectoriesAreNoFiles) {
  test::ScratchDir dir;
  od::WindowsFiles files;
  std::string error;
  // The first append also creates the log.
  EXPECT_TRUE(files.append(dir.path() / "QUILBY.LOG", "one\n", od::Files::Links::Refuse, error));
  EXPECT_TRUE(files.append(dir.path() / "QUILBY.LOG", "two\n", od::Files::Links::Refuse, error));
  EXPECT_EQ(files.read_whole(dir.path() / "QUILBY.LOG", 100, error), "one\ntwo\n");
  EXPECT_EQ(files.kind(dir.path()), od::Files::Kind::Directory);
  EXPECT_EQ(files.kind(dir.path() / "QUILBY.LOG"), od::Files::Kind::Regular);
  // A path whose parent directory is missing is Missing too, not an error of its own.
  EXPECT_EQ(files.kind(dir.path() / "nothing" / "here"), od::Files::Kind::Missing);
  auto opened = files.open(dir.path(), od::Files::Mode::Read, od::Files::Links::Follow);
  EXPECT_FALSE(opened.file);
  EXPECT_EQ(opened.error, "not a regular file");
  auto missing =
      files.open(dir.path() / "PLAYER.DAT", od::Files::Mode::Read, od::Files::Links::Refuse);
  // A file that is not there sets a flag of its own, so callers need not tell it from other
  // failures by the error text.
  EXPECT_TRUE(missing.missing);
}

TEST(WindowsPlatform, AStopCutsAPauseShortAndEndsTheWaitForTheCaller) {
  SocketPair pair;
  WindowsPlatform platform;
  od::Line& line = platform.open_line({od::LineRequest::Kind::Socket, pair.door_handle(), 0});
  ASSERT_EQ(platform.line_problem(), std::nullopt);
  // A pause returns true when it ran its full time and false when a stop cut it short.
  EXPECT_TRUE(platform.clock().pause(20));
  std::thread stop([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    od::StopWatch::raise(CTRL_BREAK_EVENT);
  });
  std::int64_t start = platform.clock().monotonic_ms();
  EXPECT_FALSE(platform.clock().pause(5000));
  EXPECT_LT(platform.clock().monotonic_ms() - start, 2000);
  stop.join();
  std::uint8_t buffer[8];
  // The stop was raised before this read began, so it has to be remembered: with -1 for the wait,
  // a read that missed it would not return on its own.
  EXPECT_EQ(line.read(buffer, -1).status, od::ReadStatus::Terminated);
}

// A BBS that points a stdio door's standard input at a file has given it no caller; a socket
// the DOOR32.SYS names (comm type 0 from a BBS that hands one down all the same) is one.
TEST(WindowsPlatform, AFileAsStandardInputCarriesNoCallerButASocketBesideItDoes) {
  test::ScratchDir dir;
  dir.write("input.txt", "y");
  HANDLE file = ::CreateFileW((dir.path() / "input.txt").wstring().c_str(), GENERIC_READ,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The standard input handle belongs to the whole process. It is put back at the end for the
  // tests that follow, and the inner block makes sure the platform is gone before that.
  HANDLE saved = ::GetStdHandle(STD_INPUT_HANDLE);
  ::SetStdHandle(STD_INPUT_HANDLE, file);
  SocketPair pair;
  {
    WindowsPlatform platform;
    platform.open_line({});
    ASSERT_TRUE(platform.line_problem());
    EXPECT_NE(platform.line_problem()->find("standard input is a regular file"), std::string::npos)
        << *platform.line_problem();
    // A second open_line on the same platform replaces the first result, and the problem recorded
    // above must be gone afterwards.
    od::Line& line =
        platform.open_line({od::LineRequest::Kind::StdioOrSocket, pair.door_handle(), 0});
    EXPECT_EQ(platform.line_problem(), std::nullopt);
    EXPECT_NE(platform.line_description().find("comm type 0, but standard input is a regular file"),
              std::string::npos)
        << platform.line_description();
    ASSERT_TRUE(line.write("!"));
    EXPECT_EQ(pair.receive(1), "!");
  }
  ::SetStdHandle(STD_INPUT_HANDLE, saved);
  ::CloseHandle(file);
}

TEST(WindowsPlatform, TheConsoleWindowClosedIsAHangUp) {
  WindowsPlatform platform;
  // Raised before the line is opened, so the line must find a stop that is already there. A closed
  // console counts as the caller hanging up, where CTRL_BREAK_EVENT gives Terminated.
  od::StopWatch::raise(CTRL_CLOSE_EVENT);
  od::Line& line = platform.open_line({od::LineRequest::Kind::Stdio, -1, 0});
  std::uint8_t buffer[8];
  EXPECT_EQ(line.read(buffer, 1000).status, od::ReadStatus::Hangup);
}

TEST(WindowsLine, AnInheritedSocketCarriesBothWaysAndItsHangUpEndsTheWaitAtOnce) {
  SocketPair pair;
  WindowsPlatform platform;
  od::Line& line = platform.open_line({od::LineRequest::Kind::Socket, pair.door_handle(), 0});
  EXPECT_EQ(platform.line_problem(), std::nullopt);
  EXPECT_EQ(platform.line_description().rfind("socket (handle ", 0), 0u)
      << platform.line_description();
  std::uint8_t buffer[16];
  // With nothing sent yet, a quiet line runs into its timeout, which must not be taken for a
  // hang-up.
  EXPECT_EQ(line.read(buffer, 30).status, od::ReadStatus::Timeout);
  ASSERT_EQ(::send(pair.caller, "yes", 3, 0), 3);
  od::ReadResult got = line.read(buffer, 5000);
  ASSERT_EQ(got.status, od::ReadStatus::Data);
  EXPECT_EQ(std::string(buffer, buffer + got.size), "yes");
  std::string big(200'000, 'x');
  // The caller has to read on another thread, because 200,000 bytes may exceed what the socket
  // buffers hold and the write would then wait for a reader. The 2 are the line break sent after
  // them.
  std::thread receiver([&] { EXPECT_EQ(pair.receive(big.size() + 2).size(), big.size() + 2); });
  EXPECT_TRUE(line.write(big));
  EXPECT_TRUE(line.write("\r\n"));
  receiver.join();
  std::thread hang_up([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::closesocket(pair.caller);
    // Keeps the pair's destructor from closing the socket again.
    pair.caller = INVALID_SOCKET;
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(line.read(buffer, 10'000).status, od::ReadStatus::Hangup);
  // 50 ms until the caller closes and 250 ms for the line to notice, far below the 10 s the read
  // was allowed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250 + 50));
  hang_up.join();
  EXPECT_FALSE(line.write("gone"));
}

TEST(WindowsLine, TheBbsGetsItsSocketBackOpenAndBlocking) {
  SocketPair pair;
  {
    // The inner block ends the platform, and with it the line, before the BBS's side of the socket
    // is used again.
    WindowsPlatform platform;
    od::Line& line = platform.open_line({od::LineRequest::Kind::Socket, pair.door_handle(), 0});
    EXPECT_TRUE(line.write("door"));
  }
  EXPECT_EQ(pair.receive(4), "door");
  // Still connected, and blocking again: a recv with nothing there waits for the bytes.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::send(pair.caller, "!", 1, 0);
  });
  char byte = 0;
  // The byte comes about 50 ms later. On a socket left non-blocking this recv would return an
  // error at once instead of 1.
  EXPECT_EQ(::recv(pair.door, &byte, 1, 0), 1);
  EXPECT_EQ(byte, '!');
  later.join();
  EXPECT_EQ(::send(pair.door, "bbs", 3, 0), 3);
  EXPECT_EQ(pair.receive(3), "bbs");
}

TEST(WindowsLine, WhatIsNoCallersSocketFallsBackToStandardIo) {
  SocketPair pair;
  struct Case {
    std::uintptr_t handle;
    const char* why;
  };
  const Case kCases[] = {
      {static_cast<std::uintptr_t>(pair.listener), "is a listening socket, not a caller"},
      {0, "no handle was given"},
      {4242, "is not a socket"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    od::AdoptedSocket adopted;
    auto problem = od::adopt_socket(c.handle, adopted);
    // The result is the reason for a refusal, or nullopt when the socket was adopted.
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(c.why), std::string::npos) << *problem;
  }
  od::AdoptedSocket adopted;
  // The connected socket of the same pair is accepted, so the refusals above come from the handles
  // and not from the setup.
  EXPECT_EQ(od::adopt_socket(static_cast<std::uintptr_t>(pair.door), adopted), std::nullopt);
}

}  // namespace
