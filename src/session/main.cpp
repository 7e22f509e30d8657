// The door as a BBS starts it: the real line, clock and directories.
#include "platform/native.h"
#include "session/command_line.h"
#include "session/door_session.h"

int main(int argc, char** argv) {
  // --help and --version answer before the platform exists: no line is opened or changed.
  if (auto answer = quilby::command_line_answer(argc, argv, od::NativePlatform::kHelpNotes)) {
    return od::write_standard_output(*answer) ? 0 : 1;
  }
  od::NativePlatform platform;  // its end puts the terminal back as it was
  return quilby::run_door(platform, argc, argv);
}
