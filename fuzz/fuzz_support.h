// Shared by the fuzz targets: a scratch directory per process and a check that stops the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fuzz {

// A broken invariant is a finding: abort, so libFuzzer (or the replay) keeps the input.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

// A directory of this process's own, removed when the process ends normally. Files are put
// in memory-backed storage when there is one, since every input is written and synced.
const std::filesystem::path& scratch_dir();

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
// The real files, as the door reads and writes them, and the real clock that times their locks.
od::Files& fuzz_files();
od::Clock& fuzz_clock();
std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

inline std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads the input front to back; past the end it yields zeros.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view bytes(std::size_t n) {
    n = n < size_ - at_ ? n : size_ - at_;
    std::string_view out(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return out;
  }
  std::string_view rest() { return bytes(size_ - at_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzz
