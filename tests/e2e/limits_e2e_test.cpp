// The built door's limits in real time: inactivity, the caller's time, and what a waiting door
// costs the machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;
using e2e::Emulation;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kDoor32Socket = 5;
const std::string kDoor32 = e2e::read_file(e2e::fixture("dropfiles/door32/door32.sys"));
const std::string kDoorSys = e2e::read_file(e2e::fixture("dropfiles/doorsys/DOOR.SYS"));

struct DoorRun {
  e2e::GameDir game;
  std::string dropfile;
  Clock::time_point started;
  std::unique_ptr<DoorProcess> door;

  DoorRun(const char* name, const std::string& file, const std::string& config = "")
      : dropfile(file) {
    game.write(name, file);
    if (!config.empty()) game.write("ZIVUDI.CFG", config);
    started = Clock::now();
    DoorProcess::Line line = std::string_view(name).starts_with("DOOR32")
                                 ? DoorProcess::Line::Socket
                                 : DoorProcess::Line::Pipes;
    door = std::make_unique<DoorProcess>(line, game.path(), std::vector<std::string>{name},
                                         std::vector<std::string>{}, kDoor32Socket);
  }
  double seconds_since_start() const {
    return std::chrono::duration<double>(Clock::now() - started).count();
  }
};

// Four seconds without a key at the entry question: the intro's two-second pause does not
// count, so the warning comes halfway into the wait, about four seconds after the start.
TEST(E2eLimits, ACallerWhoSaysNothingIsWarnedThenEnded) {
  struct Case {
    const char* what;
    std::string at_warning;
    bool stays;  // the bytes count as a key and the limit starts again
  };
  const Case kCases[] = {
      {"silent", "", false},
      {"a terminal reply", "\x1B[24;80R", false},
      {"a key no prompt takes", "x", true},
  };
  std::vector<std::unique_ptr<DoorRun>> runs;
  for (std::size_t i = 0; i < std::size(kCases); ++i) {
    runs.push_back(std::make_unique<DoorRun>("DOOR32.SYS", kDoor32, "InactivityTimeout 4\n"));
  }
  std::vector<double> sent_at(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    DoorProcess& door = *runs[i]->door;
    ASSERT_TRUE(door.expect(e2e::question(Emulation::Ansi))) << door.output() << door.console();
    ASSERT_TRUE(door.expect("\n\r\aPress a key within 2 seconds to stay.\n\r")) << door.output();
    sent_at[i] = runs[i]->seconds_since_start();
    EXPECT_GE(sent_at[i], 3.9);
    door.send(kCases[i].at_warning);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {  // in the order they end
    SCOPED_TRACE(kCases[i].what);
    DoorProcess& door = *runs[i]->door;
    EXPECT_EQ(door.wait(milliseconds(8000)), 5);
    double ended = runs[i]->seconds_since_start();
    if (kCases[i].stays) {
      EXPECT_GE(ended - sent_at[i], 3.9);
    } else {
      EXPECT_GE(ended, 5.9);
    }
    EXPECT_LT(ended, kCases[i].stays ? sent_at[i] + 5.5 : 7.5);
    const std::string kEnd = "\n\r\n\rNo key for too long: back to the BBS.\n\r";
    std::string shown = test::plain_text(door.output());
    EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), kEnd.size())), kEnd);
    EXPECT_EQ(runs[i]->game.marks(), e2e::only(e2e::kAnn));
    EXPECT_EQ(runs[i]->game.read_data("PLAYER.DAT"), runs[i]->game.players);
  }
}

// A caller with less than a minute left is told so and ended before the daily gate, so the day
// is not used up unplayed; one with a minute is warned at once. The end of a whole minute is
// left to the in-process tests.
TEST(E2eLimits, TheCallersTimeIsKept) {
  struct Case {
    const char* what;
    const char* name;
    std::string dropfile;
    bool ended;
  };
  const Case kCases[] = {
      {"DOOR32.SYS 0 minutes", "DOOR32.SYS", e2e::replaced(kDoor32, "\n45\n", "\n0\n"), true},
      {"DOOR.SYS 30 seconds", "DOOR.SYS",
       e2e::replaced(kDoorSys, "\r\n2640\r\n45\r\n", "\r\n30\r\n0\r\n"), true},
      {"DOOR32.SYS 1 minute", "DOOR32.SYS", e2e::replaced(kDoor32, "\n45\n", "\n1\n"), false},
  };
  std::vector<std::unique_ptr<DoorRun>> runs;
  for (const Case& c : kCases) runs.push_back(std::make_unique<DoorRun>(c.name, c.dropfile));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.what);
    DoorRun& run = *runs[i];
    DoorProcess& door = *run.door;
    if (c.ended) {
      EXPECT_EQ(door.wait(), 4);
      EXPECT_EQ(test::plain_text(door.output()), "\n\r\n\rYour time is up: back to the BBS.\n\r");
      EXPECT_EQ(run.game.marks(), std::vector<int>(e2e::kPlayers, 0));
    } else {
      ASSERT_TRUE(door.expect(e2e::question(Emulation::Ansi))) << door.output() << door.console();
      ASSERT_TRUE(door.expect(" seconds left.\n\r")) << door.output();
      std::string shown = test::plain_text(door.output());
      int left = std::stoi(shown.substr(shown.find("\aYou have ") + 10));
      EXPECT_GT(left, 55);
      EXPECT_LE(left, 58);  // the intro's pause is already gone
      door.send("n");
      EXPECT_EQ(door.wait(), 10);
      EXPECT_EQ(run.game.marks(), std::vector<int>(e2e::kPlayers, 0));
    }
    EXPECT_EQ(run.game.read(c.name), c.dropfile);  // under a minute used
  }
}

// A door waiting at a prompt sleeps in its wait: no CPU worth measuring over ten seconds.
TEST(E2eLimits, AWaitingDoorUsesNoCpu) {
  constexpr int kIdleSeconds = 10;
  DoorRun run("DOOR32.SYS", kDoor32);
  DoorProcess& door = *run.door;
  ASSERT_TRUE(door.expect(e2e::question(Emulation::Ansi)));
  std::int64_t ns = door.cpu_ns(), ticks = door.cpu_ticks();
  ASSERT_GT(ns, 0) << "the door has run to get here";
  ASSERT_GE(ticks, 0);
  EXPECT_FALSE(door.drain(std::chrono::seconds(kIdleSeconds)));
  std::int64_t used_ns = door.cpu_ns() - ns, used_ticks = door.cpu_ticks() - ticks;
  std::printf("start-up to the prompt: %.3f ms of CPU\n", static_cast<double>(ns) / 1e6);
  std::printf("idle at a prompt for %d s: %.3f ms of CPU (scheduler), %lld clock ticks of %ld Hz\n",
              kIdleSeconds, static_cast<double>(used_ns) / 1e6, static_cast<long long>(used_ticks),
              ::sysconf(_SC_CLK_TCK));
  EXPECT_LT(used_ns, 10'000'000);
  EXPECT_LE(used_ticks, 1);
  door.send("n");
  EXPECT_EQ(door.wait(), 10);
}

}  // namespace
