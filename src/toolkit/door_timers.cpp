// The caller's limits: the time limit, the inactivity limit, their warnings, and the pauses.
#include <algorithm>

#include "toolkit/config/config_file.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace od {
namespace {

constexpr std::int64_t kMsPerMinute = 60 * 1000;

}  // namespace

void Door::apply_time_limits(const Settings& settings) {
  entered_ = true;
  entered_ms_ = platform_.clock().monotonic_ms();
  time_limit_ = caller_.time_limit;
  if (settings.max_door_time && *settings.max_door_time < time_limit_) {
    deduction_ = time_limit_ - *settings.max_door_time;
    time_limit_ = *settings.max_door_time;
  }
}

std::int64_t Door::inactivity_warning_ms() const {
  return std::min<std::int64_t>(kInactivityWarningSeconds * 1000, inactivity_.count() * 1000 / 2);
}

int Door::next_timer_ms() {
  std::int64_t now = platform_.clock().monotonic_ms();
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
  consider(input_.escape_deadline());
  consider(console_input_.escape_deadline());
  // The status line's minutes go down by one when the time left reaches a whole minute.
  if (status_.active() && status_minutes_ > 0) {
    consider(time_up - (status_minutes_ - 1) * kMsPerMinute);
  }
  if (next < 0) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(next - now, 0, 24 * 60 * kMsPerMinute));
}

std::int64_t Door::time_up_ms() const { return entered_ms_ + time_limit_.count() * kMsPerMinute; }

int Door::minutes_left() {
  std::int64_t left = time_up_ms() - platform_.clock().monotonic_ms();
  if (left <= 0) return 0;
  return static_cast<int>((left + kMsPerMinute - 1) / kMsPerMinute);
}

void Door::check_timers() {
  update_status(false);
  std::int64_t now = platform_.clock().monotonic_ms();
  std::int64_t inactivity_ms = inactivity_.count() * 1000;
  if (inactivity_ms > 0) {
    std::int64_t idle = now - idle_since_ms_;
    if (idle >= inactivity_ms) {
      od_printf("\n\r\n\rNo key for too long: back to the BBS.\n\r");
      od_exit(kExitInactivity, false);
    }
    if (!inactivity_warned_ && idle >= inactivity_ms - inactivity_warning_ms()) {
      inactivity_warned_ = true;
      int seconds = static_cast<int>((inactivity_ms - idle + 999) / 1000);
      CurrentLine answering = current_line_;
      od_printf("\n\r\aPress a key within %d second%s to stay.\n\r", seconds,
                seconds == 1 ? "" : "s");
      show_again(answering);
    }
  }
  end_if_out_of_time();
  std::int64_t left = time_up_ms() - now;
  if (!time_warned_ && left <= kTimeWarningSeconds * 1000) {
    time_warned_ = true;
    int seconds = static_cast<int>((left + 999) / 1000);
    CurrentLine answering = current_line_;
    od_printf("\n\r\aYou have %d second%s left.\n\r", seconds, seconds == 1 ? "" : "s");
    show_again(answering);
  }
}

void Door::end_if_out_of_time() {
  if (time_up_ms() > platform_.clock().monotonic_ms()) return;
  od_printf("\n\r\n\rYour time is up: back to the BBS.\n\r");
  od_exit(kExitTimeLimit, false);
}

void Door::restart_idle_clock() {
  idle_since_ms_ = platform_.clock().monotonic_ms();
  inactivity_warned_ = false;
}

void Door::change_time(int minutes) {
  std::int64_t elapsed = platform_.clock().monotonic_ms() - entered_ms_;
  std::int64_t limit = time_limit_.count();
  std::int64_t most = std::max<std::int64_t>(limit, elapsed / kMsPerMinute + kMaxMinutesLeft);
  time_limit_ = std::chrono::minutes(std::clamp<std::int64_t>(limit + minutes, 0, most));
  // Time given back earns the caller a new warning before it runs out.
  if (time_up_ms() - platform_.clock().monotonic_ms() > kTimeWarningSeconds * 1000) {
    time_warned_ = false;
  }
  update_status(true);
}

void Door::delay(int milliseconds) {
  flush();
  // A hang-up or stop that cuts the pause short stays noted: the line's read reports it, and
  // the visit ends there.
  if (!platform_.clock().pause(milliseconds)) pump(0);
}

}  // namespace od
