// A file system in memory, for tests of what the door does with its files that need no real
// disk: locks held by "another node", a disk that fills up, files that cannot be written.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/platform.h"

namespace test {

class MemoryFiles : public od::Files {
 public:
  struct Node {
    std::string bytes;
    bool read_only = false;
    std::filesystem::file_time_type written{};
    int shared_holders = 0;
    bool exclusive_holder = false;
  };

  // A lock another process holds until the returned object is gone.
  class Held {
   public:
    Held(std::shared_ptr<Node> node, bool exclusive)
        : node_(std::move(node)), exclusive_(exclusive) {}
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    std::shared_ptr<Node> node_;
    bool exclusive_;
  };

  void put(const std::filesystem::path& path, std::string bytes);
  void make_dir(const std::filesystem::path& path) { dirs_.insert(path.lexically_normal()); }
  std::shared_ptr<Node> node(const std::filesystem::path& path);
  std::string get(const std::filesystem::path& path);
  bool exists(const std::filesystem::path& path) { return node(path) != nullptr; }
  std::unique_ptr<Held> hold_lock(const std::filesystem::path& path, bool exclusive);

  // Writes after this many more succeed fail, as on a full disk; -1 never.
  int writes_left = -1;
  // Every attempt at a lock that another holder kept.
  int busy_locks = 0;
  // Runs before every write of a data file, with its path: a disk that stalls meanwhile, or that
  // refuses this one write (false) as a full disk does.
  std::function<bool(const std::filesystem::path&)> on_write;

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

 private:
  friend class MemoryFile;
  bool may_write();
  std::map<std::filesystem::path, std::shared_ptr<Node>> files_;
  std::set<std::filesystem::path> dirs_;
};

}  // namespace test
