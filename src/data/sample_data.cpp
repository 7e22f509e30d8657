/*
 * Fills a record in memory by appending players one at a time, with num_users as both the count
 * and the next free index.
 */
#include "data/sample_data.h"

#include <algorithm>
#include <cstring>

namespace quilby {
namespace {

template <std::size_t N>
void put_text(char (&field)[N], std::string_view text) {
  // Longer text is cut to leave room for the terminator: a 19-byte char_name keeps at most 18.
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

bool add_player(file_struct& record, const SamplePlayer& player) {
  int i = record.num_users;
  // Tested before any write, so a refused player leaves the record as it was.
  if (i < 0 || i >= kMaxPlayers) return false;
  put_text(record.user[i], player.name);
  put_text(record.char_name[i], player.char_name);
  record.Level[i] = player.level;
  record.Hitpoint[i] = player.hitpoint;
  record.Totpoint[i] = player.hitpoint;
  record.Strength[i] = player.strength;
  record.Defense[i] = player.defense;
  record.Money[i] = player.money;
  record.Exper[i] = player.level * 1000;
  record.charisma[i] = 10;
  put_text(record.Weapon_name[i], "Bare Hands");
  put_text(record.Belt[i], "White Belt");
  record.num_users = static_cast<std::int16_t>(i + 1);
  return true;
}

std::unique_ptr<file_struct> make_sample_record() {
  auto record = std::make_unique<file_struct>();
  // Zeroes num_users too, so the first player lands in entry 0.
  std::memset(record.get(), 0, sizeof *record);
  for (const SamplePlayer& player : kSamplePlayers) add_player(*record, player);
  put_text(record->Bulletin, "Welcome to Vired Izur!");
  record->StartMoney = 100;
  return record;
}

}  // namespace quilby
