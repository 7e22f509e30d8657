// The caller's limits: the time limit with the time the sysop gives or takes, the inactivity
// limit, and the warnings before either runs out. A value: every moment is handed in, in
// milliseconds of the monotonic clock, and nothing is read, shown or ended here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace od {

class Limits {
 public:
  // Time before a limit runs out at which the caller is warned.
  static constexpr int kInactivityWarningSeconds = 30;
  static constexpr int kTimeWarningSeconds = 60;
  static constexpr std::chrono::seconds kDefaultInactivity{300};
  // The sysop may give at most this much time left.
  static constexpr int kMaxMinutesLeft = 24 * 60;

  // What has fallen due, in the order it is dealt with.
  struct Due {
    enum Kind { Nothing, InactivityOut, InactivityWarning, TimeUp, TimeWarning };
    Kind kind = Nothing;
    int seconds = 0;  // for a warning: the seconds left, rounded up
  };

  // 0: no inactivity limit.
  void set_inactivity(std::chrono::seconds inactivity) { inactivity_ = inactivity; }
  // The visit starts with the caller's time limit, cut to `most` when that is shorter.
  void start(std::int64_t now_ms, std::chrono::minutes caller_limit,
             std::optional<std::chrono::minutes> most);
  // The door begins to wait for the caller: the inactivity clock starts from here.
  void restart_idle(std::int64_t now_ms);

  // The next thing due while the door waits for the caller; a warning is given once, so asking
  // again gives what comes after it.
  Due check(std::int64_t now_ms);
  // When the next warning or limit falls due, or -1 when none will.
  std::int64_t next_due_ms() const;
  // When the minutes left, now `shown`, go down to `shown` - 1; -1 when they are at 0.
  std::int64_t next_minute_ms(int shown) const;

  // The time left in whole minutes, rounded up.
  int minutes_left(std::int64_t now_ms) const;
  bool out_of_time(std::int64_t now_ms) const { return time_up_ms() <= caller_ms(now_ms); }
  // The sysop gives (or, negative, takes) minutes: never below none left, never more than
  // kMaxMinutesLeft left unless the limit already gave more.
  void change_time(int minutes, std::int64_t now_ms);
  // The time limit, as MaximumDoorTime and the sysop have changed it.
  std::chrono::minutes time_limit() const { return time_limit_; }
  // What MaximumDoorTime took from the caller's limit, until the end gives it back.
  std::chrono::minutes cut() const { return deduction_; }
  std::chrono::seconds inactivity() const { return inactivity_; }
  // The visit has started: the time limit runs.
  bool started() const { return entered_; }
  // At the end: what MaximumDoorTime took is the caller's again, for the write-back.
  void give_back() { time_limit_ += std::exchange(deduction_, std::chrono::minutes(0)); }
  // Whole minutes since the start, 0 to a day, less the time the clock stood still; 0 when the
  // visit never started.
  int minutes_used(std::int64_t now_ms) const;
  // Whole minutes of the caller's own time so far, as the status line shows it.
  int minutes_on(std::int64_t now_ms) const;

  // A chat with the sysop: from stand_still to go_on the time limit and the inactivity clock
  // stand still, nothing falls due, and the time between is not the caller's to pay for.
  void stand_still(std::int64_t now_ms);
  void go_on(std::int64_t now_ms);

 private:
  // A short limit is warned about halfway, not at once after every key.
  std::int64_t inactivity_warning_ms() const;
  std::int64_t time_up_ms() const;
  // The caller's clock: `now_ms`, or where it stands still.
  std::int64_t caller_ms(std::int64_t now_ms) const { return still_since_ms_.value_or(now_ms); }

  std::chrono::minutes time_limit_{0};
  std::chrono::minutes deduction_{0};  // what MaximumDoorTime took, given back at the end
  std::chrono::seconds inactivity_ = kDefaultInactivity;
  bool entered_ = false;  // the time limits run
  std::int64_t entered_ms_ = 0;
  std::int64_t idle_since_ms_ = 0;  // the start of the wait
  bool inactivity_warned_ = false;
  bool time_warned_ = false;
  std::optional<std::int64_t> still_since_ms_;  // the clock stands still from here
};

}  // namespace od
