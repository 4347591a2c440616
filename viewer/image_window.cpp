/*
 * Window procedure of the image window and its helpers. The client rectangle is kept in
 * Image_Rect, and the scale is fitted again on create and resize. Painting draws the current
 * image, then its overlay, and changes the title only when the patient key behind it changes. A
 * pointer move does one of three things: pans while the left button drags, drives a pan valuator,
 * or writes the pixel value and patient-space position under the pointer to the tools window.
 * Arrow keys move the system pointer one image pixel, or pan when the pointer is outside the
 * window. The right button steps through the images in a cycle.
 */
#include "viewer/image_window.h"

#include <cmath>
#include <cstdio>

#include "convert/core/pixel.h"
#include "tools/context.h"
#include "tools/input.h"
#include "util/message.h"
#include "util/person_name.h"
#include "util/text.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/load.h"
#include "viewer/message_sink.h"
#include "viewer/overlay.h"
#include "viewer/tools_proc.h"
#include "viewer/tools_window.h"

// Refreshed on WM_CREATE and WM_SIZE; painting and arrow moves measure the window from it.
RECT Image_Rect = {0, 0, 0, 0};
HINSTANCE Image_Instance = nullptr;
// Set by a left press outside the pan valuators and cleared on release. Pan_Last_Point holds the
// screen point of the last drag message handled.
uint8_t Pan_Dragging = 0;
POINT Pan_Last_Point = {0, 0};
// Compared by address, not by text: a different record whose name reads the same still sets the
// title again.
const char* Title_Key = nullptr;

namespace {

HCURSOR Cursor_Move = nullptr;

// Null when the list is empty; otherwise Image_Current is taken to lie within 0..Image_Last.
Image_Header* Current() { return Image_Last >= 0 ? Image_List[Image_Current] : nullptr; }

// Nothing happens without an image. The scale valuator takes the fitting scale for the window
// before the image is scaled to it.
void Fit(HWND window) {
  Image_Header* ima = Current();
  if (!ima) return;
  Valuator_Scale.value = Image_Scale_Window(window, ima);
  Valuator_Scale.Adjust();
  Image_Scale_Image(window, ima);
}

// The client coordinates are cast to short, so a point left of or above the window keeps its
// negative sign.
void Record_Pointer(HWND window, LPARAM lparam) {
  Y_setup(window, nullptr, "Proc_Image");
  Y_cursor(static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam)));
  Y_release();
}

// The screen point of a pointer message: where the pointer was when the
// message was made. GetCursorPos tells where it is now, which is already the
// end of a drag when the loop takes the drag's messages late.
POINT Message_Point(HWND window, LPARAM lparam) {
  // GET_X_LPARAM and GET_Y_LPARAM sign-extend, so a captured drag outside the window still gives
  // correct screen points.
  POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
  ClientToScreen(window, &p);
  return p;
}

// The pan valuators are adjusted before drawing, and each draw call gets its own fresh copy of
// Image_Rect.
void Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  Valuator_Pan_X.Adjust();
  Valuator_Pan_Y.Adjust();
  Image_Header* ima = Current();
  if (ima) {
    RECT rc = Image_Rect;
    Image_Draw_Window(dc, &rc, ima, Image_Current);
    rc = Image_Rect;
    Overlay_Draw_Window(dc, &rc, ima, static_cast<uint8_t>(Button_Overlay[0].value),
                        static_cast<uint8_t>(Button_Overlay[1].value), static_cast<uint8_t>(Button_Overlay[2].value),
                        static_cast<uint8_t>(Button_Overlay[3].value));
  }
  EndPaint(window, &ps);
  // After painting, a Previous or Next button still holding a nonzero value is set back to 0 and
  // redrawn.
  for (Button* b : {&Button_Previous, &Button_Next})
    if (b->value) {
      b->value = 0;
      b->Draw();
    }
  if (!ima) return;
  // The title comes from the patient name when it has parts, else from the patient ID, else it is
  // the plain program title; the window text is set only when that source pointer changes.
  char title[400];
  if (ima->g3.patient_name.nb_part) {
    if (ima->g3.patient_name.family != Title_Key) {
      Title_Key = ima->g3.patient_name.family;
      const char* name = Vald_Name_To_Text(&ima->g3.patient_name);
      std::snprintf(title, sizeof title, "%s: %s", "Brantholme", name ? name : "");
      SetWindowTextA(window, title);
    }
  } else if (ima->g3.patient_ID) {
    if (ima->g3.patient_ID != Title_Key) {
      Title_Key = ima->g3.patient_ID;
      std::snprintf(title, sizeof title, "%s: %s", "Brantholme", ima->g3.patient_ID);
      SetWindowTextA(window, title);
    }
  } else if (Title_Key) {
    Title_Key = nullptr;
    SetWindowTextA(window, "Brantholme");
  }
}

