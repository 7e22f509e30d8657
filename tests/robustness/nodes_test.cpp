// Built doors on several nodes of one game directory at once: one player on two nodes, and two
// nodes on either side of midnight. Each node's clock is its own: the door reads the date in
// local time, so a TZ of its own puts a node minutes before midnight and another minutes after.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;

std::string door32(const std::string& name, int node) {
  return "2\r\n" + std::to_string(DoorProcess::kSocketFd) + "\r\n38400\r\nTest BBS\r\n" +
         std::to_string(node) + "\r\n" + name + "\r\n" + name + "\r\n50\r\n45\r\n1\r\n" +
         std::to_string(node) + "\r\n";
}

// A node of its own: its drop file in nodeN/, its door started in the game directory.
std::unique_ptr<DoorProcess> start(const e2e::GameDir& game, const std::string& name, int node,
                                   std::vector<std::string> environment = {}) {
  std::string dir = "node" + std::to_string(node);
  std::filesystem::create_directories(game.path() / dir);
  game.write(dir + "/DOOR32.SYS", door32(name, node));
  return std::make_unique<DoorProcess>(DoorProcess::Line::Socket, game.path(),
                                       std::vector<std::string>{dir + "/DOOR32.SYS"},
                                       std::move(environment));
}

constexpr const char* kGate = "Sorry, you have already entered today";

std::vector<std::string> log_lines(const e2e::GameDir& game, const std::string& event) {
  std::vector<std::string> found;
  std::string log = game.read("QUILBY.LOG");
  for (std::size_t at = 0; (at = log.find(event, at)) != std::string::npos; ++at) {
    found.push_back(log.substr(at, log.find('\n', at) - at));
  }
  return found;
}

// A BBS that left a visit running lets the same caller in on another node: the gate, which the
// first visit has already marked in the file, turns the second away.
TEST(Nodes, TheSamePlayerOnASecondNodeMeetsTheGateWhileTheFirstVisitRuns) {
  e2e::GameDir game;
  auto first = start(game, "Ann Example", 1);
  ASSERT_TRUE(first->expect("house?")) << first->output() << first->console();
  EXPECT_EQ(game.marks(), e2e::only(e2e::kAnn));

  auto second = start(game, "Ann Example", 2);
  ASSERT_TRUE(second->expect(kGate)) << test::plain_text(second->output());
  EXPECT_EQ(second->output().find("house?"), std::string::npos);
  second->send(" ");
  EXPECT_EQ(second->wait(), 10);

  first->send("y");
  ASSERT_TRUE(first->expect(e2e::kHousesPrompt)) << first->output();
  first->hang_up();
  EXPECT_EQ(first->wait(), 2);
  EXPECT_EQ(game.marks(), e2e::only(e2e::kAnn));
  EXPECT_EQ(log_lines(game, "admitted:").size(), 1u);
  EXPECT_EQ(log_lines(game, "turned away:").size(), 1u);
}

// A node's clock: a TZ some minutes east of UTC (POSIX writes that offset with a minus sign),
// and the local day of the month it gives now.
struct NodeClock {
  std::string tz;
  int day;
};

NodeClock clock_east(int minutes) {
  char tz[32];
  std::snprintf(tz, sizeof tz, "QUI-%d:%02d", minutes / 60, minutes % 60);
  std::time_t shifted = std::time(nullptr) + minutes * 60;
  std::tm local{};
  ::gmtime_r(&shifted, &local);
  return {tz, local.tm_mday};
}

// How far east of UTC it is 23:40 now: 0 to 23 hours and 59 minutes.
int east_of_twenty_to_midnight() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  int utc_minutes = utc.tm_hour * 60 + utc.tm_min;
  return ((23 * 60 + 40 - utc_minutes) % 1440 + 1440) % 1440;
}

// Node 1's visit starts at 23:40 on a ledger from an earlier day and rolls it over to its day;
// node 2, twenty minutes ahead, is past midnight: it rolls the ledger over to the new day and
// admits its own player. When node 1's visit ends, the new day stays, with its mark: node 2's
// player does not get in twice.
TEST(Nodes, AVisitFromBeforeMidnightNeverTakesTheLedgerBackToItsDay) {
  const int east = east_of_twenty_to_midnight();
  const NodeClock before = clock_east(east);
  const NodeClock after = clock_east(east + 20);
  ASSERT_NE(before.day, after.day) << before.tz << " and " << after.tz;

  e2e::GameDir game;
  quilby::tQuilby old{};
  old.date = static_cast<std::int16_t>(before.day == 1 ? 28 : before.day - 1);
  old.user[e2e::kAnn] = 1;
  old.user[e2e::kDarkKnight] = 1;
  game.write_data("QUILBY.DAT",
                  e2e::Bytes(reinterpret_cast<const std::uint8_t*>(&old),
                             reinterpret_cast<const std::uint8_t*>(&old) + sizeof old));

  auto late = start(game, "Ann Example", 1, {"TZ=" + before.tz});
  ASSERT_TRUE(late->expect("house?")) << late->output() << late->console();
  late->send("y");
  ASSERT_TRUE(late->expect(e2e::kHousesPrompt)) << late->output();

  auto early = start(game, "Dark Knight", 2, {"TZ=" + after.tz});
  ASSERT_TRUE(early->expect("house?")) << early->output() << early->console();
  early->send("y");
  ASSERT_TRUE(early->expect(e2e::kHousesPrompt)) << early->output();
  early->hang_up();
  EXPECT_EQ(early->wait(), 2);

  late->hang_up();
  EXPECT_EQ(late->wait(), 2);
  quilby::tQuilby now{};
  e2e::Bytes bytes = game.read_data("QUILBY.DAT");
  ASSERT_EQ(bytes.size(), quilby::kLedgerSize);
  std::memcpy(&now, bytes.data(), sizeof now);
  EXPECT_EQ(now.date, after.day);
  EXPECT_EQ(game.marks(), e2e::only(e2e::kDarkKnight));

  auto again = start(game, "Dark Knight", 3, {"TZ=" + after.tz});
  EXPECT_TRUE(again->expect(kGate)) << test::plain_text(again->output());
  again->send(" ");
  EXPECT_EQ(again->wait(), 10);
}

}  // namespace
