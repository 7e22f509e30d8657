// The styles of the sysop's status line: what each shows of the caller and the visit, and how it
// lays its rows out, as the BBS packages sysops know show it on their own local screens. Facts
// in, rows of coloured cells out; drawing them on a terminal is StatusLine's job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace od {

enum class StatusStyle { Standard, RemoteAccess, Wildcat, PcBoard };

// The style a Personality name chooses, in any letter case; nothing for a name that is none.
std::optional<StatusStyle> status_style_named(std::string_view name);
std::string_view status_style_name(StatusStyle style);

// What the status line may show. What the drop file did not give is empty or nothing, and is
// left out rather than shown as zero.
struct StatusInfo {
  std::string_view name;
  std::string_view handle;  // the alias, when it differs from the name
  std::string_view location;
  std::string_view system_name;
  std::string_view emulation;  // "ANSI", "AVATAR", "plain text"
  int node = 1;
  int minutes_left = 0;
  int minutes_on = 0;                 // in the door so far, chat not counted
  std::optional<std::uint32_t> baud;  // 0: a local session
  std::optional<std::uint16_t> security;
  bool chat_open = false;  // the caller's clock stands still meanwhile
  bool can_chat = true;    // a local session has nobody to chat with
  bool help = false;       // the keys' help in place of the facts
};

// One row as shown: CP437 text and each cell's PC attribute, the same length.
struct StatusRow {
  std::string text;
  std::vector<std::uint8_t> attributes;
};

// How many rows the style takes at the bottom of the screen.
int status_rows(StatusStyle style);

// The style's rows, top first, each exactly `columns` - 1 cells wide (the last cell stays
// empty, so a row never wraps). A narrow screen drops the lesser facts first and never the time
// left; names are cut before they go.
std::vector<StatusRow> render_status(StatusStyle style, const StatusInfo& info, int columns);

}  // namespace od
