/*
 * Reads a configuration of keyword lines, from a file or from memory, and turns it into settings
 * for the door toolkit. Both entry points cut their input into pieces and hand them to a Reader,
 * which looks the first word up in the keyword table and acts on the rest. Some values go straight
 * into the control structure; others wait in ConfigSettings, so that apply_after_dropfile can lay
 * them over what the drop file said. The word tables must be filled before reading, and
 * settle_node needs the reading done first.
 */
#include "config/config_file.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "config/custom_dropfile.h"
#include "config/values.h"
#include "toolkit/colour.h"

namespace od::config {
namespace {

namespace fs = std::filesystem;

// Position is what gives a word its meaning: entry i fills od_cfg_text[i], and the index of a
// match is cast to Keyword. A new word must go to the same place in this table and in the enum.
constexpr std::array<const char*, kCfgWords> kDefaultKeywords = {
    "Node",
    "BBSDir",
    "DoorDir",
    "LogFileName",
    "DisableLogging",
    "SundayPagingHours",
    "MondayPagingHours",
    "TuesdayPagingHours",
    "WednesdayPagingHours",
    "ThursdayPagingHours",
    "FridayPagingHours",
    "SaturdayPagingHours",
    "MaximumDoorTime",
    "SysopName",
    "SystemName",
    "SwappingDisable",
    "SwappingDir",
    "SwappingNoEMS",
    "LockedBPS",
    "SerialPort",
    "CustomFileName",
    "CustomFileLine",
    "InactivityTimeout",
    "PageDuration",
    "ChatUserColour",
    "ChatSysopColour",
    "FileListTitleColour",
    "FileListNameColour",
    "FileListSizeColour",
    "FileListDescriptionColour",
    "FileListOfflineColour",
    "Personality",
    "NoFossil",
    "PortAddress",
    "PortIRQ",
    "ReceiveBuffer",
    "TransmitBuffer",
    "PagePromptColour",
    "LocalMode",
    "PopupMenuTitleColour",
    "PopupMenuBorderColour",
    "PopupMenuTextColour",
    "PopupMenuKeyColour",
    "PopupMenuHighlightColour",
    "PopupMenuHighKeyColour",
    "NoFIFO",
    "FIFOTriggerSize",
};

// Entry i is the default for od_cfg_lines[i], so the order matters here too, not just the
// spelling.
constexpr std::array<const char*, kCfgLineWords> kDefaultLineTypes = {
    "Ignore",       "ComPort",        "FossilPort",    "ModemBPS",   "LocalMode",
    "UserName",     "UserFirstName",  "UserLastName",  "Alias",      "HoursLeft",
    "MinutesLeft",  "SecondsLeft",    "ANSI",          "AVATAR",     "PagePausing",
    "ScreenLength", "ScreenClearing", "Security",      "City",       "Node",
    "SysopName",    "SysopFirstName", "SysopLastName", "SystemName", "RIP",
};

// Values are indices into the keyword table. The days between Sunday and Saturday have no names of
// their own but keep their places: Sunday is 5, Saturday 11, and kMaximumDoorTime goes on at 12.
enum Keyword {
  kNode,
  kBbsDir,
  kDoorDir,
  kLogFileName,
  kDisableLogging,
  kSundayPagingHours,
  kSaturdayPagingHours = kSundayPagingHours + 6,
  kMaximumDoorTime,
  kSysopName,
  kSystemName,
  kSwappingDisable,
  kSwappingDir,
  kSwappingNoEms,
  kLockedBps,
  kSerialPort,
  kCustomFileName,
  kCustomFileLine,
  kInactivityTimeout,
  kPageDuration,
  kChatUserColour,
  kChatSysopColour,
  kFileListTitleColour,
  kFileListNameColour,
  kFileListSizeColour,
  kFileListDescriptionColour,
  kFileListOfflineColour,
  kPersonality,
  kNoFossil,
  kPortAddress,
  kPortIrq,
  kReceiveBuffer,
  kTransmitBuffer,
  kPagePromptColour,
  kLocalMode,
  kPopupMenuTitleColour,
  kPopupMenuBorderColour,
  kPopupMenuTextColour,
  kPopupMenuKeyColour,
  kPopupMenuHighlightColour,
  kPopupMenuHighKeyColour,
  kNoFifo,
  kFifoTriggerSize,
};
// Ties the length of the enum to the size of the table; it cannot notice two names that have
// changed places.
static_assert(kFifoTriggerSize == kCfgWords - 1);

// Longest stretch of text handled at once. The rest of a longer line becomes a piece of its own,
// with its first word taken as a keyword.
constexpr std::size_t kPieceSize = 256;
constexpr std::size_t kKeywordLimit = 32;

// A start of 22:30 gives 60 * 22 + 30 = 1350.
std::uint16_t minutes_after_midnight(const Time& time) {
  return static_cast<std::uint16_t>(60u * time.part[0] + time.part[1]);
}

// One configuration file being read: the custom drop file it opens lives as long as the reading.
class Reader {
 public:
  // Changes the caller's tables in place: after a reading the words in od are in capitals. An
  // entry still empty can never match, since piece looks up words of at least one character.
  Reader(od_control_t& od, ConfigSettings& settings, const Environment& env)
      : od_(od), settings_(settings), env_(env) {
    for (auto& word : od_.od_cfg_text) set_text(word, upper_ascii(text_of(word)));
    for (auto& word : od_.od_cfg_lines) set_text(word, upper_ascii(text_of(word)));
  }

