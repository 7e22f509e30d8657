// The console's keyboard, read as a terminal's: keys one at a time and unechoed, Ctrl-C among
// them; arrows and the editing keys as ANSI sequences, Alt and a letter as ESC and the letter
// (the sysop's keys), anything else as its character in UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/windows/windows_line.h"

namespace od {

// One key as the console reports it.
struct ConsoleKey {
  std::uint16_t virtual_key = 0;    // VK_...
  wchar_t character = 0;            // what it types; 0 for none
  std::uint32_t control_state = 0;  // the Alt, Ctrl and Shift keys held (..._PRESSED)
};

// The bytes a terminal sends for `key` pressed once; empty for a key that types nothing.
std::string key_bytes(const ConsoleKey& key);

class ConsoleKeys {
 public:
  // Sets the console's input mode; its destructor and restore_mode() put it back.
  explicit ConsoleKeys(void* input);
  ~ConsoleKeys() { restore_mode(); }
  ConsoleKeys(const ConsoleKeys&) = delete;
  ConsoleKeys& operator=(const ConsoleKeys&) = delete;

  void restore_mode();
  // A console input handle is set while events wait in it.
  void* event() const { return input_; }
  // Moves the keys typed into `buffer`; End when the console can no longer be read.
  Taken take(std::span<std::uint8_t> buffer);

 private:
  void* input_;
  std::optional<std::uint32_t> saved_mode_;
  std::string keys_;  // translated and not yet handed out
};

}  // namespace od
