// Starting the platform layer's display.
//
// Until Platform_Start picks a backend the layer runs headless (in-memory
// windows, virtual clock), which is what tests and tools use. The program
// starts the SDL backend; without a display that fails with a clear message.
#pragma once

namespace platform {

enum class Backend_Kind { Headless, Sdl };

// Starts the backend. On failure writes one line saying why to standard error
// (for SDL: that no display could be opened, and the system's reason) and
// returns false; the layer then stays headless.
bool Platform_Start(Backend_Kind kind);
// Closes the display backend (windows stay as in-memory windows).
void Platform_Stop();
Backend_Kind Platform_Backend();

}  // namespace platform
