/*
 * Accepts an inherited handle as a stream socket, duplicating it where Winsock refuses it as it
 * stands, then carries the caller's bytes over it in non-blocking mode. The AdoptedSocket filled
 * in by adopt_socket also settles ownership: only a duplicate is closed here. One event object
 * stands for readable, writable and closed, so a wake-up says only that something happened. Both
 * take() and write() therefore go through closed(), which collects what was noted and remembers a
 * close.
 */
#include "platform/windows/windows_socket_line.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>

#include "platform/windows/windows_io.h"

namespace od {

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
    // getsockopt reads and writes the size, so it is set again before each query.
    size = sizeof type;
    if (::getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) != 0) {
      ::closesocket(own);
      adopted = {};
      return which + " is a socket this process cannot use";
    }
  }
  // Clearing `adopted` keeps a caller from using a refused handle; the BBS's own handle is left
  // open.
  auto refuse = [&](std::string why) -> std::optional<std::string> {
    if (adopted.duplicated) ::closesocket(static_cast<SOCKET>(adopted.socket));
    adopted = {};
    return which + why;
  };
  if (type != SOCK_STREAM) return refuse(" is not a stream socket");
  BOOL listening = FALSE;
  size = sizeof listening;
  // Only a clear yes refuses the socket: a failed query is let through.
  if (::getsockopt(s, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &size) == 0 &&
      listening) {
    return refuse(" is a listening socket, not a caller");
  }
  return std::nullopt;
}

SocketLine::SocketLine(const AdoptedSocket& socket, StopWatch& stop, int write_wait_ms)
    : WindowsLine(stop, write_wait_ms), socket_(socket) {
  WSAEVENT event = ::WSACreateEvent();
  if (event == WSA_INVALID_EVENT) {
    dead_ = true;
    return;
  }
  event_ = event;
  selected_ = ::WSAEventSelect(static_cast<SOCKET>(socket_.socket), event,
                               FD_READ | FD_WRITE | FD_CLOSE) == 0;
  if (!selected_) dead_ = true;
}

SocketLine::~SocketLine() {
  restore_modes();
  if (event_ != nullptr) ::WSACloseEvent(static_cast<WSAEVENT>(event_));
  if (socket_.duplicated) ::closesocket(static_cast<SOCKET>(socket_.socket));
}

// selected_ makes a second call do nothing, so the destructor can follow an earlier restore.
void SocketLine::restore_modes() {
  if (!selected_) return;
  SOCKET s = static_cast<SOCKET>(socket_.socket);
  ::WSAEventSelect(s, nullptr, 0);
  // Winsock refuses to make a socket blocking while events are selected on it, so the selection is
  // cancelled first.
  u_long blocking = 0;
  ::ioctlsocket(s, FIONBIO, &blocking);
  selected_ = false;
}

// FD_CLOSE is handed out once, so closed_ keeps it for later calls.
bool SocketLine::closed() {
  WSANETWORKEVENTS events{};
  if (::WSAEnumNetworkEvents(static_cast<SOCKET>(socket_.socket), static_cast<WSAEVENT>(event_),
                             &events) == 0 &&
      (events.lNetworkEvents & FD_CLOSE) != 0) {
    closed_ = true;
  }
  return closed_;
}

bool SocketLine::take(std::span<std::uint8_t> buffer, ReadResult& result) {
  // The event is reset before the recv, so bytes that come after it set it again.
  closed();
  int n = ::recv(static_cast<SOCKET>(socket_.socket), reinterpret_cast<char*>(buffer.data()),
                 static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 16)), 0);
  if (n > 0) {
    result = {ReadStatus::Data, static_cast<std::size_t>(n)};
    return true;
  }
  // Bytes received before a hang-up are still delivered, since data is returned before closed_ is
  // looked at. False means nothing has come yet; an end of stream, another error or a noted close
  // with nothing left ends the line.
  if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK && !closed_) return false;
  result = lost();
  return true;
}

bool SocketLine::write(std::string_view bytes) {
  if (dead_) return false;
  ULONGLONG deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
  while (!bytes.empty()) {
    // Capped so the length fits an int: 150000 bytes go as at most 65536, 65536 and 18928.
    int n = ::send(static_cast<SOCKET>(socket_.socket), bytes.data(),
                   static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 16)), 0);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      // The limit is on silence, not on the whole write: with a 30-second wait, a caller who takes
      // something every 20 seconds is never cut off.
      deadline = now_ms() + static_cast<ULONGLONG>(write_wait_ms_);
      continue;
    }
    if (n < 0 && ::WSAGetLastError() == WSAEWOULDBLOCK) {
      // The BBS wants the door to end: what the line takes at once still goes, no waiting.
      if (stop_.noted()) return false;
      HANDLE handles[2] = {static_cast<HANDLE>(event_), static_cast<HANDLE>(stop_.event())};
      DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, wait_until(deadline));
      if (woke == WAIT_OBJECT_0 + 1) {
        // Noting the stop gives send one more try; if the window is still full, the write then
        // ends instead of waiting again.
        stop_.check();
        continue;
      }
      if (woke == WAIT_OBJECT_0) {
        if (closed()) break;
        // Arriving input wakes this wait too, so send is simply tried again with the deadline
        // unchanged.
        continue;
      }
    }
    break;
  }
  if (bytes.empty()) return true;
  // A timeout, a close or a send error may leave part of the text sent, so later writes are
  // refused.
  dead_ = true;
  return false;
}

}  // namespace od
