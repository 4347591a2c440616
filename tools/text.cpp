/*
 * Implements a scrolling text panel. Write and OverWrite format a line into Store, which keeps up
 * to TEXT_LINES heap strings with the newest at index 0, and either repaints at once or, during a
 * fast burst, invalidates the area and leaves the redraw pending. Re_Write draws the lines bottom
 * up, offset by the embedded sliders, and records each line's pixel width; Rescale_Cursor sizes
 * the sliders from those widths and the line count. Draw, Cleanup, Show_Line, Select and Scroll
 * call Settle first, so a pending redraw is done before they act.
 */
#include "tools/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/context.h"
#include "tools/input.h"

namespace {

constexpr size_t kLineLimit = 255;
constexpr int kSliderRoom = 6 + 16;
constexpr int kCaption = 26;

void Delete_Own_Font(HFONT* font) {
  // The stock system font is shared and is never deleted; the handle is nulled either way.
  if (*font && *font != static_cast<HFONT>(GetStockObject(SYSTEM_FONT))) DeleteObject(*font);
  *font = nullptr;
}

void Replace_Font(HWND window, HFONT* font, const char* face, const char* weight, const char* slant, int16_t size) {
  // The new font is made before the old one is deleted.
  HFONT made = Y_Create_Font(window, face, weight, slant, size);
  Delete_Own_Font(font);
  *font = made;
}

// Resets an embedded slider to a zeroed record.
void Zero_Slider(Sliders* slider) {
  // Destroying and constructing in place gives the slider its default member values.
  std::destroy_at(slider);
  std::construct_at(slider);
}

// Bytes 0x01-0x06 set the text color and 0xF0-0xF2 the font; neither kind is drawn.
bool Is_Markup(unsigned char c) { return (c >= 0x01 && c <= 0x06) || (c >= 0xF0 && c <= 0xF2); }

COLORREF Markup_Color(unsigned char c) {
  switch (c) {
    case 0x01: return RGB(0, 0, 255);
    case 0x03: return RGB(255, 255, 255);
    case 0x04: return RGB(255, 0, 0);
    case 0x05: return RGB(255, 255, 0);
    case 0x06: return RGB(0, 160, 0);
    default: return RGB(0, 0, 0);
  }
}

}  // namespace

Text::~Text() {
  Free_Lines();
  Delete_Own_Font(&bold_font);
  Delete_Own_Font(&oblique_font);
}

void Text::Free_Lines() {
  if (lines) {
    for (int i = 0; i < TEXT_LINES; ++i) std::free(lines[i]);
    delete[] lines;
    lines = nullptr;
  }
  delete[] line_widths;
  line_widths = nullptr;
  if (input_history) {
    for (int i = 0; i < TEXT_HISTORY; ++i) std::free(input_history[i]);
    delete[] input_history;
    input_history = nullptr;
  }
}

int Text::Line_Count() const {
  if (!lines) return 0;
  int n = 0;
  for (int i = 0; i < TEXT_LINES; ++i)
    if (lines[i]) ++n;
  return n;
}

void Text::Init(HWND new_window) {
  if (!Init_Begin(new_window, "Texts::Init")) return;
  Init_Region();
  burst_lines = 0;
  // A fresh input row starts empty; an active one keeps its text.
  if (input_state == 0) input_line[0] = '\0';
  size_made = size;
  // Fonts are remade on each Init, replacing earlier ones; size_made records the size they were
  // made for.
  Replace_Font(window, &font, face, "medium", "r", size);
  Replace_Font(window, &bold_font, face, "bold", "r", size);
  Replace_Font(window, &oblique_font, face, "medium", "o", size);

  Y_setup(window, region, "Texts::Init");
  line_height = Tools_Text_Height(font);
  H_width = Tools_Text_Width(font, "H");
  Y_release();

  // A single-line panel uses its whole area as the input box; otherwise the box sits at the bottom
  // inside two borders, one line plus two borders high.
  if (flags & TEXT_SINGLE_LINE) {
    input_x0 = x;
    input_x1 = static_cast<int16_t>(x + width);
    input_bottom = y;
    input_top = static_cast<int16_t>(y + height);
  } else {
    const int b = Border3();
    input_x0 = static_cast<int16_t>(x + 2 * b);
    input_x1 = static_cast<int16_t>(x + width - 2 * b);
    input_bottom = static_cast<int16_t>(y + 2 * b);
    input_top = static_cast<int16_t>(y + 4 * b + line_height - 1);
  }
  // Sliders not asked for are reset, so their flags and positions start from defaults.
  if (!(flags & TEXT_VERTICAL_SLIDER)) Zero_Slider(&vertical_slider);
  if (!(flags & TEXT_HORIZONTAL_SLIDER)) Zero_Slider(&horizontal_slider);
  if (flags & (TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER)) Rescale_Cursor();
}

