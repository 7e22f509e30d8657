/*
 * Forks and executes the door with its standard I/O, and in some modes a socket, wired to
 * descriptors this object holds, then plays the caller from the other end. Received bytes enter
 * through pump(), which poll()s the line and the standard error pipe and appends to two buffers;
 * expect(), drain(), wait(), console() and collect() go through it, so output() grows only while
 * one of them runs. A descriptor set to -1 means that side has closed, and status_ stays negative
 * until wait() has reaped the child.
 */
#include "support/door_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace test {

std::filesystem::path door_binary() { return QUILBY_BINARY; }

DoorProcess::DoorProcess(Line line, const std::filesystem::path& dir, std::vector<std::string> args,
                         std::vector<std::string> environment, int socket_fd, bool stderr_on_line) {
  int child_in = -1, child_out = -1, child_socket = -1;
  int err[2];
  // Close-on-exec keeps the original pipe ends out of the door; the copy dup2 makes on descriptor
  // 2 survives the exec. With stderr_on_line that copy is replaced, so console_ reaches end of
  // file once the exec has happened.
  if (::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  console_ = err[0];
  switch (line) {
    case Line::Pty:
    case Line::PtyBesideSocket: {
      int master = -1, slave = -1;
      if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty");
      }
      ::fcntl(master, F_SETFD, FD_CLOEXEC);
      // The master is close-on-exec because a copy left in the door would keep the terminal alive
      // after hang_up() closes ours.
      caller_ = master;
      child_in = child_out = slave;
      if (line == Line::PtyBesideSocket) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
          throw std::runtime_error("socketpair");
        }
        // Held open until the destructor, and untouched by hang_up(), so the door sees no end of
        // file on the socket beside its terminal.
        spare_socket_ = pair[0];
        child_socket = pair[1];
      }
      break;
    }
    case Line::Pipes: {
      int to_child[2], from_child[2];
      if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
      }
      child_in = to_child[0];
      caller_write_ = to_child[1];
      child_out = from_child[1];
      caller_ = from_child[0];
      break;
    }
    case Line::Socket:
    case Line::SocketOutputToFile: {
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        throw std::runtime_error("socketpair");
      }
      caller_ = pair[0];
      child_socket = pair[1];
      child_in = child_out = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      if (line == Line::SocketOutputToFile) {
        // Opened by the parent and in append mode, so lines from an earlier run in the same
        // directory stay in front of the new ones.
        child_out =
            ::open((dir / kBbsLogName).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      }
      break;
    }
  }
  std::vector<std::string> argv_text = {door_binary().string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers borrow the strings' own storage, so argv_text must not change between here and
  // the exec. Building both arrays before the fork also spares the child any allocation.
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  // With no entries this is an empty environment, not the test's own: the door inherits no
  // variables from the process running the tests.
  envp.push_back(nullptr);

  bool on_pty = line == Line::Pty || line == Line::PtyBesideSocket;
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    // A process can take a controlling terminal only as a session leader without one, so this has
    // to precede TIOCSCTTY below, which in turn needs the terminal already on descriptor 0.
    if (on_pty) ::setsid();
    ::dup2(child_in, 0);
    ::dup2(child_out, 1);
    ::dup2(err[1], 2);
    if (on_pty) ::ioctl(0, TIOCSCTTY, 0);
    if (child_socket == socket_fd) {
      ::fcntl(socket_fd, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
    } else if (child_socket >= 0) {
      ::dup2(child_socket, socket_fd);  // dup2 clears close-on-exec
    }
    // Comes after the socket has been placed, since it copies from socket_fd. For every other kind
    // of line it follows standard output, which for SocketOutputToFile is the log file.
    if (stderr_on_line) ::dup2(line == Line::Socket ? socket_fd : 1, 2);
    // Failures after the fork surface only as exit codes from wait(): 126 for the directory, 127
    // for the exec. _exit keeps the child from flushing stream buffers copied from the test or
    // running its exit handlers.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(err[1]);
  // The parent drops its copies of the door's ends, otherwise caller_ would never report a hangup.
  // In the remaining modes child_out is the same descriptor as child_in and must be closed just
  // once.
  if (line == Line::Pipes || line == Line::SocketOutputToFile) ::close(child_out);
  ::close(child_in);
  if (child_socket >= 0) ::close(child_socket);
}

DoorProcess::~DoorProcess() {
  // Once wait() has reaped the child its pid may belong to another process, so only an unreaped
  // one is killed.
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {caller_, caller_write_, console_, spare_socket_}) {
    if (fd >= 0) ::close(fd);
  }
}

