// The Windows door's console as a sysop sees it: quilby.exe under Wine in a tmux window of 80 by
// 25, beside the Linux door in another. After each step of a visit both windows must show the
// same rows in the same colours with the cursor in the same place, and the same screen when the
// door has gone. Runs with no terminal of its own: tmux makes the two.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_game.h"
#include "windows/wine_door.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using e2e::GameDir;
namespace fs = std::filesystem;

// Runs `args` with nothing on standard input; what it printed.
std::string run(const std::vector<std::string>& args) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while (spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return text;
}

// One cell as a person sees it. Colours in ANSI's numbering, 0 to 15: bold shows as bright,
// and the terminal's default colours as the light grey on black the door starts from.
struct Cell {
  char32_t ch = U' ';
  int fg = 7;
  int bg = 0;
  // A blank shows only its background.
  bool operator==(const Cell& other) const {
    return ch == other.ch && bg == other.bg && (ch == U' ' || fg == other.fg);
  }
};

struct Screen {
  static constexpr int kRows = 25, kColumns = 80;
  std::vector<std::vector<Cell>> rows;
  int cursor_x = -1, cursor_y = -1;

  bool operator==(const Screen& other) const {
    return rows == other.rows && cursor_x == other.cursor_x && cursor_y == other.cursor_y;
  }
  std::string row_text(int row) const {
    std::string text;
    for (const Cell& cell : rows[static_cast<std::size_t>(row)]) {
      char32_t c = cell.ch;
      if (c < 0x80) {
        text += static_cast<char>(c);
      } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  bool shows(std::string_view text) const {
    for (int r = 0; r < kRows; ++r) {
      if (row_text(r).find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// tmux's capture of a pane with its colours (capture-pane -e): SGR sequences between the
// characters, carried from one row to the next.
Screen read_capture(const std::string& capture, const std::string& cursor) {
  Screen screen;
  screen.rows.assign(Screen::kRows, std::vector<Cell>(Screen::kColumns));
  int fg = -1, bg = -1;  // -1: the terminal's default
  bool bold = false;
  std::size_t row = 0, column = 0;
  for (std::size_t i = 0; i < capture.size() && row < screen.rows.size();) {
    auto b = static_cast<unsigned char>(capture[i]);
    if (b == '\n') {
      ++row;
      column = 0;
      ++i;
      continue;
    }
    if (b == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      std::size_t end = capture.find_first_of("ABCDEFGHJKSTfmnsu", i + 2);
      if (end == std::string::npos) break;
      if (capture[end] == 'm') {
        std::vector<int> values;
        std::stringstream params(capture.substr(i + 2, end - i - 2));
        for (std::string v; std::getline(params, v, ';');)
          values.push_back(v.empty() ? 0 : std::stoi(v));
        if (values.empty()) values.push_back(0);
        for (std::size_t k = 0; k < values.size(); ++k) {
          int v = values[k];
          if (v == 0) fg = bg = -1, bold = false;
          if (v == 1) bold = true;
          if (v == 22) bold = false;
          if (v >= 30 && v <= 37) fg = v - 30;
          if (v == 39) fg = -1;
          if (v >= 40 && v <= 47) bg = v - 40;
          if (v == 49) bg = -1;
          if (v >= 90 && v <= 97) fg = v - 90 + 8;
          if (v >= 100 && v <= 107) bg = v - 100 + 8;
          if ((v == 38 || v == 48) && k + 2 < values.size() && values[k + 1] == 5) {
            (v == 38 ? fg : bg) = values[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
      continue;
    }
    char32_t ch = b;
    std::size_t length = 1;
    if (b >= 0xF0) {
      ch = b & 0x07, length = 4;
    } else if (b >= 0xE0) {
      ch = b & 0x0F, length = 3;
    } else if (b >= 0xC0) {
      ch = b & 0x1F, length = 2;
    }
    for (std::size_t k = 1; k < length && i + k < capture.size(); ++k) {
      ch = (ch << 6) | (static_cast<unsigned char>(capture[i + k]) & 0x3F);
    }
    i += length;
    if (column < screen.rows[row].size()) {
      int shown = fg < 0 ? 7 : fg;
      if (bold && shown < 8) shown += 8;
      screen.rows[row][column++] = {ch, shown, bg < 0 ? 0 : bg};
    }
  }
  std::sscanf(cursor.c_str(), "%d %d", &screen.cursor_x, &screen.cursor_y);
  return screen;
}

// Where two screens differ, row by row, for a failure's message.
std::string differences(const Screen& linux, const Screen& windows) {
  std::string out;
  for (int r = 0; r < Screen::kRows; ++r) {
    const auto& a = linux.rows[static_cast<std::size_t>(r)];
    const auto& b = windows.rows[static_cast<std::size_t>(r)];
    if (a == b) continue;
    std::size_t at = 0;
    while (a[at] == b[at]) ++at;
    char line[200];
    std::snprintf(line, sizeof line, "row %2d from column %zu (fg %d bg %d | fg %d bg %d)\n", r + 1,
                  at + 1, a[at].fg, a[at].bg, b[at].fg, b[at].bg);
    out += line;
    out += "  linux:   |" + linux.row_text(r) + "|\n";
    out += "  windows: |" + windows.row_text(r) + "|\n";
  }
  if (linux.cursor_x != windows.cursor_x || linux.cursor_y != windows.cursor_y) {
    out += "cursor: linux " + std::to_string(linux.cursor_x) + "," +
           std::to_string(linux.cursor_y) + ", windows " + std::to_string(windows.cursor_x) + "," +
           std::to_string(windows.cursor_y) + "\n";
  }
  return out;
}

std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A tmux server of the test's own, its windows 80 by 25.
class Tmux {
 public:
  explicit Tmux(const fs::path& dir) : socket_((dir / "tmux.socket").string()) {}
  ~Tmux() { tmux({"kill-server"}); }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  std::string tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
    return run(args);
  }
  void open(const std::string& name, const std::string& command) {
    tmux({"new-session", "-d", "-s", name, "-x", std::to_string(Screen::kColumns), "-y",
          std::to_string(Screen::kRows), command});
  }
  Screen screen(const std::string& name) {
    return read_capture(tmux({"capture-pane", "-p", "-e", "-t", name}),
                        tmux({"display-message", "-p", "-t", name, "#{cursor_x} #{cursor_y}"}));
  }
  void keys(const std::string& name, const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", name};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }

 private:
  std::string socket_;
};

// One door in a tmux window, started in a game directory of its own, and its caller when the
// caller is remote.
struct Window {
  explicit Window(std::string window_name) : name(std::move(window_name)) {}
  ~Window() {
    if (caller >= 0) ::close(caller);
  }
  std::string name;
  GameDir game;
  int caller = -1;
  std::string sent;  // what the caller was sent

  // The shell script the window runs: `door` in the game directory, in a UTF-8 terminal (the
  // Linux door shows CP437 as UTF-8 there, and Wine's console writes it), its standard error to
  // `errors`; `before` first. The exit code goes to a file, and the window stays.
  std::string script(const std::string& door, const std::string& before = "",
                     const std::string& errors = "door.err") const {
    std::string path = (game.path() / "window.sh").string();
    game.write("window.sh", "cd " + shell_quoted(game.path()) + "\n" + before + "LC_ALL=C.UTF-8 " +
                                door + " 2>" + errors + "\necho $? >exit-code\nexec sleep 3600\n");
    return "bash " + shell_quoted(path);
  }
  std::optional<int> exit_code() const {
    std::string text = game.read("exit-code");
    if (text.empty()) return std::nullopt;
    return std::atoi(text.c_str());
  }
  void take() {
    pollfd ready{caller, POLLIN, 0};
    char buffer[4096];
    ssize_t n;
    while (caller >= 0 && ::poll(&ready, 1, 0) > 0 &&
           (n = ::read(caller, buffer, sizeof buffer)) > 0) {
      sent.append(buffer, static_cast<std::size_t>(n));
    }
  }
};

// The Linux door and the Windows door side by side.
class Compared {
 public:
  Compared() : tmux_(dir_.path()) {}

  Window linux{"linux"}, windows{"windows"};

  void start(Window& window, const std::string& script) { tmux_.open(window.name, script); }

  // Waits until both windows show `text`, then until they show the same; false (with why) when
  // they do not.
  ::testing::AssertionResult same_once_showing(std::string_view text) {
    for (Window* window : {&linux, &windows}) {
      auto until = std::chrono::steady_clock::now() + wine::kWait;
      Screen screen;
      while (!(screen = tmux_.screen(window->name)).shows(text)) {
        if (std::chrono::steady_clock::now() > until) {
          std::string rows;
          for (int r = 0; r < Screen::kRows; ++r) rows += "|" + screen.row_text(r) + "|\n";
          return ::testing::AssertionFailure()
                 << window->name << " never shows \"" << text << "\":\n"
                 << rows;
        }
        take();
        std::this_thread::sleep_for(100ms);
      }
    }
    return same();
  }

  // Both doors have drawn what they will: the same screens within a few seconds.
  ::testing::AssertionResult same() {
    auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      take();
      Screen on_linux = tmux_.screen(linux.name);
      Screen on_windows = tmux_.screen(windows.name);
      if (on_linux == on_windows) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > until) {
        return ::testing::AssertionFailure() << differences(on_linux, on_windows);
      }
      std::this_thread::sleep_for(100ms);
    }
  }

  // Typed at both consoles, as tmux names the keys.
  void console_keys(const std::vector<std::string>& keys) {
    tmux_.keys(linux.name, keys);
    tmux_.keys(windows.name, keys);
  }
  void caller_keys(const std::string& keys) {
    for (Window* window : {&linux, &windows}) {
      ::send(window->caller, keys.data(), keys.size(), MSG_NOSIGNAL);
    }
  }

  // Both doors' exit codes, once both have ended.
  std::pair<std::optional<int>, std::optional<int>> ends() {
    auto until = std::chrono::steady_clock::now() + wine::kWait;
    while ((!linux.exit_code() || !windows.exit_code()) &&
           std::chrono::steady_clock::now() < until) {
      take();
      std::this_thread::sleep_for(100ms);
    }
    take();
    return {linux.exit_code(), windows.exit_code()};
  }

 private:
  void take() {
    linux.take();
    windows.take();
  }

  test::ScratchDir dir_;
  Tmux tmux_;
};

// What the sysop sees at each step, and the keys then typed at the console (as tmux names
// them) or by the caller.
struct Step {
  const char* shows;
  std::vector<std::string> console = {};
  std::string caller = {};
};

void walk(Compared& screens, std::span<const Step> steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.shows);
    ASSERT_TRUE(screens.same_once_showing(step.shows));
    bool mansion = step.caller == "m" || (!step.console.empty() && step.console[0] == "m");
    if (mansion) wine::wait_for_an_open_mansion();
    if (!step.console.empty()) screens.console_keys(step.console);
    if (!step.caller.empty()) screens.caller_keys(step.caller);
  }
}

// A local session through the mansion to the safe's money; the sysop gives 5 minutes at the
// houses, which the status row shows.
TEST(WindowsConsoleInTmux, ShowsALocalVisitAsTheLinuxDoorDoesRowForRow) {
  const Step kWalk[] = {
      {"house?\" [Y/N]", {"y"}},
      {"The choice is yours:", {"Up"}},
      {"65 min left", {"m"}},
      {"What is your choice:", {"w"}},
      {"which one do you want to enter:", {"4"}},
      {"open it:", {"y"}},
      {"First Number  :", {"2", "Enter"}},
      {"Second Number :", {"9", "Enter"}},
      {"Third Number  :", {"5", "Enter"}},
      {"> any <", {"x"}},
  };
  Compared screens;
  screens.start(screens.linux, screens.linux.script(shell_quoted(test::door_binary()) + " /l"));
  screens.start(
      screens.windows,
      screens.windows.script("wine " + shell_quoted(wine::kWindowsBuild / "quilby.exe") + " /l"));
  ASSERT_NO_FATAL_FAILURE(walk(screens, kWalk));
  auto [linux_code, windows_code] = screens.ends();
  EXPECT_EQ(linux_code, 10);
  EXPECT_EQ(windows_code, 10);
  // What the door leaves behind: its last screen, without the status row.
  EXPECT_TRUE(screens.same());
}

// A caller on a socket, whom the console beside shows with the status row; the sysop gives 5
// minutes, then sends the caller back to the BBS with Alt-R.
TEST(WindowsConsoleInTmux, ShowsARemoteCallerAsTheLinuxDoorDoesAndTakesTheSysopsKeys) {
  const Step kWalk[] = {
      {"house?\" [Y/N]", {}, "y"},
      {"The choice is yours:", {"Up"}},
      {"50 min left", {}, "m"},
      {"What is your choice:", {}, "w"},
      {"which one do you want to enter:", {"M-r"}},
  };
  Compared screens;
  // The Linux door inherits a socket, as descriptor 3, that the script connects to the test.
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);
  screens.linux.game.write("DOOR32.SYS",
                           "2\r\n3\r\n38400\r\nTest BBS\r\n7\r\nDark Knight\r\n"
                           "Nightowl\r\n50\r\n45\r\n1\r\n1\r\n");
  screens.start(screens.linux,
                screens.linux.script(
                    shell_quoted(test::door_binary()) + " DOOR32.SYS",
                    "exec 3<>/dev/tcp/127.0.0.1/" + std::to_string(ntohs(at.sin_port)) + "\n"));
  pollfd waiting{listener, POLLIN, 0};
  ASSERT_EQ(::poll(&waiting, 1, 10'000), 1);
  screens.linux.caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ::close(listener);
  // The launcher hands quilby.exe its console, and its caller's socket, as a BBS does that
  // runs doors in a console window; it names the port it listens on first.
  fs::path node = screens.windows.game.path() / "node";
  fs::create_directory(node);
  std::string launcher = "wine " + shell_quoted(wine::kWindowsBuild / "quilby-launcher.exe");
  for (const fs::path& p :
       {screens.windows.game.path(), node, wine::kWindowsBuild / "quilby.exe"}) {
    launcher += " " + shell_quoted(wine::wine_path(p));
  }
  screens.start(screens.windows,
                screens.windows.script(launcher + " 'Dark Knight' console", "", "launcher.out"));
  int port = 0;
  for (auto until = std::chrono::steady_clock::now() + wine::kWait;
       port == 0 && std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(100ms)) {
    std::stringstream report(screens.windows.game.read("launcher.out"));
    for (std::string line; port == 0 && std::getline(report, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // written in text mode
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
        port = std::stoi(line);
      }
    }
  }
  ASSERT_NE(port, 0) << screens.windows.game.read("launcher.out");
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  screens.windows.caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(screens.windows.caller, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);

  ASSERT_NO_FATAL_FAILURE(walk(screens, kWalk));
  auto [linux_code, windows_code] = screens.ends();
  EXPECT_EQ(linux_code, 9);
  EXPECT_EQ(windows_code, 9);
  EXPECT_TRUE(screens.same());
  // The caller saw all the visit and nothing of the console's.
  EXPECT_NE(screens.windows.sent.find("The sysop is sending you back to the BBS."),
            std::string::npos);
  EXPECT_EQ(screens.windows.sent, screens.linux.sent);
}

}  // namespace
