// An open file on Windows: a try at the byte-range lock that every node and the host game see,
// reads and writes at offsets, its size and a flush to the disk. Included by the platform's own
// sources only.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

namespace od {

// One ReadFile or WriteFile moves at most this much.
inline constexpr std::size_t kChunk = 1u << 20;

// A handle closed when it goes, unless it was released first.
class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() {
    if (valid()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  bool close() {
    HANDLE h = release();
    return ::CloseHandle(h) != 0;
  }

 private:
  HANDLE h_;
};

class WindowsFile : public File {
 public:
  explicit WindowsFile(HANDLE h) : h_(h) {}
  ~WindowsFile() override { ::CloseHandle(h_); }  // closing drops the lock
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  Lock try_lock(bool exclusive, std::string& error) override;
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
  bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                std::string& error) override;
  std::optional<std::uint64_t> size() override;
  bool sync(std::string& error) override;

 private:
  HANDLE h_;
};

}  // namespace od
