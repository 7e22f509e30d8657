// A Windows BBS in miniature, for the end-to-end test of quilby.exe: it takes one caller over
// TCP, hands the socket to the door through DOOR32.SYS and an inherited handle, and ends with
// the door's exit code.
//
//   launcher GAME_DIR NODE_DIR DOOR_EXE CALLER [socket | console | pipes | serial COM_PORT]
//
// With "pipes" the door gets the caller on standard input and output instead, pipes the
// launcher relays to and from the socket, as a BBS does for a stdio door; the caller's hang-up
// closes the door's standard input. "console" is "socket" with the launcher's reports on standard
// error instead of standard output: for a launcher started in a terminal, whose console the door
// is to show the sysop's screen in. With "serial" there is no TCP caller: the launcher opens
// COM_PORT, prints 0 for the port, and hands the door the port's handle. DOOR32.SYS goes to
// NODE_DIR, as each node of a BBS has its own; the door starts in GAME_DIR with the drop file's
// path. It prints the port it listens on (on 127.0.0.1) as one line, then accepts one connection.
// When the door has ended it prints "ended MS cpu MS": the time it saw the door end, in
// milliseconds since the Unix epoch, and the CPU time the door used. With WIN32_LEAN_AND_MEAN,
// windows.h brings no winsock.h to clash with winsock2.h.
#include <windows.h>
#include <winsock2.h>

#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Where the port and the door's end are reported.
FILE* g_report = stdout;

// A test that never connects does not leave the launcher behind.
constexpr long kCallerWaitSeconds = 60;

