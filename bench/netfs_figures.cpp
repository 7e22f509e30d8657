// What a network file system costs a visit: the same scripted visit with its game directory in a
// local directory and on the GlusterFS mounts bench/netfs stands up, one after the other, and
// twenty visits saving at the same moment on each. Prints the figures; asserts nothing.
//
// Usage: quilby_netfs_figures --local NAME=DIR [--local NAME=DIR...] --a MOUNT --b MOUNT
//                             [--runs N] [--crowd N] [--crowd-runs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/player_file.h"
#include "data/sample_data.h"
#include "support/door_process.h"
#include "support/fake_platform.h"
#include "support/scripted_caller.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Caller;
using test::DoorProcess;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double median = 0, min = 0, max = 0;
  std::size_t n = 0;
};

Stats stats(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.n = v.size();
  s.min = v.front();
  s.max = v.back();
  s.median = s.n % 2 ? v[s.n / 2] : (v[s.n / 2 - 1] + v[s.n / 2]) / 2;
  return s;
}

std::string shown(const Stats& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%8.1f [%.1f..%.1f]", s.median, s.min, s.max);
  return text;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A game directory with the sample players and `players` more for callers, fresh for each use
// so that every caller is admitted.
std::vector<std::string> lay_out(const std::filesystem::path& dir, int players) {
  std::filesystem::create_directories(dir);
  auto record = quilby::make_sample_record();
  std::vector<std::string> names;
  for (int i = 0; i < players; ++i) {
    char name[20];
    std::snprintf(name, sizeof name, "Player %02d", i + 1);
    names.push_back(name);
    quilby::add_player(*record, {names.back(), "Fighter", 2, 3000, 12, 10, 1000});
  }
  write_file(dir / quilby::kPlayerFileName,
             std::string(reinterpret_cast<const char*>(record.get()), sizeof *record));
  return names;
}

struct Visit {
  double start_ms = 0;  // spawn to the first byte the caller gets: the files read, the gate
  double save_ms = 0;   // the last key to the end of the line: the save, the log, the exit
  double whole_ms = 0;  // spawn to exit, the door's own pauses included
  bool ok = false;
};

// Callers on `dirs[i % dirs.size()]`, played to their last key, then let go at the same moment.
std::vector<Visit> play(const std::vector<std::filesystem::path>& dirs, int callers,
                        const std::filesystem::path& nodes) {
  const std::vector<std::string> names = lay_out(dirs.front(), callers);
  std::vector<Caller> cs(callers);
  std::vector<Clock::time_point> spawned(callers);
  std::vector<Visit> out(callers);
  for (int i = 0; i < callers; ++i) {
    Caller& c = cs[i];
    c.index = i;
    c.name = names[i];
    c.route = test::Route::Cop;  // no fight: the same way through for every visit
    c.reward = 'S';
    c.hold_last_key = true;
    const std::filesystem::path node = nodes / ("node" + std::to_string(i + 1));
    std::filesystem::create_directories(node);
    write_file(node / "DOOR32.SYS", test::door32(c.name, i + 1));
    spawned[i] = Clock::now();
    c.door = std::make_unique<DoorProcess>(DoorProcess::Line::Socket, dirs[i % dirs.size()],
                                           std::vector<std::string>{(node / "DOOR32.SYS")});
  }
  // The first byte of each; they come in any order.
  const auto give_up = Clock::now() + 30s;
  for (bool waiting = true; waiting && Clock::now() < give_up;) {
    waiting = false;
    for (int i = 0; i < callers; ++i) {
      DoorProcess& d = *cs[i].door;
      if (out[i].start_ms > 0 || d.caller_fd() < 0) continue;
      d.collect(0);
      if (d.output().empty()) {
        waiting = true;
      } else {
        out[i].start_ms = ms(Clock::now() - spawned[i]);
      }
    }
    if (waiting) std::this_thread::sleep_for(100us);
  }
  test::drive(cs, 60s);
  for (Caller& c : cs) {
    if (c.step == test::Step::AtLastKey) test::leave(c);
  }
  test::drive(cs, 30s);
  for (int i = 0; i < callers; ++i) {
    Caller& c = cs[i];
    const int code = c.door->wait(30s);
    out[i].whole_ms = ms(Clock::now() - spawned[i]);
    out[i].save_ms = ms(c.ended_at - c.left_at);
    out[i].ok = code == 10 && c.failure.empty();
    if (!out[i].ok) {
      std::fprintf(stderr, "%s ended with %d: %s\n", c.describe().c_str(), code, c.failure.c_str());
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // The places a game directory can be: local directories by name, then the volume.
  std::vector<std::string> names;
  std::vector<std::vector<std::filesystem::path>> places;
  std::filesystem::path a, b;
  int runs = 10, crowd = 20, crowd_runs = 3;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--local" && value.find('=') != std::string::npos) {
      names.push_back(value.substr(0, value.find('=')));
      places.push_back({value.substr(value.find('=') + 1)});
    }
    if (key == "--a") a = value;
    if (key == "--b") b = value;
    if (key == "--runs") runs = std::atoi(value.c_str());
    if (key == "--crowd") crowd = std::atoi(value.c_str());
    if (key == "--crowd-runs") crowd_runs = std::atoi(value.c_str());
  }
  if (places.empty() || a.empty() || b.empty() || runs < 1 || crowd < 1) {
    std::fprintf(stderr,
                 "usage: %s --local NAME=DIR... --a MOUNT --b MOUNT [--runs N] [--crowd N] "
                 "[--crowd-runs N]\n",
                 argv[0]);
    return 2;
  }
  names.push_back("GlusterFS");
  places.push_back({a, b});
  const std::size_t n = places.size();
  test::ScratchDir nodes;  // the BBS machines' node directories are their own
  int failed = 0;
  std::vector<std::vector<double>> start(n), save(n), whole(n), crowd_save(n);
  std::vector<Visit> side_by_side(n);
  // One visit at a time, each place in turn, each in a game directory of its own.
  for (int r = 0; r < runs; ++r) {
    for (std::size_t p = 0; p < n; ++p) {
      const std::string name = "visit-" + std::to_string(r);
      const std::vector<Visit> v =
          play({places[p].front() / name}, 1, nodes.path() / std::to_string(p) / name);
      if (!v[0].ok) {
        ++failed;
        continue;
      }
      start[p].push_back(v[0].start_ms);
      save[p].push_back(v[0].save_ms);
      whole[p].push_back(v[0].whole_ms);
      if (r == runs / 2) side_by_side[p] = v[0];
    }
  }
  // Many visits letting go of their last key together: half on each mount of the volume.
  for (int r = 0; r < crowd_runs; ++r) {
    for (std::size_t p = 0; p < n; ++p) {
      const std::string name = "crowd-" + std::to_string(r);
      std::vector<std::filesystem::path> dirs;
      for (const auto& mount : places[p]) dirs.push_back(mount / name);
      for (const Visit& v : play(dirs, crowd, nodes.path() / std::to_string(p) / name)) {
        if (v.ok) {
          crowd_save[p].push_back(v.save_ms);
        } else {
          ++failed;
        }
      }
    }
  }

  std::printf("\n%-48s", "figure (ms): median [min..max]");
  for (const std::string& name : names) std::printf(" %-26s", name.c_str());
  std::printf("\n");
  const auto row = [&](const std::string& what, const std::vector<std::vector<double>>& v) {
    std::printf("%-48s", what.c_str());
    for (std::size_t p = 0; p < n; ++p) std::printf(" %-26s", shown(stats(v[p])).c_str());
    std::printf("\n");
  };
  const std::string of_runs = " (" + std::to_string(runs) + " runs)";
  row("visit start: spawn to first byte" + of_runs, start);
  row("save: last key to the end" + of_runs, save);
  row("whole visit: spawn to exit" + of_runs, whole);
  row("save, " + std::to_string(crowd) + " at once (" + std::to_string(crowd_runs) + " x " +
          std::to_string(crowd) + ")",
      crowd_save);
  std::printf("\none run side by side (run %d)\n", runs / 2 + 1);
  const auto line = [&](const char* what, double Visit::*figure) {
    std::printf("%-48s", what);
    for (std::size_t p = 0; p < n; ++p) std::printf(" %8.1f%18s", side_by_side[p].*figure, "");
    std::printf("\n");
  };
  line("  visit start", &Visit::start_ms);
  line("  save", &Visit::save_ms);
  line("  whole visit", &Visit::whole_ms);
  if (failed) std::printf("\n%d visits did not end as they should (see above)\n", failed);
  return failed ? 1 : 0;
}