void Text::Draw() {
  Check_State("Text::Draw");
  if (No_Size()) return;
  // A pending redraw is done first, clearing redraw_pending and rescaling the sliders.
  Settle();
  burst_lines = 0;
  if (flags & TOOLS_OUTLINE) Cadre_Outline(x, x + width, y, y + height);
  if (flags & TOOLS_HIDDEN) return;
  Fill(flags, x, x + width, y, y + height);
  Cadre(1, 1, Border3(), x, x + width, y, y + height);
  if (name) {
    // The caption strip is 20 pixels high, 6 pixels in from the top and the sides.
    Cadre(1, 0, 2, x + 6, x + width - 6, y + height - 26, y + height - 6);
    Tools::Text(font, name, flags, x, y + height - 26, width, 20, border);
  }
  if (flags & TEXT_VERTICAL_SLIDER) vertical_slider.Draw();
  if (flags & TEXT_HORIZONTAL_SLIDER) horizontal_slider.Draw();
  Re_Write();
  if (input_state & 0x01) {
    Cadre(1, 1, 2, input_x0, input_x1, input_bottom, input_top - 1);
    Read_Echo(input_line, cursor);
  }
}

void Text::Push_Lines(int line_count) {
  if (flags & TOOLS_INACTIVE) return;
  if (!lines) {
    lines = new char*[TEXT_LINES]();
    line_widths = new int16_t[TEXT_LINES]();
  }
  if (line_count <= 0) {
    std::free(lines[0]);
    lines[0] = nullptr;
    line_widths[0] = 0;
    return;
  }
  line_count = std::min(line_count, TEXT_LINES);
  // Lines pushed past the end are freed before the shift. Example: with a count of 1 the oldest
  // line is freed, every other line moves up one slot and slot 0 is left empty.
  for (int i = TEXT_LINES - line_count; i < TEXT_LINES; ++i) std::free(lines[i]);
  std::memmove(lines + line_count, lines, sizeof(char*) * (TEXT_LINES - line_count));
  std::memmove(line_widths + line_count, line_widths, sizeof(int16_t) * (TEXT_LINES - line_count));
  for (int i = 0; i < line_count; ++i) {
    lines[i] = nullptr;
    line_widths[i] = 0;
  }
}

