// Text: a framed, scrolling text area holding up to 4096 lines, newest at
// the bottom, with an optional caption row, a vertical and a horizontal
// slider, and display codes inside the lines that switch colour and font
// (0x01 blue, 0x02 black, 0x03 white, 0x04 red, 0x05 yellow, 0x06 green,
// 0xF0 normal, 0xF1 bold, 0xF2 oblique).
#pragma once

#include "tools/sliders.h"

// Flags of the Text besides the common ones.
constexpr Tools_Flags TEXT_INPUT_ROW = 0x200000;      // reserve an input row at the bottom
constexpr Tools_Flags TEXT_HIDDEN_INPUT = 0x400000;   // echo '#' for every character
constexpr Tools_Flags TEXT_HORIZONTAL_SLIDER = 0x10000000;
constexpr Tools_Flags TEXT_VERTICAL_SLIDER = 0x20000000;
constexpr Tools_Flags TEXT_SINGLE_LINE = 0x80000000;  // only the newest line is drawn

constexpr int TEXT_LINES = 4096;
constexpr int TEXT_HISTORY = 50;
constexpr int TEXT_BURST_DRAWN = 64;
constexpr uint32_t TEXT_REDRAW_GAP = 50;

class Text : public Tools {
 public:
  int16_t slider_size = 0;  // 0 = Tools_Slider_Size, negative = its magnitude
  uint8_t input_state = 0;  // 0x01 reading, 0x02 complete, 0x04 taken from the history
  char input_line[256] = {};
  int16_t hover = 0;
  int32_t H_width = 0;
  int32_t line_height = 0;
  HFONT bold_font = nullptr;
  HFONT oblique_font = nullptr;
  char** lines = nullptr;          // TEXT_LINES slots, 0 the newest; texts malloc'ed
  char** input_history = nullptr;  // TEXT_HISTORY slots
  int16_t* line_widths = nullptr;  // drawn width of each line slot
  int64_t lines_written = 0;       // lines written so far (an overwrite adds none)
  // Redraws of stored lines are coalesced: the first TEXT_BURST_DRAWN lines
  // of a burst are drawn as they come, later ones at most every
  // TEXT_REDRAW_GAP ms; a line not drawn invalidates the text's area, and
  // the next Draw (the owner's paint), use of the sliders, Show_Line or
  // Cleanup draws it. A burst ends when no line came for TEXT_REDRAW_GAP ms
  // or the text was drawn whole.
  bool redraw_pending = false;
  bool widths_unmeasured = false;  // some line_widths are -1: measured at the next Re_Write
  int32_t burst_lines = 0;         // stores of the running burst
  uint32_t last_store_time = 0;
  uint32_t last_redraw_time = 0;
  Sliders vertical_slider;
  Sliders horizontal_slider;
  int16_t history_index = 0;
  int16_t cursor = 0;
  int16_t input_x0 = 0, input_x1 = 0, input_top = 0, input_bottom = 0;

  Text() = default;
  ~Text();

  void Init(HWND new_window);
  void Draw();
  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void OverWrite(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Cleanup();
  int Select(int mode, int dx, int dy);
  void Scroll(int n);

  void Re_Write();
  void Rescale_Cursor();
  void Read_Echo(const char* line, int cursor_at);
  void Push_Lines(int line_count);

  // Number of lines held.
  int Line_Count() const;
  // Scrolls the vertical slider so that the line `back` lines behind the
  // newest (0 the newest) is the top one shown, or as near as the lines go.
  void Show_Line(int back);

 private:
  void Store(bool overwrite, const char* format, va_list args);
  // Draws what stored lines change: the lines, the input row, both sliders
  // (reset to the newest line). Clears a pending redraw.
  void Redraw_Stored();
  // Does a pending redraw now.
  void Settle();
  // Draws one line (or only measures it when `draw` is false) from x `start`
  // at `line_bottom`; returns its width.
  int Line_Out(const char* line, int start, int line_bottom, bool draw);
  void Free_Lines();
  void Clip_Inside(int cx, int cy, int cwidth, int cheight);
  int Border3() const { return border == 0 ? 3 : border; }
  // The height the lines are drawn in (0 or less: none).
  int Area_Height() const;
};
