// Drawing primitives of the widgets.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "tools/context.h"
#include "tools/tools.h"
#include "util/message.h"

// The current colour read by the line, fill and polygon primitives; each caller sets it first.
COLORREF Y_Color = 0;

namespace {

constexpr COLORREF kOutline = RGB(64, 64, 230);
constexpr COLORREF kHighlight = RGB(230, 100, 100);
constexpr COLORREF kArrowBody = RGB(110, 110, 110);
constexpr COLORREF kBevelLight = RGB(216, 216, 216);
constexpr COLORREF kBlack = RGB(0, 0, 0);

// The widget colour moved by t on R, G and B (each clamped), as 0x00BBGGRR.
COLORREF Shade(const Tools_Color& c, int t) {
  // Each component is clamped, so 200 + 80 gives 255 and 30 - 80 gives 0.
  return RGB(std::clamp(Tools::Color_Component(c, 0) + t, 0, 255), std::clamp(Tools::Color_Component(c, 1) + t, 0, 255),
             std::clamp(Tools::Color_Component(c, 2) + t, 0, 255));
}

// A filled four-point polygon.
void Quad(int ax, int ay, int bx, int by, int cx, int cy, int dx, int dy) {
  // Coordinates are narrowed to int16_t for Tools_Polygon.
  const int16_t xs[4] = {static_cast<int16_t>(ax), static_cast<int16_t>(bx), static_cast<int16_t>(cx),
                         static_cast<int16_t>(dx)};
  const int16_t ys[4] = {static_cast<int16_t>(ay), static_cast<int16_t>(by), static_cast<int16_t>(cy),
                         static_cast<int16_t>(dy)};
  Tools_Polygon(4, xs, ys);
}

}  // namespace

// ---- Operations inside a taken context ----

void Tools_Move(int x, int y) { MoveToEx(Y_DC, x, y, nullptr); }

void Tools_Line(int x, int y, int width) {
  // A fresh pen is made for each line. The old pen is put back before deleting it so the context
  // never holds a deleted object.
  HPEN pen = CreatePen(PS_SOLID, width, Y_Color);
  HGDIOBJ old = SelectObject(Y_DC, pen);
  LineTo(Y_DC, x, y);
  SelectObject(Y_DC, old);
  DeleteObject(pen);
}

// Arguments are left, top, right, bottom in bottom-up units. FillRect leaves out one right and one
// bottom edge, which is why callers widen them by one.
void Tools_Box_Fill(int x0, int y1, int x1, int y0) {
  HBRUSH brush = CreateSolidBrush(Y_Color);
  const RECT r{x0, y0, x1, y1};
  FillRect(Y_DC, &r, brush);
  DeleteObject(brush);
}

void Tools_Rect_Line(int x0, int y1, int x1, int y0) {
  // Draws a closed rectangle: down the left side, along the bottom, up the right side and back
  // along the top.
  Tools_Move(x0, y1);
  Tools_Line(x0, y0, 1);
  Tools_Line(x1, y0, 1);
  Tools_Line(x1, y1, 1);
  Tools_Line(x0, y1, 1);
}

void Tools_Polygon(int count, const int16_t* xs, const int16_t* ys) {
  // Fewer than two points, or a missing array, draws nothing.
  if (count < 2 || !xs || !ys) return;
  std::vector<POINT> points(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) points[i] = POINT{xs[i], ys[i]};
  HPEN pen = CreatePen(PS_SOLID, 1, Y_Color);
  HBRUSH brush = CreateSolidBrush(Y_Color);
  HGDIOBJ old_pen = SelectObject(Y_DC, pen);
  HGDIOBJ old_brush = SelectObject(Y_DC, brush);
  Polygon(Y_DC, points.data(), count);
  SelectObject(Y_DC, old_pen);
  SelectObject(Y_DC, old_brush);
  DeleteObject(pen);
  DeleteObject(brush);
}

