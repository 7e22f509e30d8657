// Drives the built door and the floor programs, and prints what a caller and the machine pay:
// start-up, echo, idle CPU, bytes on the wire and memory, each beside its floor.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sgr_floor.h"

// Times a terminal door game as its caller would: it spawns the door on a socket, types keys,
// looks for known prompts in the replies, and sets each figure beside a small floor program run
// the same way. main prepares a template game directory and one first visit, then runs start_up,
// at_prompts and walks in that order. Setup hands each visit its own copy of the game files, Lines
// makes the connections, and Peer gathers what a process sends. The results are collected as
// Figure objects, which main prints as a table and can write as JSON. Failed steps end the run
// through die.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// door32 writes this number into the drop file and spawn puts the socket on it, so both must go on
// using the same constant.
constexpr int kDoorFd = 7;  // the descriptor named in DOOR32.SYS
// These texts are searched for byte for byte in the door's output, colour codes included. If the
// door's wording or colouring changes, the searches run into their time-outs and the run ends.
constexpr const char* kEntryPrompt = "\x1B[35mY/N\x1B[32m] ";
constexpr const char* kHousesPrompt = "The choice is yours: ";
constexpr const char* kHallPrompt = "What is your choice: ";
constexpr const char* kLocked = "the door is LOCKED!";
constexpr const char* kBarEnd = "\xFE=-";

// One visit in a prompt set means one door and one floor process, so the default of 15 keeps 30
// processes waiting together. The second echo set starts as many again.
struct Options {
  std::string door, data_tool, floor_start, floor_echo, json, work;
  int start_runs = 40;
  int visits = 15;
  int idle_ms = 5000;
  int walks = 3;
  std::string dump_walk;     // where to keep what each walk received
  bool unix_socket = false;  // for the idle, memory and walk visits, and the first echo set
  bool both_sockets = true;  // a second echo set over the other kind
};

// Leaves with status 2, which keeps a broken run apart from a failed self-test, which returns 1.
// The working directory stays behind, since only the end of main removes it.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(2);
}

// The monotonic clock is not moved when the system time is set, so differences and deadlines built
// on it hold. Only next_second needs the wall clock.
std::int64_t now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// Carries no unit; the Figure that holds it names one. n stays 0 when there were no samples.
struct Stats {
  double median = 0, min = 0, max = 0;
  std::size_t n = 0;
};

// Takes its own copy to sort, so the caller's samples keep their order, which matters where door
// and floor are paired by index.
Stats stats_of(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.n = v.size();
  s.min = v.front();
  s.max = v.back();
  // An even count takes the mean of the two middle values: 1, 2, 4, 10 gives (2 + 4) / 2 = 3. An
  // odd count takes the middle one.
  s.median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  return s;
}

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) die("cannot write " + path.string());
}

// Builds the drop file with CR LF line ends. The descriptor goes on the second line and the name
// on the sixth; the name is the only part that differs between visits.
std::string door32(const std::string& name) {
  return "2\r\n" + std::to_string(kDoorFd) + "\r\n38400\r\nBench BBS\r\n1\r\n" + name +
         "\r\nNightowl\r\n50\r\n45\r\n1\r\n1\r\n";
}

// A descriptor well away from 0..7, so the child's dup2 onto 7 always clears close-on-exec.
int high_fd(int fd) {
  // Takes the lowest free descriptor from 100 up and closes the old one, so the caller must go on
  // with the returned number only.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 100);
  if (moved < 0) die("fcntl");
  ::close(fd);
  return moved;
}

// Starts a program in dir with its standard streams on /dev/null and, if line_fd is not negative,
// that socket on kDoorFd. The caller still owns line_fd and has to close its own copy.
pid_t spawn(const std::string& program, const std::vector<std::string>& args, const fs::path& dir,
            int line_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added: 0 must be open before it can be duplicated onto
  // 1 and 2.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  if (line_fd >= 0) posix_spawn_file_actions_adddup2(&actions, line_fd, kDoorFd);
  // The directory changes before the program is executed, so a relative program path would be
  // looked up from dir. main makes the paths absolute for this reason.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> text = {program};
  text.insert(text.end(), args.begin(), args.end());
  // argv points into the strings of text, so text must be complete before this loop and must
  // outlive the posix_spawn call.
  std::vector<char*> argv;
  for (std::string& a : text) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the message is built from that and not from
  // errno.
  int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) die("cannot start " + program + ": " + std::strerror(error));
  return pid;
}

