// The common widget header `Tools`, its state checks, colours and faces, and
// the drawing primitives every widget draws with.
//
// Widgets are plain classes that begin with this header (no virtual
// operations). The application fills the header and class fields, calls the
// widget's Init with a window and then its operations. Coordinates are the
// bottom-up logical units of tools/context.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win_gdi.h"
#include "platform/win_user.h"

typedef uint32_t Tools_Flags;
// Flag bits shared by every widget.
constexpr Tools_Flags TOOLS_HIDDEN = 0x1;
constexpr Tools_Flags TOOLS_INACTIVE = 0x2;
constexpr Tools_Flags TOOLS_VERTICAL = 0x4;
constexpr Tools_Flags TOOLS_NO_FACE = 0x10;
constexpr Tools_Flags TOOLS_OUTLINE = 0x20;
constexpr Tools_Flags TOOLS_KEEP_FACES = 0x40;
constexpr Tools_Flags TOOLS_LABEL_TOP = 0x200;
constexpr Tools_Flags TOOLS_LABEL_BOTTOM = 0x400;
constexpr Tools_Flags TOOLS_LABEL_LEFT = 0x2000;
constexpr Tools_Flags TOOLS_LABEL_RIGHT = 0x4000;
constexpr Tools_Flags TOOLS_WHITE_LABEL = 0x40000;
constexpr Tools_Flags TOOLS_NO_CADRE_OUTLINE = 0x400000;  // for Tools::Cadre's own flags
constexpr Tools_Flags TOOLS_REVERSED = 0x4000000;
constexpr Tools_Flags TOOLS_DRAG = 0x8000000;

typedef uint8_t Tools_State;
constexpr Tools_State TOOLS_STATE_INIT = 0x01;
constexpr Tools_State TOOLS_STATE_WARNED = 0x02;
constexpr Tools_State TOOLS_STATE_OWN_NAME = 0x04;

// Layout values, constant during the run.
extern const int16_t Tools_Border;         // 3
extern const int16_t Tools_Gap;            // 6
extern const int16_t Tools_Slider_Size;    // 16
extern const int16_t Tools_Button_Height;  // 25

// A widget colour: four components, each clamped to 0..255 when used.
struct Tools_Color {
  int16_t R, G, B, A;
};

struct Tools_Clip {
  int16_t x, y, height, width;  // drawing is clipped when width is not 0
};

class Tools {
 public:
  Tools_Flags flags = 0;
  const char* name = nullptr;  // owned (malloc'ed) only with TOOLS_STATE_OWN_NAME
  int16_t x = 0, y = 0;        // bottom-left corner
  int16_t width = 0, height = 0;
  const char* face = nullptr;    // font face (null = "Arial")
  const char* weight = nullptr;  // "bold" = bold
  const char* slant = nullptr;   // "i" or "o" = italic
  int16_t size = 0;              // points (0 or less = 12)
  int16_t size_made = 0;
  Tools_Color color = {0, 0, 0, 0};
  Tools_Clip clip = {0, 0, 0, 0};
  // Caller pictures (width x height pixels 0xAARRGGBB, rows from the top,
  // allocated with new[]), owned by the widget once given.
  uint32_t* select_image = nullptr;
  uint32_t* normal_image = nullptr;
  int16_t border = 0;  // 0 = Tools_Border
  HFONT font = nullptr;
  HWND window = nullptr;
  HRGN region = nullptr;
  const uint32_t* current_select_image = nullptr;
  const uint32_t* current_normal_image = nullptr;
  HRGN own_region = nullptr;
  RECT hit = {0, 0, 0, 0};  // x, y, x + width + 1, y + height + 1 (left, top=bottom y, right, bottom=top y)
  Tools_State state = 0;
  uint32_t face_color = 0;
  int16_t face_width = 0, face_height = 0;
  const uint32_t* recorded_normal_image = nullptr;  // caller pictures seen at the last Init
  const uint32_t* recorded_select_image = nullptr;

  Tools() = default;
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;
  ~Tools();

  // ---- State, Init steps, name and colour ----

