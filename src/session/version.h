// The door's version, for --version and the log.
#pragma once

#include <string_view>

namespace quilby {

// "1.0.0", or "1.0.0 (g1a2b3c4)" when built from a git checkout: the commit it was built from.
std::string_view version();

}  // namespace quilby
