// Drawing shared by the layer's own dialog windows (message boxes, the
// built-in file chooser). Private to platform/.
#pragma once

#include <string>

#include "platform/win_gdi.h"
#include "platform/win_user.h"

namespace platform::detail {

// The text font of the layer's dialogs ("Arial", 16 pixels), made once.
HFONT Dialog_Font();

// The width of `text` in `font`, in pixels.
int Text_Width(HFONT font, const std::string& text);

// A one-pixel outline of a rectangle in a system colour.
void Draw_Frame(HDC dc, const RECT& r, int colour);

// A push button: its face, a frame (two pixels for the focused button), the
// label centred; `pressed` draws it pushed in.
void Draw_Push_Button(HDC dc, const RECT& r, const char* label, bool pressed, bool focused);

inline bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

}  // namespace platform::detail
