// How a visit ends, on its own: the before-exit work runs once whatever happens inside it, and
// the log's reason is the door's own where it named one.
#include "toolkit/visit_end.h"

#include <gtest/gtest.h>

#include "toolkit/exit_codes.h"

namespace {

TEST(VisitEnd, TheBeforeExitWorkRunsOnceAndAnEndInsideItChangesNothing) {
  od::VisitEnd end;
  EXPECT_FALSE(end.run_before_exit());  // none set: nothing to change
  int runs = 0;
  end.set_before_exit([&]() -> std::optional<od::ExitChange> {
    ++runs;
    throw od::VisitOver{od::kExitCarrierLost, false};  // the caller hung up during the save
  });
  EXPECT_FALSE(end.run_before_exit());
  EXPECT_FALSE(end.run_before_exit());
  EXPECT_EQ(runs, 1);

  end.set_before_exit([]() -> std::optional<od::ExitChange> {
    return od::ExitChange{12, "the save failed"};
  });
  std::optional<od::ExitChange> change = end.run_before_exit();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->errorlevel, 12);
  EXPECT_EQ(change->why, "the save failed");
  EXPECT_FALSE(end.run_before_exit());
}

TEST(VisitEnd, BeginsOnceAndGivesTheReasonTheDoorNamedElseTheErrorlevels) {
  od::VisitEnd end;
  EXPECT_FALSE(end.under_way());
  EXPECT_TRUE(end.begin());
  EXPECT_TRUE(end.under_way());
  EXPECT_FALSE(end.begin());

  EXPECT_EQ(end.reason(od::kExitSysopReturn), "the sysop sent the caller back to the BBS");
  EXPECT_EQ(end.reason(10), "the visit ended");  // the door's own errorlevels name no reason
  end.set_reason("the caller went home");
  EXPECT_EQ(end.reason(od::kExitTimeLimit), "the caller went home");
}

}  // namespace
