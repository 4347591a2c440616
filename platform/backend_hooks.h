// Seams between the platform layer's front functions and its backends.
// A windowing backend (SDL) installs these when it starts; while they are
// empty the headless behaviour applies.
#pragma once

#include <functional>

#include "platform/win_msgbox.h"

namespace platform {

// Shows a real modal message box and returns IDOK/IDYES/IDNO.
extern std::function<int(const MessageBoxRecord&)> MessageBoxBackend;

}  // namespace platform
