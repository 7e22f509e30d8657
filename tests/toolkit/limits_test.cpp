// The caller's limits alone: moments handed in as a fake clock would give them, no door.
#include "toolkit/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using od::Limits;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr std::int64_t kMinute = 60 * 1000;

std::string describe(std::int64_t now, Limits::Due due) {
  const char* what[] = {"nothing", "inactivity out", "inactivity warning", "time up",
                        "time warning"};
  std::string text = std::to_string(now) + " " + what[due.kind];
  if (due.kind == Limits::Due::InactivityWarning || due.kind == Limits::Due::TimeWarning) {
    text += " " + std::to_string(due.seconds);
  }
  return text;
}

// One wait from `now`, as the door runs it: sleep until the next moment due, take everything
// due then, until a limit ends the visit.
std::vector<std::string> wait_from(Limits& limits, std::int64_t now) {
  std::vector<std::string> seen;
  limits.restart_idle(now);
  for (int round = 0; round < 20; ++round) {
    for (Limits::Due due = limits.check(now); due.kind != Limits::Due::Nothing;
         due = limits.check(now)) {
      seen.push_back(describe(now, due));
      if (due.kind == Limits::Due::InactivityOut || due.kind == Limits::Due::TimeUp) return seen;
    }
    std::int64_t next = limits.next_due_ms();
    if (next < 0) {
      seen.push_back("no timer");
      return seen;
    }
    EXPECT_GT(next, now) << "a timer that is due gave nothing";
    now = next;
  }
  ADD_FAILURE() << "the wait never ended";
  return seen;
}

