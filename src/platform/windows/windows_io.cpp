/*
 * Supplies the blocking I/O beneath the lines: deadline arithmetic, one read or write call for
 * plain and overlapped handles alike, and a reader thread whose results can be waited for. That
 * thread loops in read_ahead(), asking Rules how much to read and whether the outcome ends the
 * input, then appends to Shared under its lock and sets `ready`; take() empties the same buffer
 * from the caller's side. Shared is reference-counted, so it outlives a ReadAhead whose thread is
 * still stuck in a read.
 */
#include "platform/windows/windows_io.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

namespace od {

bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

ULONGLONG now_ms() { return ::GetTickCount64(); }

// A deadline already passed gives 0, a mere poll. The cap at INFINITE - 1 keeps a very long wait
// from turning into an endless one.
DWORD wait_until(ULONGLONG deadline) {
  if (deadline == 0) return INFINITE;
  ULONGLONG now = now_ms();
  return now >= deadline ? 0
                         : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

bool transfer(HANDLE h, HANDLE done_event, bool writing, void* data, DWORD size, DWORD& moved) {
  moved = 0;
  if (::GetFileType(h) == FILE_TYPE_DISK) {
    // A file keeps its own position only without an OVERLAPPED.
    return writing ? ::WriteFile(h, data, size, &moved, nullptr) != 0
                   : ::ReadFile(h, data, size, &moved, nullptr) != 0;
  }
  OVERLAPPED where{};
  where.hEvent = done_event;
  ::ResetEvent(done_event);
  BOOL ok = writing ? ::WriteFile(h, data, size, &moved, &where)
                    : ::ReadFile(h, data, size, &moved, &where);
  if (ok) return true;
  if (::GetLastError() != ERROR_IO_PENDING) return false;
  // Blocks until the I/O finishes, because `where` lives in this stack frame and the system may
  // write to it until then.
  return ::GetOverlappedResult(h, &where, &moved, TRUE) != 0;
}

void stop_thread(HANDLE thread, HANDLE h) {
  ::CancelSynchronousIo(thread);
  ::CancelIoEx(h, nullptr);  // a handle opened for overlapped I/O waits there
  ::WaitForSingleObject(thread, 100);
  ::CloseHandle(thread);
}

struct ReadAhead::Shared {
  HANDLE in = nullptr;
  std::unique_ptr<Rules> rules;
  HANDLE ready = nullptr;    // manual reset: set while bytes or the end wait to be taken
  HANDLE io_done = nullptr;  // the thread's own overlapped reads
  std::mutex lock;
  std::string bytes;
  bool ended = false;
  std::atomic<bool> quit{false};

  ~Shared() {
    if (ready != nullptr) ::CloseHandle(ready);
    if (io_done != nullptr) ::CloseHandle(io_done);
  }
};

namespace {

void read_ahead(const std::shared_ptr<ReadAhead::Shared>& shared) {
  ReadAhead::Shared& s = *shared;
  char buffer[4096];
  while (!s.quit) {
    DWORD want = s.rules->next_read(s.in, sizeof buffer);
    DWORD got = 0;
    bool end = want == 0;
    if (!end) {
      bool ok = transfer(s.in, s.io_done, false, buffer, want, got);
      // A read cut short by stop_thread() is dropped here instead of being judged by the rules.
      if (s.quit) break;
      end = s.rules->ends(s.in, ok, got);
    }
    if (got == 0 && !end) continue;
    {
      std::lock_guard<std::mutex> hold(s.lock);
      s.bytes.append(buffer, got);
      if (end) s.ended = true;
    }
    ::SetEvent(s.ready);
    if (end) break;
  }
}

}  // namespace

ReadAhead::ReadAhead(HANDLE in, std::unique_ptr<Rules> rules)
    : shared_(std::make_shared<Shared>()) {
  shared_->in = in;
  shared_->rules = std::move(rules);
  shared_->ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  shared_->io_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (shared_->ready != nullptr && shared_->io_done != nullptr) {
    thread_ = start_thread(shared_, read_ahead);
  }
}

ReadAhead::~ReadAhead() {
  if (thread_ == nullptr) return;
  shared_->quit = true;
  stop_thread(thread_, shared_->in);
}

HANDLE ReadAhead::ready() const { return shared_->ready; }

Taken ReadAhead::take(std::span<std::uint8_t> buffer) {
  Shared& s = *shared_;
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.bytes.empty()) {
    std::size_t size = std::min(buffer.size(), s.bytes.size());
    std::memcpy(buffer.data(), s.bytes.data(), size);
    s.bytes.erase(0, size);
    // After the end the event stays set, so a waiter wakes again and the next call reports it.
    if (s.bytes.empty() && !s.ended) ::ResetEvent(s.ready);
    return {Taken::Bytes, size};
  }
  // The thread sets the event after releasing the lock, so it can be set with nothing left;
  // resetting it keeps a waiter from spinning.
  if (s.ended) return {Taken::End};
  ::ResetEvent(s.ready);
  return {};
}

}  // namespace od
