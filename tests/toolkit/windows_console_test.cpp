// The console as the Windows door draws and reads it (under Wine when cross-built): what the door
// sends a terminal, drawn through the console's API on a console of the test's own, and the
// console's keys as a terminal would send them, beside a caller's line.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/windows_platform.h"
#include "toolkit/status_line.h"

namespace {

using od::ConsoleScreen;

// A console with no window, 80 by 25, in place of whatever console the test had. A process
// started with CREATE_NO_WINDOW gets one; the test attaches to it and lets the process go.
class TestConsole {
 public:
  static constexpr SHORT kColumns = 80, kRows = 25;

  // Any failure leaves `ready` false, so a test must check it before using the console. The child
  // waits at its pause and so keeps its console alive until the attach.
  TestConsole() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // An array and not a literal, because CreateProcessW may write into the command line it is
    // given.
    wchar_t command[] = L"cmd.exe /c pause";
    if (!::CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &child)) {
      return;
    }
    ::FreeConsole();
    // The console is there once the process has started.
    for (int tries = 0; tries < 500 && !::AttachConsole(child.dwProcessId); ++tries) ::Sleep(10);
    ::TerminateProcess(child.hProcess, 0);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
    in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
    // CONOUT$ means the console the process is attached to now, so this has to follow the attach.
    out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A buffer cannot be smaller than its window, nor a window larger than its buffer. The window
    // is therefore set before the buffer, for one that shrinks, and again after it, for one that
    // grows.
    SMALL_RECT window{0, 0, kColumns - 1, kRows - 1};
    ::SetConsoleWindowInfo(out, TRUE, &window);
    ::SetConsoleScreenBufferSize(out, {kColumns, kRows});
    ::SetConsoleWindowInfo(out, TRUE, &window);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // The results of the sizing calls are not looked at; the size read back here tells whether
    // they worked.
    ready = ::GetConsoleScreenBufferInfo(out, &info) && info.dwSize.X == kColumns &&
            info.dwSize.Y == kRows;
    clear();
  }
  ~TestConsole() {
    for (HANDLE h : {in, out}) {
      // Both handles are still invalid if the child could not be started.
      if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
    ::FreeConsole();
  }

  // Blank, grey on black, the cursor home, no keys waiting.
  void clear() {
    DWORD n = 0;
    ::FillConsoleOutputCharacterW(out, L' ', kColumns * kRows, {0, 0}, &n);
    ::FillConsoleOutputAttribute(out, 0x07, kColumns * kRows, {0, 0}, &n);
    ::SetConsoleCursorPosition(out, {0, 0});
    ::SetConsoleTextAttribute(out, 0x07);
    ::FlushConsoleInputBuffer(in);
  }
  // Row `y` as UTF-8, without its trailing blanks.
  std::string row(int y) const {
    wchar_t cells[kColumns];
    // Stays 0 if the read fails, which makes the row an empty string.
    DWORD n = 0;
    ::ReadConsoleOutputCharacterW(out, cells, kColumns, {0, static_cast<SHORT>(y)}, &n);
    std::wstring text(cells, n);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    text.erase(text.find_last_not_of(L' ') + 1);
    // The first call measures and the second fills. An empty row measures 0 and comes back as an
    // empty string.
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                          nullptr, nullptr);
    return utf8;
  }
  // The low four bits are the text colour and the next four the background, with blue 1, green 2,
  // red 4 and bright 8. So 0x4F is bright white on red, and the terminal's colour 31 (red) is 0x04
  // here.
  WORD attribute(int x, int y) const {
    WORD a = 0;
    DWORD n = 0;
    ::ReadConsoleOutputAttribute(out, &a, 1, {static_cast<SHORT>(x), static_cast<SHORT>(y)}, &n);
    return a;
  }
  // Column, then row, counted from 0, while the positions in terminal sequences count from 1.
  std::pair<int, int> cursor() const {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ::GetConsoleScreenBufferInfo(out, &info);
    return {info.dwCursorPosition.X, info.dwCursorPosition.Y};
  }
  // A key pressed and let go at the console.
  void press(WORD virtual_key, wchar_t ch, DWORD control = 0, WORD repeat = 1) {
    INPUT_RECORD records[2]{};
    for (int i = 0; i < 2; ++i) {
      records[i].EventType = KEY_EVENT;
      KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      // The first record is the press and the second the release, so a reader has to ignore the
      // second or it would see each key twice.
      key.bKeyDown = i == 0;
      key.wRepeatCount = repeat;
      key.wVirtualKeyCode = virtual_key;
      key.uChar.UnicodeChar = ch;
      key.dwControlKeyState = control;
    }
    DWORD n = 0;
    ::WriteConsoleInputW(in, records, 2, &n);
  }

  bool ready = false;
  HANDLE in = INVALID_HANDLE_VALUE, out = INVALID_HANDLE_VALUE;
};

