// The start and the end of a visit: the settings, the caller, the line, and the write-back.
#include "toolkit/door.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/ascii.h"
#include "toolkit/config/config_file.h"
#include "toolkit/config/values.h"
#include "toolkit/exit_codes.h"

namespace od {

namespace fs = std::filesystem;

void Door::od_init(const StartUp& start) {
  visit_.program = start.program;
  Settings settings;
  if (!start.config_file.empty()) {
    std::vector<config::Note> notes;
    settings = config::read_config_file(platform_.files(),
                                        platform_.start_dir() / start.config_file, &notes);
    std::string file = start.config_file.filename().string();
    for (const config::Note& note : notes) {
      std::string where = note.line == 0 ? std::string()
                                         : file + " line " + std::to_string(note.line) + ", " +
                                               quoted_text(note.text);
      visit_.config_notes.emplace_back(std::move(where), note.made);
    }
  }
  visit_.local = start.local || settings.local_mode;
  std::optional<Caller> custom;
  if (!start.local) {
    config::CustomSearch search{platform_.files(), platform_.start_dir(),
                                [this](std::string_view name) { return platform_.getenv(name); }};
    custom = config::read_custom_dropfile(settings.custom, start.dropfile_place, search);
  }
  visit_.node = settled_node(settings, custom);
  open_log(settings);
  if (!start.command_line_problem.empty()) fail_start(kExitNoDropFile, start.command_line_problem);
  take_caller(start, settings, custom);
  if (!settings.system_name.empty()) {
    visit_.caller.system_name = field_text(settings.system_name, Caller::kSystemNameSize);
  }
  log_.set_node(visit_.node);
  if (settings.inactivity) limits_.set_inactivity(*settings.inactivity);
  visit_.inactivity_configured = settings.inactivity.has_value();
  // The line first, so that a door directory that is missing can be told to the caller on it.
  open_line(settings);
  choose_door_dir(settings);
  if (visit_.local && !visit_.config_notes.empty()) show_config_notes();
  limits_.start(platform_.clock().monotonic_ms(), visit_.caller.time_limit, settings.max_door_time);
  console_.set_style(status_style_named(settings.personality).value_or(StatusStyle::Standard));
  chat_.emplace(ChatColours{settings.chat_sysop_colour, settings.chat_user_colour});
  open_console();
}

void Door::show_config_notes() {
  add_text("\n\r");
  // What was made of a line under the line, so that an 80-column screen need not wrap them.
  for (const auto& [where, made] : visit_.config_notes) {
    add_text((where.empty() ? made : where + ":\n\r    " + made) + "\n\r");
  }
  add_text("\n\rThe log has these lines too. Press any key to go on.");
  deliver();
  // Before the visit: no limit runs while the sysop reads.
  while (!input_.has_key()) {
    std::int64_t escape = input_.escape_deadline();
    pump(escape < 0 ? -1
                    : static_cast<int>(std::clamp<std::int64_t>(
                          escape - platform_.clock().monotonic_ms(), 0, 1000)));
  }
  input_.take_key();
  add_text("\n\r");
  deliver();
}

std::string Door::limits_text() const {
  auto count = [](std::int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
  };
  std::string text = "time limit " + count(limits_.time_limit().count(), "minute") + " (";
  if (limits_.cut().count() > 0) {
    text += "MaximumDoorTime; the caller had " +
            std::to_string((limits_.time_limit() + limits_.cut()).count()) + ")";
  } else {
    text += visit_.local                                  ? "a local session's)"
            : visit_.caller.info_type == InfoType::Custom ? "the custom drop file's)"
                                                          : "the drop file's)";
  }
  text += ", inactivity limit " + count(limits_.inactivity().count(), "second") + " (" +
          (visit_.inactivity_configured ? "InactivityTimeout)" : "the default)");
  return text;
}

// TASK wins, then the configuration's (a custom drop file's Node line among it), else node 1. A
// classic drop file's own node comes later and wins over all.
std::uint16_t Door::settled_node(const Settings& settings, const std::optional<Caller>& custom) {
  std::optional<std::string> task = platform_.getenv("TASK");
  if (task && !task->empty()) return static_cast<std::uint16_t>(config::read_number(*task));
  std::uint16_t configured = custom && custom->node ? *custom->node : settings.node;
  return configured != Settings::kNoNode ? configured : 1;
}

void Door::open_log(const Settings& settings) {
  log_.set_node(visit_.node);
  if (settings.logging_off) return;
  // With the game's data unless the configuration puts it elsewhere; a door directory that
  // does not exist is reported in the starting directory's log.
  fs::path dir = platform_.start_dir();
  if (!settings.door_dir.empty()) {
    fs::path door = dir / settings.door_dir;
    if (platform_.files().kind(door) == Files::Kind::Directory) dir = door;
  }
  // The default log is the door's own file in the game directory, never written through a link;
  // a LogFileName is the sysop's choice, link or not.
  if (settings.log_file.empty()) {
    log_.open(dir / Log::kDefaultFileName, Files::Links::Refuse);
  } else {
    log_.open(dir / settings.log_file, Files::Links::Follow);
  }
}

void Door::take_caller(const StartUp& start, const Settings& settings,
                       const std::optional<Caller>& custom) {
  if (visit_.local) {
    // A custom drop file read before LocalMode still gave what the local session does not set.
    Caller& caller = visit_.caller = custom.value_or(Caller{});
    caller.info_type = InfoType::Local;
    caller.baud = 0;
    caller.ansi = true;
    caller.time_limit = kLocalTimeLimit;
    caller.name = field_text(settings.sysop_name.empty() ? std::string_view(kDefaultSysopName)
                                                         : std::string_view(settings.sysop_name),
                             Caller::kNameSize);
    std::string config = start.config_file.filename().string();
    if (!settings.sysop_name.empty()) {
      caller.name_from = "the SysopName of " + config;
    } else {
      caller.name_from = "the default";
      if (!config.empty()) caller.name_from += ", as " + config + " sets no SysopName";
    }
    return;
  }
  if (custom) {
    visit_.caller = *custom;
    return;
  }
  fs::path place(settings.bbs_dir.value_or(start.dropfile_place));
  std::optional<dropfile::Found> found =
      dropfile::find(platform_.files(), place, platform_.start_dir(), visit_.node);
  if (!found) {
    fs::path where = place.empty() ? platform_.start_dir() : place;
    Files::Kind kind = platform_.files().kind(platform_.start_dir() / place);
    if (kind == Files::Kind::Directory) {
      fail_start(kExitNoDropFile, "No drop file found at " + where.string() +
                                      ", a directory holding none of " + dropfile::names_read() +
                                      " (in any letter case). Start the door with the drop "
                                      "file's path, or /L for a local session.");
    }
    if (kind != Files::Kind::Missing) {
      // Most often another door's file, or a format of the BBS's own.
      fail_start(kExitNoDropFile,
                 where.string() + " is not a drop file the door reads by its name. It reads " +
                     dropfile::names_read() +
                     " (in any letter case); a format of the BBS's own can be described in "
                     "ZIVUDI.CFG (CustomFileName and CustomFileLine).");
    }
    fail_start(kExitNoDropFile, "No drop file found at " + where.string() +
                                    ". Start the door with the drop file's path, or /L for a "
                                    "local session.");
  }
  dropfile::Parsed parsed = dropfile::read(platform_.files(), *found, visit_.node);
  if (!parsed.caller) fail_start(kExitNoDropFile, parsed.error);
  visit_.caller = std::move(*parsed.caller);
  if (visit_.caller.node) visit_.node = *visit_.caller.node;
  visit_.dropfile = *found;
}

void Door::choose_door_dir(const Settings& settings) {
  visit_.door_dir = platform_.start_dir();
  if (settings.door_dir.empty()) return;
  fs::path dir = visit_.door_dir / settings.door_dir;
  Files::Status status = platform_.files().status(dir);
  if (status.kind != Files::Kind::Directory) {
    std::string what = status.kind == Files::Kind::Missing   ? "does not exist"
                       : status.kind == Files::Kind::Unknown ? "cannot be reached: " + status.error
                                                             : "is not a directory";
    fail_start(kExitDoorDir, "The door directory " + dir.string() +
                                 " (DoorDir in the configuration file) " + what + ".");
  }
  visit_.door_dir = dir;
}

void Door::open_line(const Settings& settings) {
  const Caller& caller = visit_.caller;
  LineRequest request;
  if (!visit_.local && caller.info_type == InfoType::Door32) {
    if (caller.comm_type == CommType::Socket) {
      request.kind = LineRequest::Kind::Socket;
      request.fd = caller.comm_handle;
    } else if (caller.comm_type == CommType::Serial) {
      request.kind = LineRequest::Kind::Serial;
      request.fd = caller.comm_handle;
    } else if (caller.comm_handle >= 0) {
      request.kind = LineRequest::Kind::StdioOrSocket;
      request.fd = caller.comm_handle;
    }
  }
  if (settings.locked_bps && caller.baud != 0) request.locked_bps = *settings.locked_bps;
  line_ = &platform_.open_line(request);
  // Before anything is read or written for the caller: a door that cannot reach one must not
  // use up the caller's visit for the day.
  if (auto problem = platform_.line_problem()) fail_start(kExitNoLine, *problem);
  out_.open(*line_, visit_.local && platform_.console_is_utf8());
  out_.set_emulation(caller.avatar ? Emulation::Avatar
                     : caller.ansi ? Emulation::Ansi
                                   : Emulation::Plain);
  // A local session's line is the sysop's own terminal.
  out_.set_erase_known(visit_.local);
}

void Door::log_start() {
  if (!log_.mark_start()) return;
  std::string line = "start: " + visit_.program;
  if (visit_.local) {
    line += ", caller " + Log::quoted(visit_.caller.name) + " (local session)";
  } else if (visit_.caller.info_type != InfoType::None) {
    line += ", caller " + Log::quoted(visit_.caller.name);
    if (!visit_.caller.dropfile.empty()) {
      line += " (";
      if (!visit_.caller.name_from.empty()) line += visit_.caller.name_from + " of ";
      line += visit_.caller.dropfile.string() + ")";
    }
  }
  if (line_ != nullptr) {
    line += ", line: ";
    if (visit_.local) {
      line += "local console";
    } else if (platform_.line_problem()) {
      line += "none";
    } else {
      line += platform_.line_description();
    }
    if (visit_.local || !platform_.line_problem()) {
      line += ", ";
      line += emulation_name(out_.emulation());
    }
  }
  log_.write(line);
  for (const auto& [where, made] : visit_.config_notes) {
    log_.write("config: " + Log::from_cp437(where.empty() ? made : where + ": " + made));
  }
  if (limits_.started()) log_.write("settings: " + limits_text());
}

void Door::report(std::string_view message) {
  // Paths and advice are the sysop's: a caller who would read them gets the caller's sentence
  // alone, and the sysop the log.
  if (!console_reaches_caller()) platform_.console("quilby: " + std::string(message) + "\n");
  log_.write("error: " + std::string(message));
}

bool Door::console_reaches_caller() {
  return !visit_.local && visit_.caller.info_type != InfoType::None &&
         platform_.console_is_callers();
}

void Door::fail_start(int errorlevel, const std::string& message) {
  log_start();
  report(message);
  // A caller whom the drop file names is told, in words of their own, on their line where there
  // is one: a BBS that draws its menu at once would otherwise leave them wondering.
  bool told = false;
  if (!visit_.local && visit_.caller.info_type != InfoType::None) {
    constexpr const char* kCannotStart = "The door cannot start right now; please tell the sysop.";
    if (line_ != nullptr && !platform_.line_problem()) {
      od_printf("\n\r`bright red`%s\n\r", kCannotStart);
      out_.flush();  // a caller gone meanwhile changes nothing of this end
      told = true;
    } else if (console_reaches_caller()) {
      platform_.console("\n" + std::string(kCannotStart) + "\n");
      told = true;
    }
  }
  // A BBS that shows standard error on the caller's screen draws its menu over it at once.
  if (told || platform_.console_is_terminal()) platform_.clock().pause(kFailMessageMs);
  visit_.dropfile.reset();  // a door that never started has used none of the caller's time
  od_exit(errorlevel, false);
}

void Door::od_exit(int errorlevel, bool hangup) {
  if (end_.begin()) {
    log_start();  // an end before the visit began says who it was, as far as that is known
    flush();      // the last texts and the echo go out before the saving
    std::string reason = end_.reason(errorlevel);
    if (in_chat()) close_chat(true);
    if (std::optional<ExitChange> change = end_.run_before_exit()) {
      errorlevel = change->errorlevel;
      reason += "; " + change->why;
    }
    // The monotonic clock: a step of the wall clock during the visit charges nothing.
    int minutes_used = limits_.minutes_used(platform_.clock().monotonic_ms());
    if (visit_.dropfile) {
      limits_.give_back();
      if (auto error = dropfile::write_back(platform_.files(), *visit_.dropfile, visit_.node,
                                            limits_.time_limit(), minutes_used)) {
        report(*error);
      }
    }
    log_.write("end: " + reason + ", exit " + std::to_string(errorlevel) + ", " +
               std::to_string(minutes_used) +
               (minutes_used == 1 ? " minute used" : " minutes used"));
    restore_local_screen();
    flush();
    if (hangup && line_ != nullptr) line_->disconnect();
  }
  throw VisitOver{errorlevel, hangup};
}

}  // namespace od
