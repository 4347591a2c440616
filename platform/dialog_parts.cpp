/*
 * Shared drawing helpers for the layer's own dialog windows. They provide a font made once, text
 * measuring through a screen DC, one-pixel frames drawn as four filled strips, and push buttons
 * built from a face, those frames and a centred label.
 */
#include "platform/dialog_parts.h"

namespace platform::detail {

HFONT Dialog_Font() {
  // Made on the first call and kept from then on. If creation fails, every call falls back to the
  // stock system font.
  static const HFONT font = CreateFontA(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

// Measures through a screen DC, so no window is needed. Empty text gives 0 without touching GDI.
int Text_Width(HFONT font, const std::string& text) {
  if (text.empty()) return 0;
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{0, 0};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size.cx;
}

void Draw_Frame(HDC dc, const RECT& r, int colour) {
  HBRUSH brush = GetSysColorBrush(colour);
  // Four one-pixel strips: top, bottom, left and right. Right and bottom edges are exclusive, as
  // in RECT.
  RECT edges[4] = {{r.left, r.top, r.right, r.top + 1},
                   {r.left, r.bottom - 1, r.right, r.bottom},
                   {r.left, r.top, r.left + 1, r.bottom},
                   {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& e : edges) FillRect(dc, &e, brush);
}

void Draw_Push_Button(HDC dc, const RECT& r, const char* label, bool pressed, bool focused) {
  FillRect(dc, &r, GetSysColorBrush(pressed ? COLOR_BTNSHADOW : COLOR_BTNFACE));
  Draw_Frame(dc, r, focused ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW);
  if (focused) Draw_Frame(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, COLOR_HIGHLIGHT);
  HGDIOBJ old = SelectObject(dc, Dialog_Font());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  const int shift = pressed ? 1 : 0;
  // While pressed, the label moves one pixel right and one pixel down.
  RECT text{r.left + shift, r.top + shift, r.right + shift, r.bottom + shift};
  DrawTextA(dc, label, -1, &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
  SelectObject(dc, old);
}

}  // namespace platform::detail
