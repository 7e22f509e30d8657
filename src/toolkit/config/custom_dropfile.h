// A drop file in the sysop's own format, described line by line in the configuration file
// (CustomFileName, CustomFileLine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "toolkit/caller.h"

namespace od::config {

// What one line of the file holds, in the order of the words sysops have always written.
enum class CustomLine : std::uint8_t {
  Ignore,
  ComPort,
  FossilPort,
  ModemBps,
  LocalMode,
  UserName,
  UserFirstName,
  UserLastName,
  Alias,
  HoursLeft,
  MinutesLeft,
  SecondsLeft,
  Ansi,
  Avatar,
  PagePausing,
  ScreenLength,
  ScreenClearing,
  Security,
  City,
  Node,
  SysopName,
  SysopFirstName,
  SysopLastName,
  SystemName,
  Rip,
};

// The line type a CustomFileLine word names, in any letter case; Ignore for a word that names
// none (its line is used up all the same).
CustomLine custom_line_named(std::string_view word);

// What the configuration file said about the custom drop file.
struct CustomDropfile {
  struct Candidate {
    std::string name;                    // CustomFileName's value
    std::optional<std::string> bbs_dir;  // BBSDir as it stood then: looked in first
    std::size_t first_line = 0;          // the entry of `lines` that the file's first line answers
    bool operator==(const Candidate&) const = default;
  };
  // The files named, in order; the first that can be read is the custom drop file, and the
  // names after it are ignored.
  std::vector<Candidate> candidates;
  std::vector<CustomLine> lines;  // every CustomFileLine, in order
  bool operator==(const CustomDropfile&) const = default;
};

// The caller that a custom drop file's bytes describe, line by line as `lines` says. A caller
// given no time has 30 minutes; one given no port is a local session (rate 0).
Caller parse_custom_dropfile(std::string_view bytes, std::span<const CustomLine> lines);

// Where the search for the file looks besides the directory of the drop-file place.
struct CustomSearch {
  Files& files;
  std::filesystem::path current_dir;
  std::function<std::optional<std::string>(std::string_view)> getenv;
};

// The caller of the first candidate that can be read, or nothing. Each is looked for in the
// directory of its drop-file place (BBSDir, else `command_line_place`), in the current directory,
// then in the directories named by RA, QUICK, PCB and BBS; names match without regard to case.
std::optional<Caller> read_custom_dropfile(const CustomDropfile& custom,
                                           std::string_view command_line_place,
                                           const CustomSearch& search);

}  // namespace od::config
