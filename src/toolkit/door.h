// The door toolkit: one caller's session, from od_init to od_exit. Door keeps the od_
// operations and wires its parts, each of which owns its state: the caller's limits (Limits),
// what the caller is sent and what their screen shows (OutgoingText), the sysop's console
// (SysopConsole), the caller's keys (InputFilter), the sysop's chat (Chat) and how the visit
// ends (VisitEnd). Door's own files: start and end (door.cpp), output (door_output.cpp), the
// wait for keys and what it serves (door_input.cpp, door_timers.cpp, door_console.cpp), and the
// chat (door_chat.cpp).
#pragma once

#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "toolkit/caller.h"
#include "toolkit/chat.h"
#include "toolkit/dropfile/dropfile.h"
#include "toolkit/input_filter.h"
#include "toolkit/limits.h"
#include "toolkit/log.h"
#include "toolkit/outgoing_text.h"
#include "toolkit/status_line.h"
#include "toolkit/sysop_console.h"
#include "toolkit/sysop_keys.h"
#include "toolkit/terminal.h"
#include "toolkit/visit_end.h"

namespace od {

struct Settings;

// What the door tells the toolkit before the visit starts.
struct StartUp {
  std::string program;                // the door's name and version, for the log
  std::filesystem::path config_file;  // relative to the starting directory; empty: none is read
  bool local = false;                 // a local session on the door's own terminal
  std::string dropfile_place;         // the drop file or its directory; empty: the starting one
  // Why the command line cannot start a visit; the start then fails as one without a drop file.
  std::string command_line_problem;
};

class Door {
 public:
  static constexpr int kAutodetectWaitMs = 400;
  // A visit that cannot go on (a failed start, unusable data) leaves its message this long where
  // a person may be reading it, before the BBS draws its menu over it.
  static constexpr int kFailMessageMs = 4000;
  static constexpr const char* kDefaultSysopName = "Sysop";
  static constexpr std::chrono::minutes kLocalTimeLimit{60};
  // What one press of the sysop's up or down arrow gives or takes.
  static constexpr int kSysopTimeStepMinutes = 5;
  // How long the line that the sysop has left a chat stays before the screen is drawn again.
  static constexpr int kChatFarewellMs = 1500;

  explicit Door(Platform& platform) : platform_(platform), log_(platform) {}
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  // Start and end.
  void od_init(const StartUp& start);
  // Runs first in every end of the visit from now on, once.
  void set_before_exit(VisitEnd::BeforeExit before_exit) {
    end_.set_before_exit(std::move(before_exit));
  }
  [[noreturn]] void od_exit(int errorlevel, bool hangup);

  // Output.
  void od_printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void od_vprintf(const char* format, va_list args);
  // A text with colour codes and no placeholders, shown as od_printf shows its text.
  void od_print(std::string_view text);
  void od_set_attrib(std::uint8_t attribute);
  // Sends `text` as it is, of any length: no colour code or attribute marker is read in it, so
  // a path or a name shows whatever it holds.
  void show_text(std::string_view text);
  void od_clr_scr();
  // Sends the texts that wait; the door does so itself before it waits, pauses or ends.
  void flush();

  // Input.
  // Waits for the next key. The inactivity limit runs only while the door waits here.
  int od_get_key();
  char od_get_answer(std::string_view keys);
  void od_input_str(char* buffer, int length, unsigned char lowest, unsigned char highest);
  void od_autodetect(int flags);

  // A pause during which the caller's keys wait; a hang-up cuts it short and ends the visit.
  void delay(int milliseconds);

  // The log, and a message for the sysop: in the log, and on the local console unless that is
  // the caller's line too.
  Log& log() { return log_; }
  void report(std::string_view message);
  // The start line of the log: the program, who, from where, on what line, in which emulation.
  // Written once; a start that fails writes what it knew by then.
  void log_start();
  // What the end line of the log gives as the reason, in place of the errorlevel's own.
  void set_end_reason(std::string reason) { end_.set_reason(std::move(reason)); }

