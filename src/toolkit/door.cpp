#include "toolkit/door.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "config/config_file.h"
#include "toolkit/colour.h"
#include "toolkit/dropfile.h"
#include "toolkit/exit_codes.h"

namespace od {
namespace {

constexpr std::size_t kFormatBuffer = 512;
constexpr std::int64_t kMsPerMinute = 60 * 1000;

int to_lower_ascii(int key) { return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key; }

// The reason the log gives for an end the door did not name itself.
const char* exit_reason(int errorlevel) {
  switch (errorlevel) {
    case kExitNoDropFile:
      return "no usable drop file";
    case kExitCarrierLost:
      return "the caller hung up";
    case kExitTerminated:
      return "the BBS stopped the door";
    case kExitTimeLimit:
      return "the caller's time ran out";
    case kExitInactivity:
      return "no key for too long";
    case kExitDoorDir:
      return "no door directory";
    case kExitSysopHangup:
      return "the sysop hung up";
    case kExitSysopLockout:
      return "the sysop locked the caller out";
    case kExitSysopReturn:
      return "the sysop sent the caller back to the BBS";
    case kExitNoLine:
      return "no line to a caller";
    default:
      return "the visit ended";
  }
}

const char* emulation_name(Emulation emulation) {
  switch (emulation) {
    case Emulation::Ansi:
      return "ANSI";
    case Emulation::Avatar:
      return "AVATAR";
    case Emulation::Plain:
      break;
  }
  return "plain text";
}

}  // namespace

void Door::od_init() {
  Clock& clock = platform_.clock();
  config::fill_default_words(od_control);
  fill_default_colour_names(od_control);
  config::Environment env;
  env.current_dir = platform_.start_dir();
  env.weekday = clock.today().dayofweek;
  env.getenv = [this](std::string_view name) { return platform_.getenv(name); };
  if (od_control.od_config_file) config::read_config_file(od_control, settings_, env);
  config::settle_node(od_control, settings_, env);
  open_log();
  start_up_proper();
  log_.set_node(od_control.od_node);
  config::apply_after_dropfile(od_control, settings_);

  door_dir_ = platform_.start_dir();
  if (settings_.door_dir[0] != '\0') {
    std::filesystem::path dir = door_dir_ / text_of(settings_.door_dir);
    std::error_code error;
    std::filesystem::file_status status = std::filesystem::status(dir, error);
    if (!std::filesystem::is_directory(status)) {
      std::string what = status.type() == std::filesystem::file_type::not_found ? "does not exist"
                         : status.type() == std::filesystem::file_type::none
                             ? "cannot be reached: " + error.message()
                             : "is not a directory";
      fail_start(kExitDoorDir, "The door directory " + dir.string() +
                                   " (DoorDir in the configuration file) " + what + ".");
    }
    door_dir_ = dir;
  }
  open_line();
  apply_time_limits();
  open_console();
}

void Door::open_log() {
  log_.set_node(od_control.od_node);
  if (od_control.od_logfile_disable) return;
  // With the game's data unless the configuration puts it elsewhere; a door directory that
  // does not exist is reported in the starting directory's log.
  std::filesystem::path dir = platform_.start_dir();
  if (settings_.door_dir[0] != '\0') {
    std::error_code error;
    std::filesystem::path door = dir / text_of(settings_.door_dir);
    if (std::filesystem::is_directory(door, error)) dir = door;
  }
  std::string_view name = text_of(od_control.od_logfile_name);
  log_.open(dir / (name.empty() ? std::string_view(Log::kDefaultFileName) : name));
}

void Door::log_start(std::string_view program) {
  std::string line = "start: " + std::string(program) + ", caller \"" +
                     std::string(text_of(od_control.user_name)) + "\"";
  std::string_view from = text_of(od_control.od_dropfile_path);
  if (od_control.od_force_local) {
    line += " (local session)";
  } else if (!from.empty()) {
    line += " (";
    if (!od_control.user_name_from.empty()) line += od_control.user_name_from + " of ";
    line += std::string(from) + ")";
  }
  line += ", line: ";
  line += od_control.od_force_local ? std::string("local console") : platform_.line_description();
  line += ", ";
  line += emulation_name(writer_.emulation());
  log_.write(line);
}

void Door::report(std::string_view message) {
  platform_.console("quilby: " + std::string(message) + "\n");
  log_.write("error: " + std::string(message));
}

void Door::start_up_proper() {
  if (od_control.od_force_local) {
    od_control.od_info_type = InfoType::Local;
    od_control.baud = 0;
    od_control.user_ansi = true;
    od_control.user_timelimit = kLocalTimeLimitMinutes;
    std::string_view name = settings_.has_sysop_name ? text_of(settings_.sysop_name)
                                                     : std::string_view(kDefaultSysopName);
    set_text(od_control.user_name, name.empty() ? std::string_view(kDefaultSysopName) : name);
    return;
  }
  if (od_control.od_info_type == InfoType::Custom) {
    config::finish_custom_dropfile(od_control);
    return;
  }
  std::filesystem::path place(std::string(text_of(od_control.info_path)));
  auto found = dropfile::find(place, platform_.start_dir(), od_control.od_node);
  if (!found) {
    std::filesystem::path where = place.empty() ? platform_.start_dir() : place;
    fail_start(kExitNoDropFile, "No drop file found at " + where.string() +
                                    ". Start the door with the drop file's path, or /L for a "
                                    "local session.");
  }
  dropfile::Parsed parsed = dropfile::read(*found, od_control.od_node);
  if (!parsed.caller) fail_start(kExitNoDropFile, parsed.error);
  take_caller(*parsed.caller);
  dropfile_ = *found;
}

void Door::take_caller(const Caller& caller) {
  od_control_t& od = od_control;
  set_text(od.user_name, caller.name);
  od.user_name_from = caller.name_from;
  set_text(od.user_handle, caller.handle);
  set_text(od.user_location, caller.location);
  od.user_security = caller.security;
  od.user_timelimit = static_cast<std::int32_t>(caller.time_limit.count());
  od.user_ansi = caller.ansi;
  od.user_avatar = caller.avatar;
  od.user_rip = caller.rip;
  od.user_attribute = static_cast<std::uint8_t>((od.user_attribute & ~kAttrScreenClearing) |
                                                (caller.screen_clearing ? kAttrScreenClearing : 0));
  od.user_screen_length = caller.screen_length;
  if (caller.node) od.od_node = *caller.node;
  od.od_info_type = caller.info_type;
  od.od_comm_type = caller.comm_type;
  od.od_comm_handle = caller.comm_handle;
  od.baud = caller.baud;
  od.port = caller.port;
  set_text(od.sysop_name, caller.sysop_name);
  set_text(od.system_name, caller.system_name);
  set_text(od.od_dropfile_path, caller.dropfile.string());
}

void Door::open_line() {
  LineRequest request;
  if (!od_control.od_force_local && od_control.od_info_type == InfoType::Door32) {
    if (od_control.od_comm_type == CommType::Socket) {
      request.kind = LineRequest::Kind::Socket;
      request.fd = od_control.od_comm_handle;
    } else if (od_control.od_comm_type == CommType::Serial) {
      request.kind = LineRequest::Kind::Serial;
      request.fd = od_control.od_comm_handle;
    }
  }
  if (settings_.locked_bps != 1 && od_control.baud != 0) {
    od_control.baud = settings_.locked_bps;
    request.locked_bps = settings_.locked_bps;
  }
  if (settings_.serial_port != 255) od_control.port = settings_.serial_port;
  line_ = &platform_.open_line(request);
  // Before anything is read or written for the caller: a door that cannot reach one must not
  // use up the caller's visit for the day.
  if (auto problem = platform_.line_problem()) fail_start(kExitNoLine, *problem);
  writer_.set_utf8(od_control.od_force_local && platform_.console_is_utf8());
  writer_.set_emulation(od_control.user_avatar ? Emulation::Avatar
                        : od_control.user_ansi ? Emulation::Ansi
                                               : Emulation::Plain);
}

void Door::open_console() {
  line_keys_local_ = od_control.od_force_local;
  console_ = platform_.open_console(od_control.od_force_local);
  if (console_ == nullptr) return;
  mirror_ = !console_->is_line();
  bool utf8 = platform_.console_is_utf8();
  console_writer_.set_emulation(Emulation::Ansi);
  console_writer_.set_utf8(mirror_ && utf8);
  status_minutes_ = minutes_left();
  write_local(status_.open(console_->rows(), console_->columns(), utf8, status_info()));
}

void Door::apply_time_limits() {
  Clock& clock = platform_.clock();
  od_control.od_time_entered = clock.seconds();
  entered_ms_ = clock.monotonic_ms();
  if (od_control.od_maxtime >= 1 && od_control.od_maxtime <= 1440 &&
      od_control.od_maxtime < od_control.user_timelimit) {
    od_control.od_maxtime_deduction = od_control.user_timelimit - od_control.od_maxtime;
    od_control.user_timelimit = od_control.od_maxtime;
  }
}

void Door::fail_start(int errorlevel, const std::string& message) {
  report(message);
  // A BBS that shows standard error on the caller's screen draws its menu over it at once.
  if (platform_.console_is_terminal()) platform_.clock().pause(kFailMessageMs);
  dropfile_.reset();  // a door that never started has used none of the caller's time
  od_exit(errorlevel, false);
}

void Door::od_exit(int errorlevel, bool hangup) {
  if (!exiting_) {
    exiting_ = true;
    flush();  // the last texts and the echo go out before the saving
    if (auto before_exit = std::exchange(od_control.od_before_exit, nullptr)) {
      try {
        before_exit();
      } catch (const VisitOver&) {
        // An end from inside the hook changes nothing: this end is already under way.
      }
    }
    int minutes_used = 0;
    if (od_control.od_time_entered != 0) {
      auto used = (platform_.clock().seconds() - od_control.od_time_entered) / 60;
      minutes_used = static_cast<int>(std::clamp<std::int64_t>(used, 0, 24 * 60));
    }
    if (dropfile_) {
      od_control.user_timelimit += od_control.od_maxtime_deduction;
      od_control.od_maxtime_deduction = 0;
      if (auto error =
              dropfile::write_back(*dropfile_, od_control.od_node,
                                   std::chrono::minutes(od_control.user_timelimit), minutes_used)) {
        report(*error);
      }
    }
    log_.write(
        "end: " + (end_reason_.empty() ? std::string(exit_reason(errorlevel)) : end_reason_) +
        ", exit " + std::to_string(errorlevel) + ", " + std::to_string(minutes_used) +
        (minutes_used == 1 ? " minute used" : " minutes used"));
    restore_local_screen();
    flush();
    if (hangup && line_ != nullptr) line_->disconnect();
  }
  throw VisitOver{errorlevel, hangup};
}

void Door::end_on(ReadStatus status) {
  od_exit(status == ReadStatus::Terminated ? kExitTerminated : kExitCarrierLost, false);
}

void Door::add_text(Outgoing& out, std::string_view text) {
  writer_.text(out.line, text);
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
      add_attribute(out, colour_code_attribute(code, od_control));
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

void Door::od_clr_scr() {
  if (!(od_control.user_attribute & kAttrScreenClearing)) return;
  Outgoing out;
  writer_.clear_screen(out.line);
  if (mirror_) {
    // The sysop's terminal clears on this whatever its character set; a form feed may not.
    out.local = "\x1B[H\x1B[2J";
    console_writer_.set_attribute(out.local, console_writer_.attribute(), true);
  }
  deliver(out);
  update_status(true);  // the clear took the status line with it
}

bool Door::pump(int timeout_ms) {
  flush();
  std::uint8_t buffer[512];
  ReadResult result = line_->read(buffer, timeout_ms);
  std::int64_t now = platform_.clock().monotonic_ms();
  switch (result.status) {
    case ReadStatus::Data: {
      std::span<const std::uint8_t> bytes(buffer, result.size);
      bool from_console = result.source == ReadSource::Console;
      // A remote caller's bytes are only ever keys: sysop keys come from the local keyboard.
      if (!from_console && !line_keys_local_) {
        input_.feed(bytes, now);
        return true;
      }
      LocalKeys keys = split_sysop_keys(bytes);
      InputFilter& filter = from_console ? console_input_ : input_;
      filter.feed({reinterpret_cast<const std::uint8_t*>(keys.typed.data()), keys.typed.size()},
                  now);
      for (SysopKey key : keys.sysop) sysop_key(key);
      return true;
    }
    case ReadStatus::Timeout:
      input_.tick(now);
      console_input_.tick(now);
      return false;
    case ReadStatus::Hangup:
    case ReadStatus::Terminated:
      end_on(result.status);
  }
  return false;
}

int Door::next_timer_ms() {
  std::int64_t now = platform_.clock().monotonic_ms();
  std::int64_t next = -1;
  auto consider = [&](std::int64_t deadline) {
    if (deadline >= 0 && (next < 0 || deadline < next)) next = deadline;
  };
  if (od_control.od_inactivity > 0) {
    std::int64_t limit = idle_since_ms_ + od_control.od_inactivity * 1000;
    consider(inactivity_warned_ ? limit : limit - inactivity_warning_ms());
  }
  std::int64_t time_up = time_up_ms();
  consider(time_warned_ ? time_up : time_up - kTimeWarningSeconds * 1000);
  consider(input_.escape_deadline());
  consider(console_input_.escape_deadline());
  // The status line's minutes go down by one when the time left reaches a whole minute.
  if (status_.active() && status_minutes_ > 0) {
    consider(time_up - (status_minutes_ - 1) * kMsPerMinute);
  }
  if (next < 0) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(next - now, 0, 24 * 60 * kMsPerMinute));
}

std::int64_t Door::time_up_ms() const {
  return entered_ms_ + od_control.user_timelimit * kMsPerMinute;
}

int Door::minutes_left() {
  std::int64_t left = time_up_ms() - platform_.clock().monotonic_ms();
  if (left <= 0) return 0;
  return static_cast<int>((left + kMsPerMinute - 1) / kMsPerMinute);
}

void Door::check_timers(bool waiting) {
  update_status(false);
  std::int64_t now = platform_.clock().monotonic_ms();
  if (waiting && od_control.od_inactivity > 0) {
    std::int64_t idle = now - idle_since_ms_;
    if (idle >= od_control.od_inactivity * 1000) {
      od_printf("\n\r\n\rNo key for too long: back to the BBS.\n\r");
      od_exit(kExitInactivity, false);
    }
    if (!inactivity_warned_ && idle >= od_control.od_inactivity * 1000 - inactivity_warning_ms()) {
      inactivity_warned_ = true;
      int seconds = static_cast<int>((od_control.od_inactivity * 1000 - idle + 999) / 1000);
      od_printf("\n\r\aPress a key within %d second%s to stay.\n\r", seconds,
                seconds == 1 ? "" : "s");
    }
  }
  std::int64_t left = time_up_ms() - now;
  if (left <= 0) {
    od_printf("\n\r\n\rYour time is up: back to the BBS.\n\r");
    od_exit(kExitTimeLimit, false);
  }
  if (!time_warned_ && left <= kTimeWarningSeconds * 1000) {
    time_warned_ = true;
    int seconds = static_cast<int>((left + 999) / 1000);
    od_printf("\n\r\aYou have %d second%s left.\n\r", seconds, seconds == 1 ? "" : "s");
  }
}

int Door::od_get_key(bool wait) {
  // The caller is idle only while the door waits for them: its own pauses and work before the
  // wait do not count.
  if (wait) restart_idle_clock();
  for (;;) {
    check_timers(wait);
    // The sysop may type for the caller; either keyboard keeps the visit awake.
    InputFilter* source = input_.has_key()           ? &input_
                          : console_input_.has_key() ? &console_input_
                                                     : nullptr;
    if (source != nullptr) {
      restart_idle_clock();
      return source->take_key();
    }
    if (!wait) {
      if (!pump(0)) return 0;
      continue;
    }
    pump(next_timer_ms());
  }
}

void Door::restart_idle_clock() {
  idle_since_ms_ = platform_.clock().monotonic_ms();
  inactivity_warned_ = false;
}

char Door::od_get_answer(std::string_view keys) {
  for (;;) {
    int key = to_lower_ascii(od_get_key(true));
    for (char k : keys) {
      if (to_lower_ascii(static_cast<unsigned char>(k)) == key) return k;
    }
  }
}

void Door::od_input_str(char* buffer, int length, unsigned char lowest, unsigned char highest) {
  int held = 0;
  for (;;) {
    int key = od_get_key(true);
    Outgoing out;
    if (key == kKeyEnter) {
      buffer[held] = '\0';
      add_text(out, "\n\r");
      deliver(out);
      return;
    }
    if ((key == 0x08 || key == 0x7F) && held > 0) {
      --held;
      add_text(out, "\b \b");
      deliver(out);
    } else if (key < 0x100 && key >= lowest && key <= highest && held < length) {
      buffer[held++] = static_cast<char>(key);
      char c = static_cast<char>(key);
      add_text(out, {&c, 1});
      deliver(out);
    }
  }
}

void Door::od_autodetect(int /*flags*/) {
  if (od_control.od_force_local || od_control.baud == 0) {
    od_control.user_ansi = true;
  } else if (!od_control.user_ansi && !od_control.user_avatar) {
    send("\x1B[6n");  // a cursor-position request: only an ANSI terminal answers it
    Clock& clock = platform_.clock();
    std::int64_t until = clock.monotonic_ms() + kAutodetectWaitMs;
    for (std::int64_t now = clock.monotonic_ms(); !input_.cursor_report_seen() && now < until;
         now = clock.monotonic_ms()) {
      pump(static_cast<int>(until - now));
    }
    od_control.user_ansi = input_.cursor_report_seen();
  }
  writer_.set_emulation(od_control.user_avatar ? Emulation::Avatar
                        : od_control.user_ansi ? Emulation::Ansi
                                               : Emulation::Plain);
}

void Door::delay(int milliseconds) {
  flush();
  if (!platform_.clock().pause(milliseconds)) {
    pump(0);  // the line tells which signal cut the pause short
    end_on(ReadStatus::Hangup);
  }
}

void Door::write_local(std::string_view bytes) {
  if (console_ == nullptr || bytes.empty()) return;
  // In a local session the console is the line: the status line queues behind the texts before
  // it, or it would be drawn before a clear that is still waiting and be wiped by it.
  if (console_->is_line()) {
    send(bytes);
  } else {
    console_->write(bytes);
  }
}

StatusInfo Door::status_info() {
  StatusInfo info;
  info.name = text_of(od_control.user_name);
  info.location = text_of(od_control.user_location);
  info.node = od_control.od_node;
  info.minutes_left = minutes_left();
  return info;
}

void Door::update_status(bool force) {
  if (!status_.active()) return;
  int minutes = minutes_left();
  if (!force && minutes == status_minutes_) return;
  status_minutes_ = minutes;
  write_local(status_.draw(console_->rows(), console_->columns(), status_info()));
}

void Door::restore_local_screen() {
  if (console_ == nullptr) return;
  write_local(status_.close());
  if (mirror_) console_->write("\x1B[0m\r\n");
}

void Door::sysop_key(SysopKey key) {
  switch (key) {
    case SysopKey::HangUp:
      od_printf("\n\r\n\rThe sysop has ended your call.\n\r");
      od_exit(kExitSysopHangup, true);
    case SysopKey::LockOut:
      od_printf("\n\r\n\rThe sysop has ended your call.\n\r");
      od_exit(kExitSysopLockout, true);
    case SysopKey::ReturnToBbs:
      od_printf("\n\r\n\rThe sysop is sending you back to the BBS.\n\r");
      od_exit(kExitSysopReturn, false);
    case SysopKey::AddTime:
      change_time(kSysopTimeStepMinutes);
      return;
    case SysopKey::TakeTime:
      change_time(-kSysopTimeStepMinutes);
      return;
  }
}

void Door::change_time(int minutes) {
  std::int64_t elapsed = platform_.clock().monotonic_ms() - entered_ms_;
  std::int64_t most =
      std::max<std::int64_t>(od_control.user_timelimit, elapsed / kMsPerMinute + kMaxMinutesLeft);
  od_control.user_timelimit = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{od_control.user_timelimit} + minutes, 0, most));
  // Time given back earns the caller a new warning before it runs out.
  if (time_up_ms() - platform_.clock().monotonic_ms() > kTimeWarningSeconds * 1000) {
    time_warned_ = false;
  }
  update_status(true);
}

}  // namespace od
