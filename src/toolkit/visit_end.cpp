/*
 * Words the reason for an end from its errorlevel unless one was set, and runs the before-exit
 * work, which is used up by its first run.
 */
#include "toolkit/visit_end.h"

#include "toolkit/exit_codes.h"

namespace od {
namespace {

// The reason the log gives for an end the door did not name itself.
const char* exit_reason(int errorlevel) {
  switch (errorlevel) {
    case kExitNoDropFile:
      return "no usable drop file";
    case kExitCarrierLost:
      return "the caller hung up";
    case kExitTerminated:
      return "the BBS stopped the door";
    case kExitTimeLimit:
      return "the caller's time ran out";
    case kExitInactivity:
      return "no key for too long";
    case kExitDoorDir:
      return "no door directory";
    case kExitSysopHangup:
      return "the sysop hung up";
    case kExitSysopLockout:
      return "the sysop locked the caller out";
    case kExitSysopReturn:
      return "the sysop sent the caller back to the BBS";
    case kExitNoLine:
      return "no line to a caller";
    default:
      return "the visit ended";
  }
}

}  // namespace

std::string VisitEnd::reason(int errorlevel) const {
  return reason_.empty() ? std::string(exit_reason(errorlevel)) : reason_;
}

std::optional<ExitChange> VisitEnd::run_before_exit() {
  // Emptied before the call, not after: work that itself ends the visit may come back here, and
  // must find nothing rather than start again inside itself.
  BeforeExit before_exit = std::exchange(before_exit_, nullptr);
  if (!before_exit) return std::nullopt;
  try {
    return before_exit();
  } catch (const VisitOver&) {
    // The work asked for an end of its own, so the end already under way goes on unchanged. Other
    // exceptions pass through to the caller.
    return std::nullopt;
  }
}

}  // namespace od
