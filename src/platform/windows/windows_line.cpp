#include "platform/windows/windows_line.h"

// winsock2.h before windows.h, or windows.h brings the old winsock.h along.
#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace od {
namespace {

// With no key, a serial read returns this often, so a lost carrier is seen that soon.
constexpr DWORD kCarrierCheckMs = 1000;
// One WriteFile on a serial port waits at most this long; between them the stop event is seen.
constexpr DWORD kSerialWriteSliceMs = 1000;
// What a pipe's writer thread is handed at a time: each piece through restarts the caller's bound.
constexpr std::size_t kPipePiece = 4096;

ULONGLONG now_ms() { return ::GetTickCount64(); }

DWORD wait_until(ULONGLONG deadline) {
  if (deadline == 0) return INFINITE;
  ULONGLONG now = now_ms();
  return now >= deadline ? 0
                         : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
}

// ReadFile or WriteFile that also works on a handle opened for overlapped I/O (a COM port, a
// socket handed over as standard input), which the BBS may have given us.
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
  return ::GetOverlappedResult(h, &where, &moved, TRUE) != 0;
}

bool carrier_present(HANDLE port) {
  DWORD status = 0;
  return ::GetCommModemStatus(port, &status) && (status & MS_RLSD_ON) != 0;
}

// Bytes read ahead by a thread of their own: pipes and COM ports cannot be waited on, but a
// thread blocked in ReadFile can set an event.
struct Reader {
  HANDLE in = nullptr;
  bool serial = false;
  bool watch_carrier = false;
  HANDLE ready = nullptr;    // manual reset: set while bytes or the end wait to be taken
  HANDLE io_done = nullptr;  // the thread's own overlapped reads
  std::mutex lock;
  std::string bytes;
  bool ended = false;
  std::atomic<bool> quit{false};

  ~Reader() {
    if (ready != nullptr) ::CloseHandle(ready);
    if (io_done != nullptr) ::CloseHandle(io_done);
  }
};

// Runs `body` on a thread of its own, which holds `state` for as long as it runs: the line may go
// first. The thread's handle, or nullptr.
template <class T>
HANDLE start_thread(std::shared_ptr<T> state, void (*body)(const std::shared_ptr<T>&)) {
  struct Start {
    std::shared_ptr<T> state;
    void (*body)(const std::shared_ptr<T>&);
  };
  auto* start = new Start{std::move(state), body};
  HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* param) -> DWORD {
        std::unique_ptr<Start> started(static_cast<Start*>(param));
        started->body(started->state);
        return 0;
      },
      start, 0, nullptr);
  if (thread == nullptr) delete start;
  return thread;
}

void read_ahead(const std::shared_ptr<Reader>& reader) {
  bool pipe = ::GetFileType(reader->in) == FILE_TYPE_PIPE;
  char buffer[4096];
  while (!reader->quit) {
    DWORD want = sizeof buffer;
    if (reader->serial) {
      // Asking for no more than is there returns at once; asking for one byte returns when it
      // comes, on ports whose "return when anything arrives" timeouts wait the whole time.
      COMSTAT queue{};
      DWORD errors = 0;
      if (!::ClearCommError(reader->in, &errors, &queue)) {
        // A port that can no longer say its state has gone with the caller: a USB adapter
        // pulled out, or a pseudo-terminal whose other side closed.
        std::lock_guard<std::mutex> hold(reader->lock);
        reader->ended = true;
        ::SetEvent(reader->ready);
        break;
      }
      want = queue.cbInQue > 0 ? std::min<DWORD>(queue.cbInQue, sizeof buffer) : 1;
    }
    DWORD got = 0;
    bool ok = transfer(reader->in, reader->io_done, false, buffer, want, got);
    if (reader->quit) break;
    bool end = !ok;
    if (ok && got == 0) {
      // A serial read that timed out, or an empty message on a pipe; end of file elsewhere.
      end = !reader->serial && !pipe;
    }
    if (reader->serial && reader->watch_carrier && !carrier_present(reader->in)) end = true;
    if (got == 0 && !end) continue;
    {
      std::lock_guard<std::mutex> hold(reader->lock);
      reader->bytes.append(buffer, got);
      if (end) reader->ended = true;
    }
    ::SetEvent(reader->ready);
    if (end) break;
  }
}

// Bytes written by a thread of their own: a WriteFile blocked on a full pipe can neither be waited
// on beside the stop event nor given up by the thread that made it. `piece` is the thread's from
// `wake` until `done`; write() may leave while the thread is still blocked on it.
struct Writer {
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

void write_behind(const std::shared_ptr<Writer>& writer) {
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

std::string narrow(const wchar_t* text, int size) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), n, nullptr, nullptr);
  return out;
}

