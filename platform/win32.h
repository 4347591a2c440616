// Every public header of the platform layer.
#pragma once

#include "platform/win_types.h"
#include "platform/win_user.h"
#include "platform/win_gdi.h"
#include "platform/win_msgbox.h"
#include "platform/win_text.h"
#include "platform/win_memory.h"
#include "platform/win_dialog.h"
#include "platform/win_edit.h"
#include "platform/win_shell.h"
#include "platform/win_commdlg.h"
#include "platform/platform.h"
