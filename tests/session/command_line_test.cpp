// The command lines that ask about the door: which ones answer, and with what.
#include "session/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/native.h"
#include "session/version.h"

namespace {

// The braces become an argv whose argc is the vector's size, program name included. Unlike main's
// argv, no null pointer follows the last argument, so the callee has to go by argc. An empty
// optional means that the arguments asked no question.
std::optional<std::string> answer(std::initializer_list<const char*> args,
                                  const od::HelpNotes& notes = od::NativePlatform::kHelpNotes) {
  std::vector<const char*> argv(args);
  return quilby::command_line_answer(static_cast<int>(argv.size()), argv.data(), notes);
}

TEST(CommandLine, VersionIsTheProjectsWithTheCommitOfACheckout) {
  std::string version(quilby::version());
  // regex_match has to cover the whole string, so "1.2.3" and "1.2.3 (gabc1234)" pass while stray
  // text after either fails.
  EXPECT_TRUE(
      std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+( \(g[0-9a-f]{7,}(-dirty)?\))?)")))
      << version;
  // Without a commit suffix find returns npos and substr keeps the whole string; with one, "1.2.3
  // (gabc1234)" is cut to "1.2.3".
  EXPECT_EQ(version.substr(0, version.find(' ')), QUILBY_PROJECT_VERSION);
  EXPECT_EQ(answer({"quilby", "--version"}), "quilby " + version + "\n");
}

TEST(CommandLine, HelpNamesEveryFormAndTheVersion) {
  std::optional<std::string> help = answer({"quilby", "--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ(answer({"quilby", "-h"}), help);
  EXPECT_NE(help->find(std::string(quilby::version())), std::string::npos);
  for (const char* form :
       {"quilby DROPFILE", "quilby DIRECTORY", "quilby /l", "quilby --help", "quilby --version"}) {
    EXPECT_NE(help->find(form), std::string::npos) << form;
  }
}

// The example path and the pointer to the documentation are the system's: a Windows sysop has
// no manual pages and no /bbs.
TEST(CommandLine, HelpGivesTheSystemsExamplePathAndDocumentation) {
  // These values share nothing with the fragments searched for below, so a hit there means that
  // some note was written into the help text itself.
  const od::HelpNotes elsewhere{"X:\\NODE9\\DOOR32.SYS", "the leaflet in the box"};
  std::string help = answer({"quilby", "--help"}, elsewhere).value_or("");
  EXPECT_NE(help.find("e.g. X:\\NODE9\\DOOR32.SYS\n"), std::string::npos) << help;
  EXPECT_NE(help.find("settings: the leaflet in the box.\n"), std::string::npos) << help;
  for (const char* other : {"man 6", "/bbs/", "C:\\", "README"}) {
    EXPECT_EQ(help.find(other), std::string::npos) << other;
  }
}

// What the door cannot start from says why and where to look; what a BBS passes starts a visit.
TEST(CommandLine, AnUnknownOptionOrASecondArgumentIsRefused) {
  struct Case {
    std::vector<const char*> argv;
    const char* problem;  // nullptr: none
  };
  // Each problem is matched as a fragment of the message. The count in it leaves out the program
  // name: four entries in argv are "given 3". A lone "-" counts as an option, an empty argument
  // does not.
  const Case kCases[] = {
      {{"quilby"}, nullptr},
      {{"quilby", "/l"}, nullptr},
      {{"quilby", "/bbs/node1/DOOR32.SYS"}, nullptr},
      {{"quilby", ""}, nullptr},
      {{"quilby", "--halp"},
       "--halp is not an option of the door. quilby --help lists what it takes."},
      {{"quilby", "-"}, "- is not an option of the door."},
      {{"quilby", "DOOR.SYS", "3"},
       "The door takes one argument, the drop file, its directory or /L, and was given 2: "
       "\"DOOR.SYS\" \"3\". quilby --help lists what it takes."},
      {{"quilby", "/l", "/l", "x"}, "was given 3: \"/l\" \"/l\" \"x\"."},
  };
  for (const Case& c : kCases) {
    std::optional<std::string> problem =
        quilby::command_line_problem(static_cast<int>(c.argv.size()), c.argv.data());
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "no argument");
    if (c.problem == nullptr) {
      EXPECT_FALSE(problem) << *problem;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
  }
}

TEST(CommandLine, EveryOtherCommandLineStartsAVisit) {
  EXPECT_FALSE(answer({"quilby"}));
  // Near misses of the real options: longer, one dash short, or in another letter case. No answer
  // does not mean acceptance, which command_line_problem decides separately.
  for (const char* arg :
       {"/l", "/L", "DOOR32.SYS", "/bbs/node1", "--helpme", "-help", "--Version", "-V", ""}) {
    EXPECT_FALSE(answer({"quilby", arg})) << arg;
  }
}

}  // namespace