// The status rows as the door's console draws them, in a style of one row and one of two, the
// rows above them scrolling under a screenful and more of text, and the rows given back at the
// end.
TEST(WindowsConsole, KeepsTheStatusRowsInPlaceWhileTheRowsAboveScroll) {
  struct Case {
    od::StatusStyle style;
    const char* top;  // how the first status row begins
    std::uint8_t colour;
  } cases[] = {
      {od::StatusStyle::Standard, " Dark Knight, Nightowl", 0x70},
      {od::StatusStyle::RemoteAccess, " Dark Knight", 0x1E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(od::status_style_name(c.style)));
    TestConsole console;
    ASSERT_TRUE(console.ready);
    ConsoleScreen screen(console.out);
    od::StatusLine status(c.style);
    od::StatusInfo info;
    info.name = "Dark Knight";
    info.location = "Nightowl";
    info.node = 3;
    info.minutes_left = 45;
    // The status line has to be opened before the text, since it sets the region that the text
    // scrolls in.
    ASSERT_TRUE(screen.draw(status.open(screen.rows(), screen.columns(), true, info)));
    std::string text;
    for (int line = 1; line <= 30; ++line) text += "\x1B[32mline " + std::to_string(line) + "\r\n";
    ASSERT_TRUE(screen.draw(text));
    // A redraw between two pieces of text: "more" must still land where the cursor was and in the
    // colour that was set.
    info.minutes_left = 40;
    ASSERT_TRUE(screen.draw(status.draw(screen.rows(), screen.columns(), info)));
    ASSERT_TRUE(screen.draw("more"));

    int rows = od::status_rows(c.style);
    int first = 25 - rows;  // the first status row
    EXPECT_EQ(console.row(0), "line " + std::to_string(7 + rows));
    EXPECT_EQ(console.row(first - 2), "line 30");
    EXPECT_EQ(console.row(first - 1), "more");
    std::vector<od::StatusRow> shown = od::render_status(c.style, info, 80);
    for (int r = 0; r < rows; ++r) {
      // The rendered row is padded, while row() drops trailing blanks, so the blanks are cut here
      // before comparing.
      const std::string& row = shown[static_cast<std::size_t>(r)].text;
      EXPECT_EQ(console.row(first + r), row.substr(0, row.find_last_not_of(' ') + 1));
    }
    // rfind from position 0 can match nowhere but at the start, which makes this a test of how the
    // row begins.
    EXPECT_EQ(console.row(first).rfind(c.top, 0), 0u) << console.row(first);
    EXPECT_EQ(console.attribute(1, first), c.colour);
    // Column 3 is the last letter of "more", green from the \x1B[32m sent before the status was
    // redrawn.
    EXPECT_EQ(console.attribute(3, first - 1), 0x02)
        << "the text's colour is back after the status rows";
    EXPECT_EQ(console.cursor(), std::make_pair(4, first - 1));

    ASSERT_TRUE(screen.draw(status.close()));
    for (int r = first; r < 25; ++r) EXPECT_EQ(console.row(r), "");
    EXPECT_EQ(console.attribute(1, 24), 0x07);
    // Giving the rows back blanks them without moving the cursor from behind "more".
    EXPECT_EQ(console.cursor(), std::make_pair(4, first - 1));
    // The whole screen scrolls again.
    ASSERT_TRUE(screen.draw("\r\n\r\nlast"));
    // With one status row the second line feed scrolls the full screen; with two, both feeds just
    // reach the bottom. Were the region still set, "last" would stop above this row.
    EXPECT_EQ(console.row(24), "last");
  }
}

struct Cell {
  int x, y;
  // Blank cells are checked too: a row erased to its end after \x1B[44m has 0x17 there, grey on
  // blue.
  WORD attribute;
};

struct DrawCase {
  const char* what;
  std::vector<std::string> draws;  // one draw() each
  // Rows below those listed are not compared.
  std::vector<std::string> rows;   // the top rows afterwards
  std::pair<int, int> cursor;
  // Empty by default, so a case that is not about colour can leave it out.
  std::vector<Cell> cells = {};
};

