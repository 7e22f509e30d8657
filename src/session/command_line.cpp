/*
 * Both functions only look at the arguments and build text; printing and ending are left to the
 * caller. The order matters: main asks for an answer first, and only without one does the session
 * start and ask for a problem, which it passes on to the door's start-up.
 */
#include "session/command_line.h"

#include <string_view>

#include "session/door_session.h"
#include "session/version.h"

namespace quilby {

std::optional<std::string> command_line_answer(int argc, const char* const* argv,
                                               const od::HelpNotes& notes) {
  if (argc < 2) return std::nullopt;
  std::string_view arg = argv[1];
  if (arg == "--version") return "quilby " + std::string(version()) + "\n";
  // Only the first argument counts, so --help followed by others is still answered. A drop file, a
  // directory or /l comes out here as nothing.
  if (arg != "--help" && arg != "-h") return std::nullopt;
  return std::string(kProgramName) + " " + std::string(version()) +
         ", a text-adventure door for BBS software.\n"
         "\n"
         "usage: quilby DROPFILE    the caller's drop file, e.g. " +
         std::string(notes.example_dropfile) +
         "\n"
         "       quilby DIRECTORY   the directory that holds the drop file\n"
         "       quilby             the drop file is looked for in the current directory\n"
         "       quilby /l          a local visit on this terminal, as the sysop\n"
         "       quilby --help      this text\n"
         "       quilby --version   the version\n"
         "\n"
         "Start it in the game directory, which holds the host game's PLAYER.DAT; it reads\n"
         "ZIVUDI.CFG there and keeps QUILBY.DAT beside PLAYER.DAT. The exit code is the\n"
         "errorlevel for the BBS.\n"
         "\n"
         "Drop files, exit codes, files and settings: " +
         std::string(notes.documentation) + ".\n";
}

// Knows no options itself: it would refuse even --help, which has to be answered before this is
// called.
std::optional<std::string> command_line_problem(int argc, const char* const* argv) {
  constexpr const char* kSeeHelp = " quilby --help lists what it takes.";
  if (argc > 2) {
    std::string given;
    // The quotes show where the arguments were split: an unquoted path with a blank, such as C:\my
    // bbs, is reported as 2: "C:\my" "bbs".
    for (int i = 1; i < argc; ++i) given += std::string(i > 1 ? " " : "") + '"' + argv[i] + '"';
    return "The door takes one argument, the drop file, its directory or /L, and was given " +
           std::to_string(argc - 1) + ": " + given + "." + kSeeHelp;
  }
  // No BBS names a drop file or directory so; a sysop may have mistyped --help.
  if (argc == 2 && argv[1][0] == '-') {
    return std::string(argv[1]) + " is not an option of the door." + kSeeHelp;
  }
  return std::nullopt;
}

}  // namespace quilby