void draw_image(const uint32_t* pixels, int x, int y, int source_x, int source_y, int width, int height,
                int picture_width, int picture_height, COLORREF background) {
  if (!pixels || picture_width <= 0 || picture_height <= 0) return;
  std::vector<uint32_t> blended;
  const uint32_t* bits = pixels;
  // A non-zero background blends each pixel over it by its alpha; 0 draws the pixels unchanged.
  // With alpha 128, a blue of 255 over a background blue of 0 gives (255 × 128) >> 8 = 127.
  if (background != 0) {
    const size_t n = static_cast<size_t>(picture_width) * static_cast<size_t>(picture_height);
    try {
      blended.resize(n);
    } catch (const std::bad_alloc&) {
      Error_Fct(Error_Window, KIND_TRACE1, "draw_image() failed in new");
      return;
    }
    // The background is 0x00BBGGRR, while the pixels hold alpha in the top byte, then red, green
    // and blue.
    const uint32_t bb = (background >> 16) & 0xFF, bg = (background >> 8) & 0xFF, br = background & 0xFF;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t p = pixels[i];
      const uint32_t a = p >> 24;
      const uint32_t blue = ((p & 0xFF) * a + (255 - a) * bb) >> 8;
      const uint32_t green = (((p >> 8) & 0xFF) * a + (255 - a) * bg) >> 8;
      const uint32_t red = (((p >> 16) & 0xFF) * a + (255 - a) * br) >> 8;
      blended[i] = 0xFF000000u | red << 16 | green << 8 | blue;
    }
    bits = blended.data();
  }
  BITMAPINFO info;
  std::memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = picture_width;
  // A negative height makes the bitmap top-down, so row 0 of pixels is its top row.
  info.bmiHeader.biHeight = -picture_height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = 0;
  info.bmiHeader.biXPelsPerMeter = 10000;
  info.bmiHeader.biYPelsPerMeter = 10000;
  if (width <= 0 || height <= 0) return;
  // In bottom-up units, y + height - 1 is the top row of the target area. All picture_height
  // source lines are passed.
  SetDIBitsToDevice(Y_DC, x, y + height - 1, static_cast<DWORD>(width), static_cast<DWORD>(height), source_x,
                    source_y, 0, static_cast<UINT>(picture_height), bits, &info, DIB_RGB_COLORS);
}

void Tools_Clip_Set(int x, int y, int width, int height) {
  POINT corners[2] = {{x, y}, {x + width, y + height}};
  // The corners are converted to device units. The flipped y reverses their order, hence the min
  // and max.
  LPtoDP(Y_DC, corners, 2);
  HRGN clip = CreateRectRgn(std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
                            std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y));
  SelectClipRgn(Y_DC, clip);
  // SelectClipRgn keeps its own copy of the region, so the handle can be deleted at once.
  DeleteObject(clip);
}

void Tools_Clip_Reset() {
  RECT client{0, 0, 0, 0};
  GetClientRect(Y_Window, &client);
  // Resetting clips to the whole client area.
  HRGN clip = CreateRectRgn(client.left, client.top, client.right, client.bottom);
  SelectClipRgn(Y_DC, clip);
  DeleteObject(clip);
}

namespace {

// A null font means the stock system font.
HFONT Font_Or_System(HFONT font) { return font ? font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT)); }

TEXTMETRICA Metrics(HFONT font) {
  TEXTMETRICA tm;
  std::memset(&tm, 0, sizeof tm);
  HGDIOBJ old = SelectObject(Y_DC, Font_Or_System(font));
  GetTextMetricsA(Y_DC, &tm);
  SelectObject(Y_DC, old);
  return tm;
}

}  // namespace

int Tools_Text_Height(HFONT font) { return Metrics(font).tmHeight; }

int Tools_Text_Width(HFONT font, const char* text, size_t length) {
  if (!text) return 0;
  HGDIOBJ old = SelectObject(Y_DC, Font_Or_System(font));
  TEXTMETRICA tm;
  std::memset(&tm, 0, sizeof tm);
  GetTextMetricsA(Y_DC, &tm);
  SIZE extent{0, 0};
  GetTextExtentPoint32A(Y_DC, text, static_cast<int>(length), &extent);
  SelectObject(Y_DC, old);
  const int tabs = static_cast<int>(std::count(text, text + length, '\t'));
  // Each tab adds three average character widths to the measured extent: with an average of 7, two
  // tabs add 42.
  return extent.cx + 3 * tm.tmAveCharWidth * tabs;
}

int Tools_Text_Width(HFONT font, const char* text) { return text ? Tools_Text_Width(font, text, std::strlen(text)) : 0; }