// A key as a terminal sends it: arrows and the editing keys as ANSI sequences, Alt and a letter
// as ESC and the letter (the sysop's keys), anything else as its character in UTF-8.
std::string key_bytes(const KEY_EVENT_RECORD& key) {
  bool alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  switch (key.wVirtualKeyCode) {
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_INSERT:
      return "\x1b[2~";
    case VK_DELETE:
      return "\x1b[3~";
    case VK_PRIOR:
      return "\x1b[5~";
    case VK_NEXT:
      return "\x1b[6~";
    default:
      break;
  }
  // AltGr comes as Ctrl and Alt together, with the character it makes.
  if (alt && !ctrl && key.wVirtualKeyCode >= 'A' && key.wVirtualKeyCode <= 'Z') {
    return std::string("\x1b") + static_cast<char>('a' + (key.wVirtualKeyCode - 'A'));
  }
  wchar_t ch = key.uChar.UnicodeChar;
  if (ch == 0) return {};
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  return narrow(&ch, 1);
}

}  // namespace

std::wstring widen_utf8(std::string_view text) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), n);
  return out;
}

bool is_serial_port(void* handle) {
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         ::GetFileType(static_cast<HANDLE>(handle)) == FILE_TYPE_CHAR &&
         ::GetCommState(static_cast<HANDLE>(handle), &dcb) != 0;
}

std::optional<std::string> adopt_socket(std::uintptr_t handle, AdoptedSocket& adopted) {
  std::string which = "handle " + std::to_string(handle);
  if (handle == 0 || handle == static_cast<std::uintptr_t>(INVALID_SOCKET)) {
    return "no handle was given";
  }
  SOCKET s = static_cast<SOCKET>(handle);
  int type = 0;
  int size = sizeof type;
  adopted = {handle, false};
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0) {
    if (::WSAGetLastError() != WSAENOTSOCK) return which + " is not a socket";
    // Some Winsock implementations refuse most calls on a socket another process made, though
    // reads work; a duplicate made in this process is one of its own.
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(s, ::GetCurrentProcessId(), &info) != 0) {
      return which + " is not a socket";
    }
    SOCKET own = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                              WSA_FLAG_OVERLAPPED);
    if (own == INVALID_SOCKET) return which + " is a socket this process cannot use";
    s = own;
    adopted = {static_cast<std::uintptr_t>(own), true};
    size = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0) {
      ::closesocket(own);
      adopted = {};
      return which + " is a socket this process cannot use";
    }
  }
  auto refuse = [&](std::string why) -> std::optional<std::string> {
    if (adopted.duplicated) ::closesocket(static_cast<SOCKET>(adopted.socket));
    adopted = {};
    return which + why;
  };
  if (type != SOCK_STREAM) return refuse(" is not a stream socket");
  BOOL listening = FALSE;
  size = sizeof listening;
  if (::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &size) == 0 &&
      listening) {
    return refuse(" is a listening socket, not a caller");
  }
  return std::nullopt;
}

struct WindowsLine::State {
  Ends ends;
  SOCKET socket = INVALID_SOCKET;
  WSAEVENT socket_event = WSA_INVALID_EVENT;
  bool socket_selected = false;
  bool socket_closed = false;  // the caller's side has gone
  std::shared_ptr<Reader> reader;
  HANDLE thread = nullptr;
  std::shared_ptr<Writer> writer;  // for a pipe as standard output
  HANDLE writer_thread = nullptr;
  HANDLE write_done = nullptr;  // overlapped writes of our own
  std::optional<DWORD> saved_in_mode, saved_out_mode;
  std::string keys;  // console keys translated and not yet handed out
  std::optional<DCB> saved_dcb;
  std::optional<COMMTIMEOUTS> saved_timeouts;

  HANDLE in() const { return static_cast<HANDLE>(ends.in); }
  HANDLE out() const { return static_cast<HANDLE>(ends.out); }

  HANDLE event() const {
    switch (ends.input) {
      case Input::Socket:
        return socket_event;
      case Input::Console:
        return in();
      default:
        return reader ? reader->ready : nullptr;
    }
  }
};

