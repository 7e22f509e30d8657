/*
 * Opens a data file, waits a bounded time for its lock and writes to it in small steps. The object
 * is handed out only once the lock is held, so no read or write through it can come before the
 * lock. Failed writes and flushes turn the system's reason into a message that callers put after
 * the path.
 */
#include "data/locked_file.h"

#include <algorithm>
#include <cstring>

namespace quilby {

std::optional<LockedFile> LockedFile::open(Storage& storage, const std::filesystem::path& path,
                                           Open mode, od::Files::Links links, std::string& error,
                                           bool* missing) {
  if (missing) *missing = false;
  if (storage.out_of_time()) {
    error = "the save's time ran out before it could be opened";
    return std::nullopt;
  }
  od::Files::Mode how = mode == Open::ReadOnly ? od::Files::Mode::Read : od::Files::Mode::ReadWrite;
  od::Files::Opened opened = storage.files.open(path, how, links);
  if (missing) *missing = opened.missing;
  if (!opened.file) {
    error = opened.error;
    return std::nullopt;
  }
  bool exclusive = mode == Open::ReadWrite;
  od::Clock& clock = storage.clock;
  // The nearer of two bounds ends the wait: at 10000 the lock's own bound is 15000, and a save's
  // deadline of 12000 brings it down to 12000.
  std::int64_t give_up = clock.monotonic_ms() + kLockWaitMs;
  if (storage.deadline_ms) give_up = std::min(give_up, *storage.deadline_ms);
  for (;;) {
    switch (opened.file->try_lock(exclusive, error)) {
      case od::File::Lock::Held:
        return LockedFile(std::move(opened.file));
      case od::File::Lock::Failed:
        error = "cannot be locked: " + error;
        return std::nullopt;
      case od::File::Lock::Busy:
        break;
    }
    std::int64_t left = give_up - clock.monotonic_ms();
    if (left <= 0) {
      error = "another node holds it locked";
      return std::nullopt;
    }
    // The last sleep is cut to the time left, so the lock is tried once more at the bound itself.
    clock.sleep(static_cast<int>(std::min<std::int64_t>(left, kLockRetryMs)));
  }
}

bool LockedFile::write_at(std::size_t offset, std::span<const std::uint8_t> bytes,
                          std::string& error) {
  std::string why;
  if (file_->write_at(offset, bytes, why)) return true;
  error = "cannot be written: " + why;
  return false;
}

std::optional<std::size_t> LockedFile::size() {
  auto size = file_->size();
  if (!size) return std::nullopt;
  return static_cast<std::size_t>(*size);
}

bool LockedFile::write_changed(std::size_t offset, const std::uint8_t* before,
                               const std::uint8_t* after, std::size_t element, std::size_t count,
                               std::string& error) {
  // Both pointers are to the start of the record, not to offset, as at counts from the start of
  // the file. For the ledger, 402 bytes in elements of 2 make 201 steps.
  for (std::size_t at = offset; at < offset + element * count; at += element) {
    if (std::memcmp(before + at, after + at, element) == 0) continue;
    if (!write_at(at, {after + at, element}, error)) return false;
  }
  return true;
}

bool LockedFile::sync(std::string& error) {
  std::string why;
  if (file_->sync(why)) return true;
  error = "could not be flushed to disk: " + why;
  return false;
}

}  // namespace quilby
