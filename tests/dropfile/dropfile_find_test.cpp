// Finding the drop file from what the command line gave: a file, a directory or nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "dropfile/dropfile_test_util.h"
#include "support/fake_platform.h"
#include "toolkit/dropfile/dropfile.h"

namespace {

using od::dropfile::Format;
using od::dropfile::Found;
namespace fs = std::filesystem;

// The content is no valid drop file in any format. That is enough here, since the search is
// expected to go by name, kind and time, not by what a file says.
void touch(const fs::path& path) { dropfile_test::write_file(path, "x\r\n"); }

// Whether two paths name one file. Where the file system ignores letter case, a name the sysop
// gave in another case than the file's is as good as the file's own.
bool same_file_name(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  // Normalising first makes paths that differ just in separators or in "." parts compare equal.
  // Only A to Z are folded: 'D' (68) becomes 68 - 65 + 97 = 100, 'd'.
  auto folded = [](const fs::path& p) {
    std::string text = p.lexically_normal().generic_string();
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
  };
  return folded(a) == folded(b);
#else
  // Here letter case counts, so the path found has to carry the spelling on disk and not the one
  // asked for.
  return a == b;
#endif
}

// The result must keep the spelling on disk, so a match is made without regard to case but the
// name is not rewritten. The place is an absolute directory, and "/nowhere" as start directory
// gives the search nothing to fall back on.
TEST(DropfileFind, NamesMatchInAnyLetterCase) {
  struct Case {
    const char* on_disk;
    Format format;
  };
  const Case kCases[] = {
      {"door32.sys", Format::Door32},     {"Door.Sys", Format::DoorSys},
      {"Dorinfo1.Def", Format::Dorinfo},  {"Chain.Txt", Format::Chain},
      {"sfdoors.dat", Format::SfDoors},   {"CallInfo.BBS", Format::CallInfo},
      {"exitinfo.bbs", Format::ExitInfo},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.on_disk);
    // A new directory for each case, so a file of an earlier case cannot be the one found.
    dropfile_test::TempDir dir;
    touch(dir / c.on_disk);
    std::optional<Found> found = od::dropfile::find(test::files(), dir.path(), "/nowhere", 1);
    // Stops the test on an empty result, because the lines below dereference it.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir / c.on_disk);
    EXPECT_EQ(found->format, c.format);
  }
}

// Works by elimination: with all files present the first row must win, then the winner is removed
// and the next row must win, and so on to the end.
TEST(DropfileFind, OfSeveralInOneDirectoryTheDocumentedOrderWins) {
  dropfile_test::TempDir dir;
  // The order of the rows is the precedence under test, so a row moved here changes what the test
  // demands.
  const std::vector<std::pair<const char*, Format>> kOrder = {
      {"DOOR32.SYS", Format::Door32},     {"DOOR.SYS", Format::DoorSys},
      {"EXITINFO.BBS", Format::ExitInfo}, {"DORINFO1.DEF", Format::Dorinfo},
      {"CHAIN.TXT", Format::Chain},       {"SFDOORS.DAT", Format::SfDoors},
      {"CALLINFO.BBS", Format::CallInfo},
  };
  // The files are written in order of precedence, which leaves DOOR32.SYS the oldest by a moment
  // if the clock sees a difference at all. The first rounds therefore also show that so small a
  // gap in time does not decide.
  for (const auto& [name, format] : kOrder) touch(dir / name);
  touch(dir / "README.TXT");
  for (const auto& [name, format] : kOrder) {
    SCOPED_TRACE(name);
    std::optional<Found> found = od::dropfile::find(test::files(), dir.path(), "/nowhere", 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir / name);
    EXPECT_EQ(found->format, format);
    fs::remove(dir / name);
  }
  // README.TXT alone is left, and a file with an unknown name must not be offered as a drop file.
  EXPECT_FALSE(od::dropfile::find(test::files(), dir.path(), "/nowhere", 1));
}

