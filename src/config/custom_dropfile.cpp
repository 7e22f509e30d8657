/*
 * Fills in the caller's details from a text file whose line order the configuration sets. The
 * search keeps the first file that opens, and only then are starting values set, so a failed
 * search changes none of the details. After that each configuration word uses up one line, and the
 * word's place in a table held in the control structure decides where the line goes. Time and name
 * parts build on earlier lines, so the calls must follow the order of the file.
 */
#include "config/custom_dropfile.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "config/values.h"

namespace od::config {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLineLimit = 254;
constexpr std::size_t kUserNameLimit = 34;
constexpr std::size_t kSysopNameLimit = 38;

// The values are indexes into od_cfg_lines, which take_line searches, so the order here must match
// the order of the words there.
enum LineType {
  kIgnore,
  kComPort,
  kFossilPort,
  kModemBps,
  kLocalMode,
  kUserName,
  kUserFirstName,
  kUserLastName,
  kAlias,
  kHoursLeft,
  kMinutesLeft,
  kSecondsLeft,
  kAnsi,
  kAvatar,
  kPagePausing,
  kScreenLength,
  kScreenClearing,
  kSecurity,
  kCity,
  kNode,
  kSysopName,
  kSysopFirstName,
  kSysopLastName,
  kSystemName,
  kRip,
};

fs::path absolute_from(const fs::path& dir, const fs::path& name) {
  return name.is_absolute() ? name : dir / name;
}

// Tells only that a regular file is there; whether it can be read shows at the fopen in open. The
// error_code overload makes a missing path give false instead of an exception.
bool is_readable_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// DOS names carry no case, and BBS packages write them in either.
std::optional<fs::path> find_in(const fs::path& dir, const fs::path& name) {
  fs::path exact = absolute_from(dir, name);
  if (is_readable_file(exact)) return exact;
  // A name with a directory in it is tried only as written, since the scan below compares bare
  // file names.
  if (name.has_parent_path() || name.is_absolute()) return std::nullopt;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) return std::nullopt;
  std::string wanted = name.filename().string();
  for (const fs::directory_entry& entry : it) {
    if (equals_without_case(entry.path().filename().string(), wanted) &&
        is_readable_file(entry.path())) {
      return entry.path();
    }
  }
  return std::nullopt;
}

std::vector<fs::path> search_dirs(const od_control_t& od, const Environment& env) {
  std::vector<fs::path> dirs;
  std::string_view info = text_of(od.info_path);
  if (!info.empty()) {
    fs::path place = absolute_from(env.current_dir, fs::path(std::string(info)));
    std::error_code error;
    // info_path may name a directory or a file in it: a file /bbs/node1/x.sys gives /bbs/node1. A
    // path that does not exist gives its parent too.
    dirs.push_back(fs::is_directory(place, error) ? place : place.parent_path());
  }
  dirs.push_back(env.current_dir);
  if (env.getenv) {
    for (const char* variable : {"RA", "QUICK", "PCB", "BBS"}) {
      std::optional<std::string> value = env.getenv(variable);
      if (value && !value->empty()) dirs.push_back(absolute_from(env.current_dir, *value));
    }
  }
  return dirs;
}

// Time lines add up: from 0, an hours line of 1 and a minutes line of 30 give 90. The sum is made
// in 64 bits and then held to the 32-bit range of the field.
void add_minutes(od_control_t& od, std::int64_t minutes) {
  std::int64_t sum = std::int64_t{od.user_timelimit} + minutes;
  sum = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
  od.user_timelimit = static_cast<std::int32_t>(sum);
}

// The count of numbers on the line decides what the first one means. On a minutes line, 45 alone
// is 45, while 1 and 30 make 60 + 30 = 90. On a seconds line, 5400 alone, 90 and 30, or 1, 30 and
// 45 all give 90, as the integer division drops odd seconds.
std::int64_t minutes_of(const Time& time, LineType type) {
  const std::int64_t h = time.part[0], m = time.part[1], s = time.part[2];
  switch (type) {
    case kHoursLeft:
      return 60 * h;
    case kMinutesLeft:
      return time.count <= 1 ? h : 60 * h + m;
    default:  // seconds: the numbers read are the last of hours, minutes, seconds
      if (time.count <= 1) return h / 60;
      if (time.count == 2) return h + m / 60;
      return 60 * h + m + s / 60;
  }
}

template <std::size_t N>
void append_name(char (&field)[N], std::string_view last) {
  std::string joined(text_of(field));
  joined += ' ';
  joined += name_form(last);
  set_text(field, joined);
}

}  // namespace

