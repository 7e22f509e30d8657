// The platform of a door running on a POSIX system: real descriptors, clock and signals.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_clock.h"
#include "platform/posix/posix_files.h"
#include "platform/posix/posix_line.h"
#include "platform/posix/posix_signals.h"

namespace od {

// The sysop's terminal: either a line of its own beside the caller's, or the caller's line itself
// in a local session.
class PosixConsole : public LocalConsole {
 public:
  PosixConsole(PosixLine& screen, bool is_line) : screen_(screen), is_line_(is_line) {}
  void write(std::string_view bytes) override { screen_.write(bytes); }
  int rows() override;
  int columns() override;
  bool is_line() const override { return is_line_; }

 private:
  PosixLine& screen_;
  bool is_line_;
};

// Which of standard input, output and error were closed when the door started. They are then
// held on /dev/null, so that no descriptor the door opens later (its signal pipe, a file) lands
// on one of them and is taken for the caller's line.
struct ClosedStdio {
  ClosedStdio();
  bool closed[3] = {false, false, false};
};

// Lives for the whole run, in main, and is destroyed on the way out: that puts the terminal
// modes and signal dispositions back. The BBS's stop signals never kill the process: they wake
// whatever wait the door is in, the visit ends through od_exit, and main returns, so even a door
// ended while blocked leaves through the destructor. A call of exit() restores the modes from an
// exit hook; only SIGKILL, which nothing can catch, leaves the terminal raw. Only one may exist.
class PosixPlatform : public Platform {
 public:
  // The package and the install rules put the manual pages in place.
  static constexpr HelpNotes kHelpNotes{"/bbs/node3/DOOR32.SYS", "man 6 quilby"};

  struct Options {
    int stdin_fd = 0;
    int stdout_fd = 1;
    int console_fd = 2;
    int write_wait_ms = PosixLine::kWriteWaitMs;
    // A local screen that takes nothing for this long is given up; the caller is not kept waiting.
    int console_write_wait_ms = 1000;
  };

  PosixPlatform();
  explicit PosixPlatform(const Options& options);
  ~PosixPlatform() override;
  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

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

  // Why the requested descriptor could not be the line, when open_line fell back to standard
  // input and output; a text for the sysop's console.
  const std::optional<std::string>& line_fallback() const { return fallback_; }
  // Puts the terminal modes back now (also done by the destructor and at exit()).
  void restore_modes();

 private:
  ClosedStdio closed_stdio_;  // before anything opens a descriptor
  Options options_;
  SignalWatch signals_;
  SystemClock clock_;
  PosixFiles files_;
  std::filesystem::path start_dir_;
  void close_console();

  std::unique_ptr<PosixLine> line_;
  bool line_on_stdio_ = false;
  std::optional<std::string> fallback_;
  std::string line_description_;
  std::optional<std::string> line_problem_;
  std::unique_ptr<PosixLine> console_line_;  // the sysop's terminal beside the caller's line
  std::unique_ptr<PosixConsole> console_;
};

// Writes all of `text` to standard output in one write where the system allows: for answers
// such as --version that go out before any platform exists.
bool write_standard_output(std::string_view text);

}  // namespace od
