// One visit of the door, from the command line to the errorlevel.
#pragma once

#include "platform/platform.h"

namespace quilby {

inline constexpr int kExitDone = 10;      // every end the door itself calls for
inline constexpr int kExitDataFile = 11;  // PLAYER.DAT or QUILBY.DAT cannot be used
inline constexpr int kExitNoMemory = 12;  // the host record cannot be had

inline constexpr char kProgramName[] = "Search For Quilby's House";
inline constexpr char kConfigFileName[] = "ZIVUDI.CFG";

// Runs the visit over `platform` and returns the errorlevel the process ends with.
int run_door(od::Platform& platform, int argc, const char* const* argv);

}  // namespace quilby