bool CustomDropfile::open(std::string_view name, od_control_t& od, const Environment& env) {
  fs::path wanted{std::string(name)};
  if (wanted.empty()) return false;
  for (const fs::path& dir : search_dirs(od, env)) {
    std::optional<fs::path> path = find_in(dir, wanted);
    if (!path) continue;
    // A file that is found but does not open leaves file_ null, and the search goes on in the next
    // directory.
    file_.reset(std::fopen(path->c_str(), "rb"));
    if (file_) break;
  }
  if (!file_) return false;

  od.od_info_type = InfoType::Custom;
  od.user_attribute = 6;
  od.user_screen_length = 23;
  od.user_ansi = true;
  od.user_rip = false;
  od.user_avatar = false;
  od.od_page_pausing = true;
  od.od_page_len = 15;
  // Has to be zero before the first time line, because add_minutes adds to it.
  od.user_timelimit = 0;
  set_text(od.user_name, "Unknown User");
  set_text(od.user_location, "Unknown Location");
  od.user_security = 1;
  return true;
}

// No value means the end of the file; an empty string is an empty line. A line longer than
// kLineLimit is cut and its rest read and dropped, so the next call starts on a new line.
std::optional<std::string> CustomDropfile::next_line() {
  int c = std::fgetc(file_.get());
  if (c == EOF) return std::nullopt;
  std::string line;
  while (c != EOF && c != '\n' && line.size() < kLineLimit) {
    line += static_cast<char>(c);
    c = std::fgetc(file_.get());
  }
  while (c != EOF && c != '\n') c = std::fgetc(file_.get());
  // A CR before the LF belongs to the line end, as in a DOS text file.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // The text ends at the first NUL. Without one, find gives npos, the largest size, and min keeps
  // the whole line.
  line.resize(std::min(line.size(), line.find('\0')));
  return line;
}

void CustomDropfile::take_line(std::string_view type_word, od_control_t& od,
                               ConfigSettings& settings) {
  if (!file_) return;
  // Read before the word is looked up: an unknown word must use up its line too, or every later
  // word would take the wrong one.
  std::optional<std::string> read = next_line();
  if (!read) return;
  const std::string_view line = *read;

  int type = -1;
  for (int i = 0; i < kCfgLineWords; ++i) {
    std::string_view word = text_of(od.od_cfg_lines[i]);
    // Blank table entries are passed over, so an empty type word matches none of them.
    if (!word.empty() && equals_without_case(type_word, word)) {
      type = i;
      break;
    }
  }
  auto number = [&] { return static_cast<std::uint32_t>(read_number(line)); };

  switch (type) {
    case kComPort:
      // The line counts ports from 1 and the field from 0, so 1 is stored as 0; a FOSSIL port is
      // stored as it is read.
      od.port = static_cast<std::uint8_t>(number() - 1u);
      break;
    case kFossilPort:
      od.port = static_cast<std::uint8_t>(number());
      break;
    case kModemBps:
      od.baud = number();
      break;
    case kLocalMode:
      // Local mode is stored as a rate of 0; a no leaves the rate as it was.
      if (read_yes_no(line)) od.baud = 0;
      break;
    case kUserName:
    case kUserFirstName:
      // Replaces the whole name, while a last name line adds to it, so the first name has to come
      // earlier in the file.
      set_text(od.user_name, std::string_view(name_form(line)).substr(0, kUserNameLimit));
      od.user_name_from = "the custom drop file's name lines";
      break;
    case kUserLastName:
      append_name(od.user_name, line);
      break;
    case kAlias:
      set_text(od.user_handle, name_form(line));
      break;
    case kHoursLeft:
    case kMinutesLeft:
    case kSecondsLeft:
      add_minutes(od, minutes_of(read_time(line), static_cast<LineType>(type)));
      break;
    case kAnsi:
      od.user_ansi = read_yes_no(line);
      break;
    case kAvatar:
      od.user_avatar = read_yes_no(line);
      break;
    case kPagePausing:
      od.od_page_pausing = read_yes_no(line);
      break;
    case kScreenLength:
      od.user_screen_length = static_cast<std::int16_t>(number());
      break;
    case kScreenClearing:
      if (read_yes_no(line)) {
        od.user_attribute |= kAttrScreenClearing;
      } else {
        od.user_attribute &= static_cast<std::uint8_t>(~kAttrScreenClearing);
      }
      break;
    case kSecurity:
      od.user_security = static_cast<std::uint16_t>(number());
      break;
    case kCity:
      set_text(od.user_location, name_form(line));
      break;
    case kNode:
      settings.node = static_cast<std::uint16_t>(number());
      break;
    case kSysopName:
    case kSysopFirstName:
      set_text(od.sysop_name, std::string_view(name_form(line)).substr(0, kSysopNameLimit));
      break;
    case kSysopLastName:
      append_name(od.sysop_name, line);
      break;
    case kSystemName:
      set_text(od.system_name, line);
      break;
    case kRip:
      od.user_rip = read_yes_no(line);
      break;
    default:  // Ignore, and words that name no line type: the line is used up all the same
      break;
  }
}

}  // namespace od::config
