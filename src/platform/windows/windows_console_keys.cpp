/*
 * Turns console key events into the byte stream a terminal would send. Construction saves the
 * input mode and changes it, and restoring puts the saved one back. Each take first hands out
 * bytes left from earlier events and turns to the console only when none are left, so keys keep
 * their order whatever the buffer's size.
 */
#include "platform/windows/windows_console_keys.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace od {
namespace {

std::string utf8(wchar_t ch) {
  // One UTF-16 unit needs at most three bytes in UTF-8, so four are enough.
  char out[4];
  int n = ::WideCharToMultiByte(CP_UTF8, 0, &ch, 1, out, sizeof out, nullptr, nullptr);
  return std::string(out, static_cast<std::size_t>(n > 0 ? n : 0));
}

}  // namespace

std::string key_bytes(const ConsoleKey& key) {
  bool alt = (key.control_state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool ctrl = (key.control_state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  switch (key.virtual_key) {
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_INSERT:
      return "\x1b[2~";
    case VK_DELETE:
      return "\x1b[3~";
    case VK_PRIOR:
      return "\x1b[5~";
    case VK_NEXT:
      return "\x1b[6~";
    default:
      break;
  }
  // AltGr comes as Ctrl and Alt together, with the character it makes.
  if (alt && !ctrl && key.virtual_key >= 'A' && key.virtual_key <= 'Z') {
    // Built from the key code, not the character, so Shift and Caps Lock make no difference: Alt
    // and C is 'a' + 2, sent as ESC c.
    return std::string("\x1b") + static_cast<char>('a' + (key.virtual_key - 'A'));
  }
  if (key.character == 0) return {};
  if (key.character < 0x80) return std::string(1, static_cast<char>(key.character));
  return utf8(key.character);
}

ConsoleKeys::ConsoleKeys(void* input) : input_(input) {
  DWORD mode = 0;
  if (::GetConsoleMode(static_cast<HANDLE>(input_), &mode)) {
    saved_mode_ = mode;
    // Keys one at a time, unechoed; Ctrl-C is the caller's key, as on a raw terminal.
    ::SetConsoleMode(static_cast<HANDLE>(input_),
                     mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                              ENABLE_MOUSE_INPUT));
  }
}

void ConsoleKeys::restore_mode() {
  if (saved_mode_) ::SetConsoleMode(static_cast<HANDLE>(input_), *saved_mode_);
  // Forgetting the mode makes a second call, such as the destructor's, do nothing.
  saved_mode_.reset();
}

Taken ConsoleKeys::take(std::span<std::uint8_t> buffer) {
  HANDLE in = static_cast<HANDLE>(input_);
  if (keys_.empty()) {
    DWORD available = 0;
    if (!::GetNumberOfConsoleInputEvents(in, &available)) return {Taken::End};
    // ReadConsoleInputW blocks on an empty queue, so no more events are asked for than were
    // counted as waiting.
    while (available > 0) {
      INPUT_RECORD records[64];
      DWORD n = 0;
      if (!::ReadConsoleInputW(in, records, std::min<DWORD>(available, 64), &n) || n == 0) break;
      available -= std::min(available, n);
      for (DWORD i = 0; i < n; ++i) {
        const KEY_EVENT_RECORD& record = records[i].Event.KeyEvent;
        if (records[i].EventType != KEY_EVENT || !record.bKeyDown) continue;
        std::string bytes = key_bytes({record.wVirtualKeyCode, record.uChar.UnicodeChar,
                                       static_cast<std::uint32_t>(record.dwControlKeyState)});
        // A held key may arrive as one record with a repeat count; a count of 0 still types the
        // key once.
        for (WORD r = 0; r < std::max<WORD>(record.wRepeatCount, 1); ++r) keys_ += bytes;
      }
    }
  }
  if (keys_.empty()) return {};
  // What doesn't fit stays for the next call: 10 bytes into a buffer of 4 go out as 4, 4 and 2, so
  // an arrow's sequence may be split.
  std::size_t size = std::min(buffer.size(), keys_.size());
  std::memcpy(buffer.data(), keys_.data(), size);
  keys_.erase(0, size);
  return {Taken::Bytes, size};
}

}  // namespace od