WindowsLine::WindowsLine(const Ends& ends, StopWatch& stop, int write_wait_ms)
    : state_(std::make_unique<State>()), stop_(stop), write_wait_ms_(write_wait_ms) {
  State& s = *state_;
  s.ends = ends;
  s.write_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ends.input == Input::Socket) {
    s.socket = static_cast<SOCKET>(ends.socket.socket);
    s.socket_event = ::WSACreateEvent();
    // This also makes the socket non-blocking; restore_modes() gives the BBS a blocking one back.
    s.socket_selected =
        ::WSAEventSelect(s.socket, s.socket_event, FD_READ | FD_WRITE | FD_CLOSE) == 0;
    if (!s.socket_selected) dead_ = true;
    return;
  }
  if (ends.input == Input::Serial) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetCommState(s.in(), &dcb)) {
      s.saved_dcb = dcb;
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
      if (ends.locked_bps != 0) dcb.BaudRate = ends.locked_bps;
      ::SetCommState(s.in(), &dcb);
    }
    COMMTIMEOUTS timeouts{};
    if (::GetCommTimeouts(s.in(), &timeouts)) s.saved_timeouts = timeouts;
    COMMTIMEOUTS ours{};
    ours.ReadIntervalTimeout = MAXDWORD;
    ours.ReadTotalTimeoutMultiplier = MAXDWORD;
    ours.ReadTotalTimeoutConstant = kCarrierCheckMs;
    ours.WriteTotalTimeoutMultiplier = 0;
    ours.WriteTotalTimeoutConstant = kSerialWriteSliceMs;
    ::SetCommTimeouts(s.in(), &ours);
  }
  if (ends.input == Input::Console) {
    DWORD mode = 0;
    if (::GetConsoleMode(s.in(), &mode)) {
      s.saved_in_mode = mode;
      // Keys one at a time, unechoed; Ctrl-C is the caller's key, as on a raw terminal.
      ::SetConsoleMode(s.in(), mode & ~(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                        ENABLE_PROCESSED_INPUT | ENABLE_MOUSE_INPUT));
    }
  } else {
    auto reader = std::make_shared<Reader>();
    reader->in = s.in();
    reader->serial = ends.input == Input::Serial;
    reader->watch_carrier = reader->serial && carrier_present(s.in());
    reader->ready = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reader->io_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.reader = reader;
    s.thread = start_thread(reader, read_ahead);
    if (s.thread == nullptr) dead_ = true;
  }
  if (ends.output == Output::Stream && ::GetFileType(s.out()) == FILE_TYPE_PIPE) {
    auto writer = std::make_shared<Writer>();
    writer->out = s.out();
    writer->wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer->done = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    writer->io_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s.writer = writer;
    s.writer_thread = start_thread(writer, write_behind);
    if (s.writer_thread == nullptr) dead_ = true;
  }
  if (ends.output == Output::Console) {
    DWORD mode = 0;
    if (::GetConsoleMode(s.out(), &mode)) {
      s.saved_out_mode = mode;
      ::SetConsoleMode(s.out(),
                       mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

WindowsLine::~WindowsLine() {
  restore_modes();
  State& s = *state_;
  if (s.thread != nullptr) {
    s.reader->quit = true;
    ::CancelSynchronousIo(s.thread);
    ::CancelIoEx(s.in(), nullptr);
    // A read that cannot be cancelled keeps its thread until the process ends; the state it
    // uses is shared with it.
    ::WaitForSingleObject(s.thread, 100);
    ::CloseHandle(s.thread);
  }
  if (s.writer_thread != nullptr) {
    s.writer->quit = true;
    ::SetEvent(s.writer->wake);
    ::CancelSynchronousIo(s.writer_thread);
    ::CancelIoEx(s.out(), nullptr);
    // As with the reader: a write that cannot be cancelled keeps its thread, and the state it
    // uses, until the process ends.
    ::WaitForSingleObject(s.writer_thread, 100);
    ::CloseHandle(s.writer_thread);
  }
  if (s.socket_event != WSA_INVALID_EVENT) ::WSACloseEvent(s.socket_event);
  if (s.ends.socket.duplicated) ::closesocket(static_cast<SOCKET>(s.ends.socket.socket));
  if (s.write_done != nullptr) ::CloseHandle(s.write_done);
}

void WindowsLine::restore_modes() {
  State& s = *state_;
  if (s.saved_in_mode) ::SetConsoleMode(s.in(), *s.saved_in_mode);
  if (s.saved_out_mode) ::SetConsoleMode(s.out(), *s.saved_out_mode);
  s.saved_in_mode.reset();
  s.saved_out_mode.reset();
  if (s.saved_timeouts) ::SetCommTimeouts(s.in(), &*s.saved_timeouts);
  if (s.saved_dcb) ::SetCommState(s.in(), &*s.saved_dcb);
  s.saved_timeouts.reset();
  s.saved_dcb.reset();
  if (s.socket_selected) {
    // The socket is the BBS's: it gets it back blocking and with no events selected, and open.
    ::WSAEventSelect(s.socket, nullptr, 0);
    u_long blocking = 0;
    ::ioctlsocket(s.socket, FIONBIO, &blocking);
    s.socket_selected = false;
  }
}

void* WindowsLine::console_output() const {
  return state_->ends.output == Output::Console ? state_->ends.out : nullptr;
}

ReadResult WindowsLine::lost() {
  dead_ = true;
  return {ReadStatus::Hangup, 0};
}

// What the line has ready without waiting: true with Data, or with Hangup once it has gone.
bool WindowsLine::take(std::span<std::uint8_t> buffer, ReadResult& result) {
  State& s = *state_;
  switch (s.ends.input) {
    case Input::Socket: {
      // The event is reset before the recv, so bytes that come after it set it again.
      WSANETWORKEVENTS events{};
      if (::WSAEnumNetworkEvents(s.socket, s.socket_event, &events) == 0 &&
          (events.lNetworkEvents & FD_CLOSE) != 0) {
        s.socket_closed = true;
      }
      int n = ::recv(s.socket, reinterpret_cast<char*>(buffer.data()),
                     static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 16)), 0);
      if (n > 0) {
        result = {ReadStatus::Data, static_cast<std::size_t>(n)};
        return true;
      }
      if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK && !s.socket_closed) return false;
      result = lost();
      return true;
    }
    case Input::Console: {
      if (s.keys.empty()) {
        DWORD available = 0;
        if (!::GetNumberOfConsoleInputEvents(s.in(), &available)) {
          result = lost();
          return true;
        }
        while (available > 0) {
          INPUT_RECORD records[64];
          DWORD n = 0;
          if (!::ReadConsoleInputW(s.in(), records, std::min<DWORD>(available, 64), &n) || n == 0) {
            break;
          }
          available -= std::min(available, n);
          for (DWORD i = 0; i < n; ++i) {
            if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown) continue;
            std::string bytes = key_bytes(records[i].Event.KeyEvent);
            for (WORD r = 0; r < std::max<WORD>(records[i].Event.KeyEvent.wRepeatCount, 1); ++r) {
              s.keys += bytes;
            }
          }
        }
      }
      if (s.keys.empty()) return false;
      std::size_t n = std::min(buffer.size(), s.keys.size());
      std::memcpy(buffer.data(), s.keys.data(), n);
      s.keys.erase(0, n);
      result = {ReadStatus::Data, n};
      return true;
    }
    default: {
      if (!s.reader) {
        result = lost();
        return true;
      }
      std::lock_guard<std::mutex> hold(s.reader->lock);
      if (!s.reader->bytes.empty()) {
        std::size_t n = std::min(buffer.size(), s.reader->bytes.size());
        std::memcpy(buffer.data(), s.reader->bytes.data(), n);
        s.reader->bytes.erase(0, n);
        if (s.reader->bytes.empty() && !s.reader->ended) ::ResetEvent(s.reader->ready);
        result = {ReadStatus::Data, n};
        return true;
      }
      if (s.reader->ended) {
        result = lost();
        return true;
      }
      ::ResetEvent(s.reader->ready);
      return false;
    }
  }
}

