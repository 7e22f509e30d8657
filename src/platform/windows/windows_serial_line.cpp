#include "platform/windows/windows_serial_line.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/windows/windows_io.h"

namespace od {
namespace {

// With no key, a read returns this often, so a lost carrier is seen that soon.
constexpr DWORD kCarrierCheckMs = 1000;
// One WriteFile waits at most this long; between them the stop event is seen.
constexpr DWORD kWriteSliceMs = 1000;

bool carrier_present(HANDLE port) {
  DWORD status = 0;
  return ::GetCommModemStatus(port, &status) && (status & MS_RLSD_ON) != 0;
}

class PortRules : public ReadAhead::Rules {
 public:
  explicit PortRules(bool watch_carrier) : watch_carrier_(watch_carrier) {}

  DWORD next_read(HANDLE port, DWORD room) override {
    // Asking for no more than is there returns at once; asking for one byte returns when it
    // comes, on ports whose "return when anything arrives" timeouts wait the whole time.
    COMSTAT queue{};
    DWORD errors = 0;
    // A port that can no longer say its state has gone with the caller: a USB adapter pulled
    // out, or a pseudo-terminal whose other side closed.
    if (!::ClearCommError(port, &errors, &queue)) return 0;
    return queue.cbInQue > 0 ? std::min<DWORD>(queue.cbInQue, room) : 1;
  }

  // A read that returns nothing has timed out: the carrier is asked for then.
  bool ends(HANDLE port, bool ok, DWORD) override {
    return !ok || (watch_carrier_ && !carrier_present(port));
  }

 private:
  bool watch_carrier_;
};

}  // namespace

struct SerialLine::Saved {
  std::optional<DCB> dcb;
  std::optional<COMMTIMEOUTS> timeouts;
};

bool is_serial_port(void* handle) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(static_cast<HANDLE>(handle)) == FILE_TYPE_CHAR &&
         ::GetCommState(static_cast<HANDLE>(handle), &dcb) != 0;
}

SerialLine::SerialLine(void* port, std::uint32_t locked_bps, StopWatch& stop, int write_wait_ms)
    : WindowsLine(stop, write_wait_ms), port_(port), saved_(std::make_unique<Saved>()) {
  HANDLE h = static_cast<HANDLE>(port_);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (::GetCommState(h, &dcb)) {
    saved_->dcb = dcb;
    // Eight bits, no parity and no XON/XOFF: every byte is the caller's.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (locked_bps != 0) dcb.BaudRate = locked_bps;
    ::SetCommState(h, &dcb);
  }
  COMMTIMEOUTS timeouts{};
  if (::GetCommTimeouts(h, &timeouts)) saved_->timeouts = timeouts;
  COMMTIMEOUTS ours{};
  ours.ReadIntervalTimeout = MAXDWORD;
  ours.ReadTotalTimeoutMultiplier = MAXDWORD;
  ours.ReadTotalTimeoutConstant = kCarrierCheckMs;
  ours.WriteTotalTimeoutMultiplier = 0;
  ours.WriteTotalTimeoutConstant = kWriteSliceMs;
  ::SetCommTimeouts(h, &ours);
  write_done_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  reader_ = std::make_unique<ReadAhead>(h, std::make_unique<PortRules>(carrier_present(h)));
  if (!reader_->started() || write_done_ == nullptr) dead_ = true;
}

SerialLine::~SerialLine() {
  restore_modes();
  reader_.reset();
  if (write_done_ != nullptr) ::CloseHandle(static_cast<HANDLE>(write_done_));
}

void SerialLine::restore_modes() {
  HANDLE h = static_cast<HANDLE>(port_);
  if (saved_->timeouts) ::SetCommTimeouts(h, &*saved_->timeouts);
  if (saved_->dcb) ::SetCommState(h, &*saved_->dcb);
  saved_->timeouts.reset();
  saved_->dcb.reset();
}

void* SerialLine::ready_event() const { return reader_->ready(); }

bool SerialLine::take(std::span<std::uint8_t> buffer, ReadResult& result) {
  return taken(reader_->take(buffer), result);
}

bool SerialLine::write(std::string_view bytes) {
  if (dead_) return false;
  HANDLE h = static_cast<HANDLE>(port_);
  ULONGLONG deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 4096));
    DWORD put = 0;
    ULONGLONG started = now_ms();
    if (!transfer(h, static_cast<HANDLE>(write_done_), true, const_cast<char*>(bytes.data()), want,
                  put)) {
      dead_ = true;
      return false;
    }
    if (put == 0 && now_ms() - started < kWriteSliceMs / 2) {
      // Success with nothing counted, long before the write timeout: a driver that does not
      // report what it sent. Sending it again would send it twice.
      put = want;
    }
    if (put > 0) {
      bytes.remove_prefix(put);
      deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
    } else if (now_ms() >= deadline || stop_.noted()) {
      dead_ = true;  // the caller's modem takes nothing (flow control held off)
      return false;
    }
  }
  return true;
}

void SerialLine::disconnect() {
  if (dead_) return;
  dead_ = true;
  HANDLE h = static_cast<HANDLE>(port_);
  if (!::EscapeCommFunction(h, CLRDTR)) return;
  // The modem needs DTR low for a moment to let go of the call; a stop cuts it short.
  ::WaitForSingleObject(static_cast<HANDLE>(stop_.event()), kDtrDropMs);
  // Up again, so the port can answer the next call.
  ::EscapeCommFunction(h, SETDTR);
}

}  // namespace od
