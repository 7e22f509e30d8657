#include "platform/windows/windows_platform.h"

#include <windows.h>
#include <winsock2.h>

#include <cstdlib>
#include <system_error>

#include "platform/thread_watchdog.h"
#include "platform/windows/windows_io.h"

namespace od {
namespace {

HANDLE std_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// What a standard handle is, in a word for the log.
std::string kind_of(HANDLE h) {
  if (h == nullptr) return "closed";
  if (is_console(h)) return "console";
  switch (::GetFileType(h)) {
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "file";
    case FILE_TYPE_CHAR:
      return is_serial_port(h) ? "serial port" : "device";
    default:
      return "closed";
  }
}

// Why standard input or output can carry no caller: the BBS gave the door nothing to talk on.
std::optional<std::string> stdio_problem(HANDLE h, const char* name) {
  if (h == nullptr) return std::string(name) + " is closed";
  ::SetLastError(NO_ERROR);
  DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
    return std::string(name) + " is closed";
  }
  if (type == FILE_TYPE_DISK) return std::string(name) + " is a regular file";
  if (type == FILE_TYPE_CHAR && !is_console(h) && !is_serial_port(h)) {
    return std::string(name) + " is the NUL device";
  }
  return std::nullopt;
}

bool write_all(HANDLE h, std::string_view text) {
  if (h == nullptr) return false;
  while (!text.empty()) {
    DWORD put = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) || put == 0) {
      return false;
    }
    text.remove_prefix(put);
  }
  return true;
}

}  // namespace

std::int64_t WindowsClock::seconds() {
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  std::uint64_t ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // 100-nanosecond ticks since 1601; the Unix epoch is 11644473600 seconds later.
  return static_cast<std::int64_t>(ticks / 10'000'000ULL) - 11'644'473'600LL;
}

LocalTime WindowsClock::local_time() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  LocalTime time;
  time.date.day = static_cast<std::uint8_t>(now.wDay);
  time.date.month = static_cast<std::uint8_t>(now.wMonth);
  time.date.year = static_cast<std::uint16_t>(now.wYear);
  time.date.dayofweek = static_cast<std::uint8_t>(now.wDayOfWeek);
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  return time;
}

std::int64_t WindowsClock::monotonic_ms() { return static_cast<std::int64_t>(::GetTickCount64()); }

bool WindowsClock::pause(int ms) {
  if (stop_ == nullptr) {
    sleep(ms);
    return true;
  }
  if (stop_->check()) return false;
  DWORD woke = ::WaitForSingleObject(static_cast<HANDLE>(stop_->event()),
                                     static_cast<DWORD>(ms < 0 ? 0 : ms));
  return !(woke == WAIT_OBJECT_0 && stop_->check());
}

void WindowsClock::sleep(int ms) { ::Sleep(static_cast<DWORD>(ms < 0 ? 0 : ms)); }

WindowsPlatform::WindowsPlatform() : WindowsPlatform(Options{}) {}

WindowsPlatform::WindowsPlatform(const Options& options) : options_(options), clock_(&stop_) {
  WSADATA data{};
  winsock_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  std::error_code error;
  start_dir_ = std::filesystem::current_path(error);
  if (error) start_dir_ = ".";
}

WindowsPlatform::~WindowsPlatform() {
  close_console();
  line_.reset();
  if (winsock_) ::WSACleanup();
  // Saved and restored: a close or log-off handler may let the system end the process now.
  stop_.done();
}

void WindowsPlatform::restore_modes() {
  if (line_) line_->restore_modes();
  if (console_line_) console_line_->restore_modes();
}

void WindowsPlatform::close_console() {
  if (line_) line_->watch_console(nullptr);
  console_.reset();
  console_line_.reset();
}

Line& WindowsPlatform::open_line(const LineRequest& request) {
  close_console();
  line_.reset();
  fallback_.reset();
  line_problem_.reset();
  // A handle number from the drop file; handles are small even on 64-bit Windows.
  auto handle = static_cast<std::uintptr_t>(static_cast<unsigned int>(request.fd));
  bool duplicated = false;
  auto take_socket = [&]() -> std::optional<std::string> {
    AdoptedSocket adopted;
    auto problem = winsock_ ? adopt_socket(request.fd < 0 ? 0 : handle, adopted)
                            : std::optional<std::string>("Winsock could not be started");
    if (problem) return problem;
    duplicated = adopted.duplicated;
    line_ = std::make_unique<SocketLine>(adopted, stop_, options_.write_wait_ms);
    return std::nullopt;
  };
  // Why the drop file's own line is not used, in a few words for the log.
  std::optional<std::string> unused;
  if (request.kind == LineRequest::Kind::Socket) {
    if (auto problem = take_socket()) {
      unused = request.fd <= 0 ? "the drop file names no socket"
                               : "the drop file's socket cannot be used: " + *problem;
    }
  } else if (request.kind == LineRequest::Kind::Serial) {
    HANDLE port = reinterpret_cast<HANDLE>(handle);
    if (request.fd <= 0 || !is_serial_port(port)) {
      unused = "the drop file's handle " + std::to_string(request.fd) + " is not a serial port";
    } else {
      line_ = std::make_unique<SerialLine>(port, request.locked_bps, stop_, options_.write_wait_ms);
    }
  }
  std::optional<std::string> stdio;
  if (line_ == nullptr) {
    stdio = stdio_problem(std_handle(STD_INPUT_HANDLE), "standard input");
    if (!stdio) stdio = stdio_problem(std_handle(STD_OUTPUT_HANDLE), "standard output");
  }
  std::optional<std::string> socket;
  if (stdio && request.kind == LineRequest::Kind::StdioOrSocket) socket = take_socket();
  line_on_stdio_ = line_ == nullptr;
  if (line_on_stdio_) {
    open_stdio(stdio, socket, unused);
  } else if (request.kind == LineRequest::Kind::Serial) {
    line_description_ = "serial port (handle " + std::to_string(request.fd) + ")";
  } else {
    line_description_ = "socket (handle " + std::to_string(request.fd) +
                        (duplicated ? ", duplicated for this process" : "");
    // The drop file said standard I/O, which the BBS left with nothing on it.
    if (stdio) line_description_ += "; comm type 0, but " + *stdio;
    line_description_ += ")";
  }
  if (unused) fallback_ = "the caller is on standard input and output: " + *unused + ".";
  // Where standard error is the caller's line too, the note would only puzzle them.
  if (fallback_ && !console_is_callers()) console("quilby: " + *fallback_ + "\n");
  return *line_;
}

