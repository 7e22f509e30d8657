// What the door hands back at exit, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>

#include "dropfile/dropfile_test_util.h"
#include "support/fake_platform.h"
#include "toolkit/dropfile/dropfile.h"

namespace {

using od::dropfile::Format;
using od::dropfile::Found;
namespace fs = std::filesystem;

// Checks which bytes write_back changes in a drop file and when it must leave the file alone.
// Session writes the starting bytes to a scratch directory and reads them for the time limit, and
// a test then calls write_back with the minutes used. The expected contents are usually built by
// replaced, which records a failure if the text to replace is absent, so a changed fixture cannot
// silently weaken a case. Comparing file identities before and after tells an untouched file from
// one rewritten with equal bytes.
std::string replaced(std::string bytes, std::string_view from, std::string_view to) {
  std::size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return bytes.replace(at, from.size(), to);
}

std::string lf_only(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (c != '\r') out += c;
  }
  return out;
}

#ifdef _WIN32
// The file's identity on its volume, which a rename over it changes.
std::uint64_t inode_of(const fs::path& path) {
  // Access 0 asks for the file's attributes only, and the share flags let other handles read,
  // write or delete it meanwhile.
  HANDLE h = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  // The identity comes as two 32-bit halves; widening the high one before the shift keeps its
  // bits.
  return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}
#else
ino_t inode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_ino;
}
#endif

// A scratch copy of a file, read as the door reads it at start.
struct Session {
  // Must stay declared before found, whose path is built from it: members are initialised in
  // declaration order.
  dropfile_test::TempDir dir;
  Found found;
  std::chrono::minutes time_limit{0};  // what the door was given, and the sysop's changes

