// The built door on a game directory whose file system stops answering in the middle of a visit,
// as a file server that was switched off does: a small ext4 image, frozen (FIFREEZE) so that any
// write into it blocks until it is thawed. The save must not hold the node: within its bound
// the door ends with 11, standard error saying what was lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;
using namespace std::chrono_literals;

// A file system of its own on a loop device, which can be frozen and thawed.
class FreezableDisk {
 public:
  FreezableDisk() : base_(test::make_temp_dir("quilby-frozen")) {
    std::filesystem::path image = base_ / "disk.img";
    std::filesystem::create_directory(base_ / "mnt");
    std::string make = "truncate -s 8M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                       image.string() + "' >/dev/null 2>&1 && mount -o loop '" + image.string() +
                       "' '" + path().string() + "' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) {
      error_ = "no loop-mounted ext4 image could be made (truncate, mkfs.ext4, mount -o loop)";
      return;
    }
    mounted_ = true;
  }
  ~FreezableDisk() {
    thaw();
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  FreezableDisk(const FreezableDisk&) = delete;
  FreezableDisk& operator=(const FreezableDisk&) = delete;

  const std::string& error() const { return error_; }
  std::filesystem::path path() const { return base_ / "mnt"; }
  bool freeze() {
    int fd = ::open(path().c_str(), O_RDONLY | O_DIRECTORY);
    frozen_ = fd >= 0 && ::ioctl(fd, FIFREEZE, 0) == 0;
    if (!frozen_) error_ = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return frozen_;
  }
  void thaw() {
    if (!frozen_) return;
    int fd = ::open(path().c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      ::ioctl(fd, FITHAW, 0);
      ::close(fd);
    }
    frozen_ = false;
  }

 private:
  std::filesystem::path base_;
  std::string error_;
  bool mounted_ = false;
  bool frozen_ = false;
};

TEST(HungFileServer, ASaveThatCannotFinishEndsTheDoorWith11WithinItsBound) {
  FreezableDisk disk;
  if (!disk.error().empty()) {
    GTEST_SKIP() << disk.error() << "; the bound of a save is tested in memory only (SaveFailure)";
  }
  e2e::GameDir game;  // the drop file and the configuration, on a disk that keeps answering
  std::ofstream(disk.path() / "PLAYER.DAT", std::ios::binary)
      .write(reinterpret_cast<const char*>(game.players.data()),
             static_cast<std::streamsize>(game.players.size()));
  game.write("ZIVUDI.CFG", "DoorDir " + disk.path().string() + "\n");
  game.write("DOOR32.SYS", e2e::read_file(e2e::fixture("dropfiles/door32/door32.sys")));

  DoorProcess door(DoorProcess::Line::Socket, game.path(), {"DOOR32.SYS"}, {}, 5);
  ASSERT_TRUE(door.expect("house?")) << door.output() << door.console();
  ASSERT_TRUE(disk.freeze()) << "cannot freeze the image: " << disk.error();
  // The N withdraws the mark the gate set: a write into the frozen ledger.
  door.send("n");
  auto answered = std::chrono::steady_clock::now();
  const std::string kTold =
      "quilby: The save did not finish within 10 seconds: the game's data files do not answer; "
      "lost, or not known to be saved: player 4 may enter again today\n";
  std::string console;
  while (std::chrono::steady_clock::now() - answered < 20s) {
    console = door.console();
    if (console.find(kTold) != std::string::npos) break;
    door.drain(100ms);
  }
  auto told = std::chrono::steady_clock::now() - answered;
  EXPECT_NE(console.find(kTold), std::string::npos) << console;
  // The N's second of pause, then the bound of 10 s and the watchdog's one more.
  EXPECT_GE(told, 11s);
  EXPECT_LT(told, 15s);
  disk.thaw();  // the write that blocked returns, and the process it belongs to is gone
  EXPECT_EQ(door.wait(), 11);
}

}  // namespace
