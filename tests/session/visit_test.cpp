// Whole visits in-process: the start-up, the daily gate, the entry question and every save.
#include <gtest/gtest.h>

#include <cstring>

#include "data/ledger.h"
#include "data/sample_data.h"
#include "session/door_session.h"
#include "support/fake_platform.h"
#include "toolkit/exit_codes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The tests compare this with plain_text() of the output, so the wording, the spaces and the \n\r
// order all count. It ends right after the prompt because the door echoes the accepted key there:
// an N gives this text followed by "N".
constexpr const char* kIntro =
    "\n\rYou run into an older person that stops you with his hand.. and says:\n\r\n\r"
    "\"Are you sure that you want to go to Quilby's\n\r (The Barkeeper's) house?\" [Y/N] ";
// This is the whole of what a turned-away caller sees, so tests compare it with the full output,
// not a part of it. A \x escape takes in every hex digit that follows it; here the space and the
// '=' end it after FE.
constexpr const char* kGate =
    "             -=\xFE Sorry, you have already entered today \xFE=-\n\r"
    "                Press any key to return to Vired Izur..  \n\r";

// Copies the object's memory as it lies, because the data files hold the structs in that same
// layout. The size must be that of the object, not of the pointer to it.
Bytes bytes_of(const void* data, std::size_t size) {
  auto p = static_cast<const std::uint8_t*>(data);
  return Bytes(p, p + size);
}

// One game directory and the platform of the current visit. Files last as long as the Game, while
// the platform is replaced between visits, so a test can play two calls on the same day against
// the same data. A test prepares files and keys first, calls visit() once, then reads the results.
struct Game {
  // Declared before the platform, which is given its path, so the directory is also destroyed
  // after the platform.
  test::ScratchDir dir;
  std::unique_ptr<test::FakePlatform> platform;

  Game() {
    auto record = quilby::make_sample_record();
    dir.write("PLAYER.DAT", bytes_of(record.get(), sizeof *record));
    fresh_platform();
  }
  // Drops the old output, the unread keys and the clock settings together with the old platform,
  // so shown() covers the next visit alone. Anything set on the platform has to be set again
  // afterwards.
  void fresh_platform() { platform = std::make_unique<test::FakePlatform>(dir.path()); }
  // The arguments include the program's name, as in main(): the default gives a count of 2.
  int visit(std::initializer_list<const char*> args = {"quilby", "/l"}) {
    std::vector<const char*> argv(args);
    return quilby::run_door(*platform, static_cast<int>(argv.size()), argv.data());
  }
  std::string shown() const { return test::plain_text(platform->line.output); }
  quilby::tQuilby ledger() const {
    Bytes bytes = dir.read("QUILBY.DAT");
    // EXPECT rather than ASSERT, since an ASSERT cannot be used in a function that returns a
    // value. The test therefore goes on after a wrong size, and the copy below takes the smaller
    // of the two sizes so that it never reads past a short file; the rest of q stays zero.
    EXPECT_EQ(bytes.size(), quilby::kLedgerSize);
    quilby::tQuilby q{};
    std::memcpy(&q, bytes.data(), std::min(bytes.size(), sizeof q));
    return q;
  }
  void write_ledger(const quilby::tQuilby& q) { dir.write("QUILBY.DAT", bytes_of(&q, sizeof q)); }
};

TEST(Visit, AnswerNEndsWithoutTheBarAndLeavesTheCallerFreeToComeBack) {
  Game game;
  Bytes players = game.dir.read("PLAYER.DAT");
  // The x is neither answer and leaves no trace: the output expected below has the N straight
  // after the prompt.
  game.platform->line.send("xn");
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  // A local session ends on a fresh line, for the shell's prompt.
  EXPECT_EQ(game.shown(), std::string(kIntro) + "N\n\r\n\rWell then, let's go home, BABY!\r\n");
  // The first pause is the intro's, the second follows the answer.
  EXPECT_EQ(game.platform->fake_clock.pauses, (std::vector<int>{2000, 1000}));
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), players);
  // The ledger remains with today's day in it, but the caller's mark has been taken back. The
  // second visit proves the effect: the question comes again instead of the gate.
  quilby::tQuilby q = game.ledger();
  EXPECT_EQ(q.user[0], 0);
  EXPECT_EQ(q.date, 22);

  game.fresh_platform();
  game.platform->line.send("n");
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  EXPECT_NE(game.shown().find("Are you sure"), std::string::npos);
}

