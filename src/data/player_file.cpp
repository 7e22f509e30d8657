#include "data/player_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "data/locked_file.h"

namespace quilby {
namespace {

#define QUILBY_FIELD(name)                                                        \
  FieldLayout {                                                                   \
#name, offsetof(file_struct, name),                                           \
        sizeof(file_struct::name) / std::extent_v < decltype(file_struct::name)>, \
        std::extent_v < decltype(file_struct::name)>                              \
  }
#define QUILBY_SCALAR(name) \
  FieldLayout { #name, offsetof(file_struct, name), sizeof(file_struct::name), 1 }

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

constexpr std::size_t layout_size() {
  std::size_t total = 0;
  for (const FieldLayout& f : kLayout) total += f.element * f.count;
  return total;
}
static_assert(layout_size() == kPlayerFileSize, "every byte of the record belongs to a field");

const std::uint8_t* bytes_of(const file_struct& record) {
  return reinterpret_cast<const std::uint8_t*>(&record);
}

std::int32_t number_at(const std::uint8_t* bytes, std::size_t element) {
  if (element == sizeof(le16)) return *reinterpret_cast<const le16*>(bytes);
  return *reinterpret_cast<const le32*>(bytes);
}

}  // namespace

std::span<const FieldLayout> player_file_layout() { return kLayout; }

std::vector<FieldChange> player_changes(const file_struct& before, const file_struct& after,
                                        int player) {
  std::vector<FieldChange> changes;
  if (player < 0 || player >= kMaxPlayers) return changes;
  for (const FieldLayout& field : kLayout) {
    bool numbers = field.element == sizeof(le16) || field.element == sizeof(le32);
    if (field.count != kMaxPlayers || !numbers) continue;
    std::size_t at = field.offset + field.element * static_cast<std::size_t>(player);
    std::int32_t old_value = number_at(bytes_of(before) + at, field.element);
    std::int32_t new_value = number_at(bytes_of(after) + at, field.element);
    if (old_value != new_value) changes.push_back({field.name, old_value, new_value});
  }
  return changes;
}

bool load_player_file(od::Files& files, const std::filesystem::path& dir, file_struct& record,
                      std::string& error) {
  std::filesystem::path path = dir / kPlayerFileName;
  // Opened for writing as well: a file the visit could not save must stop it before it starts.
  bool missing = false;
  auto file = LockedFile::open(files, path, LockedFile::Open::ReadForSave, error, &missing);
  if (!file) {
    error = path.string() + (missing ? ": " : ": cannot be opened for writing: ") + error;
    return false;
  }
  std::size_t got = file->read_at(0, {reinterpret_cast<std::uint8_t*>(&record), kPlayerFileSize});
  if (got < kPlayerFileSize) {
    error = path.string() + ": " + std::to_string(got) + " bytes, a whole record is " +
            std::to_string(kPlayerFileSize);
    return false;
  }
  return true;
}

bool save_player_file(od::Files& files, const std::filesystem::path& dir, const file_struct& loaded,
                      const file_struct& current, std::string& error) {
  if (std::memcmp(&loaded, &current, kPlayerFileSize) == 0) return true;
  std::filesystem::path path = dir / kPlayerFileName;
  auto file = LockedFile::open(files, path, LockedFile::Open::ReadWrite, error);
  if (!file) {
    error = path.string() + ": " + error + "; the visit's changes are not saved";
    return false;
  }
  auto size = file->size();
  if (!size || *size < kPlayerFileSize) {
    error =
        path.string() + ": the file is no longer a whole record; the visit's changes are not saved";
    return false;
  }
  bool written = true;
  for (const FieldLayout& field : kLayout) {
    written = written && file->write_changed(field.offset, bytes_of(loaded), bytes_of(current),
                                             field.element, field.count, error);
  }
  if (!written || !file->sync(error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

PlayerMatch find_player(const file_struct& record, std::string_view name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto alike = [&](std::string_view a) {
    return a.size() == name.size() &&
           std::equal(a.begin(), a.end(), name.begin(),
                      [&](char x, char y) { return lower(x) == lower(y); });
  };
  PlayerMatch match;
  int players = std::clamp<int>(record.num_users, 0, kMaxPlayers);
  int alike_player = -1;
  for (int i = 0; i < players; ++i) {
    const char* entry = record.user[i];
    std::string_view user(entry, ::strnlen(entry, sizeof record.user[i]));
    if (user == name) return {i, 0};
    if (alike(user)) {
      ++match.case_matches;
      if (alike_player < 0) alike_player = i;
    }
  }
  if (match.case_matches == 1) match.player = alike_player;
  return match;
}

}  // namespace quilby