// Above node 9 the one character in the name has two readings, and both are tried before the full
// decimal number. For node 12 the rows give the order B (11 is A, 12 is B), C (hexadecimal), 12,
// then 1. For node 10 it is 0, then A, then 10.
TEST(DropfileFind, DorinfoFollowsTheNodeThenFallsBackToDorinfoOne) {
  struct Case {
    std::uint16_t node;
    std::vector<const char*> present;
    const char* want;  // nullptr: none
  };
  const Case kCases[] = {
      {3, {"DORINFO1.DEF", "DORINFO3.DEF"}, "DORINFO3.DEF"},
      {10, {"DORINFOA.DEF", "DORINFO10.DEF", "DORINFO0.DEF"}, "DORINFO0.DEF"},
      {10, {"DORINFO10.DEF", "DORINFOA.DEF"}, "DORINFOA.DEF"},  // hexadecimal
      {12, {"dorinfob.def", "DORINFOC.DEF"}, "dorinfob.def"},   // 11 is A, 12 is B
      {12, {"DORINFOC.DEF", "DORINFO12.DEF"}, "DORINFOC.DEF"},
      {12, {"DORINFO12.DEF", "DORINFO1.DEF"}, "DORINFO12.DEF"},
      {40, {"DORINFO40.DEF"}, "DORINFO40.DEF"},
      {5, {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO1.DEF"},
      {5, {"DORINFO2.DEF"}, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "node " << c.node << " want " << (c.want ? c.want : "-"));
    dropfile_test::TempDir dir;
    for (const char* name : c.present) touch(dir / name);
    std::optional<Found> found = od::dropfile::find(test::files(), dir.path(), "/nowhere", c.node);
    // Node 5 with just DORINFO2.DEF present must find nothing: that file belongs to another node,
    // and DORINFO1.DEF is the one fallback.
    if (c.want == nullptr) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir / c.want);
    EXPECT_EQ(found->format, Format::Dorinfo);
  }
}

// One directory holds several candidates, so a row that names a file shows that the name given
// beats the precedence: door.sys is returned although DOOR32.SYS lies beside it and would win a
// search of the directory.
TEST(DropfileFind, APlaceMayNameTheFileItself) {
  dropfile_test::TempDir dir;
  fs::create_directory(dir / "node1");
  touch(dir / "node1" / "door.sys");
  touch(dir / "node1" / "DOOR32.SYS");
  touch(dir / "node1" / "DORINFO7.DEF");
  touch(dir / "node1" / "drop.txt");
  const fs::path node1 = dir / "node1";
  struct Case {
    fs::path place;
    fs::path start_dir;
    std::optional<fs::path> want;
    // Rows that leave the format out expect DOOR.SYS. In the rows that want nothing the value is
    // not looked at.
    Format format = Format::DoorSys;
  };
  // A relative place is resolved against the start directory, and an empty one means the start
  // directory itself. A named file that is missing, such as CHAIN.TXT, gives nothing: the search
  // does not turn to its neighbours.
  const Case kCases[] = {
      {node1 / "door.sys", "/nowhere", node1 / "door.sys"},
      {node1 / "DOOR.SYS", "/nowhere", node1 / "door.sys"},  // the name in another case
      {"node1/Door.Sys", dir.path(), node1 / "door.sys"},    // relative to the start directory
      {node1 / "dorinfo7.def", "/nowhere", node1 / "DORINFO7.DEF", Format::Dorinfo},
      {"node1", dir.path(), node1 / "DOOR32.SYS", Format::Door32},
      {"", node1, node1 / "DOOR32.SYS", Format::Door32},
      {node1 / "drop.txt", "/nowhere", std::nullopt},  // not a name any BBS writes
      {node1 / "CHAIN.TXT", "/nowhere", std::nullopt},
      {dir / "node2", "/nowhere", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.place.string());
    std::optional<Found> found = od::dropfile::find(test::files(), c.place, c.start_dir, 7);
    if (!c.want) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_TRUE(same_file_name(found->path, *c.want)) << found->path << " for " << *c.want;
    EXPECT_EQ(found->format, c.format);
  }
}

// A drop file left from an earlier caller must not outrank the one written for this caller;
// files written within seconds of each other come from one start, and the order decides.
TEST(DropfileFind, TheNewestFileWinsAndThoseWrittenWithItGoByTheOrder) {
  struct File {
    const char* name;
    int age;  // seconds before the newest
  };
  struct Case {
    std::uint16_t node;
    std::vector<File> present;
    const char* want;
  };
  // Files up to ten seconds older than the newest count as written with it. At 10 seconds
  // DOOR32.SYS still wins by the order, at 11 it is stale and DOOR.SYS wins. In the row with ages
  // 600, 5 and 0, DOOR.SYS drops out and DORINFO1.DEF beats CHAIN.TXT by the order.
  const Case kCases[] = {
      {1, {{"door32.sys", 3600}, {"DOOR.SYS", 0}}, "DOOR.SYS"},
      {1, {{"DOOR32.SYS", 0}, {"DOOR.SYS", 3600}}, "DOOR32.SYS"},
      {1, {{"DOOR32.SYS", 10}, {"DOOR.SYS", 0}}, "DOOR32.SYS"},  // written together
      {1, {{"DOOR32.SYS", 11}, {"DOOR.SYS", 0}}, "DOOR.SYS"},
      {1, {{"DOOR32.SYS", 0}, {"DOOR.SYS", 5}, {"CHAIN.TXT", 8}}, "DOOR32.SYS"},
      {1, {{"DOOR.SYS", 600}, {"DORINFO1.DEF", 5}, {"CHAIN.TXT", 0}}, "DORINFO1.DEF"},
      {1, {{"EXITINFO.BBS", 86400}, {"DORINFO1.DEF", 86400}, {"CALLINFO.BBS", 0}}, "CALLINFO.BBS"},
      // The node's own DORINFO beats a newer DORINFO1.DEF, which may be another node's.
      {3, {{"DORINFO3.DEF", 3600}, {"DORINFO1.DEF", 0}}, "DORINFO3.DEF"},
      {3, {{"DORINFO3.DEF", 3600}, {"DOOR.SYS", 0}}, "DOOR.SYS"},
  };
  for (const Case& c : kCases) {
    dropfile_test::TempDir dir;
    // Read once for the whole case. A new reading for each file would add the time spent writing,
    // and the file meant to be exactly 10 seconds older could fall outside the limit.
    auto newest = fs::file_time_type::clock::now();
    std::string what;
    for (const File& file : c.present) {
      touch(dir / file.name);
      // Has to follow the write, which sets the time to the present.
      fs::last_write_time(dir / file.name, newest - std::chrono::seconds(file.age));
      what += std::string(file.name) + " -" + std::to_string(file.age) + "s ";
    }
    SCOPED_TRACE(what);
    std::optional<Found> found = od::dropfile::find(test::files(), dir.path(), "/nowhere", c.node);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, dir / c.want);
  }
}

