// A caller on a Winsock socket: the one the BBS handed down, or this process's duplicate of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/windows/windows_line.h"

namespace od {

// A socket handle the door can use: the inherited one, or this process's duplicate of it.
struct AdoptedSocket {
  std::uintptr_t socket = 0;
  bool duplicated = false;  // ours to close; the BBS's handle stays as it is
};

// Why `handle` cannot be the caller's socket, or nothing when it is (or could be duplicated
// into) a connected stream socket. Winsock must be started.
std::optional<std::string> adopt_socket(std::uintptr_t handle, AdoptedSocket& adopted);

// The socket's events set an event of the line's: reads and a full send window wait on it beside
// the stop event. Selecting them makes the socket non-blocking; the BBS gets it back blocking,
// open and with nothing selected.
class SocketLine : public WindowsLine {
 public:
  SocketLine(const AdoptedSocket& socket, StopWatch& stop, int write_wait_ms = kWriteWaitMs);
  ~SocketLine() override;

  bool write(std::string_view bytes) override;
  void restore_modes() override;

 protected:
  bool take(std::span<std::uint8_t> buffer, ReadResult& result) override;
  void* ready_event() const override { return event_; }

 private:
  // Takes the socket's noted events (resetting its event); true once the caller has closed.
  bool closed();

  AdoptedSocket socket_;
  void* event_ = nullptr;  // a WSAEVENT
  bool selected_ = false;
  bool closed_ = false;  // the caller's side has gone
};

}  // namespace od
