/*
 * Joins the console's translated keys and its drawn screen into one line; a failed draw marks the
 * line dead, and writes are then refused without touching the console.
 */
#include "platform/windows/windows_console_line.h"

namespace od {

ConsoleLine::ConsoleLine(void* input, void* output, StopWatch& stop)
    : WindowsLine(stop, kWriteWaitMs), keys_(input), screen_(output) {}

ConsoleLine::~ConsoleLine() { restore_modes(); }

void ConsoleLine::restore_modes() {
  keys_.restore_mode();
  screen_.restore();
}

bool ConsoleLine::take(std::span<std::uint8_t> buffer, ReadResult& result) {
  return taken(keys_.take(buffer), result);
}

bool ConsoleLine::write(std::string_view bytes) {
  if (dead_) return false;
  if (!screen_.draw(bytes)) dead_ = true;
  return !dead_;
}

}  // namespace od
