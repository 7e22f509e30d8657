/*
 * Carries the players' record between its file and memory, and merges a visit's changes into a
 * file that others may have changed meanwhile. One table describes the fields and drives both the
 * comparison and the writing. The caller keeps the record as loaded beside the one it changes; the
 * save compares the two, reads the file again under an exclusive lock, adds each number's
 * difference to what it finds there and replaces changed text with the visit's own. Elements the
 * visit left alone are not written.
 */
#include "data/player_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "data/locked_file.h"
#include "platform/ascii.h"

namespace quilby {
namespace {

// Decides how a field is merged: numbers by their difference, everything else by overwriting.
template <typename Element>
constexpr bool kIsNumber = std::is_same_v<Element, le16> || std::is_same_v<Element, le32>;

// An element is one slot of the outermost array: in a list of names that is a whole name, not a
// single character.
#define QUILBY_FIELD(name)                                                        \
  FieldLayout {                                                                   \
#name, offsetof(file_struct, name),                                           \
        sizeof(file_struct::name) / std::extent_v < decltype(file_struct::name)>, \
        std::extent_v < decltype(file_struct::name)>,                             \
        kIsNumber < std::remove_extent_t < decltype(file_struct::name)>>          \
  }
#define QUILBY_SCALAR(name)                                           \
  FieldLayout {                                                       \
#name, offsetof(file_struct, name), sizeof(file_struct::name), 1, \
        kIsNumber < decltype(file_struct::name)>                      \
  }

// Elements are the units of a save: each is written whole or not at all.
constexpr std::array kLayout = std::to_array<FieldLayout>({
    QUILBY_FIELD(user),         QUILBY_SCALAR(num_users),   QUILBY_FIELD(oldman),
    QUILBY_SCALAR(date),        QUILBY_FIELD(charisma),     QUILBY_FIELD(talked),
    QUILBY_FIELD(Girl),         QUILBY_FIELD(Step),         QUILBY_FIELD(Sex),
    QUILBY_FIELD(Ontech),       QUILBY_FIELD(Totpoint),     QUILBY_FIELD(Level),
    QUILBY_FIELD(Weapon_power), QUILBY_FIELD(Hitpoint),     QUILBY_FIELD(Fight_user),
    QUILBY_FIELD(Fights),       QUILBY_FIELD(Healings),     QUILBY_FIELD(Race),
    QUILBY_FIELD(Special),      QUILBY_FIELD(Strength),     QUILBY_FIELD(Defense),
    QUILBY_FIELD(House),        QUILBY_FIELD(Hitperc),      QUILBY_FIELD(Played),
    QUILBY_FIELD(Broken),       QUILBY_FIELD(Exper),        QUILBY_FIELD(Money),
    QUILBY_FIELD(Inbank),       QUILBY_FIELD(Loan),         QUILBY_FIELD(Arena),
    QUILBY_FIELD(char_name),    QUILBY_FIELD(Weapon_name),  QUILBY_FIELD(Gang_name),
    QUILBY_FIELD(Belt),         QUILBY_SCALAR(num_gangs),   QUILBY_SCALAR(num_race),
    QUILBY_FIELD(Hitgain),      QUILBY_FIELD(Stgain),       QUILBY_FIELD(Defgain),
    QUILBY_FIELD(user_class),   QUILBY_FIELD(Gang_number),  QUILBY_FIELD(Name_of_Gang),
    QUILBY_FIELD(Pass_of_Gang), QUILBY_FIELD(Name_of_Weap), QUILBY_FIELD(Converse),
    QUILBY_FIELD(con_name),     QUILBY_FIELD(Pow_of_Weap),  QUILBY_FIELD(Cost_of_Weap),
    QUILBY_SCALAR(reserved),    QUILBY_SCALAR(Best_Gang),   QUILBY_FIELD(Pricetech),
    QUILBY_FIELD(TechName),     QUILBY_FIELD(Techgain),     QUILBY_SCALAR(Deleted),
    QUILBY_SCALAR(AllFights),   QUILBY_SCALAR(PlayFights),  QUILBY_SCALAR(StartMoney),
    QUILBY_SCALAR(Bulletin),
});

#undef QUILBY_FIELD
#undef QUILBY_SCALAR

// A field left out of the table would never be saved; the sum then falls short and the build
// stops.
constexpr std::size_t layout_size() {
  std::size_t total = 0;
  for (const FieldLayout& f : kLayout) total += f.element * f.count;
  return total;
}
static_assert(layout_size() == kPlayerFileSize, "every byte of the record belongs to a field");

const std::uint8_t* bytes_of(const file_struct& record) {
  return reinterpret_cast<const std::uint8_t*>(&record);
}

// The cast works at any offset, as le16 and le32 are made of bytes and have an alignment of 1.
std::int32_t number_at(const std::uint8_t* bytes, std::size_t element) {
  if (element == sizeof(le16)) return *reinterpret_cast<const le16*>(bytes);
  return *reinterpret_cast<const le32*>(bytes);
}

// The file's value plus the visit's difference, held to the field's range as the game's own sums
// are: a number stops at the edge instead of wrapping into the other sign.
std::int32_t with_difference(std::int32_t found, std::int32_t loaded, std::int32_t meant,
                             std::size_t element) {
  // Loaded 300, meant 450 and found 500 give 500 + 150 = 650. In 64 bits neither step can
  // overflow; in a 16-bit field 32700 + 150 = 32850 is then held to 32767.
  std::int64_t sum = std::int64_t{found} + (std::int64_t{meant} - loaded);
  std::int64_t lowest = element == sizeof(le16) ? std::numeric_limits<std::int16_t>::min()
                                                : std::numeric_limits<std::int32_t>::min();
  std::int64_t highest = element == sizeof(le16) ? std::numeric_limits<std::int16_t>::max()
                                                 : std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(sum, lowest, highest));
}

void put_number(std::uint8_t* bytes, std::size_t element, std::int32_t value) {
  if (element == sizeof(le16)) {
    *reinterpret_cast<le16*>(bytes) = static_cast<std::int16_t>(value);
  } else {
    *reinterpret_cast<le32*>(bytes) = value;
  }
}

}  // namespace

