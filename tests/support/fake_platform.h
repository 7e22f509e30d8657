// A scripted caller, a fixed clock and a scratch directory: a whole visit runs in-process, in
// milliseconds, with no real sleeping.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/platform.h"

namespace test {

class FakeClock : public od::Clock {
 public:
  std::int64_t seconds() override { return epoch_seconds + now_ms / 1000; }
  od::DosDate today() override { return date; }
  od::LocalTime local_time() override;
  std::int64_t monotonic_ms() override { return now_ms; }
  bool pause(int ms) override;
  void sleep(int ms) override;

  std::int64_t epoch_seconds = 1'700'000'000;
  std::int64_t now_ms = 0;
  std::int64_t minutes_at_start = 12 * 60;
  od::DosDate date{22, 12, 2026, 2};
  std::vector<int> pauses;
  // The waits between attempts at a lock: they advance the clock and no one really sleeps.
  std::vector<int> sleeps;
  // Runs during every such wait, with the clock at its end: another process lets go meanwhile.
  std::function<void(std::int64_t)> on_sleep;
  // Runs at the start of every pause with its index: other nodes at work meanwhile.
  std::function<void(int)> on_pause;
  // A signal that arrives during the n-th pause (0 is the first) cuts it short.
  int signal_in_pause = -1;
  od::ReadStatus signal = od::ReadStatus::Hangup;
  bool signalled = false;
};

class ScriptedLine : public od::Line {
 public:
  explicit ScriptedLine(FakeClock& clock) : clock_(clock) {}
  od::ReadResult read(std::span<std::uint8_t> buffer, int timeout_ms) override;
  bool write(std::string_view bytes) override;
  void disconnect() override { disconnected = true; }

  // What the caller sends, in order; each chunk arrives on its own read.
  void send(std::string bytes) { script_.push_back({Step::Bytes, std::move(bytes)}); }
  void hang_up() { script_.push_back({Step::Hangup, {}}); }
  void terminate() { script_.push_back({Step::Terminate, {}}); }
  // Keys typed at the local keyboard, arriving in the same wait as the caller's bytes.
  void local(std::string bytes) { script_.push_back({Step::Local, std::move(bytes)}); }
  // Nothing arrives for `ms` of the clock (reads within it time out).
  void wait(int ms) { script_.push_back({Step::Wait, {}, ms}); }
  // When the script is used up the caller just sits there, and the clock runs on.

  std::string output;                  // every byte the door sent
  std::vector<std::string> writes;     // one entry per write
  std::vector<std::int64_t> write_ms;  // the clock at each write
  bool gone = false;
  bool disconnected = false;  // the door ended the call itself

 private:
  struct Step {
    enum Kind { Bytes, Hangup, Terminate, Local, Wait } kind;
    std::string bytes;
    int ms = 0;
  };
  FakeClock& clock_;
  std::deque<Step> script_;
  int idle_reads_ = 0;
};

// The sysop's screen: a screen of its own, or in a local session the caller's line itself.
class ScriptedConsole : public od::LocalConsole {
 public:
  explicit ScriptedConsole(ScriptedLine& line) : line_(line) {}
  void write(std::string_view bytes) override;
  int rows() override { return screen_rows; }
  int columns() override { return screen_columns; }
  bool is_line() const override { return same_as_line; }

  int screen_rows = 25;
  int screen_columns = 80;
  bool same_as_line = false;
  std::string output;  // what a screen of its own was sent
  std::vector<std::string> writes;

 private:
  ScriptedLine& line_;
};

// A watchdog that never fires: what the door asked of it, for the tests to see.
struct WatchdogRecord {
  int ms = 0;
  int errorlevel = 0;
  std::vector<std::string> said;
  bool running = true;  // false once the door let it go
};

class FakePlatform : public od::Platform {
 public:
  explicit FakePlatform(std::filesystem::path dir)
      : line(fake_clock), local_console(line), dir_(std::move(dir)) {}
  od::Line& open_line(const od::LineRequest& request) override {
    requests.push_back(request);
    return line;
  }
  od::Clock& clock() override { return fake_clock; }
  std::filesystem::path start_dir() override { return dir_; }
  std::optional<std::string> getenv(std::string_view name) override;
  void console(std::string_view text) override { console_text += text; }
  bool console_is_utf8() override { return utf8; }
  bool console_is_terminal() override { return console_terminal; }
  bool console_is_callers() override { return console_callers; }
  std::string line_description() override { return "scripted line"; }
  std::optional<std::string> line_problem() override { return unusable_line; }
  od::Files& files() override { return *file_system; }
  od::LocalConsole* open_console(bool local_session) override {
    local_console.same_as_line = local_session;
    return has_console ? &local_console : nullptr;
  }
  std::unique_ptr<od::Watchdog> watchdog(int ms, int errorlevel) override;

  FakeClock fake_clock;
  ScriptedLine line;
  // Off by default: the door then has no local screen, as under a BBS without one.
  bool has_console = false;
  ScriptedConsole local_console;
  std::vector<od::LineRequest> requests;
  std::map<std::string, std::string> environment;
  std::string console_text;
  bool utf8 = false;
  bool console_terminal = false;
  bool console_callers = false;  // standard error is the caller's line too
  od::NativeFiles real_files;
  // The scratch directory's real files, unless a test gives a file system of its own.
  od::Files* file_system = &real_files;
  std::optional<std::string> unusable_line;  // what open_line finds wrong with standard I/O
  std::vector<std::shared_ptr<WatchdogRecord>> watchdogs;

 private:
  std::filesystem::path dir_;
};

// The real file system, for tests of what the door leaves on disk, and the real clock that times
// waits for its locks.
od::Files& files();
od::Clock& real_clock();

// What a caller would read: colour, blink and cursor commands and form feeds taken out.
std::string plain_text(std::string_view bytes);

// A new directory under the system's temporary directory, named `prefix` and a random part.
std::filesystem::path make_temp_dir(std::string_view prefix);

// A fresh directory under the system's temporary directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::uint8_t> read(const std::string& name) const;
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  void write(const std::string& name, std::string_view text) const;

 private:
  std::filesystem::path path_;
};

}  // namespace test
