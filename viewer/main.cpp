// Brantholme: the viewer application. The command line is read first (an
// unknown option prints the usage text and ends with code 2 before any
// window exists); the windows of the application (tools window, image
// window) are not part of this build yet. The program opens its display the
// way the viewer will, so a machine without one gets the same clear failure,
// then says what is missing and stops.
#include <cstdio>
#include <vector>

#include "platform/platform.h"
#include "viewer/command_line.h"

int main(int argc, char** argv) {
  // The shell has split the words already.
  std::vector<char*> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<char*> files;
  if (Command_Line_Read(words, &files, stderr, stdout) != 0) return 2;
  if (!platform::Platform_Start(platform::Backend_Kind::Sdl)) return 1;
  std::fprintf(stderr,
               "Brantholme 2.1 Rev-9: the viewer application is not built yet "
               "(its libraries are); nothing to open.\n");
  platform::Platform_Stop();
  return 2;
}
