// The platform of a door running on Windows: inherited handles, the console, the clock and the
// console's control events.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/windows/windows_console_line.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_line.h"
#include "platform/windows/windows_pipe_line.h"
#include "platform/windows/windows_serial_line.h"
#include "platform/windows/windows_socket_line.h"
#include "platform/windows/windows_stop.h"

namespace od {

class WindowsClock : public Clock {
 public:
  // Without a stop watch (a tool beside the door), pauses are never cut short.
  explicit WindowsClock(StopWatch* stop = nullptr) : stop_(stop) {}
  std::int64_t seconds() override;
  DosDate today() override { return local_time().date; }
  LocalTime local_time() override;
  std::int64_t monotonic_ms() override;
  // Waits on the stop event only: keys typed meanwhile stay unread on the line.
  bool pause(int ms) override;
  void sleep(int ms) override;

 private:
  StopWatch* stop_;
};

// The sysop's console: a screen of its own beside the caller's line, or the caller's line itself
// in a local session. `line` draws on `screen`.
class WindowsConsole : public LocalConsole {
 public:
  WindowsConsole(WindowsLine& line, ConsoleScreen& screen, bool is_line)
      : line_(line), screen_(screen), is_line_(is_line) {}
  void write(std::string_view bytes) override { line_.write(bytes); }
  int rows() override { return screen_.rows(); }
  int columns() override { return screen_.columns(); }
  bool is_line() const override { return is_line_; }

 private:
  WindowsLine& line_;
  ConsoleScreen& screen_;
  bool is_line_;
};

// Lives for the whole run, in main. Its end puts the console modes back and gives the BBS its
// socket as it was; a console close, log-off or shut-down waits for that end (a few seconds at
// most) before the system ends the process. Only one may exist.
class WindowsPlatform : public Platform {
 public:
  // The ZIP holds no manual pages; the README comes in it beside quilby.exe.
  static constexpr HelpNotes kHelpNotes{"C:\\BBS\\NODE3\\DOOR32.SYS",
                                        "README.md in the ZIP of quilby.exe"};

  struct Options {
    int write_wait_ms = WindowsLine::kWriteWaitMs;
  };

  WindowsPlatform();
  explicit WindowsPlatform(const Options& options);
  ~WindowsPlatform() override;
  WindowsPlatform(const WindowsPlatform&) = delete;
  WindowsPlatform& operator=(const WindowsPlatform&) = delete;

  Line& open_line(const LineRequest& request) override;
  Clock& clock() override { return clock_; }
  std::filesystem::path start_dir() override { return start_dir_; }
  std::optional<std::string> getenv(std::string_view name) override;
  void console(std::string_view text) override;
  bool console_is_utf8() override;
  bool console_is_terminal() override;
  bool console_is_callers() override;
  std::string line_description() override { return line_description_; }
  std::optional<std::string> line_problem() override { return line_problem_; }
  Files& files() override { return files_; }
  LocalConsole* open_console(bool local_session) override;
  std::unique_ptr<Watchdog> watchdog(int ms, int errorlevel) override;

  const std::optional<std::string>& line_fallback() const { return fallback_; }
  void restore_modes();

 private:
  void close_console();
  // Standard input and output as the line: `problem` says why they can carry no caller,
  // `socket` why the drop file's socket could not stand in, `unused` why its own line was not
  // taken.
  void open_stdio(const std::optional<std::string>& problem,
                  const std::optional<std::string>& socket,
                  const std::optional<std::string>& unused);
  // The console screen the door draws on, when it draws on one.
  ConsoleScreen* screen();

  Options options_;
  bool winsock_ = false;
  StopWatch stop_;
  WindowsClock clock_;
  WindowsFiles files_;
  std::filesystem::path start_dir_;
  std::unique_ptr<WindowsLine> line_;
  bool line_on_stdio_ = false;
  std::optional<std::string> fallback_;
  std::string line_description_;
  std::optional<std::string> line_problem_;
  std::unique_ptr<ConsoleLine> console_line_;
  std::unique_ptr<WindowsConsole> console_;
};

// Writes all of `text` to standard output: for answers such as --version that go out before
// any platform exists.
bool write_standard_output(std::string_view text);

}  // namespace od
