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

class LockedFile {
 public:
  // ReadForSave: read now and written at the end of the visit, so opened for writing too and
  // locked shared, as any read.
  enum class Open { ReadOnly, ReadForSave, ReadWrite, CreateNew };
  // How long a load or save waits for a lock another process holds before it gives up.
  static constexpr int kLockWaitMs = 5000;

  // Opens and locks the file (shared for ReadOnly and ReadForSave, exclusive otherwise). On
  // failure returns nothing and puts the reason in `error`; a missing file is reported by
  // `missing`.
  static std::optional<LockedFile> open(od::Files& files, const std::filesystem::path& path,
                                        Open mode, std::string& error, bool* missing = nullptr);

  // Reads up to `buffer.size()` bytes from `offset`; returns how many were read.
  std::size_t read_at(std::size_t offset, std::span<std::uint8_t> buffer) {
    return file_->read_at(offset, buffer);
  }
  bool write_at(std::size_t offset, std::span<const std::uint8_t> bytes) {
    return file_->write_at(offset, bytes);
  }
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
