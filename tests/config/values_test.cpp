/*
 * Checks the helpers that turn configuration text into numbers, times, flags and names, mostly by
 * tables of input and expected result. The helpers report no errors: text that does not fit gives
 * zero, false or a count of 0, and the tables fix which.
 */
#include "toolkit/config/values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace od::config {
namespace {

TEST(ConfigValues, NumbersStartAtTheFirstDigit) {
  struct Case {
    const char* text;
    std::int32_t want;
  };
  // Digits are read from the first one up to the next non-digit, so 12abc34 gives 12. 4294967301
  // is 5 more than 2 to the 32nd, hence 5.
  const Case kCases[] = {
      {"45", 45},
      {"COM2", 2},
      {"-512", 512},  // the minus sign is skipped like any other
                      // non-digit
      {"  12abc34", 12},
      {"", 0},
      {"none", 0},
      {"40000", 40000},
      {"2147483647", 2147483647},
      {"4294967296", 0},  // past 32 bits the digits wrap
      {"4294967301", 5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_number(c.text), c.want);
  }
}

TEST(ConfigValues, TimesReadUpToThreeNumbersWithOneSeparatorEach) {
  struct Case {
    const char* text;
    int count;
    std::uint32_t h, m, s;
    // Index just past what was used, from which a caller can read on, as for the second time in
    // "08:00-22:30".
    std::size_t end;
  };
  // A separator is used up even when no number follows: "8::30" stops at the second colon with end
  // 2. Blank and minus do not separate, so "08:00 22:30" ends at 5. Unlike read_number, a leading
  // minus stops the reading at once.
  const Case kCases[] = {
      {"08:00 22:30", 2, 8, 0, 0, 5}, {"08:00-22:30", 2, 8, 0, 0, 5},
      {"8", 1, 8, 0, 0, 1},           {"1:30", 2, 1, 30, 0, 4},
      {"1.2,3", 3, 1, 2, 3, 5},       {"1:2:3:4", 3, 1, 2, 3, 6},
      {"8::30", 1, 8, 0, 0, 2},       {"  5400", 1, 5400, 0, 0, 6},
      {"-22:30", 0, 0, 0, 0, 0},      {"", 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Time t = read_time(c.text);
    EXPECT_EQ(t.count, c.count);
    EXPECT_EQ(t.part[0], c.h);
    EXPECT_EQ(t.part[1], c.m);
    EXPECT_EQ(t.part[2], c.s);
    EXPECT_EQ(t.end, c.end);
  }
}

TEST(ConfigValues, YesIsOneOfSevenFirstCharacters) {
  for (const char* yes : {"1", "Y", "yes", "T", "true", "G", "gr", "  Y"}) {
    SCOPED_TRACE(yes);
    EXPECT_TRUE(read_yes_no(yes));
  }
  // The first character that is not a blank decides alone, so "-Y" is a no.
  for (const char* no : {"", "   ", "0", "N", "no", "false", "2", "x", "-Y"}) {
    SCOPED_TRACE(no);
    EXPECT_FALSE(read_yes_no(no));
  }
}

// Only A to Z have a case in DOS text: the neighbours of the letters (@ [ ` {) have none.
TEST(ConfigValues, LetterCaseIsAToZOnly) {
  EXPECT_EQ(to_lower_ascii('A'), 'a');
  EXPECT_EQ(to_lower_ascii('Z'), 'z');
  EXPECT_EQ(to_upper_ascii('a'), 'A');
  EXPECT_EQ(to_upper_ascii('z'), 'Z');
  // These bytes pair up at a distance of 32, just as letters do, so changing case without a range
  // check would alter them.
  for (char c : {'@', '[', '`', '{', '\xC4', '\xE4'}) {
    EXPECT_EQ(to_lower_ascii(c), c) << c;
    EXPECT_EQ(to_upper_ascii(c), c) << c;
  }
  EXPECT_TRUE(equals_without_case("ZiP", "zIp"));
  EXPECT_FALSE(equals_without_case("[", "{"));
  EXPECT_FALSE(equals_without_case("@", "`"));
  EXPECT_EQ(name_form("zZZ [Z"), "Zzz [z");
}

TEST(ConfigValues, NameFormCapitalisesEveryWord) {
  struct Case {
    const char* text;
    const char* want;
  };
  // A word starts at the beginning or after a blank or tab. An apostrophe starts none, and neither
  // does a letter after a non-ASCII byte.
  const Case kCases[] = {
      {"DARK KNIGHT", "Dark Knight"},
      {"dark knight", "Dark Knight"},
      {"mcDONALD o'HARA", "Mcdonald O'hara"},
      {" lead", " Lead"},
      {"a\tb", "A\tB"},
      {"", ""},
      {"\xE4XY", "\xE4xy"},  // bytes outside ASCII stay as they are
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(name_form(c.text), c.want);
  }
}

}  // namespace
}  // namespace od::config
