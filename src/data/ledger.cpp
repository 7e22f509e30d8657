#include "data/ledger.h"

#include <cstddef>
#include <cstring>

#include "data/locked_file.h"

namespace quilby {
namespace {

std::uint8_t* bytes_of(tQuilby& record) { return reinterpret_cast<std::uint8_t*>(&record); }

void roll_over(tQuilby& record, int today) {
  for (le16& mark : record.user) mark = 0;
  record.date = static_cast<std::int16_t>(today);
}

}  // namespace

bool load_ledger(od::Files& files, const std::filesystem::path& dir, int today, Ledger& ledger,
                 std::string& error) {
  std::filesystem::path path = dir / kLedgerFileName;
  ledger = Ledger{};
  ledger.today = today;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool missing = false;
    if (auto file = LockedFile::open(files, path, LockedFile::Open::ReadWrite, error, &missing)) {
      file->read_at(0, {bytes_of(ledger.record), kLedgerSize});  // a short file leaves zeros
      break;
    }
    if (!missing) {
      error = path.string() + ": " + error;
      return false;
    }
    // Exclusive creation: two nodes starting at once must not empty each other's new file.
    if (auto file = LockedFile::open(files, path, LockedFile::Open::CreateNew, error)) {
      roll_over(ledger.record, today);
      if (!file->write_at(0, {bytes_of(ledger.record), kLedgerSize}) || !file->sync(error)) {
        error = path.string() + ": could not be written";
        return false;
      }
      break;
    }
    if (attempt == 1 || files.kind(path) == od::Files::Kind::Missing) {
      error = path.string() + ": cannot be created: " + error;
      return false;
    }
  }
  if (ledger.record.date != today) {
    roll_over(ledger.record, today);
    ledger.rolled_over = true;
  }
  ledger.loaded = ledger.record;
  return true;
}

bool save_ledger(od::Files& files, const std::filesystem::path& dir, const Ledger& ledger,
                 std::string& error) {
  std::filesystem::path path = dir / kLedgerFileName;
  auto file = LockedFile::open(files, path, LockedFile::Open::ReadWrite, error);
  if (!file) {
    error = path.string() + ": " + error + "; the visit's marks are not saved";
    return false;
  }
  tQuilby now{};
  file->read_at(0, {bytes_of(now), kLedgerSize});
  tQuilby merged = now;
  if (ledger.rolled_over && merged.date != ledger.today) roll_over(merged, ledger.today);
  for (int i = 0; i < kMaxPlayers; ++i) {
    if (ledger.record.user[i] != ledger.loaded.user[i]) merged.user[i] = ledger.record.user[i];
  }
  auto size = file->size();
  bool written;
  if (size && *size < kLedgerSize) {
    // A short ledger is made whole once; there is no old value to keep in its missing part.
    written = file->write_at(0, {bytes_of(merged), kLedgerSize});
    if (!written) error = "write failed";
  } else {
    if (std::memcmp(&merged, &now, kLedgerSize) == 0) return true;
    // The marks and the date, each 16 bits, are written one by one; the reserved block never
    // changes.
    written = file->write_changed(0, bytes_of(now), bytes_of(merged), sizeof(le16),
                                  offsetof(tQuilby, reserved) / sizeof(le16), error);
  }
  if (!written || !file->sync(error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace quilby
