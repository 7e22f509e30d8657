// Files on Windows: byte-range locks that every node and the host game see, reads and writes at
// offsets, and a replace that works when the target exists. Paths go to the system as UTF-16.
#pragma once

#include <string>

#include "platform/platform.h"

namespace od {

class WindowsFiles : public Files {
 public:
  Opened open(const std::filesystem::path& path, Mode mode, Links links) override;
  Created create(const std::filesystem::path& path, std::string_view bytes,
                 std::string& error) override;
  std::optional<std::string> read_whole(const std::filesystem::path& path, std::size_t limit,
                                        std::string& error) override;
  bool replace(const std::filesystem::path& path, std::string_view bytes,
               std::string& error) override;
  bool append(const std::filesystem::path& path, std::string_view bytes, Links links,
              std::string& error) override;
  Status status(const std::filesystem::path& path) override;
  std::vector<Entry> list(const std::filesystem::path& dir) override;
};

// The system's words for an error code of GetLastError() or WSAGetLastError(), without the
// trailing full stop and line end.
std::string windows_error_text(unsigned long code);

}  // namespace od
