// The fields each format's writers disagree on: names, emulation, time, local sessions, line
// ends, shifted and malformed files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "dropfile/dropfile_test_util.h"
#include "toolkit/dropfile/dropfile.h"

namespace {

using od::dropfile::Format;

// The well-formed sample of each format, which the cases below alter a line at a time. Expected
// values that a case does not set itself, such as "Nightowl" or 44 minutes, come from these files.
std::string fixture_bytes(Format format) {
  switch (format) {
    case Format::Door32:
      return dropfile_test::read_file(dropfile_test::fixture("door32/door32.sys"));
    case Format::DoorSys:
      return dropfile_test::read_file(dropfile_test::fixture("doorsys/DOOR.SYS"));
    case Format::Dorinfo:
      return dropfile_test::read_file(dropfile_test::fixture("dorinfo/DORINFO1.DEF"));
    case Format::Chain:
      return dropfile_test::read_file(dropfile_test::fixture("chain/CHAIN.TXT"));
    case Format::SfDoors:
      return dropfile_test::read_file(dropfile_test::fixture("sfdoors/SFDOORS.DAT"));
    case Format::CallInfo:
      return dropfile_test::read_file(dropfile_test::fixture("callinfo/CALLINFO.BBS"));
    case Format::ExitInfo:
      return dropfile_test::read_file(dropfile_test::fixture("exitinfo-2363/EXITINFO.BBS"));
  }
  // Reached just for a value that is none of the enumerators above. Without a default label the
  // compiler can warn when a new format has no fixture.
  return {};
}

// The bytes with line n's text replaced; its line end stays.
std::string with_line(std::string bytes, std::size_t n, std::string_view text) {
  // Lines count from 1, as in the parser's messages. Line n must exist: past the last newline find
  // gives npos, npos + 1 is 0, and the count would begin again at the first line.
  std::size_t start = 0;
  for (std::size_t i = 1; i < n; ++i) start = bytes.find('\n', start) + 1;
  // The line needs its newline, since the position found is used as an index below.
  std::size_t end = bytes.find('\n', start);
  if (end > start && bytes[end - 1] == '\r') --end;
  return bytes.replace(start, end - start, text);
}

// Calls can be nested through the other overload to change two lines. The text may itself hold a
// line break, as "8\r\n8" does, which turns one line into two and moves the rest down; an outer
// call then counts lines in the moved file.
std::string with_line(Format format, std::size_t n, std::string_view text) {
  return with_line(fixture_bytes(format), n, text);
}

// Takes the line end out with the text, so all later lines move up by one. Replacing the text with
// "" instead leaves an empty line and keeps the numbering.
std::string without_line(Format format, std::size_t n) {
  std::string bytes = fixture_bytes(format);
  std::size_t start = 0;
  for (std::size_t i = 1; i < n; ++i) start = bytes.find('\n', start) + 1;
  return bytes.erase(start, bytes.find('\n', start) + 1 - start);
}

using od::dropfile::Parsed;

// The third argument is the name that error texts start with, hence the "FILE: " in the expected
// messages.
Parsed parse(Format format, std::string_view bytes) {
  return od::dropfile::parse(format, bytes, "FILE");
}

TEST(DropfileParse, NamesComeFromTheLinesEachFormatKeepsThemOn) {
  struct Case {
    Format format;
    std::string bytes;
    const char* name;
    const char* handle;
  };
  const Case kCases[] = {
      {Format::Door32, with_line(Format::Door32, 6, ""), "Nightowl", "Nightowl"},
      {Format::Door32, with_line(Format::Door32, 6, std::string(60, 'n')),
       "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", "Nightowl"},
      {Format::DoorSys, with_line(Format::DoorSys, 10, ""), "Nightowl", "Nightowl"},
      {Format::Dorinfo, with_line(Format::Dorinfo, 8, "NLN"), "Ann", ""},
      {Format::Dorinfo, with_line(Format::Dorinfo, 8, ""), "Ann", ""},
      {Format::Dorinfo, with_line(Format::Dorinfo, 7, "mary JANE"), "Mary Jane Example", ""},
      {Format::Dorinfo, with_line(Format::Dorinfo, 8, "O'BRIEN-SMITH"), "Ann O'brien-smith", ""},
      {Format::Chain, with_line(Format::Chain, 3, ""), "NIGHTOWL", "NIGHTOWL"},
      {Format::SfDoors, with_line(Format::SfDoors, 2, ""), "Ann", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    Parsed p = parse(c.format, c.bytes);
    ASSERT_TRUE(p.caller) << p.error;
    EXPECT_EQ(p.caller->name, c.name);
    EXPECT_EQ(p.caller->handle, c.handle);
  }
}

// The door's fields keep their old widths: the player search sees the first 35 characters of a
// name, the status line the first 25 of a location; a zero byte ends a text.
TEST(DropfileParse, TextsAreCutToTheirFields) {
  using namespace std::string_literals;
  // 49 characters. The first 35 are three words of ten with their blanks (33) and "Ef"; the first
  // 25 are two words with their blanks (22) and "Uvw".
  const std::string kLong = "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn Opqrs";
  struct Case {
    Format format;
    std::string bytes;
    const char* name;
    const char* location;
  };
  // The s suffix makes these std::string literals, whose length counts the zero byte. A plain
  // literal would end at the zero before the parser saw it, and the cut would go untested.
  const Case kCases[] = {
      {Format::DoorSys, with_line(with_line(Format::DoorSys, 10, kLong), 11, kLong),
       "Abcdefghij Klmnopqrst Uvwxyzabcd Ef", "Abcdefghij Klmnopqrst Uvw"},
      {Format::DoorSys, with_line(Format::DoorSys, 10, "Ann\0Example"s), "Ann", "Springfield, OR"},
      {Format::SfDoors, with_line(with_line(Format::SfDoors, 2, kLong), 32, kLong),
       "Abcdefghij Klmnopqrst Uvwxyzabcd Ef", "Abcdefghij Klmnopqrst Uvw"},
      {Format::CallInfo, with_line(Format::CallInfo, 3, "Spring\0field"s), "Ann Example", "Spring"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    Parsed p = parse(c.format, c.bytes);
    ASSERT_TRUE(p.caller) << p.error;
    EXPECT_EQ(p.caller->name, c.name);
    EXPECT_EQ(p.caller->location, c.location);
  }
}

TEST(DropfileParse, Door32EmulationTakesCodesAndWords) {
  struct Case {
    const char* line;
    bool ansi, avatar, rip;
  };
  // Avatar and RIP each bring ANSI with them, so no row has either one alone. Words match in any
  // letter case. An unknown code such as 9, or an empty line, means plain text and is not an
  // error.
  const Case kCases[] = {
      {"0", false, false, false},     {"1", true, false, false},     {"2", true, true, false},
      {"3", true, false, true},       {"4", true, false, false},     {"ANSI", true, false, false},
      {"ascii", false, false, false}, {"Avatar", true, true, false}, {"9", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    Parsed p = parse(Format::Door32, with_line(Format::Door32, 10, c.line));
    ASSERT_TRUE(p.caller) << p.error;
    EXPECT_EQ(p.caller->ansi, c.ansi);
    EXPECT_EQ(p.caller->avatar, c.avatar);
    EXPECT_EQ(p.caller->rip, c.rip);
  }
}

// Minutes are capped at a day; above a day, a whole number of minutes times 60 is seconds;
// negative or unreadable values are unknown and take the other field or 60.
TEST(DropfileParse, TimeLimitsAreClampedToSaneMinutes) {
  struct Case {
    Format format;
    std::string bytes;
    int minutes;
  };
  // For DOOR32.SYS, 3600 and 15300 exceed 1440 and divide evenly by 60, giving 60 and 255. 32699
  // does not divide evenly, so it is capped at 1440. A number too long for an integer is still a
  // large number and is capped too, while "lots" is unreadable and gives 60. Zero is a real value
  // and stays.
  const Case kCases[] = {
      {Format::Door32, with_line(Format::Door32, 9, "32699"), 1440},
      {Format::Door32, with_line(Format::Door32, 9, "3600"), 60},
      {Format::Door32, with_line(Format::Door32, 9, "15300"), 255},
      {Format::Door32, with_line(Format::Door32, 9, "-1"), 60},
      {Format::Door32, with_line(Format::Door32, 9, "lots"), 60},
      {Format::Door32, with_line(Format::Door32, 9, "99999999999999999999999"), 1440},
      {Format::Door32, with_line(Format::Door32, 9, "0"), 0},
      // The writer that says who it is on line 4 and puts seconds on line 9.
      {Format::Door32, with_line(Format::Door32, 4, "WWIV 5.8"), 0},
      {Format::DoorSys, with_line(Format::DoorSys, 18, "32767"), 45},
      {Format::DoorSys, with_line(Format::DoorSys, 19, "-5"), 44},
      {Format::DoorSys, with_line(Format::DoorSys, 18, "2225.78"), 37},
      {Format::Dorinfo, with_line(Format::Dorinfo, 12, "546"), 546},
      {Format::Chain, with_line(Format::Chain, 16, "   32767.00"), 546},
      {Format::CallInfo, with_line(Format::CallInfo, 5, "100000"), 1440},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    Parsed p = parse(c.format, c.bytes);
    ASSERT_TRUE(p.caller) << p.error;
    EXPECT_EQ(p.caller->time_limit.count(), c.minutes);
  }
  std::string wwiv = with_line(Format::Door32, 4, "WWIV 5.8");
  Parsed p = parse(Format::Door32, wwiv.replace(wwiv.find("\n45\n"), 4, "\n600\n"));
  EXPECT_EQ(p.caller->time_limit.count(), 10);
}

TEST(DropfileParse, ALocalSessionHasRateZero) {
  struct Case {
    Format format;
    std::string bytes;
    std::uint32_t baud;
    std::uint8_t port;
  };
  // Ports count from 0, so COM2 is 1, and 255 stands for no port. Rate and port are separate: a
  // rate line of "LOCAL" or "0 BAUD-R,N,8,1" makes the session local yet leaves the port at 0,
  // while "COM0:" sets both. DOOR32.SYS keeps its rate in both of its rows, even with comm type 0.
  const Case kCases[] = {
      {Format::Door32, with_line(Format::Door32, 1, "0"), 38400, 255},  // a pty caller, likely
      {Format::Door32, with_line(Format::Door32, 3, "0"), 38400, 255},  // a socket is remote
      {Format::DoorSys, with_line(Format::DoorSys, 1, "COM0:"), 0, 255},
      {Format::DoorSys, with_line(Format::DoorSys, 1, "COM2"), 38400, 1},
      {Format::DoorSys, with_line(Format::DoorSys, 2, "LOCAL"), 0, 0},
      {Format::Dorinfo, with_line(Format::Dorinfo, 4, "0"), 0, 255},
      {Format::Dorinfo, with_line(Format::Dorinfo, 5, "0 BAUD-R,N,8,1"), 0, 0},
      {Format::Chain, with_line(Format::Chain, 20, "KB"), 0, 255},
      {Format::Chain, with_line(Format::Chain, 15, "0"), 0, 255},
      {Format::SfDoors, with_line(Format::SfDoors, 5, "0"), 0, 255},
      {Format::CallInfo, with_line(Format::CallInfo, 2, "5"), 0, 255},
      {Format::CallInfo, with_line(Format::CallInfo, 28, "LOCAL"), 0, 255},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    Parsed p = parse(c.format, c.bytes);
    ASSERT_TRUE(p.caller) << p.error;
    EXPECT_EQ(p.caller->baud, c.baud);
    EXPECT_EQ(p.caller->port, c.port);
  }
}

TEST(DropfileParse, LineEndsMayBeCrLfLfOrMixed) {
  std::string crlf = fixture_bytes(Format::DoorSys);
  std::string lf;
  for (char c : crlf) {
    if (c != '\r') lf += c;
  }
  std::string mixed;
  for (std::size_t i = 0, line = 0; i < crlf.size(); ++i) {
    // The counter moves just when the byte is a CR, because && skips its right side otherwise. The
    // first CR is dropped, the second kept and so on: odd lines end in LF, even lines in CR LF.
    if (crlf[i] == '\r' && line++ % 2 == 0) continue;
    mixed += crlf[i];
  }
  // The last three vary the end of the file: no line end after the last line, one blank line more,
  // and three blank lines more. Cutting two bytes relies on the fixture ending in CR LF.
  const std::string kCases[] = {lf, mixed, crlf.substr(0, crlf.size() - 2), crlf + "\r\n",
                                lf + "\n\n\n"};
  Parsed want = parse(Format::DoorSys, crlf);
  // If the unchanged file did not parse, the failures below would say nothing about line ends.
  ASSERT_TRUE(want.caller);
  for (const std::string& bytes : kCases) {
    SCOPED_TRACE(bytes);
    Parsed p = parse(Format::DoorSys, bytes);
    ASSERT_TRUE(p.caller) << p.error;
    EXPECT_EQ(p.caller->name, "Ann Example");
    EXPECT_EQ(p.caller->handle, "Nightowl");
    EXPECT_EQ(p.caller->time_limit.count(), 44);
    EXPECT_EQ(p.caller->screen_length, 25);
  }
}

TEST(DropfileParse, ADoorSysWithoutItsLineFiveIsReadInPlace) {
  Parsed p = parse(Format::DoorSys, without_line(Format::DoorSys, 5));
  ASSERT_TRUE(p.caller) << p.error;
  EXPECT_EQ(p.caller->name, "Ann Example");
  EXPECT_EQ(p.caller->security, 50);
  EXPECT_EQ(p.caller->time_limit.count(), 44);
  EXPECT_TRUE(p.caller->ansi);
  EXPECT_EQ(p.caller->screen_length, 25);
  EXPECT_EQ(p.caller->handle, "Nightowl");
}

// Line 5 of DORINFO is the rate, spelt as each writer likes; files whose lines moved are still
// refused, whichever check catches them.
TEST(DropfileParse, DorinfoTakesEveryRateSpellingButNoShiftedLines) {
  struct Spelling {
    const char* line5;
    std::uint32_t baud;
  };
  // Blanks around the parts and the letter case of BAUD do not matter, BAUD may be left out, and
  // what follows the comma does not affect the rate. Zero is a valid rate, that of a local
  // session.
  const Spelling kAccepted[] = {
      {"57600", 57600},
      {"57600 BAUD,N,8,1", 57600},
      {"38400 baud", 38400},
      {"57600,N,8,1", 57600},
      {"0 BAUD", 0},
      {"0 BAUD-R,N,8,1", 0},
      {"  2400  BAUD , N,8,1", 2400},
      {"0", 0},
  };
  for (const Spelling& c : kAccepted) {
    SCOPED_TRACE(c.line5);
    Parsed p = parse(Format::Dorinfo, with_line(Format::Dorinfo, 5, c.line5));
    ASSERT_TRUE(p.caller) << p.error;
    EXPECT_EQ(p.caller->baud, c.baud);
    EXPECT_EQ(p.caller->name, "Ann Example");
  }

  const std::string kRate = "line 5 is not a rate (\"<rate>\" or \"<rate> BAUD,N,8,1\")";
  const std::string kShifted = "; the lines look shifted.";
  const std::string kGraphics = "line 10 is not a graphics mode (0 to 3)";
  struct Shifted {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const Shifted kRefused[] = {
      {"line 4 doubled", with_line(Format::Dorinfo, 4, "COM1\r\nCOM1"), kRate},
      {"a name on line 5", with_line(Format::Dorinfo, 5, "ANN"), kRate},
      {"BAUD alone", with_line(Format::Dorinfo, 5, "BAUD"), kRate},
      {"a rate and more", with_line(Format::Dorinfo, 5, "38400 BAUD N81"), kRate},
      {"no line 5", without_line(Format::Dorinfo, 5), kGraphics},
      {"a blank line after 5", with_line(Format::Dorinfo, 5, "38400 BAUD,N,8,1\r\n"), kGraphics},
  };
  for (const Shifted& c : kRefused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse(Format::Dorinfo, c.bytes).error, "FILE: " + c.error + kShifted);
  }
}

TEST(DropfileParse, AShortFileGivesWhatItHas) {
  Parsed door32 = parse(Format::Door32, "2\r\n7\r\n38400\r\nBBS\r\n1\r\nAnn Example\r\n");
  ASSERT_TRUE(door32.caller) << door32.error;
  EXPECT_EQ(door32.caller->comm_type, od::CommType::Socket);
  EXPECT_EQ(door32.caller->comm_handle, 7);
  EXPECT_EQ(door32.caller->name, "Ann Example");
  EXPECT_EQ(door32.caller->time_limit.count(), 60);
  EXPECT_FALSE(door32.caller->ansi);
  EXPECT_EQ(door32.caller->node, std::nullopt);

  Parsed dorinfo = parse(Format::Dorinfo, "BBS\nSAM\n\nCOM1\n2400 BAUD,N,8,1\n0\nANN\nEXAMPLE\n");
  ASSERT_TRUE(dorinfo.caller) << dorinfo.error;
  EXPECT_EQ(dorinfo.caller->name, "Ann Example");
  EXPECT_EQ(dorinfo.caller->sysop_name, "Sam");
  EXPECT_EQ(dorinfo.caller->baud, 2400u);
  EXPECT_EQ(dorinfo.caller->time_limit.count(), 60);

  // 277 bytes is the shortest record the reader accepts, and the name lies within it. The next
  // test has 276 bytes refused.
  std::string exitinfo = fixture_bytes(Format::ExitInfo).substr(0, 277);
  Parsed binary = parse(Format::ExitInfo, exitinfo);
  ASSERT_TRUE(binary.caller) << binary.error;
  EXPECT_EQ(binary.caller->name, "Ann Example");
}

TEST(DropfileParse, AMalformedFileGivesAClearError) {
  struct Case {
    Format format;
    std::string bytes;
    const char* error;
  };
  const Case kCases[] = {
      {Format::Door32, "", "FILE: the file is empty."},
      {Format::Door32, "\r\n \r\n\r\n", "FILE: the file is empty."},
      {Format::Door32, with_line(Format::Door32, 1, "telnet"),
       "FILE: line 1 is not a comm type (0 local, 1 serial, 2 socket)."},
      {Format::Door32, with_line(with_line(Format::Door32, 6, ""), 7, ""),
       "FILE: names no caller (lines 6 and 7 are empty)."},
      {Format::DoorSys, with_line(Format::DoorSys, 1, "38400"),
       "FILE: line 1 is not a comm port (COM0: to COMn:); the lines look shifted."},
      {Format::DoorSys, with_line(Format::DoorSys, 10, "12345"),
       "FILE: line 10 is not a name; the lines look shifted."},
      // A doubled line moves everything after it down.
      {Format::DoorSys, with_line(Format::DoorSys, 3, "8\r\n8"),
       "FILE: line 15 is not a security level; the lines look shifted."},
      {Format::DoorSys, with_line(Format::DoorSys, 20, "ANSI"),
       "FILE: line 20 is not a graphics mode (GR, NG or 7E); the lines look shifted."},
      {Format::Dorinfo, without_line(Format::Dorinfo, 6),
       "FILE: line 10 is not a graphics mode (0 to 3); the lines look shifted."},
      {Format::Dorinfo, with_line(with_line(Format::Dorinfo, 7, ""), 8, " "),
       "FILE: names no caller (lines 7 and 8 are empty)."},
      {Format::DoorSys, with_line(with_line(Format::DoorSys, 10, " "), 36, ""),
       "FILE: names no caller (lines 10 and 36 are empty)."},
      {Format::Chain, with_line(with_line(Format::Chain, 2, ""), 3, ""),
       "FILE: names no caller (lines 2 and 3 are empty)."},
      {Format::Chain, with_line(Format::Chain, 9, "ANN"),
       "FILE: line 9 is not a number of screen columns; the file does not follow the CHAIN.TXT "
       "layout."},
      {Format::SfDoors, with_line(Format::SfDoors, 10, "COLOR"),
       "FILE: line 10 is not TRUE or FALSE; the lines look shifted."},
      {Format::CallInfo, with_line(Format::CallInfo, 2, "9"),
       "FILE: line 2 is not a rate code (0 to 7); the lines look shifted."},
      {Format::ExitInfo, std::string(276, '\0'),
       "FILE: is 276 bytes long, too short for the record (at least 277)."},
      {Format::ExitInfo, std::string(903, '\0'), "FILE: names no caller (the name is empty)."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    Parsed p = parse(c.format, c.bytes);
    EXPECT_EQ(p.error, c.error);
    EXPECT_FALSE(p.caller);
  }
}

// Every cut of every fixture, and random bytes: an error or a result, never a crash or a read
// past the end (the sanitizer build watches for that).
TEST(DropfileParse, NoCutOrGarbageCrashesAReader) {
  const Format kFormats[] = {Format::Door32,  Format::DoorSys,  Format::Dorinfo, Format::Chain,
                             Format::SfDoors, Format::CallInfo, Format::ExitInfo};
  // The fixed seed makes a failure repeatable. The generator runs on from one format to the next,
  // so adding a format or changing the number of rounds alters the bytes that later formats see.
  std::mt19937 random(12345);
  for (Format format : kFormats) {
    std::string bytes = fixture_bytes(format);
    // Runs from the empty file to the whole one, both included.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
      // A view, so no zero byte marks the cut: the reader has to go by the length, with the rest
      // of the file lying right behind it.
      Parsed p = parse(format, std::string_view(bytes).substr(0, n));
      // A result and an error exclude each other, and one of the two must be there.
      EXPECT_EQ(p.caller.has_value(), p.error.empty());
      if (p.caller) {
        EXPECT_LE(p.caller->name.size(), od::Caller::kNameSize);
      }
    }
    for (int round = 0; round < 200; ++round) {
      std::string garbage(random() % 3000, '\0');
      // At least one byte in four is a newline, which breaks the garbage, 0 to 2999 bytes long,
      // into many short lines. With purely random bytes a newline would come about once in 256,
      // and few files would have enough lines to reach the later fields.
      for (char& c : garbage) c = static_cast<char>(random() % 4 == 0 ? '\n' : random());
      Parsed p = parse(format, garbage);
      if (p.caller) {
        // Garbage can pass as a caller, so the result itself is not judged, just that the text
        // still fits its field.
        EXPECT_LE(p.caller->location.size(), od::Caller::kLocationSize);
      }
    }
  }
}

}  // namespace
