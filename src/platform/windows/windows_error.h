// The system's words for a Windows error code, as the door's messages quote them.
#pragma once

#include <string>

namespace od {

// The system's words for an error code of GetLastError() or WSAGetLastError(), without the
// trailing full stop and line end.
std::string windows_error_text(unsigned long code);

}  // namespace od
