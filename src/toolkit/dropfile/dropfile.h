// The classic drop files: finding one, reading the caller from it, and writing back what the BBS
// reads when the door ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "toolkit/caller.h"

namespace od::dropfile {

enum class Format { Door32, DoorSys, Dorinfo, Chain, SfDoors, CallInfo, ExitInfo };

struct Found {
  std::filesystem::path path;
  Format format;
};

// `place` names the drop file itself or its directory; empty means `start_dir`, and a relative
// place starts there. Names match without regard to case; DORINFOx.DEF follows `node`. Of several
// files in one directory the newest wins; of those written with it (within a few seconds) the
// first of DOOR32.SYS, DOOR.SYS, EXITINFO.BBS, DORINFOx.DEF, CHAIN.TXT, SFDOORS.DAT,
// CALLINFO.BBS. Something of a drop file's name that is no regular file is found too, so that
// reading it names the problem.
std::optional<Found> find(Files& files, const std::filesystem::path& place,
                          const std::filesystem::path& start_dir, std::uint16_t node);

// What a reader makes of a file: the caller it describes, or what is wrong with it (a text for
// the local console).
struct Parsed {
  std::optional<Caller> caller;
  std::string error;  // when there is no caller
};

// Whether a file of this name is read as a drop file (in any letter case), and the names read,
// in words for a message: "DOOR32.SYS, DOOR.SYS, ... and CALLINFO.BBS".
bool is_dropfile_name(std::string_view name);
std::string names_read();

// The caller the bytes of a file of `format` describe; pure, so every format is tested without
// files. `file_name` only names the file in the error.
Parsed parse(Format format, std::string_view bytes, std::string_view file_name);

// Reads the file. EXITINFO.BBS also takes the smaller time left, and what an unknown record
// layout lacks, from the DORINFO file of `node` beside it. The caller's `dropfile` is the path.
Parsed read(Files& files, const Found& found, std::uint16_t node);

// Writes back what the format provides for (time used at least): DOOR.SYS its seconds and
// minutes left, EXITINFO.BBS its minutes left and used today; the others are never read back by
// a BBS and stay untouched. `time_limit` is the caller's at the end, so the difference from the
// file's own is time the door granted or took. The file is replaced whole through a temporary
// file beside it.
std::optional<std::string> write_back(Files& files, const Found& found, std::uint16_t node,
                                      std::chrono::minutes time_limit, int minutes_used);

}  // namespace od::dropfile
