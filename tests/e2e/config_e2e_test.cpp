// ZIVUDI.CFG and the custom drop file it describes, as the built door reads them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;
using e2e::Emulation;
namespace fs = std::filesystem;

// Y, then the caller hangs up.
void enter_and_leave(DoorProcess& door, Emulation emulation = Emulation::Ansi) {
  // A failed ASSERT here returns from this helper only, so enter_and_hang_up still goes on to wait
  // for the exit code. The screen and console text are printed because a door that ended early
  // leaves its reason there.
  ASSERT_TRUE(door.expect(e2e::question(emulation))) << door.output() << door.console();
  door.send("y");
  EXPECT_TRUE(door.expect(e2e::kBegin));
  door.hang_up();
}

// The errorlevel of a lost carrier, with the mark saved.
void enter_and_hang_up(DoorProcess& door, Emulation emulation = Emulation::Ansi) {
  enter_and_leave(door, emulation);
  EXPECT_EQ(door.wait(), 2) << door.console();
}

TEST(E2eConfig, DoorDirHoldsBothDataFilesAndTheStartDirectoryStaysEmpty) {
  struct Case {
    const char* what;
    // A function rather than a string, because the absolute forms need the start directory, which
    // exists only once the Run has been made.
    std::function<std::string(const fs::path& start)> value;
  };
  const Case kCases[] = {
      {"absolute", [](const fs::path& start) { return (start / "game").string(); }},
      {"relative", [](const fs::path&) { return std::string("game"); }},
      {"trailing backslash", [](const fs::path&) { return std::string("game\\"); }},
      {"trailing slash", [](const fs::path& start) { return (start / "game/").string(); }},
  };
  // The door is declared after the directory it runs in, so it is destroyed first.
  struct Run {
    e2e::GameDir game{"game"};
    std::unique_ptr<DoorProcess> door;
  };
  std::vector<std::unique_ptr<Run>> runs;
  // The four doors are all started before the first is examined, so the pauses in their visits
  // overlap instead of adding up.
  for (const Case& c : kCases) {
    auto run = std::make_unique<Run>();
    run->game.write("ZIVUDI.CFG", "DoorDir " + c.value(run->game.path()) + "\r\n");
    run->door = std::make_unique<DoorProcess>(DoorProcess::Line::Pty, run->game.path(),
                                              std::vector<std::string>{"/l"});
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    Run& run = *runs[i];
    enter_and_hang_up(*run.door);
    // No SysopName is configured, so the /l caller is expected to play as kSysop and nobody else
    // may carry a mark.
    EXPECT_EQ(run.game.marks(), e2e::only(e2e::kSysop));
    EXPECT_EQ(run.game.read_data("PLAYER.DAT"), run.game.players);
    // Had the door resolved its data files against the start directory, the ledger QUILBY.DAT
    // would turn up here after the saved mark.
    EXPECT_FALSE(fs::exists(run.game.path() / "PLAYER.DAT"));
    EXPECT_FALSE(fs::exists(run.game.path() / "QUILBY.DAT"));
  }
}

