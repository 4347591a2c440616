// Brantholme: the viewer application. Its libraries are being built first;
// the application itself (windows, image list, display) is not part of this
// build yet, so the program says so and stops.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fprintf(stderr,
               "Brantholme 2.1 Rev-9: the viewer application is not built yet "
               "(its libraries are); nothing to open.\n");
  return 2;
}
