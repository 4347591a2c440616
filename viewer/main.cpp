// Brantholme: the viewer application. Its libraries are built; the
// application itself (tools window, image window, image list, display) is not
// part of this build yet. The program opens its display the way the viewer
// will, so a machine without one gets the same clear failure, then says what
// is missing and stops.
#include <cstdio>

#include "platform/platform.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  if (!platform::Platform_Start(platform::Backend_Kind::Sdl)) return 1;
  std::fprintf(stderr,
               "Brantholme 2.1 Rev-9: the viewer application is not built yet "
               "(its libraries are); nothing to open.\n");
  platform::Platform_Stop();
  return 2;
}
