// Files on a POSIX system: record locks that the host game and every node see, positioned reads
// and writes, and renames that replace.
#pragma once

#include "platform/platform.h"

namespace od {

class PosixFiles : public Files {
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
