// The caller's limits served in the wait: warnings and ends, the nearest timer, the sysop's
// time changes, and the pauses.
#include <algorithm>

#include "toolkit/config/config_file.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace od {

int Door::next_timer_ms() {
  std::int64_t now = platform_.clock().monotonic_ms();
  std::int64_t next = -1;
  auto consider = [&](std::int64_t deadline) {
    if (deadline >= 0 && (next < 0 || deadline < next)) next = deadline;
  };
  consider(limits_.next_due_ms());
  consider(input_.escape_deadline());
  consider(console_.escape_deadline());
  // The status line's minutes go down by one when the time left reaches a whole minute.
  if (console_.shows_status()) consider(limits_.next_minute_ms(console_.shown_minutes()));
  if (next < 0) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(next - now, 0, 24 * 60 * 60 * 1000));
}

int Door::minutes_left() { return limits_.minutes_left(platform_.clock().monotonic_ms()); }

void Door::check_timers() {
  update_status(false);
  std::int64_t now = platform_.clock().monotonic_ms();
  for (Limits::Due due = limits_.check(now); due.kind != Limits::Due::Nothing;
       due = limits_.check(now)) {
    const char* plural = due.seconds == 1 ? "" : "s";
    // A warning breaks into the line the caller was answering: it is shown again after it.
    OutgoingText::Line answering = out_.current_line();
    switch (due.kind) {
      case Limits::Due::InactivityOut:
        od_printf("\n\r\n\rNo key for too long: back to the BBS.\n\r");
        od_exit(kExitInactivity, false);
      case Limits::Due::InactivityWarning:
        od_printf("\n\r\aPress a key within %d second%s to stay.\n\r", due.seconds, plural);
        show_again(answering);
        break;
      case Limits::Due::TimeUp:
        end_if_out_of_time();
        break;
      case Limits::Due::TimeWarning:
        od_printf("\n\r\aYou have %d second%s left.\n\r", due.seconds, plural);
        show_again(answering);
        break;
      case Limits::Due::Nothing:
        break;
    }
  }
}

void Door::end_if_out_of_time() {
  if (!limits_.out_of_time(platform_.clock().monotonic_ms())) return;
  od_printf("\n\r\n\rYour time is up: back to the BBS.\n\r");
  od_exit(kExitTimeLimit, false);
}

void Door::change_time(int minutes) {
  limits_.change_time(minutes, platform_.clock().monotonic_ms());
  update_status(true);
}

void Door::delay(int milliseconds) {
  flush();
  // A hang-up or stop that cuts the pause short stays noted: the line's read reports it, and
  // the visit ends there.
  if (!platform_.clock().pause(milliseconds)) pump(0);
}

}  // namespace od
