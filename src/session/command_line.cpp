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

}  // namespace quilby
