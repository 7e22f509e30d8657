#include "toolkit/dropfile/dropfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "toolkit/dropfile/format.h"

namespace od::dropfile {
namespace {

namespace fs = std::filesystem;
using namespace detail;

// Drop files are a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileSize = 64 * 1024;

constexpr const Module* kModules[] = {&kDoor32Module,  &kDoorSysModule, &kDorinfoModule,
                                      &kChainModule,   &kSfDoorsModule, &kCallInfoModule,
                                      &kExitInfoModule};

// The spellings of DORINFOx.DEF for a node, the most common mapping first, DORINFO1.DEF last.
std::vector<std::string> dorinfo_names(std::uint16_t node) {
  std::vector<std::string> names;
  auto add = [&](const std::string& middle) {
    std::string name = "DORINFO" + middle + ".DEF";
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  if (node >= 1 && node <= 9) add(std::string(1, static_cast<char>('0' + node)));
  if (node == 10) add("0");
  if (node >= 11 && node <= 36) add(std::string(1, static_cast<char>('A' + node - 11)));
  if (node >= 10 && node <= 15) add(std::string(1, static_cast<char>('A' + node - 10)));
  if (node >= 10) add(std::to_string(node));
  add("1");
  return names;
}

std::optional<Format> format_of_name(std::string_view name) {
  for (const Module* module : kModules) {
    if (module->format != Format::Dorinfo && equals_without_case(name, module->name))
      return module->format;
  }
  // DORINFO, one to three digits or one letter, .DEF
  if (name.size() >= 12 && name.size() <= 14 && istarts_with(name, "DORINFO") &&
      equals_without_case(name.substr(name.size() - 4), ".DEF")) {
    std::string_view middle = name.substr(7, name.size() - 11);
    bool digits =
        std::all_of(middle.begin(), middle.end(), [](char c) { return c >= '0' && c <= '9'; });
    bool letter = middle.size() == 1 && ((middle[0] >= 'A' && middle[0] <= 'Z') ||
                                         (middle[0] >= 'a' && middle[0] <= 'z'));
    if (digits || letter) return Format::Dorinfo;
  }
  return std::nullopt;
}

// Files written this close together come from one start of a door: the fixed order then
// decides among them. A file older than the newest by more than this is left from an earlier
// caller (a BBS stopped during a door does not remove its drop file).
constexpr auto kWrittenTogether = std::chrono::seconds(10);

struct Entry {
  std::string name;
  fs::file_time_type written;
  bool regular = true;
};

// Every entry; those that are no regular file only serve to name what is wrong.
std::vector<Entry> entries_in(Files& files, const fs::path& dir) {
  std::vector<Entry> entries;
  for (Files::Entry& entry : files.list(dir)) {
    entries.push_back({std::move(entry.name), entry.regular ? entry.written : fs::file_time_type(),
                       entry.regular});
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

// The entry named `name` in any letter case; of two spellings the newer is this session's.
const Entry* entry_named(const std::vector<Entry>& entries, std::string_view name,
                         bool regular = true) {
  const Entry* best = nullptr;
  for (const Entry& entry : entries) {
    if (entry.regular == regular && equals_without_case(entry.name, name) &&
        (best == nullptr || entry.written > best->written)) {
      best = &entry;
    }
  }
  return best;
}

struct Candidate {
  std::vector<std::string> names;  // the spellings of one format, the preferred first
  Format format;
};

// The order in which a directory's drop files win when written together: the line and the
// caller's identity first, then the richer formats, then the rest.
std::vector<Candidate> candidates(std::uint16_t node, bool dorinfo_only) {
  std::vector<Candidate> order;
  if (!dorinfo_only) {
    order.push_back({{"DOOR32.SYS"}, Format::Door32});
    order.push_back({{"DOOR.SYS"}, Format::DoorSys});
    order.push_back({{"EXITINFO.BBS"}, Format::ExitInfo});
  }
  order.push_back({dorinfo_names(node), Format::Dorinfo});
  if (!dorinfo_only) {
    order.push_back({{"CHAIN.TXT"}, Format::Chain});
    order.push_back({{"SFDOORS.DAT"}, Format::SfDoors});
    order.push_back({{"CALLINFO.BBS"}, Format::CallInfo});
  }
  return order;
}

// The newest drop file, or of those written with it the first in order. The DORINFO files
// compete as one, the node's own spelling first: in a directory several nodes share, another
// node's newer DORINFO1.DEF is not this caller's.
std::optional<Found> search(Files& files, const fs::path& dir, std::uint16_t node,
                            bool dorinfo_only) {
  std::vector<Entry> entries = entries_in(files, dir);
  std::vector<std::pair<const Entry*, Format>> present;
  for (const Candidate& candidate : candidates(node, dorinfo_only)) {
    for (const std::string& name : candidate.names) {
      if (const Entry* entry = entry_named(entries, name)) {
        present.emplace_back(entry, candidate.format);
        break;
      }
    }
  }
  if (present.empty()) {
    // Something of a drop file's name that is no file: named, so the sysop learns what it is.
    for (const Candidate& candidate : candidates(node, dorinfo_only)) {
      for (const std::string& name : candidate.names) {
        if (const Entry* entry = entry_named(entries, name, false)) {
          return Found{dir / entry->name, candidate.format};
        }
      }
    }
    return std::nullopt;
  }
  fs::file_time_type newest = present.front().first->written;
  for (const auto& [entry, format] : present) newest = std::max(newest, entry->written);
  for (const auto& [entry, format] : present) {
    if (newest - entry->written <= kWrittenTogether) return Found{dir / entry->name, format};
  }
  return std::nullopt;  // not reached: the newest itself is within the window
}

struct FileBytes {
  std::string bytes;
  Error error;
};

FileBytes read_file(Files& files, const fs::path& path) {
  FileBytes result;
  std::string error;
  std::optional<std::string> bytes = files.read_whole(path, kMaxFileSize, error);
  if (!bytes) {
    result.error = error;
  } else if (bytes->size() > kMaxFileSize) {
    result.error =
        error_at(path.string(), "the file is larger than " + std::to_string(kMaxFileSize / 1024) +
                                    " KB, too large for a drop file.");
  } else {
    result.bytes = std::move(*bytes);
  }
  return result;
}

// EXITINFO.BBS usually comes with a DORINFO file of the same session, whose minutes left are
// the better figure and which has what an unknown record layout cannot give.
void merge_dorinfo(Files& files, const Found& found, std::size_t record_size, std::uint16_t node,
                   Caller& caller) {
  std::optional<Found> dorinfo = search(files, found.path.parent_path(), node, true);
  if (!dorinfo) return;
  FileBytes file = read_file(files, dorinfo->path);
  if (file.error) return;
  Parsed other = parse(Format::Dorinfo, file.bytes, dorinfo->path.string());
  if (!other.caller) return;
  if (exitinfo_layout_known(record_size)) {
    caller.time_limit = std::min(caller.time_limit, other.caller->time_limit);
    return;
  }
  caller.location = other.caller->location;
  caller.sysop_name = other.caller->sysop_name;
  caller.system_name = other.caller->system_name;
  caller.security = other.caller->security;
  caller.time_limit = other.caller->time_limit;
  caller.ansi = other.caller->ansi;
  caller.port = other.caller->port;
}

Parsed read_bytes(Files& files, const Found& found, std::string_view bytes, std::uint16_t node) {
  Parsed parsed = parse(found.format, bytes, found.path.string());
  if (!parsed.caller) return parsed;
  if (found.format == Format::ExitInfo)
    merge_dorinfo(files, found, bytes.size(), node, *parsed.caller);
  parsed.caller->dropfile = found.path;
  return parsed;
}

}  // namespace

namespace detail {

const Module& module_for(Format format) {
  for (const Module* module : kModules) {
    if (module->format == format) return *module;
  }
  return kDoor32Module;
}

}  // namespace detail

std::optional<Found> find(Files& files, const fs::path& place, const fs::path& start_dir,
                          std::uint16_t node) {
  fs::path where = place.empty() ? start_dir : start_dir / place;
  std::string name = where.filename().string();
  std::optional<Format> format = format_of_name(name);
  Files::Kind kind = files.kind(where);
  if (kind == Files::Kind::Directory) {
    if (std::optional<Found> found = search(files, where, node, false)) return found;
    // A directory in the drop file's place: reading it says what is wrong.
    if (format) return Found{where, *format};
    return std::nullopt;
  }
  if (!format) return std::nullopt;
  if (kind != Files::Kind::Missing) return Found{where, *format};
  // The name as given, in another letter case.
  fs::path dir = where.parent_path();
  std::vector<Entry> entries = entries_in(files, dir);
  const Entry* entry = entry_named(entries, name);
  if (entry == nullptr) entry = entry_named(entries, name, false);
  if (entry != nullptr) return Found{dir / entry->name, *format};
  return std::nullopt;
}

bool is_dropfile_name(std::string_view name) { return format_of_name(name).has_value(); }

std::string names_read() {
  return "DOOR32.SYS, DOOR.SYS, EXITINFO.BBS, DORINFO1.DEF (DORINFOx.DEF for node x), "
         "CHAIN.TXT, SFDOORS.DAT and CALLINFO.BBS";
}

Parsed read(Files& files, const Found& found, std::uint16_t node) {
  FileBytes file = read_file(files, found.path);
  if (file.error) return {std::nullopt, *file.error};
  return read_bytes(files, found, file.bytes, node);
}

Parsed parse(Format format, std::string_view bytes, std::string_view file_name) {
  const Module& module = module_for(format);
  Caller caller;
  if (Error error = module.parse(bytes, file_name, caller)) return {std::nullopt, *error};
  caller.info_type = module.info_type;
  return {std::move(caller), {}};
}

std::optional<std::string> write_back(Files& files, const Found& found, std::uint16_t node,
                                      std::chrono::minutes time_limit, int minutes_used) {
  const Module& module = module_for(found.format);
  if (module.write_back == nullptr) return std::nullopt;
  FileBytes file = read_file(files, found.path);
  if (file.error) return file.error;
  // What the door was given, to tell the time it granted or took from the time that passed.
  Parsed given = read_bytes(files, found, file.bytes, node);
  if (!given.caller) return "Not written back, the file has changed: " + given.error;
  TimeChange change;
  change.minutes_used = std::max(minutes_used, 0);
  change.minutes_granted = static_cast<int>((time_limit - given.caller->time_limit).count());
  std::optional<std::string> bytes = module.write_back(file.bytes, change);
  if (!bytes || *bytes == file.bytes) return std::nullopt;
  std::string error;
  if (!files.replace(found.path, *bytes, error)) return error;
  return std::nullopt;
}

}  // namespace od::dropfile