void DoorProcess::pump(int timeout_ms) {
  // poll() skips negative descriptors and leaves their revents at 0, so a side already closed
  // needs no special case.
  pollfd fds[2] = {{caller_, POLLIN, 0}, {console_, POLLIN, 0}};
  if (::poll(fds, 2, timeout_ms) <= 0) return;
  char buffer[4096];
  // A hangup is answered with a read as well, because bytes may still be queued behind it. The end
  // then shows as 0, or as an error on a pseudo-terminal master.
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
    ssize_t n = ::read(caller_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
    } else {
      ::close(caller_);  // the door closed its side
      caller_ = -1;
    }
  }
  if (fds[1].revents & (POLLIN | POLLHUP)) {
    ssize_t n = ::read(console_, buffer, sizeof buffer);
    if (n > 0) {
      console_text_.append(buffer, static_cast<std::size_t>(n));
    } else {
      ::close(console_);
      console_ = -1;
    }
  }
}

bool DoorProcess::expect(const std::string& text, std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // Searches everything received since the start, so text that arrived before the call matches at
  // once, even with a zero timeout.
  while (output_.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // With both sides closed nothing more can arrive, so the wait ends early.
    if (left.count() <= 0 || (caller_ < 0 && console_ < 0)) return false;
    pump(static_cast<int>(left.count()));
  }
  return true;
}

void DoorProcess::send(const std::string& bytes) {
  int fd = caller_write_ >= 0 ? caller_write_ : caller_;
  std::size_t done = 0;
  while (fd >= 0 && done < bytes.size()) {
    // A door that has already gone must not take the test down with SIGPIPE.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    // send() works on sockets only; pipes and the pseudo-terminal answer ENOTSOCK and get a plain
    // write. Partial writes continue from `done`, and any error but EINTR silently drops the rest.
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

bool DoorProcess::drain(std::chrono::milliseconds time) {
  std::size_t before = output_.size();
  auto until = std::chrono::steady_clock::now() + time;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Sleeps out the remaining time, so the call lasts as long as asked even when the door is
    // gone. The result counts only the caller's bytes, not standard error.
    if (caller_ < 0 && console_ < 0) {
      ::poll(nullptr, 0, static_cast<int>(left.count()));
      break;
    }
    pump(static_cast<int>(left.count()));
  }
  return output_.size() != before;
}

std::int64_t DoorProcess::cpu_ns() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/schedstat");
  std::int64_t ns = -1;
  if (!(in >> ns)) return -1;
  return ns;
}

std::int64_t DoorProcess::cpu_ticks() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold blanks; the fields after it are plain.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips the parenthesis and the blank after it: from "42 (a b) S 1" the stream starts at "S",
  // which is why counting begins at 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  std::int64_t utime = -1, stime = -1;
  for (int n = 3; fields >> field; ++n) {  // the state is field 3, utime 14, stime 15
    if (n == 14) utime = std::stoll(field);
    if (n == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

void DoorProcess::hang_up() {
  if (caller_write_ >= 0) {
    ::close(caller_write_);
    caller_write_ = -1;
  }
  if (caller_ >= 0) {
    ::close(caller_);
    caller_ = -1;
  }
}

void DoorProcess::signal(int number) { ::kill(pid_, number); }

int DoorProcess::wait(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  // If no process descriptor is to be had, poll() ignores the -1, and the exit is noticed on the
  // next wakeup by output or at the timeout.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  while (status_ < 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Exit code 3 gives 3, death by SIGKILL gives 128 + 9 = 137. The value is kept, so later
      // calls return it without waiting for the process again.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Keeps the door's output flowing while it ends; the process descriptor wakes us at exit.
    pollfd fds[3] = {{pidfd, POLLIN, 0}, {caller_, POLLIN, 0}, {console_, POLLIN, 0}};
    ::poll(fds, 3, static_cast<int>(left.count()));
    if (fds[1].revents || fds[2].revents) pump(0);
  }
  if (pidfd >= 0) ::close(pidfd);
  if (status_ < 0) return -1;
  // Collects what was still in transit at exit, so output() is complete on return. The limit of
  // 100 rounds of at most 50 ms, about 5 seconds, matters when a surviving descendant holds the
  // line open.
  for (int round = 0; round < 100 && (caller_ >= 0 || console_ >= 0); ++round) pump(50);
  return status_;
}

std::string DoorProcess::console() {
  pump(0);
  return console_text_;
}

}  // namespace test