// Waits for a child and reaps it, killing it after timeout_ms. A signal death comes back as 128
// plus the signal, so a child killed here gives 128 + 9 = 137 and cannot pass for errorlevel 10.
int wait_exit(pid_t pid, int timeout_ms = 10000) {
  // A pidfd turns readable when the process ends, which gives the wait a time limit that waitpid
  // lacks. Polling does not reap, so the pid still belongs to this child when kill is called and
  // waitpid still finds its status. Without a pidfd the wait has no limit.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) == 0) ::kill(pid, SIGKILL);
    ::close(pidfd);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The caller's end and the door's end of one connection.
struct Connection {
  int caller = -1;
  int door = -1;
};

// Makes connected pairs of one kind. For TCP it keeps one listener for its whole life and connects
// to it; for AF_UNIX it holds no descriptor and each pair stands alone.
class Lines {
 public:
  explicit Lines(bool unix_socket) : unix_(unix_socket) {
    if (unix_) return;
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the kernel picks a free one on bind. getsockname then writes the
    // chosen port back into addr, and open() connects to that.
    socklen_t size = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
      die("cannot listen on the loopback interface");
    }
    addr_ = addr;
  }
  ~Lines() {
    if (listener_ >= 0) ::close(listener_);
  }
  Connection open() {
    Connection c;
    if (unix_) {
      int pair[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) die("socketpair");
      c.caller = pair[0];
      c.door = pair[1];
    } else {
      c.caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // One thread can do both ends in turn: the kernel completes the connection into the listen
      // backlog, so connect returns before accept4 is called.
      if (::connect(c.caller, reinterpret_cast<const sockaddr*>(&addr_), sizeof addr_) != 0) {
        die("connect");
      }
      c.door = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c.door < 0) die("accept");
      // Without TCP_NODELAY a single key could be held back while earlier data is unacknowledged,
      // and that delay would be counted as echo time.
      int one = 1;
      ::setsockopt(c.caller, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    // Only the door's end is moved. Both ends are close-on-exec, so later children do not inherit
    // them and cannot keep another visit's line open.
    c.door = high_fd(c.door);
    return c;
  }
  const char* kind() const { return unix_ ? "AF_UNIX socketpair" : "TCP over loopback"; }

 private:
  bool unix_;
  int listener_ = -1;
  sockaddr_in addr_{};
};

// One running program behind a connection, and all it has sent.
struct Peer {
  Peer(pid_t p, int line) : pid(p), fd(line) {}
  pid_t pid;
  int fd;
  std::string out;
  bool closed = false;

  // Reads what is there within `timeout_ms`; false once the other side has gone.
  bool pump(int timeout_ms) {
    // Once closed, further calls return at once without touching the descriptor.
    if (closed) return false;
    pollfd p{fd, POLLIN, 0};
    // A time-out, and also a failed poll, counts as "still there". Callers that need a limit keep
    // their own deadline, as expect does.
    if (::poll(&p, 1, timeout_ms) <= 0) return true;
    char buffer[8192];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      return true;
    }
    // End of file and a read error are treated alike: no more output will be taken from this peer.
    closed = true;
    return false;
  }
  // Waits until text stands in out at or after from. The search restarts at from after each read,
  // so a text split over two reads is still found. A text already received succeeds without
  // waiting, which is why repeated prompts need a fresh mark.
  bool expect(const std::string& text, std::size_t from, int timeout_ms = 10000) {
    std::int64_t until = now_ns() + std::int64_t{timeout_ms} * 1'000'000;
    while (out.find(text, from) == std::string::npos) {
      auto left = (until - now_ns()) / 1'000'000;
      // The remainder is in whole milliseconds, so less than one left counts as time up. A closed
      // line ends the wait early.
      if (left <= 0 || !pump(static_cast<int>(left))) return false;
    }
    return true;
  }
  void send(char c) {
    // main ignores SIGPIPE, so writing to a door that has gone fails here with a message instead
    // of ending the driver silently.
    if (::write(fd, &c, 1) != 1) die("write to a caller's line");
  }
  // The time from a key to its echo, in microseconds.
  double echo(char key, char echoed) {
    // Takes in waiting bytes before the mark is set, so that older output holding the same
    // character is not mistaken for the echo.
    pump(0);
    std::size_t from = out.size();
    std::int64_t t0 = now_ns();
    send(key);
    for (;;) {
      // The clock stops at the first read that contains the character, not at the end of the
      // screen that may follow it. The rest is left for settle to collect.
      if (out.find(echoed, from) != std::string::npos) break;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 5000) <= 0) die("no echo within 5 s");
      char buffer[8192];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) die("the line closed before the echo");
      out.append(buffer, static_cast<std::size_t>(n));
    }
    return static_cast<double>(now_ns() - t0) / 1000.0;
  }
};

// Returns the numbers of a /proc file, or an empty vector if it cannot be read or holds none,
// which the callers check before indexing.
std::vector<long> proc_fields(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<long> fields;
  if (std::string(file) == "stat") {
    // The command name may hold spaces; the fields after it are numbers.
    auto close = text.rfind(')');
    if (close == std::string::npos) return fields;
    // Skips the bracket and the space after it, so the next word is the state. That word is read
    // and dropped, and the first number pushed lands at index 4.
    std::istringstream rest(text.substr(close + 2));
    std::string word;
    // Nothing at 0, then pid, comm and state: fields[n] is field n of proc(5).
    fields = {0, 0, 0, 0};
    rest >> word;
    while (rest >> word) fields.push_back(std::strtol(word.c_str(), nullptr, 10));
  } else {
    std::istringstream words(text);
    long v;
    while (words >> v) fields.push_back(v);
  }
  return fields;
}