void Tools_Text_Out(HFONT font, int x, int y, const char* text, size_t length) {
  if (!text) return;
  HGDIOBJ old = SelectObject(Y_DC, Font_Or_System(font));
  TEXTMETRICA tm;
  std::memset(&tm, 0, sizeof tm);
  GetTextMetricsA(Y_DC, &tm);
  // Tab stops fall every four average character widths, counted from x.
  const int stop = 4 * tm.tmAveCharWidth;
  // The text is passed whole, whatever its length.
  const std::string line(text, length);
  // Offsetting by tmHeight makes y the bottom of the text cell, since the text grows downwards on
  // the device and so towards smaller logical y.
  TabbedTextOutA(Y_DC, x, y + tm.tmHeight, line.c_str(), static_cast<int>(line.size()), 1, &stop, x);
  SelectObject(Y_DC, old);
}

void Tools_Text_Out(HFONT font, int x, int y, const char* text) {
  if (text) Tools_Text_Out(font, x, y, text, std::strlen(text));
}

std::string Tools_Label_Amp(const char* text) {
  if (!text) return std::string();
  const size_t n = std::strlen(text);
  // Texts over 128 characters or without '&' come back unchanged. Otherwise each '&' is doubled,
  // so "A&B" becomes "A&&B" and DrawTextA shows it literally instead of underlining the next
  // letter.
  if (n > 128 || !std::strchr(text, '&')) return std::string(text, n);
  std::string doubled;
  doubled.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    doubled += text[i];
    if (text[i] == '&') doubled += '&';
  }
  return doubled;
}

// ---- Widget primitives ----

void Tools::Begin_Draw(const char* label) {
  // Begin_Draw and End_Draw must pair, because each takes and releases the shared context and
  // lock; a clip is applied only when clip.width is non-zero.
  Y_setup(window, region, label);
  if (clip.width != 0) Tools_Clip_Set(clip.x, clip.y, clip.width, clip.height);
}

void Tools::End_Draw() {
  if (clip.width != 0) Tools_Clip_Reset();
  Y_release();
}

void Tools::Cadre(uint32_t cadre_flags, int mode, int cadre_width, int x0, int x1, int y0, int y1) {
  Begin_Draw("Tools::Cadre");
  if (!(cadre_flags & TOOLS_NO_CADRE_OUTLINE)) {
    Y_Color = kBlack;
    Tools_Rect_Line(x0, y1, x1, y0);
  }
  if (cadre_width > 0) {
    // s is the shade step per ring. With width 3, s is 26. Mode 0 moves rings 1 to 3 by 80, 54 and
    // 28, with the lower-right darker and upper-left lighter, which looks raised. Other modes use
    // 26, 52 and 78, with the upper-left darker by a further 40, which looks sunken.
    const int s = 80 / cadre_width;
    for (int i = 1; i <= cadre_width; ++i) {
      COLORREF lower_right, upper_left;
      if (mode == 0) {
        const int t = 80 - (i - 1) * s;
        lower_right = Shade(color, -t);
        upper_left = Shade(color, t);
      } else {
        const int t = i * s;
        lower_right = Shade(color, t);
        upper_left = Shade(color, -(t + 40));
      }
      Y_Color = lower_right;
      // Ring i is inset i pixels from each edge.
      Tools_Move(x0 + i, y0 + i);
      Tools_Line(x1 - i, y0 + i, 1);
      Tools_Line(x1 - i, y1 - i, 1);
      Y_Color = upper_left;
      Tools_Move(x0 + i, y0 + i);
      Tools_Line(x0 + i, y1 - i, 1);
      // LineTo stops one pixel short, so the top line is taken one further to fill the top-right
      // corner the right edge left out.
      Tools_Line(x1 - i + 1, y1 - i, 1);
    }
  }
  End_Draw();
}

void Tools::Cadre_Outline(int x0, int x1, int y0, int y1) {
  Begin_Draw("Tools::Cadre_Outline");
  Y_Color = kOutline;
  // The outline sits one pixel inside the given rectangle.
  Tools_Rect_Line(x0 + 1, y1 - 1, x1 - 1, y0 + 1);
  End_Draw();
}

void Tools::Clear() {
  Check_State("Tools::Clear");
  if (No_Size()) return;
  Begin_Draw("Tools::Clear");
  // Only the low 24 bits of the packed colour are used, as a COLORREF.
  Y_Color = Color_Pack() & 0xFFFFFFu;
  // The right and bottom arguments are widened by one so that FillRect covers the widget's edge
  // pixels too.
  Tools_Box_Fill(x, y + height, x + width + 1, y - 1);
  End_Draw();
}