// Once the caller has said Y the visit counts, even if the line drops straight afterwards. The
// second visit shows that from the caller's side: the gate's text is all they get, and the mark
// stays at 1.
TEST(Visit, AYesThenALostCarrierKeepsTheMarkAndTheGateTurnsTheCallerAway) {
  Game game;
  Bytes players = game.dir.read("PLAYER.DAT");
  game.platform->line.send("y");
  game.platform->line.hang_up();
  EXPECT_EQ(game.visit(), od::kExitCarrierLost);
  EXPECT_NE(game.shown().find("Y\n\r\n\rWell then let's begin your search!"), std::string::npos);
  EXPECT_EQ(game.ledger().user[0], 1);

  game.fresh_platform();
  game.platform->line.send(" ");
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  EXPECT_EQ(game.shown(), kGate);
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), players);
  EXPECT_EQ(game.ledger().user[0], 1);
}

TEST(Visit, ACallerNotFoundSeesNothingAndOnlyTheRollOverIsSaved) {
  Game game;
  auto record = quilby::make_sample_record();
  // Six bytes, so the terminating zero is copied too. The name has the digit 0 where the caller's
  // has an o, so the two differ in one character.
  std::memcpy(record->user[0], "Sys0p", 6);  // the caller is "Sysop"
  Bytes players = bytes_of(record.get(), sizeof *record);
  game.dir.write("PLAYER.DAT", players);
  game.dir.write("DOOR32.SYS",
                 "0\r\n0\r\n38400\r\nBBS\r\n1\r\nSysop\r\nSysop\r\n10\r\n60\r\n1\r\n1\r\n");
  quilby::tQuilby old{};
  // The clock's day is 22, so 21 makes the ledger an old one and the mark for player 3 must be
  // cleared. The two reserved bytes are different and not zero, which would show up a roll-over
  // that wiped or rebuilt the whole record instead of clearing the marks.
  old.date = 21;
  old.user[3] = 1;
  old.reserved[0] = 0xAB;
  old.reserved[123] = 0xCD;
  game.write_ledger(old);

  EXPECT_EQ(game.visit({"quilby", "DOOR32.SYS"}), quilby::kExitDone);
  EXPECT_EQ(game.platform->line.output, "");
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), players);
  quilby::tQuilby q = game.ledger();
  EXPECT_EQ(q.date, 22);
  EXPECT_EQ(q.user[3], 0);
  EXPECT_EQ(q.user[0], 0);
  EXPECT_EQ(q.reserved[0], 0xAB);
  EXPECT_EQ(q.reserved[123], 0xCD);
}

