// A caller on standard input and output: the pipes a BBS relays a stdio door's caller through,
// or whatever else ReadFile reads and WriteFile writes. Input is read ahead by a thread; a pipe
// as output is written by a thread of the line's own, so a caller who takes nothing for
// write_wait_ms, or a stop, ends a write as on a socket. Where one of the two is the console
// and the other is redirected, the console's end is read or drawn as in ConsoleLine.
#pragma once

#include <memory>

#include "platform/windows/windows_console_keys.h"
#include "platform/windows/windows_console_screen.h"
#include "platform/windows/windows_line.h"

namespace od {

class ReadAhead;

class PipeLine : public WindowsLine {
 public:
  PipeLine(void* in, void* out, StopWatch& stop, int write_wait_ms = kWriteWaitMs);
  ~PipeLine() override;

  bool write(std::string_view bytes) override;
  ConsoleScreen* screen() override { return screen_.get(); }
  void restore_modes() override;

  struct Writer;  // what the writer thread holds

 protected:
  bool take(std::span<std::uint8_t> buffer, ReadResult& result) override;
  void* ready_event() const override;

 private:
  bool write_through_thread(std::string_view bytes);
  bool write_directly(std::string_view bytes);

  void* in_;
  void* out_;
  std::unique_ptr<ReadAhead> reader_;
  std::unique_ptr<ConsoleKeys> keys_;  // standard input is the console
  std::shared_ptr<Writer> writer_;     // standard output is a pipe
  void* writer_thread_ = nullptr;
  std::unique_ptr<ConsoleScreen> screen_;  // standard output is the console
  void* write_done_ = nullptr;             // an event for overlapped writes of our own
};

}  // namespace od
