/*
 * Stands in for the door's clock, line, console and watchdog, so that time moves only when the
 * code under test waits or reads. ScriptedLine takes its input from a queue of steps and advances
 * the shared FakeClock by what each read would have cost. A signal raised in a pause is passed to
 * the line through that clock, and a local session's console writes into the line's output. The
 * rest gives tests real files in scratch directories and strips terminal codes from captured
 * output.
 */
#include "support/fake_platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace test {

bool FakeClock::pause(int ms) {
  int index = static_cast<int>(pauses.size());
  pauses.push_back(ms);
  // The pause is already recorded, but the clock has not moved yet. The hook may still set
  // signal_in_pause to this index, as the test for it comes next.
  if (on_pause) on_pause(index);
  // A pause cut short adds nothing to the clock, and from then on ScriptedLine::read() reports the
  // signal ahead of its script.
  if (index == signal_in_pause) {
    signalled = true;
    return false;
  }
  now_ms += ms;
  return true;
}

void FakeClock::sleep(int ms) {
  sleeps.push_back(ms);
  now_ms += ms;
  if (on_sleep) on_sleep(now_ms);
}

namespace {

class RecordedWatchdog : public od::Watchdog {
 public:
  // The record is shared with FakePlatform::watchdogs, so a test can still read it after the door
  // has destroyed the watchdog.
  explicit RecordedWatchdog(std::shared_ptr<WatchdogRecord> record) : record_(std::move(record)) {}
  ~RecordedWatchdog() override { record_->running = false; }
  void say(std::string text) override { record_->said.push_back(std::move(text)); }

 private:
  std::shared_ptr<WatchdogRecord> record_;
};

}  // namespace

std::unique_ptr<od::Watchdog> FakePlatform::watchdog(int ms, int errorlevel) {
  auto record = std::make_shared<WatchdogRecord>();
  record->ms = ms;
  record->errorlevel = errorlevel;
  watchdogs.push_back(record);
  return std::make_unique<RecordedWatchdog>(record);
}

od::ReadResult ScriptedLine::read(std::span<std::uint8_t> buffer, int timeout_ms) {
  if (clock_.signalled) return {clock_.signal, 0};
  if (gone) return {od::ReadStatus::Hangup, 0};
  if (!script_.empty()) {
    Step& step = script_.front();
    switch (step.kind) {
      case Step::Hangup:
        // The step stays queued; `gone` makes each later read report the hangup and each write
        // fail. Terminate, by contrast, is removed and reported once.
        gone = true;
        return {od::ReadStatus::Hangup, 0};
      case Step::Terminate:
        script_.pop_front();
        return {od::ReadStatus::Terminated, 0};
      case Step::Bytes:
      case Step::Local: {
        // A chunk larger than the buffer is spread over several reads: 10 bytes into a 4-byte
        // buffer arrive as 4, 4 and 2. Two chunks are never joined in one read.
        std::size_t n = std::min(buffer.size(), step.bytes.size());
        std::memcpy(buffer.data(), step.bytes.data(), n);
        od::ReadSource source =
            step.kind == Step::Local ? od::ReadSource::Console : od::ReadSource::Line;
        step.bytes.erase(0, n);
        if (step.bytes.empty()) script_.pop_front();
        // Even input that is ready costs 1 ms, so the clock advances during a steady stream of
        // keys.
        clock_.now_ms += 1;
        return {od::ReadStatus::Data, n, source};
      }
      case Step::Wait: {
        // A wait of 1000 read with a timeout of 300 moves the clock by 300 and leaves 700. With a
        // timeout of 5000 or a negative one, the clock moves by 1000 and the read still returns
        // Timeout, earlier than the caller asked.
        if (timeout_ms >= 0 && timeout_ms < step.ms) {
          clock_.now_ms += timeout_ms;
          step.ms -= timeout_ms;
        } else {
          clock_.now_ms += step.ms;
          script_.pop_front();
        }
        return {od::ReadStatus::Timeout, 0};
      }
    }
  }
  // A visit waiting without any timer would hang the test: treat it as a lost caller.
  if (timeout_ms < 0 || ++idle_reads_ > 100000) return {od::ReadStatus::Hangup, 0};
  // Idle reads are counted over the line's whole life: the first 100000 time out here, later ones
  // return Hangup. That hangup leaves `gone` false, so writes still succeed.
  clock_.now_ms += timeout_ms;
  return {od::ReadStatus::Timeout, 0};
}

bool ScriptedLine::write(std::string_view bytes) {
  if (gone) return false;
  output += bytes;
  writes.emplace_back(bytes);
  // Stays in step with `writes`: the same index gives the text and its time. A write refused after
  // a hangup enters neither.
  write_ms.push_back(clock_.monotonic_ms());
  return true;
}

void ScriptedConsole::write(std::string_view bytes) {
  writes.emplace_back(bytes);
  // `writes` is filled in both modes, but in a local session `output` stays empty and the bytes
  // appear in the line's output instead.
  if (same_as_line) {
    line_.write(bytes);
  } else {
    output += bytes;
  }
}

od::LocalTime FakeClock::local_time() {
  od::LocalTime time;
  time.date = date;
  // Starting at minute 720, a clock of 90500 ms gives 43200 + 90 = 43290 seconds, or 12:01:30. The
  // time wraps at midnight while the date stays as set.
  std::int64_t seconds = (minutes_at_start * 60 + now_ms / 1000) % (24 * 3600);
  time.hour = static_cast<int>(seconds / 3600);
  time.minute = static_cast<int>(seconds / 60 % 60);
  time.second = static_cast<int>(seconds % 60);
  return time;
}

std::optional<std::string> FakePlatform::getenv(std::string_view name) {
  // Only the test's map is consulted, never the real environment. A variable set to an empty
  // string is found, unlike a missing one.
  auto it = environment.find(std::string(name));
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

od::Files& files() {
  static od::NativeFiles native;
  return native;
}

od::Clock& real_clock() {
  static od::NativeClock native;
  return native;
}

std::string plain_text(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      // Skips to the final byte, 0x40 to 0x7E, which the outer loop then steps over: ESC [ 1 ; 3 1
      // m vanishes whole. An unfinished sequence swallows the rest of the text, while an ESC
      // without a bracket is kept.
      i += 2;
      while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7E)) ++i;
    } else if (c == 0x16 && i + 1 < bytes.size() && bytes[i + 1] == 0x01) {
      i += 2;  // an AVATAR attribute and its byte
    } else if (c == 0x16 && i + 1 < bytes.size() && bytes[i + 1] == 0x02) {
      ++i;  // AVATAR's blink on
    } else if (c != 0x0C) {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::filesystem::path make_temp_dir(std::string_view prefix) {
  static std::mt19937_64 names{std::random_device{}()};
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path dir =
        base / (std::string(prefix) + "-" + std::to_string(names() % 1'000'000'000'000));
    std::error_code error;
    // create_directory returns false for a directory that already exists, so a name in use is
    // never handed out. Other errors also lead to another try, up to 100.
    if (std::filesystem::create_directory(dir, error)) return dir;
  }
  throw std::runtime_error("no temporary directory could be made");
}

ScratchDir::ScratchDir() : path_(make_temp_dir("quilby-test")) {}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The error_code form reports failure without a filesystem exception, which must not escape a
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> ScratchDir::read(const std::string& name) const {
  // A file that can't be opened reads as an empty vector, just like an empty file.
  std::ifstream in(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ScratchDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void ScratchDir::write(const std::string& name, std::string_view text) const {
  write(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace test