  // Takes one line apart. From "  Node 3 ; second line" the cut at the semicolon leaves "  Node 3
  // ", the keyword becomes NODE and the value 3, and act gets kNode. Blank lines, pure comments
  // and unknown words have no effect.
  void piece(std::string_view piece) {
    // Matters for text from memory, which may hold a zero byte; a piece from the file already ends
    // at the first one.
    piece = piece.substr(0, piece.find('\0'));
    piece = piece.substr(0, piece.find_first_of("\n\r;"));
    std::size_t i = 0;
    while (i < piece.size() && is_blank(piece[i])) ++i;
    if (i == piece.size()) return;
    std::size_t start = i;
    while (i < piece.size() && !is_blank(piece[i])) ++i;
    // A longer word is compared by its first 32 characters, but the value still starts behind the
    // whole word, so the cut-off tail does not slip into it.
    std::string keyword = upper_ascii(piece.substr(start, std::min(i - start, kKeywordLimit)));
    std::string_view value = trim_blanks(piece.substr(i));
    for (int k = 0; k < kCfgWords; ++k) {
      if (equals_without_case(keyword, text_of(od_.od_cfg_text[k]))) {
        act(static_cast<Keyword>(k), value);
        return;
      }
    }
  }

 private:
  void act(Keyword keyword, std::string_view value) {
    // Both helpers run only when a case calls them, so a value is parsed as a number or colour
    // only where one is expected.
    auto number = [&] { return static_cast<std::uint32_t>(read_number(value)); };
    auto colour = [&] { return colour_code_attribute(value, od_); };
    // Must come before the switch, as Monday to Friday have no enumerator to use as a case. With
    // weekday 3 only index 8, Wednesday, is taken; the other days are dropped.
    if (keyword >= kSundayPagingHours && keyword <= kSaturdayPagingHours) {
      if (keyword - kSundayPagingHours == env_.weekday) paging_hours(value);
      return;
    }
    switch (keyword) {
      case kNode:
        settings_.node = static_cast<std::uint16_t>(number());
        break;
      case kBbsDir:
        set_text(od_.info_path, value);
        break;
      case kDoorDir:
        door_dir(value);
        break;
      case kLogFileName:
        set_text(od_.od_logfile_name, value);
        break;
      // Like the other switches in this list, the word alone sets the flag. The value is not
      // looked at, so nothing written behind the keyword turns it off.
      case kDisableLogging:
        od_.od_logfile_disable = true;
        break;
      case kMaximumDoorTime:
        od_.od_maxtime = static_cast<std::uint16_t>(number());
        break;
      case kSysopName:
        // The flag records that the setting was given, so apply_after_dropfile leaves the drop
        // file's name alone when it was not.
        settings_.has_sysop_name = true;
        set_text(settings_.sysop_name, value);
        break;
      case kSystemName:
        settings_.has_system_name = true;
        set_text(settings_.system_name, value);
        break;
      case kSwappingDisable:
        od_.od_swapping_disable = true;
        break;
      case kSwappingDir:
        set_text(od_.od_swapping_path, value);
        break;
      case kSwappingNoEms:
        od_.od_swapping_noems = true;
        break;
      case kLockedBps:
        settings_.locked_bps = number();
        break;
      case kSerialPort:
        settings_.serial_port = static_cast<std::uint8_t>(number());
        break;
      case kCustomFileName:
        // Once a custom file is open, later names are ignored. In forced local mode none is
        // opened, so a LocalMode line has this effect only when it stands above the CustomFileName
        // line.
        if (!custom_.is_open() && !od_.od_force_local) custom_.open(value, od_, env_);
        break;
      case kCustomFileLine:
        custom_.take_line(value, od_, settings_);
        break;
      case kInactivityTimeout: {
        // The value is narrowed to 16 signed bits first: 40000 turns negative and so ends as 0,
        // which apply_after_dropfile treats as no change.
        auto seconds = static_cast<std::int16_t>(number());
        settings_.has_inactivity = true;
        settings_.inactivity = seconds < 0 ? std::int16_t{0} : seconds;
        break;
      }
      case kPageDuration:
        settings_.has_page_duration = true;
        // Only the low eight bits are kept, so 300 would be stored as 44.
        settings_.page_duration = static_cast<std::uint8_t>(number());
        break;
      case kChatUserColour:
        // The numbers run against the order of the keywords: the user's colour is colour2, the
        // sysop's colour1.
        od_.od_chat_colour2 = colour();
        break;
      case kChatSysopColour:
        od_.od_chat_colour1 = colour();
        break;
      case kFileListTitleColour:
        od_.od_list_title_col = colour();
        break;
      case kFileListNameColour:
        od_.od_list_name_col = colour();
        break;
      case kFileListSizeColour:
        od_.od_list_size_col = colour();
        break;
      case kFileListDescriptionColour:
        od_.od_list_comment_col = colour();
        break;
      case kFileListOfflineColour:
        od_.od_list_offline_col = colour();
        break;
      case kPersonality:
        set_text(settings_.personality, value);
        break;
      case kNoFossil:
        od_.od_no_fossil = true;
        break;
      case kPortAddress:
        // The one number read as hexadecimal: 2F8 means 760.
        od_.od_com_address = read_hex(value);
        break;
      case kPortIrq:
        od_.od_com_irq = static_cast<std::uint8_t>(number());
        break;
      case kReceiveBuffer:
        od_.od_com_rx_buf = static_cast<std::uint16_t>(number());
        break;
      case kTransmitBuffer:
        od_.od_com_tx_buf = static_cast<std::uint16_t>(number());
        break;
      case kPagePromptColour:
        od_.od_continue_col = colour();
        break;
      case kLocalMode:
        od_.od_force_local = true;
        break;
      case kPopupMenuTitleColour:
        od_.od_menu_title_col = colour();
        break;
      case kPopupMenuBorderColour:
        od_.od_menu_border_col = colour();
        break;
      case kPopupMenuTextColour:
        od_.od_menu_text_col = colour();
        break;
      case kPopupMenuKeyColour:
        od_.od_menu_key_col = colour();
        break;
      case kPopupMenuHighlightColour:
        od_.od_menu_highlight_col = colour();
        break;
      case kPopupMenuHighKeyColour:
        od_.od_menu_highkey_col = colour();
        break;
      case kNoFifo:
        od_.od_com_no_fifo = true;
        break;
      case kFifoTriggerSize:
        od_.od_com_fifo_trigger = static_cast<std::uint8_t>(number());
        break;
      // Reached by no keyword in practice: the paging days have returned above and the rest have
      // their cases.
      default:
        break;
    }
  }

