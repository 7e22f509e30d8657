// The command-line forms that ask about the door instead of starting a visit.
#pragma once

#include <optional>
#include <string>

#include "platform/platform.h"

namespace quilby {

// The text for `quilby --help` (or -h) and `quilby --version`, which go to standard output
// before any line or file is touched; nothing for every other command line. `notes` give the
// help's example path and where to read more, as the system the door runs on has them.
std::optional<std::string> command_line_answer(int argc, const char* const* argv,
                                               const od::HelpNotes& notes);

// Why a command line that starts a visit cannot: an option the door does not know, or more than
// its one argument. Nothing for the forms `quilby --help` lists.
std::optional<std::string> command_line_problem(int argc, const char* const* argv);

}  // namespace quilby