// FILETIME counts 100 ns; the Unix epoch is 11644473600 s after its 1601.
unsigned long long ticks(const FILETIME& t) {
  return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

int fail(const char* what) {
  std::fprintf(stderr, "launcher: %s failed (%lu, %d)\n", what, ::GetLastError(),
               ::WSAGetLastError());
  return 100;
}

struct Relay {
  SOCKET socket;
  HANDLE pipe;
};

// The caller's keys to the door's standard input; a hang-up closes it.
DWORD WINAPI keys_to_door(void* param) {
  Relay relay = *static_cast<Relay*>(param);
  char buffer[4096];
  int n;
  while ((n = ::recv(relay.socket, buffer, sizeof buffer, 0)) > 0) {
    DWORD put = 0;
    if (!::WriteFile(relay.pipe, buffer, static_cast<DWORD>(n), &put, nullptr)) break;
  }
  ::CloseHandle(relay.pipe);
  return 0;
}

// The door's standard output to the caller, until the door has gone.
DWORD WINAPI screen_to_caller(void* param) {
  Relay relay = *static_cast<Relay*>(param);
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(relay.pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (::send(relay.socket, buffer, static_cast<int>(got), 0) != static_cast<int>(got)) break;
  }
  return 0;
}

std::string narrow(const std::wstring& text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
  return out;
}

SOCKET failed(const char* what) {
  fail(what);
  return INVALID_SOCKET;
}

// Listens on 127.0.0.1, prints the port as one line and takes one caller.
SOCKET take_caller() {
  WSADATA wsa;
  if (::WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return failed("WSAStartup");
  // Not inheritable: the door is to get the caller, not the listener.
  SOCKET listener =
      ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (listener == INVALID_SOCKET) return failed("socket");
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) return failed("bind");
  if (::listen(listener, 1) != 0) return failed("listen");
  int size = sizeof at;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    return failed("getsockname");
  }
  std::fprintf(g_report, "%u\n", ntohs(at.sin_port));
  std::fflush(g_report);

  fd_set waiting;
  FD_ZERO(&waiting);
  FD_SET(listener, &waiting);
  timeval wait{kCallerWaitSeconds, 0};
  if (::select(0, &waiting, nullptr, nullptr, &wait) != 1) return failed("waiting for the caller");
  SOCKET caller_socket = ::accept(listener, nullptr, nullptr);
  if (caller_socket == INVALID_SOCKET) return failed("accept");
  ::closesocket(listener);
  return caller_socket;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  enum class Mode { Socket, Console, Pipes, Serial } mode = Mode::Socket;
  if (argc == 6 && std::wcscmp(argv[5], L"pipes") == 0) mode = Mode::Pipes;
  if (argc == 6 && std::wcscmp(argv[5], L"console") == 0) mode = Mode::Console;
  if (argc == 7 && std::wcscmp(argv[5], L"serial") == 0) mode = Mode::Serial;
  if (argc < 5 || argc > 7 ||
      (argc == 6 && mode == Mode::Socket && std::wcscmp(argv[5], L"socket")) ||
      (argc == 7 && mode != Mode::Serial)) {
    std::fprintf(
        stderr,
        "usage: launcher GAME_DIR NODE_DIR DOOR_EXE CALLER [socket | console | pipes | serial "
        "COM]\n");
    return 100;
  }
  bool pipes = mode == Mode::Pipes;
  if (mode == Mode::Console) g_report = stderr;
  std::wstring dir = argv[1], door = argv[3];
  std::filesystem::path drop_file = std::filesystem::path(argv[2]) / "DOOR32.SYS";
  std::string caller = narrow(argv[4]);

  SOCKET caller_socket = INVALID_SOCKET;
  HANDLE port = INVALID_HANDLE_VALUE;
  if (mode == Mode::Serial) {
    std::printf("0\n");
    std::fflush(stdout);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    port = ::CreateFileW((L"\\\\.\\" + std::wstring(argv[6])).c_str(), GENERIC_READ | GENERIC_WRITE,
                         0, &inherited, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) return fail("opening the COM port");
  } else {
    caller_socket = take_caller();
    if (caller_socket == INVALID_SOCKET) return 100;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The door's ends of the pipes are inherited, the launcher's are not.
  HANDLE door_in = nullptr, keys = nullptr, screen = nullptr, door_out = nullptr;
  if (pipes) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    if (!::CreatePipe(&door_in, &keys, &inherited, 0) ||
        !::CreatePipe(&screen, &door_out, &inherited, 0) ||
        !::SetHandleInformation(keys, HANDLE_FLAG_INHERIT, 0) ||
        !::SetHandleInformation(screen, HANDLE_FLAG_INHERIT, 0)) {
      return fail("CreatePipe");
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = door_in;
    startup.hStdOutput = door_out;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  } else if ((mode == Mode::Socket || mode == Mode::Console) &&
             !::SetHandleInformation(reinterpret_cast<HANDLE>(caller_socket), HANDLE_FLAG_INHERIT,
                                     HANDLE_FLAG_INHERIT)) {
    return fail("SetHandleInformation");
  }

  {
    std::ofstream drop(drop_file, std::ios::binary | std::ios::trunc);
    if (pipes) {
      drop << "0\r\n-1\r\n";
    } else if (mode == Mode::Serial) {
      drop << "1\r\n" << reinterpret_cast<std::uintptr_t>(port) << "\r\n";
    } else {
      drop << "2\r\n" << static_cast<unsigned long long>(caller_socket) << "\r\n";
    }
    drop << "38400\r\nTest BBS\r\n7\r\n" << caller << "\r\nNightowl\r\n50\r\n45\r\n1\r\n1\r\n";
    if (!drop) return fail("writing DOOR32.SYS");
  }

  std::wstring command = L"\"" + door + L"\" \"" + drop_file.wstring() + L"\"";
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(door.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        dir.c_str(), &startup, &process)) {
    return fail("CreateProcessW");
  }
  ::CloseHandle(process.hThread);
  HANDLE relays[2] = {nullptr, nullptr};
  Relay to_door{caller_socket, keys}, to_caller{caller_socket, screen};
  if (pipes) {
    ::CloseHandle(door_in);
    ::CloseHandle(door_out);
    relays[0] = ::CreateThread(nullptr, 0, keys_to_door, &to_door, 0, nullptr);
    relays[1] = ::CreateThread(nullptr, 0, screen_to_caller, &to_caller, 0, nullptr);
    if (relays[0] == nullptr || relays[1] == nullptr) return fail("CreateThread");
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  // All the door wrote reaches the caller before the line goes.
  if (pipes) ::WaitForSingleObject(relays[1], INFINITE);
  FILETIME now;
  ::GetSystemTimePreciseAsFileTime(&now);
  DWORD code = 100;
  if (!::GetExitCodeProcess(process.hProcess, &code)) return fail("GetExitCodeProcess");
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user)) {
    return fail("GetProcessTimes");
  }
  std::fprintf(g_report, "ended %llu cpu %llu\n", ticks(now) / 10'000 - 11'644'473'600'000ull,
               (ticks(kernel) + ticks(user)) / 10'000);
  std::fflush(g_report);
  // The caller's socket is left to go with this process, as a BBS leaves the line to itself.
  return static_cast<int>(code);
}
