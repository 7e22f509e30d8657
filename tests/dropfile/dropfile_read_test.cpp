// Each format's fixture, written as its BBS writes it, read into the control record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "dropfile/dropfile_test_util.h"
#include "toolkit/dropfile.h"

namespace {

using od::CommType;
using od::InfoType;
using od::dropfile::Format;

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
  std::uint16_t node;  // the record starts with node 9, which files without a node keep
  CommType comm;
  int comm_handle;
  const char* sysop;
  const char* system;
};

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
     9,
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
     9,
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
     9,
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
     9,
     CommType::Local,
     -1,
     "",
     ""},
};

TEST(DropfileRead, EachFormatsFixtureFillsTheControlRecord) {
  for (const Expected& e : kFixtures) {
    SCOPED_TRACE(e.fixture);
    auto od = std::make_unique<od::od_control_t>();
    od->od_node = 9;
    od::dropfile::Found found{dropfile_test::fixture(e.fixture), e.format};
    std::optional<std::string> error = od::dropfile::read(found, *od);
    ASSERT_FALSE(error) << *error;
    EXPECT_EQ(od->od_info_type, e.info_type);
    EXPECT_EQ(od::text_of(od->user_name), e.name);
    EXPECT_EQ(od::text_of(od->user_handle), e.handle);
    EXPECT_EQ(od::text_of(od->user_location), e.location);
    EXPECT_EQ(od->user_security, e.security);
    EXPECT_EQ(od->user_timelimit, e.minutes);
    EXPECT_EQ(od->user_ansi, e.ansi);
    EXPECT_EQ(od->user_avatar, e.avatar);
    EXPECT_EQ(od->user_rip, e.rip);
    EXPECT_EQ(od->user_screen_length, e.rows);
    EXPECT_EQ((od->user_attribute & od::kAttrScreenClearing) != 0, e.clears_screen);
    EXPECT_EQ(od->baud, e.baud);
    EXPECT_EQ(od->port, e.port);
    EXPECT_EQ(od->od_node, e.node);
    EXPECT_EQ(od->od_comm_type, e.comm);
    EXPECT_EQ(od->od_comm_handle, e.comm_handle);
    EXPECT_EQ(od::text_of(od->sysop_name), e.sysop);
    EXPECT_EQ(od::text_of(od->system_name), e.system);
  }
}

TEST(DropfileRead, AMissingFileIsAnErrorNamingIt) {
  auto od = std::make_unique<od::od_control_t>();
  dropfile_test::TempDir dir;
  od::dropfile::Found found{dir / "DOOR.SYS", Format::DoorSys};
  EXPECT_EQ(od::dropfile::read(found, *od),
            "Cannot read " + (dir / "DOOR.SYS").string() + ": No such file or directory.");
  EXPECT_EQ(od->od_info_type, InfoType::None);
}

TEST(DropfileRead, AFileTooLargeToBeADropFileIsRefused) {
  auto od = std::make_unique<od::od_control_t>();
  dropfile_test::TempDir dir;
  dropfile_test::write_file(dir / "DOOR.SYS", std::string(70 * 1024, 'x'));
  od::dropfile::Found found{dir / "DOOR.SYS", Format::DoorSys};
  EXPECT_EQ(
      od::dropfile::read(found, *od),
      (dir / "DOOR.SYS").string() + ": the file is larger than 64 KB, too large for a drop file.");
}

TEST(DropfileRead, SomethingOtherThanAFileIsRefused) {
  auto od = std::make_unique<od::od_control_t>();
  dropfile_test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "DOOR.SYS").c_str(), 0600), 0);
  od::dropfile::Found found{dir / "DOOR.SYS", Format::DoorSys};
  EXPECT_EQ(od::dropfile::read(found, *od), (dir / "DOOR.SYS").string() + ": not a regular file.");
}

// EXITINFO.BBS comes with DORINFO1.DEF: its minutes may be the allowance rather than what is
// left, and a record of another version gives nothing past the name.
TEST(DropfileRead, ExitinfoTakesTheSmallerTimeOfItsDorinfo) {
  dropfile_test::TempDir dir;
  std::string dorinfo = dropfile_test::read_file(dropfile_test::fixture("dorinfo/DORINFO1.DEF"));
  dorinfo.replace(dorinfo.find("\r\n45\r\n"), 6, "\r\n30\r\n");
  dropfile_test::write_file(dir / "dorinfo1.def", dorinfo);
  std::string record =
      dropfile_test::read_file(dropfile_test::fixture("exitinfo-903/EXITINFO.BBS"));
  dropfile_test::write_file(dir / "EXITINFO.BBS", record);

  auto od = std::make_unique<od::od_control_t>();
  ASSERT_FALSE(od::dropfile::read({dir / "EXITINFO.BBS", Format::ExitInfo}, *od));
  EXPECT_EQ(od->user_timelimit, 30);
  EXPECT_EQ(od::text_of(od->user_location), "Springfield, OR");  // the record's own

  // Another version's size: name and rate from the record, the rest from DORINFO.
  record.resize(1000, '\0');
  dropfile_test::write_file(dir / "EXITINFO.BBS", record);
  od = std::make_unique<od::od_control_t>();
  ASSERT_FALSE(od::dropfile::read({dir / "EXITINFO.BBS", Format::ExitInfo}, *od));
  EXPECT_EQ(od->od_info_type, InfoType::ExitInfo);
  EXPECT_EQ(od::text_of(od->user_name), "Ann Example");
  EXPECT_EQ(od->baud, 38400u);
  EXPECT_EQ(od->user_timelimit, 30);
  EXPECT_EQ(od::text_of(od->user_location), "SPRINGFIELD, OR");
  EXPECT_EQ(od->user_security, 50);

  // Without DORINFO: only the name and the rate, and the default time.
  std::filesystem::remove(dir / "dorinfo1.def");
  od = std::make_unique<od::od_control_t>();
  ASSERT_FALSE(od::dropfile::read({dir / "EXITINFO.BBS", Format::ExitInfo}, *od));
  EXPECT_EQ(od::text_of(od->user_name), "Ann Example");
  EXPECT_EQ(od->user_timelimit, 60);
  EXPECT_EQ(od::text_of(od->user_location), "");
  EXPECT_EQ(od->user_security, 0);
}

}  // namespace
