// The start-up warning: a modal dialog "Confirm" drawn with the toolkit,
// saying the program is for viewing images only, with "Quit Brantholme"
// (0) and "O.K." (1).
#pragma once

#include "platform/win_dialog.h"
#include "platform/win_user.h"
#include "tools/box.h"
#include "tools/button.h"
#include "tools/text.h"

extern Box Box_Warning_Buttons;
extern Button Button_Quit;
extern Button Button_OK;
extern Box Box_Warning;
extern Text Text_Warning;

INT_PTR Dialog_Warning(HINSTANCE instance, HWND owner);
INT_PTR Proc_Warning(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void Layout_Warning(HWND dialog, int width, int height);