// Steps are one image column or one image row in screen pixels, at least 1. Example: zoom 3 and
// aspect 1.5 give sy = 4; zoom 0.5 gives sx = 1.
void Arrow(HWND window, WPARAM key) {
  Image_Header* ima = Current();
  if (!ima) return;
  const float zx = Image_Zoom, zy = Image_Pixel_Aspect(ima) * Image_Zoom;
  const int sx = std::max(static_cast<int>(zx), 1), sy = std::max(static_cast<int>(zy), 1);
  const int W = Image_Rect.right - Image_Rect.left, H = Image_Rect.bottom - Image_Rect.top;
  HDC dc = Y_setup(window, nullptr, "Proc_Image");
  POINT p = Cursor_Point;
  ScreenToClient(window, &p);
  // With y counted bottom-up, y >= H means the pointer is above the window and y < 0 means it is
  // below.
  const int x = p.x, y = H - 1 - p.y;  // bottom-up
  bool moved = true;
  switch (key) {
    case 0x26:  // up
      // When the pointer is already past the edge it stays put and the view pans one unit instead.
      if (y >= H) {
        Valuator_Pan_Y.value -= 1;
        Valuator_Pan_Y.Adjust();
        moved = false;
      } else {
        p.y -= sy;
      }
      break;
    case 0x28:  // down
      if (y < 0) {
        Valuator_Pan_Y.value += 1;
        Valuator_Pan_Y.Adjust();
        moved = false;
      } else {
        p.y += sy;
      }
      break;
    case 0x27:  // right
      if (x >= W) {
        Valuator_Pan_X.value += 1;
        Valuator_Pan_X.Adjust();
        moved = false;
      } else {
        p.x += sx;
      }
      break;
    // Only 0x25 reaches this branch, because Proc_Image sends just 0x25..0x28 here.
    default:  // left
      if (x < 0) {
        Valuator_Pan_X.value -= 1;
        Valuator_Pan_X.Adjust();
        moved = false;
      } else {
        p.x -= sx;
      }
      break;
  }
  (void)dc;
  // Only a real move updates Cursor_Point and the system pointer; the window is repainted either
  // way.
  if (moved) {
    POINT screen = p;
    ClientToScreen(window, &screen);
    Cursor_Point = screen;
    SetCursorPos(screen.x, screen.y);
  }
  Y_release();
  InvalidateRect(window, nullptr, TRUE);
}

}  // namespace

