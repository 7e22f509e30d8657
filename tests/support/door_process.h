// The built door as a BBS starts it: a child process reached through a pseudo-terminal, a
// socket it inherits, or plain pipes on its standard input and output.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test {

class DoorProcess {
 public:
  enum class Line {
    Pty,     // standard input and output on a pseudo-terminal
    Pipes,   // standard input and output on pipes
    Socket,  // a socket inherited as descriptor kSocketFd; standard I/O is /dev/null
    // A socket as for Socket, standard input /dev/null and standard output a file of the
    // door's directory, kBbsLogName: a BBS that logs what its doors print (WWIV).
    SocketOutputToFile,
    // A pseudo-terminal as for Pty, with a socket inherited beside it that the BBS itself
    // relays (WWIV's STDIO mode): the caller is on the terminal, never on the socket.
    PtyBesideSocket,
  };
  static constexpr int kSocketFd = 7;
  static constexpr const char* kBbsLogName = "bbs-output.log";

  // `socket_fd` is the descriptor number the socket is inherited as (a drop file names it).
  // `stderr_on_line`: standard error is the caller's line too (the terminal, or the socket), as
  // a BBS running a standard I/O door on a pseudo-terminal hands it over; console() stays empty.
  DoorProcess(Line line, const std::filesystem::path& dir, std::vector<std::string> args,
              std::vector<std::string> environment = {}, int socket_fd = kSocketFd,
              bool stderr_on_line = false);
  ~DoorProcess();
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Waits until the caller has been sent `text`; false after `timeout`.
  // Generous: a loaded machine under the sanitizers may take seconds to start a door.
  bool expect(const std::string& text,
              std::chrono::milliseconds timeout = std::chrono::seconds(15));
  void send(const std::string& bytes);
  // Keeps taking what the door sends for `time`; true when anything arrived meanwhile.
  bool drain(std::chrono::milliseconds time);
  // The caller's side of the line goes away.
  void hang_up();
  void signal(int number);
  // The errorlevel, or 128 + the signal; -1 after `timeout`.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(15));

  const std::string& output() const { return output_; }  // all the caller received
  std::string console();                                 // standard error
  pid_t pid() const { return pid_; }
  // CPU time the running door has used so far: exact from the scheduler's account, and the
  // coarser user + system time of /proc/<pid>/stat in clock ticks. -1 when unreadable.
  std::int64_t cpu_ns() const;
  std::int64_t cpu_ticks() const;
  int caller_fd() const { return caller_; }
  // Takes in what the door has sent, waiting at most `timeout_ms` for it: for a test that polls
  // many doors' caller_fd() at once and reads only the ones that are ready. caller_fd() is -1
  // once the door has closed its side.
  void collect(int timeout_ms = 0) { pump(timeout_ms); }

 private:
  void pump(int timeout_ms);
  pid_t pid_ = -1;
  int caller_ = -1;        // our side of the line
  int caller_write_ = -1;  // for pipes, the other direction
  int spare_socket_ = -1;  // PtyBesideSocket: the BBS's end of the socket nobody talks on
  int console_ = -1;
  std::string output_;
  std::string console_text_;
  int status_ = -1;
};

// The door binary under test.
std::filesystem::path door_binary();

}  // namespace test
