// The classic drop files: finding one, reading it into the control record, and writing back
// what the BBS reads when the door ends.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/od_control.h"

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
std::optional<Found> find(const std::filesystem::path& place,
                          const std::filesystem::path& start_dir, std::uint16_t node);

// Fills `od` from the file; the error text is for the local console. EXITINFO.BBS also takes
// the smaller time left, and what an unknown record layout lacks, from a DORINFO file beside it.
std::optional<std::string> read(const Found& found, od_control_t& od);
std::optional<std::string> parse(Format format, std::string_view bytes, std::string_view file_name,
                                 od_control_t& od);

// Writes back what the format provides for (time used at least): DOOR.SYS its seconds and
// minutes left, EXITINFO.BBS its minutes left and used today; the others are never read back by
// a BBS and stay untouched. The file is replaced whole through a temporary file beside it.
std::optional<std::string> write_back(const Found& found, const od_control_t& od, int minutes_used);

}  // namespace od::dropfile
