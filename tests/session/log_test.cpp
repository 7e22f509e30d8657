// The log a sysop reads after the fact: one whole line per event, where the configuration says.
#include "toolkit/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>

#include "data/sample_data.h"
#include "e2e/e2e_game.h"
#include "session/door_session.h"
#include "session/version.h"
#include "support/fake_platform.h"
#include "toolkit/exit_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using e2e::fixture;
using e2e::read_file;

// getline drops the LF and yields no extra element after a final one, so the size of the result is
// the number of log entries.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A game directory with the sample players, and the platform that a visit runs on. The directory
// outlives the platforms, so a second visit finds the ledger and log that the first one left;
// players keeps the starting bytes for comparison.
struct Game {
  test::ScratchDir dir;
  std::unique_ptr<test::FakePlatform> platform;
  Bytes players;

  Game() {
    auto record = quilby::make_sample_record();
    auto p = reinterpret_cast<const std::uint8_t*>(record.get());
    players.assign(p, p + sizeof *record);
    dir.write("PLAYER.DAT", players);
    fresh();
  }
  // Replaces the line, clock and console but no file. Call it between two visits of one Game, and
  // script the keys afterwards, since those of the old line go with it.
  void fresh() { platform = std::make_unique<test::FakePlatform>(dir.path()); }
  int visit(const char* arg = "/l") {
    const char* argv[] = {"quilby", arg};
    return quilby::run_door(*platform, 2, argv);
  }
  // Joins the first two bytes, low byte first: 1, 0 gives 1. A ledger too short for them gives -1,
  // which two bytes can never make.
  int ledger_mark() const {
    Bytes ledger = dir.read("QUILBY.DAT");
    return ledger.size() >= 2 ? ledger[0] | ledger[1] << 8 : -1;
  }
  std::vector<std::string> log(const std::string& name = "QUILBY.LOG") const {
    return lines_of(read_file(dir.path() / name));
  }
};

TEST(Log, AVisitIsLoggedFromItsStartToItsEnd) {
  Game game;
  // The mansion opens, the butler wins the fight at once: the visit's one change.
  for (const char* key : {"y", "m", "k", "p", " "}) {
    game.platform->line.send(key);
    // The intro's pauses take 3 seconds and this wait one more, so the fight falls at 12:00:04.
    // Draws are seeded from the clock's second: without the wait the mansion's door or the fight
    // could go another way.
    if (key[0] == 'y') game.platform->line.wait(1000);
  }
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  // The whole log is compared, so an extra, missing or reordered line fails too. Four seconds are
  // less than a minute, hence 0 minutes used.
  EXPECT_EQ(game.log(), (std::vector<std::string>{
                            "2026-12-22 12:00:00 node 1: start: Search For Quilby's House " +
                                std::string(quilby::version()) +
                                ", caller \"Sysop\" (local session), line: local console, ANSI",
                            "2026-12-22 12:00:00 node 1: settings: time limit 60 minutes (a local "
                            "session's), inactivity limit 300 seconds (the default)",
                            "2026-12-22 12:00:00 node 1: admitted: player 0 \"Sysop\"",
                            "2026-12-22 12:00:04 node 1: changed: player 0 Hitpoint 120 -> 1",
                            "2026-12-22 12:00:04 node 1: end: killed by the butler, exit 10, 0 "
                            "minutes used",
                        }));
}

