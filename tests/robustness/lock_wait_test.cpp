// The locks of the data files against another process on the real system: a save takes an
// exclusive lock, so even a reader's shared lock holds it up; and a lock let go is taken at the
// next try, 20 ms on at most.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "data/ledger.h"
#include "data/player_file.h"
#include "data/sample_data.h"
#include "support/fake_platform.h"

namespace {

std::int64_t monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Another process holds a shared lock on the whole file for `hold_ms`, then lets go and tells
// when (on the monotonic clock every process shares).
class SharedLockHolder {
 public:
  SharedLockHolder(const std::filesystem::path& path, int hold_ms) {
    int ready[2], released[2];
    if (::pipe(ready) != 0 || ::pipe(released) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      int fd = ::open(path.c_str(), O_RDONLY);
      struct flock request {};
      request.l_type = F_RDLCK;
      request.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &request) != 0) ::_exit(1);
      (void)!::write(ready[1], "L", 1);
      ::poll(nullptr, 0, hold_ms);
      std::int64_t at = monotonic_ms();
      ::close(fd);  // lets go of the lock
      (void)!::write(released[1], &at, sizeof at);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(released[1]);
    char c = 0;
    locked_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
    released_fd_ = released[0];
  }
  ~SharedLockHolder() {
    if (released_fd_ >= 0) ::close(released_fd_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }
  std::int64_t released_at() {
    std::int64_t at = -1;
    if (::read(released_fd_, &at, sizeof at) != sizeof at) return -1;
    return at;
  }

 private:
  pid_t pid_ = -1;
  bool locked_ = false;
  int released_fd_ = -1;
};

TEST(Locks, AReadersSharedLockHoldsUpASaveWhichTakesTheLockWithinATenthOfASecondOfItsEnd) {
  auto loaded = quilby::make_sample_record();
  auto won = std::make_unique<quilby::file_struct>(*loaded);
  won->Money[1] = won->Money[1] + 350;
  struct Case {
    const char* file;
    std::function<bool(quilby::Storage&, const std::filesystem::path&, std::string&)> save;
  };
  const Case kCases[] = {
      {"PLAYER.DAT",
       [&](quilby::Storage& storage, const std::filesystem::path& dir, std::string& error) {
         quilby::PlayerSave saved = quilby::save_player_file(storage, dir, *loaded, *won);
         error = saved.error;
         return saved.ok();
       }},
      {"QUILBY.DAT",
       [](quilby::Storage& storage, const std::filesystem::path& dir, std::string& error) {
         quilby::Ledger ledger;
         return quilby::load_ledger(storage, dir, 22, ledger, error) &&
                quilby::admit(storage, dir, ledger, 1, error) == quilby::Admission::Admitted;
       }},
  };
  constexpr int kHoldMs = 300;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    test::ScratchDir dir;
    dir.write("PLAYER.DAT",
              std::string_view(reinterpret_cast<const char*>(loaded.get()), sizeof *loaded));
    quilby::tQuilby ledger{};
    ledger.date = 22;
    dir.write("QUILBY.DAT",
              std::string_view(reinterpret_cast<const char*>(&ledger), sizeof ledger));
    quilby::Storage storage{test::files(), test::real_clock()};
    SharedLockHolder holder(dir.path() / c.file, kHoldMs);
    ASSERT_TRUE(holder.locked());
    std::int64_t started = monotonic_ms();
    std::string error;
    EXPECT_TRUE(c.save(storage, dir.path(), error)) << error;
    std::int64_t done = monotonic_ms();
    std::int64_t released = holder.released_at();
    ASSERT_GT(released, 0);
    EXPECT_GE(done, released) << "the save did not wait for the reader";
    EXPECT_GE(done - started, kHoldMs - 50);
    EXPECT_LT(done - released, 100);
  }
}

}  // namespace