// utime + stime from /proc/<pid>/stat, in milliseconds.
double stat_cpu_ms(pid_t pid) {
  auto f = proc_fields(pid, "stat");
  // Indexes 14 and 15 are read below, so at least 16 entries are needed.
  if (f.size() < 16) die("cannot read /proc/" + std::to_string(pid) + "/stat");
  // The fields count clock ticks. At 100 ticks a second, 3 + 1 ticks are 4 * 1000 / 100 = 40 ms,
  // so nothing finer than 10 ms shows.
  return static_cast<double>(f[14] + f[15]) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Time on a CPU from /proc/<pid>/schedstat, in milliseconds; NaN without scheduler statistics.
double schedstat_cpu_ms(pid_t pid) {
  auto f = proc_fields(pid, "schedstat");
  // The first field is in nanoseconds: 2,500,000 gives 2.5 ms.
  return f.empty() ? NAN : static_cast<double>(f[0]) / 1e6;
}

// Returns the number after a key of /proc/<pid>/status, or -1 if the key is not there. For memory
// keys it is in kB; at_prompts also reads the context-switch counters with it, and those are plain
// counts.
long status_kb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    // The match is anchored at the line's start and includes the colon, so
    // "voluntary_ctxt_switches" does not match the "nonvoluntary_ctxt_switches" line.
    if (line.rfind(key + ":", 0) == 0)
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

// The /proc readers against what the kernel reports through getrusage, after 200 ms of work.
bool proc_self_test() {
  auto used_ms = [] {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
  };
  // volatile makes the compiler keep the additions; the loop would otherwise be free to vanish and
  // use little CPU time between checks.
  volatile std::uint64_t spin = 0;
  while (used_ms() < 200) {
    for (int i = 0; i < 100000; ++i) spin = spin + 1;
  }
  double rusage_ms = used_ms();
  double stat_ms = stat_cpu_ms(::getpid());
  double sched_ms = schedstat_cpu_ms(::getpid());
  // Three ticks of difference are allowed, 30 ms at 100 ticks a second, because stat counts in
  // whole ticks and the readings are taken one after another. A kernel without schedstat passes on
  // stat alone.
  double tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
  bool ok = std::fabs(stat_ms - rusage_ms) <= 3 * tick &&
            (std::isnan(sched_ms) || std::fabs(sched_ms - rusage_ms) <= 3 * tick);
  std::fprintf(ok ? stdout : stderr,
               "/proc self-test: %s (getrusage %.0f ms, stat %.0f ms, "
               "schedstat %.0f ms)\n",
               ok ? "passed" : "FAILED", rusage_ms, stat_ms, sched_ms);
  return ok;
}

// --- the figures -------------------------------------------------------------------------

struct Figure {
  Figure(std::string n, std::string u, Stats d = {}, Stats f = {})
      : name(std::move(n)), unit(std::move(u)), door(d), floor(f) {}
  std::string name, unit;
  Stats door, floor;
  // Stays empty when the floor's median is 0 and no ratio can be formed; the table then shows "-"
  // and the JSON null.
  std::optional<double> ratio;
  std::string goal;
  bool met = true;
  // Set for a figure without a goal, so that its met value is printed neither as met nor as
  // missed.
  bool informational = false;
  std::string note;
};

struct Setup {
  Options opt;
  fs::path work;
  fs::path template_dir;  // PLAYER.DAT and a ledger of today, the caller "Nobody"
  // Counts over all sets and walks, so directory names do not repeat within a run. With 15 visits
  // the first set uses visit0 to visit14 and the next one starts at visit15.
  int visit_count = 0;

  // Gives a visit its own data files, so what one door saves does not reach another. QUILBY.DAT
  // has to be in the template already, which is why main runs a visit before any measurement.
  fs::path visit_dir(const std::string& name) {
    fs::path dir = work / ("visit" + std::to_string(visit_count++));
    fs::create_directory(dir);
    fs::copy_file(template_dir / "PLAYER.DAT", dir / "PLAYER.DAT");
    fs::copy_file(template_dir / "QUILBY.DAT", dir / "QUILBY.DAT");
    write_file(dir / "DOOR32.SYS", door32(name));
    return dir;
  }
};

// Times whole process lives, door and floor in turn, so that a slow drift of the machine falls on
// both. All runs share one socket and the template directory, whose drop file names "Nobody".
std::vector<Figure> start_up(Setup& s) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) die("socketpair");
  int line = high_fd(pair[1]);
  auto run_once = [&](const std::string& program, const std::vector<std::string>& args) {
    std::int64_t t0 = now_ns();
    pid_t pid = spawn(program, args, s.template_dir, line);
    int status = 0;
    // Blocks directly in waitpid, which keeps the pidfd calls of wait_exit out of the timed span.
    // There is no time limit here.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    double us = static_cast<double>(now_ns() - t0) / 1000.0;
    // Both programs must end with 10. Any other end means that something else than the intended
    // path was timed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 10) {
      die(program + " ended with status " + std::to_string(status) + " instead of errorlevel 10");
    }
    return us;
  };
  // These rounds are run but not recorded, so the first cold loads do not enter the samples.
  for (int i = 0; i < 5; ++i) {  // page cache and dynamic loader caches
    run_once(s.opt.door, {"DOOR32.SYS"});
    run_once(s.opt.floor_start, {});
  }
  std::vector<double> door, floor;
  for (int i = 0; i < s.opt.start_runs; ++i) {
    door.push_back(run_once(s.opt.door, {"DOOR32.SYS"}));
    floor.push_back(run_once(s.opt.floor_start, {}));
  }
  ::close(pair[0]);
  ::close(line);
  Figure f{"start-up (spawn to exit, not a player)", "us", stats_of(door), stats_of(floor)};
  // A ratio of the two medians: 500 us against 250 us gives 2.0, which meets the goal.
  f.ratio = f.door.median / f.floor.median;
  f.goal = "ratio <= 2.5";
  f.met = *f.ratio <= 2.5;
  return {f};
}