ReadResult WindowsLine::read(std::span<std::uint8_t> buffer, int timeout_ms) {
  if (dead_) return {ReadStatus::Hangup, 0};
  if (auto noted = stop_.check()) return {*noted, 0};
  if (buffer.empty()) return {ReadStatus::Timeout, 0};
  ULONGLONG deadline = timeout_ms < 0 ? 0 : now_ms() + static_cast<ULONGLONG>(timeout_ms);
  if (deadline == 0 && timeout_ms >= 0) deadline = 1;
  for (;;) {
    if (console_ != nullptr) {
      ReadResult local;
      if (console_->take(buffer, local)) {
        if (local.status == ReadStatus::Data) {
          local.source = ReadSource::Console;
          return local;
        }
        console_ = nullptr;  // the sysop's console went; the caller's line lives on
      }
    }
    ReadResult mine;
    if (take(buffer, mine)) return mine;
    HANDLE handles[3] = {static_cast<HANDLE>(stop_.event()), state_->event(), nullptr};
    DWORD count = 2;
    if (console_ != nullptr) handles[count++] = console_->state_->event();
    if (handles[1] == nullptr) return lost();
    DWORD woke = ::WaitForMultipleObjects(count, handles, FALSE, wait_until(deadline));
    if (woke == WAIT_FAILED) return lost();
    if (woke == WAIT_OBJECT_0) {
      if (auto noted = stop_.check()) return {*noted, 0};
    }
    if (woke == WAIT_TIMEOUT) return {ReadStatus::Timeout, 0};
  }
}