void Text::Store(bool overwrite, const char* format, va_list args) {
  if (state == 0) return;
  Check_State(overwrite ? "Text::OverWrite" : "Text::Write");
  if (No_Size() || !format) return;
  // A line keeps its first kLineLimit characters: formatting more of it
  // would only be thrown away.
  char buffer[kLineLimit + 1];
  // vsnprintf uses up args; longer output is cut to kLineLimit characters, and an encoding error
  // leaves an empty line.
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) buffer[0] = '\0';
  std::string text(buffer);
  if (flags & TOOLS_INACTIVE) return;

  Push_Lines(overwrite ? 0 : 1);
  const int pieces = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // Only Write adds to lines_written, one per newline-separated piece.
  if (!overwrite) lines_written += pieces;
  size_t start = 0;
  // Each piece goes into slot 0 and a new slot is pushed before the next, so the last piece ends
  // newest. Example: a, newline, b leaves b in slot 0 and a in slot 1.
  for (;;) {
    const size_t end = text.find('\n', start);
    const std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::free(lines[0]);
    lines[0] = strdup(piece.c_str());
    if (end == std::string::npos) break;
    Push_Lines(1);
    start = end + 1;
  }

  const uint32_t now = GetTickCount();
  // Unsigned subtraction keeps the gap right across a GetTickCount wrap; a pause of at least
  // TEXT_REDRAW_GAP starts a new burst.
  if (now - last_store_time >= TEXT_REDRAW_GAP) burst_lines = 0;
  last_store_time = now;
  const bool early_in_burst = burst_lines < TEXT_BURST_DRAWN;
  if (early_in_burst) ++burst_lines;
  // The first TEXT_BURST_DRAWN stores of a burst draw at once; later ones draw only if the last
  // redraw is at least a gap old, else they wait.
  if (early_in_burst || now - last_redraw_time >= TEXT_REDRAW_GAP) {
    Redraw_Stored();
    return;
  }
  // Deferred: the new lines a redraw now would have drawn keep their widths
  // to be measured, so that the horizontal slider spans what it would have.
  if (!(flags & TOOLS_HIDDEN) && Area_Height() > 0) {
    const bool vertical = (flags & TEXT_VERTICAL_SLIDER) && !(vertical_slider.flags & TOOLS_INACTIVE);
    // Line i sits at u + i * line_height above the text area's bottom; u is minus the vertical
    // scroll, so scrolled-off lines are skipped.
    const long u = vertical ? -static_cast<long>(vertical_slider.position) : 0;
    const int last = (flags & TEXT_SINGLE_LINE) ? 1 : std::min(pieces, TEXT_LINES);
    for (int i = 0; i < last; ++i) {
      const long offset = u + static_cast<long>(i) * line_height;
      if (offset > height) break;
      if (offset < 0) continue;
      // -1 marks the width for Re_Write's measuring pass.
      line_widths[i] = -1;
      widths_unmeasured = true;
    }
  }
  if (!redraw_pending) {
    // The owner's paint, which the event loop makes once it has nothing
    // else to do, draws the text and ends the burst.
    redraw_pending = true;
    RECT client{};
    GetClientRect(window, &client);
    // Widget y runs up from the client's bottom, so the rectangle is flipped. Example: client
    // bottom 600, y 100 and height 200 give top 300 and bottom 500.
    const RECT area{x, client.bottom - (y + height), x + width, client.bottom - y};
    InvalidateRect(window, &area, FALSE);
  }
}

void Text::Redraw_Stored() {
  redraw_pending = false;
  last_redraw_time = GetTickCount();
  Re_Write();
  if (input_state & 0x01) {
    Cadre(1, 1, 2, input_x0, input_x1, input_bottom, input_top - 1);
    Read_Echo(input_line, cursor);
  }
  if (flags & (TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER)) {
    Rescale_Cursor();
    if (flags & TEXT_VERTICAL_SLIDER) {
      // After a redraw both sliders return to 0: the newest line at the bottom, line starts at the
      // left.
      vertical_slider.position = 0;
      vertical_slider.Draw();
    }
    if (flags & TEXT_HORIZONTAL_SLIDER) {
      horizontal_slider.position = 0;
      horizontal_slider.Draw();
    }
  }
}

void Text::Settle() {
  if (redraw_pending) Redraw_Stored();
}

void Text::Write(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Store(false, format, args);
  va_end(args);
}

void Text::OverWrite(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Store(true, format, args);
  va_end(args);
}

void Text::Cleanup() {
  Check_State("Text::Cleanup");
  if (No_Size()) return;
  Settle();
  burst_lines = 0;
  Free_Lines();
  input_line[0] = '\0';
  // Rescale_Cursor runs while input_state still holds its old value, so the room kept for an input
  // row follows that value.
  if (flags & (TEXT_VERTICAL_SLIDER | TEXT_HORIZONTAL_SLIDER)) Rescale_Cursor();
  input_state = 0;
}

void Text::Clip_Inside(int cx, int cy, int cwidth, int cheight) {
  // A zero-width clip means no outer clip; otherwise the box is cut to the intersection,
  // zero-sized if they miss. Example: box 0,0,100,50 inside clip 20,10,50,100 gives 20,10,50,40.
  if (clip.width != 0) {
    const int x0 = std::max<int>(cx, clip.x), y0 = std::max<int>(cy, clip.y);
    const int x1 = std::min<int>(cx + cwidth, clip.x + clip.width);
    const int y1 = std::min<int>(cy + cheight, clip.y + clip.height);
    cx = x0;
    cy = y0;
    cwidth = std::max(0, x1 - x0);
    cheight = std::max(0, y1 - y0);
  }
  Tools_Clip_Set(cx, cy, cwidth, cheight);
}

