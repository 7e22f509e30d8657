/*
 * Walks the bytes of one read from front to back, trying the longest match at each place: an
 * arrow's three bytes, then ESC and a letter, then a single typed byte. Both results keep the
 * order in which the bytes came.
 */
#include "toolkit/sysop_keys.h"

#include <optional>

namespace od {
namespace {

constexpr std::uint8_t kEsc = 0x1B;

std::optional<SysopKey> alt_key(std::uint8_t letter) {
  switch (letter | 0x20) {  // Alt-Shift-H arrives as ESC H
    case 'h':
      return SysopKey::HangUp;
    case 'l':
      return SysopKey::LockOut;
    case 'r':
      return SysopKey::ReturnToBbs;
    case 'c':
      return SysopKey::Chat;
    case 'k':
      return SysopKey::Help;
    case 's':
      return SysopKey::StatusBack;
    default:
      return std::nullopt;
  }
}

std::optional<SysopKey> arrow_key(std::uint8_t final_byte) {
  if (final_byte == 'A') return SysopKey::AddTime;
  if (final_byte == 'B') return SysopKey::TakeTime;
  return std::nullopt;
}

bool is_letter(std::uint8_t b) { return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

}  // namespace

LocalKeys split_sysop_keys(std::span<const std::uint8_t> bytes) {
  LocalKeys keys;
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::uint8_t b = bytes[i];
    if (b == kEsc && i + 1 < bytes.size()) {
      std::uint8_t next = bytes[i + 1];
      if ((next == '[' || next == 'O') && i + 2 < bytes.size()) {
        if (auto key = arrow_key(bytes[i + 2])) {
          keys.sysop.push_back(*key);
          i += 3;
          continue;
        }
      }
      if (is_letter(next)) {
        if (auto key = alt_key(next)) {
          keys.sysop.push_back(*key);
          i += 2;
          continue;
        }
      }
    }
    // An ESC that begins no known key, or ends the read, is typed text by itself, and the byte
    // after it is looked at afresh: ESC [ C gives three typed bytes, ESC ESC h a typed ESC and
    // then HangUp.
    keys.typed += static_cast<char>(b);
    ++i;
  }
  return keys;
}

}  // namespace od
