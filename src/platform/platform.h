// Everything outside the process reaches the door through this seam: the line to the caller,
// the clock, the files, the environment and the local console. The real one lives in
// main; tests pass a scripted one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace od {

enum class ReadStatus {
  Data,        // bytes arrived
  Timeout,     // nothing arrived before the limit
  Hangup,      // carrier lost: end of file, an error on the line, SIGHUP
  Terminated,  // the BBS asked the door to stop (SIGTERM)
};

// Where bytes of a read came from.
enum class ReadSource {
  Line,     // the caller
  Console,  // the sysop's keyboard beside the caller's line
};

struct ReadResult {
  ReadStatus status = ReadStatus::Timeout;
  std::size_t size = 0;
  ReadSource source = ReadSource::Line;
};

// Bytes to and from the caller.
class Line {
 public:
  virtual ~Line() = default;
  // Waits at most `timeout_ms` (negative: no limit) for bytes.
  virtual ReadResult read(std::span<std::uint8_t> buffer, int timeout_ms) = 0;
  // Sends all of `bytes`; false once the caller is gone.
  virtual bool write(std::string_view bytes) = 0;
  // Ends the call itself, where the line can: a serial line drops DTR for a moment. A socket or
  // standard I/O is shared with the BBS and is left as it is. Nothing is sent afterwards.
  virtual void disconnect() {}
};

// The sysop's screen. Its keys arrive through the caller's Line::read, in the same wait, marked
// ReadSource::Console; in a local session the line itself is the sysop's terminal.
class LocalConsole {
 public:
  virtual ~LocalConsole() = default;
  // Shows bytes on the local screen; a console that cannot take them is not waited for long.
  virtual void write(std::string_view bytes) = 0;
  // The screen's size; 0 when it is not known.
  virtual int rows() = 0;
  virtual int columns() = 0;
  // True when the console is the caller's line (a local session): what the caller is sent is
  // shown there already, and the line's keys are the sysop's.
  virtual bool is_line() const = 0;
};

// One open file of the door's: a data file for one load or save, under the lock other nodes and
// the host game see.
class File {
 public:
  enum class Lock { Held, Busy, Failed };
  virtual ~File() = default;
  // One attempt at a lock over the whole file, shared or exclusive, that never waits: Busy while
  // another process holds one that stands in the way. The lock goes with the file.
  virtual Lock try_lock(bool exclusive, std::string& error) = 0;
  // Reads up to `buffer.size()` bytes from `offset`; returns how many were read.
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
  // False, with the system's reason, when not all of `bytes` could be written.
  virtual bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                        std::string& error) = 0;
  virtual std::optional<std::uint64_t> size() = 0;
  // Flushes what was written to disk; false, with the system's reason.
  virtual bool sync(std::string& error) = 0;
};

// The file system as the door uses it: whole small files, data files at offsets, directories
// searched for drop files, a log appended to.
class Files {
 public:
  enum class Mode { Read, ReadWrite };
  // Whether a symbolic link (on Windows, any reparse point) in the file's own place is followed.
  // The door's own files in the game directory refuse one: anyone who may create files there
  // could otherwise have the door write wherever the BBS's account may.
  enum class Links { Follow, Refuse };
  // Why an open or append refused such a link, on every system.
  static constexpr char kLinkRefused[] = "a symbolic link, which the door will not write through";
  // Unknown: what is there could not be told (the path cannot be reached).
  enum class Kind { Missing, Regular, Directory, Other, Unknown };
  struct Status {
    Kind kind = Kind::Missing;
    std::string error;  // why, for Unknown
  };
  struct Opened {
    std::unique_ptr<File> file;  // nothing when it could not be opened
    bool missing = false;        // ... because it does not exist
    std::string error;
  };
  enum class Created { Created, Exists, Failed };
  struct Entry {
    std::string name;
    bool regular = false;
    std::filesystem::file_time_type written{};
  };

  virtual ~Files() = default;
  // Opens a regular file (anything else is refused with "not a regular file"); never blocks on
  // a FIFO.
  virtual Opened open(const std::filesystem::path& path, Mode mode, Links links) = 0;
  // Puts a new file holding exactly `bytes` at `path` when nothing is there: written and flushed
  // beside it, then linked into place, so nobody sees it part-written and a file that cannot be
  // written whole (a full disk) is never left behind. Exists when something already is, a link
  // included; Failed, with the system's reason.
  virtual Created create(const std::filesystem::path& path, std::string_view bytes,
                         std::string& error) = 0;
  // The file's bytes, when it is a regular file: all of them, or `limit` + 1 when it is longer,
  // so a reader tells a file too large for it without reading it all.
  virtual std::optional<std::string> read_whole(const std::filesystem::path& path,
                                                std::size_t limit, std::string& error) = 0;
  // Puts `bytes` in the file's place, keeping its permissions. A symbolic link is followed: its
  // target gets the bytes, and the link stays. Written beside the target and renamed over it, so
  // a reader never sees half of it; where nothing can be made beside it (a directory the door
  // may not write), written into the file itself. The file must exist.
  virtual bool replace(const std::filesystem::path& path, std::string_view bytes,
                       std::string& error) = 0;
  // Adds `bytes` to the end of the file, creating it, in one append-mode write, so lines that
  // several nodes add at once never interleave. False, with the system's reason, when it cannot
  // be written; a file this call created and could not write is not left behind.
  virtual bool append(const std::filesystem::path& path, std::string_view bytes, Links links,
                      std::string& error) = 0;
  virtual Status status(const std::filesystem::path& path) = 0;
  Kind kind(const std::filesystem::path& path) { return status(path).kind; }
  // The directory's entries, in no particular order; nothing when it cannot be read.
  virtual std::vector<Entry> list(const std::filesystem::path& dir) = 0;
};