void WindowsPlatform::open_stdio(const std::optional<std::string>& problem,
                                 const std::optional<std::string>& socket,
                                 const std::optional<std::string>& unused) {
  HANDLE in = std_handle(STD_INPUT_HANDLE);
  HANDLE out = std_handle(STD_OUTPUT_HANDLE);
  line_description_ = "standard input and output (" + kind_of(in);
  if (unused) line_description_ += "; " + *unused;
  line_description_ += ")";
  if (problem) {
    line_problem_ = *problem;
    if (socket) *line_problem_ += " and the drop file's socket cannot be used: " + *socket;
    *line_problem_ +=
        ", so no caller can be reached. Hand the door the caller's socket in a DOOR32.SYS, or "
        "start it as a standard I/O door on the caller's terminal.";
    // Never read or written: no thread is started on it.
    line_ = std::make_unique<ClosedLine>(stop_);
  } else if (is_console(in) && is_console(out)) {
    line_ = std::make_unique<ConsoleLine>(in, out, stop_);
  } else {
    line_ = std::make_unique<PipeLine>(in, out, stop_, options_.write_wait_ms);
  }
}

LocalConsole* WindowsPlatform::open_console(bool local_session) {
  close_console();
  if (!line_) return nullptr;
  HANDLE in = std_handle(STD_INPUT_HANDLE);
  HANDLE out = std_handle(STD_OUTPUT_HANDLE);
  if (local_session) {
    if (!line_on_stdio_ || line_->screen() == nullptr) return nullptr;
    console_ = std::make_unique<WindowsConsole>(*line_, *line_->screen(), true);
    return console_.get();
  }
  // The console is the sysop's only when the caller is elsewhere.
  if (line_on_stdio_ || !is_console(in) || !is_console(out)) return nullptr;
  console_line_ = std::make_unique<ConsoleLine>(in, out, stop_);
  line_->watch_console(console_line_.get());
  console_ = std::make_unique<WindowsConsole>(*console_line_, *console_line_->screen(), false);
  return console_.get();
}

ConsoleScreen* WindowsPlatform::screen() {
  if (console_line_) return console_line_->screen();
  return line_ ? line_->screen() : nullptr;
}

std::optional<std::string> WindowsPlatform::getenv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void WindowsPlatform::console(std::string_view text) {
  HANDLE err = std_handle(STD_ERROR_HANDLE);
  ConsoleScreen* drawn = is_console(err) ? screen() : nullptr;
  if (drawn != nullptr) {
    // Through the screen the door draws, so the message keeps to its scrolling rows. Its
    // lines end as a console's do, at the start of the next.
    std::string lines;
    for (char c : text) {
      if (c == '\n') lines += '\r';
      lines += c;
    }
    drawn->draw(lines);
    return;
  }
  if (is_console(err)) {
    std::wstring wide = widen_utf8(text);
    DWORD put = 0;
    ::WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &put, nullptr);
    return;
  }
  write_all(err, text);
}

// What reaches a console is written as UTF-16, so the door hands it UTF-8.
bool WindowsPlatform::console_is_utf8() { return is_console(std_handle(STD_OUTPUT_HANDLE)); }

bool WindowsPlatform::console_is_terminal() { return is_console(std_handle(STD_ERROR_HANDLE)); }

std::unique_ptr<Watchdog> WindowsPlatform::watchdog(int ms, int errorlevel) {
  return ThreadWatchdog::start(ms, [this, errorlevel](const std::string& text) {
    console("quilby: " + text + "\n");
    restore_modes();
    // Not ExitProcess: that waits for the loader lock, which the blocked thread may hold.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(errorlevel));
  });
}

// A BBS that hands the door one pipe for its output and its errors gives both the same handle.
bool WindowsPlatform::console_is_callers() {
  HANDLE err = std_handle(STD_ERROR_HANDLE);
  if (err == nullptr || is_console(err) || (line_ && (!line_on_stdio_ || line_problem_))) {
    return false;
  }
  return err == std_handle(STD_OUTPUT_HANDLE);
}

bool write_standard_output(std::string_view text) {
  return write_all(std_handle(STD_OUTPUT_HANDLE), text);
}

}  // namespace od