// Something else in a drop file's place is found, so that reading it says what it is.
TEST(DropfileFind, ADirectoryInTheDropFilesPlaceIsFoundAndRefusedByName) {
  // node1 and node2 hold directories with drop file names, node3 has such a directory with the
  // real file inside, and node4 sets a directory of the higher-ranked name against a regular file.
  dropfile_test::TempDir dir;
  fs::create_directories(dir / "node1" / "DOOR.SYS");
  fs::create_directories(dir / "node2" / "door32.sys");
  touch(dir / "node2" / "drop.txt");
  fs::create_directories(dir / "node3" / "DOOR.SYS");
  touch(dir / "node3" / "DOOR.SYS" / "DOOR.SYS");  // a directory that holds the file
  fs::create_directories(dir / "node4" / "DOOR32.SYS");
  touch(dir / "node4" / "DOOR.SYS");
  struct Case {
    fs::path place;
    fs::path want;
  };
  // A directory named as the place is searched first. In node3 that yields the DOOR.SYS inside it;
  // in node1 the inner directory is empty, so the directory itself comes back.
  const Case kCases[] = {
      {dir / "node1" / "DOOR.SYS", dir / "node1" / "DOOR.SYS"},
      {dir / "node1" / "door.sys", dir / "node1" / "DOOR.SYS"},
      {dir / "node1", dir / "node1" / "DOOR.SYS"},
      {dir / "node2", dir / "node2" / "door32.sys"},
      {dir / "node3" / "DOOR.SYS", dir / "node3" / "DOOR.SYS" / "DOOR.SYS"},
      {dir / "node4", dir / "node4" / "DOOR.SYS"},  // a file outranks what is none
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.place.string());
    std::optional<Found> found = od::dropfile::find(test::files(), c.place, "/nowhere", 1);
    ASSERT_TRUE(found);
    EXPECT_TRUE(same_file_name(found->path, c.want)) << found->path << " for " << c.want;
  }
  // The first row of the loop has already asserted that this same search succeeds, so its result
  // is dereferenced unchecked. Reading is the step that refuses the directory, with its path in
  // the message.
  EXPECT_EQ(od::dropfile::read(
                test::files(),
                *od::dropfile::find(test::files(), dir / "node1" / "DOOR.SYS", "/nowhere", 1), 1)
                .error,
            (dir / "node1" / "DOOR.SYS").string() + ": not a regular file.");
}

TEST(DropfileFind, OfTwoSpellingsOfOneNameTheNewerWins) {
  dropfile_test::TempDir dir;
  touch(dir / "door.sys");
  touch(dir / "DOOR.SYS");
  // The capital spelling was written last and would otherwise be the newer. An hour is far beyond
  // the ten seconds within which files count as written together, and it is taken from the other
  // file's time, so the gap does not depend on the clock.
  fs::last_write_time(dir / "DOOR.SYS",
                      fs::last_write_time(dir / "door.sys") - std::chrono::hours(1));
  std::optional<Found> found = od::dropfile::find(test::files(), dir.path(), "/nowhere", 1);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->path, dir / "door.sys");
}

}  // namespace
