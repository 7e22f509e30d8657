#include "toolkit/terminal.h"

#include <algorithm>
#include <array>

namespace od {
namespace {

// PC colour number to ANSI colour number.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::array<const char*, 128> kCp437High = {
    "Ç", "ü", "é", "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î", "ì", "Ä", "Å", "É", "æ", "Æ",
    "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£", "¥", "₧", "ƒ", "á", "í", "ó", "ú", "ñ", "Ñ",
    "ª", "º", "¿", "⌐", "¬", "½", "¼", "¡", "«", "»", "░", "▒", "▓", "│", "┤", "╡", "╢", "╖", "╕",
    "╣", "║", "╗", "╝", "╜", "╛", "┐", "└", "┴", "┬", "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦",
    "╠", "═", "╬", "╧", "╨", "╤", "╥", "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄", "▌", "▐",
    "▀", "α", "ß", "Γ", "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞", "φ", "ε", "∩", "≡", "±",
    "≥", "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ", "²", "■", " "};

// The parameters, each after a ';', that take the terminal from `from` to `to` when nothing
// has to go off.
std::string ansi_changes(std::uint8_t from, std::uint8_t to) {
  std::string params;
  auto add = [&params](int n) {
    params += ';';
    params += std::to_string(n);
  };
  if ((to & 0x80) && !(from & 0x80)) add(5);
  if ((to & 0x08) && !(from & 0x08)) add(1);
  if ((to & 0x07) != (from & 0x07)) add(30 + kAnsiColour[to & 0x07]);
  if ((to & 0x70) != (from & 0x70)) add(40 + kAnsiColour[(to >> 4) & 0x07]);
  return params;
}

}  // namespace

std::string_view emulation_name(Emulation emulation) {
  switch (emulation) {
    case Emulation::Ansi:
      return "ANSI";
    case Emulation::Avatar:
      return "AVATAR";
    case Emulation::Plain:
      break;
  }
  return "plain text";
}

std::string_view cp437_to_utf8(std::uint8_t byte) {
  if (byte < 0x80) return {};
  return kCp437High[byte - 0x80];
}

std::string TerminalWriter::ansi_command(std::uint8_t attribute, bool from_reset) const {
  std::string params = "0" + ansi_changes(0x07, attribute);
  bool lose_bright = (attribute_ & 0x08) && !(attribute & 0x08);
  bool lose_blink = (attribute_ & 0x80) && !(attribute & 0x80);
  if (!from_reset && !lose_bright && !lose_blink) {
    std::string changes = ansi_changes(attribute_, attribute);
    if (changes.size() <= params.size() + 1) params = changes.substr(1);
  }
  return params;
}

TerminalWriter::Look TerminalWriter::after(Look look, std::string_view params) {
  std::size_t at = 0;
  for (;;) {
    std::size_t end = std::min(params.find(';', at), params.size());
    int n = 0;
    for (char c : params.substr(at, end - at)) n = n * 10 + (c - '0');
    if (n == 0) {
      look = Look{};
    } else if (n == 1) {
      look.attribute |= 0x08;
    } else if (n == 5) {
      look.attribute |= 0x80;
    } else if (n >= 30 && n <= 37) {
      look.attribute = static_cast<std::uint8_t>((look.attribute & ~0x07) | kAnsiColour[n - 30]);
      look.foreground_set = true;
    } else if (n >= 40 && n <= 47) {
      look.attribute =
          static_cast<std::uint8_t>((look.attribute & ~0x70) | kAnsiColour[n - 40] << 4);
      look.background_set = true;
    }
    if (end == params.size()) return look;
    at = end + 1;
  }
}

std::string TerminalWriter::command(const std::optional<Look>& from, const Look& to) const {
  if (emulation_ == Emulation::Avatar) {
    // 0xFF would read as a telnet command: 0x7F, then blink on, shows the same.
    return to.attribute == 0xFF ? std::string("\x16\x01\x7F\x16\x02")
                                : std::string("\x16\x01") + static_cast<char>(to.attribute);
  }
  auto add = [](std::string& params, int n) {
    if (!params.empty()) params += ';';
    params += std::to_string(n);
  };
  int foreground = 30 + kAnsiColour[to.attribute & 0x07];
  int background = 40 + kAnsiColour[(to.attribute >> 4) & 0x07];
  std::string params = "0";
  if (to.attribute & 0x80) add(params, 5);
  if (to.attribute & 0x08) add(params, 1);
  if (to.foreground_set) add(params, foreground);
  if (to.background_set) add(params, background);
  // Without a reset only what is off may go on, and a colour set stays set.
  auto lost = [](bool was, bool is) { return was && !is; };
  if (from && !lost(from->attribute & 0x80, to.attribute & 0x80) &&
      !lost(from->attribute & 0x08, to.attribute & 0x08) &&
      !lost(from->foreground_set, to.foreground_set) &&
      !lost(from->background_set, to.background_set)) {
    std::string changes;
    if ((to.attribute & 0x80) && !(from->attribute & 0x80)) add(changes, 5);
    if ((to.attribute & 0x08) && !(from->attribute & 0x08)) add(changes, 1);
    if (to.foreground_set &&
        (!from->foreground_set || (from->attribute & 0x07) != (to.attribute & 0x07))) {
      add(changes, foreground);
    }
    if (to.background_set &&
        (!from->background_set || (from->attribute & 0x70) != (to.attribute & 0x70))) {
      add(changes, background);
    }
    if (changes.size() <= params.size()) params = changes;
  }
  return "\x1B[" + params + "m";
}

void TerminalWriter::set_attribute(std::uint8_t attribute) {
  if (emulation_ == Emulation::Plain) return;
  if (attribute == attribute_ && attribute_known_) return;
  if (emulation_ == Emulation::Avatar) {
    wanted_ = Look{attribute};
  } else {
    std::string params = ansi_command(attribute, !attribute_known_);
    if (!params.empty()) wanted_ = after(wanted_.value_or(Look{}), params);
  }
  attribute_ = attribute;
  attribute_known_ = true;
}

void TerminalWriter::show_attribute(std::string& out) {
  if (emulation_ == Emulation::Plain || !wanted_ || shown_ == wanted_) return;
  out += command(shown_, *wanted_);
  shown_ = wanted_;
}

void TerminalWriter::text(std::string& out, std::string_view text) {
  if (text.empty()) return;
  show_attribute(out);
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (utf8_ && byte >= 0x80) {
      out += cp437_to_utf8(byte);
    } else if (byte == 0xFF) {
      out += ' ';  // CP437's no-break space looks the same
    } else {
      out += c;
    }
  }
}

void TerminalWriter::clear_screen(std::string& out) {
  show_attribute(out);  // the clear fills with the door's background
  // A form feed clears a BBS terminal; xterm, the Linux console, tmux and PuTTY take it for a
  // line feed, so ANSI's erase and home follow. What the form feed scrolled, the erase clears.
  bool erase = emulation_ == Emulation::Ansi || utf8_;
  if (erase && erase_known_) {
    out += "\x1B[2J\x1B[H";
  } else {
    out += '\x0C';
    if (erase) out += "\x1B[2J\x1B[H";
    shown_.reset();  // a form feed may put the terminal back to its own attribute
  }
  attribute_known_ = false;
  set_attribute(attribute_);
}

}  // namespace od