TEST(E2eConfig, AMissingDoorDirEndsTheDoorBeforeAnythingIsTouched) {
  struct Case {
    DoorProcess::Line line;
    std::vector<std::string> args;
    // Taken relative to the start directory: "nowhere" is absent, "DOOR.SYS" is a file, and
    // "DOOR.SYS/game" leads through a file, which has to be reported as not existing.
    const char* door_dir;
    const char* what;
  } cases[] = {
      {DoorProcess::Line::Pipes, {"DOOR.SYS"}, "nowhere", "does not exist"},
      {DoorProcess::Line::Pty, {"/L"}, "nowhere", "does not exist"},
      {DoorProcess::Line::Pipes, {"DOOR.SYS"}, "DOOR.SYS", "is not a directory"},
      {DoorProcess::Line::Pty, {"/L"}, "DOOR.SYS/game", "does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.args[0]) + " " + c.door_dir);
    e2e::GameDir game;  // a PLAYER.DAT in the start directory that must not be used instead
    std::string dropfile = e2e::read_file(e2e::fixture("dropfiles/doorsys/DOOR.SYS"));
    // Written for the /L cases too. A good drop file leaves DoorDir as the reason for the end, and
    // its bytes are compared afterwards.
    game.write("DOOR.SYS", dropfile);
    game.write("ZIVUDI.CFG", std::string("DoorDir ") + c.door_dir + "\n");
    DoorProcess door(c.line, game.path(), c.args);
    EXPECT_EQ(door.wait(), 6);
    std::string console = door.console();
    // The relative setting is reported as a full path: "nowhere" comes out as the start directory
    // joined with "nowhere".
    std::string message = "quilby: The door directory " + (game.path() / c.door_dir).string() +
                          " (DoorDir in the configuration file) " + c.what + ".\n";
    EXPECT_NE(console.find(message), std::string::npos) << console;
    // The caller is told in a word of their own; the sysop's own session shows no such word.
    EXPECT_EQ(
        test::plain_text(door.output()),
        c.args[0] == "/L" ? "" : "\n\rThe door cannot start right now; please tell the sysop.\n\r");
    // The door must not make the directory it was told to use, nor fall back on the start
    // directory for its ledger.
    EXPECT_FALSE(fs::exists(game.path() / "nowhere"));
    EXPECT_FALSE(fs::exists(game.path() / "QUILBY.DAT"));
    EXPECT_EQ(game.read_data("PLAYER.DAT"), game.players);
    EXPECT_EQ(game.read("DOOR.SYS"), dropfile);
  }
}

TEST(E2eConfig, SysopNameIsTheLocalCaller) {
  struct Case {
    // The second case packs several rules into one line: indentation, a lower-case keyword, blanks
    // around the name, a comment after the semicolon and a CRLF ending must all fall away to leave
    // "Iron Crane".
    const char* line;
    int player;  // -1: nobody of that name plays
  };
  const Case kCases[] = {
      {"SysopName Jade Tiger\n", e2e::kJadeTiger},
      {"  sysopname   Iron Crane   ; the night shift\r\n", e2e::kIronCrane},
      {"SysopName Dark Knight\nSysopName Ann Example\n", e2e::kAnn},  // the last one counts
      {"SysopName Nobody Here\n", -1},
  };
  struct Run {
    e2e::GameDir game;
    std::unique_ptr<DoorProcess> door;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& c : kCases) {
    auto run = std::make_unique<Run>();
    run->game.write("ZIVUDI.CFG", c.line);
    run->door = std::make_unique<DoorProcess>(DoorProcess::Line::Pty, run->game.path(),
                                              std::vector<std::string>{"/l"});
    runs.push_back(std::move(run));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].line);
    Run& run = *runs[i];
    if (kCases[i].player < 0) {
      // The sysop is told on the terminal, the door's own, ending on a line of its own.
      EXPECT_EQ(run.door->wait(), 10);
      std::string shown = test::plain_text(run.door->output());
      EXPECT_NE(shown.find("No player in " + (run.game.path() / "PLAYER.DAT").string() +
                           " is named \"Nobody Here\".\r\nThe caller of a local session is "
                           "the SysopName of ZIVUDI.CFG.\r\n"),
                std::string::npos)
          << shown;
      // The min keeps substr in range: output of one character starts at 0 and empty output gives
      // "", so short output fails the comparison instead of throwing.
      EXPECT_EQ(shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 2)), "\r\n");
      // The ledger must read as zeros for all players, so a caller who was not found leaves no
      // mark on anyone.
      EXPECT_EQ(run.game.marks(), std::vector<int>(e2e::kPlayers, 0));
      continue;
    }
    enter_and_hang_up(*run.door);
    EXPECT_EQ(run.game.marks(), e2e::only(kCases[i].player));
  }
}

// The custom drop file's lines, in the order CustomFileLine lists them.
struct CustomLine {
  const char* type;
  const char* value;
};

// The pairs {"ComPort", "1"}, {"ModemBPS", "38400"} become the settings "CustomFileLine ComPort"
// and "CustomFileLine ModemBPS", in that order. The text in before goes ahead of CustomFileName,
// for settings whose effect depends on coming first.
std::string custom_config(const std::vector<CustomLine>& lines, const char* before = "") {
  std::string text = std::string(before) + "CustomFileName MYBBS.TXT\n";
  for (const CustomLine& line : lines) text += std::string("CustomFileLine ") + line.type + "\n";
  return text;
}

