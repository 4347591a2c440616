// The desktop's requests to end the program: SIGTERM (a logout, kill),
// SIGINT (Ctrl+C in the terminal) and SIGHUP (the terminal went away).
// Private to platform/.
#pragma once

namespace platform::detail {

// Installs the handlers: each signal asks the program to close as its main
// window's close box does (Request_Close, from a helper thread). A second
// signal while the first is still being handled ends the program at once, as
// the signal does by default; so does the first when the program's loop has
// not taken the request within a second (the program is busy, loading a
// file).
void Signals_Start();
// Restores the handlers that were there before.
void Signals_Stop();

}  // namespace platform::detail
