/*
 * Finds a custom drop file and makes a Caller of it. For each candidate in turn, load walks the
 * directories from search_dirs and find_in matches the name there; the first file read ends the
 * search. parse_custom_dropfile then pairs each line of the file with a line type and runs that
 * type's function from kLineTypes. These functions work on what earlier lines left in the Caller:
 * times add up and a last name is joined to the name already there, so the order of the lines
 * counts.
 */
#include "toolkit/config/custom_dropfile.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <system_error>

#include "toolkit/config/values.h"

namespace od::config {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLineLimit = 254;
// Far beyond any drop file; a larger file is read as far as this.
constexpr std::size_t kMaxFileSize = 1024 * 1024;
// UserName and SysopName have always kept one character fewer than their fields hold.
constexpr std::size_t kUserNameLimit = 34;
constexpr std::size_t kSysopNameLimit = 38;

std::uint32_t number(std::string_view line) {
  return static_cast<std::uint32_t>(read_number(line));
}

// Adds to the limit, so hours and minutes given on separate lines both count. The sum is made in
// 64 bits and clamped, so a huge number stops at the 32-bit limit instead of wrapping round.
void add_minutes(Caller& caller, std::int64_t minutes) {
  std::int64_t sum = caller.time_limit.count() + minutes;
  sum = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
  caller.time_limit = std::chrono::minutes(sum);
}

// The numbers of a time line are the last of hours, minutes and seconds, as many as it has.
void add_hours(Caller& caller, std::string_view line) {
  add_minutes(caller, 60 * std::int64_t{read_time(line).part[0]});
}
// A lone number is minutes; with more, the first two are hours and minutes: 45 gives 45, 1 and 30
// give 90. Seconds are dropped.
void add_time_minutes(Caller& caller, std::string_view line) {
  Time time = read_time(line);
  const std::int64_t h = time.part[0], m = time.part[1];
  add_minutes(caller, time.count <= 1 ? h : 60 * h + m);
}
// A lone number is seconds, two are minutes and seconds, three start with hours. Division drops
// the part minute: 150 gives 2, and 1, 30 and 20 give 90.
void add_seconds(Caller& caller, std::string_view line) {
  Time time = read_time(line);
  const std::int64_t h = time.part[0], m = time.part[1], s = time.part[2];
  add_minutes(caller, time.count <= 1   ? h / 60
                      : time.count == 2 ? h + m / 60
                                        : 60 * h + m + s / 60);
}

// Only the new part goes through name_form; `first` is used as an earlier line stored it.
std::string joined(std::string_view first, std::string_view last, std::size_t size) {
  return field_text(std::string(first) + ' ' + name_form(last), size);
}

void take_user_name(Caller& caller, std::string_view line) {
  caller.name =
      field_text(std::string_view(name_form(line)).substr(0, kUserNameLimit), Caller::kNameSize);
}

void take_sysop_name(Caller& caller, std::string_view line) {
  caller.sysop_name = field_text(std::string_view(name_form(line)).substr(0, kSysopNameLimit),
                                 Caller::kSysopNameSize);
}

void take_alias(Caller& caller, std::string_view line) {
  caller.handle = field_text(name_form(line), Caller::kHandleSize);
}

void take_city(Caller& caller, std::string_view line) {
  caller.location = field_text(name_form(line), Caller::kLocationSize);
}

using Take = void (*)(Caller&, std::string_view line);

struct LineType {
  const char* word;
  Take take;  // nullptr: the line is used up and changes nothing
};

// In the order of CustomLine.
constexpr LineType kLineTypes[] = {
    {"Ignore", nullptr},
    {"ComPort",
     [](Caller& c, std::string_view l) { c.port = static_cast<std::uint8_t>(number(l) - 1u); }},
    {"FossilPort",
     [](Caller& c, std::string_view l) { c.port = static_cast<std::uint8_t>(number(l)); }},
    {"ModemBPS", [](Caller& c, std::string_view l) { c.baud = number(l); }},
    {"LocalMode",
     [](Caller& c, std::string_view l) {
       // Rate 0 marks a local session. A "no" leaves the rate alone, and a ModemBPS line further
       // down sets it again.
       if (read_yes_no(l)) c.baud = 0;
     }},
    {"UserName", take_user_name},
    {"UserFirstName", take_user_name},
    {"UserLastName",
     [](Caller& c, std::string_view l) { c.name = joined(c.name, l, Caller::kNameSize); }},
    {"Alias", take_alias},
    {"HoursLeft", add_hours},
    {"MinutesLeft", add_time_minutes},
    {"SecondsLeft", add_seconds},
    {"ANSI", [](Caller& c, std::string_view l) { c.ansi = read_yes_no(l); }},
    {"AVATAR", [](Caller& c, std::string_view l) { c.avatar = read_yes_no(l); }},
    {"PagePausing", nullptr},  // the door pauses no listing
    {"ScreenLength",
     [](Caller& c, std::string_view l) { c.screen_length = static_cast<std::int16_t>(number(l)); }},
    {"ScreenClearing", [](Caller& c, std::string_view l) { c.screen_clearing = read_yes_no(l); }},
    {"Security",
     [](Caller& c, std::string_view l) { c.security = static_cast<std::uint16_t>(number(l)); }},
    {"City", take_city},
    {"Node", [](Caller& c, std::string_view l) { c.node = static_cast<std::uint16_t>(number(l)); }},
    {"SysopName", take_sysop_name},
    {"SysopFirstName", take_sysop_name},
    {"SysopLastName",
     [](Caller& c, std::string_view l) {
       c.sysop_name = joined(c.sysop_name, l, Caller::kSysopNameSize);
     }},
    {"SystemName",
     [](Caller& c, std::string_view l) { c.system_name = field_text(l, Caller::kSystemNameSize); }},
    {"RIP", [](Caller& c, std::string_view l) { c.rip = read_yes_no(l); }},
};
// The table is indexed by CustomLine's value, and custom_line_named turns an index back into one.
// This checks the count alone: a new type must go at the same place in both lists.
static_assert(std::size(kLineTypes) == static_cast<std::size_t>(CustomLine::Rip) + 1);

// The lines of the file as a DOS text reader takes them: at most 254 characters each (the rest
// up to the line feed is skipped), a CR before the LF dropped, a zero byte ending the text.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::string_view> next() {
    // A line feed at the very end starts no further line: "A\n" gives one line, while "\n" gives
    // one empty line.
    if (at_ >= bytes_.size()) return std::nullopt;
    std::size_t lf = std::min(bytes_.find('\n', at_), bytes_.size());
    std::string_view line = bytes_.substr(at_, std::min(lf - at_, kLineLimit));
    // Moves past the line feed even when the line was cut, so an overlong line still counts as one
    // and the lines after it keep their types. Without a feed this lands one past the end, which
    // the test above allows for.
    at_ = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The zero byte ends this line only; the next call goes on after the line feed.
    return line.substr(0, line.find('\0'));
  }

 private:
  // A view, as are the lines handed out: the bytes must outlive both.
  std::string_view bytes_;
  std::size_t at_ = 0;
};