struct DosDate {
  std::uint8_t day = 1;
  std::uint8_t month = 1;
  std::uint16_t year = 1980;
  std::uint8_t dayofweek = 0;  // 0 is Sunday
};

struct LocalTime {
  DosDate date;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t seconds() = 0;  // since the epoch
  virtual DosDate today() = 0;         // local time
  virtual LocalTime local_time() = 0;
  virtual std::int64_t monotonic_ms() = 0;
  // Pauses; returns false when a hang-up or stop signal cut the pause short.
  virtual bool pause(int ms) = 0;
  // Waits `ms` whatever arrives meanwhile: the short waits between attempts at a file's lock,
  // which a stop signal already seen must not turn into a busy loop.
  virtual void sleep(int ms) = 0;
};

// Ends the process once its time has passed, unless it is gone first: the last word on work
// that may block in the system beyond any bound of its own, such as a write to a file server
// that stopped answering.
class Watchdog {
 public:
  virtual ~Watchdog() = default;
  // What the local console is told if the watchdog ends the process; the latest text counts.
  virtual void say(std::string text) = 0;
};

// How this system's sysops meet the door, for its --help: a drop file's path as they write one,
// and where the door's documentation is when it is installed here.
struct HelpNotes {
  std::string_view example_dropfile;
  std::string_view documentation;
};

// How the toolkit wants to reach the caller, once the drop file has been read.
struct LineRequest {
  enum class Kind {
    Stdio,
    Socket,
    Serial,
    // Standard I/O, or the socket `fd` when standard I/O can carry no caller: a DOOR32.SYS whose
    // comm type 0 says standard I/O from a BBS that hands the caller's socket down all the same.
    StdioOrSocket,
  };
  Kind kind = Kind::Stdio;
  int fd = -1;                   // for Socket, Serial and StdioOrSocket
  std::uint32_t locked_bps = 0;  // 0: keep the device's rate
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Opens the line; may fall back to standard I/O when the descriptor is not usable.
  virtual Line& open_line(const LineRequest& request) = 0;
  virtual Clock& clock() = 0;
  // The directory current when the door started: the configuration file and relative drop-file
  // paths are found there, and so are the data files unless a door directory is configured.
  virtual std::filesystem::path start_dir() = 0;
  virtual std::optional<std::string> getenv(std::string_view name) = 0;
  // The local console (standard error): messages for the sysop.
  virtual void console(std::string_view text) = 0;
  // True when the local console shows UTF-8, so a local session translates CP437 for it.
  virtual bool console_is_utf8() = 0;
  // True when a person may be reading the local console, rather than a log or nothing.
  virtual bool console_is_terminal() = 0;
  // True when the local console is the caller's line too: the very terminal, socket or pipe the
  // caller's bytes go out on (before open_line: standard output's, when it is one of those). A
  // BBS that runs a standard I/O door on a pseudo-terminal gives it the caller as standard error.
  virtual bool console_is_callers() { return false; }
  // After open_line: what carries the caller, in a few words for the log.
  virtual std::string line_description() = 0;
  // After open_line: why the line cannot carry a caller at all (standard input or output that
  // is /dev/null, a regular file, a directory or closed), or nothing when it can.
  virtual std::optional<std::string> line_problem() = 0;
  virtual Files& files() = 0;
  // After open_line: the sysop's screen and keyboard, or nullptr when there is none. In a local
  // session that is the line's own terminal; otherwise only a terminal on standard input and
  // output beside a socket or serial caller, never standard I/O that carries the caller.
  virtual LocalConsole* open_console(bool local_session) {
    (void)local_session;
    return nullptr;
  }
  // Starts a watchdog: unless it is destroyed within `ms`, it writes its text to the local
  // console, puts the terminal back and ends the process with `errorlevel`, whatever the door's
  // own thread is blocked in. Nothing when none can be started.
  virtual std::unique_ptr<Watchdog> watchdog(int ms, int errorlevel) = 0;
};

}  // namespace od
