// The program's start, message loop and shutdown.
#pragma once

// Sets the program-wide values, reads the command line, creates the tools
// window (which reads the files named), installs the message sink, reads the
// conversion rules, shows the start-up warning and runs the message loop.
// The exit code: 0 (also after "Quit Brantholme" or a failed start), 1
// without a display, 2 for an unknown option.
int Viewer_Main(int argc, char** argv);
