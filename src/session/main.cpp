// The door as a BBS starts it: the real line, clock and directories.
#include "platform/posix/posix_platform.h"
#include "session/door_session.h"

int main(int argc, char** argv) {
  od::PosixPlatform platform;  // its end puts the terminal back as it was
  return quilby::run_door(platform, argc, argv);
}