TEST(Log, TheGateAndACallerNotFoundSayWhoAndWhy) {
  Game game;
  game.platform->line.send("y");
  game.platform->line.hang_up();
  EXPECT_EQ(game.visit(), od::kExitCarrierLost);
  // The first visit got past the question before the hang-up, so its mark is in the ledger. The
  // second runs in the same directory and is turned away by that mark.
  game.fresh();
  game.platform->line.send("x");
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  std::vector<std::string> log = game.log();
  // Two visits of four lines each: start, settings, admitted or turned away, end. The second
  // visit's lines are therefore 4 to 7.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[3], "2026-12-22 12:00:03 node 1: end: the caller hung up, exit 2, 0 minutes used");
  // The date, the time and the blank after each take 20 characters, so substr(20) starts at
  // "node". Where other tests use substr(28), the eight characters of "node 1: " are skipped as
  // well.
  EXPECT_EQ(log[6].substr(20), "node 1: turned away: player 0 \"Sysop\" has already entered today");
  EXPECT_EQ(log[7].substr(20), "node 1: end: already entered today, exit 10, 0 minutes used");

  // DOOR.SYS names Ann Example on its line 10; the sample players have no Ann.
  Game stranger;
  std::filesystem::path drop = stranger.dir.path() / "DOOR.SYS";
  std::filesystem::copy_file(fixture("dropfiles/doorsys/DOOR.SYS"), drop);
  EXPECT_EQ(stranger.visit(drop.c_str()), quilby::kExitDone);
  log = stranger.log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_NE(log[0].find("caller \"Ann Example\" (line 10 of " + drop.string() +
                        "), line: scripted line, ANSI"),
            std::string::npos)
      << log[0];
  // The fixture gives the time left twice, as 2640 seconds and as 45 minutes. 2640 / 60 = 44, so
  // it is the seconds that set the limit.
  EXPECT_EQ(log[1].substr(20),
            "node 2: settings: time limit 44 minutes (the drop file's), inactivity limit 300 "
            "seconds (the default)");
  EXPECT_EQ(log[2].substr(20), "node 2: not found: no player is named \"Ann Example\" (line 10)");
  EXPECT_EQ(log[3].substr(20), "node 2: end: the caller is not a player, exit 10, 0 minutes used");
}

TEST(Log, ANameThatOnlyLetterCaseCouldMatchToSeveralPlayersIsNoOnesAndSaysSo) {
  Game game;
  auto record = quilby::make_sample_record();
  // Both names differ from the drop file's "Ann Example" in letter case alone. With no exact match
  // to prefer, choosing either could let the caller play someone else's character, so the visit
  // ends as for an unknown name.
  quilby::add_player(*record, {"ANN EXAMPLE", "Ann", 2, 60, 20, 15, 500});
  quilby::add_player(*record, {"ann example", "Ann", 2, 60, 20, 15, 500});
  auto p = reinterpret_cast<const std::uint8_t*>(record.get());
  game.dir.write("PLAYER.DAT", Bytes(p, p + sizeof *record));
  std::filesystem::path drop = game.dir.path() / "DOOR.SYS";
  std::filesystem::copy_file(fixture("dropfiles/doorsys/DOOR.SYS"), drop);
  EXPECT_EQ(game.visit(drop.c_str()), quilby::kExitDone);
  std::vector<std::string> log = game.log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[2].substr(20),
            "node 2: not found: 2 players are named \"Ann Example\" (line 10) without regard to "
            "letter case, and none exactly");
}

TEST(Log, ErrorsGoToTheLogAsWellAsTheConsole) {
  Game game;
  std::filesystem::remove(game.dir.path() / "PLAYER.DAT");
  EXPECT_EQ(game.visit(), quilby::kExitDataFile);
  std::vector<std::string> log = game.log();
  // Start, settings, error, end: without the player file nobody can be admitted, so that line is
  // absent.
  ASSERT_EQ(log.size(), 4u);
  std::string error =
      "error: " + (game.dir.path() / "PLAYER.DAT").string() + ": No such file or directory";
  EXPECT_EQ(log[2].substr(28), error);
  // substr(7) drops "error: ", so the console is only required to hold the path and the reason.
  EXPECT_NE(game.platform->console_text.find(error.substr(7)), std::string::npos);
  EXPECT_EQ(log[3].substr(28),
            "end: the game's data files cannot be used, exit 11, 0 minutes used");
  // The caller is given time to read why before the BBS draws over it.
  EXPECT_EQ(game.platform->fake_clock.pauses.back(), 4000);
}

