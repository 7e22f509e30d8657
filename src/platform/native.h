// The platform of the system the door is built for. Only the entry points and the tests name it;
// everything else sees the seam in platform.h.
#pragma once

#if defined(_WIN32)
#include "platform/windows/windows_platform.h"

namespace od {
using NativePlatform = WindowsPlatform;
using NativeFiles = WindowsFiles;
using NativeClock = WindowsClock;
}  // namespace od
#else
#include "platform/posix/posix_platform.h"

namespace od {
using NativePlatform = PosixPlatform;
using NativeFiles = PosixFiles;
using NativeClock = SystemClock;
}  // namespace od
#endif
