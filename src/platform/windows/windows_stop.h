// The ways Windows asks a door to end (Ctrl-C, Ctrl-Break, the console window closed, log-off,
// shut-down) turned into one event every wait of the door includes.
#pragma once

#include <optional>

#include "platform/platform.h"

namespace od {

// While one of these lives a console control handler is installed. The handler only notes the
// reason and sets the event; for a close, log-off or shut-down, after which the system ends the
// process as soon as the handler returns, it also waits (a few seconds at most) until done() says
// the door has saved and is leaving. Only one may exist at a time.
class StopWatch {
 public:
  StopWatch();
  ~StopWatch();
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;

  // A manual-reset event, set once a stop has been asked for.
  void* event() const { return event_; }
  // The first stop stays noted for good: Hangup when the console window was closed, Terminated
  // for the others.
  std::optional<ReadStatus> check();
  std::optional<ReadStatus> noted() const { return noted_; }
  // The door is on its way out with its data saved: a waiting handler may let the system go on.
  void done();
  // What a control event asks for, as the handler notes it (for the tests: Ctrl-C and the rest).
  static void raise(unsigned long control_event);

 private:
  void* event_ = nullptr;
  void* done_ = nullptr;
  std::optional<ReadStatus> noted_;
};

}  // namespace od