void Tools::Fill_Color(COLORREF colour, const char* label, int x0, int x1, int y0, int y1) {
  // A hidden widget skips all plain colour fills, lamps included.
  if (flags & TOOLS_HIDDEN) return;
  Begin_Draw(label);
  Y_Color = colour;
  Tools_Box_Fill(x0, y1, x1, y0);
  End_Draw();
}

void Tools::Fill(uint32_t fill_flags, int x0, int x1, int y0, int y1) {
  if (fill_flags & TOOLS_NO_FACE) return;
  Fill_Color(Color_Pack() & 0xFFFFFFu, "Tools::Fill", x0, x1, y0, y1);
}

void Tools::Fill_Blue(int x0, int x1, int y0, int y1) { Fill_Color(RGB(0, 0, 255), nullptr, x0, x1, y0, y1); }
void Tools::Fill_Green(int x0, int x1, int y0, int y1) { Fill_Color(RGB(0, 255, 0), nullptr, x0, x1, y0, y1); }
void Tools::Fill_Grey(int x0, int x1, int y0, int y1) {
  Fill_Color(RGB(170, 170, 170), "Tools::Fill_Grey", x0, x1, y0, y1);
}
void Tools::Fill_Red(int x0, int x1, int y0, int y1) { Fill_Color(RGB(255, 0, 0), "Tools::Fill_Red", x0, x1, y0, y1); }
void Tools::Fill_Yellow(int x0, int x1, int y0, int y1) {
  Fill_Color(RGB(255, 255, 0), "Tools::Fill_Yellow", x0, x1, y0, y1);
}

void Tools::Fill_Select(int highlight, const uint32_t* picture, uint32_t fill_flags, int inset, int x0, int x1, int y0,
                        int y1) {
  if (fill_flags & TOOLS_NO_FACE) return;
  Begin_Draw("Tools::Fill_Select");
  if (picture) {
    // The picture is taken to be width × height, with the area cropped by the inset. For example,
    // x0 = 10, x1 = 60 and inset 4 start drawing at x 14 with 43 pixels.
    draw_image(picture, x0 + inset, y0 + inset, inset, inset - 1, x1 - x0 - 2 * inset + 1, y1 - y0 - 2 * inset + 1,
               width, height, 0);
  } else {
    // Without a picture, the face is filled with the highlight colour or the widget's own colour.
    Y_Color = highlight ? kHighlight : (Color_Pack() & 0xFFFFFFu);
    Tools_Box_Fill(x0 + inset, y1 - inset, x1 - inset + 1, y0 + inset - 1);
  }
  End_Draw();
}

void Tools::Text(HFONT text_font, const char* text, uint32_t text_flags, int tx, int ty, int twidth, int theight,
                 int tborder) {
  if (!text || !*text) return;
  Begin_Draw("Tools::Text");
  HGDIOBJ old = SelectObject(Y_DC, Font_Or_System(text_font));
  TEXTMETRICA tm;
  std::memset(&tm, 0, sizeof tm);
  GetTextMetricsA(Y_DC, &tm);
  SetTextColor(Y_DC, (text_flags & TOOLS_OUTLINE) ? kOutline : (text_flags & TOOLS_WHITE_LABEL) ? RGB(255, 255, 255) : kBlack);
  SetBkMode(Y_DC, TRANSPARENT);

  // With border 4, m is 4 and margin is 8: the text box runs from ty + 4 to ty + theight - 4, and
  // from tx + 8 to tx + twidth - 8. Borders below 3 use a margin of 6.
  const int m = std::max(tborder, 2);
  int bottom = ty + m;
  int top = ty + theight - m;
  const int margin = tborder < 3 ? 6 : 2 * m;
  const int left = tx + margin;
  const int right = tx + twidth - margin;

  if (!(text_flags & TOOLS_VERTICAL)) {
    UINT format = DT_SINGLELINE | DT_EXPANDTABS;
    format |= (text_flags & TOOLS_LABEL_LEFT) ? DT_LEFT : (text_flags & TOOLS_LABEL_RIGHT) ? DT_RIGHT : DT_CENTER;
    format |= (text_flags & TOOLS_LABEL_BOTTOM) ? DT_BOTTOM : (text_flags & TOOLS_LABEL_TOP) ? DT_TOP : DT_VCENTER;
    // top is the larger logical y, matching the flipped mapping; bottom is widened by one to cover
    // its edge row.
    RECT r{left, top, right, bottom + 1};
    const std::string label = Tools_Label_Amp(text);
    DrawTextA(Y_DC, label.c_str(), static_cast<int>(label.size()), &r, format);
  } else {
    std::string column;
    // Vertical text is one character per line, up to 128 characters.
    const size_t n = std::min<size_t>(std::strlen(text), 128);
    for (size_t i = 0; i < n; ++i) {
      column += text[i];
      column += '\n';
    }
    int x0 = tx, x1 = tx + twidth;
    if (text_flags & TOOLS_LABEL_LEFT) {
      x0 = left - tm.tmAveCharWidth;
      x1 = left + 2 * tm.tmAveCharWidth;
    } else if (text_flags & TOOLS_LABEL_RIGHT) {
      x0 = right - 2 * tm.tmAveCharWidth;
      x1 = right + tm.tmAveCharWidth;
    }
    // u is the column's height: 5 characters with tmHeight 14 give 70. Bottom placement raises top
    // to bottom + u, top placement keeps the box, and otherwise the column is centred on the
    // middle.
    const int u = static_cast<int>(n) * tm.tmHeight;
    if (text_flags & TOOLS_LABEL_BOTTOM) {
      top = bottom + u;
    } else if (!(text_flags & TOOLS_LABEL_TOP)) {
      top = ty + theight / 2 + u / 2;
      bottom = ty + theight / 2 - u / 2;
    }
    RECT r{x0, top, x1, bottom};
    // DT_NOPREFIX shows '&' as is, so vertical text needs no doubling.
    DrawTextA(Y_DC, column.c_str(), static_cast<int>(column.size()), &r, DT_CENTER | DT_NOPREFIX);
  }
  SelectObject(Y_DC, old);
  End_Draw();
}

