// The sysop's chat with the caller, opened and closed from the console. While it is open the
// caller's clock stands still, and what either side types belongs to the chat alone.
#include <algorithm>

#include "toolkit/door.h"

namespace od {

void Door::show_chat(const std::vector<ChatPiece>& pieces) {
  for (const ChatPiece& piece : pieces) {
    add_attribute(piece.attribute, Record::Skip);
    add_text(piece.text, Record::Skip);
  }
  deliver();
}

void Door::run_chat() {
  // Keys typed for the door before the chat wait for it; those typed in the chat go nowhere
  // else.
  std::deque<int> held_line = input_.take_all();
  std::deque<int> held_console = console_.take_typed();
  std::int64_t now = platform_.clock().monotonic_ms();
  limits_.stand_still(now);
  show_chat(chat_->open(now));
  log_.write("chat: the sysop opened a chat");
  update_status(true);
  while (in_chat()) {
    while (input_.has_key() || console_.has_key()) {
      if (input_.has_key()) show_chat(chat_->key(Chat::Side::Caller, input_.take_key()));
      if (!console_.has_key()) continue;
      int key = console_.take_key();
      if (key == kKeyEscape) {
        chat_->leave();
        break;
      }
      show_chat(chat_->key(Chat::Side::Sysop, key));
    }
    if (chat_->closing()) {
      close_chat(false);
      break;
    }
    // Nothing runs out meanwhile but a lone Escape's wait: the poll waits for keys.
    now = platform_.clock().monotonic_ms();
    std::int64_t next = -1;
    for (std::int64_t deadline : {input_.escape_deadline(), console_.escape_deadline()}) {
      if (deadline >= 0 && (next < 0 || deadline < next)) next = deadline;
    }
    pump(next < 0 ? -1 : static_cast<int>(std::max<std::int64_t>(next - now, 0)));
  }
  input_.replace_all(std::move(held_line));
  console_.replace_typed(std::move(held_console));
}

void Door::close_chat(bool visit_ends) {
  if (!visit_ends) {
    // The caller reads that the sysop has gone before the screen comes back; the clock still
    // stands meanwhile, and what they typed until then was for the chat.
    show_chat(chat_->farewell());
    delay(kChatFarewellMs);
    while (pump(0)) {
    }
  }
  std::int64_t now = platform_.clock().monotonic_ms();
  std::int64_t length = chat_->length_ms(now);
  chat_->close(now);
  limits_.go_on(now);
  log_.write("chat: closed after " + chat_length_text(length) +
             (visit_ends ? ", as the visit ended" : ""));
  if (visit_ends) return;
  redraw_screen();
  update_status(true);
}

void Door::redraw_screen() {
  ScreenRecord::Redraw again = out_.record().redraw(visit_.caller.screen_clearing);
  if (again.clear) {
    add_attribute(again.start, Record::Skip);
    add_clear(Record::Skip);
  }
  for (const ScreenRecord::Piece& piece : again.pieces) {
    add_attribute(piece.attribute, Record::Skip);
    add_text(piece.text, Record::Skip);
  }
  add_attribute(again.end, Record::Skip);
  deliver();
}

}  // namespace od
