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

std::filesystem::path ledger_path(const std::filesystem::path& dir) {
  return dir / kLedgerFileName;
}

// The ledger under the exclusive lock of a write: a link in its place is refused.
std::optional<LockedFile> open_for_writing(Storage& storage, const std::filesystem::path& path,
                                           std::string& error) {
  return LockedFile::open(storage, path, LockedFile::Open::ReadWrite, od::Files::Links::Refuse,
                          error);
}

// Reads the record as the file holds it now; a short file leaves zeros. Nothing when its size
// cannot be told.
std::optional<std::size_t> read_now(LockedFile& file, tQuilby& now) {
  now = tQuilby{};
  auto size = file.size();
  if (!size) return std::nullopt;
  file.read_at(0, {bytes_of(now), kLedgerSize});
  return size;
}

// Writes what differs between `now` (the file's bytes) and `after`, each 16-bit mark and the
// date alone; a short file is made a whole record, as there is no old value to keep in its
// missing part. Then flushes.
bool write_record(LockedFile& file, std::size_t size, tQuilby& now, tQuilby& after,
                  std::string& error) {
  bool written = size < kLedgerSize
                     ? file.write_at(0, {bytes_of(after), kLedgerSize}, error)
                     : file.write_changed(0, bytes_of(now), bytes_of(after), sizeof(le16),
                                          offsetof(tQuilby, reserved) / sizeof(le16), error);
  return written && file.sync(error);
}

}  // namespace

bool load_ledger(Storage& storage, const std::filesystem::path& dir, int today, Ledger& ledger,
                 std::string& error) {
  std::filesystem::path path = ledger_path(dir);
  ledger = Ledger{};
  ledger.today = today;
  for (int attempt = 0; attempt < 2; ++attempt) {
    bool missing = false;
    if (auto file = LockedFile::open(storage, path, LockedFile::Open::ReadForSave,
                                     od::Files::Links::Refuse, error, &missing)) {
      file->read_at(0, {bytes_of(ledger.record), kLedgerSize});  // a short file leaves zeros
      break;
    }
    if (!missing) {
      error = path.string() + ": " + error;
      return false;
    }
    // Whole or not at all, and exclusively: two nodes starting at once must not empty each
    // other's new file, and a full disk must not leave an empty one behind.
    tQuilby fresh{};
    roll_over(fresh, today);
    std::string why;
    od::Files::Created created =
        storage.files.create(path, {reinterpret_cast<const char*>(&fresh), kLedgerSize}, why);
    if (created == od::Files::Created::Created) {
      ledger.record = fresh;
      break;
    }
    if (created == od::Files::Created::Failed || attempt == 1) {
      error = path.string() + ": cannot be created: " + why;
      return false;
    }
  }
  ledger.loaded_date = ledger.record.date;
  if (ledger.record.date != today) {
    roll_over(ledger.record, today);
    ledger.rolled_over = true;
  }
  return true;
}

Admission admit(Storage& storage, const std::filesystem::path& dir, Ledger& ledger, int player,
                std::string& error) {
  std::filesystem::path path = ledger_path(dir);
  auto file = open_for_writing(storage, path, error);
  if (!file) {
    error = path.string() + ": " + error;
    return Admission::Failed;
  }
  tQuilby now;
  auto size = read_now(*file, now);
  if (!size) {
    error = path.string() + ": its size cannot be told";
    return Admission::Failed;
  }
  tQuilby after = now;
  int day = now.date;
  if (now.date != ledger.today && now.date == ledger.loaded_date) {
    // Still the day the load found: nobody has rolled it over since, so this visit does.
    roll_over(after, ledger.today);
    day = ledger.today;
  } else if (after.user[player] == 1) {
    ledger.record = now;
    return Admission::AlreadyEntered;
  }
  after.user[player] = 1;
  if (!write_record(*file, *size, now, after, error)) {
    error = path.string() + ": " + error;
    return Admission::Failed;
  }
  ledger.record = after;
  ledger.admitted = player;
  ledger.day = day;
  return Admission::Admitted;
}

bool save_ledger(Storage& storage, const std::filesystem::path& dir, const Ledger& ledger,
                 std::string& error) {
  bool withdraw = ledger.admitted >= 0 && ledger.withdrawn;
  bool roll = ledger.admitted < 0 && ledger.rolled_over;
  if (!withdraw && !roll) return true;
  std::filesystem::path path = ledger_path(dir);
  auto file = open_for_writing(storage, path, error);
  if (!file) {
    error = path.string() + ": " + error;
    return false;
  }
  tQuilby now;
  auto size = read_now(*file, now);
  if (!size) {
    error = path.string() + ": its size cannot be told";
    return false;
  }
  tQuilby after = now;
  if (withdraw) {
    // On another day the marks are that day's, not this visit's.
    if (now.date != ledger.day || now.user[ledger.admitted] != 1) return true;
    after.user[ledger.admitted] = 0;
  } else {
    // Moved since the load: another node rolled it over, to today or to a later day.
    if (now.date != ledger.loaded_date) return true;
    roll_over(after, ledger.today);
  }
  if (!write_record(*file, *size, now, after, error)) {
    error = path.string() + ": " + error;
    return false;
  }
  return true;
}

}  // namespace quilby
