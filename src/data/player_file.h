// PLAYER.DAT: the host game's whole data set in one record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/little_endian.h"
#include "data/locked_file.h"
#include "platform/platform.h"

namespace quilby {

inline constexpr int kMaxPlayers = 200;

struct file_struct {
  char user[kMaxPlayers][36];
  le16 num_users;
  le16 oldman[kMaxPlayers];
  le16 date;
  le16 charisma[kMaxPlayers];
  le16 talked[kMaxPlayers];
  le16 Girl[kMaxPlayers];
  le16 Step[kMaxPlayers];
  le16 Sex[kMaxPlayers];
  le32 Ontech[kMaxPlayers];
  le32 Totpoint[kMaxPlayers];
  le32 Level[kMaxPlayers];
  le32 Weapon_power[kMaxPlayers];
  le32 Hitpoint[kMaxPlayers];
  le32 Fight_user[kMaxPlayers];
  le32 Fights[kMaxPlayers];
  le32 Healings[kMaxPlayers];
  le32 Race[kMaxPlayers];
  le32 Special[kMaxPlayers];
  le32 Strength[kMaxPlayers];
  le32 Defense[kMaxPlayers];
  le32 House[kMaxPlayers];
  le32 Hitperc[kMaxPlayers];
  le32 Played[kMaxPlayers];
  le32 Broken[kMaxPlayers];
  le32 Exper[kMaxPlayers];
  le32 Money[kMaxPlayers];
  le32 Inbank[kMaxPlayers];
  le32 Loan[kMaxPlayers];
  le32 Arena[kMaxPlayers];
  char char_name[kMaxPlayers][19];
  char Weapon_name[kMaxPlayers][30];
  char Gang_name[kMaxPlayers][19];
  char Belt[kMaxPlayers][30];
  le16 num_gangs;
  le16 num_race;
  le32 Hitgain[100];
  le32 Stgain[100];
  le32 Defgain[100];
  char user_class[100][20];
  le32 Gang_number[kMaxPlayers];
  char Name_of_Gang[100][19];
  char Pass_of_Gang[100][19];
  char Name_of_Weap[21][30];
  char Converse[10][81];
  char con_name[10][19];
  le16 Pow_of_Weap[21];
  le32 Cost_of_Weap[21];
  std::uint8_t reserved[74];
  le16 Best_Gang;
  le32 Pricetech[35];
  char TechName[35][36];
  le32 Techgain[35];
  le16 Deleted;
  le16 AllFights;
  le16 PlayFights;
  le16 StartMoney;
  char Bulletin[50];
};

inline constexpr std::size_t kPlayerFileSize = 57238;
static_assert(sizeof(file_struct) == kPlayerFileSize);
static_assert(alignof(file_struct) == 1);
static_assert(offsetof(file_struct, num_users) == 7200);
static_assert(offsetof(file_struct, charisma) == 7604);
static_assert(offsetof(file_struct, Ontech) == 9604);
static_assert(offsetof(file_struct, Totpoint) == 10404);
static_assert(offsetof(file_struct, Level) == 11204);
static_assert(offsetof(file_struct, Hitpoint) == 12804);
static_assert(offsetof(file_struct, Strength) == 17604);
static_assert(offsetof(file_struct, Defense) == 18404);
static_assert(offsetof(file_struct, Exper) == 22404);
static_assert(offsetof(file_struct, Money) == 23204);
static_assert(offsetof(file_struct, char_name) == 26404);
static_assert(offsetof(file_struct, Belt) == 40004);
static_assert(offsetof(file_struct, num_gangs) == 46004);
static_assert(offsetof(file_struct, Hitgain) == 46008);
static_assert(offsetof(file_struct, user_class) == 47208);
static_assert(offsetof(file_struct, Gang_number) == 49208);
static_assert(offsetof(file_struct, Name_of_Weap) == 53808);
static_assert(offsetof(file_struct, Converse) == 54438);
static_assert(offsetof(file_struct, Pow_of_Weap) == 55438);
static_assert(offsetof(file_struct, Cost_of_Weap) == 55480);
static_assert(offsetof(file_struct, reserved) == 55564);
static_assert(offsetof(file_struct, Best_Gang) == 55638);
static_assert(offsetof(file_struct, TechName) == 55780);
static_assert(offsetof(file_struct, Techgain) == 57040);
static_assert(offsetof(file_struct, Deleted) == 57180);
static_assert(offsetof(file_struct, Bulletin) == 57188);

inline constexpr char kPlayerFileName[] = "PLAYER.DAT";

}  // namespace quilby

namespace quilby {

// Loads the whole record; false, with the reason, when the file is missing, unreadable or short.
// Opened for writing too, unless `read_only` (a sysop's tool that only shows it).
bool load_player_file(Storage& storage, const std::filesystem::path& dir, file_struct& record,
                      std::string& error, bool read_only = false);

// One field of the record as the file holds it: `count` elements of `element` bytes from
// `offset`. Elements are the units of a save: each is written whole or not at all.
struct FieldLayout {
  const char* name;
  std::size_t offset;
  std::size_t element;
  std::size_t count;
  bool number;  // each element a signed integer of `element` bytes; otherwise text or bytes
};

// Every field in file order; together they cover each byte of the record once.
std::span<const FieldLayout> player_file_layout();

// A number the visit changed, and what the save made of it.
struct SavedNumber {
  const FieldLayout* field;
  int index;            // the element: in a per-player field, the player's number
  std::int32_t loaded;  // as the visit loaded it
  std::int32_t meant;   // as the visit left it
  std::int32_t found;   // in the file under the save's lock: another process may have moved it
  std::int32_t saved;   // found plus the visit's own difference, held to the field's range
  bool written;         // false: lost, and `found` and `saved` mean nothing
};

struct PlayerSave {
  std::vector<SavedNumber> numbers;  // in file order
  std::string error;                 // why the save failed; empty when it did not
  bool ok() const { return error.empty(); }
};

// Every number the visit changed, as a save that has not run yet holds it: found and saved as
// loaded and meant, nothing written.
std::vector<SavedNumber> changed_numbers(const file_struct& loaded, const file_struct& current);

// Adds into the file, under an exclusive lock, the visit's own difference to every number it
// changed (the current value in the file plus the change, so what other nodes or the host game
// added meanwhile stays), each element in one write, then flushes. A text or other byte element
// the visit changed is written as the visit left it. Elements the visit did not change are not
// written; a visit that changed nothing writes nothing.
PlayerSave save_player_file(Storage& storage, const std::filesystem::path& dir,
                            const file_struct& loaded, const file_struct& current);

struct PlayerMatch {
  int player = -1;  // the caller's player number, or -1 for nobody
  // When no name matches exactly: the players whose name matches without regard to letter
  // case. One is the caller; with 0 nobody is alike, with 2 or more the name tells none apart.
  int case_matches = 0;
};

// The caller's player: names are compared within their 36 bytes, and only the first
// min(num_users, 200) entries are players. The first exact match wins; without one, the one
// player whose name differs only in ASCII letter case (BBS user names are unique regardless of
// case, but some BBSes write them in capitals).
PlayerMatch find_player(const file_struct& record, std::string_view name);

}  // namespace quilby