// The sysop trying the door as no player learns on the terminal which name was looked for, where
// it came from and what to set; the log keeps the same. Names and paths are shown as they are.
TEST(Visit, ALocalSessionAsNoPlayerSaysWhichNameWasLookedForAndWhatToSet) {
  struct Case {
    const char* config;  // nullptr: no ZIVUDI.CFG
    const char* rename;  // player 0's name, "Sysop" in the sample data
    const char* twin;    // player 1's name, or nothing
    // Besides the advice every case gets; {dir} is the game directory, {players} its PLAYER.DAT.
    const char* told[2];
    // Looked for right after "not found: " in the log; it may be only the start of the entry.
    const char* logged;
  };
  // The cases differ in where the name came from: set in the file, no file at all, or a file that
  // sets no name. The last two look for the same "Sysop" but need different advice. In the fourth,
  // two players match except for letter case, so the door picks neither. The fifth has characters
  // that could be taken for colour codes and must come out unchanged.
  const Case kCases[] = {
      {"SysopName Jane Doe\r\n",
       nullptr,
       nullptr,
       {"is named \"Jane Doe\".\r\nThe caller of a local session is the SysopName of ZIVUDI.CFG.",
        "ZIVUDI.CFG is read in {dir}, where the door was started.\r\nSet SysopName in it"},
       "no player is named \"Jane Doe\" (the SysopName of ZIVUDI.CFG)"},
      {nullptr,
       "Sys0p",
       nullptr,
       {"is named \"Sysop\".\r\nThe caller of a local session is the default, as ZIVUDI.CFG "
        "sets no SysopName.",
        "There is no ZIVUDI.CFG in {dir}, where the door was started.\r\nWrite one there"},
       "no player is named \"Sysop\" (the default, as ZIVUDI.CFG sets no SysopName)"},
      {"; the night shift\r\n",
       "Sys0p",
       nullptr,
       {"The caller of a local session is the default, as ZIVUDI.CFG sets no SysopName.",
        "ZIVUDI.CFG is read in {dir}"},
       "no player is named \"Sysop\" (the default, as ZIVUDI.CFG sets no SysopName)"},
      {"SysopName ann example\r\n",
       "Ann Example",
       "ANN EXAMPLE",
       {"2 players in {players} are named \"ann example\" in some letter case, and none "
        "exactly.",
        "your own player's name, exactly"},
       "2 players are named \"ann example\" (the SysopName of ZIVUDI.CFG) without regard"},
      {"SysopName `red`Shadow@X\r\n",
       nullptr,
       nullptr,
       {"No player in {players} is named \"`red`Shadow@X\".", "SysopName of ZIVUDI.CFG."},
       "no player is named \"`red`Shadow@X\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config ? c.config : "no ZIVUDI.CFG");
    Game game;
    std::string dir = game.dir.path().string();
    auto record = quilby::make_sample_record();
    if (c.rename) std::snprintf(record->user[0], sizeof record->user[0], "%s", c.rename);
    if (c.twin) std::snprintf(record->user[1], sizeof record->user[1], "%s", c.twin);
    game.dir.write("PLAYER.DAT", bytes_of(record.get(), sizeof *record));
    if (c.config) game.dir.write("ZIVUDI.CFG", c.config);
    EXPECT_EQ(game.visit(), quilby::kExitDone);
    std::string shown = game.shown();
    std::string players = (game.dir.path() / "PLAYER.DAT").string();
    // The scratch directory is known only at run time, so the table holds placeholders. The 5 and
    // 9 are the lengths of "{dir}" and "{players}"; the first occurrence of each is replaced.
    auto with_dir = [&](std::string text) {
      if (std::size_t at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir);
      if (std::size_t at = text.find("{players}"); at != std::string::npos) {
        text.replace(at, 9, players);
      }
      return text;
    };
    for (const char* told : c.told)
      EXPECT_NE(shown.find(with_dir(told)), std::string::npos) << shown;
    EXPECT_NE(shown.find("    SysopName <your player's name>\r\nquilby-data show " + dir +
                         " lists the players.\r\n"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("Are you sure"), std::string::npos);
    EXPECT_EQ(game.ledger().user[0], 0);
    Bytes log_bytes = game.dir.read("QUILBY.LOG");
    std::string log(log_bytes.begin(), log_bytes.end());
    EXPECT_NE(log.find("not found: " + std::string(c.logged)), std::string::npos) << log;
  }
}

TEST(Visit, PlayerCountsOutsideTheRecordAreHeldToIt) {
  struct Case {
    int num_users;
    // The slot that holds the caller's name. With a count of 1 only slot 0 is searched, so a name
    // in slot 1 is not found; a count of 0 or -5 searches none; 300 is cut down to the record and
    // still reaches slot 199.
    int index;
    bool found;
  } cases[] = {{0, 0, false}, {-5, 0, false}, {300, 199, true}, {1, 1, false}};
  for (const Case& c : cases) {
    Game game;
    auto record = quilby::make_sample_record();
    // Clears the sample names, or the "Sysop" already among them would be found whatever slot the
    // case uses.
    std::memset(record->user, 0, sizeof record->user);
    std::memcpy(record->user[c.index], "Sysop", 6);
    record->num_users = static_cast<std::int16_t>(c.num_users);
    game.dir.write("PLAYER.DAT", bytes_of(record.get(), sizeof *record));
    game.platform->line.send("n");
    EXPECT_EQ(game.visit(), quilby::kExitDone);
    EXPECT_EQ(game.shown().find("Are you sure") != std::string::npos, c.found) << c.num_users;
  }
}

TEST(Visit, OnlyAMarkOfOneStopsTheCaller) {
  Game game;
  quilby::tQuilby q{};
  // Must equal the clock's day. With another day the roll-over would clear the 2, and the test
  // would pass without the gate ever having looked at it.
  q.date = 22;
  q.user[0] = 2;
  game.write_ledger(q);
  game.platform->line.send("y");
  game.platform->line.hang_up();
  EXPECT_EQ(game.visit(), od::kExitCarrierLost);
  EXPECT_EQ(game.ledger().user[0], 1);
}

TEST(Visit, OnlyTheDayOfTheMonthRollsTheLedgerOver) {
  Game game;
  quilby::tQuilby q{};
  q.date = 22;  // the 22nd of an earlier month
  q.user[0] = 1;
  game.write_ledger(q);
  // Month and year differ from the ledger's, but the ledger keeps only the day. As 22 equals 22
  // nothing is cleared, and the mark still turns the caller away.
  game.platform->fake_clock.date = {22, 3, 2027, 1};
  game.platform->line.send("x");
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  EXPECT_EQ(game.shown(), kGate);
}

TEST(Visit, AHangUpDuringAPauseEndsAtOnceAndStillSaves) {
  Game game;
  game.platform->fake_clock.signal_in_pause = 0;  // the intro's 2000 ms pause
  EXPECT_EQ(game.visit(), od::kExitCarrierLost);
  // The pause would have taken 2000 ms; a clock below 100 shows that it was cut short and not
  // waited out.
  EXPECT_EQ(game.platform->fake_clock.now_ms < 100, true);
  // The gate writes the mark before the intro, so a caller lost before answering is still marked.
  // Only an N takes the mark back.
  EXPECT_EQ(game.ledger().user[0], 1);
  // The screen's clear went before the pause; nothing was sent after it, the question least.
  EXPECT_EQ(game.shown(), "");
  EXPECT_EQ(game.platform->line.writes.size(), 1u);

  Game stopped;
  stopped.platform->fake_clock.signal_in_pause = 0;
  stopped.platform->fake_clock.signal = od::ReadStatus::Terminated;
  EXPECT_EQ(stopped.visit(), od::kExitTerminated);
  EXPECT_EQ(stopped.ledger().user[0], 1);
}

// Three kinds of damage: no player file, one too short for the record, and a directory where the
// ledger should be. The player file is checked before the ledger is created, which is why the
// first two leave no QUILBY.DAT behind.
TEST(Visit, UnusableDataFilesEndTheVisitWithoutWritingAnything) {
  {
    Game game;
    std::filesystem::remove(game.dir.path() / "PLAYER.DAT");
    EXPECT_EQ(game.visit(), quilby::kExitDataFile);
    EXPECT_NE(game.platform->console_text.find("PLAYER.DAT"), std::string::npos);
    EXPECT_NE(game.shown().find("please tell the sysop"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(game.dir.path() / "QUILBY.DAT"));
    EXPECT_FALSE(std::filesystem::exists(game.dir.path() / "PLAYER.DAT"));
  }
  {
    Game game;
    Bytes short_file(1000, 0x11);
    game.dir.write("PLAYER.DAT", short_file);
    EXPECT_EQ(game.visit(), quilby::kExitDataFile);
    EXPECT_EQ(game.dir.read("PLAYER.DAT"), short_file);
    EXPECT_FALSE(std::filesystem::exists(game.dir.path() / "QUILBY.DAT"));
  }
  {
    Game game;
    Bytes players = game.dir.read("PLAYER.DAT");
    std::filesystem::create_directory(game.dir.path() / "QUILBY.DAT");
    EXPECT_EQ(game.visit(), quilby::kExitDataFile);
    EXPECT_NE(game.platform->console_text.find("QUILBY.DAT"), std::string::npos);
    EXPECT_EQ(game.dir.read("PLAYER.DAT"), players);
  }
}

TEST(Visit, ALongerPlayerFileKeepsItsTail) {
  Game game;
  Bytes players = game.dir.read("PLAYER.DAT");
  // Five bytes past the end of the record. A file that is too long is accepted, unlike one that is
  // too short, and comparing the whole file shows that its length is kept too.
  players.insert(players.end(), {1, 2, 3, 4, 5});
  game.dir.write("PLAYER.DAT", players);
  game.platform->line.send("n");
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  EXPECT_EQ(game.dir.read("PLAYER.DAT"), players);
}

TEST(Visit, SavesMergeWithWhatOtherNodesWroteMeanwhile) {
  Game game;
  // Another node saves while this visit sits in its intro: its player's money and its mark.
  game.platform->fake_clock.on_pause = [&game](int index) {
    // Only the first pause counts. Writing again at a later one could put the other node's values
    // back after the door had overwritten them, and hide the very fault this test is for.
    if (index != 0) return;
    Bytes players = game.dir.read("PLAYER.DAT");
    auto* record = reinterpret_cast<quilby::file_struct*>(players.data());
    record->Money[2] = 777;
    game.dir.write("PLAYER.DAT", players);
    // By now the file holds this visit's own mark. It is read, changed and written back, so that
    // the other node adds its mark without removing player 0's.
    quilby::tQuilby q = game.ledger();
    q.user[2] = 1;
    game.write_ledger(q);
  };
  game.platform->line.send("y");
  game.platform->line.hang_up();
  EXPECT_EQ(game.visit(), od::kExitCarrierLost);
  // The door loaded its copy of the players before the 777 was written. Saving that copy whole
  // would bring the old money back, so the value survives only if the save leaves alone what this
  // visit did not change.
  Bytes players = game.dir.read("PLAYER.DAT");
  auto* record = reinterpret_cast<quilby::file_struct*>(players.data());
  EXPECT_EQ(record->Money[2], 777);
  quilby::tQuilby q = game.ledger();
  EXPECT_EQ(q.user[0], 1);
  EXPECT_EQ(q.user[2], 1);
}

// A character name in PLAYER.DAT that holds a terminal command (here one that sets the window
// title) reaches the caller as text: its control characters show as '?'.
TEST(Visit, ANameFromThePlayerFileCannotSendTheCallerCommands) {
  Game game;
  auto record = quilby::make_sample_record();
  std::strcpy(record->char_name[0], "Sly\x1B]0;pwned\x07");
  record->Strength[0] = 1000;  // the first punch beats the butler
  game.dir.write("PLAYER.DAT", bytes_of(record.get(), sizeof *record));
  for (const char* key : {"y", "m", "k", "p", "s", " "}) {
    game.platform->line.send(key);
    // Leaves time for the mansion to open before the remaining keys arrive.
    if (key[0] == 'y') game.platform->line.wait(1000);
  }
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  EXPECT_NE(game.shown().find("Good JOB, Sly?]0;pwned?."), std::string::npos) << game.shown();
  // These two look at the raw output, not at shown(), whose plain text could not prove that no
  // control bytes were sent.
  EXPECT_EQ(game.platform->line.output.find("\x1B]"), std::string::npos);
  EXPECT_EQ(game.platform->line.output.find('\x07'), std::string::npos);
}

// The sysop testing with /l reads what ZIVUDI.CFG got wrong before the visit starts; while they
// read, neither the 3-second inactivity limit it set nor the time limit runs.
TEST(Visit, ALocalSessionShowsWhatZivudiCfgGotWrongUntilAKey) {
  Game game;
  // The 3OO has two letters O, so only the 3 is read as a number. The empty SysopName falls back
  // to Sysop, a player in the sample data, so the visit can go on to the question.
  game.dir.write("ZIVUDI.CFG", "InactivityTimeout 3OO\nSysopName  \n");
  // Ten minutes without a key, far beyond the 3 seconds. The space then leaves the notice and the
  // n answers the question.
  game.platform->line.wait(10 * 60 * 1000);
  game.platform->line.send(" ");
  game.platform->line.send("n");
  EXPECT_EQ(game.visit(), quilby::kExitDone);
  EXPECT_EQ(game.shown().substr(0, game.shown().find("You run into")),
            "\n\rZIVUDI.CFG line 1, \"InactivityTimeout 3OO\":\n\r"
            "    read as 3, \"OO\" after it not read\n\r"
            "ZIVUDI.CFG line 2, \"SysopName\":\n\r"
            "    no value: the default, Sysop\n\r"
            "\n\rThe log has these lines too. Press any key to go on.\n\r"
            "\n\r");
  EXPECT_EQ(game.shown().find("Press a key within"), std::string::npos);
  Bytes bytes = game.dir.read("QUILBY.LOG");
  std::string log(bytes.begin(), bytes.end());
  // The 0 minutes show that the ten spent on the notice were not charged to the visit.
  EXPECT_NE(log.find("end: the caller answered N; the visit does not count, exit 10, 0 minutes"),
            std::string::npos)
      << log;
}

TEST(Visit, SlashCapitalLIsALocalSessionAndASecondArgumentIsRefused) {
  Game game;
  game.platform->line.send("n");
  EXPECT_EQ(game.visit({"quilby", "/L"}), quilby::kExitDone);
  EXPECT_NE(game.shown().find("Are you sure"), std::string::npos);

  game.fresh_platform();
  // Not needed for the refusal, but if the door did start, this would answer its question and the
  // test would fail on the exit code.
  game.platform->line.send("n");
  EXPECT_EQ(game.visit({"quilby", "/L", "extra"}), od::kExitNoDropFile);
  EXPECT_EQ(game.shown(), "");
  EXPECT_NE(game.platform->console_text.find("The door takes one argument"), std::string::npos)
      << game.platform->console_text;
}

}  // namespace
