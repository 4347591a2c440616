// The built-in "edit" window class: a single-line text field.
//
// It holds one line of text with a selection and a caret, takes typed
// characters (digits only with ES_NUMBER), Backspace, Delete and the cursor
// keys, takes the focus when clicked, draws with the font given by
// WM_SETFONT (the system font until then), and tells its parent of every
// change of the text (EN_CHANGE, also after EM_REPLACESEL and WM_SETTEXT)
// and of refused text (EN_MAXTEXT: past the text limit, or, without
// ES_AUTOHSCROLL, past the field's width) through WM_COMMAND with the
// control's id and handle.
#pragma once

#include "platform/win_types.h"

#define ES_LEFT 0x0000L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L
#define ES_NUMBER 0x2000L

#define EM_GETSEL 0x00B0
#define EM_SETSEL 0x00B1
#define EM_REPLACESEL 0x00C2
#define EM_LIMITTEXT 0x00C5
#define EM_SETLIMITTEXT EM_LIMITTEXT
#define EM_GETLIMITTEXT 0x00D5

#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501

#ifndef MAKEWPARAM
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#endif

namespace platform {

// Registers the class (once); true when it is available.
bool Register_Edit_Class();
// Every program that names the edit's styles or messages has the class.
inline const bool edit_class_registered = Register_Edit_Class();

}  // namespace platform
