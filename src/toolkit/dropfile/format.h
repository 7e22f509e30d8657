// What every drop-file module shares: the module interface, and the lenient reading of lines,
// numbers, yes/no values and names that all text formats need.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "toolkit/caller.h"
#include "toolkit/dropfile/dropfile.h"

namespace od::dropfile::detail {

// A reader returns an error text for the local console, or nothing when it filled the caller.
using Error = std::optional<std::string>;

// Time handed back to the BBS: minutes the caller spent, and minutes the door granted (or, when
// negative, took) on top of what the file said.
struct TimeChange {
  int minutes_used = 0;
  int minutes_granted = 0;
};

struct Module {
  Format format;
  InfoType info_type;
  const char* name;  // the file name in upper case
  // Fills `caller`, which starts as a default Caller.
  Error (*parse)(std::string_view bytes, std::string_view file_name, Caller& caller);
  // The file's new bytes, or nothing when the format gives the BBS nothing back.
  std::optional<std::string> (*write_back)(std::string_view bytes, const TimeChange& change);
};

extern const Module kDoor32Module;
extern const Module kDoorSysModule;
extern const Module kDorinfoModule;
extern const Module kChainModule;
extern const Module kSfDoorsModule;
extern const Module kCallInfoModule;
extern const Module kExitInfoModule;

const Module& module_for(Format format);
// Whether an EXITINFO.BBS record of this size has a layout known past the caller's name.
bool exitinfo_layout_known(std::size_t size);

// The lines of a text drop file, split on LF with one CR and the trailing blanks dropped.
// Lines are numbered from 1, as the formats number them; a missing line reads as empty.
class Lines {
 public:
  explicit Lines(std::string_view bytes);
  std::string_view operator[](std::size_t n) const {
    return n >= 1 && n <= lines_.size() ? lines_[n - 1] : std::string_view();
  }
  bool has(std::size_t n) const { return !(*this)[n].empty(); }
  bool blank() const;
  std::size_t size() const { return lines_.size(); }
  // Where line n (which must exist) sits in the original bytes, without its line end.
  std::size_t begin(std::size_t n) const { return spans_[n - 1].first; }
  std::size_t end(std::size_t n) const { return spans_[n - 1].second; }

 private:
  std::vector<std::string_view> lines_;
  std::vector<std::pair<std::size_t, std::size_t>> spans_;
};

bool istarts_with(std::string_view text, std::string_view prefix);

// The integer at the start of the trimmed text (a decimal part is dropped); saturates far
// beyond any drop-file value instead of overflowing.
std::optional<std::int64_t> leading_int(std::string_view text);
// Nothing but a number, perhaps with a decimal part.
bool is_number(std::string_view text);
std::optional<bool> yes_no(std::string_view text);
// A node number from 1 to 65534 becomes the caller's node; anything else leaves it as it was.
void take_node(std::string_view text, Caller& caller);

// A line of the file as a reader found it: its number as the format counts, and its text.
struct NumberedLine {
  std::size_t n;
  std::string_view text;
};
// The caller's name from a format that has a real-name line and an alias line: the real name,
// else the alias, which is the handle as well. An error when both are empty.
Error take_name(std::string_view file_name, NumberedLine real_name, NumberedLine alias,
                Caller& caller);

// Small letters, with the first character and each one after a blank in capitals.
std::string name_form(std::string_view text);

inline constexpr int kMaxMinutes = 24 * 60;
// The time limit when the file gives none that can be trusted.
inline constexpr int kDefaultMinutes = 60;
inline constexpr std::int16_t kMinRows = 10;
inline constexpr std::int16_t kMaxRows = 200;
// A remote caller whose file gives no rate: any non-zero rate says "not local".
inline constexpr std::uint32_t kUnknownRemoteBaud = 38400;

// Minutes left from a field that should hold minutes: negative values are unknown, more than a
// day that is a whole number of minutes is seconds from a writer that multiplied, the rest is
// capped at a day.
std::optional<int> minutes_field(std::optional<std::int64_t> value);
std::optional<int> seconds_field(std::optional<std::int64_t> value);
// The smaller known value, or the default when neither is known.
int time_limit(std::optional<int> a, std::optional<int> b = std::nullopt);

std::uint16_t clamp_u16(std::int64_t value);
std::uint32_t clamp_baud(std::int64_t value);
// A screen length in the plausible range, else nothing.
std::optional<std::int16_t> rows_field(std::optional<std::int64_t> value);
// `COM2`, `COM2:` or `2` as the first port counting from 0; `COM0`/`0` as nothing (local).
struct ComPort {
  bool valid = false;
  bool local = false;
  std::uint8_t port = 255;
};
ComPort com_port(std::string_view text);

// A field's new value: old + delta, at least 0, and no more than the larger of the old value
// and `cap`, so a 16-bit reader is not handed a number it cannot hold.
std::int64_t adjusted(std::int64_t old_value, std::int64_t delta, std::int64_t cap);

std::string error_at(std::string_view file_name, std::string_view what);
// A line that does not hold what the format puts there: "line n is not <what>; <why>."
std::string line_error(std::string_view file_name, std::size_t n, std::string_view what,
                       std::string_view why = "the lines look shifted");

}  // namespace od::dropfile::detail
