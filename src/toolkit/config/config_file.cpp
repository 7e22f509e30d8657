#include "toolkit/config/config_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <system_error>

#include "toolkit/colour.h"
#include "toolkit/config/values.h"
#include "toolkit/status_styles.h"

namespace od::config {
namespace {

namespace fs = std::filesystem;

// A line is read in pieces of this many characters, each taken as a line of its own.
constexpr std::size_t kPieceSize = 256;
// Far beyond any configuration; a larger file is read as far as this.
constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;
constexpr std::size_t kKeywordLimit = 32;
constexpr std::int32_t kMostDoorMinutes = 24 * 60;

std::uint32_t number(std::string_view value) {
  return static_cast<std::uint32_t>(read_number(value));
}

void node(Settings& s, std::string_view value) {
  s.node = static_cast<std::uint16_t>(number(value));
  // The last word on the node wins: a custom drop file's Node lines described earlier yield.
  std::replace(s.custom.lines.begin(), s.custom.lines.end(), CustomLine::Node, CustomLine::Ignore);
}

void door_dir(Settings& s, std::string_view value) {
  // A root such as C:\ or \ needs its backslash to stay a root.
  if (value.size() > 1 && value.back() == '\\' && value[value.size() - 2] != ':') {
    value.remove_suffix(1);
  }
  s.door_dir = value;
}

void maximum_door_time(Settings& s, std::string_view value) {
  auto minutes = static_cast<std::uint16_t>(number(value));
  s.max_door_time = minutes >= 1 && minutes <= kMostDoorMinutes
                        ? std::optional(std::chrono::minutes(minutes))
                        : std::nullopt;
}

void locked_bps(Settings& s, std::string_view value) {
  std::uint32_t rate = number(value);
  s.locked_bps = rate == 1 ? std::nullopt : std::optional(rate);  // 1 has always meant none
}

void inactivity_timeout(Settings& s, std::string_view value) {
  auto seconds = static_cast<std::int16_t>(number(value));
  // 0, or a value that reads as negative in 16 bits, keeps the door's own limit.
  s.inactivity = seconds > 0 ? std::optional(std::chrono::seconds(seconds)) : std::nullopt;
}

void custom_file_name(Settings& s, std::string_view value) {
  // LocalMode earlier in the file means no drop file is read, this one neither.
  if (s.local_mode || value.empty()) return;
  s.custom.candidates.push_back({std::string(value), s.bbs_dir, s.custom.lines.size()});
}

using Act = void (*)(Settings&, std::string_view value);

// How much of a value a keyword reads, for the notes on what it left.
enum class Value { Ignored, Number, Text, Name, SystemName, Flag, LineType, Colour, Personality };

struct Keyword {
  std::string_view word;
  Act act;  // nullptr: accepted and ignored
  Value value = Value::Ignored;
};

// Every keyword a ZIVUDI.CFG may hold. Those without an action drive DOS serial ports, memory
// swapping, paging the sysop, file lists and menus: nothing of this door's.
constexpr Keyword kKeywords[] = {
    {"Node", node, Value::Number},
    {"BBSDir", [](Settings& s, std::string_view v) { s.bbs_dir = std::string(v); }, Value::Text},
    {"DoorDir", door_dir, Value::Text},
    {"LogFileName", [](Settings& s, std::string_view v) { s.log_file = v; }, Value::Text},
    {"DisableLogging", [](Settings& s, std::string_view) { s.logging_off = true; }, Value::Flag},
    {"SundayPagingHours", nullptr},
    {"MondayPagingHours", nullptr},
    {"TuesdayPagingHours", nullptr},
    {"WednesdayPagingHours", nullptr},
    {"ThursdayPagingHours", nullptr},
    {"FridayPagingHours", nullptr},
    {"SaturdayPagingHours", nullptr},
    {"MaximumDoorTime", maximum_door_time, Value::Number},
    {"SysopName", [](Settings& s, std::string_view v) { s.sysop_name = v; }, Value::Name},
    {"SystemName", [](Settings& s, std::string_view v) { s.system_name = v; }, Value::SystemName},
    {"SwappingDisable", nullptr},
    {"SwappingDir", nullptr},
    {"SwappingNoEMS", nullptr},
    {"LockedBPS", locked_bps, Value::Number},
    {"SerialPort", nullptr},
    {"CustomFileName", custom_file_name, Value::Text},
    {"CustomFileLine",
     [](Settings& s, std::string_view v) { s.custom.lines.push_back(custom_line_named(v)); },
     Value::LineType},
    {"InactivityTimeout", inactivity_timeout, Value::Number},
    {"PageDuration", nullptr},
    {"ChatUserColour",
     [](Settings& s, std::string_view v) { s.chat_user_colour = colour_code_attribute(v); },
     Value::Colour},
    {"ChatSysopColour",
     [](Settings& s, std::string_view v) { s.chat_sysop_colour = colour_code_attribute(v); },
     Value::Colour},
    {"FileListTitleColour", nullptr},
    {"FileListNameColour", nullptr},
    {"FileListSizeColour", nullptr},
    {"FileListDescriptionColour", nullptr},
    {"FileListOfflineColour", nullptr},
    {"Personality",
     [](Settings& s, std::string_view v) {
       s.personality = v.substr(0, Settings::kPersonalityLimit);
     },
     Value::Personality},
    {"NoFossil", nullptr},
    {"PortAddress", nullptr},
    {"PortIRQ", nullptr},
    {"ReceiveBuffer", nullptr},
    {"TransmitBuffer", nullptr},
    {"PagePromptColour", nullptr},
    {"LocalMode", [](Settings& s, std::string_view) { s.local_mode = true; }, Value::Flag},
    {"PopupMenuTitleColour", nullptr},
    {"PopupMenuBorderColour", nullptr},
    {"PopupMenuTextColour", nullptr},
    {"PopupMenuKeyColour", nullptr},
    {"PopupMenuHighlightColour", nullptr},
    {"PopupMenuHighKeyColour", nullptr},
    {"NoFIFO", nullptr},
    {"FIFOTriggerSize", nullptr},
};
static_assert(std::size(kKeywords) == 47);

// What a number value left unread, or nothing when it is all digits.
std::optional<std::string> number_note(std::string_view value) {
  std::size_t first = 0;
  while (first < value.size() && !is_digit(value[first])) ++first;
  if (first == value.size()) return value.empty() ? "no value: read as 0" : "no digit: read as 0";
  std::size_t end = first;
  while (end < value.size() && is_digit(value[end])) ++end;
  if (first == 0 && end == value.size()) return std::nullopt;
  std::string made = "read as " + std::to_string(static_cast<std::uint32_t>(read_number(value)));
  if (first > 0) made += ", " + quoted_text(value.substr(0, first)) + " before it skipped";
  if (end < value.size()) {
    made += (first > 0 ? " and " : ", ") + quoted_text(value.substr(end)) + " after it not read";
  }
  return made;
}

// The words of a colour value that are none, or nothing when every word is one.
std::optional<std::string> colour_note(std::string_view value) {
  std::string unknown;
  bool known = false;
  std::size_t i = 0;
  while (i < value.size()) {
    while (i < value.size() && is_blank(value[i])) ++i;
    std::size_t start = i;
    while (i < value.size() && !is_blank(value[i])) ++i;
    if (start == i) break;
    std::string_view word = value.substr(start, i - start);
    if (is_colour_word(word)) {
      known = true;
    } else {
      unknown += (unknown.empty() ? "" : ", ") + quoted_text(word);
    }
  }
  if (!known) return "no colour word: grey on black";
  if (unknown.empty()) return std::nullopt;
  return "not colour words, left out: " + unknown;
}

// What a keyword with an effect made of its value, when that is not the whole of it.
std::optional<std::string> value_note(Value kind, std::string_view value) {
  switch (kind) {
    case Value::Number:
      return number_note(value);
    case Value::Text:
      if (value.empty()) return "no value";
      break;
    case Value::Name:
      if (value.empty()) return "no value: the default, Sysop";
      if (value.size() > Caller::kNameSize) {
        return "only the first " + std::to_string(Caller::kNameSize) + " characters count";
      }
      break;
    case Value::SystemName:
      if (value.empty()) return "no value: the drop file's";
      if (value.size() > Caller::kSystemNameSize) {
        return "only the first " + std::to_string(Caller::kSystemNameSize) + " characters count";
      }
      break;
    case Value::Flag:
      if (!value.empty()) return "the value is not read: the keyword alone turns it on";
      break;
    case Value::Colour:
      return colour_note(value);
    case Value::Personality:
      if (!status_style_named(value.substr(0, Settings::kPersonalityLimit))) {
        return "not a style (STANDARD, REMOTEACCESS, WILDCAT or PCBOARD): the default, STANDARD";
      }
      break;
    case Value::LineType:
      if (custom_line_named(value) == CustomLine::Ignore && !equals_without_case(value, "Ignore")) {
        return "not a line type: that line of the custom drop file is skipped";
      }
      break;
    case Value::Ignored:
      break;
  }
  return std::nullopt;
}

struct Notes {
  std::vector<Note>* kept;
  std::size_t more = 0;
  void add(std::size_t line, std::string_view text, std::string made) {
    if (kept == nullptr) return;
    if (kept->size() < kMostNotes) {
      kept->push_back({line, std::string(text), std::move(made)});
    } else {
      ++more;
    }
  }
};

// One piece of a line: the keyword, blanks, the value; a ";" starts a comment.
void read_piece(std::string_view piece, std::size_t line, Settings& settings, Notes& notes) {
  piece = piece.substr(0, piece.find('\0'));
  piece = piece.substr(0, piece.find_first_of("\n\r;"));
  std::size_t i = 0;
  while (i < piece.size() && is_blank(piece[i])) ++i;
  if (i == piece.size()) return;
  std::size_t start = i;
  while (i < piece.size() && !is_blank(piece[i])) ++i;
  std::string_view keyword = piece.substr(start, std::min(i - start, kKeywordLimit));
  std::string_view value = trim_blanks(piece.substr(i));
  for (const Keyword& k : kKeywords) {
    if (equals_without_case(keyword, k.word)) {
      if (k.act != nullptr) k.act(settings, value);
      if (auto made = value_note(k.value, value)) notes.add(line, trim_blanks(piece), *made);
      return;
    }
  }
  notes.add(line, trim_blanks(piece), "not a keyword of this door: the line is ignored");
}

}  // namespace

std::span<const KeywordUse> keywords() {
  static const std::array<KeywordUse, std::size(kKeywords)> uses = [] {
    std::array<KeywordUse, std::size(kKeywords)> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = {kKeywords[i].word, kKeywords[i].act != nullptr};
    }
    return out;
  }();
  return uses;
}

Settings read_config_text(std::string_view text, std::vector<Note>* notes) {
  Settings settings;
  Notes noted{notes};
  std::size_t line = 1;
  while (!text.empty()) {
    std::size_t size = std::min(text.size(), kPieceSize);
    std::size_t line_end = text.substr(0, size).find('\n');
    if (line_end != std::string_view::npos) size = line_end + 1;
    read_piece(text.substr(0, size), line, settings, noted);
    if (line_end != std::string_view::npos) ++line;
    text.remove_prefix(size);
  }
  if (noted.more > 0) {
    notes->push_back({0, "", std::to_string(noted.more) + " more lines like these"});
  }
  return settings;
}

Settings read_config_file(Files& files, const fs::path& path, std::vector<Note>* notes) {
  std::string error;
  std::optional<std::string> text = files.read_whole(path, kMaxFileSize, error);
  if (!text) return {};
  return read_config_text(*text, notes);  // a larger file gives what its first part says
}

}  // namespace od::config
