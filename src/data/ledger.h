// QUILBY.DAT: who has entered today.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "data/little_endian.h"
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

// The ledger as this visit holds it, and what it needs to save without undoing other nodes.
struct Ledger {
  tQuilby record{};
  // The record right after the load and its roll-over: the save writes only what the visit
  // changed since then.
  tQuilby loaded{};
  bool rolled_over = false;
  int today = 0;
};

// Loads the ledger, creating it when it does not exist, and clears the marks when the day of
// the month has changed. False, with the reason, when it can be neither opened nor created.
bool load_ledger(od::Files& files, const std::filesystem::path& dir, int today, Ledger& ledger,
                 std::string& error);

// Writes the visit's changes over what the file holds now: the roll-over unless another node
// already made it today, and every mark this visit changed.
bool save_ledger(od::Files& files, const std::filesystem::path& dir, const Ledger& ledger,
                 std::string& error);

}  // namespace quilby
