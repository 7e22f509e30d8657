/*
 * Looks up a system error's text, in US English if possible, and trims it to fit inside a
 * sentence.
 */
#include "platform/windows/windows_error.h"

#include <windows.h>

namespace od {

std::string windows_error_text(unsigned long code) {
  char* text = nullptr;
  DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<char*>(&text),
      0, nullptr);
  // Without US English messages, language 0 lets the system pick one it has.
  if (n == 0 || text == nullptr) {
    n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  }
  std::string words =
      n != 0 && text != nullptr ? std::string(text, n) : "system error " + std::to_string(code);
  if (text != nullptr) ::LocalFree(text);
  // "Access is denied." with its line end becomes "Access is denied", ready for more words after
  // it.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  return words;
}

}  // namespace od
