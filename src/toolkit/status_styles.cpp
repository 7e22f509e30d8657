// The styles of the status line: what each shows of the caller and the visit, in which colours,
// and the keys' help in each; status_layout fits their rows into the screen's width.
#include "toolkit/status_styles.h"

#include <algorithm>
#include <array>

#include "platform/ascii.h"
#include "toolkit/status_layout.h"

namespace od {
namespace {

using status_layout::field;
using status_layout::kNeverFirst;
using status_layout::lay_out;
using status_layout::RowSpec;
using status_layout::stretch;

// The Personality names, in the order of StatusStyle.
constexpr std::array<std::string_view, 4> kStyleNames = {"STANDARD", "REMOTEACCESS", "WILDCAT",
                                                         "PCBOARD"};

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = to_upper_ascii(c);
  return out;
}

std::string number(long n) { return std::to_string(n); }

// The caller's line as the style writes it: "Local", or the rate, when the drop file gave one.
std::optional<std::string> rate(const StatusInfo& info, std::string_view unit) {
  if (!info.baud) return std::nullopt;
  if (*info.baud == 0) return std::string("Local");
  return number(*info.baud) + std::string(unit);
}

// --- The keys' help, in each style's colours -------------------------------------------------

struct Colours {
  std::uint8_t base;
  std::uint8_t key;
};

std::vector<RowSpec> help_rows(const StatusInfo& info, int rows, Colours c) {
  auto key = [c](std::string_view lead, std::string_view k, std::string_view what, int drop) {
    return field(
        {{std::string(lead), c.base}, {std::string(k), c.key}, {std::string(what), c.base}}, drop);
  };
  if (rows == 1) {
    // The way back stays longest, then hanging up and the time.
    RowSpec row{c.base, {}};
    row.fields.push_back(field({{" Alt:", c.base}}, 0));
    row.fields.push_back(key(" ", "H", " hang up", 1));
    row.fields.push_back(key("  ", "L", " lock out", 5));
    row.fields.push_back(key("  ", "R", " to BBS", 4));
    if (info.can_chat) row.fields.push_back(key("  ", "C", " chat", 3));
    row.fields.push_back(key("  ", "S", " status", 0));
    row.fields.push_back(key("   ", "Up/Dn", " time", 2));
    return {row};
  }
  RowSpec first{c.base, {}};
  first.fields.push_back(key(" ", "Alt-H", " hang up", 0));
  first.fields.push_back(key("   ", "Alt-L", " lock out", 2));
  first.fields.push_back(key("   ", "Alt-R", " back to the BBS", 3));
  if (info.can_chat) first.fields.push_back(key("   ", "Alt-C", " chat", 1));
  RowSpec second{c.base, {}};
  second.fields.push_back(key(" ", "Up/Down", " 5 minutes more or less", 1));
  second.fields.push_back(key("   ", "Alt-K", " this help", 2));
  second.fields.push_back(key("   ", "Alt-S", " status line", 0));
  return {first, second};
}

// --- The styles --------------------------------------------------------------------------------

// Today's line, and the default: black on grey, who and from where, the node and the time left.
constexpr Colours kStandard{0x70, 0x71};

std::vector<RowSpec> standard(const StatusInfo& info) {
  RowSpec row{kStandard.base, {}};
  std::string who = " " + std::string(info.name);
  if (!info.location.empty()) who += ", " + std::string(info.location);
  // The name gives way before anything else goes, as it always has.
  row.fields.push_back(stretch({{who, kStandard.base}}, kNeverFirst, 1));
  if (info.chat_open) {
    row.fields.push_back(field({{"  CHAT", kStandard.base}}, 0, true));
    row.fields.push_back(field({{": clock stopped", kStandard.base}}, 3, true));
  }
  row.fields.push_back(field({{"  Node " + number(info.node), kStandard.base}}, 2, true));
  row.fields.push_back(
      field({{"  " + number(info.minutes_left) + " min left", kStandard.base}}, 0, true));
  return {row};
}

// Two rows in white and cyan on blue: the caller with their alias, location, security and time
// left above; the node, the line, the emulation, the time on and the system below.
constexpr Colours kRemoteAccess{0x1B, 0x1E};
constexpr std::uint8_t kRaLabel = 0x1B;
constexpr std::uint8_t kRaValue = 0x1F;
constexpr std::uint8_t kRaName = 0x1E;
constexpr std::uint8_t kRaChat = 0x4F;

std::vector<RowSpec> remote_access(const StatusInfo& info) {
  RowSpec top{kRaValue, {}};
  top.fields.push_back(stretch({{" " + std::string(info.name), kRaName}}, 3));
  if (!info.handle.empty()) {
    top.fields.push_back(field({{" (" + std::string(info.handle) + ")", kRaLabel}}, 4));
  }
  if (!info.location.empty()) {
    top.fields.push_back(field({{"  " + std::string(info.location), kRaValue}}, 3));
  }
  if (info.security) {
    top.fields.push_back(
        field({{"  Sec ", kRaLabel}, {number(*info.security), kRaValue}}, 2, true));
  }
  top.fields.push_back(
      field({{"  Left ", kRaLabel}, {number(info.minutes_left) + " min", kRaValue}}, 0, true));

  RowSpec bottom{kRaValue, {}};
  bottom.fields.push_back(field({{" Node ", kRaLabel}, {number(info.node), kRaValue}}, 1));
  if (auto line = rate(info, " bps")) {
    bottom.fields.push_back(field({{"  " + *line, kRaValue}}, 3));
  }
  if (!info.emulation.empty()) {
    bottom.fields.push_back(field({{"  " + std::string(info.emulation), kRaValue}}, 4));
  }
  bottom.fields.push_back(
      field({{"  On ", kRaLabel}, {number(info.minutes_on) + " min", kRaValue}}, 2));
  if (!info.system_name.empty()) {
    bottom.fields.push_back(field({{"  " + std::string(info.system_name), kRaLabel}}, 6));
  }
  if (info.chat_open) {
    bottom.fields.push_back(field({{" ", kRaValue}, {" CHAT", kRaChat}}, 0, true));
    bottom.fields.push_back(field({{": clock stopped", kRaChat}}, 5, true));
  } else {
    bottom.fields.push_back(
        field({{"  ", kRaValue}, {"Alt-K", kRaName}, {" keys", kRaLabel}}, 5, true));
  }
  return {top, bottom};
}

// One row in black and blue on cyan: the caller in white, from where, security, the line, the
// node, time on and time left.
constexpr Colours kWildcat{0x30, 0x3F};
constexpr std::uint8_t kWcLabel = 0x31;
constexpr std::uint8_t kWcValue = 0x30;
constexpr std::uint8_t kWcName = 0x3F;

std::vector<RowSpec> wildcat(const StatusInfo& info) {
  RowSpec row{kWcValue, {}};
  row.fields.push_back(stretch({{" " + std::string(info.name), kWcName}}, 4));
  if (!info.location.empty()) {
    row.fields.push_back(field({{"  " + std::string(info.location), kWcValue}}, 6));
  }
  if (info.security) {
    row.fields.push_back(field({{"  Sec ", kWcLabel}, {number(*info.security), kWcValue}}, 4));
  }
  if (auto line = rate(info, "")) {
    row.fields.push_back(field({{"  " + *line, kWcValue}}, 5));
  }
  if (info.chat_open) {
    row.fields.push_back(field({{"  CHAT", kWcName}}, 0, true));
    row.fields.push_back(field({{": clock stopped", kWcName}}, 4, true));
  }
  row.fields.push_back(field({{"  Node ", kWcLabel}, {number(info.node), kWcValue}}, 3, true));
  row.fields.push_back(field({{"  On ", kWcLabel}, {number(info.minutes_on), kWcValue}}, 2, true));
  row.fields.push_back(
      field({{"  Left ", kWcLabel}, {number(info.minutes_left), kWcValue}}, 0, true));
  return {row};
}

// Two rows in black on grey, names in capitals: the node, the line, the caller and city, the
// emulation and security above; the time on and left, the alias and the help key below.
constexpr Colours kPcBoard{0x70, 0x74};
constexpr std::uint8_t kPcText = 0x70;
constexpr std::uint8_t kPcMark = 0x74;
constexpr std::uint8_t kPcName = 0x71;

std::vector<RowSpec> pcboard(const StatusInfo& info) {
  RowSpec top{kPcText, {}};
  top.fields.push_back(field({{"(" + number(info.node) + ")", kPcMark}}, 1));
  if (auto line = rate(info, "")) top.fields.push_back(field({{" " + *line, kPcText}}, 4));
  std::string who = " " + upper(info.name);
  if (!info.location.empty()) who += " - " + upper(info.location);
  top.fields.push_back(stretch({{who, kPcName}}, 3));
  if (!info.emulation.empty()) {
    top.fields.push_back(field({{"  " + std::string(info.emulation), kPcText}}, 5, true));
  }
  if (info.security) {
    top.fields.push_back(field({{"  Sec(" + number(*info.security) + ")", kPcText}}, 2, true));
  }

  RowSpec bottom{kPcText, {}};
  bottom.fields.push_back(field({{"Time On: ", kPcText}, {number(info.minutes_on), kPcMark}}, 2));
  bottom.fields.push_back(field({{"  Left: ", kPcText}, {number(info.minutes_left), kPcMark}}, 0));
  if (!info.handle.empty()) {
    bottom.fields.push_back(field({{"  Alias: " + upper(info.handle), kPcText}}, 4));
  }
  if (info.chat_open) {
    bottom.fields.push_back(field({{"  CHAT", kPcMark}}, 0, true));
    bottom.fields.push_back(field({{" - clock stopped", kPcMark}}, 5, true));
  } else {
    bottom.fields.push_back(field({{"  Alt-K=Help", kPcText}}, 3, true));
  }
  return {top, bottom};
}

Colours help_colours(StatusStyle style) {
  switch (style) {
    case StatusStyle::RemoteAccess:
      return kRemoteAccess;
    case StatusStyle::Wildcat:
      return kWildcat;
    case StatusStyle::PcBoard:
      return kPcBoard;
    case StatusStyle::Standard:
      break;
  }
  return kStandard;
}

}  // namespace

