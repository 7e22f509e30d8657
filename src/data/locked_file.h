// A data file opened for one load or one save, under a whole-file lock so that other nodes and
// the host game never see it half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace quilby {

// What a load or a save reaches the outside through: the files, and the clock that times the
// waits for a lock and the bound of a whole save.
struct Storage {
  od::Files& files;
  od::Clock& clock;
  // The monotonic time by which the work must be done; unset: each lock's own bound only.
  std::optional<std::int64_t> deadline_ms{};

  bool out_of_time() { return deadline_ms && clock.monotonic_ms() >= *deadline_ms; }
};

class LockedFile {
 public:
  // ReadForSave: read now and written at the end of the visit, so opened for writing too and
  // locked shared, as any read.
  enum class Open { ReadOnly, ReadForSave, ReadWrite };
  // How long a load or save waits for a lock another process holds before it gives up.
  static constexpr int kLockWaitMs = 5000;
  // Between two attempts at such a lock.
  static constexpr int kLockRetryMs = 20;

  // Opens and locks the file (shared for ReadOnly and ReadForSave, exclusive for ReadWrite),
  // trying the lock again every kLockRetryMs for at most kLockWaitMs, and never past the
  // storage's deadline. On failure returns nothing and puts the reason in `error`; a missing
  // file is reported by `missing`.
  static std::optional<LockedFile> open(Storage& storage, const std::filesystem::path& path,
                                        Open mode, od::Files::Links links, std::string& error,
                                        bool* missing = nullptr);

  // Reads up to `buffer.size()` bytes from `offset`; returns how many were read.
  std::size_t read_at(std::size_t offset, std::span<std::uint8_t> buffer) {
    return file_->read_at(offset, buffer);
  }
  // False, with the system's reason.
  bool write_at(std::size_t offset, std::span<const std::uint8_t> bytes, std::string& error);
  std::optional<std::size_t> size();
  // Writes, one write each, the `count` elements of `element` bytes from `offset` whose bytes in
  // `after` differ from `before`: a door killed mid-save leaves each element old or new. False,
  // with the reason.
  bool write_changed(std::size_t offset, const std::uint8_t* before, const std::uint8_t* after,
                     std::size_t element, std::size_t count, std::string& error);
  // Flushes to disk, before the lock goes; false, with the reason.
  bool sync(std::string& error);

 private:
  explicit LockedFile(std::unique_ptr<od::File> file) : file_(std::move(file)) {}
  std::unique_ptr<od::File> file_;
};

}  // namespace quilby
