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
  // Locks the whole file, shared or exclusive, trying again at short intervals for at most
  // `wait_ms` while another process holds it. The lock goes with the file.
  virtual Lock lock(bool exclusive, int wait_ms, std::string& error) = 0;
  // Reads up to `buffer.size()` bytes from `offset`; returns how many were read.
  virtual std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) = 0;
  virtual bool write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual std::optional<std::uint64_t> size() = 0;
  // Flushes what was written to disk.
  virtual bool sync() = 0;
};

// The file system as the door uses it: whole small files, data files at offsets, directories
// searched for drop files, a log appended to.
class Files {
 public:
  enum class Mode { Read, ReadWrite, CreateNew };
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
  struct Entry {
    std::string name;
    bool regular = false;
    std::filesystem::file_time_type written{};
  };

  virtual ~Files() = default;
  // Opens a regular file (anything else is refused with "not a regular file"); never blocks on
  // a FIFO. CreateNew fails when the file exists.
  virtual Opened open(const std::filesystem::path& path, Mode mode) = 0;
  // The file's bytes, when it is a regular file: all of them, or `limit` + 1 when it is longer,
  // so a reader tells a file too large for it without reading it all.
  virtual std::optional<std::string> read_whole(const std::filesystem::path& path,
                                                std::size_t limit, std::string& error) = 0;
  // Puts `bytes` in the file's place at once, keeping its permissions: written beside it and
  // renamed over it, so a reader never sees half of it. The file must exist.
  virtual bool replace(const std::filesystem::path& path, std::string_view bytes,
                       std::string& error) = 0;
  // Adds `bytes` to the end of the file, creating it, in one append-mode write, so lines that
  // several nodes add at once never interleave. False when it cannot be written.
  virtual bool append(const std::filesystem::path& path, std::string_view bytes) = 0;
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
};

// How this system's sysops meet the door, for its --help: a drop file's path as they write one,
// and where the door's documentation is when it is installed here.
struct HelpNotes {
  std::string_view example_dropfile;
  std::string_view documentation;
};

// How the toolkit wants to reach the caller, once the drop file has been read.
struct LineRequest {
  enum class Kind { Stdio, Socket, Serial };
  Kind kind = Kind::Stdio;
  int fd = -1;                   // for Socket and Serial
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
};

}  // namespace od