// Reads every open line for `ms`, so that what a measurement set going has ended, and the
// machine has settled, before the next one.
void settle(std::vector<Peer>& a, std::vector<Peer>& b, int ms) {
  std::int64_t until = now_ns() + std::int64_t{ms} * 1'000'000;
  for (;;) {
    auto left = (until - now_ns()) / 1'000'000;
    // Runs for the full time even if nothing arrives or every line is closed, since poll with no
    // descriptors just sleeps.
    if (left <= 0) return;
    // The list is built anew each round, leaving out closed peers: a hung-up descriptor reports at
    // once and would turn the wait into a busy loop. That would spoil an idle measurement. peers
    // runs parallel to fds, so index i means the same peer in both.
    std::vector<pollfd> fds;
    std::vector<Peer*> peers;
    for (auto* group : {&a, &b}) {
      for (Peer& p : *group) {
        if (p.closed) continue;
        fds.push_back({p.fd, POLLIN, 0});
        peers.push_back(&p);
      }
    }
    if (::poll(fds.data(), fds.size(), static_cast<int>(left)) <= 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].revents) peers[i]->pump(0);
    }
  }
}

constexpr int kSettleMs = 30;

// Many visits wait at the entry question at once; each gives an idle window, an echo at the
// entry question, its peak memory at the houses menu and an echo there. Door and floor take
// turns, each after the same pause, since a measurement right after other work runs on warm
// caches and an awake CPU.
std::vector<Figure> at_prompts(Setup& s, bool unix_socket, bool with_idle) {
  Lines lines(unix_socket);
  std::vector<Peer> doors, floors;
  // Door i and floor i are a pair and share a directory. They are all started before the first
  // wait, so the idle window covers them all at once.
  for (int i = 0; i < s.opt.visits; ++i) {
    fs::path dir = s.visit_dir("Dark Knight");
    Connection d = lines.open();
    doors.emplace_back(spawn(s.opt.door, {"DOOR32.SYS"}, dir, d.door), d.caller);
    ::close(d.door);
    Connection f = lines.open();
    floors.emplace_back(spawn(s.opt.floor_echo, {std::to_string(kDoorFd)}, dir, f.door), f.caller);
    ::close(f.door);
  }
  for (Peer& d : doors) {
    if (!d.expect(kEntryPrompt, 0)) die("a visit never reached the entry question");
  }
  settle(doors, floors, 50);  // the door is in its poll once the prompt is out

  // Idle: all wait together; none may send a byte meanwhile.
  auto cpu_of = [](const std::vector<Peer>& peers, double (*read)(pid_t)) {
    std::vector<double> v;
    for (const Peer& p : peers) v.push_back(read(p.pid));
    return v;
  };
  // The counters are read just before and just after the window, and only the differences are
  // used, so start-up work does not count as idle CPU. Without with_idle the window is empty and
  // these results are not reported.
  std::vector<std::size_t> sent_before;
  for (Peer& d : doors) sent_before.push_back(d.out.size());
  auto door_stat0 = cpu_of(doors, stat_cpu_ms), floor_stat0 = cpu_of(floors, stat_cpu_ms);
  auto door_sched0 = cpu_of(doors, schedstat_cpu_ms);
  auto floor_sched0 = cpu_of(floors, schedstat_cpu_ms);
  std::vector<long> door_switches0;
  for (Peer& d : doors) {
    // Voluntary and involuntary switches are added up; the growth over the window is what the note
    // calls wake-ups.
    door_switches0.push_back(status_kb(d.pid, "voluntary_ctxt_switches") +
                             status_kb(d.pid, "nonvoluntary_ctxt_switches"));
  }
  if (with_idle) settle(doors, floors, s.opt.idle_ms);
  auto door_stat1 = cpu_of(doors, stat_cpu_ms), floor_stat1 = cpu_of(floors, stat_cpu_ms);
  auto door_sched1 = cpu_of(doors, schedstat_cpu_ms);
  auto floor_sched1 = cpu_of(floors, schedstat_cpu_ms);
  std::vector<double> idle_stat_d, idle_stat_f, idle_sched_d, idle_sched_f, wakeups;
  std::size_t idle_bytes = 0;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    idle_stat_d.push_back(door_stat1[i] - door_stat0[i]);
    idle_stat_f.push_back(floor_stat1[i] - floor_stat0[i]);
    idle_sched_d.push_back(door_sched1[i] - door_sched0[i]);
    idle_sched_f.push_back(floor_sched1[i] - floor_sched0[i]);
    wakeups.push_back(static_cast<double>(status_kb(doors[i].pid, "voluntary_ctxt_switches") +
                                          status_kb(doors[i].pid, "nonvoluntary_ctxt_switches") -
                                          door_switches0[i]));
    // settle keeps reading during the window, so growth of out is what the doors sent while no key
    // was pressed.
    idle_bytes += doors[i].out.size() - sent_before[i];
  }

  // Echo at the entry question, door and floor in turn.
  std::vector<double> echo_d, echo_f;
  for (std::size_t i = 0; i < doors.size(); ++i) {
    settle(doors, floors, kSettleMs);
    // The door answers a small y with a capital Y, while the floor program returns the byte
    // unchanged. The key also takes the door on to the houses menu, which the next stage relies
    // on.
    echo_d.push_back(doors[i].echo('y', 'Y'));
    settle(doors, floors, kSettleMs);
    echo_f.push_back(floors[i].echo('y', 'y'));
  }

  // Memory at the houses menu, then an echo there: R leaves at once.
  std::vector<double> mem_d, mem_f, echo2_d, echo2_f;
  for (Peer& d : doors) {
    if (!d.expect(kHousesPrompt, 0)) die("a visit never reached the houses menu");
  }
  settle(doors, floors, kSettleMs);
  for (std::size_t i = 0; i < doors.size(); ++i) {
    // VmHWM is the highest resident size so far, in kB: 3072 becomes 3 MiB. It must be read before
    // the next key, since that key ends the door and its /proc entry.
    mem_d.push_back(static_cast<double>(status_kb(doors[i].pid, "VmHWM")) / 1024.0);
    mem_f.push_back(static_cast<double>(status_kb(floors[i].pid, "VmHWM")) / 1024.0);
  }
  for (std::size_t i = 0; i < doors.size(); ++i) {
    settle(doors, floors, kSettleMs);
    echo2_d.push_back(doors[i].echo('r', 'R'));
    // The door is reaped before the next pair is timed, so its saving and exit do not run beside
    // another measurement. The settle after it reads the end of file and marks the peer closed.
    int level = wait_exit(doors[i].pid);  // it saves the ledger and ends
    if (level != 10)
      die("a visit left from the houses menu with errorlevel " + std::to_string(level));
    settle(doors, floors, kSettleMs);
    echo2_f.push_back(floors[i].echo('r', 'r'));
  }
  for (Peer& d : doors) ::close(d.fd);
  // The echo program ends when it reads end of file, so its line has to be closed before the wait.
  // In the other order it would sit in poll until wait_exit killed it.
  for (Peer& f : floors) {
    ::close(f.fd);
    wait_exit(f.pid);
  }

  // The entry question's echo must stay first: main takes its floor by position for the walks.
  std::vector<Figure> out;
  std::string over = unix_socket ? ", AF_UNIX" : ", TCP";
  {
    Figure f{"echo at the entry question (first key" + over + ")", "us", stats_of(echo_d),
             stats_of(echo_f)};
    f.ratio = f.door.median / f.floor.median;
    f.goal = "ratio <= 3 and door < 100 us";
    // Echo is judged by the medians, so a few slow samples do not fail it. Both limits must hold:
    // 90 us against 20 us is fast enough but misses the ratio, 4.5.
    f.met = *f.ratio <= 3 && f.door.median < 100;
    f.note = lines.kind();
    out.push_back(f);
  }
  {
    Figure f{"echo at the houses menu (second key" + over + ")", "us", stats_of(echo2_d),
             stats_of(echo2_f)};
    f.ratio = f.door.median / f.floor.median;
    f.goal = "ratio <= 3 and door < 100 us";
    f.met = *f.ratio <= 3 && f.door.median < 100;
    f.note = lines.kind();
    out.push_back(f);
  }
  if (!with_idle) return out;
  {
    Figure f{"idle CPU over " + std::to_string(s.opt.idle_ms / 1000) + " s (/proc/<pid>/stat)",
             "ms", stats_of(idle_stat_d), stats_of(idle_stat_f)};
    // An idle floor often uses less than a tick and then has a median of 0, so the ratio is formed
    // only when it can be.
    if (f.floor.median > 0) f.ratio = f.door.median / f.floor.median;
    f.goal = "door < 5 ms";
    // Judged by the maximum, so one busy visit among many is enough to miss the goal. The peak
    // memory below is judged the same way.
    f.met = f.door.max < 5;
    double tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    char note[160];
    std::snprintf(note, sizeof note,
                  "clock-tick resolution %.0f ms; %zu bytes sent while idle; wake-ups median %.0f",
                  tick, idle_bytes, stats_of(wakeups).median);
    f.note = note;
    out.push_back(f);
  }
  // Without scheduler statistics the differences are NaN, and the figure is left out instead of
  // being shown empty.
  if (!std::isnan(idle_sched_d[0])) {
    Figure f{"idle CPU over " + std::to_string(s.opt.idle_ms / 1000) + " s (/proc/<pid>/schedstat)",
             "ms", stats_of(idle_sched_d), stats_of(idle_sched_f)};
    if (f.floor.median > 0) f.ratio = f.door.median / f.floor.median;
    f.goal = "door < 5 ms";
    f.met = f.door.max < 5;
    f.note = "nanosecond run time, the same window";
    out.push_back(f);
  }
  {
    Figure f{"peak RSS at the houses menu (VmHWM)", "MiB", stats_of(mem_d), stats_of(mem_f)};
    f.ratio = f.door.median / f.floor.median;
    f.goal = "door < 4 MiB";
    f.met = f.door.max < 4;
    f.note = "floor: the echo program waiting in poll";
    out.push_back(f);
  }
  return out;
}

