#include "data/locked_file.h"

#include <cstring>

namespace quilby {

std::optional<LockedFile> LockedFile::open(od::Files& files, const std::filesystem::path& path,
                                           Open mode, std::string& error, bool* missing) {
  od::Files::Mode how = mode == Open::ReadOnly    ? od::Files::Mode::Read
                        : mode == Open::CreateNew ? od::Files::Mode::CreateNew
                                                  : od::Files::Mode::ReadWrite;
  od::Files::Opened opened = files.open(path, how);
  if (missing) *missing = opened.missing;
  if (!opened.file) {
    error = opened.error;
    return std::nullopt;
  }
  bool shared = mode == Open::ReadOnly || mode == Open::ReadForSave;
  if (opened.file->lock(!shared, kLockWaitMs, error) != od::File::Lock::Held) return std::nullopt;
  return LockedFile(std::move(opened.file));
}

std::optional<std::size_t> LockedFile::size() {
  auto size = file_->size();
  if (!size) return std::nullopt;
  return static_cast<std::size_t>(*size);
}

bool LockedFile::write_changed(std::size_t offset, const std::uint8_t* before,
                               const std::uint8_t* after, std::size_t element, std::size_t count,
                               std::string& error) {
  for (std::size_t at = offset; at < offset + element * count; at += element) {
    if (std::memcmp(before + at, after + at, element) == 0) continue;
    if (!write_at(at, {after + at, element})) {
      error = "write failed";
      return false;
    }
  }
  return true;
}

bool LockedFile::sync(std::string& error) {
  if (file_->sync()) return true;
  error = "could not be flushed to disk";
  return false;
}

}  // namespace quilby