// Reads the pointer where it is now, through GetCursorPos, and finds the pixel with
// Image_Source_Pixel, so the read-out follows what the drawing shows.
void Image_Read_Out(HWND window) {
  Image_Header* ima = Current();
  if (!ima || !Box_Value_Buffer) return;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  // The pixel the drawing shows under the pointer: the same zoom, pan and
  // pixel aspect as Image_Draw_Window.
  RECT client{};
  GetClientRect(window, &client);
  const POINT at = Image_Source_Pixel(&client, ima, p.x, p.y);
  const int col = at.x, row = at.y;
  char position[80];
  const Image_Group_1& g1 = ima->g1;
  // The position is origin + col·spacing.x·orient_h + row·spacing.y·orient_v. Example: col 10 and
  // spacing.x 0.5 give a = 5, which adds 5 to org.x when orient_h is (1,0,0).
  if (g1.spacing.x == UNDEFINED_VALUE) {
    std::snprintf(position, sizeof position, "pos: undefined");
  } else {
    const float a = col * g1.spacing.x, b = row * g1.spacing.y;
    std::snprintf(position, sizeof position, "pos: %7.2f %7.2f %7.2f", g1.org.x + a * g1.orient_h.x + b * g1.orient_v.x,
                  g1.org.y + a * g1.orient_h.y + b * g1.orient_v.y, g1.org.z + a * g1.orient_h.z + b * g1.orient_v.z);
  }
  const int32_t v =
      Image_Get_Pixel(window, ima, static_cast<int16_t>(col), static_cast<int16_t>(row), 0, 0);
  const Image_Group_2& g2 = ima->g2;
  char text[256];
  // A value equal to the fill value counts as outside the image.
  if (v == g2.pix_fill) {
    std::snprintf(text, sizeof text, "pix:%dx%d  value:outside  %s", col, row, position);
  } else if (g2.pix_type & 0x80) {
    std::snprintf(text, sizeof text, "pix:%dx%d  col:%d %d %d  %s", col, row, v & 0xFF, (v >> 8) & 0xFF,
                  (v >> 16) & 0xFF, position);
  } else {
    const double a = Image_Pixel_Real_Value(v, g2.pix_type, g2.pix_offset, g2.pix_scale);
    // Bit 0x10, or a scale below 0.01, prints every digit; a scale below 1 prints two decimals;
    // any other scale prints a whole number. Example: scale 0.5 gives "%.2f".
    const char* format = ((g2.pix_type & 0x10) || g2.pix_scale < 0.01f) ? "pix:%dx%d  value:%f  %s"
                         : g2.pix_scale < 1                              ? "pix:%dx%d  value:%.2f  %s"
                                                                         : "pix:%dx%d  value:%.0f  %s";
    std::snprintf(text, sizeof text, format, col, row, a, position);
  }
  Str_Copy_Bounded(Box_Value_Buffer, VALUE_TEXT_SIZE, text);  // at most 99 characters
  Box_Value_Text.Draw();
}