  // Called for today's line only. Reading of the end time resumes where the start time stopped, so
  // 22:30 and 6:00 are stored as 1350 and 360; the end may be the smaller number.
  void paging_hours(std::string_view value) {
    Time start = read_time(value);
    std::string_view rest = value.substr(start.end);
    // The end time counts only when blanks part it from the start time.
    Time end = !rest.empty() && is_blank(rest.front()) ? read_time(rest) : Time{};
    settings_.has_paging_window = true;
    settings_.paging_start = minutes_after_midnight(start);
    settings_.paging_end = minutes_after_midnight(end);
  }

  void door_dir(std::string_view value) {
    // A root such as C:\ or \ needs its backslash to stay a root.
    if (value.size() > 1 && value.back() == '\\' && value[value.size() - 2] != ':') {
      value.remove_suffix(1);
    }
    set_text(settings_.door_dir, value);
    // Set only along with a door directory, so that the directory the program started in is kept
    // beside it.
    set_text(settings_.start_dir, env_.current_dir.string());
  }

  // References, not copies: the three objects must outlive the Reader, which holds because each
  // reading keeps it as a local variable.
  od_control_t& od_;
  ConfigSettings& settings_;
  const Environment& env_;
  CustomDropfile custom_;
};

struct FileCloser {
  // unique_ptr calls this only for a non-null pointer, so a failed open never reaches fclose.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// Words the program has put in beforehand are kept, which lets it rename keywords. Has to run
// before a Reader is made, or the empty entries would leave their settings out of reach.
void fill_default_words(od_control_t& od) {
  for (int i = 0; i < kCfgWords; ++i) {
    if (od.od_cfg_text[i][0] == '\0') set_text(od.od_cfg_text[i], kDefaultKeywords[i]);
  }
  for (int i = 0; i < kCfgLineWords; ++i) {
    if (od.od_cfg_lines[i][0] == '\0') set_text(od.od_cfg_lines[i], kDefaultLineTypes[i]);
  }
  fill_default_colour_names(od);
}

void read_config_file(od_control_t& od, ConfigSettings& settings, const Environment& env) {
  std::string_view name = text_of(od.od_config_filename);
  fs::path path{std::string(name.empty() ? std::string_view("door.cfg") : name)};
  if (path.is_relative()) path = env.current_dir / path;
  std::error_code error;
  std::unique_ptr<std::FILE, FileCloser> file;
  // Opening a directory for reading can succeed on some systems, hence the test for a regular
  // file. The error_code form reports failure as false instead of throwing, so every failure ends
  // in the branch below.
  if (fs::is_regular_file(path, error)) file.reset(std::fopen(path.c_str(), "rb"));
  if (!file) {
    od.od_error = 4;
    return;
  }
  Reader reader(od, settings, env);
  char buffer[kPieceSize + 1];
  // fgets stores at most 256 characters plus the closing zero, the same piece size that
  // read_config_text uses.
  while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr) {
    reader.piece({buffer, std::strlen(buffer)});
  }
}

void read_config_text(std::string_view text, od_control_t& od, ConfigSettings& settings,
                      const Environment& env) {
  Reader reader(od, settings, env);
  while (!text.empty()) {
    // The piece ends just behind the first line feed, or after 256 characters if none comes
    // sooner. "Node 2\nLocalMode" is read as 7 and then 9 characters. The size is at least 1, so
    // the loop always moves on.
    std::size_t size = std::min(text.size(), kPieceSize);
    std::size_t line_end = text.substr(0, size).find('\n');
    if (line_end != std::string_view::npos) size = line_end + 1;
    reader.piece(text.substr(0, size));
    text.remove_prefix(size);
  }
}

void settle_node(od_control_t& od, ConfigSettings& settings, const Environment& env) {
  // An empty std::function throws when called, so an Environment without getenv counts as having
  // no TASK variable.
  std::optional<std::string> task = env.getenv ? env.getenv("TASK") : std::nullopt;
  if (task && !task->empty()) {
    // A TASK that is set and not empty wins over the Node line; with neither of them the node is
    // 1.
    od.od_node = static_cast<std::uint16_t>(read_number(*task));
  } else if (settings.node != ConfigSettings::kNoNode) {
    od.od_node = settings.node;
  } else {
    od.od_node = 1;
  }
}

// Corrects what the custom lines left behind, so it belongs after they have been taken: a time
// limit of 0 becomes 30, and port 255 forces the speed to 0 whatever the file gave.
void finish_custom_dropfile(od_control_t& od) {
  if (od.user_timelimit == 0) od.user_timelimit = 30;
  if (od.port == 255) od.baud = 0;
}

// Must run after the drop file has been read, or that would overwrite these values. The has_ flags
// tell a setting that was never given from a real zero, such as a paging window that starts at
// midnight.
void apply_after_dropfile(od_control_t& od, const ConfigSettings& settings) {
  if (settings.has_paging_window) {
    od.od_pagestartmin = settings.paging_start;
    od.od_pageendmin = settings.paging_end;
  }
  // A zero leaves the timeout as it stands, whereas a page duration of zero is passed on below.
  if (settings.has_inactivity && settings.inactivity != 0) od.od_inactivity = settings.inactivity;
  if (settings.has_sysop_name) set_text(od.sysop_name, text_of(settings.sysop_name));
  if (settings.has_system_name) set_text(od.system_name, text_of(settings.system_name));
  if (settings.has_page_duration) od.od_page_len = settings.page_duration;
}

// Capitals do not matter, but the name must match as a whole. An empty setting falls through to
// the standard style.
Personality chosen_personality(const od_control_t& od, const ConfigSettings& settings) {
  if (!od.od_mps) return Personality::Standard;
  std::string_view name = text_of(settings.personality);
  if (equals_without_case(name, "REMOTEACCESS")) return Personality::RemoteAccess;
  if (equals_without_case(name, "WILDCAT")) return Personality::Wildcat;
  if (equals_without_case(name, "PCBOARD")) return Personality::PcBoard;
  return Personality::Standard;
}

}  // namespace od::config