std::optional<StatusStyle> status_style_named(std::string_view name) {
  for (std::size_t i = 0; i < kStyleNames.size(); ++i) {
    if (equals_without_case(name, kStyleNames[i])) return static_cast<StatusStyle>(i);
  }
  return std::nullopt;
}

std::string_view status_style_name(StatusStyle style) {
  return kStyleNames[static_cast<std::size_t>(style)];
}

int status_rows(StatusStyle style) {
  return style == StatusStyle::RemoteAccess || style == StatusStyle::PcBoard ? 2 : 1;
}

std::vector<StatusRow> render_status(StatusStyle style, const StatusInfo& info, int columns) {
  std::vector<RowSpec> specs;
  if (info.help) {
    specs = help_rows(info, status_rows(style), help_colours(style));
  } else {
    switch (style) {
      case StatusStyle::Standard:
        specs = standard(info);
        break;
      case StatusStyle::RemoteAccess:
        specs = remote_access(info);
        break;
      case StatusStyle::Wildcat:
        specs = wildcat(info);
        break;
      case StatusStyle::PcBoard:
        specs = pcboard(info);
        break;
    }
  }
  std::size_t width = static_cast<std::size_t>(std::max(columns - 1, 0));
  std::vector<StatusRow> rows;
  for (RowSpec& spec : specs) rows.push_back(lay_out(std::move(spec), width));
  return rows;
}

}  // namespace od