std::span<const FieldLayout> player_file_layout() { return kLayout; }

// The bytes are read straight into the record, so after a false it may be partly overwritten and
// must not be used.
bool load_player_file(Storage& storage, const std::filesystem::path& dir, file_struct& record,
                      std::string& error, bool read_only) {
  std::filesystem::path path = dir / kPlayerFileName;
  // Opened for writing as well: a file the visit could not save must stop it before it starts.
  bool missing = false;
  auto file = LockedFile::open(
      storage, path, read_only ? LockedFile::Open::ReadOnly : LockedFile::Open::ReadForSave,
      od::Files::Links::Follow, error, &missing);
  if (!file) {
    const char* what = missing || read_only ? ": " : ": cannot be opened for writing: ";
    error = path.string() + what + error;
    return false;
  }
  std::size_t got = file->read_at(0, {reinterpret_cast<std::uint8_t*>(&record), kPlayerFileSize});
  // A longer file passes, and only its first kPlayerFileSize bytes are used.
  if (got < kPlayerFileSize) {
    error = path.string() + ": " + std::to_string(got) + " bytes, a whole record is " +
            std::to_string(kPlayerFileSize);
    return false;
  }
  return true;
}

std::vector<SavedNumber> changed_numbers(const file_struct& loaded, const file_struct& current) {
  std::vector<SavedNumber> numbers;
  for (const FieldLayout& field : kLayout) {
    if (!field.number) continue;
    for (std::size_t i = 0; i < field.count; ++i) {
      std::size_t at = field.offset + i * field.element;
      std::int32_t was = number_at(bytes_of(loaded) + at, field.element);
      std::int32_t now = number_at(bytes_of(current) + at, field.element);
      // The field pointer leads into kLayout, which lasts as long as the program, so the result
      // may outlive this call. The second pair of values only holds the place until
      // save_player_file fills in what it found and saved.
      if (was != now) numbers.push_back({&field, static_cast<int>(i), was, now, was, now, false});
    }
  }
  return numbers;
}

