// The door's log: one line per event, for a sysop who was not watching and whose BBS may have
// thrown standard error away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace od {

class Log {
 public:
  static constexpr const char* kDefaultFileName = "QUILBY.LOG";

  explicit Log(Platform& platform) : platform_(platform) {}

  // Nothing is written until a file is chosen; an empty path keeps the log off. `links` says
  // whether a symbolic link in the file's place is written through.
  void open(std::filesystem::path path, Files::Links links) {
    path_ = std::move(path);
    links_ = links;
  }
  void set_node(std::uint16_t node) { node_ = node; }
  bool active() const { return !path_.empty(); }
  // Marks the visit's start as logged: true the first time, when its lines are to be written.
  bool mark_start() { return !std::exchange(start_marked_, true); }
  const std::filesystem::path& path() const { return path_; }

  // One line: date, time, node, then the event. A log that cannot be written is passed by:
  // it never stops or changes a visit. The door's own log in the game directory says so once on
  // the local console, with the reason (a link planted in its place among them).
  void write(std::string_view event);

  // `text` as one line of the log: control characters (a caller's name may hold any) shown as
  // \xNN, so nothing from outside can break a line or forge one.
  static std::string one_line(std::string_view text);
  // A name as drop files and PLAYER.DAT hold it, in CP437, as the log shows it: in double quotes,
  // in UTF-8, a quote or backslash in it after a backslash and control characters as \xNN, so
  // that no name can end its own field and fake another.
  static std::string quoted(std::string_view cp437);
  // CP437 text (ZIVUDI.CFG's, a name's) in the UTF-8 the log is written in.
  static std::string from_cp437(std::string_view cp437);

 private:
  Platform& platform_;
  std::filesystem::path path_;
  Files::Links links_ = Files::Links::Refuse;
  bool told_ = false;  // the console has heard that the log cannot be written
  std::uint16_t node_ = 0;
  bool start_marked_ = false;  // the visit's start lines are written
};

}  // namespace od
