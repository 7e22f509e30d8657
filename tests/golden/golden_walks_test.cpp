// Whole visits recorded byte for byte: what the caller and the sysop's screen received, the exit
// code, the files the visit left behind, standard error and the log. Each walk is compared with
// its recording under tests/golden/walks/; QUILBY_GOLDEN_UPDATE=1 records them again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/ledger.h"
#include "data/sample_data.h"
#include "session/door_session.h"
#include "session/version.h"
#include "support/fake_platform.h"

namespace {

namespace fs = std::filesystem;

const fs::path kGoldenDir = fs::path(__FILE__).parent_path() / "walks";
const fs::path kFixtureDir = fs::path(__FILE__).parent_path().parent_path() / "fixtures";
// Stands for the scratch directory wherever a path shows, so a recording holds no machine's.
constexpr std::string_view kGameDirText = "<game dir>";

bool updating() {
  const char* value = std::getenv("QUILBY_GOLDEN_UPDATE");
  return value != nullptr && std::string_view(value) == "1";
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A fixture with some of its text changed; every change must find its text.
std::string fixture(const char* relative,
                    std::vector<std::pair<std::string, std::string>> edits = {}) {
  std::string bytes = read_file(kFixtureDir / "dropfiles" / relative);
  if (bytes.empty()) ADD_FAILURE() << "no fixture " << relative;
  for (const auto& [from, to] : edits) {
    std::size_t at = bytes.find(from);
    if (at == std::string::npos) {
      ADD_FAILURE() << relative << " has no " << from;
      continue;
    }
    bytes.replace(at, from.size(), to);
  }
  return bytes;
}

// What the caller (or the sysop at the keyboard) does, in order.
struct Step {
  enum Kind { Keys, Wait, HangUp, Terminate, Sysop } kind;
  std::string bytes;
  int ms = 0;
};
Step keys(std::string bytes) { return {Step::Keys, std::move(bytes)}; }
Step wait(int ms) { return {Step::Wait, {}, ms}; }
Step hang_up() { return {Step::HangUp, {}}; }
Step terminate() { return {Step::Terminate, {}}; }
Step sysop(std::string bytes) { return {Step::Sysop, std::move(bytes)}; }

// Every key of `text` on a read of its own, as a person types.
std::vector<Step> typed(std::string_view text) {
  std::vector<Step> steps;
  for (char c : text) steps.push_back(keys(std::string(1, c)));
  return steps;
}

struct File {
  std::string name;
  std::string bytes;
};

enum class Console {
  None,    // no local screen: a BBS without one
  Line,    // a local session: the console is the caller's line
  Mirror,  // the sysop's own screen beside a remote caller
};

struct Walk {
  std::string name;               // the recording's directory, and the test's name
  std::vector<std::string> args;  // after the program's name
  std::vector<File> files;        // put into the game directory before the visit
  std::vector<std::vector<Step>> script;
  Console console = Console::None;
  int rows = 25, columns = 80;  // the console's screen
  bool utf8 = false;            // the local console shows UTF-8
  bool terminal = false;        // standard error is a terminal
  int entered_today = -1;       // a player the ledger marks as entered today
  bool no_player_file = false;
  std::optional<std::string> unusable_line;
};

// The sample players, and the callers the fixtures name.
std::string starting_players() {
  auto record = quilby::make_sample_record();
  quilby::add_player(*record, {"Ann Example", "Ann", 2, 60, 20, 15, 500});
  quilby::add_player(*record, {"New Bie", "Bie", 1, 40, 12, 10, 150});
  return std::string(reinterpret_cast<const char*>(record.get()), sizeof *record);
}
constexpr int kAnn = 4;  // after the four sample players

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string hex(std::string_view bytes) {
  std::string out;
  char cell[4];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%s%02x", out.empty() ? "" : " ", c);
    out += cell;
  }
  return out;
}

// The player file as a size, a hash of every byte, and the bytes that differ from the start:
// the hash makes it a full comparison, the differences say what a mismatch changed.
std::string describe_player_file(const std::string& start, const std::string& now) {
  std::ostringstream out;
  char line[64];
  std::snprintf(line, sizeof line, "%zu bytes, FNV-1a 64 %016llx", now.size(),
                static_cast<unsigned long long>(fnv1a64(now)));
  out << "PLAYER.DAT: " << line << "\n";
  if (now == start) {
    out << "  as it was\n";
    return out.str();
  }
  if (now.size() != start.size()) out << "  was " << start.size() << " bytes\n";
  std::size_t common = std::min(start.size(), now.size());
  for (std::size_t i = 0; i < common;) {
    if (start[i] == now[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < common && start[end] != now[end]) ++end;
    std::snprintf(line, sizeof line, "  at 0x%05zx: ", i);
    out << line << hex(std::string_view(start).substr(i, end - i)) << " -> "
        << hex(std::string_view(now).substr(i, end - i)) << "\n";
    i = end;
  }
  return out.str();
}

const char* kind_name(od::LineRequest::Kind kind) {
  switch (kind) {
    case od::LineRequest::Kind::Socket:
      return "socket";
    case od::LineRequest::Kind::Serial:
      return "serial";
    case od::LineRequest::Kind::StdioOrSocket:
      return "standard input and output, else a socket";
    case od::LineRequest::Kind::Stdio:
      break;
  }
  return "standard input and output";
}

struct Recording {
  std::map<std::string, std::string> files;  // name in the walk's directory -> bytes
};

Recording play(const Walk& walk) {
  test::ScratchDir dir;
  const std::string players = starting_players();
  if (!walk.no_player_file) dir.write("PLAYER.DAT", players);
  if (walk.entered_today >= 0) {
    quilby::tQuilby ledger{};
    ledger.date = 22;  // the fake clock's day
    ledger.user[walk.entered_today] = 1;
    dir.write("QUILBY.DAT",
              std::string_view(reinterpret_cast<const char*>(&ledger), sizeof ledger));
  }
  for (const File& file : walk.files) dir.write(file.name, file.bytes);

  test::FakePlatform platform(dir.path());
  platform.has_console = walk.console != Console::None;
  platform.local_console.screen_rows = walk.rows;
  platform.local_console.screen_columns = walk.columns;
  platform.utf8 = walk.utf8;
  platform.console_terminal = walk.terminal;
  platform.unusable_line = walk.unusable_line;
  for (const std::vector<Step>& steps : walk.script) {
    for (const Step& step : steps) {
      switch (step.kind) {
        case Step::Keys:
          platform.line.send(step.bytes);
          break;
        case Step::Wait:
          platform.line.wait(step.ms);
          break;
        case Step::HangUp:
          platform.line.hang_up();
          break;
        case Step::Terminate:
          platform.line.terminate();
          break;
        case Step::Sysop:
          platform.line.local(step.bytes);
          break;
      }
    }
  }

  std::vector<const char*> argv{"quilby"};
  for (const std::string& arg : walk.args) argv.push_back(arg.c_str());
  const int exit_code = quilby::run_door(platform, static_cast<int>(argv.size()), argv.data());

  const std::string game_dir = dir.path().string();
  // The version names the commit, which every commit changes.
  auto scrubbed = [&](const std::string& text) {
#ifdef _WIN32
    // Paths in the game directory are joined with the system's separator; the recordings keep '/'.
    std::string own = replaced_all(text, game_dir + "\\", std::string(kGameDirText) + "/");
    // ... and the system words a missing file its own way.
    own = replaced_all(own, od::windows_error_text(2 /* ERROR_FILE_NOT_FOUND */),
                       "No such file or directory");
#else
    const std::string& own = text;
#endif
    return replaced_all(replaced_all(own, game_dir, kGameDirText), quilby::version(), "<version>");
  };
  Recording r;
  r.files["caller.bin"] = scrubbed(platform.line.output);
  if (walk.console == Console::Mirror)
    r.files["sysop-screen.bin"] = scrubbed(platform.local_console.output);
  r.files["stderr.txt"] = scrubbed(platform.console_text);

  std::ostringstream summary;
  summary << "exit code: " << exit_code << "\n";
  for (const od::LineRequest& request : platform.requests) {
    summary << "line asked for: " << kind_name(request.kind);
    if (request.kind != od::LineRequest::Kind::Stdio) summary << ", descriptor " << request.fd;
    if (request.locked_bps != 0) summary << ", locked at " << request.locked_bps << " bps";
    summary << "\n";
  }
  summary << "the door ended the call itself: " << (platform.line.disconnected ? "yes" : "no")
          << "\n";
  summary << "pauses (ms):";
  for (int ms : platform.fake_clock.pauses) summary << " " << ms;
  summary << "\nwrites to the caller (at ms: bytes):";
  for (std::size_t i = 0; i < platform.line.writes.size(); ++i) {
    summary << (i % 8 == 0 ? "\n " : "") << " " << platform.line.write_ms[i] << ": "
            << platform.line.writes[i].size();
  }
  if (walk.console == Console::Mirror) {
    summary << "\nwrites to the sysop's screen (bytes):";
    for (std::size_t i = 0; i < platform.local_console.writes.size(); ++i) {
      summary << (i % 16 == 0 ? "\n " : "") << " " << platform.local_console.writes[i].size();
    }
  }
  summary << "\nthe clock at the end (ms): " << platform.fake_clock.now_ms << "\n";

  // What the directory holds afterwards, stray files included.
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  summary << "files after the visit:\n";
  for (const std::string& name : names) {
    std::uintmax_t size = name == "QUILBY.LOG" ? scrubbed(read_file(dir.path() / name)).size()
                                               : fs::file_size(dir.path() / name);
    summary << "  " << name << " " << size << "\n";
  }
  if (names.count("PLAYER.DAT")) {
    summary << describe_player_file(players, read_file(dir.path() / "PLAYER.DAT"));
  }
  for (const char* name : {"QUILBY.DAT", "QUILBY.LOG"}) {
    if (names.count(name)) r.files[name] = scrubbed(read_file(dir.path() / name));
  }
  // A drop file the door wrote back is kept whole; one it left alone needs no copy.
  for (const File& file : walk.files) {
    if (!names.count(file.name)) continue;
    std::string now = read_file(dir.path() / file.name);
    if (now == file.bytes) {
      summary << file.name << ": as it was\n";
    } else {
      summary << file.name << ": written by the visit\n";
      r.files[file.name] = now;
    }
  }
  r.files["summary.txt"] = summary.str();
  return r;
}

std::string escaped(std::string_view bytes) {
  std::string out;
  char cell[5];
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(cell, sizeof cell, "\\x%02X", c);
      out += cell;
    }
  }
  return out;
}

