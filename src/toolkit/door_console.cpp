// The door's side of the sysop's console: what it shows goes to its own screen, or in a local
// session behind the caller's texts; the sysop's keys end the visit or change its time.
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace od {

void Door::open_console() {
  LocalConsole* screen = platform_.open_console(visit_.local);
  if (screen == nullptr) return;
  to_sysop(console_.open(*screen, platform_.console_is_utf8(), status_info()));
}

void Door::to_sysop(std::string_view bytes) {
  if (bytes.empty()) return;
  // In a local session the console is the line: the status line queues behind the texts before
  // it, or it would be drawn before a clear that is still waiting and be wiped by it.
  if (console_.is_line()) {
    send(bytes);
  } else {
    console_.write(bytes);
  }
}

StatusInfo Door::status_info() {
  const Caller& caller = visit_.caller;
  StatusInfo info;
  info.name = caller.name;
  if (caller.handle != caller.name) info.handle = caller.handle;
  info.location = caller.location;
  info.system_name = caller.system_name;
  info.emulation = emulation_name(out_.emulation());
  info.node = visit_.node;
  std::int64_t now = platform_.clock().monotonic_ms();
  info.minutes_left = limits_.minutes_left(now);
  info.minutes_on = limits_.minutes_on(now);
  if (!caller.baud_unknown) info.baud = caller.baud;
  info.security = caller.security;
  info.chat_open = in_chat();
  info.can_chat = !visit_.local;
  return info;
}

void Door::update_status(bool force) {
  if (console_.shows_status()) to_sysop(console_.status(status_info(), force));
}

void Door::restore_local_screen() {
  to_sysop(console_.close_status());
  console_.close_mirror();
  // The shell's prompt comes next on the sysop's own terminal: not behind the last text.
  if (visit_.local && !out_.at_line_start()) send("\r\n");
}

void Door::sysop_key(SysopKey key) {
  switch (key) {
    case SysopKey::HangUp:
      od_printf("\n\r\n\rThe sysop has ended your call.\n\r");
      od_exit(kExitSysopHangup, true);
    case SysopKey::LockOut:
      od_printf("\n\r\n\rThe sysop has ended your call.\n\r");
      od_exit(kExitSysopLockout, true);
    case SysopKey::ReturnToBbs:
      od_printf("\n\r\n\rThe sysop is sending you back to the BBS.\n\r");
      od_exit(kExitSysopReturn, false);
    case SysopKey::AddTime:
      change_time(kSysopTimeStepMinutes);
      return;
    case SysopKey::TakeTime:
      change_time(-kSysopTimeStepMinutes);
      return;
    case SysopKey::Chat:
      // A local session has nobody to chat with; an open chat closes once its keys are shown.
      if (chat_ && !visit_.local) chat_->ask();
      return;
    case SysopKey::Help:
    case SysopKey::StatusBack:
      console_.show_help(key == SysopKey::Help);
      update_status(true);
      return;
  }
}

}  // namespace od
