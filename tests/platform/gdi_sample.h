// A sample picture drawn with the layer the way the toolkit and the viewer
// draw: the y-up mapping, frames, fills, a polygon, a clipped fill, a grey
// ramp stretched from an 8-bit DIB, and labels in three faces.
#pragma once

#include <cstring>
#include <initializer_list>

#include "platform/win_gdi.h"

namespace gdi_test {

// Where the parts of the sample are, in device pixels of a 400 x 300 client.
inline constexpr int kSampleWidth = 400, kSampleHeight = 300;
inline constexpr RECT kSampleRamp{20, 20, 380, 60};      // grey ramp, black at the left
inline constexpr RECT kSampleFaces[3] = {{20, 80, 380, 110}, {20, 110, 380, 140}, {20, 140, 380, 170}};

inline void Draw_Sample(HDC dc) {
  const int w = kSampleWidth, h = kSampleHeight;
  HBRUSH grey = CreateSolidBrush(RGB(170, 170, 170));
  RECT all{0, 0, w, h};
  FillRect(dc, &all, grey);

  // The ramp: a 256 x 1 DIB with a grey table, stretched in device units.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
  } info{};
  info.header = BITMAPINFOHEADER{40, 256, 1, 1, 8, BI_RGB, 0, 10000, 10000, 0, 0};
  BYTE steps[256];
  for (int k = 0; k < 256; ++k) {
    info.colors[k] = RGBQUAD{BYTE(k), BYTE(k), BYTE(k), 0};
    steps[k] = BYTE(k);
  }
  SetStretchBltMode(dc, COLORONCOLOR);
  const RECT& r = kSampleRamp;
  StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, 256, 1, steps,
                reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);

  // Labels in three faces, black on the grey, one with an opaque white cell.
  struct Label {
    const char* face;
    int height, weight;
    bool italic;
    const char* text;
  } labels[3] = {{"Arial", -16, 400, false, "Arial 16: If Brantholme can display"},
                 {"Arial", -16, 700, true, "Bold oblique: they convert !"},
                 {"Courier New", -14, 400, false, "Courier New 14: 0123456789 {}[]"}};
  SetTextColor(dc, RGB(0, 0, 0));
  for (int i = 0; i < 3; ++i) {
    HFONT font = CreateFontA(labels[i].height, 0, 0, 0, labels[i].weight, labels[i].italic, 0, 0, ANSI_CHARSET, 0,
                             0, 0, 0, labels[i].face);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, i == 2 ? OPAQUE : TRANSPARENT);
    SetBkColor(dc, RGB(255, 255, 255));
    TextOutA(dc, kSampleFaces[i].left + 4, kSampleFaces[i].top + 4, labels[i].text,
             static_cast<int>(std::strlen(labels[i].text)));
    SelectObject(dc, old);
    DeleteObject(font);
  }

  // The toolkit's y-up mapping for the shapes below.
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, w, h, nullptr);
  SetViewportExtEx(dc, w, -h, nullptr);
  SetViewportOrgEx(dc, 0, h - 1, nullptr);

  // A bevelled frame: light top and left, dark bottom and right.
  HPEN light = CreatePen(PS_SOLID, 1, RGB(216, 216, 216));
  HPEN dark = CreatePen(PS_SOLID, 1, RGB(64, 64, 64));
  HGDIOBJ old_pen = SelectObject(dc, dark);
  for (int i = 0; i < 3; ++i) {
    SelectObject(dc, dark);
    MoveToEx(dc, 20 + i, 20 + i, nullptr);
    LineTo(dc, 180 - i, 20 + i);
    LineTo(dc, 180 - i, 110 - i);
    SelectObject(dc, light);
    MoveToEx(dc, 20 + i, 20 + i, nullptr);
    LineTo(dc, 20 + i, 110 - i);
    LineTo(dc, 181 - i, 110 - i);
  }
  HBRUSH red = CreateSolidBrush(RGB(230, 100, 100));
  RECT face{30, 30, 170, 100};
  FillRect(dc, &face, red);
  // A label drawn in the frame with a prefix: "A&&B &Go" shows "A&B Go".
  HFONT bold = CreateFontA(-13, 0, 0, 0, 700, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
  HGDIOBJ old_font = SelectObject(dc, bold);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT label{30, 31, 170, 100};
  DrawTextA(dc, "A&&B &Go", -1, &label, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  SelectObject(dc, old_font);
  DeleteObject(bold);

  // An arrow polygon outlined in black, and a clipped yellow fill.
  HBRUSH body = CreateSolidBrush(RGB(110, 110, 110));
  HGDIOBJ old_brush = SelectObject(dc, body);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  POINT arrow[3] = {{200, 65}, {240, 25}, {240, 105}};
  Polygon(dc, arrow, 3);
  POINT corners[2] = {{260, 30}, {370, 100}};
  LPtoDP(dc, corners, 2);
  HRGN clip = CreateRectRgn(corners[0].x, corners[1].y, corners[1].x, corners[0].y);
  SelectClipRgn(dc, clip);
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  RECT big{230, 0, 400, 140};
  FillRect(dc, &big, yellow);
  SelectClipRgn(dc, nullptr);

  SelectObject(dc, old_pen);
  SelectObject(dc, old_brush);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(grey), static_cast<HGDIOBJ>(light), static_cast<HGDIOBJ>(dark),
                    static_cast<HGDIOBJ>(red), static_cast<HGDIOBJ>(body), static_cast<HGDIOBJ>(clip),
                    static_cast<HGDIOBJ>(yellow)})
    DeleteObject(o);
  SetMapMode(dc, MM_TEXT);
}

}  // namespace gdi_test
