/*
 * Tests for the headless window layer: creation messages and client sizing, the queue's ordering
 * of posted, paint and quit messages, erasing with the class brush into a window's pixel surface,
 * resizing, child windows and the placement of new top-level windows. Classes registered through
 * Register share one procedure, Record_Proc, which appends every message it receives to the shared
 * `seen` list. Tests clear that list just before the part they inspect, so its indexes count from
 * there. Drain dispatches everything queued and returns the message ids in the order they came.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

namespace {

// One record per message the procedure received, holding the arguments as delivered.
struct Seen {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Shared by every test that uses Record_Proc and never cleared automatically, so a test must clear
// it before the messages it checks.
std::vector<Seen> seen;
// Starts at -1 so that a missing WM_CREATE shows up as wrong values rather than as plausible
// zeros.
RECT client_at_create{-1, -1, -1, -1};
// When false, WM_PAINT falls through to DefWindowProcA instead of being validated here.
bool paint_validates = true;

LRESULT Record_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  seen.push_back(Seen{window, message, wparam, lparam});
  // Reading the client rectangle inside WM_CREATE proves the window already has its client size
  // before CreateWindowExA returns.
  if (message == WM_CREATE) GetClientRect(window, &client_at_create);
  if (message == WM_PAINT && paint_validates) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint validate the window; without them the region stays invalid and Drain
    // would not come back empty after a paint.
    BeginPaint(window, &ps);
    EndPaint(window, &ps);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Registration failure ends only this helper, not the calling test, because a fatal gtest
// assertion returns from the function it is in.
void Register(const char* name, HBRUSH background) {
  WNDCLASSEXA wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Record_Proc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClassExA(&wc), 0);
}

// Loops until PeekMessageA finds nothing, so synthesized WM_PAINT messages, which come only once
// the queue is empty, are included at the end.
std::vector<UINT> Drain() {
  std::vector<UINT> got;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    got.push_back(msg.message);
    DispatchMessageA(&msg);
  }
  return got;
}

TEST(Windows, CreationSeesClientSizeAndFrameMetrics) {
  Register("Tools", GetSysColorBrush(COLOR_BTNFACE));
  seen.clear();
  int frame = GetSystemMetrics(SM_CXSIZEFRAME);
  int caption = GetSystemMetrics(SM_CYCAPTION);
  // The outer size is the 400 by 300 client plus the frame and caption; for example, with a frame
  // of 4 and a caption of 23 the window is 408 by 331. Both dimensions use SM_CXSIZEFRAME for the
  // frame.
  HWND w = CreateWindowExA(WS_EX_ACCEPTFILES, "Tools", "Tools window", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           CW_USEDEFAULT, CW_USEDEFAULT, 400 + 2 * frame, 300 + caption + 2 * frame, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(client_at_create.right, 400);
  EXPECT_EQ(client_at_create.bottom, 300);
  // The creation messages in order, then the first WM_SIZE with the client size.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_CREATE));
  EXPECT_EQ(seen[2].message, static_cast<UINT>(WM_SIZE));
  // The width goes in the low word and the height in the high word: 400 | (300 << 16).
  EXPECT_EQ(seen[2].lparam, MAKELPARAM(400, 300));

  platform::Surface* s = platform::Window_Surface(w);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->width, 400);
  EXPECT_EQ(s->height, 300);
  EXPECT_EQ(GetActiveWindow(), w);

  char text[8];
  // An 8-byte buffer holds 7 characters plus the NUL, and the return value counts only the copied
  // characters.
  EXPECT_EQ(GetWindowTextA(w, text, sizeof text), 7);  // truncated to the buffer
  EXPECT_STREQ(text, "Tools w");

  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_EQ(platform::Window_Surface(w), nullptr);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(seen.back().message, static_cast<UINT>(WM_NCDESTROY));
}

TEST(Windows, CreateFailsForUnknownClassOrRefusedCreation) {
  EXPECT_EQ(CreateWindowExA(0, "Nope", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  WNDCLASSEXA wc{};
  // A lambda without captures converts to a window procedure; returning -1 from WM_CREATE makes
  // creation fail.
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    return m == WM_CREATE ? -1 : DefWindowProcA(h, m, wp, lp);
  };
  wc.lpszClassName = "Refuse";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  EXPECT_EQ(RegisterClassExA(&wc), 0);  // registered twice
  EXPECT_EQ(CreateWindowExA(0, "Refuse", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST(Queue, PostedKeepOrderAndPaintComesOnlyWhenQueueIsEmpty) {
  Register("Order", nullptr);
  HWND w = CreateWindowExA(0, "Order", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 40, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  Drain();  // the first paint
  InvalidateRect(w, nullptr, FALSE);
  // Ids are posted in falling order with wparam 0 to 4, so the drained order shows post order
  // rather than sorted ids.
  for (UINT i = 0; i < 5; ++i) PostMessageA(w, WM_USER + 8 - i, i, 0);
  // Two invalidations merge into a single WM_PAINT, which comes after every posted message.
  InvalidateRect(w, nullptr, FALSE);  // one paint, however often invalidated
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER + 8, WM_USER + 7, WM_USER + 6, WM_USER + 5, WM_USER + 4, WM_PAINT}));
  // Private messages pass through with their values.
  std::vector<WPARAM> values;
  for (const Seen& s : seen) {
    if (s.message >= WM_USER) values.push_back(s.wparam);
  }
  EXPECT_EQ(values, (std::vector<WPARAM>{0, 1, 2, 3, 4}));
  // Nothing is invalid now: no paint.
  EXPECT_TRUE(Drain().empty());
  // UpdateWindow paints at once, past the queue, and only when invalid.
  PostMessageA(w, WM_USER, 9, 0);
  InvalidateRect(w, nullptr, FALSE);
  seen.clear();
  UpdateWindow(w);
  // The first call sends WM_PAINT directly, bypassing the queued WM_USER; the second finds the
  // window valid and sends nothing.
  UpdateWindow(w);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_PAINT));
  EXPECT_EQ(Drain(), (std::vector<UINT>{WM_USER}));
  // A hidden window is not painted.
  ShowWindow(w, SW_HIDE);
  // The hidden window is invalid but gets no paint; it is shown and drained again before the quit
  // check.
  InvalidateRect(w, nullptr, TRUE);
  EXPECT_TRUE(Drain().empty());

  // WM_QUIT comes after everything posted before it.
  ShowWindow(w, SW_SHOW);
  Drain();
  PostMessageA(w, WM_USER, 0, 0);
  PostQuitMessage(3);
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  // GetMessageA returns false for WM_QUIT, which carries the exit code 3 in wParam.
  EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST(Paint, EraseFillsTheClassBrushOverTheInvalidPart) {
  Register("Face", GetSysColorBrush(COLOR_BTNFACE));
  HWND w = CreateWindowExA(0, "Face", "", WS_POPUP | WS_VISIBLE, 0, 0, 20, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  Drain();
  platform::Surface* s = platform::Window_Surface(w);
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  // Surface pixels are 0x00RRGGBB, while a COLORREF keeps red in its low byte, so the channels are
  // reordered.
  uint32_t face_pixel = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  for (int i = 0; i < s->width * s->height; ++i) ASSERT_EQ(s->pixels[i], face_pixel) << i;
  EXPECT_GE(platform::Window_Present_Count(w), 1);

  // Without erase nothing is filled; with erase only the invalid rectangle.
  std::fill(s->pixels, s->pixels + s->width * s->height, 0x123456u);
  InvalidateRect(w, nullptr, FALSE);
  Drain();
  EXPECT_EQ(s->pixels[0], 0x123456u);
  RECT part{5, 2, 8, 4};
  // Right and bottom are exclusive, so with a row width of 20 the erase covers x 5 to 7 and y 2 to
  // 3; indexes are y * 20 + x, and (5,4) and (8,2) lie just outside.
  InvalidateRect(w, &part, TRUE);
  Drain();
  EXPECT_EQ(s->pixels[2 * 20 + 5], face_pixel);
  EXPECT_EQ(s->pixels[3 * 20 + 7], face_pixel);
  EXPECT_EQ(s->pixels[4 * 20 + 5], 0x123456u);
  EXPECT_EQ(s->pixels[2 * 20 + 8], 0x123456u);

  // Painting hands out a context on the window and validates.
  InvalidateRect(w, nullptr, FALSE);
  PAINTSTRUCT ps;
  EXPECT_NE(BeginPaint(w, &ps), nullptr);
  EXPECT_EQ(ps.rcPaint.right, 20);
  EXPECT_EQ(ps.rcPaint.bottom, 10);
  EXPECT_TRUE(EndPaint(w, &ps));
  // After EndPaint nothing is left invalid.
  EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST(Paint, ResizeKeepsPixelsAndSendsSize) {
  Register("Sized", nullptr);
  // A WS_POPUP window has no frame, so its 4 by 3 client matches the window size.
  HWND w = CreateWindowExA(0, "Sized", "", WS_POPUP, 10, 10, 4, 3, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  platform::Surface* s = platform::Window_Surface(w);
  for (int i = 0; i < 12; ++i) s->pixels[i] = static_cast<uint32_t>(i + 1);
  seen.clear();
  EXPECT_TRUE(MoveWindow(w, 10, 10, 6, 2, FALSE));
  // Fetched again because the resize may replace the surface.
  s = platform::Window_Surface(w);
  ASSERT_EQ(s->width, 6);
  ASSERT_EQ(s->height, 2);
  // Pixels stay in their rows: the old rows 1-4 and 5-8 are padded with zeros to width 6, and the
  // third row, 9-12, is dropped at height 2.
  EXPECT_EQ((std::vector<uint32_t>(s->pixels, s->pixels + 12)),
            (std::vector<uint32_t>{1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0}));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().message, static_cast<UINT>(WM_SIZE));
  EXPECT_EQ(seen.back().lparam, MAKELPARAM(6, 2));
}

}  // namespace

namespace {

TEST(Windows, ChildrenSitInTheParentAndMoveWithIt) {
  Register("Parent", nullptr);
  HWND parent = CreateWindowExA(0, "Parent", "", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
  seen.clear();
  HWND child = CreateWindowExA(0, "Parent", "", WS_CHILD | WS_VISIBLE, 10, 5, 50, 20, parent,
                               reinterpret_cast<HMENU>(101), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetDlgItem(parent, 101), child);
  EXPECT_EQ(GetDlgCtrlID(child), 101);
  EXPECT_EQ(GetParent(child), parent);
  auto move = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == WM_MOVE; });
  ASSERT_NE(move, seen.end());
  EXPECT_EQ(move->lparam, MAKELPARAM(10, 5));  // in the parent's client coordinates

  MoveWindow(parent, 300, 200, 200, 100, TRUE);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 310);
  // The child's client origin is the parent's new position (300,200) plus its offset (10,5).
  EXPECT_EQ(p.y, 205);

  // Pointer input over the child goes to the child.
  Drain();
  seen.clear();
  // The screen point (315,210) lies in the child at client (5,5), which is the lparam expected
  // below.
  platform::Headless_Pointer_Move(315, 210);
  Drain();
  auto hit = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.message == WM_MOUSEMOVE; });
  ASSERT_NE(hit, seen.end());
  EXPECT_EQ(hit->window, child);
  EXPECT_EQ(hit->lparam, MAKELPARAM(5, 5));

  // Destroying the parent takes the child with it.
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(child));
}

}  // namespace

namespace {

// Top-level windows without a place of their own open beside the program's
// other windows, wholly on the (1920 x 1080) screen, covering none of them.
TEST(Windows, WindowsWithoutAPlaceOpenBesideTheOthers) {
  // The static registers the class once per process, so repeated runs of this test do not fail on
  // a second registration.
  static const bool registered = [] {
    Register("Placed", nullptr);
    return true;
  }();
  ASSERT_TRUE(registered);
  struct Case {
    int width, height;
    RECT expected;
  };
  // Windows keep 40 pixels from the screen's top left and 16-pixel gaps between them: 448+16=464,
  // 340+16=356, 764+16=780. The 2000-pixel window fits nowhere and falls back to the corner,
  // running past the screen.
  const Case cases[] = {
      {408, 600, {40, 40, 448, 640}},       // the first: at the top left
      {300, 300, {464, 40, 764, 340}},      // right of it
      {1200, 300, {464, 356, 1664, 656}},   // too wide for the right: below the second
      {500, 200, {780, 40, 1280, 240}},     // right of the second
      {2000, 2000, {40, 40, 2040, 2040}},   // nowhere: cascaded
  };
  std::vector<HWND> made;
  for (const Case& c : cases) {
    HWND w = CreateWindowExA(0, "Placed", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, c.width,
                             c.height, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, c.expected.left) << c.width;
    EXPECT_EQ(r.top, c.expected.top) << c.width;
    EXPECT_EQ(r.right, c.expected.right) << c.width;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.width;
    made.push_back(w);
  }
  // An owned window (a dialog) is no obstacle.
  HWND dialog = CreateWindowExA(0, "Placed", "", WS_POPUP | WS_CAPTION, 470, 50, 100, 100, made[0], nullptr, nullptr,
                                nullptr);
  ASSERT_NE(dialog, nullptr);
  for (HWND w : made) DestroyWindow(w);
  HWND again = CreateWindowExA(0, "Placed", "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 300, 300, nullptr,
                               nullptr, nullptr, nullptr);
  RECT r{};
  GetWindowRect(again, &r);
  // With the five windows destroyed, the new window is placed at the top left again, with the
  // owned window not treated as an obstacle.
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 40);
  DestroyWindow(again);
}

}  // namespace
