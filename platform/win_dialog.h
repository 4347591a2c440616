// Modal dialogs from templates built in memory.
//
// The dialog window is made from the template (styles, position and size in
// dialog units, title); its procedure gets WM_INITDIALOG with the caller's
// parameter, then every message first. While the dialog is up its owner is
// disabled: the owner and other windows keep painting and ticking but get no
// input. What the procedure leaves unhandled is handled as dialogs do:
// Escape and the close box become WM_COMMAND IDCANCEL and Enter WM_COMMAND
// IDOK, sent to the procedure, so a procedure that handles no command leaves
// the dialog up. The dialog ends when its procedure calls EndDialog.
// Templates with controls are refused.
#pragma once

#include "platform/win_types.h"

#define DS_ABSALIGN 0x01L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

#pragma pack(push, 2)
struct DLGTEMPLATE {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;  // number of controls
  short x;
  short y;
  short cx;
  short cy;
  // Then, WORD-aligned: menu, window class and title (each 0, 0xFFFF and an
  // ordinal, or a UTF-16 text), and with DS_SETFONT a point size and a face.
};
#pragma pack(pop)
typedef DLGTEMPLATE* LPDLGTEMPLATEA;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// Runs the dialog modally; returns EndDialog's value, or -1 when the dialog
// cannot be made (or the program quits while it is up).
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA dialog_template, HWND owner, DLGPROC procedure,
                                LPARAM init_param);
BOOL EndDialog(HWND dialog, INT_PTR result);
// Horizontal (low word) and vertical (high word) dialog base units: 8 x 16
// pixels, so a dialog unit is 2 pixels wide and 2 pixels high.
LONG GetDialogBaseUnits();
