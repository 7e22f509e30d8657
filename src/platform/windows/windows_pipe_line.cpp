#include "platform/windows/windows_pipe_line.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/windows/windows_io.h"

namespace od {
namespace {

// What the writer thread is handed at a time: each piece through restarts the caller's bound.
constexpr std::size_t kPipePiece = 4096;

class StreamRules : public ReadAhead::Rules {
 public:
  explicit StreamRules(HANDLE in) : pipe_(::GetFileType(in) == FILE_TYPE_PIPE) {}
  DWORD next_read(HANDLE, DWORD room) override { return room; }
  // An empty message on a pipe is no end; end of file elsewhere is.
  bool ends(HANDLE, bool ok, DWORD got) override { return !ok || (got == 0 && !pipe_); }

 private:
  bool pipe_;
};

}  // namespace

// Bytes written by a thread of their own: a WriteFile blocked on a full pipe can neither be
// waited on beside the stop event nor given up by the thread that made it. `piece` is the
// thread's from `wake` until `done`; write() may leave while the thread is still blocked on it.
struct PipeLine::Writer {
  HANDLE out = nullptr;
  HANDLE wake = nullptr;     // auto reset: a piece, or the end, waits for the thread
  HANDLE done = nullptr;     // auto reset: the piece went whole, or `ok` says it failed
  HANDLE io_done = nullptr;  // the thread's own overlapped writes
  std::string piece;
  bool ok = false;
  std::atomic<bool> quit{false};

  ~Writer() {
    for (HANDLE h : {wake, done, io_done}) {
      if (h != nullptr) ::CloseHandle(h);
    }
  }
};

namespace {

void write_behind(const std::shared_ptr<PipeLine::Writer>& writer) {
  while (::WaitForSingleObject(writer->wake, INFINITE) == WAIT_OBJECT_0 && !writer->quit) {
    bool ok = true;
    for (std::size_t sent = 0; ok && sent < writer->piece.size();) {
      DWORD put = 0;
      DWORD want = static_cast<DWORD>(writer->piece.size() - sent);
      // A reader gone (ERROR_BROKEN_PIPE, ERROR_NO_DATA) or the write cancelled ends it here.
      ok = transfer(writer->out, writer->io_done, true, writer->piece.data() + sent, want, put) &&
           put > 0;
      sent += put;
    }
    writer->ok = ok;
    ::SetEvent(writer->done);
  }
}

}  // namespace

PipeLine::PipeLine(void* in, void* out, StopWatch& stop, int write_wait_ms)
    : WindowsLine(stop, write_wait_ms), in_(in), out_(out) {
  HANDLE input = static_cast<HANDLE>(in_);
  HANDLE output = static_cast<HANDLE>(out_);
  if (is_console(input)) {
    keys_ = std::make_unique<ConsoleKeys>(in_);
  } else {
    reader_ = std::make_unique<ReadAhead>(input, std::make_unique<StreamRules>(input));
    if (!reader_->started()) dead_ = true;
  }
  if (is_console(output)) {
    screen_ = std::make_unique<ConsoleScreen>(out_);
  } else if (::GetFileType(output) == FILE_TYPE_PIPE) {
    writer_ = std::make_shared<Writer>();
    writer_->out = output;
    writer_->wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer_->done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer_->io_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    writer_thread_ = start_thread(writer_, write_behind);
    if (writer_thread_ == nullptr) dead_ = true;
  } else {
    write_done_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
}

PipeLine::~PipeLine() {
  restore_modes();
  reader_.reset();
  if (writer_thread_ != nullptr) {
    writer_->quit = true;
    ::SetEvent(writer_->wake);
    stop_thread(static_cast<HANDLE>(writer_thread_), static_cast<HANDLE>(out_));
  }
  if (write_done_ != nullptr) ::CloseHandle(static_cast<HANDLE>(write_done_));
}

void PipeLine::restore_modes() {
  if (keys_) keys_->restore_mode();
  if (screen_) screen_->restore();
}

void* PipeLine::ready_event() const { return keys_ ? keys_->event() : reader_->ready(); }

bool PipeLine::take(std::span<std::uint8_t> buffer, ReadResult& result) {
  return taken(keys_ ? keys_->take(buffer) : reader_->take(buffer), result);
}

bool PipeLine::write(std::string_view bytes) {
  if (dead_) return false;
  if (screen_) {
    if (!screen_->draw(bytes)) dead_ = true;
    return !dead_;
  }
  return writer_ ? write_through_thread(bytes) : write_directly(bytes);
}

bool PipeLine::write_through_thread(std::string_view bytes) {
  // Unlike a socket's, a pipe's room cannot be asked for: once the BBS wants the door to end,
  // nothing more is risked on it. Not marked dead, so read() tells of the stop.
  if (stop_.check()) return false;
  ULONGLONG deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
  while (!bytes.empty()) {
    std::size_t n = std::min(bytes.size(), kPipePiece);
    writer_->piece.assign(bytes.data(), n);
    ::SetEvent(writer_->wake);
    HANDLE handles[2] = {writer_->done, static_cast<HANDLE>(stop_.event())};
    DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, wait_until(deadline));
    if (woke == WAIT_OBJECT_0 && writer_->ok) {
      bytes.remove_prefix(n);
      deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
      continue;
    }
    // The piece may still be going; what the thread holds is its own.
    ::CancelSynchronousIo(static_cast<HANDLE>(writer_thread_));
    ::CancelIoEx(static_cast<HANDLE>(out_), nullptr);  // a handle opened for overlapped I/O
    if (woke == WAIT_OBJECT_0 + 1 && stop_.check()) return false;
    dead_ = true;
    return false;
  }
  return true;
}

bool PipeLine::write_directly(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
    if (!transfer(static_cast<HANDLE>(out_), static_cast<HANDLE>(write_done_), true,
                  const_cast<char*>(bytes.data()), want, put) ||
        put == 0) {
      dead_ = true;
      return false;
    }
    bytes.remove_prefix(put);
  }
  return true;
}

}  // namespace od