fs::path absolute_from(const fs::path& dir, const fs::path& name) {
  return name.is_absolute() ? name : dir / name;
}

// DOS names carry no case, and BBS packages write them in either.
std::optional<fs::path> find_in(Files& files, const fs::path& dir, const fs::path& name) {
  fs::path exact = absolute_from(dir, name);
  if (files.kind(exact) == Files::Kind::Regular) return exact;
  // The search without regard to case covers a bare file name only; a name with a directory in it
  // must match as written.
  if (name.has_parent_path() || name.is_absolute()) return std::nullopt;
  std::string wanted = name.filename().string();
  for (const Files::Entry& entry : files.list(dir)) {
    // Returns the name as the disk spells it, since the configured spelling may not open on a file
    // system that tells case apart.
    if (entry.regular && equals_without_case(entry.name, wanted)) return dir / entry.name;
  }
  return std::nullopt;
}

std::vector<fs::path> search_dirs(std::string_view place, const CustomSearch& search) {
  std::vector<fs::path> dirs;
  if (!place.empty()) {
    fs::path where = absolute_from(search.current_dir, fs::path(std::string(place)));
    // The place may be a directory or a drop file inside one; whatever is not an existing
    // directory gives its parent.
    dirs.push_back(search.files.kind(where) == Files::Kind::Directory ? where
                                                                      : where.parent_path());
  }
  dirs.push_back(search.current_dir);
  if (search.getenv) {
    for (const char* variable : {"RA", "QUICK", "PCB", "BBS"}) {
      std::optional<std::string> value = search.getenv(variable);
      // A relative value is taken from the search's current directory, not the process's own.
      if (value && !value->empty()) dirs.push_back(absolute_from(search.current_dir, *value));
    }
  }
  return dirs;
}