// Sleeps in poll, reading the line, until the wall clock has moved into a new second.
void next_second(Peer& door) {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  // At 0.25 s past the second this gives 750 + 20 = 770 ms. The extra 20 ms puts the end clearly
  // inside the new second.
  int wait = static_cast<int>((1'000'000'000 - t.tv_nsec) / 1'000'000) + 20;
  std::int64_t until = now_ns() + std::int64_t{wait} * 1'000'000;
  // pump returns as soon as bytes arrive, so the remaining time is worked out again until the
  // deadline has passed.
  for (auto left = wait; left > 0; left = static_cast<int>((until - now_ns()) / 1'000'000)) {
    door.pump(left);
  }
}

struct Walk {
  std::string out;
  int locked = 0;
  // Each locked door adds two samples, for m and for the key after it, and the way into the hall
  // and back adds two more: two locked doors give six. The first y and the last r are not timed.
  std::vector<double> screen_ms;  // from a key to the end of the screen it brings
};

// Intro, Y, the houses menu, the mansion (again after each locked door) into the hall, back
// to the houses and out.
Walk walk_once(Setup& s) {
  // The walk has a door only and no floor process; its byte floor is worked out later from the
  // output, and its time floor comes from at_prompts.
  Lines lines(s.opt.unix_socket);
  fs::path dir = s.visit_dir("Dark Knight");
  Connection c = lines.open();
  Peer door{spawn(s.opt.door, {"DOOR32.SYS"}, dir, c.door), c.caller};
  ::close(c.door);
  Walk w;
  auto step = [&](const char* text, std::size_t from) {
    if (!door.expect(text, from)) die(std::string("the walk never saw \"") + text + "\"");
  };
  // The mark is taken before the key is sent, so an earlier copy of the same prompt does not end
  // the wait at once.
  auto key = [&](char k, const char* until) {
    std::size_t mark = door.out.size();
    std::int64_t t0 = now_ns();
    door.send(k);
    step(until, mark);
    w.screen_ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
  };
  step(kEntryPrompt, 0);
  std::size_t mark = door.out.size();
  door.send('y');
  step(kHousesPrompt, mark);
  for (;;) {
    mark = door.out.size();
    std::int64_t t0 = now_ns();
    door.send('m');
    // Whichever comes first: the hall's menu or the bar after the locked door.
    auto locked_bar = [&] {
      // The bar's end is searched from the locked text onward, because a bar drawn earlier on the
      // same screen would otherwise count as the end.
      std::size_t at = door.out.find(kLocked, mark);
      return at != std::string::npos && door.out.find(kBarEnd, at) != std::string::npos;
    };
    while (door.out.find(kHallPrompt, mark) == std::string::npos && !locked_bar()) {
      if (!door.pump(10000)) die("the walk lost the door at the mansion");
    }
    w.screen_ms.push_back(static_cast<double>(now_ns() - t0) / 1e6);
    // The loop above stops for either outcome, so the hall's prompt is looked for again to tell
    // which one it was.
    if (door.out.find(kHallPrompt, mark) != std::string::npos) break;
    if (++w.locked > 8) die("the mansion stayed locked eight times");
    key(' ', kHousesPrompt);
    next_second(door);  // the draw takes its seed from the clock's seconds
  }
  key('r', kHousesPrompt);
  door.send('r');
  // pump returns true on a time-out as well, so this reads until the door closes its end. All
  // output, the farewell included, is then in out before the exit status is checked.
  while (door.pump(10000)) {
  }
  int level = wait_exit(door.pid);
  ::close(door.fd);
  if (level != 10) die("the walk ended with errorlevel " + std::to_string(level));
  w.out = door.out;
  return w;
}

// Turns each walk into byte counts and screen times. Besides the figures it appends to report,
// which main prints, and to json, a comma-separated list that main sets between brackets.
std::vector<Figure> walks(Setup& s, const Stats& echo_floor, std::string& report,
                          std::string& json) {
  std::vector<double> door_s, floor_s, ratio_s, door_l, floor_l, ratio_l, screens;
  for (int i = 0; i < s.opt.walks; ++i) {
    Walk w = walk_once(s);
    if (!s.opt.dump_walk.empty()) {
      write_file(s.opt.dump_walk + "." + std::to_string(i + 1), w.out);
    }
    sgr::Result strict = sgr::analyse(w.out, true);
    sgr::Result loose = sgr::analyse(w.out, false);
    // A floor stream only counts if it draws the same cells as the door's; a smaller one that
    // shows something else would make the ratio meaningless.
    if (!strict.verified || !loose.verified) die("a floor stream does not show the same cells");
    door_s.push_back(static_cast<double>(strict.door_bytes));
    floor_s.push_back(static_cast<double>(strict.floor_bytes));
    // Formed per walk, since walks differ in length with the number of locked doors, and each
    // floor belongs to its own stream.
    ratio_s.push_back(door_s.back() / floor_s.back());
    door_l.push_back(static_cast<double>(loose.door_bytes));
    floor_l.push_back(static_cast<double>(loose.floor_bytes));
    ratio_l.push_back(door_l.back() / floor_l.back());
    screens.insert(screens.end(), w.screen_ms.begin(), w.screen_ms.end());
    std::string path = w.locked == 0 ? "the hall at the first try"
                                     : std::to_string(w.locked) + " locked door(s), then the hall";
    char line[160];
    std::snprintf(line, sizeof line, "walk %d: %s; %zu bytes; floor %zu, %zu with 22/25\n", i + 1,
                  path.c_str(), strict.door_bytes, strict.floor_bytes, loose.floor_bytes);
    report += line;
    // The longer description is given for the first walk only.
    if (i == 0) report += sgr::describe(w.out, strict, loose);
    json += std::string(json.empty() ? "" : ", ") + "{\"path\": \"" + path +
            "\", \"bytes\": " + std::to_string(strict.door_bytes) +
            ", \"floor\": " + std::to_string(strict.floor_bytes) +
            ", \"floor_22_25\": " + std::to_string(loose.floor_bytes) + "}";
  }
  std::vector<Figure> out;
  auto bytes = [&](const char* name, std::vector<double> d, std::vector<double> f,
                   std::vector<double> r, double most, const char* note) {
    Figure fig{name, "bytes", stats_of(d), stats_of(f)};
    fig.ratio = stats_of(r).median;
    char goal[32];
    std::snprintf(goal, sizeof goal, "ratio <= %.2f", most);
    fig.goal = goal;
    // The printed ratio is the median but the verdict uses the largest. With ratios 1.00, 1.00 and
    // 1.02 and a limit of 1.01 the table shows 1 and the goal is missed.
    fig.met = stats_of(r).max <= most;
    fig.note = note;
    out.push_back(fig);
  };
  // The fair floor: the door must turn bright and blink off with a reset, as terminals without
  // 22 and 25 need.
  bytes("bytes on the wire, walk (floor: SGR 0 to drop bright/blink)", door_s, floor_s, ratio_s,
        1.01, "ratio: median of the walks' ratios; met when every walk meets it");
  bytes("bytes on the wire, walk (floor may use SGR 22/25)", door_l, floor_l, ratio_l, 1.05,
        "ratio: median of the walks' ratios; met when every walk meets it");
  Figure f{"key to the end of the next screen, walk", "ms", stats_of(screens), echo_floor};
  // The echo floor comes in microseconds and this figure is in milliseconds: 45 becomes 0.045. f
  // holds a copy, so the echo figure itself is unchanged.
  f.floor.median /= 1000, f.floor.min /= 1000, f.floor.max /= 1000;
  f.ratio = f.door.median / f.floor.median;
  f.goal = "(no goal; see README)";
  f.informational = true;
  f.note = "floor: the echo floor, a reply in one write";
  out.push_back(f);
  return out;
}

// --- output ------------------------------------------------------------------------------

std::string json_escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string num(double v) {
  // JSON has no NaN, so null stands for a missing number.
  if (std::isnan(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string stats_json(const Stats& s) {
  return "{\"median\": " + num(s.median) + ", \"min\": " + num(s.min) + ", \"max\": " + num(s.max) +
         ", \"n\": " + std::to_string(s.n) + "}";
}

std::string cell(double v) {
  char buf[32];
  // Whole numbers and large values print without decimals, the rest with three significant digits:
  // 12 stays "12", 1234.6 becomes "1235" and 0.04567 becomes "0.0457".
  if (std::fabs(v) >= 1000 || v == std::floor(v)) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.3g", v);
  }
  return buf;
}

std::string range(const Stats& s) {
  // With a single sample the range would only repeat the median.
  if (s.n <= 1) return cell(s.median);
  return cell(s.median) + " [" + cell(s.min) + ".." + cell(s.max) + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--self-test") {
    // The /proc test runs only if the first one passes. Neither needs the door or a working
    // directory.
    return sgr::self_test() && proc_self_test() ? 0 : 1;
  }
  Options opt;
  // Options come as a name and a value, so the loop steps by two. Numbers go through atoi, which
  // gives 0 for text that is not a number; walks is raised to at least 1, as its figures need a
  // sample.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i], value = argv[i + 1];
    if (key == "--door")
      opt.door = value;
    else if (key == "--data-tool")
      opt.data_tool = value;
    else if (key == "--floor-start")
      opt.floor_start = value;
    else if (key == "--floor-echo")
      opt.floor_echo = value;
    else if (key == "--json")
      opt.json = value;
    else if (key == "--work")
      opt.work = value;
    else if (key == "--start-runs")
      opt.start_runs = std::atoi(value.c_str());
    else if (key == "--visits")
      opt.visits = std::atoi(value.c_str());
    else if (key == "--idle-ms")
      opt.idle_ms = std::atoi(value.c_str());
    else if (key == "--walks")
      opt.walks = std::max(1, std::atoi(value.c_str()));
    else if (key == "--dump-walk")
      opt.dump_walk = value;
    else if (key == "--socket")
      opt.unix_socket = value == "unix";
    else if (key == "--both-sockets")
      opt.both_sockets = value != "no";
    else
      die("unknown option " + key);
  }
  if (opt.door.empty() || opt.data_tool.empty() || opt.floor_start.empty() ||
      opt.floor_echo.empty() || opt.work.empty()) {
    die("usage: driver --door P --data-tool P --floor-start P --floor-echo P --work DIR "
        "[--json FILE] [--start-runs N] [--visits N] [--idle-ms MS] [--socket tcp|unix] "
        "[--both-sockets yes|no] [--walks N] [--dump-walk FILE]"
        " | --self-test");
  }
  ::signal(SIGPIPE, SIG_IGN);
  // The children start in their game directories.
  for (std::string* path : {&opt.door, &opt.data_tool, &opt.floor_start, &opt.floor_echo}) {
    *path = fs::absolute(*path).string();
  }

  // opt is copied in here, so the paths must be absolute by this point. The --work directory is
  // emptied now and deleted at the end, so it must not hold anything worth keeping.
  Setup s{opt, opt.work, {}};
  fs::remove_all(s.work);
  fs::create_directories(s.work);
  s.template_dir = s.work / "game";
  {
    std::string command =
        "'" + opt.data_tool + "' create '" + s.template_dir.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) die("quilby-data create failed");
  }
  // This drop file serves the first visit and all start-up runs, which take place in the template
  // itself. visit_dir does not copy it but writes one with the player's name.
  write_file(s.template_dir / "DOOR32.SYS", door32("Nobody"));
  // The first visit creates today's ledger; every later one finds it. It is given a line, as
  // every visit is: a door whose standard I/O is /dev/null and that has no socket refuses to
  // start.
  {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) die("socketpair");
    int line = high_fd(pair[1]);
    // The caller's end stays open until the visit is over, so the door does not see its line drop
    // while it runs.
    int ended = wait_exit(spawn(opt.door, {"DOOR32.SYS"}, s.template_dir, line));
    ::close(line);
    ::close(pair[0]);
    if (ended != 10) die("the door did not end a stranger's visit with errorlevel 10");
  }
  if (!fs::exists(s.template_dir / "QUILBY.DAT")) die("the door wrote no QUILBY.DAT");

  std::int64_t t0 = now_ns();
  std::vector<Figure> figures = start_up(s);
  for (Figure& f : at_prompts(s, s.opt.unix_socket, true)) figures.push_back(f);
  if (s.opt.both_sockets) {
    // Repeats the echo measurements over the other kind of socket. Idle CPU and memory are taken
    // once, in the set above.
    for (Figure& f : at_prompts(s, !s.opt.unix_socket, false)) figures.push_back(f);
  }
  std::string report, walk_json;
  // start_up returns a single figure, so index 1 is the first one from at_prompts. Adding a figure
  // before it would hand the walks the wrong floor.
  Stats echo_floor = figures[1].floor;  // the entry question's, over the walks' kind of line
  for (Figure& f : walks(s, echo_floor, report, walk_json)) figures.push_back(f);
  double seconds = static_cast<double>(now_ns() - t0) / 1e9;

  std::printf("%-62s %-26s %-26s %-8s %-28s %s\n", "figure", "door median [min..max]",
              "floor median [min..max]", "ratio", "goal", "");
  for (const Figure& f : figures) {
    std::printf("%-62s %-26s %-26s %-8s %-28s %s\n", (f.name + " (" + f.unit + ")").c_str(),
                range(f.door).c_str(), range(f.floor).c_str(),
                f.ratio ? cell(*f.ratio).c_str() : "-", f.goal.c_str(),
                f.informational ? "info"
                : f.met         ? "met"
                                : "MISSED");
  }
  std::printf("\n%s", report.c_str());
  std::printf("measured in %.1f s; visits over %s; %d start-up pairs, %d visits at prompts\n",
              seconds, opt.unix_socket ? "an AF_UNIX socketpair" : "TCP over loopback",
              opt.start_runs, opt.visits);

  // The file is written only on request and after the table, so a failure to write it does not
  // lose the printed results.
  if (!opt.json.empty()) {
    utsname u{};
    ::uname(&u);
    std::ostringstream j;
    j << "{\n  \"machine\": {\"kernel\": \"" << json_escape(u.release)
      << "\", \"cpus\": " << ::sysconf(_SC_NPROCESSORS_ONLN) << "},\n";
    j << "  \"settings\": {\"start_runs\": " << opt.start_runs << ", \"visits\": " << opt.visits
      << ", \"idle_ms\": " << opt.idle_ms << ", \"socket\": \""
      << (opt.unix_socket ? "unix" : "tcp") << "\"},\n";
    j << "  \"walks\": [" << walk_json << "],\n  \"seconds\": " << num(seconds)
      << ",\n  \"figures\": [\n";
    // The comma depends on the index because JSON does not allow one after the last element.
    for (std::size_t i = 0; i < figures.size(); ++i) {
      const Figure& f = figures[i];
      j << "    {\"figure\": \"" << json_escape(f.name) << "\", \"unit\": \"" << f.unit
        << "\", \"door\": " << stats_json(f.door) << ", \"floor\": " << stats_json(f.floor)
        << ", \"ratio\": " << (f.ratio ? num(*f.ratio) : "null") << ", \"goal\": \""
        << json_escape(f.goal) << "\", \"met\": "
        << (f.informational ? "null"
            : f.met         ? "true"
                            : "false")
        << ", \"note\": \"" << json_escape(f.note) << "\"}" << (i + 1 < figures.size() ? "," : "")
        << "\n";
    }
    j << "  ]\n}\n";
    write_file(opt.json, j.str());
  }
  fs::remove_all(s.work);
  return 0;
}
