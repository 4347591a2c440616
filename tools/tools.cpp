/*
 * Gives every widget its shared Tools behaviour: layout constants, release of what a widget owns,
 * a one-time warning on use before Init, the Init steps, owned names, colour packing, shaded face
 * images and pointer reading. A widget's Init runs Init_Begin and stops when it returns false,
 * then Init_Region, Init_Font and, for faced widgets, Plan_Faces. Plan_Faces records size, colour
 * and caller pictures so the next Init remakes only what changed.
 */
#include "tools/tools.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tools/context.h"
#include "util/alloc_report.h"
#include "util/message.h"

const int16_t Tools_Border = 3;
const int16_t Tools_Gap = 6;
const int16_t Tools_Slider_Size = 16;
const int16_t Tools_Button_Height = 25;

namespace {

int Clamp_Component(int v) { return std::clamp(v, 0, 255); }

const char* Name_Or_None(const char* name) { return name ? name : "no name"; }

}  // namespace

Tools::~Tools() {
  if ((state & TOOLS_STATE_OWN_NAME) && name) std::free(const_cast<char*>(name));
  name = nullptr;
  if (own_region) DeleteObject(own_region);
  own_region = nullptr;
  Y_Delete_Font(window, font);
  font = nullptr;
  // Both pointers may name one array, or both be null; it is then deleted once, never twice.
  if (select_image == normal_image) {
    delete[] select_image;
  } else {
    delete[] select_image;
    delete[] normal_image;
  }
  select_image = normal_image = nullptr;
  state = 0;
}

void Tools::Check_State(const char* label) {
  // Stays silent once INIT or WARNED is set; the warning replaces the state with WARNED, so each
  // widget warns once.
  if (state & (TOOLS_STATE_INIT | TOOLS_STATE_WARNED)) return;
  Error_Fct(Error_Window, KIND_TRACE1, "Tools: WARNING ! ");
  Error_Fct(Error_Window, KIND_TRACE1,
            state == 0 ? "   you must call *_Init() first" : "   bad data in device's structure");
  Error_Fct(Error_Window, KIND_TRACE1, "   type: %s   name: %s\n", label, Name_Or_None(name));
  state = TOOLS_STATE_WARNED;
}

bool Tools::Init_Begin(HWND new_window, const char* label) {
  // Set before the checks, so a refused Init still counts as done for Check_State.
  state |= TOOLS_STATE_INIT;
  if (No_Size()) return false;
  if (new_window) window = new_window;
  if (!window) {
    Error_Fct(Error_Window, KIND_TRACE1, "Tools: WARNING ! ");
    Error_Fct(Error_Window, KIND_TRACE1, "   you must provide a window");
    Error_Fct(Error_Window, KIND_TRACE1, "   type: %s   name: %s", label, Name_Or_None(name));
    return false;
  }
  return true;
}

void Tools::Init_Region() {
  // An all-zero colour is taken as unset and becomes grey 170.
  if (color.R == 0 && color.G == 0 && color.B == 0) color.R = color.G = color.B = 170;
  if (own_region) DeleteObject(own_region);
  own_region = CreateRectRgn(x, y, x + width, y + height);
  region = own_region;
  // Right and top lie one past the edge and Hit compares with <, so x = 10, width = 20 accepts x
  // 10 through 30.
  hit = RECT{x, y, x + width + 1, y + height + 1};
}

void Tools::Init_Font() {
  // Only the size is compared; a new face, weight or slant alone keeps the old font.
  if (font && size == size_made) return;
  size_made = size;
  if (font) Y_Delete_Font(window, font);
  font = Y_Create_Font(window, face, weight, slant, size);
}

Tools::Face_Plan Tools::Plan_Faces(bool got_window) {
  Face_Plan plan;
  const uint32_t packed = Color_Pack();
  const bool size_changed = face_width != width || face_height != height;
  if (!(flags & TOOLS_NO_FACE)) {
    // A caller picture becomes current when a window was given, the size changed or the pointer
    // differs from last time.
    plan.take_caller_normal = normal_image && (got_window || size_changed || normal_image != recorded_normal_image);
    plan.take_caller_select = select_image && (got_window || size_changed || select_image != recorded_select_image);
    // Own faces are made only without a caller picture; the normal one also follows a colour
    // change.
    if (!(flags & TOOLS_KEEP_FACES)) {
      plan.make_normal = !normal_image && (got_window || size_changed || packed != face_color);
      plan.make_select = !select_image && (got_window || size_changed);
    }
    recorded_normal_image = normal_image;
    recorded_select_image = select_image;
  }
  face_width = width;
  face_height = height;
  face_color = packed;
  return plan;
}

