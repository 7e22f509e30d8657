// EXITINFO.BBS: one packed little-endian record, told apart by its size. The BBS reads it back
// when the door ends, so a write changes only the fields the door means to hand back.
#include <algorithm>
#include <string>

#include "toolkit/dropfile/format.h"

namespace od::dropfile::detail {
namespace {

constexpr std::size_t kQuickSize = 903;
constexpr std::size_t kRaSize = 2363;
constexpr std::size_t kPrefixSize = 277;  // both layouts agree up to the caller's name

// Where each layout keeps the fields the door uses.
struct Offsets {
  std::size_t attribute;        // bit 1 clear screen, bit 3 ANSI
  std::size_t security;         // Word
  std::size_t used_today;       // Int, minutes
  std::size_t rows;             // Int (Word in the larger layout)
  std::size_t time_limit;       // Int (Word in the larger layout), minutes
  bool words;                   // rows and time limit are Words, not Ints
  std::size_t rip;              // Bool
  std::size_t ansi = 0;         // Bool, 0: none
  std::size_t record_rows = 0;  // Int, 0: none; the user record's length when the session's is 0
  std::size_t handle = 0;       // Str[35], 0: none
  std::size_t avatar_bits = 0;  // Byte, bit 1; 0: none
  std::size_t avatar = 0;       // Bool, 0: none
};

constexpr Offsets kQuick{.attribute = 360,
                         .security = 373,
                         .used_today = 387,
                         .rows = 648,
                         .time_limit = 435,
                         .words = false,
                         .rip = 703,
                         .ansi = 701,
                         .record_rows = 389};
constexpr Offsets kRa{.attribute = 675,
                      .security = 691,
                      .used_today = 721,
                      .rows = 723,
                      .time_limit = 1293,
                      .words = true,
                      .rip = 2276,
                      .handle = 507,
                      .avatar_bits = 676,
                      .avatar = 2275};

const Offsets* layout_of(std::size_t size) {
  return size == kQuickSize ? &kQuick : size == kRaSize ? &kRa : nullptr;
}

std::uint8_t byte_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]);
}
std::uint16_t word_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(byte_at(b, at) | (byte_at(b, at + 1) << 8));
}
std::int16_t int_at(std::string_view b, std::size_t at) {
  return static_cast<std::int16_t>(word_at(b, at));
}
// The larger layout keeps its time and rows as Words, the smaller as Ints.
std::int64_t number_at(std::string_view b, std::size_t at, const Offsets& o) {
  return o.words ? std::int64_t{word_at(b, at)} : std::int64_t{int_at(b, at)};
}
void put_word(std::string& b, std::size_t at, std::uint16_t value) {
  b[at] = static_cast<char>(value & 0xFF);
  b[at + 1] = static_cast<char>(value >> 8);
}
// A length byte, then that many characters of at most `max`; the rest is undefined.
std::string_view pascal_at(std::string_view b, std::size_t at, std::size_t max) {
  return b.substr(at + 1, std::min<std::size_t>(byte_at(b, at), max));
}

Error parse(std::string_view bytes, std::string_view file_name, Caller& caller) {
  if (bytes.size() < kPrefixSize) {
    return error_at(file_name, "is " + std::to_string(bytes.size()) +
                                   " bytes long, too short for the record (at least " +
                                   std::to_string(kPrefixSize) + ").");
  }
  std::string_view name = trim_blanks(pascal_at(bytes, 241, 35));
  if (name.empty()) return error_at(file_name, "names no caller (the name is empty).");
  caller.name = field_text(name, Caller::kNameSize);
  caller.name_from = "the user record's name";
  caller.baud = word_at(bytes, 0);

  const Offsets* o = layout_of(bytes.size());
  if (o == nullptr) {
    // A version whose layout past the name is not known: only the name and rate are trusted.
    caller.time_limit = std::chrono::minutes(kDefaultMinutes);
    return std::nullopt;
  }
  caller.location = field_text(trim_blanks(pascal_at(bytes, 277, 25)), Caller::kLocationSize);
  if (o->handle != 0) {
    caller.handle = field_text(trim_blanks(pascal_at(bytes, o->handle, 35)), Caller::kHandleSize);
  }
  std::uint8_t attribute = byte_at(bytes, o->attribute);
  caller.screen_clearing = (attribute & 0x02) != 0;
  caller.ansi = (attribute & 0x08) != 0 || (o->ansi != 0 && byte_at(bytes, o->ansi) != 0);
  caller.avatar = (o->avatar_bits != 0 && (byte_at(bytes, o->avatar_bits) & 0x02) != 0) ||
                  (o->avatar != 0 && byte_at(bytes, o->avatar) != 0);
  caller.rip = byte_at(bytes, o->rip) != 0;
  std::optional<std::int16_t> rows = rows_field(number_at(bytes, o->rows, *o));
  if (!rows && o->record_rows != 0) rows = rows_field(int_at(bytes, o->record_rows));
  if (rows) caller.screen_length = *rows;
  caller.security = word_at(bytes, o->security);
  caller.time_limit =
      std::chrono::minutes(time_limit(minutes_field(number_at(bytes, o->time_limit, *o))));
  return std::nullopt;
}

// Minutes left and minutes used today, in place; every other byte stays as the BBS wrote it.
std::optional<std::string> write_back(std::string_view bytes, const TimeChange& change) {
  const Offsets* o = layout_of(bytes.size());
  if (o == nullptr) return std::nullopt;
  std::int64_t delta = change.minutes_granted - change.minutes_used;
  if (delta == 0 && change.minutes_used == 0) return std::nullopt;
  std::string out(bytes);
  std::int64_t left = number_at(bytes, o->time_limit, *o);
  if (left >= 0) {
    put_word(out, o->time_limit,
             static_cast<std::uint16_t>(adjusted(left, delta, o->words ? 0xFFFF : 0x7FFF)));
  }
  std::int64_t used = int_at(bytes, o->used_today);
  if (used >= 0) {
    put_word(out, o->used_today,
             static_cast<std::uint16_t>(adjusted(used, change.minutes_used, 0x7FFF)));
  }
  return out;
}

}  // namespace

bool exitinfo_layout_known(std::size_t size) { return layout_of(size) != nullptr; }

const Module kExitInfoModule{Format::ExitInfo, InfoType::ExitInfo, "EXITINFO.BBS", parse,
                             write_back};

}  // namespace od::dropfile::detail
