/*
 * Answers the file interface from a map of normalised paths to shared nodes, with directories kept
 * in a set of their own. An opened file holds a share of its node, so its reads, writes and locks
 * act on the same bytes and holder counts that tests reach through node(), get() and hold_lock().
 * Writes through open files, create, replace and append all draw on the one budget in writes_left,
 * which is how a disk fills up at a chosen moment.
 */
#include "support/memory_files.h"

#include <algorithm>
#include <cstring>

namespace test {

constexpr char kDiskFull[] = "No space left on device";

// One open handle. It keeps a plain reference to the MemoryFiles, which must outlive it, but
// shares ownership of the node, which therefore survives being replaced in the map.
class MemoryFile : public od::File {
 public:
  MemoryFile(MemoryFiles& files, std::filesystem::path path,
             std::shared_ptr<MemoryFiles::Node> node, bool writable)
      : files_(files), path_(std::move(path)), node_(std::move(node)), writable_(writable) {}
  // The node outlives the handle, so a lock not given back here would block later handles.
  ~MemoryFile() override { unlock(); }

  Lock try_lock(bool exclusive, std::string& /*error*/) override {
    // Shared holders can coexist, while an exclusive lock needs the node to have no holder at all.
    bool free = exclusive ? !node_->exclusive_holder && node_->shared_holders == 0
                          : !node_->exclusive_holder;
    if (!free) {
      ++files_.busy_locks;
      return Lock::Busy;
    }
    (exclusive ? locked_exclusive_ : locked_shared_) = true;
    if (exclusive) {
      node_->exclusive_holder = true;
    } else {
      ++node_->shared_holders;
    }
    return Lock::Held;
  }

  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // Besides reporting the end of the file, this keeps the subtraction below from wrapping. With
    // 10 bytes stored, reading 4 at offset 8 returns 2.
    if (offset >= node_->bytes.size()) return 0;
    std::size_t n = std::min<std::size_t>(buffer.size(), node_->bytes.size() - offset);
    std::memcpy(buffer.data(), node_->bytes.data() + offset, n);
    return n;
  }

  bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                std::string& error) override {
    // The hook runs before the other checks, so it also sees attempts on a handle opened for
    // reading.
    bool refused = files_.on_write && !files_.on_write(path_);
    if (!writable_) {
      error = "Bad file descriptor";
      return false;
    }
    // A write the hook refused does not reach may_write and so costs nothing from writes_left.
    if (refused || !files_.may_write()) {
      error = kDiskFull;
      return false;
    }
    // Writing past the end fills the gap with zero bytes: 2 bytes at offset 6 of a 4-byte file
    // make it 8 long, with bytes 4 and 5 zero.
    if (node_->bytes.size() < offset + bytes.size()) node_->bytes.resize(offset + bytes.size());
    std::memcpy(node_->bytes.data() + offset, bytes.data(), bytes.size());
    return true;
  }

  std::optional<std::uint64_t> size() override { return node_->bytes.size(); }
  bool sync(std::string& /*error*/) override { return true; }

 private:
  void unlock() {
    if (locked_exclusive_) node_->exclusive_holder = false;
    if (locked_shared_) --node_->shared_holders;
    locked_exclusive_ = locked_shared_ = false;
  }
  MemoryFiles& files_;
  std::filesystem::path path_;
  std::shared_ptr<MemoryFiles::Node> node_;
  bool writable_;
  bool locked_exclusive_ = false;
  bool locked_shared_ = false;
};

MemoryFiles::Held::~Held() {
  if (exclusive_) {
    node_->exclusive_holder = false;
  } else {
    --node_->shared_holders;
  }
}

void MemoryFiles::put(const std::filesystem::path& path, std::string bytes) {
  auto node = std::make_shared<Node>();
  node->bytes = std::move(bytes);
  node->written = std::filesystem::file_time_type::clock::now();
  // This puts a new node in place of any old one. Handles and locks on the old node stay with it
  // and do not affect the new file. Neither writes_left nor the parent directory is consulted.
  files_[path.lexically_normal()] = std::move(node);
}

std::shared_ptr<MemoryFiles::Node> MemoryFiles::node(const std::filesystem::path& path) {
  // Normalising makes "a/./b" and "a/b" the same file.
  auto it = files_.find(path.lexically_normal());
  return it == files_.end() ? nullptr : it->second;
}

