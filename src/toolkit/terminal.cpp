#include "toolkit/terminal.h"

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

std::string_view cp437_to_utf8(std::uint8_t byte) {
  if (byte < 0x80) return {};
  return kCp437High[byte - 0x80];
}

void TerminalWriter::set_attribute(std::string& out, std::uint8_t attribute, bool force) {
  if (emulation_ == Emulation::Plain) return;
  if (attribute == attribute_ && attribute_known_ && !force) return;
  if (emulation_ == Emulation::Avatar) {
    out += '\x16';
    out += '\x01';
    if (attribute == 0xFF) {
      // 0xFF would read as a telnet command: 0x7F, then blink on, shows the same.
      out += "\x7F\x16\x02";
    } else {
      out += static_cast<char>(attribute);
    }
  } else {
    // From a reset, or from what the terminal shows when nothing has to go off: the shorter.
    std::string params = "0" + ansi_changes(0x07, attribute);
    bool lose_bright = (attribute_ & 0x08) && !(attribute & 0x08);
    bool lose_blink = (attribute_ & 0x80) && !(attribute & 0x80);
    if (attribute_known_ && !force && !lose_bright && !lose_blink) {
      std::string changes = ansi_changes(attribute_, attribute);
      if (changes.size() <= params.size() + 1) params = changes.substr(1);
    }
    if (!params.empty()) {
      out += "\x1B[";
      out += params;
      out += 'm';
    }
  }
  attribute_ = attribute;
  attribute_known_ = true;
}

void TerminalWriter::text(std::string& out, std::string_view text) const {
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
  // A form feed clears a BBS terminal; xterm, the Linux console, tmux and PuTTY take it for a
  // line feed, so ANSI's erase and home follow. What the form feed scrolled, the erase clears.
  out += '\x0C';
  if (emulation_ == Emulation::Ansi || utf8_) out += "\x1B[2J\x1B[H";
  set_attribute(out, attribute_, true);
}

}  // namespace od