  // Warns once per widget (three trace lines) when Init was not called or the
  // state byte is damaged; the operation goes on.
  void Check_State(const char* label);
  // Width or height 0 or negative.
  bool No_Size() const { return width <= 0 || height <= 0; }
  // Init steps 1-3: marks the widget initialised, refuses no size and a
  // missing window (warning). False: stop Init.
  bool Init_Begin(HWND new_window, const char* label);
  // Init steps 4-5: default colour, own region, hit rectangle.
  void Init_Region();
  // Init step 6: (re)makes the font when missing or the size changed.
  void Init_Font();
  // The face set-up of Init for widgets with faces: what to take from the
  // caller and what to (re)make, with the size, caller pictures and colour
  // recorded for the next Init.
  struct Face_Plan {
    bool take_caller_normal = false;  // the caller normal picture becomes current
    bool take_caller_select = false;
    bool make_normal = false;  // remake the own normal faces from the colour
    bool make_select = false;  // remake the own select faces from their fixed colours
  };
  Face_Plan Plan_Faces(bool got_window);

  // Formats a new owned name (at most 1023 characters); a null format drops it.
  int Set_Name(const char* format, ...) __attribute__((format(printf, 2, 3)));

  static uint32_t Color_Pack(const Tools_Color& colour);
  uint32_t Color_Pack() const { return Color_Pack(color); }
  static int Color_Component(const Tools_Color& colour, int index);
  void Set_Color(uint32_t packed);
  // A face image of the widget's size shaded from the colour (new[]; null
  // when it cannot be allocated).
  uint32_t* Make_Face(const Tools_Color& colour) const;
  // The border with 0 taken as Tools_Border and a negative one by magnitude.
  int Border_Or_Default() const;
  // The hit test: is the logical point in the hit rectangle?
  bool Hit(POINT p) const { return p.x >= hit.left && p.x < hit.right && p.y >= hit.top && p.y < hit.bottom; }
  // Converts the recorded pointer to logical units in a context of its own.
  POINT Pointer(const char* label);

  // ---- Drawing primitives (each takes and gives back the context) ----

  void Cadre(uint32_t cadre_flags, int mode, int cadre_width, int x0, int x1, int y0, int y1);
  void Cadre_Outline(int x0, int x1, int y0, int y1);
  void Clear();
  void Fill(uint32_t fill_flags, int x0, int x1, int y0, int y1);
  void Fill_Blue(int x0, int x1, int y0, int y1);
  void Fill_Green(int x0, int x1, int y0, int y1);
  void Fill_Grey(int x0, int x1, int y0, int y1);
  void Fill_Red(int x0, int x1, int y0, int y1);
  void Fill_Yellow(int x0, int x1, int y0, int y1);
  void Fill_Select(int highlight, const uint32_t* picture, uint32_t fill_flags, int inset, int x0, int x1, int y0,
                   int y1);
  void Text(HFONT text_font, const char* text, uint32_t text_flags, int tx, int ty, int twidth, int theight,
            int tborder);
  // Arrow glyph types: 0 left end, 1 right end, 2 bottom end, 3 top end.
  void Arrow(int type, int inset, int arrow_size, int ax, int awidth, int ay, int aheight);

  // Takes the context for a primitive, clipped to the widget's clip.
  void Begin_Draw(const char* label);
  void End_Draw();

 private:
  void Fill_Color(COLORREF colour, const char* label, int x0, int x1, int y0, int y1);
};

// ---- Operations inside a taken context (they draw into Y_DC in Y_Color) ----

extern COLORREF Y_Color;  // 0x00BBGGRR of the next pen or brush

void Tools_Move(int x, int y);
void Tools_Line(int x, int y, int width);
void Tools_Box_Fill(int x0, int y1, int x1, int y0);
void Tools_Rect_Line(int x0, int y1, int x1, int y0);
void Tools_Polygon(int count, const int16_t* xs, const int16_t* ys);
// Draws a top-down 32-bit picture (blue, green, red, alpha) with its top-left
// at logical (x, y + height - 1); a non-zero background (0x00BBGGRR) blends
// the picture over it by alpha first.
void draw_image(const uint32_t* pixels, int x, int y, int source_x, int source_y, int width, int height,
                int picture_width, int picture_height, COLORREF background);
void Tools_Clip_Set(int x, int y, int width, int height);
void Tools_Clip_Reset();
int Tools_Text_Height(HFONT font);
int Tools_Text_Width(HFONT font, const char* text);
int Tools_Text_Width(HFONT font, const char* text, size_t length);
void Tools_Text_Out(HFONT font, int x, int y, const char* text);
void Tools_Text_Out(HFONT font, int x, int y, const char* text, size_t length);
// The label with every '&' doubled, so that it draws literally.
std::string Tools_Label_Amp(const char* text);