  Session(const char* name, Format format, std::string_view bytes) : found{dir / name, format} {
    dropfile_test::write_file(found.path, bytes);
    read();
  }
  void read() {
    od::dropfile::Parsed read = od::dropfile::read(test::files(), found, 1);
    EXPECT_TRUE(read.caller) << read.error;
    // A failed read keeps the previous limit, which is zero on the first call.
    if (read.caller) time_limit = read.caller->time_limit;
  }
  // Returns the error text, or nothing when there is no error. Nothing is also the result when the
  // file was deliberately left as it was, so callers compare the bytes as well.
  std::optional<std::string> write_back(int minutes_used) const {
    return od::dropfile::write_back(test::files(), found, 1, time_limit, minutes_used);
  }
  std::string bytes() const { return dropfile_test::read_file(found.path); }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

const std::string kDoorSys = dropfile_test::read_file(dropfile_test::fixture("doorsys/DOOR.SYS"));

TEST(DropfileWriteBack, DoorSysGetsSecondsAndMinutesLeftAndNothingElse) {
  struct Case {
    const char* what;
    std::string before;
    int used;
    int granted;
    std::string after;
  };
  std::string unlimited = replaced(kDoorSys, "\r\n2640\r\n", "\r\n-1\r\n");
  // Without the rate line every later line moves up by one, so the time fields must still be found
  // at their shifted places.
  std::string no_line5 = replaced(kDoorSys, "\r\n38400\r\nY\r\n", "\r\nY\r\n");
  // Neighbouring lines end differently here, so each rewritten line has to keep its own ending.
  std::string mixed = replaced(kDoorSys, "2640\r\n45\r\nGR\r\n", "2640\n45\r\nGR\n");
  const Case kCases[] = {
      {"ten minutes", kDoorSys, 10, 0,
       replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n2040\r\n35\r\n")},
      {"LF ends", lf_only(kDoorSys), 10, 0,
       replaced(lf_only(kDoorSys), "\n2640\n45\n", "\n2040\n35\n")},
      {"mixed ends", mixed, 1, 0, replaced(mixed, "2640\n45\r\nGR\n", "2580\n44\r\nGR\n")},
      {"sysop added 15", kDoorSys, 10, 15,
       replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n2940\r\n50\r\n")},
      {"more than left", kDoorSys, 60, 0,
       replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n0\r\n0\r\n")},
      {"unlimited seconds", unlimited, 10, 0,
       replaced(unlimited, "\r\n-1\r\n45\r\n", "\r\n-1\r\n35\r\n")},
      {"line 5 left out", no_line5, 10, 0,
       replaced(no_line5, "\r\n2640\r\n45\r\n", "\r\n2040\r\n35\r\n")},
      {"no final line end", kDoorSys.substr(0, kDoorSys.size() - 2), 10, 0,
       replaced(kDoorSys.substr(0, kDoorSys.size() - 2), "\r\n2640\r\n45\r\n",
                "\r\n2040\r\n35\r\n")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Session s("DOOR.SYS", Format::DoorSys, c.before);
    // The grant is added after the read, so write_back receives a limit of 59 while the file still
    // says 44; that difference carries the sysop's change.
    s.time_limit += std::chrono::minutes(c.granted);
    EXPECT_EQ(s.write_back(c.used), std::nullopt);
    EXPECT_EQ(s.bytes(), c.after);
    EXPECT_EQ(s.names(), std::vector<std::string>{"DOOR.SYS"});  // no temporary file left
  }
}

#ifndef _WIN32
TEST(DropfileWriteBack, TheFileIsReplacedWholeAndKeepsItsMode) {
  Session s("door.sys", Format::DoorSys, kDoorSys);
  ::chmod(s.found.path.c_str(), 0640);
  auto before = inode_of(s.found.path);
  ASSERT_EQ(s.write_back(5), std::nullopt);
  struct stat st {};
  ASSERT_EQ(::stat(s.found.path.c_str(), &st), 0);
  // A newly created file gets its mode from its creator and the umask, so the old mode has to be
  // carried over before the rename.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_NE(st.st_ino, before);  // renamed over, never half-written in place
}
#endif

TEST(DropfileWriteBack, NoTimeUsedLeavesTheFileUntouched) {
  Session s("DOOR.SYS", Format::DoorSys, kDoorSys);
  auto before = inode_of(s.found.path);
  EXPECT_EQ(s.write_back(0), std::nullopt);
  EXPECT_EQ(s.bytes(), kDoorSys);
  // Equal bytes alone would not rule out a rewrite with the same contents; an unchanged identity
  // rules out a replacement by rename.
  EXPECT_EQ(inode_of(s.found.path), before);
}

TEST(DropfileWriteBack, AFileChangedSinceStartIsNotWritten) {
  Session s("DOOR.SYS", Format::DoorSys, kDoorSys);
  // The edit comes after Session has read a valid file, as if another program had changed it while
  // the door ran.
  std::string broken = replaced(kDoorSys, "\r\nGR\r\n", "\r\nANSI\r\n");
  dropfile_test::write_file(s.found.path, broken);
  EXPECT_EQ(s.write_back(10),
            "Not written back, the file has changed: " + s.found.path.string() +
                ": line 20 is not a graphics mode (GR, NG or 7E); the lines look shifted.");
  // Refusing must leave the other program's contents in place, even though they do not parse.
  EXPECT_EQ(s.bytes(), broken);
}

// Minutes left and minutes used today, little-endian in place; every other byte as it was.
TEST(DropfileWriteBack, ExitinfoChangesOnlyItsTimeFields) {
  struct Case {
    const char* fixture;
    // Byte offsets of two-byte fields; they differ because the two record layouts differ.
    std::size_t time_limit, used_today;
  };
  const Case kCases[] = {{"exitinfo-903/EXITINFO.BBS", 435, 387},
                         {"exitinfo-2363/EXITINFO.BBS", 1293, 721}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fixture);
    std::string record = dropfile_test::read_file(dropfile_test::fixture(c.fixture));
    Session s("EXITINFO.BBS", Format::ExitInfo, record);
    // The DORINFO beside it says 30 minutes left; the record's own 45 still loses the 10 used.
    dropfile_test::write_file(
        s.dir / "DORINFO1.DEF",
        replaced(dropfile_test::read_file(dropfile_test::fixture("dorinfo/DORINFO1.DEF")),
                 "\r\n45\r\n", "\r\n30\r\n"));
    // The constructor read the record before the DORINFO existed, so a second read is needed to
    // bring the limit down to 30.
    s.read();
    ASSERT_EQ(s.time_limit.count(), 30);
    ASSERT_EQ(s.write_back(10), std::nullopt);
    std::string want = record;
    // The result is 45 - 10 = 35, not 30 - 10 = 20: the limit taken from DORINFO must not leak
    // into the record. Both new values fit in the low byte, so the high bytes become zero.
    want[c.time_limit] = 35;
    want[c.time_limit + 1] = 0;
    want[c.used_today] = 25;
    want[c.used_today + 1] = 0;
    EXPECT_EQ(s.bytes(), want);
  }
}

TEST(DropfileWriteBack, ExitinfoOfAnUnknownLayoutIsLeftAlone) {
  std::string record =
      dropfile_test::read_file(dropfile_test::fixture("exitinfo-903/EXITINFO.BBS"));
  // At 1200 bytes the record matches no known layout, so the offsets of its time fields cannot be
  // relied on.
  record.resize(1200, 'z');
  Session s("EXITINFO.BBS", Format::ExitInfo, record);
  // An unknown layout is skipped without an error, unlike a DOOR.SYS whose lines have shifted.
  EXPECT_EQ(s.write_back(10), std::nullopt);
  EXPECT_EQ(s.bytes(), record);
}

TEST(DropfileWriteBack, FormatsNoBbsReadsBackAreNotRewritten) {
  struct Case {
    const char* fixture;
    const char* name;
    Format format;
  };
  const Case kCases[] = {
      {"door32/door32.sys", "door32.sys", Format::Door32},
      {"dorinfo/DORINFO1.DEF", "DORINFO1.DEF", Format::Dorinfo},
      {"chain/CHAIN.TXT", "CHAIN.TXT", Format::Chain},
      {"sfdoors/SFDOORS.DAT", "SFDOORS.DAT", Format::SfDoors},
      {"callinfo/CALLINFO.BBS", "CALLINFO.BBS", Format::CallInfo},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string bytes = dropfile_test::read_file(dropfile_test::fixture(c.fixture));
    Session s(c.name, c.format, bytes);
    auto before = inode_of(s.found.path);
    // Ten minutes were used, so the file stays as it was because of its format and not for lack of
    // a change to record.
    EXPECT_EQ(s.write_back(10), std::nullopt);
    EXPECT_EQ(s.bytes(), bytes);
    EXPECT_EQ(inode_of(s.found.path), before);
  }
}

}  // namespace
