// The sysop's console: the local screen with its status line, the mirror there of what the
// caller is sent, and the local keyboard, whose sysop keys it tells apart from typing for the
// caller. What it shows the door routes: in a local session the console is the caller's line.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "toolkit/input_filter.h"
#include "toolkit/status_line.h"
#include "toolkit/sysop_keys.h"
#include "toolkit/terminal.h"

namespace od {

class SysopConsole {
 public:
  // The status line's style, before the console opens.
  void set_style(StatusStyle style) { status_ = StatusLine(style); }
  StatusStyle style() const { return status_.style(); }
  // Takes the sysop's screen and keyboard; `utf8`: the screen shows UTF-8. Returns the bytes
  // that open the status line.
  std::string open(LocalConsole& console, bool utf8, const StatusInfo& status);
  bool present() const { return console_ != nullptr; }
  // A local session: the console is the caller's line, where the caller's texts show already
  // and what the console shows must queue behind them.
  bool is_line() const { return console_ != nullptr && console_->is_line(); }
  // Shows bytes on a screen of its own.
  void write(std::string_view bytes);

  // The mirror of the caller's texts on a screen of its own, gathered for one text and then
  // shown in one write. Nothing is gathered when the console is the line, or absent.
  void mirror_text(std::string_view text);
  void mirror_attribute(std::uint8_t attribute);
  void mirror_clear();
  void show_mirrored();

  // Bytes from the local keyboard: typing for the caller is kept as keys, the sysop's keys are
  // returned.
  std::vector<SysopKey> take_keys(std::span<const std::uint8_t> bytes, std::int64_t now_ms);
  bool has_key() const { return keys_.has_key(); }
  int take_key() { return keys_.take_key(); }
  void tick(std::int64_t now_ms) { keys_.tick(now_ms); }
  std::int64_t escape_deadline() const { return keys_.escape_deadline(); }
  // The sysop's typing for the caller, taken out and put back around a chat.
  std::deque<int> take_typed() { return keys_.take_all(); }
  void replace_typed(std::deque<int> keys) { keys_.replace_all(std::move(keys)); }

  bool shows_status() const { return status_.active(); }
  // The minutes left that the status line shows.
  int shown_minutes() const { return shown_minutes_; }
  // The bytes that draw the status line again when the minutes it shows changed, or always when
  // `force`; empty when there is none or nothing changed.
  std::string status(const StatusInfo& status, bool force);
  // The keys' help in the status line's rows, in place of its facts, or the facts again.
  void show_help(bool help) { help_ = help; }
  bool shows_help() const { return help_; }
  // The bytes that give the bottom row back to the screen.
  std::string close_status() { return status_.close(); }
  // Leaves a screen of its own in the normal attribute on a line of its own.
  void close_mirror();

 private:
  bool mirrors() const { return console_ != nullptr && !console_->is_line(); }

  LocalConsole* console_ = nullptr;
  TerminalWriter writer_;  // for the mirror
  std::string mirrored_;   // the text on its way to the mirror
  InputFilter keys_;
  StatusLine status_;
  int shown_minutes_ = -1;
  int shown_on_ = -1;  // the minutes on, in the styles that show them
  bool help_ = false;
};

}  // namespace od
