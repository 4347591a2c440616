/*
 * Holds the drawing state shared by every drawing function: a recursive lock, the window context
 * taken by Y_setup in bottom-up units, and a separate plain context taken by Y_GetDC for font
 * measuring. Each take enters the lock and its matching release leaves it, so the calls must pair
 * up on the same thread. Y_Create_Font measures on the plain context with its transforms reset and
 * then builds the font outside the lock.
 */
#include "tools/context.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "util/message.h"

uint8_t Y_Lock_Ready = 0;
HDC Y_DC = nullptr;
HWND Y_Window = nullptr;
HDC Y_Font_DC = nullptr;
const char* Y_Font_DC_Label = nullptr;
POINT Cursor_Point = {0, 0};
uint8_t Y_Font_Warned = 0;

namespace {

std::recursive_mutex& Lock() {
  static std::recursive_mutex lock;
  return lock;
}
// The per-thread count lets Y_Lock_Leave ignore a leave from a thread that holds no enter, instead
// of unlocking a mutex it does not own.
thread_local int lock_depth = 0;

const char* Label_Or_Dashes(const char* label) { return label ? label : "---"; }

}  // namespace

void Y_Lock_Enter() {
  Lock().lock();
  Y_Lock_Ready = 1;
  ++lock_depth;
}

void Y_Lock_Leave() {
  if (lock_depth <= 0) return;
  --lock_depth;
  Lock().unlock();
}

int Y_Lock_Depth() { return lock_depth; }

HDC Y_setup(HWND window, HRGN /*region*/, const char* label) {
  Y_Lock_Enter();
  Y_Window = window;
  Y_DC = GetDC(window);
  // On failure the lock stays held, so the caller must still call Y_release, which skips ReleaseDC
  // for a null context and leaves the lock.
  if (!Y_DC) {
    Error_Fct(Error_Window, KIND_TRACE1, "Y_setup(%s) GetDC failed", Label_Or_Dashes(label));
    return nullptr;
  }
  Y_Set_Mapping(window, Y_DC);
  return Y_DC;
}

void Y_Set_Mapping(HWND window, HDC dc) {
  RECT client{0, 0, 0, 0};
  GetClientRect(window, &client);
  const int w = client.right - client.left;
  const int h = client.bottom - client.top;
  // Equal window and viewport extents give one unit per pixel. The negative y extent and the
  // origin on row h - 1 flip the axis: with h = 200, logical y 0 is device row 199.
  SetMapMode(dc, MM_ISOTROPIC);
  SetWindowExtEx(dc, w, h, nullptr);
  SetViewportExtEx(dc, w, -h, nullptr);
  SetViewportOrgEx(dc, 0, h - 1, nullptr);
}

void Y_release() {
  if (Y_DC && !ReleaseDC(Y_Window, Y_DC)) Error_Fct(Error_Window, KIND_TRACE1, "Y_release() Failed!");
  Y_DC = nullptr;
  Y_Window = nullptr;
  Y_Lock_Leave();
}

void Y_cursor(int x, int y) {
  POINT p{x, y};
  // (0, 0) acts as the "ask the system" marker, so the client point (0, 0) itself cannot be
  // recorded.
  if (x == 0 && y == 0) {
    GetCursorPos(&p);
  } else {
    ClientToScreen(Y_Window, &p);
  }
  Cursor_Point = p;
}

POINT Y_Cursor_Logical() {
  POINT p = Cursor_Point;
  ScreenToClient(Y_Window, &p);
  // Uses Y_DC's mapping, so it is valid only between Y_setup and Y_release.
  DPtoLP(Y_DC, &p, 1);
  return p;
}

