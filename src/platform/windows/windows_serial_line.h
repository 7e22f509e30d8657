// A caller on a COM port the BBS handed down: eight bits, no parity, no XON/XOFF, at the drop
// file's locked rate; a lost carrier (where the port reports one) or a port that goes away is a
// hang-up.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/windows/windows_line.h"

namespace od {

class ReadAhead;

// True when `handle` is a serial port (its communication state can be read).
bool is_serial_port(void* handle);

class SerialLine : public WindowsLine {
 public:
  static constexpr int kDtrDropMs = 500;

  // `locked_bps`: the rate to set; 0 keeps the port's.
  SerialLine(void* port, std::uint32_t locked_bps, StopWatch& stop,
             int write_wait_ms = kWriteWaitMs);
  ~SerialLine() override;

  bool write(std::string_view bytes) override;
  // Drops DTR for kDtrDropMs, so the modem lets go of the call; nothing is sent afterwards.
  void disconnect() override;
  void restore_modes() override;

 protected:
  bool take(std::span<std::uint8_t> buffer, ReadResult& result) override;
  void* ready_event() const override;

 private:
  struct Saved;  // the port's settings as found

  void* port_;
  void* write_done_ = nullptr;  // an event for overlapped writes
  std::unique_ptr<Saved> saved_;
  std::unique_ptr<ReadAhead> reader_;
};

}  // namespace od
