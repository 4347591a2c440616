// Brantholme: the viewer application.
#include "viewer/start.h"

int main(int argc, char** argv) { return Viewer_Main(argc, argv); }