// Where two recordings part, with the bytes around it.
std::string first_difference(const std::string& golden, const std::string& now) {
  std::size_t at = 0;
  while (at < golden.size() && at < now.size() && golden[at] == now[at]) ++at;
  std::size_t from = at > 40 ? at - 40 : 0;
  std::ostringstream out;
  out << "first differing byte at offset " << at << ", line "
      << std::count(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1
      << " (recorded " << golden.size() << " bytes, now " << now.size() << ")\n  recorded: ..."
      << escaped(std::string_view(golden).substr(std::min(from, golden.size()), 80))
      << "\n  now:      ..."
      << escaped(std::string_view(now).substr(std::min(from, now.size()), 80));
  return out.str();
}

void compare_or_update(const Walk& walk, const Recording& recording) {
  const fs::path dir = kGoldenDir / walk.name;
  std::set<std::string> recorded;
  if (fs::is_directory(dir)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      recorded.insert(entry.path().filename().string());
    }
  }
  if (updating()) {
    fs::create_directories(dir);
    for (const std::string& name : recorded) {
      if (!recording.files.count(name)) fs::remove(dir / name);
    }
    for (const auto& [name, bytes] : recording.files) write_file(dir / name, bytes);
    return;
  }
  ASSERT_TRUE(fs::is_directory(dir))
      << "walk " << walk.name << " has no recording; QUILBY_GOLDEN_UPDATE=1 records it";
  for (const auto& [name, bytes] : recording.files) {
    if (!recorded.count(name)) {
      ADD_FAILURE() << "walk " << walk.name << ": " << name << " is new, not recorded:\n"
                    << escaped(bytes.substr(0, 200));
      continue;
    }
    std::string golden = read_file(dir / name);
    if (golden != bytes) {
      ADD_FAILURE() << "walk " << walk.name << ", " << name << ": "
                    << first_difference(golden, bytes);
    }
  }
  for (const std::string& name : recorded) {
    if (!recording.files.count(name)) {
      ADD_FAILURE() << "walk " << walk.name << ": " << name << " was recorded but is not there now";
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The walks.

// Keys are one letter each, as menus take them; `\r` is Enter. The draws take their seed from
// the clock's second, so a wait before a key that draws decides what it finds: from the fake
// clock's start, the mansion opens in seconds 4 to 6 and 11 to 13 of the visit and is locked in
// seconds 1 to 3 and 7 to 10.
std::vector<Walk> make_walks() {
  const std::string kDoor32 = fixture("door32/door32.sys");
  const std::string kDoorSys = fixture("doorsys/DOOR.SYS");
  const std::string kExitInfo903 = fixture("exitinfo-903/EXITINFO.BBS");
  const std::vector<Step> gone{hang_up()};
  const std::vector<Step> second{wait(1000)};
  // A plain caller's keys come after the cursor-position question has gone unanswered.
  const std::vector<Step> no_answer{wait(400)};
  std::vector<Walk> walks;
  auto add = [&walks](Walk walk) { walks.push_back(std::move(walk)); };

  // Every drop-file format, each on its own way through the adventure, so that together they
  // show every scene, in every emulation.
  // The shack's toilet: a leak, the paper left in the bowl, then taken (the number 2).
  add({.name = "door32_socket_ansi_shack",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", kDoor32}},
       .script = {typed("ystxlnlyx")}});
  // The tree left alone, the woods' warning refused, then the tree's number 9.
  add({.name = "door32_comm0_woods_tree",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", fixture("synchronet-3.22a/DOOR32.SYS.stdio")}},
       .script = {typed("ylyllnlygx")}});
  // The butler's story, back to the houses, the guard mumbled at and beaten up.
  add({.name = "door32_avatar_butler_story",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", fixture("door32/door32.sys", {{"\n45\n1\n", "\n45\n2\n"}})}},
       .script = {typed("y"), second, typed("maxrlymbx")}});
  // The mansion locked; the guard hollered at twice: second thoughts, then running.
  add({.name = "door32_plain_locked_mansion",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", fixture("door32/door32.sys", {{"\n45\n1\n", "\n45\n0\n"}})}},
       .script = {no_answer, typed("ymx"), second, typed("lyharxlyhrxr")}});
  // The butler knocked out at one punch, helped up; strength refused, then money taken.
  add({.name = "door32_enigma_reward",
       .args = {"door32.sys"},
       .files = {{"door32.sys", fixture("enigma-0.5.0/door32.sys")}},
       .script = {typed("y"), second, typed("mkphsnmyx")}});
  add({.name = "door32_serial_locked_bps_answer_n",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", fixture("door32/door32.sys", {{"2\n5\n", "1\n6\n"}})},
                 {"ZIVUDI.CFG", "LockedBPS 19200\n"}},
       .script = {typed("n")}});
  // Door 4, and the combination 2, 9, 5.
  add({.name = "doorsys_safe_opened",
       .args = {"DOOR.SYS"},
       .files = {{"DOOR.SYS", kDoorSys}},
       .script = {typed("y"), second, typed("mw4y2\r9\r5\rx")}});
  // The guard hollered at and attacked.
  add({.name = "doorsys_plain_guard",
       .args = {"DOOR.SYS"},
       .files = {{"DOOR.SYS", fixture("doorsys/DOOR.SYS", {{"\r\nGR\r\n", "\r\nNG\r\n"}})}},
       .script = {no_answer, typed("y"), second, typed("lyhaax")}});
  add({.name = "doorsys_enigma_answer_n",
       .args = {"DOOR.SYS"},
       .files = {{"DOOR.SYS", fixture("enigma-0.5.0/DOOR.SYS")}},
       .script = {typed("n")}});
  // The butler beaten, and spat at.
  add({.name = "doorsys_synchronet_fight_spit",
       .args = {"DOOR.SYS"},
       .files = {{"DOOR.SYS", fixture("synchronet-3.22a/DOOR.SYS")}},
       .script = {typed("y"), second, typed("mkpsx")}});
  // Door 1 left shut, then opened on Quilby and Helga.
  add({.name = "dorinfo_door1",
       .args = {"DORINFO1.DEF"},
       .files = {{"DORINFO1.DEF", fixture("dorinfo/DORINFO1.DEF")}},
       .script = {typed("y"), second, typed("mw1n1yxrr")}});
  // A terminal that answers the cursor-position question is ANSI. The guard left be, then told
  // to shut up.
  add({.name = "dorinfo_no_graphics_answers_cursor_question",
       .args = {"DORINFO1.DEF"},
       .files = {{"DORINFO1.DEF",
                  fixture("dorinfo/DORINFO1.DEF", {{"OR\r\n1\r\n", "OR\r\n0\r\n"}})}},
       .script = {{keys("\x1B[12;40R")}, typed("y"), second, typed("lylxlyhtx")}});
  // ENiGMA writes the user name's first word on both name lines: nobody of that name plays.
  add({.name = "dorinfo_enigma_caller_not_found",
       .args = {"DORINFO1.DEF"},
       .files = {{"DORINFO1.DEF", fixture("enigma-0.5.0/DORINFO1.DEF")}}});
  add({.name = "dorinfo_synchronet_hang_up_in_the_mansion",
       .args = {"DORINFO1.DEF"},
       .files = {{"DORINFO1.DEF", fixture("synchronet-3.22a/DORINFO1.DEF")}},
       .script = {typed("y"), second, typed("mw"), gone}});
  // Door 3 locked; door 2, the father's money taken.
  add({.name = "exitinfo_903_father",
       .args = {"EXITINFO.BBS"},
       .files = {{"EXITINFO.BBS", kExitInfo903}},
       .script = {typed("y"), second, typed("mw3xw2tx")}});
  // The larger record: a local AVATAR caller who does not want screens cleared. Door 5's paper
  // left, then taken (the number 5).
  add({.name = "exitinfo_2363_door5",
       .args = {"EXITINFO.BBS"},
       .files = {{"EXITINFO.BBS", fixture("exitinfo-2363/EXITINFO.BBS")}},
       .script = {typed("y"), second, typed("mw5nw5yx")}});
  // A wrong combination, the caller turned in and rewarded with charisma.
  add({.name = "chain_wrong_code_turned_in",
       .args = {"CHAIN.TXT"},
       .files = {{"CHAIN.TXT", fixture("chain/CHAIN.TXT")}},
       .script = {typed("y"), second, typed("mw4y1\r2\r3\rtcyx")}});
  // A wrong combination, the caller runs and is jailed.
  add({.name = "chain_synchronet_wrong_code_jail",
       .args = {"CHAIN.TXT"},
       .files = {{"CHAIN.TXT", fixture("synchronet-3.22a/CHAIN.TXT")}},
       .script = {typed("y"), second, typed("mw4y9\r9\r9\rrx")}});
  // The butler ignored three times: the hallway, a tap on the shoulder, the fight. A punch, an
  // escape, the fight again by the key the menu does not show, and a knock-out.
  add({.name = "sfdoors_ignore_butler",
       .args = {"SFDOORS.DAT"},
       .files = {{"SFDOORS.DAT", fixture("sfdoors/SFDOORS.DAT")}},
       .script = {typed("y"),
                  second,
                  typed("mi0"),
                  second,
                  typed("i"),
                  second,
                  typed("ip"),
                  {wait(2000)},
                  typed("rxt"),
                  second,
                  typed("rx")}});
  // The safe refused, then nothing entered; door 2, the father watched.
  add({.name = "callinfo_safe_refused",
       .args = {"CALLINFO.BBS"},
       .files = {{"CALLINFO.BBS", fixture("callinfo/CALLINFO.BBS")}},
       .script = {typed("y"), second, typed("mw4nx4y\rx0w2sx")}});
  // No argument: ZIVUDI.CFG describes the drop file. The shack locked, then the man with a gun.
  add({.name = "custom_dropfile_shack",
       .files = {{"ZIVUDI.CFG",
                  "CustomFileName MYBBS.TXT\nCustomFileLine UserFirstName\n"
                  "CustomFileLine UserLastName\nCustomFileLine ComPort\nCustomFileLine ModemBPS\n"
                  "CustomFileLine MinutesLeft\nCustomFileLine Avatar\nCustomFileLine City\n"
                  "CustomFileLine Node\n"},
                 {"MYBBS.TXT", "ANN\r\nEXAMPLE\r\n2\r\n38400\r\n42\r\nY\r\nSPRINGFIELD\r\n3\r\n"}},
       .script = {typed("y"), {wait(5000)}, typed("sx"), second, typed("sx")}});

  // The local console.
  // The status line on the session's own screen; the butler kills the sysop.
  add({.name = "local_session_status_line_player_falls",
       .args = {"/l"},
       .script = {typed("y"), second, typed("mkppx")},
       .console = Console::Line});
  // CP437 shown as UTF-8; no status line on a screen of unknown size. The guard mumbled at,
  // then run from.
  add({.name = "local_session_utf8_no_screen_size_guard_mumble",
       .args = {"/L"},
       .script = {typed("y"), second, typed("lymrxr")},
       .console = Console::Line,
       .rows = 0,
       .columns = 0,
       .utf8 = true});
  // Up, Up, Down, then Alt-R.
  add({.name = "local_session_sysop_keys_time_then_return",
       .args = {"/l"},
       .script = {typed("y"), {keys("\x1B[A"), keys("\x1B[A"), keys("\x1B[B"), keys("\x1Br")}},
       .console = Console::Line});
  // A socket caller with the sysop's screen beside: it mirrors the caller's and has the status
  // line. The sysop gives time and picks the shack for the caller, and hangs up at the bar.
  add({.name = "door32_socket_mirrored_sysop_hangs_up",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", fixture("synchronet-3.22a/DOOR32.SYS.socket")}},
       .script = {typed("y"), {sysop("\x1B[A"), sysop("s"), keys("x"), keys("s"), sysop("\x1Bh")}},
       .console = Console::Mirror});

  // Ends of every other kind.
  add({.name = "daily_gate",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", kDoor32}},
       .script = {typed("y")},
       .entered_today = kAnn});
  // Two minutes left, spent at the houses menu; DOOR.SYS is given back what is left.
  add({.name = "time_limit",
       .args = {"DOOR.SYS"},
       .files = {{"DOOR.SYS",
                  fixture("doorsys/DOOR.SYS", {{"\r\n2640\r\n45\r\n", "\r\n120\r\n2\r\n"}})}},
       .script = {typed("y")}});
  // The default limit of 300 seconds; EXITINFO.BBS is charged the five minutes.
  add({.name = "inactivity",
       .args = {"EXITINFO.BBS"},
       .files = {{"EXITINFO.BBS", kExitInfo903}},
       .script = {typed("y")}});
  add({.name = "maximum_door_time_given_back",
       .args = {"DOOR.SYS"},
       .files = {{"DOOR.SYS", kDoorSys}, {"ZIVUDI.CFG", "MaximumDoorTime 1\n"}},
       .script = {typed("y"), {wait(30000)}, typed("r")}});
  add({.name = "bbs_stops_the_door",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", kDoor32}},
       .script = {typed("y"), {terminate()}}});
  add({.name = "no_dropfile", .args = {"NOWHERE/DOOR.SYS"}, .terminal = true});
  add({.name = "door_dir_missing",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", kDoor32}, {"ZIVUDI.CFG", "DoorDir game\n"}}});
  add({.name = "player_file_missing",
       .args = {"DOOR32.SYS"},
       .files = {{"DOOR32.SYS", kDoor32}},
       .no_player_file = true});
  add({.name = "no_line_to_a_caller",
       .args = {"DOOR.SYS"},
       .files = {{"DOOR.SYS", kDoorSys}},
       .unusable_line = "standard input is /dev/null, so no caller can be reached on it."});
  return walks;
}

const std::vector<Walk>& walks() {
  static const std::vector<Walk> all = make_walks();
  return all;
}

class GoldenWalk : public testing::TestWithParam<std::size_t> {};

TEST_P(GoldenWalk, MatchesItsRecording) {
  const Walk& walk = walks()[GetParam()];
  compare_or_update(walk, play(walk));
}

INSTANTIATE_TEST_SUITE_P(Walks, GoldenWalk, testing::Range<std::size_t>(0, walks().size()),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                           return walks()[info.param].name;
                         });

// A recording without its walk is a walk renamed or dropped: its bytes would prove nothing.
TEST(GoldenWalks, EveryRecordingBelongsToAWalk) {
  std::set<std::string> names;
  for (const Walk& walk : walks()) {
    EXPECT_TRUE(names.insert(walk.name).second) << "two walks named " << walk.name;
  }
  if (!fs::is_directory(kGoldenDir)) return;
  for (const fs::directory_entry& entry : fs::directory_iterator(kGoldenDir)) {
    std::string name = entry.path().filename().string();
    if (names.count(name)) continue;
    if (updating()) {
      fs::remove_all(entry.path());
    } else {
      ADD_FAILURE() << "tests/golden/walks/" << name << " belongs to no walk";
    }
  }
}

}  // namespace
