// Runs a fuzz target without libFuzzer, with any compiler: every file of the given corpus
// directories, then a fixed number of mutations of them from a fixed seed, so a run in the
// test suite is repeatable. A failing input is written to ./fuzz-replay-crash.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Weak, so the program still links without a sanitizer runtime; the address is then null and must
// be tested before the call.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input under test, for the crash handlers.
const Bytes* g_current = nullptr;
// A fixed buffer, so the crash path can print it without allocating; longer labels are cut to 255
// characters.
char g_label[256] = "";

// Runs inside a signal handler or the sanitizer's death callback, so it keeps to open, write and
// close instead of stdio and the heap. Clearing g_current once the file is written makes a second
// call return at once, as when both callbacks fire for one failure.
void save_current() {
  if (g_current == nullptr) return;
  const char note[] = "fuzz replay: failing input written to fuzz-replay-crash: ";
  [[maybe_unused]] ssize_t ignored = ::write(2, note, sizeof note - 1);
  ignored = ::write(2, g_label, std::strlen(g_label));
  ignored = ::write(2, "\n", 1);
  int fd = ::open("fuzz-replay-crash", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  ignored = ::write(fd, g_current->data(), g_current->size());
  ::close(fd);
  g_current = nullptr;
}

// Restores the default action and raises the signal again, so the process still ends by that
// signal and its parent sees the failure.
void on_fatal_signal(int signal) {
  save_current();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Uses only fixed 64-bit arithmetic, so a seed gives the same sequence with any standard library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Yields 0 to n - 1; n = 0 gives 0 without drawing a number.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Applies one to six edits to a copy of a random corpus entry, each edit working on the result of
// the one before. Adding, removing or reordering draws changes what a given seed produces from
// there on.
Bytes mutate(const std::vector<Bytes>& corpus, Random& random, std::size_t max_size) {
  static constexpr std::uint8_t kInteresting[] = {0x00, 0xFF, 0x7F, 0x80, 0x0D, 0x0A, 0x1B, 0x20,
                                                  '`',  '@',  ';',  '[',  '0',  '9',  0x08, 0xFE};
  Bytes out = corpus.empty() ? Bytes{} : corpus[random.below(corpus.size())];
  for (std::size_t steps = 1 + random.below(6); steps > 0; --steps) {
    // May equal the size, so an insertion can also append.
    std::size_t at = random.below(out.size() + 1);
    switch (random.below(8)) {
      case 0:
        // Since C++17 the right side of an assignment is evaluated first, so the bit is drawn
        // before the position with any compiler and a seed replays alike.
        if (!out.empty())
          out[random.below(out.size())] ^= static_cast<std::uint8_t>(1u << random.below(8));
        break;
      case 1:
        if (!out.empty())
          out[random.below(out.size())] = kInteresting[random.below(std::size(kInteresting))];
        break;
      case 2:
        if (!out.empty()) out[random.below(out.size())] = static_cast<std::uint8_t>(random.next());
        break;
      case 3: {  // insert a few bytes
        std::size_t n = 1 + random.below(8);
        Bytes extra(n);
        for (auto& b : extra) b = static_cast<std::uint8_t>(random.next());
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
        break;
      }
      case 4: {  // erase a run
        // Clips the run at the end: with size 10, at = 7 and a drawn length of 20, 3 bytes go; at
        // = 10 erases none.
        std::size_t n = std::min(out.size() - std::min(at, out.size()), 1 + random.below(32));
        out.erase(out.begin() + static_cast<std::ptrdiff_t>(at),
                  out.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 5: {  // repeat a run elsewhere
        if (out.empty()) break;
        std::size_t from = random.below(out.size());
        std::size_t n = std::min(out.size() - from, 1 + random.below(64));
        // Copied out first, because a vector's insert must not be given a range of its own
        // elements.
        Bytes run(out.begin() + static_cast<std::ptrdiff_t>(from),
                  out.begin() + static_cast<std::ptrdiff_t>(from + n));
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        break;
      }
      case 6: {  // the head of this one, the tail of another
        if (corpus.empty()) break;
        const Bytes& other = corpus[random.below(corpus.size())];
        std::size_t cut = random.below(other.size() + 1);
        // With at = 3 and cut = 6 in a 10-byte other, the result is 3 + 4 = 7 bytes.
        out.resize(at);
        out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(cut), other.end());
        break;
      }
      case 7:
        out.resize(at);
        break;
    }
  }
  // The limit applies after the last edit, so intermediate results may be longer.
  if (out.size() > max_size) out.resize(max_size);
  return out;
}

// A file named directly is taken whatever its name, while the walk through a directory leaves out
// files whose names start with a dot.
void collect(const std::filesystem::path& place, std::vector<std::filesystem::path>& files) {
  std::error_code error;
  if (std::filesystem::is_regular_file(place, error)) {
    files.push_back(place);
    return;
  }
  if (!std::filesystem::is_directory(place, error)) {
    std::fprintf(stderr, "fuzz replay: %s: no such file or directory, skipped\n", place.c_str());
    return;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(place, error)) {
    if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') {
      files.push_back(entry.path());
    }
  }
}

Bytes read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only the address of input is kept, so it must outlive the call. Outside the target g_current is
// null, and a crash there writes no file.
void run(const Bytes& input, const std::string& label) {
  std::snprintf(g_label, sizeof g_label, "%s", label.c_str());
  g_current = &input;
  LLVMFuzzerTestOneInput(input.data(), input.size());
  g_current = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  long mutations = 0;
  std::uint64_t seed = 1;
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--mutations" && i + 1 < argc) {
      mutations = std::strtol(argv[++i], nullptr, 10);
    } else if (arg == "--seed" && i + 1 < argc) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else {
      collect(arg, files);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: %s [--mutations N] [--seed S] corpus-dir-or-file...\n", argv[0]);
    return 2;
  }
  // Directory order is unspecified, and mutate picks entries by index, so sorting is needed for a
  // seed to pick the same files again.
  std::sort(files.begin(), files.end());

  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(save_current);
  for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::signal(signal, on_fatal_signal);

  std::vector<Bytes> corpus;
  std::size_t largest = 0;
  for (const auto& file : files) {
    corpus.push_back(read_all(file));
    largest = std::max(largest, corpus.back().size());
    run(corpus.back(), file.string());
  }
  Random random(seed);
  // Lets inputs grow a quarter beyond the largest file, with a floor of 4096: 1000 gives 4096,
  // 8000 gives 10000.
  std::size_t max_size = std::max<std::size_t>(largest + largest / 4, 4096);
  for (long n = 0; n < mutations; ++n) {
    Bytes input = mutate(corpus, random, max_size);
    // The label is enough to find the input again only with the same corpus, since its contents
    // and largest size also shape the mutations.
    run(input, "mutation " + std::to_string(n) + " of seed " + std::to_string(seed));
  }
  // Reached only if no input ended the process; the target's return value is not looked at.
  std::printf("fuzz replay: %zu files, %ld mutations (seed %llu): no finding\n", files.size(),
              mutations, static_cast<unsigned long long>(seed));
  return 0;
}