bool WindowsLine::write(std::string_view bytes) {
  if (dead_) return false;
  State& s = *state_;
  ULONGLONG deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
  switch (s.ends.output) {
    case Output::Console: {
      std::wstring text = widen_utf8(bytes);
      std::size_t done = 0;
      while (done < text.size()) {
        DWORD put = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 8192));
        if (!::WriteConsoleW(s.out(), text.data() + done, want, &put, nullptr) || put == 0) {
          dead_ = true;
          return false;
        }
        done += put;
      }
      return true;
    }
    case Output::Socket: {
      while (!bytes.empty()) {
        int n = ::send(s.socket, bytes.data(),
                       static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 16)), 0);
        if (n > 0) {
          bytes.remove_prefix(static_cast<std::size_t>(n));
          deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
          continue;
        }
        if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
          // The BBS wants the door to end: what the line takes at once still goes, no waiting.
          if (stop_.noted()) return false;
          HANDLE handles[2] = {s.socket_event, static_cast<HANDLE>(stop_.event())};
          DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, wait_until(deadline));
          if (woke == WAIT_OBJECT_0 + 1) {
            stop_.check();
            continue;
          }
          if (woke == WAIT_OBJECT_0) {
            WSANETWORKEVENTS events{};
            if (::WSAEnumNetworkEvents(s.socket, s.socket_event, &events) == 0 &&
                (events.lNetworkEvents & FD_CLOSE) != 0) {
              s.socket_closed = true;
              dead_ = true;
              return false;
            }
            continue;
          }
        }
        dead_ = true;
        return false;
      }
      return true;
    }
    case Output::Serial: {
      while (!bytes.empty()) {
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 4096));
        DWORD put = 0;
        ULONGLONG started = now_ms();
        bool ok = transfer(s.out(), s.write_done, true, const_cast<char*>(bytes.data()), want, put);
        if (!ok) {
          dead_ = true;
          return false;
        }
        if (put == 0 && now_ms() - started < kSerialWriteSliceMs / 2) {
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
    case Output::Stream:
    default: {
      if (s.writer) {
        // Unlike a socket's, a pipe's room cannot be asked for: once the BBS wants the door to
        // end, nothing more is risked on it. Not marked dead, so read() tells of the stop.
        if (stop_.check()) return false;
        Writer& writer = *s.writer;
        while (!bytes.empty()) {
          std::size_t n = std::min(bytes.size(), kPipePiece);
          writer.piece.assign(bytes.data(), n);
          ::SetEvent(writer.wake);
          HANDLE handles[2] = {writer.done, static_cast<HANDLE>(stop_.event())};
          DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, wait_until(deadline));
          if (woke == WAIT_OBJECT_0 && writer.ok) {
            bytes.remove_prefix(n);
            deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
            continue;
          }
          // The piece may still be going; what the thread holds is its own.
          ::CancelSynchronousIo(s.writer_thread);
          ::CancelIoEx(s.out(), nullptr);  // a handle opened for overlapped I/O waits there
          if (woke == WAIT_OBJECT_0 + 1 && stop_.check()) return false;
          dead_ = true;
          return false;
        }
        return true;
      }
      while (!bytes.empty()) {
        DWORD put = 0;
        DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
        if (!transfer(s.out(), s.write_done, true, const_cast<char*>(bytes.data()), want, put) ||
            put == 0) {
          dead_ = true;
          return false;
        }
        bytes.remove_prefix(put);
      }
      return true;
    }
  }
}

void WindowsLine::disconnect() {
  if (dead_) return;
  dead_ = true;
  State& s = *state_;
  if (s.ends.input != Input::Serial) return;
  if (!::EscapeCommFunction(s.in(), CLRDTR)) return;
  // The modem needs DTR low for a moment to let go of the call; a stop cuts it short.
  ::WaitForSingleObject(static_cast<HANDLE>(stop_.event()), kDtrDropMs);
  // Up again, so the port can answer the next call.
  ::EscapeCommFunction(s.in(), SETDTR);
}

}  // namespace od