PlayerSave save_player_file(Storage& storage, const std::filesystem::path& dir,
                            const file_struct& loaded, const file_struct& current) {
  PlayerSave result;
  result.numbers = changed_numbers(loaded, current);
  struct Other {
    std::size_t at;
    std::size_t size;
  };
  std::vector<Other> others;  // text and byte elements the visit changed
  for (const FieldLayout& field : kLayout) {
    if (field.number) continue;
    for (std::size_t i = 0; i < field.count; ++i) {
      std::size_t at = field.offset + i * field.element;
      if (std::memcmp(bytes_of(loaded) + at, bytes_of(current) + at, field.element) != 0) {
        others.push_back({at, field.element});
      }
    }
  }
  // Without a change the file is neither opened nor locked.
  if (result.numbers.empty() && others.empty()) return result;

  std::filesystem::path path = dir / kPlayerFileName;
  std::string error;
  // The lock is held from here until after the flush, so among programs that take it, nobody can
  // change the numbers between the read below and the writes.
  auto file =
      LockedFile::open(storage, path, LockedFile::Open::ReadWrite, od::Files::Links::Follow, error);
  if (!file) {
    result.error = path.string() + ": " + error + "; the visit's changes are not saved";
    return result;
  }
  auto size = file->size();
  // The file may have been cut short or replaced since the load, so its size is checked again
  // before anything is written.
  if (!size || *size < kPlayerFileSize) {
    result.error =
        path.string() + ": the file is no longer a whole record; the visit's changes are not saved";
    return result;
  }
  // What the file holds now: the numbers the save adds to.
  auto now = std::make_unique<file_struct>();
  auto* now_bytes = reinterpret_cast<std::uint8_t*>(now.get());
  if (file->read_at(0, {now_bytes, kPlayerFileSize}) < kPlayerFileSize) {
    result.error = path.string() + ": cannot be read; the visit's changes are not saved";
    return result;
  }
  // Asked before each write, so a save that runs out of time stops between two elements.
  auto out_of_time = [&] {
    if (!storage.out_of_time()) return false;
    error = "the save's time ran out";
    return true;
  };
  bool going = true;
  for (SavedNumber& number : result.numbers) {
    const FieldLayout& field = *number.field;
    std::size_t at = field.offset + static_cast<std::size_t>(number.index) * field.element;
    number.found = number_at(now_bytes + at, field.element);
    number.saved = with_difference(number.found, number.loaded, number.meant, field.element);
    // Equal when the field already stands at its limit: 32767 + 50 is held to 32767. That needs no
    // write and still counts as written.
    if (number.saved != number.found) {
      if (out_of_time()) {
        going = false;
        break;
      }
      std::uint8_t element[sizeof(le32)];
      put_number(element, field.element, number.saved);
      if (!file->write_at(at, {element, field.element}, error)) {
        going = false;
        break;
      }
    }
    // Set before the flush, so a failed sync leaves it true and reports through result.error. A
    // break above leaves this number and the later ones unmarked.
    number.written = true;
  }
  // Text cannot be added up: the visit's version replaces what the file holds now, even if another
  // node changed it since the load.
  for (const Other& other : others) {
    if (!going) break;
    if (out_of_time() ||
        !file->write_at(other.at, {bytes_of(current) + other.at, other.size}, error)) {
      going = false;
    }
  }
  if (!going || !file->sync(error)) result.error = path.string() + ": " + error;
  return result;
}

// An exact match wins over those that differ only in case. With Rex and REX stored, REX finds the
// second at once, while rex is like both and picks neither; case_matches is then 2, which tells
// the caller why.
PlayerMatch find_player(const file_struct& record, std::string_view name) {
  PlayerMatch match;
  // The count comes from the file, so it is held to 0 to kMaxPlayers before it bounds the loop.
  int players = std::clamp<int>(record.num_users, 0, kMaxPlayers);
  int alike_player = -1;
  for (int i = 0; i < players; ++i) {
    const char* entry = record.user[i];
    // A name that fills its whole field has no NUL, so strnlen stops at the field's end.
    std::string_view user(entry, ::strnlen(entry, sizeof record.user[i]));
    if (user == name) return {i, 0};
    if (od::equals_without_case(user, name)) {
      ++match.case_matches;
      if (alike_player < 0) alike_player = i;
    }
  }
  if (match.case_matches == 1) match.player = alike_player;
  return match;
}

}  // namespace quilby
