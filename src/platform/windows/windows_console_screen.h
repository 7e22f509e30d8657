// The console drawn through its screen-buffer API from what the door sends a terminal: text in
// UTF-8; CR, LF, FF, BS and TAB; colours (SGR), the cursor placed and moved, the screen and a
// row erased, a scrolling region and a saved cursor. That is all the door's screens and the
// sysop's status line use, and every console takes it the same way, Windows 7's and Wine's
// among them, with no virtual-terminal mode. A caller's socket, serial line or pipe is sent the
// same bytes as they are.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace od {

class ConsoleScreen {
 public:
  // `output`: a console screen buffer. The screen is its window as found; the cursor starts
  // where the console has it.
  explicit ConsoleScreen(void* output);
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Shows `bytes`; a sequence cut off at the end goes on with the next call. False when the
  // console can no longer be written. Safe to call from two threads.
  bool draw(std::string_view bytes);
  // The window's size; 0 when it cannot be read.
  int rows();
  int columns();
  // Gives the console back the colour it had, for what is written to it after the door.
  void restore();

  struct State;  // the cursor, the colour, the region and the sequence being read

 private:
  void* output_;
  std::unique_ptr<State> state_;
};

// Unicode text for the console's own calls.
std::wstring widen_utf8(std::string_view text);

}  // namespace od
