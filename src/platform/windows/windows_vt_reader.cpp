/*
 * Each byte goes through a small state machine: plain text, just after ESC, or inside ESC [.
 * Finished characters, controls and sequences go to the Screen at once, in stream order. Whatever
 * is half built stays in the members, so a feed may end at any byte.
 */
#include "platform/windows/windows_vt_reader.h"

#include <algorithm>

namespace od {
namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr wchar_t kReplacement = L'\xFFFD';

}  // namespace

void VtReader::feed(std::string_view bytes, Screen& screen) {
  for (char c : bytes) {
    auto b = static_cast<std::uint8_t>(c);
    switch (mode_) {
      case Mode::Escape:
        if (b >= 0x20 && b < 0x30) {
          intermediate_ = true;  // ESC ( B and its kind: a character set, nothing shown
          break;
        }
        mode_ = Mode::Text;
        // After an intermediate byte the final one is swallowed, so the '[' of ESC ( [ opens no
        // sequence.
        if (b == '[' && !intermediate_) {
          mode_ = Mode::Sequence;
          params_.clear();
          private_ = false;
        } else if (!intermediate_) {
          screen.escape(b);
        }
        break;
      case Mode::Sequence:
        in_sequence(b, screen);
        break;
      case Mode::Text:
        text(b, screen);
        break;
    }
  }
}

void VtReader::in_sequence(std::uint8_t b, Screen& screen) {
  if (b >= 0x40 && b <= 0x7E) {
    mode_ = Mode::Text;
    if (private_) return;
    std::vector<int> values;
    // Starting with one 0 makes "5;" give {5, 0} and ";5" give {0, 5}, while no parameters at all
    // give an empty list.
    if (!params_.empty()) values.push_back(0);
    for (char c : params_) {
      if (c == ';') {
        values.push_back(0);
      } else if (c >= '0' && c <= '9') {
        // The cap keeps a long run of digits from overflowing the int.
        values.back() = std::min(values.back() * 10 + (c - '0'), 9999);
      }
    }
    screen.sequence(b, values);
  } else if (b == '?' || b == '>' || b == '=' || b == '<') {
    private_ = true;
  } else if (b >= 0x20 && b < 0x40) {
    params_ += static_cast<char>(b);
  } else if (b == kEsc) {
    mode_ = Mode::Escape;  // a sequence cut short by the next
    intermediate_ = false;
  } else if (b < 0x20) {
    screen.control(b);  // a control byte inside a sequence acts at once
  } else {
    mode_ = Mode::Text;
  }
}

void VtReader::text(std::uint8_t b, Screen& screen) {
  if (need_ > 0) {
    if ((b & 0xC0) == 0x80) {
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
      code_ = (code_ << 6) | (b & 0x3F);
      // One cell holds one UTF-16 unit: what needs two is shown as not readable.
      if (--need_ == 0) screen.print(code_ > 0xFFFF ? kReplacement : static_cast<wchar_t>(code_));
      return;
    }
    // The unfinished character shows as one replacement, and b is then read afresh, so an ESC here
    // still starts a sequence.
    need_ = 0;
    screen.print(kReplacement);
  }
  if (b == kEsc) {
    mode_ = Mode::Escape;
    intermediate_ = false;
  } else if (b < 0x20 || b == 0x7F) {
    screen.control(b);
  } else if (b < 0x80) {
    screen.print(static_cast<wchar_t>(b));
  } else if ((b & 0xE0) == 0xC0) {
    code_ = b & 0x1F;
    need_ = 1;
  } else if ((b & 0xF0) == 0xE0) {
    code_ = b & 0x0F;
    need_ = 2;
  } else if ((b & 0xF8) == 0xF0) {
    code_ = b & 0x07;
    need_ = 3;
  } else {
    screen.print(kReplacement);
  }
}

}  // namespace od
