// Errorlevels of the ends that the toolkit starts on its own. The door's own are 10 to 12.
#pragma once

namespace od {

inline constexpr int kExitNoDropFile = 1;    // no drop file, or one that cannot be read
inline constexpr int kExitCarrierLost = 2;   // the caller hung up, or the BBS sent SIGHUP
inline constexpr int kExitTerminated = 3;    // the BBS stopped the door (SIGTERM)
inline constexpr int kExitTimeLimit = 4;     // the caller's time ran out
inline constexpr int kExitInactivity = 5;    // no key for too long
inline constexpr int kExitDoorDir = 6;       // the configured door directory does not exist
inline constexpr int kExitSysopHangup = 7;   // the sysop hung up on the caller
inline constexpr int kExitSysopLockout = 8;  // the sysop locked the caller out
inline constexpr int kExitSysopReturn = 9;   // the sysop sent the caller back to the BBS
inline constexpr int kExitNoLine =
    13;  // standard I/O can carry no caller, and nothing else was handed over

}  // namespace od
