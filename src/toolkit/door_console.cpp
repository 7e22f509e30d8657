// The sysop's side: the mirrored screen, the status line on its bottom row, and the sysop's keys.
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace od {

void Door::open_console() {
  line_keys_local_ = local_;
  console_ = platform_.open_console(local_);
  if (console_ == nullptr) return;
  mirror_ = !console_->is_line();
  bool utf8 = platform_.console_is_utf8();
  console_writer_.set_emulation(Emulation::Ansi);
  console_writer_.set_utf8(mirror_ && utf8);
  status_minutes_ = minutes_left();
  write_local(status_.open(console_->rows(), console_->columns(), utf8, status_info()));
}

void Door::write_local(std::string_view bytes) {
  if (console_ == nullptr || bytes.empty()) return;
  // In a local session the console is the line: the status line queues behind the texts before
  // it, or it would be drawn before a clear that is still waiting and be wiped by it.
  if (console_->is_line()) {
    send(bytes);
  } else {
    console_->write(bytes);
  }
}

StatusInfo Door::status_info() {
  StatusInfo info;
  info.name = caller_.name;
  info.location = caller_.location;
  info.node = node_;
  info.minutes_left = minutes_left();
  return info;
}

void Door::update_status(bool force) {
  if (!status_.active()) return;
  int minutes = minutes_left();
  if (!force && minutes == status_minutes_) return;
  status_minutes_ = minutes;
  write_local(status_.draw(console_->rows(), console_->columns(), status_info()));
}

void Door::restore_local_screen() {
  if (console_ != nullptr) write_local(status_.close());
  if (mirror_) console_->write("\x1B[0m\r\n");
  // The shell's prompt comes next on the sysop's own terminal: not behind the last text.
  if (local_ && !out_.at_line_start()) send("\r\n");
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
  }
}

}  // namespace od
