// The command lines that ask about the door: which ones answer, and with what.
#include "session/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "session/version.h"

namespace {

std::optional<std::string> answer(std::initializer_list<const char*> args) {
  std::vector<const char*> argv(args);
  return quilby::command_line_answer(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, VersionIsTheProjectsWithTheCommitOfACheckout) {
  std::string version(quilby::version());
  EXPECT_TRUE(
      std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+( \(g[0-9a-f]{7,}(-dirty)?\))?)")))
      << version;
  EXPECT_EQ(version.substr(0, version.find(' ')), QUILBY_PROJECT_VERSION);
  EXPECT_EQ(answer({"quilby", "--version"}), "quilby " + version + "\n");
}

TEST(CommandLine, HelpNamesEveryFormAndTheVersion) {
  std::optional<std::string> help = answer({"quilby", "--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ(answer({"quilby", "-h"}), help);
  EXPECT_NE(help->find(std::string(quilby::version())), std::string::npos);
  for (const char* form : {"quilby DROPFILE", "quilby DIRECTORY", "quilby /l", "quilby --help",
                           "quilby --version", "man 6 quilby"}) {
    EXPECT_NE(help->find(form), std::string::npos) << form;
  }
}

TEST(CommandLine, EveryOtherCommandLineStartsAVisit) {
  EXPECT_FALSE(answer({"quilby"}));
  for (const char* arg :
       {"/l", "/L", "DOOR32.SYS", "/bbs/node1", "--helpme", "-help", "--Version", "-V", ""}) {
    EXPECT_FALSE(answer({"quilby", arg})) << arg;
  }
}

}  // namespace