int Text::Area_Height() const {
  const int b = Border3();
  // Panel height less the borders (2b + 1), the caption, the horizontal slider's room and any
  // input row. Example: height 200, b 2, a caption, an input row and line height 16 give 200 - 5 -
  // 26 - 16 - 6 = 147.
  int area_height = height - (2 * b + 1) - (name ? kCaption : 0) - ((flags & TEXT_HORIZONTAL_SLIDER) ? kSliderRoom : 0);
  if ((flags & TEXT_INPUT_ROW) || input_state != 0) area_height -= line_height + 3 * b;
  return area_height;
}

void Text::Show_Line(int back) {
  Check_State("Text::Show_Line");
  Settle();
  if (!(flags & TEXT_VERTICAL_SLIDER) || (vertical_slider.flags & TOOLS_INACTIVE) || !lines || line_height <= 0)
    return;
  // shown is how many whole lines fit, at least 1.
  const int shown = std::max(Area_Height() / line_height, 1);
  vertical_slider.position = static_cast<float>(std::max(back - shown + 1, 0) * line_height);
  vertical_slider.Clamp();
  vertical_slider.Adjust();
  Re_Write();
}

void Text::Re_Write() {
  if ((flags & TOOLS_HIDDEN) || !lines) return;
  const int b = Border3();
  const int L = line_height;
  const bool vertical = flags & TEXT_VERTICAL_SLIDER;
  const bool horizontal = flags & TEXT_HORIZONTAL_SLIDER;
  // The text area starts right of the vertical slider's room and above the horizontal slider and
  // the input row.
  const int left = x + b + 1 + (vertical ? kSliderRoom : 0);
  const int area_width = width - (2 * b + 1) - (vertical ? kSliderRoom : 0);
  int bottom = y + b + (horizontal ? kSliderRoom : 0);
  const int area_height = Area_Height();
  if ((flags & TEXT_INPUT_ROW) || input_state != 0) bottom += L + 3 * b;
  if (area_height <= 0) return;

  Fill(0, left, left + area_width, bottom, bottom + area_height);
  Y_setup(window, region, "Texts::Re_Write");
  Clip_Inside(left, bottom, area_width, area_height);
  const int u = vertical && !(vertical_slider.flags & TOOLS_INACTIVE) ? -static_cast<int>(vertical_slider.position) : 0;
  const int h =
      horizontal && !(horizontal_slider.flags & TOOLS_INACTIVE) ? -static_cast<int>(horizontal_slider.position) : 0;
  SetBkMode(Y_DC, TRANSPARENT);
  const int last = (flags & TEXT_SINGLE_LINE) ? 1 : TEXT_LINES;
  for (int i = 0; i < last; ++i) {
    const long offset = u + static_cast<long>(i) * L;
    // Offsets past the panel height end the pass; the clip trims partly hidden rows.
    if (offset > height) break;
    if (!lines[i] || offset < 0) continue;
    const int line_bottom = bottom + static_cast<int>(offset);
    const int width_drawn = Line_Out(lines[i], left + 2 + h, line_bottom, true);
    // Widths are kept within int16_t range for Rescale_Cursor.
    line_widths[i] = static_cast<int16_t>(std::clamp(width_drawn, -32768, 32767));
  }
  // Lines still at -1 were not drawn, so they are measured without drawing, clamped at 0.
  if (widths_unmeasured) {
    for (int i = 0; i < TEXT_LINES; ++i)
      if (lines[i] && line_widths[i] < 0)
        line_widths[i] = static_cast<int16_t>(std::clamp(Line_Out(lines[i], 0, 0, false), 0, 32767));
    widths_unmeasured = false;
  }
  Tools_Clip_Reset();
  Y_release();
}

int Text::Line_Out(const char* line, int start, int line_bottom, bool draw) {
  int px = start;
  HFONT current = font;
  if (draw) SetTextColor(Y_DC, RGB(0, 0, 0));
  const char* segment = line;
  // Walks the line, sending each run that ends at a markup byte or the end with the current font
  // and color; the width advances by each run, drawn or not.
  for (const char* p = line;; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c != 0 && !Is_Markup(c)) continue;
    const size_t length = static_cast<size_t>(p - segment);
    if (length > 0) {
      if (draw) Tools_Text_Out(current, px, line_bottom, segment, length);
      px += Tools_Text_Width(current, segment, length);
    }
    if (c == 0) break;
    // 0xF1 picks bold, 0xF2 oblique and 0xF0 the regular font; color bytes act only when drawing.
    if (c >= 0xF0) current = c == 0xF1 ? bold_font : c == 0xF2 ? oblique_font : font;
    else if (draw) SetTextColor(Y_DC, Markup_Color(c));
    segment = p + 1;
  }
  return px - start;
}