TEST(Log, AStartThatFailsIsLoggedAndStaysOnAScreenLongEnoughToRead) {
  // The pause serves a reader at a screen. With standard error on a pipe there is nobody to wait
  // for, and the list of pauses has to stay empty.
  for (bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "standard error on a terminal" : "standard error on a pipe");
    Game game;
    game.platform->console_terminal = terminal;
    EXPECT_EQ(game.visit("NOWHERE/DOOR.SYS"), od::kExitNoDropFile);
    EXPECT_EQ(game.platform->fake_clock.pauses,
              terminal ? std::vector<int>{4000} : std::vector<int>{});
    std::vector<std::string> log = game.log();
    // No settings line here: without a drop file there is neither a caller nor a time limit to
    // report, and the start line ends after the version for the same reason.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].substr(20),
              "node 1: start: Search For Quilby's House " + std::string(quilby::version()));
    EXPECT_EQ(log[1].substr(20, 20), "node 1: error: No dr");
    // 20 characters of time stamp, 8 of "node 1: " and 7 of "error: " make 35, so this is the bare
    // message, which the console has to show in the same words as the log.
    EXPECT_NE(game.platform->console_text.find(log[1].substr(35)), std::string::npos);
    EXPECT_EQ(log[2].substr(20), "node 1: end: no usable drop file, exit 1, 0 minutes used");
  }
}

TEST(Log, TheConfigurationMovesOrSilencesItAndABrokenOneChangesNothing) {
  Game moved;
  // The directory has to exist beforehand: the door does not create the path to its log, as the
  // last case of this test relies on.
  std::filesystem::create_directory(moved.dir.path() / "logs");
  moved.dir.write("ZIVUDI.CFG", "LogFileName logs/quilby-door.log\n");
  moved.platform->line.send("n");
  EXPECT_EQ(moved.visit(), quilby::kExitDone);
  EXPECT_EQ(moved.log("logs/quilby-door.log").size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(moved.dir.path() / "QUILBY.LOG"));

  Game silent;
  silent.dir.write("ZIVUDI.CFG", "DisableLogging\n");
  silent.platform->line.send("n");
  EXPECT_EQ(silent.visit(), quilby::kExitDone);
  EXPECT_FALSE(std::filesystem::exists(silent.dir.path() / "QUILBY.LOG"));

  // A log that cannot be written: the same visit, byte for byte, and the same files.
  Game broken;
  broken.dir.write("ZIVUDI.CFG", "LogFileName no/such/dir/quilby.log\n");
  broken.platform->line.send("n");
  EXPECT_EQ(broken.visit(), quilby::kExitDone);
  // The silent visit had the same key and the same players, so it serves as the reference: a
  // failing log may alter neither what the caller sees nor the ledger.
  EXPECT_EQ(broken.platform->line.output, silent.platform->line.output);
  EXPECT_EQ(broken.platform->console_text, "");
  EXPECT_EQ(broken.dir.read("QUILBY.DAT"), silent.dir.read("QUILBY.DAT"));
}

// A mistyped keyword and a letter O for a zero: each is noted in the log with its line, and the
// limits in force say what came of them.
TEST(Log, WhatZivudiCfgGotWrongIsNotedAndTheLimitsInForceAreGiven) {
  Game game;
  // The order of the lines matters, as the notes give line numbers. The first misspells its
  // keyword and is ignored, the second ends in two letters O and counts as 3, the third is sound
  // and takes effect.
  game.dir.write("ZIVUDI.CFG",
                 "InactivityTimout 20\r\nInactivityTimeout 3OO\r\nMaximumDoorTime 30\r\n");
  std::filesystem::path drop = game.dir.path() / "DOOR.SYS";
  std::filesystem::copy_file(fixture("dropfiles/doorsys/DOOR.SYS"), drop);
  EXPECT_EQ(game.visit(drop.c_str()), quilby::kExitDone);
  std::vector<std::string> log = game.log();
  // Start, two config notes, settings, not found, end. The notes come before the settings line,
  // which shows the limits that resulted: 30 minutes because that is below the caller's 44, and 3
  // seconds from the digits before the letters.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_NE(log[0].find("start: "), std::string::npos);
  EXPECT_EQ(log[1].substr(20),
            "node 2: config: ZIVUDI.CFG line 1, \"InactivityTimout 20\": not a keyword of this "
            "door: the line is ignored");
  EXPECT_EQ(log[2].substr(20),
            "node 2: config: ZIVUDI.CFG line 2, \"InactivityTimeout 3OO\": read as 3, \"OO\" after "
            "it not read");
  EXPECT_EQ(log[3].substr(20),
            "node 2: settings: time limit 30 minutes (MaximumDoorTime; the caller had 44), "
            "inactivity limit 3 seconds (InactivityTimeout)");
  // The sample players have no Ann, so this visit ends without a word to the caller, and a note
  // that strayed onto the line would show up as its only output.
  EXPECT_EQ(game.platform->line.output, "") << "a remote caller is not shown the sysop's notes";
}

