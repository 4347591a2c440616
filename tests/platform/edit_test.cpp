/*
 * Drives numeric edit controls on a headless display, the way a user would. The fixture registers
 * a parent window class and creates two ES_NUMBER child edits, each ten fixed-font characters
 * wide. The parent's procedure copies every WM_COMMAND notice into the shared notes list. Input
 * arrives as synthetic pointer and key events, and each helper then pumps the queue so notices
 * reach notes before a test reads them. The tests check focus, digit filtering, EN_CHANGE and
 * EN_MAXTEXT notices, selection replacement and the painted pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/win_edit.h"
#include "platform/win_gdi.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

namespace {

// One WM_COMMAND notice: id is the control's id from LOWORD(wparam) and code is the notification
// from HIWORD(wparam).
struct Note {
  int id;
  int code;
  std::string text;  // the control's text when the parent heard of it
};
// Shared by Parent_Proc and the tests. SetUp clears it, and some tests clear it again mid-test so
// later counts start at zero.
std::vector<Note> notes;

LRESULT Parent_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A nonzero lparam is the sending control's window, so notices from menus or accelerators are
  // skipped. The text is read while the notice is handled, which lets tests check that EN_CHANGE
  // comes after the edit, and only its first 31 characters are kept.
  if (message == WM_COMMAND && lparam) {
    char text[32];
    GetWindowTextA(reinterpret_cast<HWND>(lparam), text, sizeof text);
    notes.push_back(Note{LOWORD(wparam), HIWORD(wparam), text});
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Drains posted messages without blocking, so input queued by the headless helpers is handled
// before the next assertion.
void Pump() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Returns the ids of the senders, in arrival order, of every recorded notice with this code. An
// empty vector means none arrived.
std::vector<int> Codes(int code) {
  std::vector<int> out;
  for (const Note& n : notes)
    if (n.code == code) out.push_back(n.id);
  return out;
}

class EditControl : public ::testing::Test {
 protected:
  void SetUp() override {
    notes.clear();
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Parent_Proc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "EditParent";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    parent_ = CreateWindowExA(0, "EditParent", "Raw Image Info", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 650,
                              542, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent_, nullptr);
    // Two digit fields of ten fixed-font characters, as the raw window makes them.
    HDC dc = GetDC(nullptr);
    HFONT fixed = static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT));
    SelectObject(dc, fixed);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    ReleaseDC(nullptr, dc);
    // For example, an 8-pixel average width and a 16-pixel height make each field 80 by 20 pixels,
    // and the second field sits 26 pixels below the first.
    int width = 10 * tm.tmAveCharWidth, height = static_cast<int>(1.25 * tm.tmHeight);
    for (int i = 0; i < 2; ++i) {
      edit_[i] = CreateWindowExA(0, "edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_NUMBER, 200,
                                 50 + i * (height + 6), width, height, parent_,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(100 + i)), nullptr, nullptr);
      ASSERT_NE(edit_[i], nullptr);
      SendMessageA(edit_[i], WM_SETFONT, reinterpret_cast<WPARAM>(fixed), 0);
    }
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(edit_[0], WM_GETFONT, 0, 0)), fixed);
    Pump();
    // Any notices from creating the windows and setting the font are dropped, so each test counts
    // only its own.
    notes.clear();
  }
  void TearDown() override {
    DestroyWindow(parent_);
    UnregisterClassA("EditParent", nullptr);
  }

  void Click(HWND window, int x, int y) {
    POINT p{x, y};
    ClientToScreen(window, &p);
    platform::Headless_Pointer_Move(p.x, p.y);
    platform::Headless_Button(1, true);
    platform::Headless_Button(1, false);
    Pump();
  }
  void Type(const std::vector<platform::Key>& keys) {
    for (platform::Key k : keys) platform::Headless_Tap(k);
    Pump();
  }
  std::string Text(HWND window) {
    char text[64];
    GetWindowTextA(window, text, sizeof text);
    return text;
  }

  HWND parent_ = nullptr;
  HWND edit_[2] = {nullptr, nullptr};
};

TEST_F(EditControl, ClickFocusesAndDigitsOnlyAreTyped) {
  using platform::Key;
  Click(edit_[1], 5, 5);
  EXPECT_EQ(GetFocus(), edit_[1]);
  // ES_NUMBER refuses A and the period, so only the three digits reach the text.
  Type({Key::Digit5, Key::A, Key::Digit1, Key::Period, Key::Digit2});
  EXPECT_EQ(Text(edit_[1]), "512");
  EXPECT_EQ(Text(edit_[0]), "");
  // One change notice per accepted character, each after the change.
  ASSERT_EQ(Codes(EN_CHANGE), (std::vector<int>{101, 101, 101}));
  std::vector<std::string> seen;
  for (const Note& n : notes)
    if (n.code == EN_CHANGE) seen.push_back(n.text);
  EXPECT_EQ(seen, (std::vector<std::string>{"5", "51", "512"}));

  notes.clear();
  // The caret is at the end, so Backspace removes "2" and leaves "51". Left moves the caret before
  // "1" without changing the text, and Delete removes "1". That gives "5" and two EN_CHANGE
  // notices.
  Type({Key::Backspace, Key::Left, Key::Delete});
  EXPECT_EQ(Text(edit_[1]), "5");
  EXPECT_EQ(Codes(EN_CHANGE).size(), 2u);

  Click(edit_[0], 5, 5);
  EXPECT_EQ(GetFocus(), edit_[0]);
  Type({Key::Digit7});
  EXPECT_EQ(Text(edit_[0]), "7");
  EXPECT_EQ(Text(edit_[1]), "5");
}

TEST_F(EditControl, SelectAllAndReplaceNotifiesAtOnce) {
  SetWindowTextA(edit_[0], "1024");
  notes.clear();
  SendMessageA(edit_[0], EM_SETSEL, 0, -1);
  // Both values start at 9 so the test sees that EM_GETSEL really wrote 0 and 4, the whole of
  // "1024".
  DWORD low = 9, high = 9;
  SendMessageA(edit_[0], EM_GETSEL, reinterpret_cast<WPARAM>(&low), reinterpret_cast<LPARAM>(&high));
  EXPECT_EQ(low, 0u);
  EXPECT_EQ(high, 4u);
  SendMessageA(edit_[0], EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("256"));
  // The parent heard of it before EM_REPLACESEL returned, with the new text.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].code, EN_CHANGE);
  EXPECT_EQ(notes[0].text, "256");
  EXPECT_EQ(Text(edit_[0]), "256");
  // Replacing by the same value is still a change.
  SendMessageA(edit_[0], EM_SETSEL, 0, -1);
  SendMessageA(edit_[0], EM_REPLACESEL, 0, reinterpret_cast<LPARAM>("256"));
  EXPECT_EQ(Codes(EN_CHANGE).size(), 2u);
}

TEST_F(EditControl, TooMuchTextIsRefusedWithMaxText) {
  using platform::Key;
  // The field is ten characters wide and does not scroll: the eleventh is refused.
  Click(edit_[0], 5, 5);
  std::vector<Key> digits(14, Key::Digit9);
  Type(digits);
  std::string text = Text(edit_[0]);
  // Borders and margins can leave room for fewer than ten characters, so anything from 8 to 10
  // accepted digits is allowed.
  EXPECT_GE(text.size(), 8u);
  EXPECT_LE(text.size(), 10u);
  EXPECT_EQ(text, std::string(text.size(), '9'));
  // Each refused digit sends one EN_MAXTEXT. If 10 digits fit, 14 - 10 = 4 notices are expected.
  EXPECT_EQ(Codes(EN_MAXTEXT).size(), 14 - text.size());
  // A text limit refuses as well.
  notes.clear();
  SetWindowTextA(edit_[1], "");
  SendMessageA(edit_[1], EM_LIMITTEXT, 3, 0);
  Click(edit_[1], 5, 5);
  Type({Key::Digit1, Key::Digit2, Key::Digit3, Key::Digit4});
  EXPECT_EQ(Text(edit_[1]), "123");
  // Only the fourth digit is refused, so exactly one notice arrives, from the second field (id
  // 101).
  EXPECT_EQ(Codes(EN_MAXTEXT), std::vector<int>{101});
}

TEST_F(EditControl, PaintsTextInTheGivenFont) {
  SetWindowTextA(edit_[0], "88");
  Pump();
  platform::Surface* s = platform::Window_Surface(edit_[0]);
  ASSERT_NE(s, nullptr);
  int dark = 0, white = 0;
  // Scans the left half of the field, skipping a 2-pixel margin. Dark pixels (low byte under 0x80)
  // count as glyph ink, and pure white ones count as the field's background.
  for (int y = 2; y < s->height - 2; ++y)
    for (int x = 2; x < s->width / 2; ++x) {
      uint32_t p = s->pixels[y * s->width + x];
      if ((p & 0xFF) < 0x80) ++dark;
      if (p == 0xFFFFFF) ++white;
    }
  EXPECT_GT(dark, 10);   // the digits
  EXPECT_GT(white, 50);  // the field
  COLORREF frame = GetSysColor(COLOR_WINDOWFRAME);
  // Pixel 0 is the top-left corner, which lies on the border. The surface packs red in the high
  // byte and blue in the low one, so the COLORREF's channels are repacked to match.
  EXPECT_EQ(s->pixels[0], (GetRValue(frame) << 16u) | (GetGValue(frame) << 8u) | GetBValue(frame));
}

}  // namespace
