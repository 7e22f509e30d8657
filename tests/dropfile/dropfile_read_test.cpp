// Each format's fixture, written as its BBS writes it, read as the caller it describes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "dropfile/dropfile_test_util.h"
#include "support/fake_platform.h"
#include "toolkit/dropfile/dropfile.h"

namespace {

using od::CommType;
using od::InfoType;
using od::dropfile::Format;

// Reads one sample file per format, then files that are missing, oversized, not regular or of an
// unknown record size. A table pairs each sample with the caller values it must give, and one loop
// compares them field by field. The other tests build their input in a scratch directory, call
// read with a path and a format, and check the error text or the resulting caller. Since a result
// may hold no caller, the tests that look at its fields assert that one is present first and print
// the error if it is not.
struct Expected {
  const char* fixture;
  Format format;
  InfoType info_type;
  const char* name;
  const char* handle;
  const char* location;
  std::uint16_t security;
  std::int32_t minutes;
  bool ansi, avatar, rip;
  std::int16_t rows;
  bool clears_screen;
  std::uint32_t baud;
  std::uint8_t port;
  std::uint16_t node;  // 0: the file names none
  CommType comm;
  // -1 in every row whose comm type is Local; only the Door32 row has a socket, descriptor 5.
  int comm_handle;
  const char* sysop;
  const char* system;
};

// Rows are filled by position, so a new field in Expected needs a value at the same place in each
// row. Empty strings and zeros are compared like other values: a format that supplies no handle
// must give an empty one, not something borrowed from the name.
const Expected kFixtures[] = {
    {"door32/door32.sys",
     Format::Door32,
     InfoType::Door32,
     "Ann Example",
     "Nightowl",
     "",
     50,
     45,
     true,
     false,
     false,
     24,
     true,
     38400,
     255,
     2,
     CommType::Socket,
     5,
     "",
     ""},
    // Line 18 says 2640 seconds (44 minutes), line 19 45 minutes: the smaller wins.
    {"doorsys/DOOR.SYS",
     Format::DoorSys,
     InfoType::DoorSys,
     "Ann Example",
     "Nightowl",
     "Springfield, OR",
     50,
     44,
     true,
     false,
     false,
     25,
     true,
     38400,
     0,
     2,
     CommType::Local,
     -1,
     "Sam Sysop",
     ""},
    {"dorinfo/DORINFO1.DEF",
     Format::Dorinfo,
     InfoType::Dorinfo,
     "Ann Example",
     "",
     "SPRINGFIELD, OR",
     50,
     45,
     true,
     false,
     false,
     24,
     true,
     38400,
     0,
     0,
     CommType::Local,
     -1,
     "Sam Sysop",
     "THE EXAMPLE BBS"},
    {"chain/CHAIN.TXT",
     Format::Chain,
     InfoType::Chain,
     "Ann Example",
     "NIGHTOWL",
     "",
     50,
     45,
     true,
     false,
     false,
     24,
     true,
     38400,
     0,
     0,
     CommType::Local,
     -1,
     "Sam Sysop",
     "The Example BBS"},
    {"sfdoors/SFDOORS.DAT",
     Format::SfDoors,
     InfoType::SfDoors,
     "Ann Example",
     "",
     "Springfield, OR",
     50,
     45,
     true,
     false,
     false,
     24,
     true,
     38400,
     0,
     2,
     CommType::Local,
     -1,
     "",
     ""},
    // Rate code 3 is 9600.
    {"callinfo/CALLINFO.BBS",
     Format::CallInfo,
     InfoType::CallInfo,
     "Ann Example",
     "",
     "Springfield, OR",
     50,
     45,
     true,
     false,
     false,
     25,
     true,
     9600,
     0,
     2,
     CommType::Local,
     -1,
     "",
     ""},
    {"exitinfo-903/EXITINFO.BBS",
     Format::ExitInfo,
     InfoType::ExitInfo,
     "Ann Example",
     "",
     "Springfield, OR",
     50,
     45,
     true,
     false,
     false,
     25,
     true,
     38400,
     255,
     0,
     CommType::Local,
     -1,
     "",
     ""},
    {"exitinfo-2363/EXITINFO.BBS",
     Format::ExitInfo,
     InfoType::ExitInfo,
     "Ann Example",
     "Nightowl",
     "Springfield, OR",
     50,
     45,
     true,
     true,
     false,
     25,
     false,
     0,
     255,
     0,
     CommType::Local,
     -1,
     "",
     ""},
};

TEST(DropfileRead, EachFormatsFixtureGivesItsCaller) {
  for (const Expected& e : kFixtures) {
    SCOPED_TRACE(e.fixture);
    // The format is stated here rather than detected, so this test covers parsing alone.
    od::dropfile::Found found{dropfile_test::fixture(e.fixture), e.format};
    // No row expects 9, so a result that merely echoed this argument would fail the comparison.
    od::dropfile::Parsed read = od::dropfile::read(test::files(), found, 9);
    // An assertion failure leaves the whole test, not just this row, because the next line
    // dereferences the caller. Fixtures after the failing one are then not checked.
    ASSERT_TRUE(read.caller) << read.error;
    const od::Caller& c = *read.caller;
    EXPECT_EQ(c.info_type, e.info_type);
    EXPECT_EQ(c.name, e.name);
    EXPECT_EQ(c.handle, e.handle);
    EXPECT_EQ(c.location, e.location);
    EXPECT_EQ(c.security, e.security);
    EXPECT_EQ(c.time_limit.count(), e.minutes);
    EXPECT_EQ(c.ansi, e.ansi);
    EXPECT_EQ(c.avatar, e.avatar);
    EXPECT_EQ(c.rip, e.rip);
    EXPECT_EQ(c.screen_length, e.rows);
    EXPECT_EQ(c.screen_clearing, e.clears_screen);
    EXPECT_EQ(c.baud, e.baud);
    EXPECT_EQ(c.port, e.port);
    // The node is optional, and an absent one becomes 0 to match the table. The DORINFO and CHAIN
    // rows rely on this.
    EXPECT_EQ(c.node.value_or(0), e.node);
    EXPECT_EQ(c.comm_type, e.comm);
    EXPECT_EQ(c.comm_handle, e.comm_handle);
    EXPECT_EQ(c.sysop_name, e.sysop);
    EXPECT_EQ(c.system_name, e.system);
    EXPECT_EQ(c.dropfile, found.path);
  }
}

TEST(DropfileRead, AMissingFileIsAnErrorNamingIt) {
  dropfile_test::TempDir dir;
  od::dropfile::Found found{dir / "DOOR.SYS", Format::DoorSys};
  od::dropfile::Parsed read = od::dropfile::read(test::files(), found, 1);
#ifdef _WIN32
  // The system's own words follow, in the language it is set up for.
  std::string start = "Cannot read " + (dir / "DOOR.SYS").string() + ": ";
  // Only the prefix is compared, because the rest is text from the system and varies with its
  // language.
  EXPECT_EQ(read.error.substr(0, start.size()), start);
  // One character beyond the prefix could be the final period alone, so the length must exceed
  // that for a reason to be present.
  EXPECT_GT(read.error.size(), start.size() + 1);
  EXPECT_EQ(read.error.back(), '.');
#else
  EXPECT_EQ(read.error,
            "Cannot read " + (dir / "DOOR.SYS").string() + ": No such file or directory.");
#endif
  // An error comes with no caller, so code that tests the caller first does not take a failed read
  // for a blank one.
  EXPECT_FALSE(read.caller);
}

TEST(DropfileRead, AFileTooLargeToBeADropFileIsRefused) {
  dropfile_test::TempDir dir;
  // 70 * 1024 is 71680 bytes, above the limit of 65536. The filler is no valid DOOR.SYS either, so
  // getting the size message also shows that size is judged before content.
  dropfile_test::write_file(dir / "DOOR.SYS", std::string(70 * 1024, 'x'));
  od::dropfile::Found found{dir / "DOOR.SYS", Format::DoorSys};
  EXPECT_EQ(
      od::dropfile::read(test::files(), found, 1).error,
      (dir / "DOOR.SYS").string() + ": the file is larger than 64 KB, too large for a drop file.");
}

TEST(DropfileRead, SomethingOtherThanAFileIsRefused) {
  dropfile_test::TempDir dir;
#ifdef _WIN32
  // A directory stands in for the named pipe used on the other systems.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "DOOR.SYS"));
#else
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
  // reader that opened the path before checking its type would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "DOOR.SYS").c_str(), 0600), 0);
#endif
  od::dropfile::Found found{dir / "DOOR.SYS", Format::DoorSys};
  EXPECT_EQ(od::dropfile::read(test::files(), found, 1).error,
            (dir / "DOOR.SYS").string() + ": not a regular file.");
}

// EXITINFO.BBS comes with DORINFO1.DEF: its minutes may be the allowance rather than what is
// left, and a record of another version gives nothing past the name.
TEST(DropfileRead, ExitinfoTakesTheSmallerTimeOfItsDorinfo) {
  dropfile_test::TempDir dir;
  std::string dorinfo = dropfile_test::read_file(dropfile_test::fixture("dorinfo/DORINFO1.DEF"));
  // The line ends around 45 keep the search from matching those digits inside another value. Both
  // strings are 6 bytes long, and a fixture without that line would make replace throw.
  dorinfo.replace(dorinfo.find("\r\n45\r\n"), 6, "\r\n30\r\n");
  // The name is lower case here, so the lookup beside EXITINFO.BBS has to find it whichever case
  // the BBS used.
  dropfile_test::write_file(dir / "dorinfo1.def", dorinfo);
  std::string record =
      dropfile_test::read_file(dropfile_test::fixture("exitinfo-903/EXITINFO.BBS"));
  dropfile_test::write_file(dir / "EXITINFO.BBS", record);

  od::dropfile::Parsed read =
      od::dropfile::read(test::files(), {dir / "EXITINFO.BBS", Format::ExitInfo}, 1);
  ASSERT_TRUE(read.caller) << read.error;
  // The record says 45 minutes and DORINFO now says 30, so the smaller, 30, is the limit.
  EXPECT_EQ(read.caller->time_limit.count(), 30);
  EXPECT_EQ(read.caller->location, "Springfield, OR");  // the record's own

  // Another version's size: name and rate from the record, the rest from DORINFO.
  record.resize(1000, '\0');
  // The same path is overwritten with the resized record while the DORINFO stays in place, so only
  // the record's size differs from the first read.
  dropfile_test::write_file(dir / "EXITINFO.BBS", record);
  read = od::dropfile::read(test::files(), {dir / "EXITINFO.BBS", Format::ExitInfo}, 1);
  ASSERT_TRUE(read.caller) << read.error;
  EXPECT_EQ(read.caller->info_type, InfoType::ExitInfo);
  EXPECT_EQ(read.caller->name, "Ann Example");
  EXPECT_EQ(read.caller->baud, 38400u);
  EXPECT_EQ(read.caller->time_limit.count(), 30);
  // Capitals show the source: DORINFO spells the place this way, while the record has it in mixed
  // case.
  EXPECT_EQ(read.caller->location, "SPRINGFIELD, OR");
  EXPECT_EQ(read.caller->security, 50);

  // Without DORINFO: only the name and the rate, and the default time.
  std::filesystem::remove(dir / "dorinfo1.def");
  read = od::dropfile::read(test::files(), {dir / "EXITINFO.BBS", Format::ExitInfo}, 1);
  ASSERT_TRUE(read.caller) << read.error;
  EXPECT_EQ(read.caller->name, "Ann Example");
  // Neither file supplies a usable time now, so 60 is the default and not a value read from the
  // record.
  EXPECT_EQ(read.caller->time_limit.count(), 60);
  EXPECT_EQ(read.caller->location, "");
  // Security is absent rather than 0, which keeps "not known" apart from a real level of zero.
  EXPECT_EQ(read.caller->security, std::nullopt);
}

}  // namespace
