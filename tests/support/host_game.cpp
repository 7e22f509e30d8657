/*
 * Runs a second process that competes for the player file, and holds the helpers that reach a
 * number in the record by its layout. The constructor forks the writer, which in each round takes
 * the file lock, reads the whole record, adds to one target and writes everything back. Two pipes
 * join the processes: stop() sends a byte down one, and the writer answers on the other with its
 * totals and exits. The destructor kills a writer that stop() has not already reaped.
 */
#include "support/host_game.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace test {
namespace {

using quilby::FieldLayout;
using quilby::file_struct;

// For a two-byte field, player 3 is found 6 bytes after the field's offset.
std::size_t offset_of(const FieldLayout& field, int player) {
  return field.offset + field.element * static_cast<std::size_t>(player);
}

// The alarm needs a real handler: the default action would end the process, and an ignored signal
// would not interrupt the wait.
void no_op(int) {}

// Body of the forked child. It leaves through _exit, so that neither the exit handlers nor the
// buffered output inherited from the test run a second time.
[[noreturn]] void host_game(const char* path, const std::vector<HostTarget>& targets, int pause_ms,
                            int stop_fd, int result_fd) {
  HostGame::Writes writes{};
  auto record = std::make_unique<file_struct>();
  auto* bytes = reinterpret_cast<std::uint8_t*>(record.get());
  const int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd < 0) writes.failures = 1;
  for (int round = 0; fd >= 0; ++round) {
    pollfd stop{stop_fd, POLLIN, 0};
    // The wait is also the pause between writes: a timeout returns 0 and the round goes ahead.
    if (::poll(&stop, 1, pause_ms) > 0) break;  // a byte, or the test gone
    if (!lock_whole_file(fd, F_WRLCK)) {
      ++writes.failures;
      break;
    }
    // Targets and amounts cycle separately. With two targets, the first four rounds add 1 to the
    // first, 2 to the second, 3 to the first and 1 to the second.
    const std::size_t target = static_cast<std::size_t>(round) % targets.size();
    const int amount = 1 + round % 3;
    // The read has to happen under the lock. A record read earlier could be stale, and writing it
    // back whole would undo a save made in between.
    bool done = ::pread(fd, bytes, quilby::kPlayerFileSize, 0) ==
                static_cast<ssize_t>(quilby::kPlayerFileSize);
    if (done) {
      add_to(*record, *targets[target].field, targets[target].player, amount);
      done = ::pwrite(fd, bytes, quilby::kPlayerFileSize, 0) ==
                 static_cast<ssize_t>(quilby::kPlayerFileSize) &&
             ::fdatasync(fd) == 0;
    }
    lock_whole_file(fd, F_UNLCK);
    if (!done) {
      ++writes.failures;
      break;
    }
    // Counted only after the write and the sync both succeeded.
    writes.added[target] += amount;
    ++writes.rounds;
  }
  // The raw struct can cross the pipe because both ends are the same program, forked.
  [[maybe_unused]] ssize_t sent = ::write(result_fd, &writes, sizeof writes);
  ::_exit(0);
}

}  // namespace

bool lock_whole_file(int fd, short type) {
  // Start and length stay zero, which for fcntl means from the first byte to the end of the file,
  // however far it grows.
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  if (type == F_UNLCK) return ::fcntl(fd, F_SETLK, &request) == 0;
  struct sigaction action {
  }, before{};
  action.sa_handler = no_op;  // no SA_RESTART: the alarm must cut the wait short
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGALRM, &action, &before);
  ::alarm(HostGame::kLockWaitSeconds);
  const int result = ::fcntl(fd, F_SETLKW, &request);
  ::alarm(0);
  ::sigaction(SIGALRM, &before, nullptr);
  return result == 0;
}

const FieldLayout& player_field(std::string_view name) {
  for (const FieldLayout& field : quilby::player_file_layout()) {
    // number and add_to handle only widths of 2 and 4, so other fields are turned away here.
    const bool number = field.element == 2 || field.element == 4;
    if (field.name == name && number && field.count == quilby::kMaxPlayers) return field;
  }
  throw std::invalid_argument("no per-player number named " + std::string(name));
}

std::int64_t number(const file_struct& record, const FieldLayout& field, int player) {
  const auto* at = reinterpret_cast<const std::uint8_t*>(&record) + offset_of(field, player);
  if (field.element == 2) return *reinterpret_cast<const quilby::le16*>(at);
  return *reinterpret_cast<const quilby::le32*>(at);
}

void add_to(file_struct& record, const FieldLayout& field, int player, std::int64_t amount) {
  auto* at = reinterpret_cast<std::uint8_t*>(&record) + offset_of(field, player);
  // The sum is taken in 64 bits and cut to the field's width when stored: 32767 plus 1 in a
  // two-byte field becomes -32768.
  const std::int64_t sum = number(record, field, player) + amount;
  if (field.element == 2) {
    *reinterpret_cast<quilby::le16*>(at) = static_cast<std::int16_t>(sum);
  } else {
    *reinterpret_cast<quilby::le32*>(at) = static_cast<std::int32_t>(sum);
  }
}

HostGame::HostGame(const std::filesystem::path& file, std::vector<HostTarget> targets,
                   int pause_ms) {
  // An empty list would make the writer's modulo divide by zero, and more than kMaxTargets would
  // run past Writes::added.
  if (targets.empty() || targets.size() > kMaxTargets) {
    throw std::invalid_argument("the host game writes to 1 to 64 numbers");
  }
  int stop[2], result[2];
  if (::pipe2(stop, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  const std::string path = file.string();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  // Each side closes the pipe ends it does not use. If the child kept stop[1], it would hold its
  // own stop pipe open and never notice that the test had gone.
  if (pid_ == 0) {
    ::close(stop[1]);
    ::close(result[0]);
    host_game(path.c_str(), targets, pause_ms, stop[0], result[1]);
  }
  ::close(stop[0]);
  ::close(result[1]);
  stop_ = stop[1];
  result_ = result[0];
}

HostGame::~HostGame() {
  // pid_ is -1 once stop() has reaped the child, so a process number that may since have been
  // reused is not killed.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {stop_, result_}) {
    if (fd >= 0) ::close(fd);
  }
}

std::optional<HostGame::Writes> HostGame::stop() {
  [[maybe_unused]] ssize_t sent = ::write(stop_, "x", 1);
  Writes writes{};
  auto* into = reinterpret_cast<char*>(&writes);
  std::size_t got = 0;
  // The report may arrive in pieces. Each wait lasts up to 7000 ms, longer than the 5 seconds the
  // child may be spending on the lock.
  while (got < sizeof writes) {
    pollfd ready{result_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(kLockWaitSeconds * 1000 + 2000)) <= 0) break;
    const ssize_t n = ::read(result_, into + got, sizeof writes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != sizeof writes) return std::nullopt;
  // The child exits right after its report.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  pollfd gone{pidfd, POLLIN, 0};
  if (pidfd >= 0 && ::poll(&gone, 1, 2000) > 0 && ::waitpid(pid_, nullptr, 0) == pid_) {
    pid_ = -1;
  }
  if (pidfd >= 0) ::close(pidfd);
  return writes;
}

}  // namespace test
