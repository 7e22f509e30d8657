// The command-line forms that ask about the door instead of starting a visit.
#pragma once

#include <optional>
#include <string>

namespace quilby {

// The text for `quilby --help` (or -h) and `quilby --version`, which go to standard output
// before any line or file is touched; nothing for every other command line.
std::optional<std::string> command_line_answer(int argc, const char* const* argv);

}  // namespace quilby
