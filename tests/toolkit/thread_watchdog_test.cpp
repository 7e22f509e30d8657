// The save's watchdog thread that both systems run, with an end that only notes what it was
// given in place of ending the process: on Linux and under Wine alike.
#include "platform/thread_watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

namespace {

using od::ThreadWatchdog;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(ThreadWatchdog, EndsWithTheLatestTextOnceItsTimeHasPassed) {
  std::promise<std::string> ended;
  auto said = ended.get_future();
  auto started = steady_clock::now();
  auto watchdog =
      ThreadWatchdog::start(50, [&ended](const std::string& text) { ended.set_value(text); });
  ASSERT_NE(watchdog, nullptr);
  watchdog->say("lost: Money 1 -> 2");
  watchdog->say("lost: Money 1 -> 3");
  ASSERT_EQ(said.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GE(steady_clock::now() - started, milliseconds(50));
  EXPECT_EQ(said.get(), "lost: Money 1 -> 3");
}

TEST(ThreadWatchdog, LetGoInTimeEndsNothingAndDoesNotWaitOutItsTime) {
  bool ended = false;
  auto watchdog = ThreadWatchdog::start(10'000, [&ended](const std::string&) { ended = true; });
  ASSERT_NE(watchdog, nullptr);
  watchdog->say("lost: Money 1 -> 2");
  auto started = steady_clock::now();
  watchdog.reset();  // joins its thread: nothing can run after this
  EXPECT_LT(steady_clock::now() - started, milliseconds(5000));
  EXPECT_FALSE(ended);
}

}  // namespace