// Must be given the same vector as custom_config: a value is tied to its type by line position
// alone, so the two pairs above give "1" and then "38400".
std::string custom_file(const std::vector<CustomLine>& lines) {
  std::string text;
  for (const CustomLine& line : lines) text += std::string(line.value) + "\r\n";
  return text;
}

TEST(E2eConfig, ACustomDropFileNamesTheCallerAndChoosesEmulationAndClearing) {
  struct Case {
    const char* what;
    std::vector<CustomLine> lines;
    Emulation emulation;
    bool clears_screen;
  };
  const std::vector<CustomLine> remote = {{"ComPort", "1"}, {"ModemBPS", "38400"}};
  // Copies the two shared lines before appending, so one case's lines never leak into the next.
  auto with = [&remote](std::vector<CustomLine> more) {
    std::vector<CustomLine> lines = remote;
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // The last two cases have no ANSI line and still expect Ansi, which pins the default. In the
  // last one "dark" and "KNIGHT" must join into Dark Knight, while Ignore and the unknown
  // NoSuchLine each use up a line of the file without effect; otherwise Jade Tiger could become
  // the caller or the later values would shift.
  const Case kCases[] = {
      {"ANSI yes", with({{"UserName", "DARK KNIGHT"}, {"ANSI", "Yes"}}), Emulation::Ansi, true},
      {"AVATAR yes", with({{"UserName", "DARK KNIGHT"}, {"ANSI", "no"}, {"AVATAR", "1"}}),
       Emulation::Avatar, true},
      {"neither", with({{"UserName", "DARK KNIGHT"}, {"ANSI", "no"}, {"AVATAR", "no"}}),
       Emulation::Plain, true},
      {"ScreenClearing no",
       with({{"UserName", "DARK KNIGHT"}, {"ScreenClearing", "no"}, {"MinutesLeft", "20"}}),
       Emulation::Ansi, false},
      {"first and last names, lines ignored",
       with({{"Ignore", "whatever"},
             {"UserFirstName", "dark"},
             {"UserLastName", "KNIGHT"},
             {"NoSuchLine", "Jade Tiger"},
             {"ScreenClearing", "Yes"}}),
       Emulation::Ansi, true},
  };
  struct Run {
    e2e::GameDir game;
    std::unique_ptr<DoorProcess> door;
  };
  std::vector<std::unique_ptr<Run>> runs;
  for (const Case& c : kCases) {
    auto run = std::make_unique<Run>();
    run->game.write("ZIVUDI.CFG", custom_config(c.lines));
    run->game.write("mybbs.txt", custom_file(c.lines));  // DOS names carry no case
    // Started without arguments, so the configuration file alone leads the door to its drop file.
    run->door = std::make_unique<DoorProcess>(DoorProcess::Line::Pipes, run->game.path(),
                                              std::vector<std::string>{});
    runs.push_back(std::move(run));
  }
  // Every door is answered and hung up on before the first is waited for, so no door sits at its
  // question while another finishes.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCases[i].what);
    enter_and_leave(*runs[i]->door, kCases[i].emulation);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.what);
    Run& run = *runs[i];
    EXPECT_EQ(run.door->wait(), 2) << run.door->console();
    e2e::expect_only(c.emulation, run.door->output());
    // Comparing the two truth values checks both directions: a form feed must appear when clearing
    // is on and must be absent when it is off.
    EXPECT_EQ(run.door->output().find('\x0C') != std::string::npos, c.clears_screen);
    EXPECT_EQ(run.game.marks(), e2e::only(e2e::kDarkKnight));
  }
}

// The custom file is present and names Dark Knight with AVATAR. Getting the sysop in ANSI instead
// shows that neither its name nor its emulation was taken.
TEST(E2eConfig, LocalModeBeforeCustomFileNameLeavesTheCustomFileUnread) {
  const std::vector<CustomLine> lines = {{"UserName", "DARK KNIGHT"}, {"AVATAR", "yes"}};
  e2e::GameDir game;
  game.write("ZIVUDI.CFG", custom_config(lines, "LocalMode\n"));
  game.write("MYBBS.TXT", custom_file(lines));
  // No /L is passed, so the local session comes from LocalMode in the configuration.
  DoorProcess door(DoorProcess::Line::Pty, game.path(), {});
  enter_and_hang_up(door, Emulation::Ansi);
  EXPECT_EQ(game.marks(), e2e::only(e2e::kSysop));
}

}  // namespace