LRESULT Proc_Image(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // Keeps the instance and the window in globals, loads the move cursor, and fits the first
    // image.
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
      Image_Instance = create->hInstance;
      Image_Window = window;
      Cursor_Move = LoadCursorA(nullptr, IDC_SIZEALL);
      GetClientRect(window, &Image_Rect);
      Fit(window);
      return 0;
    }
    case WM_SIZE:
      GetClientRect(window, &Image_Rect);
      Fit(window);
      return 0;
    // Frees the pointer clip and calls Select(0) on both pan valuators, as a move with the button
    // up would.
    case WM_KILLFOCUS:
      ClipCursor(nullptr);
      Valuator_Pan_X.Select(0);
      Valuator_Pan_Y.Select(0);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    // Closing the image window also destroys the tools window.
    case WM_CLOSE:
      DestroyWindow(window);
      if (Tools_Window) DestroyWindow(Tools_Window);
      return 0;
    case WM_DESTROY:
      ClipCursor(nullptr);
      // Image_Window is cleared only while it still refers to this window.
      if (Image_Window == window) Image_Window = nullptr;
      return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SYSKEYDOWN:
      ClipCursor(nullptr);
      // Escape (27) posts a close. Virtual keys 0x25..0x28 go to Arrow, and any other key goes to
      // Tools_Get_Key, where keys 0x230..0x239 set the trace level.
      if (wparam == 27) {
        PostMessageA(window, WM_CLOSE, 0, 0);
      } else if (wparam >= 0x25 && wparam <= 0x28) {
        Arrow(window, wparam);
      } else {
        const Tools_Key key = Tools_Get_Key(window, message, wparam, lparam);
        if (key >= 0x230 && key <= 0x239) Trace_Set_Level(key);
      }
      return 0;
    case WM_MOUSEMOVE: {
      Record_Pointer(window, lparam);
      const int d = Tools_Get_Mouse_Button(1) ? 1 : 0;
      // The pan moves against the pointer, in image columns and rows: screen pixels are divided by
      // the zoom, and rows also by the pixel aspect. Example: a 20-pixel move right at zoom 2
      // lowers the X pan by 10.
      if (Pan_Dragging) {
        const POINT now = Message_Point(window, lparam);
        Valuator_Pan_X.value += (Pan_Last_Point.x - now.x) / Image_Zoom;
        const float rows = Current() ? Image_Pixel_Aspect(Current()) : 1.0f;  // screen pixels a row
        Valuator_Pan_Y.value += (Pan_Last_Point.y - now.y) / (Image_Zoom * rows);
        Pan_Last_Point = now;
        InvalidateRect(window, nullptr, TRUE);
      } else if (Valuator_Pan_X.Select(d)) {
        if (d) {
          Valuator_Pan_X.value = Valuator_Pan_X.Read();
          InvalidateRect(window, nullptr, TRUE);
        }
      } else if (Valuator_Pan_Y.Select(d)) {
        if (d) {
          Valuator_Pan_Y.value = Valuator_Pan_Y.Read();
          InvalidateRect(window, nullptr, TRUE);
        }
      } else if (Image_Last >= 0) {
        Image_Read_Out(window);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      Record_Pointer(window, lparam);
      // When either pan valuator takes the press, Select(4) picks which one reads its value and
      // confines the pointer. Otherwise a drag starts with capture, so moves outside the window
      // still arrive.
      if (Valuator_Pan_X.Select(2) || Valuator_Pan_Y.Select(2)) {
        Valuator& v = Valuator_Pan_X.Select(4) ? Valuator_Pan_X : Valuator_Pan_Y;
        v.value = v.Read();
        v.Adjust();
        Confine_Pointer(window, v);
        InvalidateRect(window, nullptr, TRUE);
      } else {
        Pan_Dragging = 1;
        Pan_Last_Point = Message_Point(window, lparam);
        SetCapture(window);
        SetCursor(Cursor_Move);
      }
      return 0;
    case WM_LBUTTONUP:
      Record_Pointer(window, lparam);
      if (Pan_Dragging) {
        Pan_Dragging = 0;
        ReleaseCapture();
      }
      ClipCursor(nullptr);
      return 0;
    case WM_RBUTTONDOWN:
      Record_Pointer(window, lparam);
      ClipCursor(nullptr);
      // Needs at least two images. The index wraps from Image_Last to 0, and the frame valuator
      // counts from 1. Example: Image_Last 2 and Image_Current 2 give 0, and the valuator shows 1.
      if (Image_Last >= 1) {
        Image_Current = static_cast<int16_t>(Image_Current >= Image_Last ? 0 : Image_Current + 1);
        Valuator_Frame.value = static_cast<float>(Image_Current + 1);
        Valuator_Frame.Adjust();
        Image_Read_Window(Image_List[Image_Current], Image_Current);
        Image_Use_Palette(Tools_Window, Image_List[Image_Current], Image_Current);
        Image_Scale_Image(window, Image_List[Image_Current]);
        InvalidateRect(window, nullptr, TRUE);
      }
      return 0;
    // Dropped files go to Images_Dropped along with the instance kept at create time.
    case WM_DROPFILES:
      Images_Dropped(reinterpret_cast<HDROP>(wparam), Image_Instance);
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}
