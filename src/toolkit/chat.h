// A chat between the sysop and the caller: both type on one shared screen, each in a colour
// of their own, and what either types is shown to both. Lines wrap between words at the
// caller's line width; Backspace takes back the last character of the line, Enter ends it. The
// sysop asks for it, and to end it, from the console; the door opens and closes it when it gets
// to that. A value: the time is handed in, and what it shows the door sends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace od {

struct ChatColours {
  std::uint8_t sysop;
  std::uint8_t caller;
};

// One piece of what the chat shows, on the caller's screen and the sysop's alike.
struct ChatPiece {
  std::uint8_t attribute;
  std::string text;
  bool operator==(const ChatPiece&) const = default;
};

class Chat {
 public:
  enum class Side { Sysop, Caller };
  // The caller's screen: a line holds one cell less, so the terminal never wraps it itself.
  static constexpr int kLineWidth = 80;

  explicit Chat(ChatColours colours, int width = kLineWidth)
      : colours_(colours), usable_(static_cast<std::size_t>(width - 1)) {}

  // The sysop's chat key: a closed chat is wanted, to open at the door's next wait for a key;
  // an open one is to close once the keys already read are shown.
  void ask();
  // The sysop leaves an open chat (Escape): it closes once the keys already read are shown.
  void leave();
  bool wanted() const { return state_ == State::Wanted; }
  bool closing() const { return state_ == State::Closing; }
  // Open, and still open while it closes.
  bool is_open() const { return state_ == State::Open || state_ == State::Closing; }
  // Opens the chat at `now_ms` (of the monotonic clock): the line that tells the caller the
  // sysop is here.
  std::vector<ChatPiece> open(std::int64_t now_ms);
  // A key typed on either side: its echo. Keys that are not text, Enter or Backspace show
  // nothing.
  std::vector<ChatPiece> key(Side side, int key);
  // The line that says the sysop has gone, shown before the chat closes.
  std::vector<ChatPiece> farewell() const;
  void close(std::int64_t now_ms);
  // How long the chat has been open at `now_ms`, or the last one was.
  std::int64_t length_ms(std::int64_t now_ms) const;

 private:
  struct Cell {
    char c;
    std::uint8_t attribute;
  };
  enum class State { Closed, Wanted, Open, Closing };

  ChatColours colours_;
  std::size_t usable_;
  State state_ = State::Closed;
  std::int64_t opened_ms_ = 0;
  std::int64_t closed_ms_ = 0;
  std::vector<Cell> line_;  // what the current line holds, for Backspace and word wrap
};

// "7 seconds", "2 minutes 5 seconds": a chat's length for the log.
std::string chat_length_text(std::int64_t ms);

}  // namespace od
