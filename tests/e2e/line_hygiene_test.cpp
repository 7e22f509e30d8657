// What a real line brings besides keys: telnet commands, CR NUL and CR LF, escape sequences and
// terminal replies. The door must play exactly as over a clean line.
#include <gtest/gtest.h>

#include <memory>

#include "e2e/e2e_game.h"

namespace {

using e2e::DoorProcess;
using e2e::Emulation;
using namespace std::string_literals;

constexpr int kDoor32Socket = 5;

std::unique_ptr<DoorProcess> socket_caller(const e2e::GameDir& game) {
  game.write("DOOR32.SYS", e2e::read_file(e2e::fixture("dropfiles/door32/door32.sys")));
  return std::make_unique<DoorProcess>(DoorProcess::Line::Socket, game.path(),
                                       std::vector<std::string>{"DOOR32.SYS"},
                                       std::vector<std::string>{}, kDoor32Socket);
}

// What the caller sends at a prompt: pieces that reach the door in separate reads.
using Pieces = std::vector<std::string>;

void send_pieces(DoorProcess& door, const Pieces& pieces) {
  for (const std::string& piece : pieces) {
    door.send(piece);
    door.drain(std::chrono::milliseconds(30));
  }
}

// The fixed walk: Y at the entry question, R at the houses menu, which ends the visit at once.
struct Walk {
  Pieces at_question;
  Pieces at_houses;
};

// Options and sub-negotiation bytes are letters the prompts accept: any that slipped through
// as a key would answer for the caller.
const Walk kTelnet = {
    {
        "\xFF\xFB\x4E\xFF\xFD\x6E"s,              // IAC WILL 'N', IAC DO 'n'
        "\xFF\xFC\x59\xFF\xFE\x79"s,              // IAC WONT 'Y', IAC DONT 'y'
        "\xFF\xFA\x18\x00NYny\xFF\xF0"s,          // terminal type IS "NYny"
        "\xFF\xFA\x1F\x00\x4E\x00\x59\xFF\xF0"s,  // window size 78 x 89
        "\xFF\xFA\x18N\xFF\xFFn\xFF\xF0"s,        // an escaped IAC inside a sub-negotiation
        "\xFF\xF1\xFF\xF9"s,                      // NOP, GO AHEAD
        "\r\0"s,                                  // Enter as a telnet client sends it
        "\r\n"s,                                  // and as another does
        "\xFF"s,                                  // a command split across two reads
        "\xFB"s,
        "N"s,
        "\xFF\xFA\x18"s,  // and a sub-negotiation
        "NY\xFF"s,
        "\xF0y\r\0"s,
    },
    {
        "\r\n\xFF\xFDM\xFF\xFA\x01SL\xFF\xF0"s,
        "\xFF\xFFr\r\n"s,  // a data byte 0xFF, then the key
    },
};
const Walk kClean = {{"y"}, {"r"}};

TEST(E2eLine, TelnetCommandsAndLineEndsChangeNothingInAVisit) {
  e2e::GameDir clean_game, telnet_game;
  auto clean = socket_caller(clean_game);
  auto telnet = socket_caller(telnet_game);
  std::pair<DoorProcess*, const Walk*> runs[] = {{clean.get(), &kClean}, {telnet.get(), &kTelnet}};
  for (auto [door, walk] : runs) {
    ASSERT_TRUE(door->expect(e2e::question(Emulation::Ansi))) << door->output();
    send_pieces(*door, walk->at_question);
  }
  for (auto [door, walk] : runs) {
    ASSERT_TRUE(door->expect(e2e::kHousesPrompt)) << test::plain_text(door->output());
    send_pieces(*door, walk->at_houses);
  }
  for (auto [door, walk] : runs) EXPECT_EQ(door->wait(), 10);
  EXPECT_EQ(telnet->output(), clean->output());
  EXPECT_NE(test::plain_text(clean->output()).find("Y\n\r\n\r"s + e2e::kBegin), std::string::npos);
  for (auto [door, walk] : runs) EXPECT_EQ(door->output().find('\xFF'), std::string::npos);
  EXPECT_EQ(telnet_game.marks(), e2e::only(e2e::kAnn));
  EXPECT_EQ(clean_game.marks(), e2e::only(e2e::kAnn));
}

// Keys that arrive as escape sequences, and a terminal's own reply, answer no prompt: keypad 9
// and keypad "." in application mode end in y and n, and a cursor-position report in R.
TEST(E2eLine, EscapeSequencesAndTerminalRepliesAreNotAnswers) {
  const std::string kSequences = "\x1B[A\x1BOy\x1BOn\x1B[24~\x1B[1;5A";
  const std::string kCursorReport = "\x1B[24;80R";
  e2e::GameDir game;
  auto door = socket_caller(game);
  ASSERT_TRUE(door->expect(e2e::question(Emulation::Ansi)));
  std::size_t asked = door->output().size();
  door->send(kSequences + kCursorReport);
  EXPECT_FALSE(door->drain(std::chrono::milliseconds(300)))
      << door->output().substr(asked);  // no echo, no answer
  door->send("y");
  ASSERT_TRUE(door->expect(e2e::kHousesPrompt));
  asked = door->output().size();
  door->send(kCursorReport + kSequences);
  EXPECT_FALSE(door->drain(std::chrono::milliseconds(300))) << door->output().substr(asked);
  door->send("r");
  EXPECT_EQ(door->wait(), 10);
  EXPECT_EQ(test::plain_text(door->output().substr(asked)), "R");  // the echo of R alone
}

// A drop file that does not say ANSI: the door asks the terminal, and an ANSI terminal's answer
// turns colour on without reaching the entry question.
TEST(E2eLine, AnAnsiTerminalIsRecognisedByItsAnswer) {
  struct Case {
    const char* answer;
    Emulation emulation;
  } cases[] = {{"\x1B[24;80R", Emulation::Ansi}, {"", Emulation::Plain}};
  struct Run {
    e2e::GameDir game;
    std::unique_ptr<DoorProcess> door;
  } runs[std::size(cases)];
  for (Run& run : runs) {
    run.game.write("DOOR.SYS",
                   e2e::replaced(e2e::read_file(e2e::fixture("dropfiles/doorsys/DOOR.SYS")),
                                 "\r\nGR\r\n", "\r\nNG\r\n"));
    run.door = std::make_unique<DoorProcess>(DoorProcess::Line::Pipes, run.game.path(),
                                             std::vector<std::string>{"DOOR.SYS"});
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(e2e::name_of(cases[i].emulation));
    DoorProcess& door = *runs[i].door;
    ASSERT_TRUE(door.expect(std::string(e2e::kAnsiQuestion)));
    door.send(cases[i].answer);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(e2e::name_of(cases[i].emulation));
    DoorProcess& door = *runs[i].door;
    ASSERT_TRUE(door.expect(e2e::question(cases[i].emulation))) << door.output();
    EXPECT_FALSE(door.drain(std::chrono::milliseconds(100)));  // still waiting for Y or N
    door.send("n");
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(e2e::name_of(cases[i].emulation));
    DoorProcess& door = *runs[i].door;
    EXPECT_EQ(door.wait(), 10);
    std::string after_question = door.output().substr(door.output().find("Y/N"));
    EXPECT_NE(test::plain_text(after_question).find("N\n\r\n\r"s + e2e::kGoHome),
              std::string::npos);
    std::string output = door.output().substr(e2e::kAnsiQuestion.size());
    EXPECT_EQ(output.find("\x1B[") != std::string::npos, cases[i].emulation == Emulation::Ansi);
  }
}

}  // namespace
