// What reaches the caller's screen: attribute commands for ANSI or AVATAR terminals, and the
// translation of CP437 for a local console that shows UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace od {

enum class Emulation { Plain, Ansi, Avatar };

class TerminalWriter {
 public:
  void set_emulation(Emulation emulation) { emulation_ = emulation; }
  Emulation emulation() const { return emulation_; }
  void set_utf8(bool utf8) { utf8_ = utf8; }
  // The terminal is known to clear on ANSI's erase (it answered a cursor-position request, or
  // it is the sysop's own): a clear is the erase alone, which keeps the attribute in force.
  void set_erase_known(bool known) { erase_known_ = known; }
  // The attribute of the texts, as set last.
  std::uint8_t attribute() const { return attribute_; }

  // The attribute of the texts from now on. Its command goes out with the next text or clear,
  // so changes with nothing shown between them go as one, and a change to what the terminal
  // shows already goes not at all.
  void set_attribute(std::uint8_t attribute);
  // Appends what puts the terminal in the attribute set last, unless it shows it already.
  void show_attribute(std::string& out);
  // Appends text as it goes to the caller: never a byte 0xFF, which a telnet peer would take
  // for a command.
  void text(std::string& out, std::string_view text);
  // Appends a screen clear: a form feed, and for ANSI its erase and home; the erase and home
  // alone on a terminal known to clear on them. The clear fills with the attribute in force,
  // and after it the attribute is given again, whole.
  void clear_screen(std::string& out);

 private:
  // What a terminal shows of an attribute: the attribute, and whether each colour was set by
  // a command; after a reset the terminal's own colours show, which need not be grey on black.
  struct Look {
    std::uint8_t attribute = 0x07;
    bool foreground_set = false;
    bool background_set = false;
    bool operator==(const Look&) const = default;
  };
  // The parameters that take the door's attribute to `attribute`: the shorter of a reset and
  // a plain change, as any ANSI terminal takes them.
  std::string ansi_command(std::uint8_t attribute, bool from_reset) const;
  // What the parameters of one command leave shown, from `look`.
  static Look after(Look look, std::string_view params);
  // The shortest command from what the terminal shows (nothing: not known) to `to`.
  std::string command(const std::optional<Look>& from, const Look& to) const;

  Emulation emulation_ = Emulation::Plain;
  bool utf8_ = false;
  bool erase_known_ = false;
  // The door's attribute, and whether its commands have given it since the terminal's was last
  // unknown.
  std::uint8_t attribute_ = 0x07;
  bool attribute_known_ = false;
  std::optional<Look> wanted_;  // what the commands given so far show; nothing: none given
  std::optional<Look> shown_;   // what has gone out shows; nothing: not known
};

// "ANSI", "AVATAR" or "plain text", as the log and the status line name it.
std::string_view emulation_name(Emulation emulation);

// The UTF-8 form of one CP437 byte.
std::string_view cp437_to_utf8(std::uint8_t byte);

}  // namespace od
