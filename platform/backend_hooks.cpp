/*
 * Holds the message-box seam, empty until a windowing backend fills it.
 */
#include "platform/backend_hooks.h"

namespace platform {

std::function<int(const MessageBoxRecord&)> MessageBoxBackend;

}  // namespace platform