int Tools::Set_Name(const char* format, ...) {
  if (!format) {
    if (state == 0) return 0;
    if ((state & TOOLS_STATE_OWN_NAME) && name) std::free(const_cast<char*>(name));
    name = nullptr;
    state &= static_cast<Tools_State>(~TOOLS_STATE_OWN_NAME);
    return 0;
  }
  char text[1024];
  va_list args;
  va_start(args, format);
  // Formatted before the old name is freed, so the arguments may include the current name; longer
  // results are cut to 1023 characters.
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if ((state & TOOLS_STATE_OWN_NAME) && name) std::free(const_cast<char*>(name));
  name = nullptr;
  state &= static_cast<Tools_State>(~TOOLS_STATE_OWN_NAME);
  if (n < 0) return 0;
  char* copy = strdup(text);
  if (!copy) {
    Report_Strdup_Failure(Error_Window, __LINE__, "tools", "name");
    return 0;
  }
  name = copy;
  state |= TOOLS_STATE_OWN_NAME;
  return 1;
}

uint32_t Tools::Color_Pack(const Tools_Color& c) {
  // Each component is clamped, R to the low byte and A to the top: {300, -5, 16, 0} packs to
  // 0x001000FF.
  return static_cast<uint32_t>(Clamp_Component(c.R)) | static_cast<uint32_t>(Clamp_Component(c.G)) << 8 |
         static_cast<uint32_t>(Clamp_Component(c.B)) << 16 | static_cast<uint32_t>(Clamp_Component(c.A)) << 24;
}

int Tools::Color_Component(const Tools_Color& c, int index) {
  switch (index) {
    case 0: return Clamp_Component(c.R);
    case 1: return Clamp_Component(c.G);
    case 2: return Clamp_Component(c.B);
    case 3: return Clamp_Component(c.A);
    default: return 0;
  }
}

void Tools::Set_Color(uint32_t packed) {
  color.R = static_cast<int16_t>(packed & 0xFF);
  color.G = static_cast<int16_t>((packed >> 8) & 0xFF);
  color.B = static_cast<int16_t>((packed >> 16) & 0xFF);
}

int Tools::Border_Or_Default() const { return border == 0 ? Tools_Border : std::abs(border); }

uint32_t* Tools::Make_Face(const Tools_Color& colour) const {
  const int w = width > 0 ? width : 1;
  const int h = height > 0 ? height : 1;
  uint32_t* pixels = new (std::nothrow) uint32_t[static_cast<size_t>(w) * h]();
  if (!pixels) {
    Report_New_Failure(Error_Window, __LINE__, "tools");
    return nullptr;
  }
  const int b = Border_Or_Default();
  const uint32_t c = Color_Pack(colour);
  const int R = c & 0xFF, G = (c >> 8) & 0xFF, B = (c >> 16) & 0xFF;
  const uint32_t alpha = c & 0xFF000000u;
  const int iw = w - 2 * b, ih = h - 2 * b;
  for (int i = 0; i < ih; ++i) {
    for (int j = 0; j < iw; ++j) {
      // The shift runs from -100 at the top-left to nearly +100 at the bottom-right: with iw = ih
      // = 20, pixel (0,0) gets -100 and (19,19) gets +90, so grey 170 spans 70 to 255.
      const float ramp = static_cast<float>(j) * 100.0f / static_cast<float>(iw) - 50.0f +
                         (static_cast<float>(i) * 100.0f / static_cast<float>(ih) - 50.0f);
      const int t = static_cast<int>(std::trunc(ramp));
      // Written as 0xAARRGGBB with red in bits 16-23, unlike the packed colour, which keeps red in
      // the low byte.
      pixels[static_cast<size_t>(b + i) * w + (b + j)] = alpha | static_cast<uint32_t>(Clamp_Component(R + t)) << 16 |
                                                         static_cast<uint32_t>(Clamp_Component(G + t)) << 8 |
                                                         static_cast<uint32_t>(Clamp_Component(B + t));
    }
  }
  return pixels;
}

POINT Tools::Pointer(const char* label) {
  Y_setup(window, region, label);
  const POINT p = Y_Cursor_Logical();
  Y_release();
  return p;
}
