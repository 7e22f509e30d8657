/*
 * Builds each event into a stamped line and appends it to the chosen file. Names in CP437 go
 * through quoted or from_cp437 before they join an event, and write passes the finished event
 * through one_line, so control characters are escaped whoever composed it.
 */
#include "toolkit/log.h"

#include <cstdio>

#include "platform/ascii.h"
#include "toolkit/terminal.h"

namespace od {

// Quoting comes first because it works on CP437 bytes, not on UTF-8.
std::string Log::quoted(std::string_view cp437) { return from_cp437(quoted_text(cp437)); }

std::string Log::from_cp437(std::string_view cp437) {
  std::string out;
  for (char c : cp437) {
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      out += cp437_to_utf8(byte);
    } else {
      out += c;
    }
  }
  return out;
}

std::string Log::one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters without
    // this cast.
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // Room for four characters and the closing zero: a tab becomes \x09.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

void Log::write(std::string_view event) {
  if (path_.empty()) return;
  LocalTime now = platform_.clock().local_time();
  char stamp[48];
  std::snprintf(stamp, sizeof stamp,
                "%04u-%02u-%02u %02d:%02d:%02d node %u: ", static_cast<unsigned>(now.date.year),
                static_cast<unsigned>(now.date.month), static_cast<unsigned>(now.date.day),
                now.hour, now.minute, now.second, static_cast<unsigned>(node_));
  std::string line = stamp;
  line += one_line(event);
  line += '\n';
  std::string error;
  // After the console message later events still try the file; only the message is not repeated.
  if (platform_.files().append(path_, line, links_, error) || told_) return;
  // A LogFileName is the sysop's own: one that cannot be written stays as quiet as it always was.
  if (links_ == Files::Links::Refuse) {
    told_ = true;
    platform_.console("quilby: " + path_.string() + ": " + error + "; the door keeps no log\n");
  }
}

}  // namespace od