void Text::Rescale_Cursor() {
  int W = 0, H = 0;
  if (lines) {
    Y_setup(window, region, "Texts::Rescale_Cursor");
    for (int i = 0; i < TEXT_LINES; ++i) {
      if (!lines[i]) continue;
      // W is the widest measured line and H the total height of the stored lines; 6 pixels of
      // margin go onto W.
      W = std::max<int>(W, line_widths[i]);
      H += line_height;
    }
    Y_release();
    W += 6;
  }
  // c is the slider thickness: slider_size's magnitude, or Tools_Slider_Size when it is 0. g is
  // the border, at least 2, or 3 for 0; t is the input row's height.
  const int c = slider_size == 0 ? Tools_Slider_Size : std::abs(slider_size);
  const int g = border == 0 ? 3 : std::max<int>(border, 2);
  const int r = name ? kCaption : 0;
  const int t = ((flags & TEXT_INPUT_ROW) || input_state != 0) ? line_height + 2 * g + 1 : 0;
  const bool vertical = flags & TEXT_VERTICAL_SLIDER;
  const bool horizontal = flags & TEXT_HORIZONTAL_SLIDER;

  auto set_up = [&](Sliders& s) {
    s.clip = clip;
    s.border = 1;
    s.color = Tools_Color{170, 170, 170, 0};
    s.minimum = 0;
    s.step = static_cast<float>(line_height);
  };
  // Shown with a thumb when the content is longer than the slider; otherwise
  // switched off (hidden, inactive, outline) and drawn so.
  auto fit = [&](Sliders& s, int length, int content, Tools_Flags own) {
    // Set_Thumb runs before Init, so Init can cap the thumb to the track.
    if (length < content) {
      // Sliders inherit the panel's flags plus their own orientation.
      s.flags = flags | own;
      s.maximum = static_cast<float>(content - length);
      s.Set_Thumb(static_cast<float>(length), static_cast<float>(content));
      s.Init(window);
    } else {
      s.flags = flags | own | 0x23;
      s.maximum = 0;
      s.Init(window);
      s.Draw();
    }
  };
  if (vertical) {
    Sliders& s = vertical_slider;
    set_up(s);
    s.x = static_cast<int16_t>(x + 6);
    s.y = static_cast<int16_t>(y + 6 + t + (horizontal ? c + 3 : 0));
    s.width = static_cast<int16_t>(c);
    // The track length is the panel height less borders, caption, the other slider and the input
    // row. Example: height 300, g 2, a caption, no horizontal slider and t 21 give 300 - 8 - 26 -
    // 2 - 21 = 243.
    const int V = height - 4 * g - r - (horizontal ? c + 3 : 0) - 2 - t;
    s.height = static_cast<int16_t>(V);
    fit(s, V, H, TOOLS_VERTICAL);
  } else {
    vertical_slider.flags = TOOLS_INACTIVE;
  }
  if (horizontal) {
    Sliders& s = horizontal_slider;
    set_up(s);
    s.x = static_cast<int16_t>(x + 6 + (vertical ? c + 3 : 0));
    s.y = static_cast<int16_t>(y + 6 + t);
    s.height = static_cast<int16_t>(c);
    const int P = width - 4 * g - (vertical ? c + 3 : 0) - 2;
    s.width = static_cast<int16_t>(P);
    fit(s, P, W, 0);
  } else {
    horizontal_slider.flags = TOOLS_INACTIVE;
  }
}

