// What the caller is sent: formatted texts with their colour codes, attributes, clears. A
// screen's texts wait and leave in one write.
#include <cstdio>
#include <cstring>

#include "toolkit/colour.h"
#include "toolkit/door.h"

namespace od {
namespace {

constexpr std::size_t kFormatBuffer = 512;

// The text with its placeholders filled in, as the colour codes are read from it, and as its
// characters are shown: a filled-in value is read for colour codes and attribute markers like the
// rest of the text, but no control character of it reaches the caller's terminal (a name from
// PLAYER.DAT could carry commands), so `shown` has a '?' there. The two differ nowhere else.
struct Filled {
  std::string text;
  std::string shown;
  void literal(std::string_view part) {
    text += part;
    shown += part;
  }
  void value(std::string_view part) {
    text += part;
    for (char c : part) {
      auto byte = static_cast<unsigned char>(c);
      shown += byte < 0x20 || byte == 0x7F ? '?' : c;
    }
  }
};

// One conversion at a time, so that a value's bytes are known from the format's: flags, width
// and precision (or *), the length modifiers, and d i u o x X c s p %. Anything else is shown as
// written. At most kFormatBuffer - 1 characters.
Filled fill_placeholders(const char* format, va_list args) {
  Filled out;
  char piece[64];
  for (const char* p = format; *p != '\0' && out.text.size() < kFormatBuffer;) {
    if (*p != '%') {
      out.literal({p++, 1});
      continue;
    }
    const char* start = p++;
    std::string directive = "%";
    while (*p != '\0' && std::strchr("-+ #0", *p) != nullptr) directive += *p++;
    bool left = directive.find('-') != std::string::npos;
    auto number = [&]() -> int {
      int n = -1;
      if (*p == '*') {
        n = va_arg(args, int);
        ++p;
      } else if (*p >= '0' && *p <= '9') {
        n = 0;
        while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
      }
      if (n >= 0) directive += std::to_string(n);
      return n;
    };
    int width = number();
    if (width < -1) {  // a negative * width means left-justified
      left = true;
      width = -width;
    }
    int precision = -1;
    if (*p == '.') {
      directive += *p++;
      precision = std::max(number(), 0);
    }
    std::string length;
    while (*p != '\0' && std::strchr("hlzjt", *p) != nullptr) length += *p++;
    char conversion = *p;
    if (conversion != '\0') ++p;
    switch (conversion) {
      case 'd':
      case 'i': {
        long long value = length == "l"    ? va_arg(args, long)
                          : length == "ll" ? va_arg(args, long long)
                          : length == "z"  ? static_cast<long long>(va_arg(args, std::size_t))
                                           : va_arg(args, int);
        std::snprintf(piece, sizeof piece, (directive + "lld").c_str(), value);
        out.literal(piece);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long value = length == "l"    ? va_arg(args, unsigned long)
                                   : length == "ll" ? va_arg(args, unsigned long long)
                                   : length == "z"  ? va_arg(args, std::size_t)
                                                    : va_arg(args, unsigned);
        std::snprintf(piece, sizeof piece, (directive + "ll" + conversion).c_str(), value);
        out.literal(piece);
        break;
      }
      case 'c':
      case 's': {
        char c = 0;
        std::string_view value;
        if (conversion == 'c') {
          c = static_cast<char>(va_arg(args, int));
          value = {&c, 1};
        } else {
          const char* text = va_arg(args, const char*);
          value = text != nullptr ? text : "(null)";
          if (precision >= 0) value = value.substr(0, static_cast<std::size_t>(precision));
        }
        std::string padding(width > static_cast<int>(value.size()) ? width - value.size() : 0, ' ');
        if (!left) out.literal(padding);
        out.value(value);
        if (left) out.literal(padding);
        break;
      }
      case 'p':
        std::snprintf(piece, sizeof piece, "%p", va_arg(args, void*));
        out.literal(piece);
        break;
      case '%':
        out.literal("%");
        break;
      default:
        out.literal({start, static_cast<std::size_t>(p - start)});
        break;
    }
  }
  if (out.text.size() > kFormatBuffer - 1) {
    out.text.resize(kFormatBuffer - 1);
    out.shown.resize(kFormatBuffer - 1);
  }
  return out;
}

}  // namespace

// The door's own screens are kept, to be drawn again after a chat; the chat's are not, nor a
// screen drawn again, which the record holds already.
void Door::add_text(std::string_view text, Record record) {
  out_.text(text, record);
  console_.mirror_text(text);
}

void Door::add_attribute(std::uint8_t attribute, Record record) {
  out_.attribute(attribute, record);
  console_.mirror_attribute(attribute);
}

void Door::add_clear(Record record) {
  out_.clear_screen(record);
  console_.mirror_clear();
}

void Door::show_again(const OutgoingText::Line& line) {
  if (line.pieces.empty()) return;
  // The colour the line began in, unless it begins by setting its own.
  if (!line.pieces.front().is_attribute) add_attribute(line.attribute);
  for (const OutgoingText::Line::Piece& piece : line.pieces) {
    if (piece.is_attribute) {
      add_attribute(piece.attribute);
    } else {
      add_text(piece.text);
    }
  }
  deliver();
}

void Door::deliver() {
  if (out_.full()) flush();
  console_.show_mirrored();
}

void Door::send(std::string_view bytes) {
  out_.raw(bytes);
  if (out_.full()) flush();
}

void Door::flush() {
  if (!out_.flush() && !end_.under_way()) {
    pump(0);  // the line tells whether the caller left or the BBS stopped the door
    end_on(ReadStatus::Hangup);
  }
}

void Door::od_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  od_vprintf(format, args);
  va_end(args);
}

void Door::od_vprintf(const char* format, va_list args) {
  const Filled filled = fill_placeholders(format, args);
  show_filled(filled.text, filled.shown);
}

void Door::od_print(std::string_view text) {
  text = text.substr(0, kFormatBuffer - 1);
  show_filled(text, text);
}

void Door::show_filled(std::string_view text, std::string_view shown) {
  if (text.find_first_of("`@") == std::string_view::npos) {
    add_text(shown);
    deliver();
    return;
  }
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      add_text(shown.substr(run, i - run));
      std::size_t close = text.find('`', i + 1);
      std::string_view code = text.substr(
          i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      add_attribute(colour_code_attribute(code));
      if (close == std::string_view::npos) {  // an unclosed code swallows the rest
        deliver();
        return;
      }
      i = run = close + 1;
    } else if (text[i] == '@') {
      add_text(shown.substr(run, i - run));
      if (i + 1 >= text.size()) {
        deliver();
        return;
      }
      add_attribute(static_cast<std::uint8_t>(text[i + 1]));
      i = run = i + 2;
    } else {
      ++i;
    }
  }
  add_text(shown.substr(run));
  deliver();
}

void Door::od_set_attrib(std::uint8_t attribute) {
  add_attribute(attribute);
  deliver();
}

void Door::show_text(std::string_view text) {
  add_text(text);
  deliver();
}

void Door::od_clr_scr() {
  if (!visit_.caller.screen_clearing) return;
  add_clear();
  deliver();
  update_status(true);  // the clear took the status line with it
}

}  // namespace od
