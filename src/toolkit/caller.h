// The caller as the BBS described them: what a drop file (or the configuration's custom drop
// file, or a local session) told the door.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace od {

// Where the caller's details came from.
enum class InfoType : std::uint8_t {
  None = 0,
  Dorinfo = 1,
  ExitInfo = 2,
  Chain = 3,
  SfDoors = 4,
  CallInfo = 5,
  DoorSys = 6,
  Door32 = 7,
  Local = 8,
  Custom = 9,
};

// DOOR32.SYS comm types; the other drop files always put a remote caller on standard I/O.
enum class CommType : std::uint8_t { Local = 0, Serial = 1, Socket = 2 };

struct Caller {
  // The widths the door's texts have always been cut to. The name is cut before the player
  // search (a longer name finds the player whose name is its first 35 characters), the location
  // before the status line shows it.
  static constexpr std::size_t kNameSize = 35;
  static constexpr std::size_t kHandleSize = 35;
  static constexpr std::size_t kLocationSize = 25;
  static constexpr std::size_t kSysopNameSize = 39;
  static constexpr std::size_t kSystemNameSize = 39;

  std::string name;                       // at most kNameSize
  std::string name_from;                  // where the name was read, for the log: "line 10"
  std::string handle;                     // at most kHandleSize
  std::string location;                   // at most kLocationSize
  std::optional<std::uint16_t> security;  // when the file gives one
  std::chrono::minutes time_limit{0};
  bool ansi = false;
  bool avatar = false;
  bool rip = false;
  bool screen_clearing = true;
  std::int16_t screen_length = 24;
  std::optional<std::uint16_t> node;  // when the file names one

  InfoType info_type = InfoType::None;
  CommType comm_type = CommType::Local;
  int comm_handle = -1;            // DOOR32.SYS line 2
  std::uint32_t baud = 0;          // 0: a local session
  bool baud_unknown = false;       // a remote caller whose file gave no rate: baud stands in
  std::uint8_t port = 255;         // 0 is the first port, 255 none
  std::string sysop_name;          // at most kSysopNameSize
  std::string system_name;         // at most kSystemNameSize
  std::filesystem::path dropfile;  // the drop file read, the custom one too; empty when local
};

// `text` as a field of `size` holds it: up to its first zero byte, and no longer than `size`.
inline std::string field_text(std::string_view text, std::size_t size) {
  text = text.substr(0, text.find('\0'));
  return std::string(text.substr(0, size));
}

}  // namespace od
