// How a visit ends: the work that runs first in every end (the door's save), once; whether an
// end is under way; and the reason the log's end line gives. A value: Door runs the end itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace od {

// Thrown by od_exit and caught only where the visit started: the visit is over.
struct VisitOver {
  int errorlevel;
  bool hangup;
};

// What the before-exit function reports when its work failed: the errorlevel the visit ends with
// in place of the one asked for, and why, for the log's end line.
struct ExitChange {
  int errorlevel;
  std::string why;
};

class VisitEnd {
 public:
  using BeforeExit = std::function<std::optional<ExitChange>()>;

  void set_before_exit(BeforeExit before_exit) { before_exit_ = std::move(before_exit); }
  // What the log gives as the reason, in place of the errorlevel's own.
  void set_reason(std::string reason) { reason_ = std::move(reason); }

  // An end begins: true the first time, false once one is under way.
  bool begin() { return !std::exchange(under_way_, true); }
  bool under_way() const { return under_way_; }
  // The reason the log's end line gives for an end with `errorlevel`.
  std::string reason(int errorlevel) const;
  // Runs the before-exit work, the first time only: what it changes of the end. An end asked
  // for inside it changes nothing, as this end is already under way.
  std::optional<ExitChange> run_before_exit();

 private:
  BeforeExit before_exit_;
  bool under_way_ = false;
  std::string reason_;
};

}  // namespace od