  Clock& clock() { return platform_.clock(); }
  // The directory in which the data files are read and written.
  const std::filesystem::path& door_dir() const { return visit_.door_dir; }
  // The caller as the drop file (or the local session) described them.
  const Caller& caller() const { return visit_.caller; }
  Emulation emulation() const { return out_.emulation(); }
  // The caller's time limit, as MaximumDoorTime and the sysop have changed it.
  std::chrono::minutes time_limit() const { return limits_.time_limit(); }
  // The caller's time left in whole minutes, rounded up, as the status line shows it.
  int minutes_left();
  // Ends the visit as time up (errorlevel 4) when the caller has no time left.
  void end_if_out_of_time();
  // The style of the sysop's status line, as Personality chose it.
  StatusStyle status_style() const { return console_.style(); }
  // A chat with the sysop is open.
  bool in_chat() const { return chat_ && chat_->is_open(); }

 private:
  // Start and end.
  std::uint16_t settled_node(const Settings& settings, const std::optional<Caller>& custom);
  void open_log(const Settings& settings);
  void take_caller(const StartUp& start, const Settings& settings,
                   const std::optional<Caller>& custom);
  void choose_door_dir(const Settings& settings);
  void open_line(const Settings& settings);
  // A local session shows the sysop what ZIVUDI.CFG got wrong, and waits for a key, before the
  // visit starts.
  void show_config_notes();
  // The limits in force and where they come from, for the log.
  std::string limits_text() const;
  // True when what goes to the local console reaches a caller of a drop file.
  bool console_reaches_caller();
  [[noreturn]] void fail_start(int errorlevel, const std::string& message);

  // Output.
  // Shows a filled-in text: its codes read from `text`, its characters taken from `shown`, which
  // differs from it only where a filled-in value held a control character.
  void show_filled(std::string_view text, std::string_view shown);
  // A text for the caller and the mirror; deliver() ends it. What is shown over the door's own
  // screen is not kept to draw it again.
  using Record = OutgoingText::Record;
  void add_text(std::string_view text, Record record = Record::Keep);
  void add_attribute(std::uint8_t attribute, Record record = Record::Keep);
  void add_clear(Record record = Record::Keep);
  // Shows `line` again on the fresh line the cursor is on.
  void show_again(const OutgoingText::Line& line);
  void deliver();
  void send(std::string_view bytes);

  // Input.
  // Reads what the line has within `timeout_ms`; false when nothing came.
  bool pump(int timeout_ms);
  [[noreturn]] void end_on(ReadStatus status);

  // Timers and limits.
  // Warns of a limit that draws near, or ends the visit on one that ran out.
  void check_timers();
  int next_timer_ms();
  void change_time(int minutes);

  // The sysop's console.
  void open_console();
  // Shows bytes on the sysop's screen: its own, or in a local session behind the caller's texts.
  void to_sysop(std::string_view bytes);
  StatusInfo status_info();
  // Draws the status line again when the minutes left changed, or always when `force`.
  void update_status(bool force);
  void restore_local_screen();
  void sysop_key(SysopKey key);

  // The sysop's chat with the caller.
  void run_chat();
  void show_chat(const std::vector<ChatPiece>& pieces);
  void close_chat(bool visit_ends);
  // The screen the caller was on before the chat, or at least the line with the prompt.
  void redraw_screen();

  // What the start settled about the visit; the parts are handed what they need of it.
  struct Visit {
    std::string program;  // the door's name and version, for the log
    Caller caller;
    bool local = false;  // a local session
    std::uint16_t node = 1;
    std::filesystem::path door_dir;
    std::optional<dropfile::Found> dropfile;  // written back at the end
    bool inactivity_configured = false;       // by InactivityTimeout
    // What ZIVUDI.CFG got wrong: where (file, line, text) and what was made of it, in CP437.
    std::vector<std::pair<std::string, std::string>> config_notes;
  };

  Platform& platform_;
  Log log_;
  Visit visit_;
  Line* line_ = nullptr;  // the caller's: read here, written through out_
  InputFilter input_;     // the caller's keys
  OutgoingText out_;
  Limits limits_;
  SysopConsole console_;
  std::optional<Chat> chat_;  // from the start on, in the colours it chose
  VisitEnd end_;
};

}  // namespace od
