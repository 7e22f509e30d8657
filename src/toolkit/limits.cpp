/*
 * Works out both deadlines afresh from a stored starting moment plus a limit, so no counter has to
 * be kept running. start and restart_idle set those moments, check reports what is due and
 * remembers which warnings were given, and next_due_ms uses the same marks to say when to ask
 * again. A standstill freezes the caller's clock, and go_on then shifts both starting moments by
 * its length. start has to come before the time limit is asked about, because the limit is 0 until
 * then.
 */
#include "toolkit/limits.h"

#include <algorithm>

namespace od {
namespace {

constexpr std::int64_t kMsPerMinute = 60 * 1000;

}  // namespace

void Limits::start(std::int64_t now_ms, std::chrono::minutes caller_limit,
                   std::optional<std::chrono::minutes> most) {
  entered_ = true;
  entered_ms_ = now_ms;
  time_limit_ = caller_limit;
  // A limit of 60 minutes with `most` at 45 leaves 45 to run and keeps 15 in deduction_ for
  // give_back.
  if (most && *most < time_limit_) {
    deduction_ = time_limit_ - *most;
    time_limit_ = *most;
  }
}

void Limits::restart_idle(std::int64_t now_ms) {
  idle_since_ms_ = now_ms;
  inactivity_warned_ = false;
}

std::int64_t Limits::inactivity_warning_ms() const {
  // With 300 seconds allowed the warning comes 30 seconds before the end; with 40 allowed, 20
  // seconds before.
  return std::min<std::int64_t>(kInactivityWarningSeconds * 1000, inactivity_.count() * 1000 / 2);
}

std::int64_t Limits::time_up_ms() const { return entered_ms_ + time_limit_.count() * kMsPerMinute; }

Limits::Due Limits::check(std::int64_t now_ms) {
  if (still_since_ms_) return {};
  std::int64_t inactivity_ms = inactivity_.count() * 1000;
  if (inactivity_ms > 0) {
    std::int64_t idle = now_ms - idle_since_ms_;
    // The limit is tested before its warning, so a late call reports the end and not a warning
    // that is already out of date.
    if (idle >= inactivity_ms) return {Due::InactivityOut};
    if (!inactivity_warned_ && idle >= inactivity_ms - inactivity_warning_ms()) {
      inactivity_warned_ = true;
      return {Due::InactivityWarning, static_cast<int>((inactivity_ms - idle + 999) / 1000)};
    }
  }
  if (out_of_time(now_ms)) return {Due::TimeUp};
  // Time is left here, as out_of_time has returned otherwise, so the rounded-up warning says at
  // least 1 second.
  std::int64_t left = time_up_ms() - now_ms;
  if (!time_warned_ && left <= kTimeWarningSeconds * 1000) {
    time_warned_ = true;
    return {Due::TimeWarning, static_cast<int>((left + 999) / 1000)};
  }
  return {};
}

std::int64_t Limits::next_due_ms() const {
  if (still_since_ms_) return -1;
  std::int64_t next = -1;
  auto consider = [&](std::int64_t deadline) {
    if (deadline >= 0 && (next < 0 || deadline < next)) next = deadline;
  };
  if (inactivity_.count() > 0) {
    std::int64_t limit = idle_since_ms_ + inactivity_.count() * 1000;
    consider(inactivity_warned_ ? limit : limit - inactivity_warning_ms());
  }
  std::int64_t time_up = time_up_ms();
  consider(time_warned_ ? time_up : time_up - kTimeWarningSeconds * 1000);
  return next;
}

std::int64_t Limits::next_minute_ms(int shown) const {
  // The count is rounded up, so 5 turns into 4 when exactly 4 minutes remain: 4 * 60000 ms before
  // the end.
  return shown > 0 && !still_since_ms_ ? time_up_ms() - (shown - 1) * kMsPerMinute : -1;
}

int Limits::minutes_left(std::int64_t now_ms) const {
  std::int64_t left = time_up_ms() - caller_ms(now_ms);
  if (left <= 0) return 0;
  return static_cast<int>((left + kMsPerMinute - 1) / kMsPerMinute);
}

void Limits::change_time(int minutes, std::int64_t now_ms) {
  now_ms = caller_ms(now_ms);
  std::int64_t elapsed = now_ms - entered_ms_;
  std::int64_t limit = time_limit_.count();
  // The limit counts from the start of the visit, so the minutes used are added to the cap: 30
  // minutes in, the limit can reach 1470, which leaves 1440. A limit already above that is not
  // lowered.
  std::int64_t most = std::max<std::int64_t>(limit, elapsed / kMsPerMinute + kMaxMinutesLeft);
  time_limit_ = std::chrono::minutes(std::clamp<std::int64_t>(limit + minutes, 0, most));
  // Time given back earns the caller a new warning before it runs out.
  if (time_up_ms() - now_ms > kTimeWarningSeconds * 1000) time_warned_ = false;
}

int Limits::minutes_used(std::int64_t now_ms) const {
  if (!entered_) return 0;
  std::int64_t used = (caller_ms(now_ms) - entered_ms_) / kMsPerMinute;
  return static_cast<int>(std::clamp<std::int64_t>(used, 0, 24 * 60));
}

int Limits::minutes_on(std::int64_t now_ms) const { return std::max(minutes_used(now_ms), 0); }

void Limits::stand_still(std::int64_t now_ms) {
  // A second call keeps the first moment, so none of the standstill is charged to the caller.
  if (!still_since_ms_) still_since_ms_ = now_ms;
}

void Limits::go_on(std::int64_t now_ms) {
  if (!still_since_ms_) return;
  // A moment before the standstill counts as 0, or the deadlines would move backwards.
  std::int64_t still = std::max<std::int64_t>(now_ms - *still_since_ms_, 0);
  still_since_ms_.reset();
  // The deadlines, and the start the minutes used count from, move on by the time that was
  // not the caller's.
  entered_ms_ += still;
  idle_since_ms_ += still;
}

}  // namespace od