TEST(WindowsConsole, DrawsWhatATerminalShowsForTheDoorsOutput) {
  // Exactly the width of the screen. The cursor has to wait at the last column: wrapping at once
  // would leave an empty row between this text and the x after its CR LF.
  const std::string full_row(80, '=');
  // In the saved cursor case x lands at column 9, row 4, and the cursor is saved at column 10.
  // After the red y at the top, z goes back there in grey, w two rows higher at column 11, and
  // 99;99 is held to the corner, 79,24.
  const DrawCase kCases[] = {
      {"colours, bright and background; no blinking",
       {"\x1B[1;32mA\x1B[0;35mB\x1B[44mC\x1B[5mD\x1B[0mE\x1B[97;41mF"},
       {"ABCDEF"},
       {6, 0},
       {{0, 0, 0x0A}, {1, 0, 0x05}, {2, 0, 0x15}, {3, 0, 0x15}, {4, 0, 0x07}, {5, 0, 0x4F}}},
      {"a full row wraps only when more follows",
       {full_row + "\r\nx", full_row + "y"},
       {full_row, "x" + full_row.substr(0, 79), "=y"},
       {2, 2}},
      {"a line feed keeps the column; CR, BS and TAB move on the row",
       {"ab\ncd\rE\b\bF\tG", "\n\r\b\bH"},
       {"ab", "F cd    G", "H"},
       {1, 2}},
      {"a position, and a saved cursor with its colour",
       {"\x1B[5;10Hx\x1B"
        "7\x1B[1;1H\x1B[31my\x1B"
        "8z\x1B[2Aw\x1B[99;99H!"},
       {"y", "", "           w", "", "         xz"},
       {79, 24},
       {{0, 0, 0x04}, {10, 4, 0x07}, {11, 2, 0x07}, {79, 24, 0x07}}},
      {"erases take the background colour",
       {"one\r\ntwo\r\nthree", "\x1B[2;2H\x1B[K\x1B[3;3H\x1B[1K\x1B[44m\x1B[1;2H\x1B[0K"},
       {"o", "t", "   ee"},
       {1, 0},
       {{1, 0, 0x17}, {1, 1, 0x07}, {2, 2, 0x07}}},
      {"a whole screen erased, and the cursor left where it was",
       {"old\r\nrows", "\x1B[1;36m\x1B[2Jnew"},
       {"", "    new"},
       {7, 1},
       {{0, 0, 0x07}, {4, 1, 0x0B}}},
      {"a sequence and a character cut between writes",
       {"\x1B[3", "2mA\xE2\x96", "\x92\x1B", "[0mB"},
       {"A\xE2\x96\x92"
        "B"},
       {3, 0},
       {{0, 0, 0x02}, {1, 0, 0x02}, {2, 0, 0x07}}},
      {"modes and sequences a console has no use for show nothing",
       {"\x1B[?25l\x1B[6n\x1B(Ba\x07"
        "b\x1B[=1hc"},
       {"abc"},
       {3, 0}},
  };
  TestConsole console;
  ASSERT_TRUE(console.ready);
  for (const DrawCase& c : kCases) {
    SCOPED_TRACE(c.what);
    console.clear();
    // A new screen for each case, so no colour, saved cursor or half-read sequence carries over
    // from the case before.
    ConsoleScreen screen(console.out);
    // The strings go to one screen in turn, so a sequence or a UTF-8 character cut at the end of
    // one must be finished by the next.
    for (const std::string& bytes : c.draws) EXPECT_TRUE(screen.draw(bytes));
    for (std::size_t y = 0; y < c.rows.size(); ++y) {
      EXPECT_EQ(console.row(static_cast<int>(y)), c.rows[y]) << "row " << y;
    }
    EXPECT_EQ(console.cursor(), c.cursor);
    for (const Cell& cell : c.cells) {
      EXPECT_EQ(console.attribute(cell.x, cell.y), cell.attribute) << cell.x << "," << cell.y;
    }
  }
}

TEST(WindowsConsole, GoesOnFromWhereSomethingElseLeftTheCursor) {
  TestConsole console;
  ASSERT_TRUE(console.ready);
  ConsoleScreen screen(console.out);
  ASSERT_TRUE(screen.draw("\x1B[33mab"));
  DWORD n = 0;
  ::WriteConsoleW(console.out, L"msg\r\n", 5, &n, nullptr);  // a message on standard error
  // The screen itself last left the cursor behind "ab" on row 0. It has to ask the console where
  // the cursor is now, or c would overwrite the message.
  ASSERT_TRUE(screen.draw("c"));
  EXPECT_EQ(console.row(0), "abmsg");
  EXPECT_EQ(console.row(1), "c");
  // The position comes from the console but the colour from the screen: 0x06 is still the \x1B[33m
  // sent earlier.
  EXPECT_EQ(console.attribute(0, 1), 0x06);
  screen.restore();
  ::WriteConsoleW(console.out, L"d", 1, &n, nullptr);
  EXPECT_EQ(console.attribute(1, 1), 0x07) << "the console's own colour is back";
}