int Text::Select(int mode, int dx, int dy) {
  Check_State("Text::Select");
  if (No_Size()) return 0;
  Settle();
  if (flags & TOOLS_INACTIVE) {
    if (flags & (TOOLS_HIDDEN | TOOLS_NO_FACE)) return 0;
    vertical_slider.Deselect();
    if (input_state & 0x01) Read_Echo(input_line, cursor);
    return 0;
  }
  Sliders* chosen = nullptr;
  // The vertical slider is asked first; the horizontal one only when the vertical one returns 0.
  if ((flags & TEXT_VERTICAL_SLIDER) && vertical_slider.Select(mode & 0xF) != 0) chosen = &vertical_slider;
  else if ((flags & TEXT_HORIZONTAL_SLIDER) && horizontal_slider.Select(mode & 0xF) != 0) chosen = &horizontal_slider;
  if (chosen) {
    // While any button is down, the chosen slider jumps to the value under the pointer and the
    // text follows.
    if (Tools_Get_Mouse_Button(1) || Tools_Get_Mouse_Button(2) || Tools_Get_Mouse_Button(4)) {
      chosen->position = chosen->Read();
      chosen->Adjust();
      Re_Write();
    }
    return 1;
  }
  const POINT p = Pointer("Texts::Select");
  const int16_t was = hover;
  if (Hit(p)) {
    // dx and dy move the sliders by pixels; Adjust clamps, and the text is redrawn after each
    // move.
    if (dx != 0 && (flags & TEXT_HORIZONTAL_SLIDER)) {
      horizontal_slider.position += static_cast<float>(dx);
      horizontal_slider.Adjust();
      Re_Write();
    }
    if (dy != 0 && (flags & TEXT_VERTICAL_SLIDER)) {
      vertical_slider.position += static_cast<float>(dy);
      vertical_slider.Adjust();
      Re_Write();
    }
    hover = 1;
    // Read_Echo shows the cursor only while hover is 1, so the row is redrawn when hover changes.
    if (hover != was && (input_state & 0x01)) Read_Echo(input_line, cursor);
    return 1;
  }
  hover = 2;
  if (hover != was && (input_state & 0x01)) Read_Echo(input_line, cursor);
  return 0;
}

void Text::Scroll(int n) {
  Check_State("Text::Select");
  if (width < 1 || height < 1 || (flags & TOOLS_INACTIVE)) return;
  Settle();
  Sliders* s = nullptr;
  // The wheel scrolls the horizontal slider only while the pointer is on it, else the vertical
  // one.
  if ((flags & TEXT_HORIZONTAL_SLIDER) && horizontal_slider.Select(4)) s = &horizontal_slider;
  else if (flags & TEXT_VERTICAL_SLIDER) s = &vertical_slider;
  if (!s) return;
  // Sliders::Scroll already clamps and repaints; its result is the same position.
  s->position = s->Scroll(n);
  s->Adjust();
  Re_Write();
}

void Text::Read_Echo(const char* line, int cursor_at) {
  const int b = Border3();
  Fill_Select(hover == 1, nullptr, flags, b + 1, input_x0, input_x1, input_bottom, input_top);
  Y_setup(window, region, "Texts::Read_Echo");
  Clip_Inside(input_x0 + b, input_bottom + b, input_x1 - input_x0 - 2 * b, input_top - input_bottom - 2 * b);
  const std::string text = line ? line : "";
  const size_t length = text.size();
  // The cursor is clamped into 0 through the text length.
  const size_t at = std::min<size_t>(static_cast<size_t>(std::max(cursor_at, 0)), length);
  // Hidden input shows one # per character.
  const std::string shown_source = (flags & TEXT_HIDDEN_INPUT) ? std::string(length, '#') : text;
  const int v = at < length ? Tools_Text_Width(bold_font, shown_source.c_str() + at) : 0;
  const int room = input_x1 - input_x0 - 4 * b;
  size_t first = 0;
  while (first < at && Tools_Text_Width(bold_font, shown_source.c_str() + first) - v > room) ++first;
  const std::string shown = shown_source.substr(first);
  if (hover == 1) {
    // w is the width of the shown text before the cursor; the cursor is a two-pixel yellow bar
    // just after it.
    const int w = Tools_Text_Width(bold_font, shown.c_str(), at - first);
    Y_Color = RGB(255, 255, 0);
    for (int k = 3; k <= 4; ++k) {
      Tools_Move(input_x0 + b + k + w, input_bottom + b + 2);
      Tools_Line(input_x0 + b + k + w, input_top - b - 2, 1);
    }
  }
  SetTextColor(Y_DC, RGB(0, 0, 0));
  SetBkMode(Y_DC, TRANSPARENT);
  Tools_Text_Out(bold_font, input_x0 + b + 3, input_bottom + b, shown.c_str());
  Tools_Clip_Reset();
  Y_release();
}
