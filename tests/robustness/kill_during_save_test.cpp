// A door killed at any moment of its save leaves both files at their size and every field
// element either as it was or as the visit meant it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "support/fake_platform.h"

namespace {

using quilby::file_struct;
using quilby::tQuilby;

struct Element {
  std::size_t offset;
  std::size_t size;
};

std::vector<Element> all_elements() {
  std::vector<Element> out;
  for (const quilby::FieldLayout& f : quilby::player_file_layout()) {
    for (std::size_t i = 0; i < f.count; ++i) out.push_back({f.offset + i * f.element, f.element});
  }
  return out;
}

std::uint8_t* raw(file_struct& r) { return reinterpret_cast<std::uint8_t*>(&r); }
std::uint8_t* raw(tQuilby& r) { return reinterpret_cast<std::uint8_t*>(&r); }

constexpr std::size_t kTail = 100;  // the host game's bytes after the record
constexpr int kRounds = 200;
constexpr int kMaxDelayUs = 20000;

class KillDuringSave : public ::testing::Test {
 protected:
  void SetUp() override {
    page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    old_ = quilby::make_sample_record();
    new_ = std::make_unique<file_struct>(*old_);
    // Every number changes, and every text that lies within one page: a single write of an
    // element that straddles two pages can be cut between them, and the door changes only
    // numbers.
    for (const Element& e : all_elements()) {
      bool straddles = e.offset / page_ != (e.offset + e.size - 1) / page_;
      if (straddles) continue;
      for (std::size_t i = 0; i < e.size; ++i) raw(*new_)[e.offset + i] ^= 0x5A + i;
      ++changed_;
    }
    std::memset(&old_ledger_, 0, sizeof old_ledger_);
    old_ledger_.date = 21;
    for (std::size_t i = 0; i < sizeof old_ledger_.reserved; ++i) old_ledger_.reserved[i] = i;
    for (int i = 0; i < quilby::kMaxPlayers; ++i) {
      old_ledger_.user[i] = static_cast<std::int16_t>(i % 2);
    }

    std::vector<std::uint8_t> player(raw(*old_), raw(*old_) + quilby::kPlayerFileSize);
    for (std::size_t i = 0; i < kTail; ++i) player.push_back(static_cast<std::uint8_t>(i * 3));
    tail_.assign(player.end() - kTail, player.end());
    old_player_file_ = player;
  }

  // Each saver starts from the old files: a save adds its difference to what it finds, so one
  // that starts on a file a killed save left half-new would rightly make numbers of its own.
  void fresh_files() {
    dir_.write(quilby::kPlayerFileName, old_player_file_);
    dir_.write(quilby::kLedgerFileName,
               std::vector<std::uint8_t>(raw(old_ledger_), raw(old_ledger_) + quilby::kLedgerSize));
  }

  // Saves without end, back and forth between the two versions, as visit after visit would; and
  // passes the gate on alternate days, each time rolling the ledger over.
  [[noreturn]] void saver(int ready_fd) {
    od::NativeClock clock;
    quilby::Storage storage{files_, clock};
    std::string error;
    char ready = 'r';
    if (::write(ready_fd, &ready, 1) != 1) ::_exit(3);
    for (int day = 22;; day = day == 22 ? 21 : 22) {
      quilby::Ledger ledger;
      if (!quilby::save_player_file(storage, dir_.path(), *old_, *new_).ok() ||
          !quilby::load_ledger(storage, dir_.path(), day, ledger, error) ||
          quilby::admit(storage, dir_.path(), ledger, day == 22 ? 7 : 8, error) !=
              quilby::Admission::Admitted ||
          !quilby::save_player_file(storage, dir_.path(), *new_, *old_).ok()) {
        ::_exit(4);
      }
    }
  }

  // Kills one saver after `delay_us`; true when it died of the kill.
  bool kill_one(int delay_us) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(pipe_fds[0]);
      saver(pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    pollfd ready{pipe_fds[0], POLLIN, 0};
    bool started = ::poll(&ready, 1, 5000) == 1;
    ::close(pipe_fds[0]);
    timespec wait{0, delay_us * 1000L};
    ::ppoll(nullptr, 0, &wait, nullptr);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }

  std::vector<std::uint8_t> read_file(const char* name) const {
    std::ifstream in(dir_.path() / name, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }

  test::ScratchDir dir_;
  od::PosixFiles files_;
  std::size_t page_ = 4096;
  std::unique_ptr<file_struct> old_, new_;
  std::size_t changed_ = 0;
  tQuilby old_ledger_;
  std::vector<std::uint8_t> tail_;
  std::vector<std::uint8_t> old_player_file_;
};

TEST_F(KillDuringSave, LeavesEveryFieldOldOrNewAndEveryFileItsSize) {
  const std::vector<Element> elements = all_elements();
  // Only the few elements on a page boundary stay as they are.
  ASSERT_GE(changed_ + quilby::kPlayerFileSize / page_, elements.size());
  std::mt19937 random(20261222);
  std::uniform_int_distribution<int> delay(0, kMaxDelayUs);
  int mixed = 0;
  for (int round = 0; round < kRounds; ++round) {
    fresh_files();
    ASSERT_TRUE(kill_one(delay(random))) << "round " << round;

    std::vector<std::uint8_t> player = read_file(quilby::kPlayerFileName);
    ASSERT_EQ(player.size(), quilby::kPlayerFileSize + kTail) << "round " << round;
    bool some_old = false, some_new = false;
    for (const Element& e : elements) {
      const std::uint8_t* now = player.data() + e.offset;
      bool is_old = std::memcmp(now, raw(*old_) + e.offset, e.size) == 0;
      bool is_new = std::memcmp(now, raw(*new_) + e.offset, e.size) == 0;
      if (!is_old && !is_new) FAIL() << "round " << round << ": torn element at " << e.offset;
      if (!(is_old && is_new)) (is_old ? some_old : some_new) = true;
    }
    ASSERT_TRUE(std::equal(tail_.begin(), tail_.end(), player.end() - kTail)) << round;
    mixed += some_old && some_new;

    std::vector<std::uint8_t> ledger = read_file(quilby::kLedgerFileName);
    ASSERT_EQ(ledger.size(), quilby::kLedgerSize) << "round " << round;
    tQuilby now;
    std::memcpy(&now, ledger.data(), quilby::kLedgerSize);
    EXPECT_TRUE(now.date == 21 || now.date == 22) << now.date;
    ASSERT_EQ(std::memcmp(now.reserved, old_ledger_.reserved, sizeof now.reserved), 0);
    for (int i = 0; i < quilby::kMaxPlayers; ++i) {
      // A roll-over clears the marks one by one; the gate's player is the only one set again.
      bool gate = i == 7 || i == 8;
      ASSERT_TRUE(now.user[i] == 0 || now.user[i] == (gate ? 1 : old_ledger_.user[i]))
          << "round " << round << ": mark " << i << " is " << now.user[i];
    }
  }
  // The kills must have landed inside saves, or the test proved nothing.
  EXPECT_GT(mixed, 0);
  std::printf("%d of %d kills left a record half saved\n", mixed, kRounds);
}

}  // namespace