std::string MemoryFiles::get(const std::filesystem::path& path) {
  auto found = node(path);
  // A missing file and an empty one both give an empty string; exists() tells them apart.
  return found ? found->bytes : std::string();
}

std::unique_ptr<MemoryFiles::Held> MemoryFiles::hold_lock(const std::filesystem::path& path,
                                                          bool exclusive) {
  auto found = node(path);
  if (!found) return nullptr;
  // The lock is imposed without looking at who already holds one. The caller must keep the
  // returned object, since its destructor releases the lock.
  if (exclusive) {
    found->exclusive_holder = true;
  } else {
    ++found->shared_holders;
  }
  return std::make_unique<Held>(found, exclusive);
}

bool MemoryFiles::may_write() {
  // With writes_left at 2, two writes succeed and the rest fail. A negative value is never counted
  // down, so it sets no limit.
  if (writes_left == 0) return false;
  if (writes_left > 0) --writes_left;
  return true;
}

od::Files::Opened MemoryFiles::open(const std::filesystem::path& path, Mode mode, Links /*links*/) {
  Opened opened;
  auto found = node(path);
  if (dirs_.count(path.lexically_normal())) {
    opened.error = "not a regular file";
    return opened;
  }
  if (!found) {
    opened.missing = true;
    opened.error = "No such file or directory";
    return opened;
  }
  // A read-only file is refused at opening, not at the first write.
  if (mode != Mode::Read && found->read_only) {
    opened.error = "Permission denied";
    return opened;
  }
  opened.file = std::make_unique<MemoryFile>(*this, path, found, mode != Mode::Read);
  return opened;
}

od::Files::Created MemoryFiles::create(const std::filesystem::path& path, std::string_view bytes,
                                       std::string& error) {
  if (node(path) || dirs_.count(path.lexically_normal())) return Created::Exists;
  // The parent must have been added with make_dir; put() does not add it.
  if (!dirs_.count(path.parent_path().lexically_normal())) {
    error = "No such file or directory";
    return Created::Failed;
  }
  if (!may_write()) {
    error = kDiskFull;
    return Created::Failed;
  }
  put(path, std::string(bytes));
  return Created::Created;
}

std::optional<std::string> MemoryFiles::read_whole(const std::filesystem::path& path,
                                                   std::size_t limit, std::string& error) {
  auto found = node(path);
  if (!found) {
    error = "Cannot read " + path.string() + ": No such file or directory.";
    return std::nullopt;
  }
  // One byte beyond the limit is returned so that the caller can see the file is too long: with a
  // limit of 10, a 25-byte file gives 11 bytes.
  return found->bytes.substr(0, limit + 1);
}

bool MemoryFiles::replace(const std::filesystem::path& path, std::string_view bytes,
                          std::string& error) {
  auto found = node(path);
  if (!found || !may_write()) {
    error = "Cannot write back " + path.string() + ".";
    return false;
  }
  // The node is kept and only its contents change, so open handles see the new bytes and locks
  // stay in force, unlike after put().
  found->bytes = std::string(bytes);
  found->written = std::filesystem::file_time_type::clock::now();
  return true;
}

bool MemoryFiles::append(const std::filesystem::path& path, std::string_view bytes, Links /*links*/,
                         std::string& error) {
  if (!dirs_.count(path.parent_path().lexically_normal())) {
    error = "No such file or directory";
    return false;
  }
  if (!may_write()) {
    error = kDiskFull;
    return false;
  }
  // The first append creates the file. It costs one write in all, because put() takes nothing from
  // the budget.
  if (!node(path)) put(path, {});
  node(path)->bytes += bytes;
  return true;
}

od::Files::Status MemoryFiles::status(const std::filesystem::path& path) {
  if (dirs_.count(path.lexically_normal())) return {Kind::Directory, {}};
  return {node(path) ? Kind::Regular : Kind::Missing, {}};
}

std::vector<od::Files::Entry> MemoryFiles::list(const std::filesystem::path& dir) {
  std::vector<Entry> entries;
  for (const auto& [path, node] : files_) {
    // Only direct children match: listing "a" finds "a/b" but not "a/b/c".
    if (path.parent_path() == dir.lexically_normal()) {
      entries.push_back({path.filename().string(), true, node->written});
    }
  }
  for (const auto& sub : dirs_) {
    if (sub.parent_path() == dir.lexically_normal()) entries.push_back({sub.filename().string()});
  }
  return entries;
}

}  // namespace test
