// Every public header of the platform layer.
#pragma once

#include "platform/win_types.h"
#include "platform/win_user.h"
#include "platform/win_gdi.h"
#include "platform/win_msgbox.h"
#include "platform/platform.h"
