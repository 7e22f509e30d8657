// The console as a line: the caller's own in a local session, or the sysop's screen and
// keyboard beside a remote caller. Keys come as a terminal sends them; the screen is drawn
// through the console's API.
#pragma once

#include "platform/windows/windows_console_keys.h"
#include "platform/windows/windows_console_screen.h"
#include "platform/windows/windows_line.h"

namespace od {

class ConsoleLine : public WindowsLine {
 public:
  ConsoleLine(void* input, void* output, StopWatch& stop);
  ~ConsoleLine() override;

  bool write(std::string_view bytes) override;
  ConsoleScreen* screen() override { return &screen_; }
  void restore_modes() override;

 protected:
  bool take(std::span<std::uint8_t> buffer, ReadResult& result) override;
  void* ready_event() const override { return keys_.event(); }

 private:
  ConsoleKeys keys_;
  ConsoleScreen screen_;
};

}  // namespace od
