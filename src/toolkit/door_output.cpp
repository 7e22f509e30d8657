// What the caller is sent: formatted texts with their colour codes, attributes, clears. A
// screen's texts wait and leave in one write.
#include <cstdio>
#include <cstring>

#include "toolkit/colour.h"
#include "toolkit/door.h"

namespace od {
namespace {

constexpr std::size_t kFormatBuffer = 512;

}  // namespace

void Door::add_text(Outgoing& out, std::string_view text) {
  if (text.empty()) return;
  writer_.text(out.line, text);
  at_line_start_ = text.back() == '\r' || text.back() == '\n';
  if (mirror_) console_writer_.text(out.local, text);
}

void Door::add_attribute(Outgoing& out, std::uint8_t attribute) {
  writer_.set_attribute(out.line, attribute);
  if (mirror_) console_writer_.set_attribute(out.local, attribute);
}

void Door::deliver(const Outgoing& out) {
  send(out.line);
  if (mirror_ && !out.local.empty()) console_->write(out.local);
}

void Door::send(std::string_view bytes) {
  if (bytes.empty() || line_ == nullptr) return;
  pending_.append(bytes);
  if (pending_.size() >= kFlushBytes) flush();
}

void Door::set_emulation() {
  writer_.set_emulation(caller_.avatar ? Emulation::Avatar
                        : ansi_        ? Emulation::Ansi
                                       : Emulation::Plain);
}

// Texts wait until the door waits, so a screen leaves in one write: fewer packets, and TCP does
// not hold a screen's tail back until the caller acknowledges its head.
void Door::flush() {
  if (pending_.empty() || line_ == nullptr) return;
  std::string out;
  out.swap(pending_);
  if (!line_->write(out) && !exiting_) {
    pump(0);  // the line tells whether the caller left or the BBS stopped the door
    end_on(ReadStatus::Hangup);
  }
}

void Door::od_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  od_vprintf(format, args);
  va_end(args);
}

void Door::od_vprintf(const char* format, va_list args) {
  char buffer[kFormatBuffer];
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return;
  std::string_view text(buffer, ::strnlen(buffer, sizeof buffer - 1));
  Outgoing out;
  if (text.find_first_of("`@") == std::string_view::npos) {
    add_text(out, text);
    deliver(out);
    return;
  }
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '`') {
      add_text(out, text.substr(run, i - run));
      std::size_t close = text.find('`', i + 1);
      std::string_view code = text.substr(
          i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
      add_attribute(out, colour_code_attribute(code));
      if (close == std::string_view::npos) {  // an unclosed code swallows the rest
        deliver(out);
        return;
      }
      i = run = close + 1;
    } else if (text[i] == '@') {
      add_text(out, text.substr(run, i - run));
      if (i + 1 >= text.size()) {
        deliver(out);
        return;
      }
      add_attribute(out, static_cast<std::uint8_t>(text[i + 1]));
      i = run = i + 2;
    } else {
      ++i;
    }
  }
  add_text(out, text.substr(run));
  deliver(out);
}

void Door::od_set_attrib(std::uint8_t attribute) {
  Outgoing out;
  add_attribute(out, attribute);
  deliver(out);
}

void Door::show_text(std::string_view text) {
  Outgoing out;
  add_text(out, text);
  deliver(out);
}

void Door::od_clr_scr() {
  if (!caller_.screen_clearing) return;
  Outgoing out;
  writer_.clear_screen(out.line);
  at_line_start_ = true;
  if (mirror_) {
    // The sysop's terminal clears on this whatever its character set; a form feed may not.
    out.local = "\x1B[H\x1B[2J";
    console_writer_.set_attribute(out.local, console_writer_.attribute(), true);
  }
  deliver(out);
  update_status(true);  // the clear took the status line with it
}

}  // namespace od
