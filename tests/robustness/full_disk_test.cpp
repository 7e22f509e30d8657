// The built door on a game directory whose disk is full: a small tmpfs mounted for the test and
// filled up. Nothing half-made is left behind, every message gives the system's reason, and a
// caller whose mark cannot be set is not let in.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;

// A tmpfs of 256 KB on a directory of its own, unmounted with the object.
class SmallDisk {
 public:
  SmallDisk() : dir_(test::make_temp_dir("quilby-full-disk")) {
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0) {
      error_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (error_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return dir_; }

  // Takes every block that is left.
  void fill() {
    std::ofstream filler(dir_ / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }
  void make_room() { std::filesystem::remove(dir_ / "filler"); }

 private:
  std::filesystem::path dir_;
  std::string error_;
};

TEST(FullDisk, NothingHalfMadeIsLeftAndNoCallerIsLetInUnmarked) {
  for (bool empty_ledger : {false, true}) {
    SCOPED_TRACE(empty_ledger ? "an empty QUILBY.DAT was left there before" : "no QUILBY.DAT yet");
    SmallDisk disk;
    if (!disk.error().empty()) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.error()
                   << "); the full disk is tested in memory only (SaveFailure)";
    }
    e2e::GameDir game;  // the drop file, on a disk with room
    std::ofstream(disk.path() / "PLAYER.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(game.players.data()),
               static_cast<std::streamsize>(game.players.size()));
    if (empty_ledger) std::ofstream(disk.path() / "QUILBY.DAT");
    game.write("ZIVUDI.CFG", "DoorDir " + disk.path().string() + "\n");
    game.write("DOOR32.SYS", e2e::read_file(e2e::fixture("dropfiles/door32/door32.sys")));
    disk.fill();

    DoorProcess door(DoorProcess::Line::Socket, game.path(), {"DOOR32.SYS"}, {}, 5);
    EXPECT_EQ(door.wait(), 11) << door.console();
    std::string console = door.console();
    EXPECT_NE(console.find("QUILBY.DAT: " +
                           std::string(empty_ledger ? "cannot be written" : "cannot be created") +
                           ": No space left on device"),
              std::string::npos)
        << console;
    std::string shown = test::plain_text(door.output());
    EXPECT_EQ(shown.find("Are you sure"), std::string::npos) << shown;
    EXPECT_NE(shown.find("please tell the sysop"), std::string::npos) << shown;
    EXPECT_EQ(std::filesystem::exists(disk.path() / "QUILBY.DAT"), empty_ledger);
    if (empty_ledger) EXPECT_EQ(std::filesystem::file_size(disk.path() / "QUILBY.DAT"), 0u);
    EXPECT_FALSE(std::filesystem::exists(disk.path() / "QUILBY.LOG"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(disk.path())) {
      names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names.size(), empty_ledger ? 3u : 2u) << "something was left beside the files";

    // With room again, the next visit makes the ledger whole and marks the caller.
    disk.make_room();
    DoorProcess next(DoorProcess::Line::Socket, game.path(), {"DOOR32.SYS"}, {}, 5);
    ASSERT_TRUE(next.expect("house?")) << next.output() << next.console();
    next.send("y");
    next.hang_up();
    EXPECT_EQ(next.wait(), 2);
    std::ifstream ledger(disk.path() / "QUILBY.DAT", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(ledger), std::istreambuf_iterator<char>()};
    ASSERT_EQ(bytes.size(), quilby::kLedgerSize);
    EXPECT_EQ(bytes[2 * e2e::kAnn], 1);
  }
}

}  // namespace