HDC Y_GetDC(HWND window, const char* label) {
  Y_Lock_Enter();
  // A context left unreleased is reported and then overwritten; its lock enter stays counted.
  if (Y_Font_DC) {
    Error_Fct(Error_Window, KIND_TRACE1, "Y_GetDC(%s) DC not released! (prev=%s)", Label_Or_Dashes(label),
              Label_Or_Dashes(Y_Font_DC_Label));
  }
  Y_Font_DC = GetDC(window);
  Y_Font_DC_Label = label;
  if (!Y_Font_DC) {
    Error_Fct(Error_Window, KIND_TRACE1, "Y_GetDC() GetDC failed (window:%08X)",
              static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
  }
  return Y_Font_DC;
}

void Y_ReleaseDC(HWND window, HDC dc) {
  if (dc != Y_Font_DC) Error_Fct(Error_Window, KIND_TRACE1, "Y_ReleaseDC() wrong DC!");
  if (Y_Font_DC && !ReleaseDC(window, Y_Font_DC)) Error_Fct(Error_Window, KIND_TRACE1, "Y_ReleaseDC() Failed!");
  Y_Font_DC = nullptr;
  Y_Lock_Leave();
}

LOGFONTA Y_Font_Description(HDC dc, const char* face, const char* weight, const char* slant, int16_t size) {
  const float s = size > 0 ? size : 12;
  float X = static_cast<float>(GetDeviceCaps(dc, LOGPIXELSX));
  float Y = static_cast<float>(GetDeviceCaps(dc, LOGPIXELSY));
  if (X <= 0 || Y <= 0) X = Y = 96;  // no context to ask: the fixed screen
  const float points_per_inch = X / 96.0f * 72.0f;
  // The height in pixels is size × 96 / 72 at any DPI when X equals Y. For example, size 12 gives
  // 16 at both 96 and 144 DPI.
  POINT p{static_cast<LONG>(std::trunc(s * X / points_per_inch)), static_cast<LONG>(std::trunc(s * Y / points_per_inch))};
  DPtoLP(dc, &p, 1);

  LOGFONTA log;
  std::memset(&log, 0, sizeof log);
  // A negative height asks GDI for the character height rather than the cell height.
  log.lfHeight = -std::abs(p.y);
  log.lfWeight = weight && std::strcmp(weight, "bold") == 0 ? FW_BOLD : 0;
  log.lfItalic = slant && (std::strcmp(slant, "i") == 0 || std::strcmp(slant, "o") == 0) ? 1 : 0;
  // At most LF_FACESIZE - 1 characters are copied, and the zeroed struct keeps the terminator.
  std::strncpy(log.lfFaceName, face ? face : "Arial", LF_FACESIZE - 1);
  return log;
}

HFONT Y_Create_Font(HWND window, const char* face, const char* weight, const char* slant, int16_t size) {
  // With everything at its default, no font is made, and the drawing code falls back to the system
  // font.
  if (!face && !weight && !slant && size == 0) return nullptr;
  HDC dc = Y_GetDC(window, "Y_Create_Font");
  SetGraphicsMode(dc, GM_ADVANCED);
  // The transforms and origins are reset so that DPtoLP in Y_Font_Description converts the height
  // without offsets.
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  LOGFONTA log = Y_Font_Description(dc, face, weight, slant, size);
  Y_ReleaseDC(window, dc);

  HFONT font = CreateFontIndirectA(&log);
  if (font) return font;
  if (!Y_Font_Warned) {
    Error_Fct(Error_Window, KIND_ERRLOG, "WARNING: in Y_Create_Font()");
    Error_Fct(Error_Window, KIND_ERRLOG, "Unable to allocate font:(name:%s height:%d weight:%d )", log.lfFaceName,
              static_cast<int>(log.lfHeight), static_cast<int>(log.lfWeight));
    Y_Font_Warned = 1;
  }
  return nullptr;
}

void Y_Delete_Font(HWND /*window*/, HFONT font) {
  // The stock system font is never deleted.
  if (!font || font == static_cast<HFONT>(GetStockObject(SYSTEM_FONT))) return;
  DeleteObject(font);
}
