/*
 * Runs the sysop's side of a session: the status line, a mirror of the caller's texts and the
 * local keyboard. Mirrored texts pass through a terminal writer into a buffer that show_mirrored()
 * sends and empties. The status functions only return bytes, which their caller must send.
 */
#include "toolkit/sysop_console.h"

namespace od {

std::string SysopConsole::open(LocalConsole& console, bool utf8, const StatusInfo& status) {
  console_ = &console;
  writer_.set_emulation(Emulation::Ansi);
  // mirrors() reads `console_`, so that must be set first.
  writer_.set_utf8(mirrors() && utf8);
  writer_.set_erase_known(true);  // the sysop's own terminal, whatever its character set
  shown_minutes_ = status.minutes_left;
  shown_on_ = status.minutes_on;
  return status_.open(console.rows(), console.columns(), utf8, status);
}

void SysopConsole::write(std::string_view bytes) {
  if (console_ != nullptr && !bytes.empty()) console_->write(bytes);
}

void SysopConsole::mirror_text(std::string_view text) {
  if (mirrors()) writer_.text(mirrored_, text);
}

void SysopConsole::mirror_attribute(std::uint8_t attribute) {
  if (mirrors()) writer_.set_attribute(attribute);
}

void SysopConsole::mirror_clear() {
  if (mirrors()) writer_.clear_screen(mirrored_);
}

void SysopConsole::show_mirrored() {
  if (mirrors()) writer_.show_attribute(mirrored_);
  write(mirrored_);
  mirrored_.clear();
}

std::vector<SysopKey> SysopConsole::take_keys(std::span<const std::uint8_t> bytes,
                                              std::int64_t now_ms) {
  LocalKeys keys = split_sysop_keys(bytes);
  // Typed bytes go through the input filter, from which has_key() and take_key() serve them.
  keys_.feed({reinterpret_cast<const std::uint8_t*>(keys.typed.data()), keys.typed.size()}, now_ms);
  return std::move(keys.sysop);
}

std::string SysopConsole::status(const StatusInfo& status, bool force) {
  // The status line is active only after open(), so `console_` is set below.
  if (!status_.active()) return {};
  // Turning the help on or off changes no minutes, so it shows at once only with `force`.
  if (!force && status.minutes_left == shown_minutes_ && status.minutes_on == shown_on_) return {};
  shown_minutes_ = status.minutes_left;
  shown_on_ = status.minutes_on;
  StatusInfo shown = status;
  shown.help = help_;
  return status_.draw(console_->rows(), console_->columns(), shown);
}

void SysopConsole::close_mirror() {
  if (mirrors()) console_->write("\x1B[0m\r\n");
}

}  // namespace od
