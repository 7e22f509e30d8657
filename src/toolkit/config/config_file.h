// The configuration file (ZIVUDI.CFG, shared with the host game): its text read into the
// settings the door uses.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/config/custom_dropfile.h"

namespace od {

struct Settings {
  static constexpr std::uint16_t kNoNode = 0xFFFF;
  static constexpr std::size_t kPersonalityLimit = 32;
  static constexpr std::uint8_t kDefaultChatUserColour = 0x0B;   // light cyan
  static constexpr std::uint8_t kDefaultChatSysopColour = 0x0E;  // yellow

  // Node: the BBS node, unless the TASK variable names one. 65535 reads as none.
  std::uint16_t node = kNoNode;
  // BBSDir: the drop file's place, in place of the command line's.
  std::optional<std::string> bbs_dir;
  // DoorDir: where the data files are, relative to the starting directory; empty: there.
  std::string door_dir;
  // LogFileName (empty: the default name) and DisableLogging.
  std::string log_file;
  bool logging_off = false;
  // MaximumDoorTime: the most a visit lasts, 1 to 1440 minutes.
  std::optional<std::chrono::minutes> max_door_time;
  // SysopName: the caller of a local session; empty: the default name.
  std::string sysop_name;
  // SystemName: the BBS's name, in place of the drop file's; empty: the drop file's.
  std::string system_name;
  // LockedBPS: the rate a remote caller's line is set to.
  std::optional<std::uint32_t> locked_bps;
  // InactivityTimeout: how long the door waits for a key.
  std::optional<std::chrono::seconds> inactivity;
  // LocalMode: a local session, whatever the drop file says.
  bool local_mode = false;
  // Personality: the name of the status line's style, cut to 32 characters; a name that is no
  // style's keeps the default.
  std::string personality;
  // ChatUserColour and ChatSysopColour: the caller's and the sysop's text in chat.
  std::uint8_t chat_user_colour = kDefaultChatUserColour;
  std::uint8_t chat_sysop_colour = kDefaultChatSysopColour;
  // CustomFileName and CustomFileLine.
  config::CustomDropfile custom;

  bool operator==(const Settings&) const = default;
};

namespace config {

// One keyword of the file, and whether it changes anything in this door: the others are kept
// for the host game and for files written for DOS, and are read and ignored.
struct KeywordUse {
  std::string_view word;
  bool used;
};
// All 47, in the order sysops have always found them listed.
std::span<const KeywordUse> keywords();

// A line the reader could not take whole: a keyword this door does not know, or a value of a
// keyword with an effect that it read only in part or not at all. None stops the door: the host
// game shares the file, and a DOS-era file may hold anything.
struct Note {
  std::size_t line = 0;  // counted from 1; 0 for the count of notes left out
  std::string text;      // the line as written, up to its comment, in CP437
  std::string made;      // what the reader made of it, in CP437
  bool operator==(const Note&) const = default;
};
// A file of garbage would give a note for every line: the first ones are enough to see it.
inline constexpr std::size_t kMostNotes = 20;

// The settings that a configuration file's text gives. Any text may come: lines that mean
// nothing are skipped, numbers without digits read as 0. What was not taken whole goes into
// `notes` when given, the first kMostNotes of it and then the count of the rest.
Settings read_config_text(std::string_view text, std::vector<Note>* notes = nullptr);
// The same for the file at `path`; a missing file, or one that is no regular file, gives the
// defaults.
Settings read_config_file(Files& files, const std::filesystem::path& path,
                          std::vector<Note>* notes = nullptr);

}  // namespace config
}  // namespace od