struct Loaded {
  fs::path path;
  std::string bytes;
};

// The first directory whose file of that name can be read.
std::optional<Loaded> load(std::string_view name, std::string_view place,
                           const CustomSearch& search) {
  fs::path wanted{std::string(name)};
  if (wanted.empty()) return std::nullopt;
  for (const fs::path& dir : search_dirs(place, search)) {
    std::optional<fs::path> path = find_in(search.files, dir, wanted);
    if (!path) continue;
    std::string error;
    // A file that is found but cannot be read does not end the search: the next directory is
    // tried.
    if (auto bytes = search.files.read_whole(*path, kMaxFileSize, error)) {
      return Loaded{*path, std::move(*bytes)};
    }
  }
  return std::nullopt;
}

}  // namespace

CustomLine custom_line_named(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kLineTypes); ++i) {
    if (equals_without_case(word, kLineTypes[i].word)) return static_cast<CustomLine>(i);
  }
  // An unknown word gets the same answer as "Ignore" itself, so whoever needs to tell them apart
  // must compare the word too.
  return CustomLine::Ignore;
}

Caller parse_custom_dropfile(std::string_view bytes, std::span<const CustomLine> lines) {
  Caller caller;
  caller.info_type = InfoType::Custom;
  // These values stand for whatever the file does not give, as when it has fewer lines than were
  // described.
  caller.screen_length = 23;
  caller.ansi = true;
  caller.name = "Unknown User";
  caller.location = "Unknown Location";
  caller.security = 1;
  LineReader reader(bytes);
  std::size_t number = 0;
  for (CustomLine line : lines) {
    std::optional<std::string_view> text = reader.next();
    if (!text) break;
    // Counts ignored lines too, so the number logged is the line's place in the file, from 1.
    ++number;
    if (Take take = kLineTypes[static_cast<std::size_t>(line)].take) take(caller, *text);
    // Where the name came from, for the log.
    if (line == CustomLine::UserName || line == CustomLine::UserFirstName) {
      caller.name_from = "line " + std::to_string(number);
    } else if (line == CustomLine::UserLastName) {
      caller.name_from = caller.name_from.empty() ? "line " + std::to_string(number)
                                                  : "lines " + caller.name_from.substr(5) +
                                                        " and " + std::to_string(number);
    }
  }
  // Tests the total once all lines are in, so time lines that add up to zero get the 30 minutes as
  // well.
  if (caller.time_limit.count() == 0) caller.time_limit = std::chrono::minutes(30);
  // ComPort 0 becomes 255 when 1 is taken from it and the result is cut to 8 bits. This waits
  // until after the loop because a ModemBPS line may follow the port's.
  if (caller.port == 255) caller.baud = 0;
  return caller;
}

std::optional<Caller> read_custom_dropfile(const CustomDropfile& custom,
                                           std::string_view command_line_place,
                                           const CustomSearch& search) {
  for (const CustomDropfile::Candidate& candidate : custom.candidates) {
    std::string_view place = candidate.bbs_dir ? *candidate.bbs_dir : command_line_place;
    std::optional<Loaded> file = load(candidate.name, place, search);
    if (!file) continue;
    std::span<const CustomLine> lines(custom.lines);
    Caller caller = parse_custom_dropfile(
        file->bytes, lines.subspan(std::min(candidate.first_line, lines.size())));
    // Set here because the parser sees only bytes; this is the path found, not the name
    // configured.
    caller.dropfile = file->path;
    return caller;
  }
  return std::nullopt;
}

}  // namespace od::config
