// QUILBY.DAT: who has entered today.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "data/little_endian.h"
#include "data/locked_file.h"
#include "data/player_file.h"

namespace quilby {

struct tQuilby {
  le16 user[kMaxPlayers];  // 1: entered today; any other value: not
  le16 date;               // day of the month of the last roll-over
  std::uint8_t reserved[124];
};

inline constexpr std::size_t kLedgerSize = 526;
static_assert(sizeof(tQuilby) == kLedgerSize);
static_assert(offsetof(tQuilby, date) == 400);
static_assert(offsetof(tQuilby, reserved) == 402);

inline constexpr char kLedgerFileName[] = "QUILBY.DAT";

// The ledger as this visit holds it, and what its end still owes the file.
struct Ledger {
  // As the load found it, with the day's roll-over made in memory; after the admission, as the
  // file stood then.
  tQuilby record{};
  int today = 0;             // the visit's day of the month, from the clock at its start
  int loaded_date = 0;       // the day the file held at the load
  bool rolled_over = false;  // ... which was not today: the marks are another day's
  int admitted = -1;         // the player this visit marked in the file, or -1
  int day = 0;               // the ledger's day under which that mark was set
  bool withdrawn = false;    // the mark is to be cleared again (the entry question's N)
};

// Loads the ledger, creating it (whole, or not at all) when it does not exist, and clears the
// marks in memory when the day of the month has changed. False, with the reason, when it can be
// neither opened for writing nor created, or is a symbolic link.
bool load_ledger(Storage& storage, const std::filesystem::path& dir, int today, Ledger& ledger,
                 std::string& error);

enum class Admission { Admitted, AlreadyEntered, Failed };

// The daily gate, under the ledger's exclusive lock: reads the player's mark in the file and,
// unless it is 1, sets it there at once, so that a second visit of the same player on another
// node meets the gate while this one still runs. A file still of the day the load found is
// rolled over to today first; one that another node has moved on since is taken as it is.
// Failed, with the reason, when the mark cannot be read or written.
Admission admit(Storage& storage, const std::filesystem::path& dir, Ledger& ledger, int player,
                std::string& error);

// What the end of the visit owes the file: a withdrawn mark cleared, on the day it was set; or,
// when nobody was admitted, the load's roll-over, unless another node has rolled the file over
// since. Never moves the file's day away from a later one, and never touches a mark of a day
// that is not the visit's own.
bool save_ledger(Storage& storage, const std::filesystem::path& dir, const Ledger& ledger,
                 std::string& error);

}  // namespace quilby
