// What the caller sends: keys, answers, a line of input, and the wait for them, in which the
// timers and the sysop's keys are served too.
#include <span>
#include <vector>

#include "platform/ascii.h"
#include "toolkit/door.h"
#include "toolkit/exit_codes.h"

namespace od {

void Door::end_on(ReadStatus status) {
  od_exit(status == ReadStatus::Terminated ? kExitTerminated : kExitCarrierLost, false);
}

bool Door::pump(int timeout_ms) {
  flush();
  std::uint8_t buffer[512];
  ReadResult result = line_->read(buffer, timeout_ms);
  std::int64_t now = platform_.clock().monotonic_ms();
  switch (result.status) {
    case ReadStatus::Data: {
      std::span<const std::uint8_t> bytes(buffer, result.size);
      std::vector<SysopKey> sysop;
      if (result.source == ReadSource::Console) {
        sysop = console_.take_keys(bytes, now);
      } else if (visit_.local) {
        // In a local session the line is the sysop's keyboard.
        LocalKeys keys = split_sysop_keys(bytes);
        input_.feed({reinterpret_cast<const std::uint8_t*>(keys.typed.data()), keys.typed.size()},
                    now);
        sysop = std::move(keys.sysop);
      } else {
        // A remote caller's bytes are only ever keys: sysop keys come from the local keyboard.
        input_.feed(bytes, now);
      }
      for (SysopKey key : sysop) sysop_key(key);
      return true;
    }
    case ReadStatus::Timeout:
      input_.tick(now);
      console_.tick(now);
      return false;
    case ReadStatus::Hangup:
    case ReadStatus::Terminated:
      end_on(result.status);
  }
  return false;
}

int Door::od_get_key() {
  // The caller is idle only while the door waits for them: its own pauses and work before the
  // wait do not count.
  limits_.restart_idle(platform_.clock().monotonic_ms());
  for (;;) {
    if (chat_ && chat_->wanted()) run_chat();
    check_timers();
    // The sysop may type for the caller; either keyboard keeps the visit awake.
    if (input_.has_key()) return input_.take_key();
    if (console_.has_key()) return console_.take_key();
    pump(next_timer_ms());
  }
}

char Door::od_get_answer(std::string_view keys) {
  for (;;) {
    int key = od_get_key();
    if (key >= kKeyExtended) continue;
    char typed = to_lower_ascii(static_cast<char>(key));
    for (char k : keys) {
      if (to_lower_ascii(k) == typed) return k;
    }
  }
}

void Door::od_input_str(char* buffer, int length, unsigned char lowest, unsigned char highest) {
  int held = 0;
  for (;;) {
    int key = od_get_key();
    if (key == kKeyEnter) {
      buffer[held] = '\0';
      add_text("\n\r");
      deliver();
      return;
    }
    if ((key == 0x08 || key == 0x7F) && held > 0) {
      --held;
      add_text("\b \b");
      deliver();
    } else if (key < 0x100 && key >= lowest && key <= highest && held < length) {
      buffer[held++] = static_cast<char>(key);
      char c = static_cast<char>(key);
      add_text({&c, 1});
      deliver();
    }
  }
}

void Door::od_autodetect(int /*flags*/) {
  // What the drop file told stands, unless it said plain text.
  if (out_.emulation() != Emulation::Plain) return;
  if (visit_.local || visit_.caller.baud == 0) {
    out_.set_emulation(Emulation::Ansi);
    update_status(true);  // the status line names the emulation
    return;
  }
  send("\x1B[6n");  // a cursor-position request: only an ANSI terminal answers it
  Clock& clock = platform_.clock();
  std::int64_t until = clock.monotonic_ms() + kAutodetectWaitMs;
  for (std::int64_t now = clock.monotonic_ms(); !input_.cursor_report_seen() && now < until;
       now = clock.monotonic_ms()) {
    pump(static_cast<int>(until - now));
  }
  // A terminal that answers it takes ANSI's commands, its erase among them.
  if (input_.cursor_report_seen()) {
    out_.set_emulation(Emulation::Ansi);
    out_.set_erase_known(true);
    update_status(true);
  }
}

}  // namespace od