// The standard handles on the test's console while it lives.
class OnTheConsole {
 public:
  explicit OnTheConsole(const TestConsole& console) {
    // Saved before the handles are replaced, in the order of kWhich, which the destructor relies
    // on to put each one back.
    for (DWORD which : kWhich) saved_.push_back(::GetStdHandle(which));
    ::SetStdHandle(STD_INPUT_HANDLE, console.in);
    ::SetStdHandle(STD_OUTPUT_HANDLE, console.out);
    ::SetStdHandle(STD_ERROR_HANDLE, console.out);
  }
  ~OnTheConsole() {
    for (std::size_t i = 0; i < saved_.size(); ++i) ::SetStdHandle(kWhich[i], saved_[i]);
  }

 private:
  static constexpr DWORD kWhich[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::vector<HANDLE> saved_;
};

// A local session: the console is the caller's line and the sysop's screen at once, and what
// the door tells the sysop meanwhile scrolls with the rows above the status row.
TEST(WindowsConsole, ALocalSessionsMessagesKeepToTheRowsAboveTheStatusRow) {
  TestConsole console;
  ASSERT_TRUE(console.ready);
  // Declared after the console, so it is destroyed first and the standard handles are put back
  // before the console's are closed. It also has to come before the platform opens its line on
  // standard input and output.
  OnTheConsole handles(console);
  od::WindowsPlatform platform;
  od::Line& line = platform.open_line({od::LineRequest::Kind::Stdio, -1, 0});
  EXPECT_EQ(platform.line_description(), "standard input and output (console)");
  EXPECT_TRUE(platform.console_is_utf8());
  od::LocalConsole* local = platform.open_console(true);
  ASSERT_NE(local, nullptr);
  EXPECT_TRUE(local->is_line());
  ASSERT_EQ(local->rows(), 25);
  ASSERT_EQ(local->columns(), 80);
  od::StatusLine status;
  od::StatusInfo info;
  info.name = "Sysop";
  info.minutes_left = 60;
  // The status goes out through the line and the messages below through the platform, so both have
  // to respect the same scroll region.
  ASSERT_TRUE(line.write(status.open(25, 80, true, info)));
  // 24 rows scroll above the status row. The line feed after message 30 leaves the cursor on row
  // 23, with that message on row 22.
  for (int i = 1; i <= 30; ++i) platform.console("quilby: message " + std::to_string(i) + "\n");
  EXPECT_EQ(console.row(22), "quilby: message 30");
  EXPECT_EQ(console.row(24).rfind(" Sysop ", 0), 0u) << console.row(24);
  // Column 0 although the messages end in a bare line feed, which in the door's own output would
  // keep the column.
  EXPECT_EQ(console.cursor(), std::make_pair(0, 23));
}

// Standard input redirected and the screen on the console: the screen is still drawn, never sent
// its sequences as text.
TEST(WindowsConsole, IsDrawnWhenOnlyStandardOutputIsTheConsole) {
  TestConsole console;
  ASSERT_TRUE(console.ready);
  od::StopWatch stop;
  HANDLE in_read, in_write;
  ASSERT_TRUE(::CreatePipe(&in_read, &in_write, nullptr, 0));
  {
    od::PipeLine line(in_read, console.out, stop);
    // The line has noticed that its output handle is a console and draws on it, although its input
    // is a pipe.
    ASSERT_NE(line.screen(), nullptr);
    EXPECT_TRUE(line.write("\x1B[2;1H\x1B[1;32mhello\x1B[0m"));
    // An empty top row shows that the sequences were carried out: 2;1 is row 1 counted from 0, and
    // nothing of them was printed.
    EXPECT_EQ(console.row(0), "");
    EXPECT_EQ(console.row(1), "hello");
    EXPECT_EQ(console.attribute(0, 1), 0x0A);
    DWORD n = 0;
    ::WriteFile(in_write, "k", 1, &n, nullptr);
    std::uint8_t buffer[8];
    // Keys still come from the pipe; drawing on the console does not turn the line's input to it.
    od::ReadResult got = line.read(buffer, 5000);
    ASSERT_EQ(got.status, od::ReadStatus::Data);
    EXPECT_EQ(std::string(buffer, buffer + got.size), "k");
  }
  ::CloseHandle(in_read);
  ::CloseHandle(in_write);
}

TEST(WindowsConsole, TranslatesKeysAsATerminalSendsThem) {
  struct Case {
    // The virtual key, the character it makes and the state of the control keys, in that order. A
    // key without a character has 0 in the second place.
    od::ConsoleKey key;
    std::string bytes;
  };
  // Alt with a letter gives Escape and the small letter even with Shift down, and the arrows give
  // \x1B[A and \x1B[B: the very bytes that split_sysop_keys looks for.
  const Case kCases[] = {
      {{VK_UP, 0, 0}, "\x1B[A"},
      {{VK_DOWN, 0, 0}, "\x1B[B"},
      {{VK_LEFT, 0, 0}, "\x1B[D"},
      {{VK_HOME, 0, 0}, "\x1B[H"},
      {{VK_DELETE, 0, 0}, "\x1B[3~"},
      {{VK_NEXT, 0, 0}, "\x1B[6~"},
      {{'R', L'r', LEFT_ALT_PRESSED}, "\x1Br"},
      {{'H', L'H', RIGHT_ALT_PRESSED | SHIFT_PRESSED}, "\x1Bh"},
      // AltGr is Ctrl and Alt together: the character it makes.
      {{'Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED}, "@"},
      {{'C', 0x03, LEFT_CTRL_PRESSED}, "\x03"},
      {{VK_RETURN, L'\r', 0}, "\r"},
      {{VK_BACK, 0x08, 0}, "\x08"},
      {{0, L'\x00E9', 0}, "\xC3\xA9"},
      {{VK_SHIFT, 0, SHIFT_PRESSED}, ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(od::key_bytes(c.key), c.bytes) << "key " << c.key.virtual_key;
  }
}

// The sysop's console beside a caller on pipes: one wait serves both, and each key says where it
// came from.
TEST(WindowsConsole, ItsKeysComeMarkedAsTheSysopsInTheCallersWait) {
  TestConsole console;
  ASSERT_TRUE(console.ready);
  od::StopWatch stop;
  // One pipe carries the caller's typing to the door and the other the door's output to the
  // caller.
  HANDLE in_read, in_write, out_read, out_write;
  ASSERT_TRUE(::CreatePipe(&in_read, &in_write, nullptr, 0));
  ASSERT_TRUE(::CreatePipe(&out_read, &out_write, nullptr, 0));
  {
    od::PipeLine caller(in_read, out_write, stop);
    od::ConsoleLine sysop(console.in, console.out, stop);
    // From here a single read() on the caller waits for the pipe and the sysop's keys together,
    // and its result names the source.
    caller.watch_console(&sysop);
    std::uint8_t buffer[64];
    // With nothing typed on either side, the watched console must not wake the read early.
    EXPECT_EQ(caller.read(buffer, 50).status, od::ReadStatus::Timeout);

    // Typed from another thread after a pause, so the keys arrive while the read below is already
    // waiting.
    std::thread typing([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      // One press with a repeat count of 2 has to come out as two letters.
      console.press('Y', L'y', 0, 2);
      console.press(VK_UP, 0);
      console.press('R', L'r', LEFT_ALT_PRESSED);
    });
    auto start = std::chrono::steady_clock::now();
    od::ReadResult got = caller.read(buffer, 5000);
    // Joined before the next ASSERT, which would return from the test: destroying a thread that is
    // still joinable ends the process.
    typing.join();
    // Well under the read's own 5000 ms, so it was the key that woke it and not the timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    ASSERT_EQ(got.status, od::ReadStatus::Data);
    EXPECT_EQ(got.source, od::ReadSource::Console);
    std::string keys(buffer, buffer + got.size);
    // The presses are separate writes and may come in several reads. All of them make 7 bytes: two
    // for yy, three for the arrow and two for Alt-R.
    while (keys.size() < 7 && (got = caller.read(buffer, 500)).status == od::ReadStatus::Data) {
      keys.append(buffer, buffer + got.size);
    }
    EXPECT_EQ(keys, "yy\x1B[A\x1Br");

    DWORD n = 0;
    ::WriteFile(in_write, "n", 1, &n, nullptr);
    got = caller.read(buffer, 5000);
    ASSERT_EQ(got.status, od::ReadStatus::Data);
    // The source belongs to each read: after the sysop's keys, a byte from the pipe is the
    // caller's again.
    EXPECT_EQ(got.source, od::ReadSource::Line);
    EXPECT_EQ(std::string(buffer, buffer + got.size), "n");
  }
  for (HANDLE h : {in_read, in_write, out_read, out_write}) ::CloseHandle(h);
}

}  // namespace
