// Files on Windows: opened for their byte-range locks (windows_file.h), created, read whole,
// replaced even where the target exists or is held open, appended to, looked at and listed.
// Paths go to the system as UTF-16.
#pragma once

#include <string>

#include "platform/platform.h"
#include "platform/windows/windows_error.h"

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

}  // namespace od