// DOOR.SYS names the caller on line 10; its other lines are the fixture's.
std::string door_sys_naming(std::string_view name) {
  return e2e::replaced(read_file(fixture("dropfiles/doorsys/DOOR.SYS")), "Ann Example", name);
}

TEST(Log, NamesAreUtf8AndNoneCanEndItsFieldOrFakeAnother) {
  Game game;
  auto record = quilby::make_sample_record();
  // The literal is split because a \x escape takes in every hex digit that follows, and "e" is
  // one: unsplit, it would be read as a single number too large for a char.
  quilby::add_player(*record, {"Ren\x82"
                               "e",
                               "Renee", 2, 60, 20, 15, 500});  // CP437 e-acute
  auto p = reinterpret_cast<const std::uint8_t*>(record.get());
  game.dir.write("PLAYER.DAT", Bytes(p, p + sizeof *record));
  std::filesystem::path drop = game.dir.path() / "DOOR.SYS";
  struct Case {
    std::string name;    // in the drop file
    std::string logged;  // in the log, quotes and all
  };
  // Byte 82 is e-acute in CP437 and becomes C3 A9 in UTF-8. A quote gets a backslash, so it cannot
  // close the field early. A backslash is doubled, so a name that spells out "\x01" still differs
  // from one holding the control byte 01.
  const Case kCases[] = {
      {"Ren\x82"
       "e",
       "\"Ren\xC3\xA9"
       "e\""},
      {"Bob\" (line 10), line: socket", "\"Bob\\\" (line 10), line: socket\""},
      {"C:\\\x01", "\"C:\\\\\\x01\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.logged);
    game.fresh();
    game.dir.write("DOOR.SYS", door_sys_naming(c.name));
    game.platform->line.send("n");
    game.visit(drop.c_str());
    std::vector<std::string> log = game.log();
    ASSERT_GE(log.size(), 4u);
    // The log grows over the three visits, each adding start, settings, admitted or not found, and
    // end. Counting from the back finds the latest visit's lines: size - 4 is its start, size - 2
    // its verdict on the name.
    const std::string& start = log[log.size() - 4];
    EXPECT_NE(start.find("caller " + c.logged + " (line 10 of "), std::string::npos) << start;
    const std::string& second = log[log.size() - 2];
    // The first name does belong to a player, so it has no "not found" line; its "admitted" line
    // is looked for after the loop.
    if (!c.name.starts_with("Ren")) {
      EXPECT_NE(second.find("no player is named " + c.logged + " (line 10)"), std::string::npos)
          << second;
    }
  }
  std::vector<std::string> log = game.log();
  // The added player follows the four sample players 0 to 3 and so is number 4. This name comes
  // from the player record, not from the drop file, and has to be converted just the same.
  bool admitted = false;
  for (const std::string& line : log) {
    admitted = admitted || line.ends_with(
                               "admitted: player 4 \"Ren\xC3\xA9"
                               "e\"");
  }
  EXPECT_TRUE(admitted) << read_file(game.dir.path() / "QUILBY.LOG");
}

// Not only names: whatever reaches the log from outside (here a path) is shown escaped.
TEST(Log, AVisitWhoseDropFilePathHoldsAnEscapeLogsItEscaped) {
  Game game;
  // ESC [2J clears the screen of an ANSI terminal, so a raw copy of this path would act on the
  // terminal of whoever prints the log.
  std::filesystem::path node = game.dir.path() / "node\x1B[2J";
  std::filesystem::create_directory(node);
  game.dir.write("node\x1B[2J/DOOR.SYS", read_file(fixture("dropfiles/doorsys/DOOR.SYS")));
  EXPECT_EQ(game.visit((node / "DOOR.SYS").c_str()), quilby::kExitDone);
  std::string log = read_file(game.dir.path() / "QUILBY.LOG");
  EXPECT_EQ(log.find('\x1B'), std::string::npos) << log;
  EXPECT_NE(log.find("node\\x1B[2J/DOOR.SYS)"), std::string::npos) << log;
}

TEST(Log, NothingFromOutsideCanBreakOrForgeALine) {
  // Control bytes turn into the four characters of \xNN: the line feed into \x0A, ESC into \x1B,
  // DEL into \x7F. The forged entry stays readable but remains inside the one line. FE is no
  // control byte here and passes unchanged.
  EXPECT_EQ(od::Log::one_line("Ann\n2026-12-22 12:00:00 node 1: admitted\x1B[2J\x7F\xFE"),
            "Ann\\x0A2026-12-22 12:00:00 node 1: admitted\\x1B[2J\\x7F\xFE");
}

// The changed: lines give what the save wrote: the file's value under the save's lock and the
// value saved, and where another process had moved it meanwhile, what the visit began with too.
// Numbers keep their sign, the 16-bit charisma among them.
TEST(Log, ChangedLinesGiveTheValuesAsSaved) {
  struct Case {
    const char* what;
    const char* keys;  // after Y and a second
    std::int16_t charisma;
    std::int32_t money_meanwhile;  // the host game adds it during the intro
    std::string line;
  };
  // The visit earns 5684 - 3500 = 2184, and the save adds that to what the file holds by then.
  // Saving 2500 + 2184 = 4684 instead would wipe out the host game's 1000. In the second case, -40
  // read as an unsigned 16-bit number would be logged as 65496.
  const Case kCases[] = {
      {"the father's money, while the host game added 1000", "mw3xw2tx", 0, 1000,
       "changed: player 0 Money 3500 -> 5684 (2500 when the visit began)"},
      {"charisma below zero", "mw4y1\r2\r3\rtcyx", -40, 0, "changed: player 0 charisma -40 -> -35"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Game game;
    auto record = quilby::make_sample_record();
    record->charisma[0] = c.charisma;
    auto p = reinterpret_cast<const std::uint8_t*>(record.get());
    game.dir.write("PLAYER.DAT", Bytes(p, p + sizeof *record));
    // The first pause comes after the door has read the players, so the change is unknown to the
    // visit until it saves. Later pauses are skipped, or the money would be added more than once.
    game.platform->fake_clock.on_pause = [&](int index) {
      if (index != 0 || c.money_meanwhile == 0) return;
      Bytes players = game.dir.read("PLAYER.DAT");
      auto* now = reinterpret_cast<quilby::file_struct*>(players.data());
      now->Money[0] = now->Money[0] + c.money_meanwhile;
      game.dir.write("PLAYER.DAT", players);
    };
    game.platform->line.send("y");
    game.platform->line.wait(1000);
    // One key per send, with \r as Enter; the length 1 matters, because key points into a longer
    // string.
    for (const char* key = c.keys; *key != '\0'; ++key) game.platform->line.send({key, 1});
    EXPECT_EQ(game.visit(), quilby::kExitDone);
    std::vector<std::string> log = game.log();
    ASSERT_EQ(log.size(), 5u);  // start, settings, admitted, changed, end
    EXPECT_EQ(log[3].substr(28), c.line);
  }
}

// A link in the game directory in place of the door's own ledger or log is never written
// through; the host game's PLAYER.DAT and a LogFileName of the sysop's may be links.
TEST(Log, ALinkInPlaceOfTheDoorsOwnFilesIsNotWrittenThroughButTheSysopsAre) {
  struct Case {
    const char* what;
    const char* link;
    const char* target;
    const char* config;
    int code;
    bool target_changes;
    std::string told;  // on standard error
  };
  const std::string kRefused = ": a symbolic link, which the door will not write through";
  // The two refusals weigh differently: without its ledger the door cannot run and ends with the
  // data file code, while without its log it says so and the visit goes on. The third link is
  // followed because the configuration names it.
  const Case kCases[] = {
      {"QUILBY.DAT", "QUILBY.DAT", "victim", "", quilby::kExitDataFile, false,
       "QUILBY.DAT" + kRefused},
      {"the default log", "QUILBY.LOG", "victim", "", quilby::kExitDone, false,
       "QUILBY.LOG" + kRefused + "; the door keeps no log\n"},
      {"a LogFileName", "door.log", "logs/quilby.log", "LogFileName door.log\n", quilby::kExitDone,
       true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Game game;
    std::filesystem::create_directories(game.dir.path() / "logs");
    game.dir.write(c.target, "precious\n");
    std::filesystem::create_symlink(game.dir.path() / c.target, game.dir.path() / c.link);
    // Written for every case; the empty text sets nothing and leaves the defaults in force.
    game.dir.write("ZIVUDI.CFG", c.config);
    game.platform->line.send("n");
    EXPECT_EQ(game.visit(), c.code) << game.platform->console_text;
    std::string after = read_file(game.dir.path() / c.target);
    EXPECT_EQ(after != "precious\n", c.target_changes) << after;
    // Replacing the link by a plain file would also leave the target untouched, so the link itself
    // is checked as well.
    EXPECT_TRUE(std::filesystem::is_symlink(game.dir.path() / c.link));
    const std::string& console = game.platform->console_text;
    if (c.told.empty()) {
      EXPECT_EQ(console, "");
    } else {
      EXPECT_NE(console.find(c.told), std::string::npos) << console;
    }
    EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
  }

  // The host game's file, linked from elsewhere: read and saved through the link.
  Game linked;
  std::filesystem::create_directories(linked.dir.path() / "host");
  std::filesystem::rename(linked.dir.path() / "PLAYER.DAT",
                          linked.dir.path() / "host" / "PLAYER.DAT");
  std::filesystem::create_symlink(linked.dir.path() / "host" / "PLAYER.DAT",
                                  linked.dir.path() / "PLAYER.DAT");
  // The lost fight changes the player's hitpoints, which gives the visit something to save;
  // answering "n" would leave nothing to write through the link.
  for (const char* key : {"y", "m", "k", "p", " "}) {
    linked.platform->line.send(key);
    if (key[0] == 'y') linked.platform->line.wait(1000);
  }
  EXPECT_EQ(linked.visit(), quilby::kExitDone);
  EXPECT_TRUE(std::filesystem::is_symlink(linked.dir.path() / "PLAYER.DAT"));
  // Read at its real place, not through the link: a save that put a new file where the link was
  // would leave this one as it started.
  EXPECT_NE(linked.dir.read("host/PLAYER.DAT"), linked.players);
}

// Drops root, when the tests run as root, so that file permissions hold as for a sysop's door.
int as_unprivileged_user(const std::function<int()>& body) {
  // The body runs in a child process, because dropping root cannot be undone. Its memory is a
  // copy, so the parent sees nothing of it but the exit status and the files, and a failed EXPECT
  // inside would go unnoticed. The child leaves by _exit, which runs no destructors on its copies
  // of the parent's objects.
  pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first, since after setuid the process may no longer change it. 100 stays
    // clear of the codes that the body below returns.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives 128 plus its number, 139 for signal 11, so a crash is never
  // taken for the 0 of success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Visit, APlayerFileThatCannotBeWrittenStopsTheVisitBeforeTheQuestion) {
  Game game;
  // The child may run as another user and still has to create files here. If the directory were
  // closed to it, the visit could fail for that reason and not because of PLAYER.DAT.
  std::filesystem::permissions(game.dir.path(), std::filesystem::perms::all);
  std::filesystem::permissions(game.dir.path() / "PLAYER.DAT",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  // Each check has its own code, so the number in a failure names the step: 1 the exit code, 2 the
  // caller's message, 3 the question shown after all, 4 the console's message.
  int result = as_unprivileged_user([&game] {
    game.platform->line.send("y");
    if (game.visit() != quilby::kExitDataFile) return 1;
    if (test::plain_text(game.platform->line.output).find("please tell the sysop") ==
        std::string::npos) {
      return 2;
    }
    if (game.platform->line.output.find("Are you sure") != std::string::npos) return 3;
    if (game.platform->console_text.find("PLAYER.DAT: cannot be opened for writing") ==
        std::string::npos) {
      return 4;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
  // With no ledger there is no mark either, so the failed visit does not cost the caller the day's
  // entry.
  EXPECT_FALSE(std::filesystem::exists(game.dir.path() / "QUILBY.DAT"));
}

// Another process holds a write lock on the whole file until it is killed.
struct LockHolder {
  pid_t pid = -1;
  explicit LockHolder(const std::filesystem::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    // It takes a second process because fcntl locks belong to the process: a lock set by the test
    // itself would never conflict with the door's, which runs in the same one.
    pid = ::fork();
    if (pid == 0) {
      int fd = ::open(path.c_str(), O_RDWR);
      // Zeroed, so l_start and l_len are 0: from the first byte to the end of the file, however
      // far it grows.
      struct flock request {};
      request.l_type = F_WRLCK;
      request.l_whence = SEEK_SET;
      if (fd < 0 || ::fcntl(fd, F_SETLK, &request) != 0) ::_exit(1);
      (void)!::write(ready[1], "L", 1);
      // The lock lasts as long as this process keeps the file open, so it must neither return nor
      // exit.
      for (;;) ::pause();
    }
    // Blocks until the child has written its byte, which it does after taking the lock, so the
    // lock is in force when the constructor returns.
    char c = 0;
    (void)!::read(ready[0], &c, 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() {
    // The guard is essential: kill with -1 would signal every process that the user may signal,
    // and with 0 the test's own group.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// Another process's real lock, the door's wait timed by the fake clock: five seconds of it in
// tries 20 ms apart, then the end is a failed save, and the log says what was lost.
TEST(Visit, ASaveThatCannotHaveTheLockGivesUpAfterFiveSecondsAndSaysWhatWasLost) {
  Game game;
  std::unique_ptr<LockHolder> holder;
  // The lock is taken at the first pause, when the door has already read the players and only the
  // save is still to come. The holder is declared outside the callback so that it keeps the lock
  // until the visit has ended.
  game.platform->fake_clock.on_pause = [&](int index) {
    if (index == 0) holder = std::make_unique<LockHolder>(game.dir.path() / "PLAYER.DAT");
  };
  for (const char* key : {"y", "m", "k", "p", " "}) {
    game.platform->line.send(key);
    if (key[0] == 'y') game.platform->line.wait(1000);
  }
  EXPECT_EQ(game.visit(), quilby::kExitDataFile);
  const std::vector<int>& sleeps = game.platform->fake_clock.sleeps;
  // 250 tries of 20 ms make 5000 ms. The fake clock only records the sleeps, so the test does not
  // really wait.
  EXPECT_EQ(sleeps.size(), 250u);
  EXPECT_EQ(std::accumulate(sleeps.begin(), sleeps.end(), 0), 5000);
  holder.reset();

  EXPECT_EQ(game.dir.read("PLAYER.DAT"), game.players);
  std::string message = (game.dir.path() / "PLAYER.DAT").string() +
                        ": another node holds it locked; the visit's changes are not saved; "
                        "lost: Hitpoint 120 -> 1";
  EXPECT_NE(game.platform->console_text.find(message), std::string::npos)
      << game.platform->console_text;
  std::vector<std::string> log = game.log();
  // Start, settings, admitted, lost, error, end: the "lost" line stands where "changed" would be
  // after a save that worked.
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[3].substr(28), "lost: player 0 Hitpoint 120 -> 1");
  EXPECT_EQ(log[4].substr(28), "error: " + message);
  EXPECT_EQ(log[5].substr(28),
            "end: killed by the butler; the save failed, exit 11, 0 minutes used");
  EXPECT_EQ(game.ledger_mark(), 1);  // set at the gate, and nothing owed at the end
}

}  // namespace