TEST(LimitsValue, EachWarningComesOnceBeforeItsLimitAndTheTimersWakeExactlyForThem) {
  struct Case {
    const char* what;
    int inactivity_seconds;
    int time_minutes;
    std::int64_t wait_from;
    std::vector<std::string> seen;
  } cases[] = {
      {"the default inactivity limit",
       300,
       60,
       0,
       {"270000 inactivity warning 30", "300000 inactivity out"}},
      {"a short inactivity limit is warned about halfway",
       40,
       60,
       0,
       {"20000 inactivity warning 20", "40000 inactivity out"}},
      {"an inactivity limit of one second",
       1,
       60,
       0,
       {"500 inactivity warning 1", "1000 inactivity out"}},
      {"the time limit runs out first", 300, 3, 0, {"120000 time warning 60", "180000 time up"}},
      {"both warnings, then the inactivity limit ends it",
       300,
       5,
       0,
       {"240000 time warning 60", "270000 inactivity warning 30", "300000 inactivity out"}},
      {"a wait that begins inside the last minute warns at once",
       300,
       1,
       59'500,
       {"59500 time warning 1", "60000 time up"}},
      {"no inactivity limit", 0, 2, 0, {"60000 time warning 60", "120000 time up"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Limits limits;
    limits.set_inactivity(seconds(c.inactivity_seconds));
    limits.start(0, minutes(c.time_minutes), std::nullopt);
    EXPECT_EQ(wait_from(limits, c.wait_from), c.seen);
  }
}

TEST(LimitsValue, ANewWaitArmsTheInactivityWarningAgain) {
  Limits limits;
  limits.start(0, minutes(60), std::nullopt);
  limits.restart_idle(0);
  EXPECT_EQ(limits.check(280'000).kind, Limits::Due::InactivityWarning);
  EXPECT_EQ(limits.check(280'000).kind, Limits::Due::Nothing);
  // A key came and the door waits again: a fresh five minutes, with its own warning.
  limits.restart_idle(290'000);
  EXPECT_EQ(limits.check(500'000).kind, Limits::Due::Nothing);
  EXPECT_EQ(limits.next_due_ms(), 290'000 + 270'000);
  Limits::Due due = limits.check(560'000);
  EXPECT_EQ(due.kind, Limits::Due::InactivityWarning);
  EXPECT_EQ(due.seconds, 30);
}

TEST(LimitsValue, MaximumDoorTimeCutsTheLimitAndTheEndGivesItBack) {
  struct Case {
    int caller_minutes;
    std::optional<int> most;
    int limit, given_back;
  } cases[] = {
      {60, 20, 20, 60},
      {10, 20, 10, 10},
      {60, std::nullopt, 60, 60},
  };
  for (const Case& c : cases) {
    Limits limits;
    std::optional<minutes> most;
    if (c.most) most = minutes(*c.most);
    limits.start(5'000, minutes(c.caller_minutes), most);
    EXPECT_EQ(limits.time_limit(), minutes(c.limit)) << c.caller_minutes;
    EXPECT_EQ(limits.minutes_left(5'000), c.limit);
    limits.give_back();
    EXPECT_EQ(limits.time_limit(), minutes(c.given_back)) << c.caller_minutes;
  }
}

TEST(LimitsValue, MinutesLeftRoundUpAndTheStatusLineLearnsWhenTheyChange) {
  Limits limits;
  limits.start(1'000, minutes(3), std::nullopt);  // time is up at 181 000
  struct Case {
    std::int64_t now;
    int left;
  } cases[] = {{1'000, 3},   {60'999, 3},  {61'000, 2}, {121'001, 1},
               {180'999, 1}, {181'000, 0}, {999'999, 0}};
  for (const Case& c : cases) EXPECT_EQ(limits.minutes_left(c.now), c.left) << c.now;
  EXPECT_EQ(limits.next_minute_ms(3), 61'000);
  EXPECT_EQ(limits.next_minute_ms(1), 181'000);
  EXPECT_EQ(limits.next_minute_ms(0), -1);
}

TEST(LimitsValue, TheSysopsChangesStayBetweenNothingLeftAndADayAndGiveTheWarningBack) {
  Limits limits;
  limits.set_inactivity(seconds(0));
  limits.start(0, minutes(2), std::nullopt);
  limits.restart_idle(0);
  EXPECT_EQ(limits.check(70'000).kind, Limits::Due::TimeWarning);
  // Five more minutes: more than a minute left again, so the warning comes again later.
  limits.change_time(5, 70'000);
  EXPECT_EQ(limits.time_limit(), minutes(7));
  EXPECT_EQ(limits.check(70'000).kind, Limits::Due::Nothing);
  EXPECT_EQ(limits.next_due_ms(), 6 * kMinute);
  // Taking more than is left leaves none.
  limits.change_time(-10, 70'000);
  EXPECT_EQ(limits.time_limit(), minutes(0));
  EXPECT_EQ(limits.check(70'000).kind, Limits::Due::TimeUp);

  // Never more than a day left, counted from the minutes already gone.
  Limits most;
  most.start(0, minutes(60), std::nullopt);
  most.change_time(5 * 24 * 60, 30 * kMinute);
  EXPECT_EQ(most.time_limit(), minutes(30 + Limits::kMaxMinutesLeft));
  // A limit that already gives more is not cut.
  Limits long_limit;
  long_limit.start(0, minutes(2 * 24 * 60), std::nullopt);
  long_limit.change_time(5, 0);
  EXPECT_EQ(long_limit.time_limit(), minutes(2 * 24 * 60));
}

TEST(LimitsValue, MinutesUsedAreWholeMinutesOfTheMonotonicClockWithinADay) {
  Limits never;
  EXPECT_EQ(never.minutes_used(1'000'000), 0);
  Limits limits;
  limits.start(1'000, minutes(60), std::nullopt);
  struct Case {
    std::int64_t now;
    int used;
  } cases[] = {{60'999, 0}, {61'000, 1}, {0, 0}, {1'000 + 3 * 24 * 60 * kMinute, 1440}};
  for (const Case& c : cases) EXPECT_EQ(limits.minutes_used(c.now), c.used) << c.now;
}

// A chat with the sysop: the clock stands still from 30 s to 10 min, and moves on from there.
TEST(LimitsValue, WhileTheClockStandsStillNothingFallsDueAndNoneOfItIsCharged) {
  Limits limits;
  limits.set_inactivity(seconds(60));
  limits.start(0, minutes(3), std::nullopt);
  limits.restart_idle(0);
  limits.stand_still(30'000);
  for (std::int64_t now : {std::int64_t{30'000}, std::int64_t{60'000}, 10 * kMinute}) {
    EXPECT_EQ(limits.check(now).kind, Limits::Due::Nothing) << now;
    EXPECT_EQ(limits.minutes_left(now), 3) << now;  // 2.5 minutes, as when it stopped
    EXPECT_EQ(limits.minutes_on(now), 0) << now;
  }
  EXPECT_EQ(limits.next_due_ms(), -1);
  EXPECT_EQ(limits.next_minute_ms(3), -1);
  // The sysop's minute meanwhile counts from where the clock stands.
  limits.change_time(1, 5 * kMinute);
  EXPECT_EQ(limits.minutes_left(10 * kMinute), 4);

  limits.go_on(10 * kMinute);
  // The caller had been idle 30 s: half the limit, so the warning is due at once, and the
  // end 30 s later.
  Limits::Due due = limits.check(10 * kMinute);
  EXPECT_EQ(due.kind, Limits::Due::InactivityWarning);
  EXPECT_EQ(due.seconds, 30);
  EXPECT_EQ(limits.next_due_ms(), 10 * kMinute + 30'000);
  EXPECT_EQ(limits.minutes_left(10 * kMinute), 4);             // 3.5 minutes
  EXPECT_EQ(limits.next_minute_ms(4), 10 * kMinute + 30'000);  // 3 left from there
  EXPECT_EQ(limits.minutes_on(11 * kMinute), 1);               // 30 s before, 60 s after
  // 11.5 minutes on the clock, 9.5 of them standing still.
  EXPECT_EQ(limits.minutes_used(11 * kMinute + 30'000), 2);
  // A second stop adds to the first.
  limits.stand_still(11 * kMinute);
  limits.go_on(20 * kMinute);
  EXPECT_EQ(limits.minutes_used(20 * kMinute + 30'000), 2);
  EXPECT_EQ(limits.minutes_left(20 * kMinute), 3);  // 2.5 minutes
}

}  // namespace
