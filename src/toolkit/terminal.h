// What reaches the caller's screen: attribute commands for ANSI or AVATAR terminals, and the
// translation of CP437 for a local console that shows UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace od {

enum class Emulation { Plain, Ansi, Avatar };

class TerminalWriter {
 public:
  void set_emulation(Emulation emulation) { emulation_ = emulation; }
  Emulation emulation() const { return emulation_; }
  void set_utf8(bool utf8) { utf8_ = utf8; }
  std::uint8_t attribute() const { return attribute_; }

  // Appends the command that changes the attribute to `attribute` (nothing when it is already
  // in force, unless `force`).
  void set_attribute(std::string& out, std::uint8_t attribute, bool force = false);
  // Appends text as it goes to the caller: never a byte 0xFF, which a telnet peer would take
  // for a command.
  void text(std::string& out, std::string_view text) const;
  // Appends a screen clear (a form feed, and for ANSI its erase and home) and the current
  // attribute again.
  void clear_screen(std::string& out);

 private:
  Emulation emulation_ = Emulation::Plain;
  bool utf8_ = false;
  std::uint8_t attribute_ = 0x07;
  bool attribute_known_ = false;
};

// The UTF-8 form of one CP437 byte.
std::string_view cp437_to_utf8(std::uint8_t byte);

}  // namespace od
