// The adventure, from the houses menu on. It ends only through Visit::end or the line's end.
#pragma once

#include "adventure/visit.h"

namespace quilby {

[[noreturn]] void run_adventure(Visit& visit);

}  // namespace quilby
