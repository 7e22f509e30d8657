// What the caller is sent: texts in the terminal commands of the caller's emulation, gathered
// until the door waits, pauses or ends, and then sent in one write; and the record of the door's
// own screen among them, to draw it again after something was shown over it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "toolkit/screen_record.h"
#include "toolkit/terminal.h"

namespace od {

class OutgoingText {
 public:
  // What the caller has been sent since the last line end (a prompt, and what they typed after
  // it), so that a warning that breaks into it can show it again.
  struct Line {
    std::uint8_t attribute = 0x07;  // in force where the line began
    struct Piece {
      bool is_attribute;
      std::uint8_t attribute;
      std::string text;
    };
    std::vector<Piece> pieces;
  };

  // A screen this large goes out at once, without waiting for the door to wait.
  static constexpr std::size_t kFlushBytes = 8192;

  // Whether what is shown is of the door's own screen, which the record keeps, or shown over it
  // (the chat's, or the screen drawn again from the record), which it does not.
  enum class Record { Keep, Skip };

  // The line the texts go to; until then they are dropped. `utf8`: the line is a local
  // terminal that shows UTF-8, so CP437 goes out translated.
  void open(od::Line& line, bool utf8);
  void set_emulation(Emulation emulation) { writer_.set_emulation(emulation); }
  // The caller's terminal is known to clear on ANSI's erase: see TerminalWriter.
  void set_erase_known(bool known) { writer_.set_erase_known(known); }
  Emulation emulation() const { return writer_.emulation(); }

  void text(std::string_view text, Record record);
  void attribute(std::uint8_t attribute, Record record);
  void clear_screen(Record record);
  // Bytes that go out as they are: terminal questions, and in a local session the status line.
  void raw(std::string_view bytes) { pending_.append(bytes); }

  // The caller's cursor is at the start of a line: the last text ended one, or a clear homed it.
  bool at_line_start() const { return at_line_start_; }
  const Line& current_line() const { return current_line_; }
  // What the caller's screen shows of the door's own, to draw it again.
  const ScreenRecord& record() const { return record_; }

  // True when so much waits that it should go now.
  bool full() const { return pending_.size() >= kFlushBytes; }
  // Sends what waits in one write; false when the line took it no longer (the caller is gone).
  // Before the line is open, what waits is dropped.
  bool flush();

 private:
  od::Line* line_ = nullptr;
  TerminalWriter writer_;
  std::string pending_;
  bool at_line_start_ = true;
  Line current_line_;
  ScreenRecord record_;
};

}  // namespace od