void Tools::Arrow(int type, int inset, int arrow_size, int ax, int awidth, int ay, int aheight) {
  // No glyph is drawn unless inset is below arrow_size.
  if (inset >= arrow_size) return;
  Begin_Draw("Tools::Arrow");
  // The glyph is worked out for a horizontal track pointing left (along = x,
  // across = y) and then placed: mirrored along for the far end, the two
  // axes exchanged for a vertical track.
  const bool vertical = type == 2 || type == 3;
  const bool far_end = type == 1 || type == 3;
  const int along0 = vertical ? ay : ax;
  const int along_len = vertical ? aheight : awidth;
  const int across0 = vertical ? ax : ay;
  const int across_len = vertical ? awidth : aheight;
  // With across0 0, across_len 20, arrow_size 10 and inset 2: c is 10, v is 7 and u is 13, so the
  // body spans 9 to 11 across. The tip lies at along offset 5 and the base at 9.
  const int c = across0 + across_len / 2;
  const int v = across0 + inset + (across_len - arrow_size) / 2;
  const int u = across0 + (across_len - arrow_size) / 2 + arrow_size - inset;
  auto along = [&](int offset) { return far_end ? along0 + along_len - 1 - offset : along0 + offset; };
  const int tip = along(inset + 3);
  const int base = along(arrow_size - 1);
  auto quad = [&](int a1, int c1, int a2, int c2, int a3, int c3, int a4, int c4) {
    if (vertical) Quad(c1, a1, c2, a2, c3, a3, c4, a4);
    else Quad(a1, c1, a2, c2, a3, c3, a4, c4);
  };
  Y_Color = kArrowBody;
  // A triangle from the tip to the two base corners; the repeated tip point closes the quad.
  quad(tip, c, base, u - 2, base, v + 2, tip, c);
  // Bevels, one pixel wide, along the edge towards larger across values
  // (upper or right), the edge towards smaller ones, and the base.
  const COLORREF high_edge = vertical ? kBlack : kBevelLight;
  const COLORREF low_edge = vertical ? kBevelLight : kBlack;
  // The base is light when exactly one of far_end and vertical holds.
  const COLORREF base_edge = far_end != vertical ? kBevelLight : kBlack;
  Y_Color = high_edge;
  // The repeated points make each bevel a degenerate quad, which shows as a one-pixel line from
  // the pen.
  quad(tip, c, base, u - 2, base, u - 2, tip, c);
  Y_Color = low_edge;
  quad(tip, c, base, v + 2, base, v + 2, tip, c);
  Y_Color = base_edge;
  quad(base, v + 2, base, u - 2, base, u - 2, base, v + 2);
  End_Draw();
}
