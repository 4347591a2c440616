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
  void Free_Lines();
  void Clip_Inside(int cx, int cy, int cwidth, int cheight);
  int Border3() const { return border == 0 ? 3 : border; }
  // The height the lines are drawn in (0 or less: none).
  int Area_Height() const;
};
