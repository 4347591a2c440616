/*
 * Checks message boxes in two modes. Headless, answers come from a queue or a custom answerer,
 * falling back to defaults, and each box is recorded. Displayed, the layer shows its own window,
 * and a simulated user answers it with keys or clicks. The MessageBoxShown fixture turns display
 * on and makes an owner window; Run installs an idle hook that acts once the box window exists,
 * then checks that the owner was disabled while the box was up and is active again afterwards.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/win_gdi.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"

namespace {

TEST(MessageBoxHeadless, ScriptedAnswersThenDefaults) {
  // Shown boxes accumulate across tests, so the record is cleared first and its indices start at
  // 0.
  platform::ClearShownMessageBoxes();
  platform::QueueMessageBoxAnswer(IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Go on?", "Disc Porter", MB_YESNO | MB_ICONQUESTION), IDYES);
  // Queue empty: a question defaults to No, an OK box to OK.
  EXPECT_EQ(MessageBoxA(nullptr, "Again?", "Disc Porter", MB_YESNO), IDNO);
  // A null caption is recorded with caption_given false; 0xF0 masks the icon group of the type
  // flags.
  EXPECT_EQ(MessageBoxA(nullptr, "Done", nullptr, MB_OK | MB_ICONERROR), IDOK);

  const auto& shown = platform::ShownMessageBoxes();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Go on?");
  EXPECT_EQ(shown[0].caption, "Disc Porter");
  EXPECT_FALSE(shown[2].caption_given);
  EXPECT_EQ(shown[2].type & 0xF0u, MB_ICONERROR);
}

TEST(MessageBoxHeadless, CustomAnswererSeesEveryBox) {
  platform::ClearShownMessageBoxes();
  int calls = 0;
  // The answerer decides every box until it is reset with an empty function, which restores the
  // default answering for later tests.
  platform::SetMessageBoxAnswerer([&](const platform::MessageBoxRecord& box) {
    ++calls;
    return box.text == "yes please" ? IDYES : IDNO;
  });
  EXPECT_EQ(MessageBoxA(nullptr, "yes please", "c", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "no thanks", "c", MB_YESNO), IDNO);
  platform::SetMessageBoxAnswerer({});
  EXPECT_EQ(calls, 2);
}

LRESULT Msgbox_Plain_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcA(window, message, wparam, lparam);
}

// The box as a display shows it: the layer's own window, answered by a user.
class MessageBoxShown : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearShownMessageBoxes();
    // Display mode makes MessageBoxA create a real box window that has to be answered by input.
    platform::Set_Message_Box_Display(true);
    // The static makes registration run once, however many tests call SetUp.
    static const bool registered = [] {
      WNDCLASSEXA wc{};
      wc.lpfnWndProc = Msgbox_Plain_Proc;
      wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
      wc.lpszClassName = "BoxOwner";
      return RegisterClassExA(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    owner_ = CreateWindowExA(0, "BoxOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 500, 400, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    // Clears any idle hook so one left by a failed Run does not leak into the next test.
    platform::Headless_Set_Idle(nullptr);
    platform::Set_Message_Box_Display(false);
  }

  // Shows a box while `user` acts on it once it is up; the answer.
  int Run(const char* text, UINT type, std::function<void(const platform::MessageBoxRecord&)> user) {
    bool acted = false;
    // Acts only once, the first time the last recorded box has a live window; the checks run while
    // the box is up.
    platform::Headless_Set_Idle([&] {
      platform::MessageBoxRecord box;
      if (acted || !platform::Last_Message_Box(&box) || !IsWindow(box.window)) return false;
      acted = true;
      EXPECT_FALSE(IsWindowEnabled(owner_)) << "the owner waits while the box is up";
      EXPECT_EQ(GetActiveWindow(), box.window);
      user(box);
      return true;
    });
    const int answer = MessageBoxA(owner_, text, "Question", type);
    platform::Headless_Set_Idle(nullptr);
    EXPECT_TRUE(acted) << "the box never came up";
    EXPECT_TRUE(IsWindowEnabled(owner_));
    EXPECT_EQ(GetActiveWindow(), owner_);
    return answer;
  }

  static void Press(platform::Key key) { platform::Headless_Tap(key); }
  // Clicks the centre of the button with the given id, converted from box client to screen
  // coordinates; release_elsewhere lets go 60 pixels higher, off the button.
  static void Click(const platform::MessageBoxRecord& box, int id, bool release_elsewhere = false) {
    for (const platform::Message_Box_Button& b : box.buttons) {
      if (b.id != id) continue;
      POINT p{(b.place.left + b.place.right) / 2, (b.place.top + b.place.bottom) / 2};
      ClientToScreen(box.window, &p);
      platform::Headless_Pointer_Move(p.x, p.y);
      platform::Headless_Button(1, true);
      if (release_elsewhere) platform::Headless_Pointer_Move(p.x, p.y - 60);
      platform::Headless_Button(1, false);
      return;
    }
    // Reached only when the box has no button with that id.
    ADD_FAILURE() << "no button " << id;
  }

  HWND owner_ = nullptr;
};

TEST_F(MessageBoxShown, KeysAndClicksAnswerAsTheirButtons) {
  using platform::Key;
  struct Case {
    UINT type;
    std::function<void(const platform::MessageBoxRecord&)> user;
    int answer;
  };
  // Enter picks the default button; Escape gives OK on an OK box and No or Cancel otherwise; Tab
  // then Space presses the second button; WM_CLOSE answers Cancel; a release off the button does
  // nothing, so Escape answers.
  const Case cases[] = {
      {MB_OK, [](auto&) { Press(Key::Enter); }, IDOK},
      {MB_OK, [](auto&) { Press(Key::Escape); }, IDOK},
      {MB_YESNO, [](auto&) { Press(Key::Enter); }, IDYES},
      {MB_YESNO, [](auto&) { Press(Key::Escape); }, IDNO},
      {MB_YESNO, [](auto&) { Press(Key::Tab), Press(Key::Space); }, IDNO},
      {MB_YESNO, [](auto& box) { Click(box, IDNO); }, IDNO},
      {MB_OKCANCEL, [](auto&) { Press(Key::Escape); }, IDCANCEL},
      {MB_OKCANCEL, [](auto& box) { PostMessageA(box.window, WM_CLOSE, 0, 0); }, IDCANCEL},
      // A press let go away from its button does not count.
      {MB_OKCANCEL, [](auto& box) { Click(box, IDOK, true), Press(Key::Escape); }, IDCANCEL},
  };
  // Each case shows its own box; the index is streamed to name a failing case.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Run("Go on?", cases[i].type, cases[i].user), cases[i].answer) << i;
}

TEST_F(MessageBoxShown, DrawsItsTextWrappedOverTheOwnerWithItsButtons) {
  const std::string text =
      "ERROR: The program will not open more than 5 files at a time ! A second sentence makes this text far too long "
      "for one line of the box, so that it has to be wrapped.";
  platform::MessageBoxRecord seen;
  std::vector<uint32_t> pixels;
  int width = 0, height = 0;
  RECT frame{};
  Run(text.c_str(), MB_OK | MB_ICONERROR, [&](const platform::MessageBoxRecord& box) {
    seen = box;
    platform::Surface* s = platform::Window_Surface(box.window);
    ASSERT_NE(s, nullptr);
    // UpdateWindow forces the pending paint, so the surface holds the drawn box before it is
    // copied.
    UpdateWindow(box.window);
    // Copied while the box is up, as the window goes away once it is answered.
    pixels.assign(s->pixels, s->pixels + s->width * s->height);
    width = s->width;
    height = s->height;
    GetWindowRect(box.window, &frame);
    char title[32];
    GetWindowTextA(box.window, title, sizeof title);
    EXPECT_STREQ(title, "Question");
    Press(platform::Key::Enter);
  });
  EXPECT_EQ(seen.text, text);
  ASSERT_EQ(seen.buttons.size(), 1u);
  EXPECT_EQ(seen.buttons[0].label, "OK");
  // Centred over its owner (100..600 x 100..500), wholly on the screen.
  EXPECT_NEAR((frame.left + frame.right) / 2, 350, 1);
  EXPECT_NEAR((frame.top + frame.bottom) / 2, 300, 1);
  ASSERT_GT(width, 0);
  EXPECT_LT(width, 600) << "the text is wrapped, not one long line";
  // The text's ink fills three lines right of the icon; the red icon and the
  // button's label show.
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
  // Dark means red, green and blue each below 80, read from a 0xRRGGBB pixel.
  auto dark = [&](int x, int y) {
    const uint32_t p = at(x, y);
    return (p >> 16 & 0xFF) < 80 && (p >> 8 & 0xFF) < 80 && (p & 0xFF) < 80;
  };
  std::vector<int> inked_rows;
  int red = 0;
  // Only rows above the button are scanned; columns from 60 on count as text, and exact 0xC82828
  // pixels left of 60 count as the icon's red.
  for (int y = 0; y < seen.buttons[0].place.top; ++y) {
    bool inked = false;
    for (int x = 60; x < width; ++x) inked |= dark(x, y);
    if (inked) inked_rows.push_back(y);
    for (int x = 0; x < 60; ++x) red += at(x, y) == 0xC82828;
  }
  ASSERT_FALSE(inked_rows.empty());
  // Ink spanning more than two 16-pixel line heights means at least three lines.
  EXPECT_GT(inked_rows.back() - inked_rows.front(), 2 * 16);
  EXPECT_GT(red, 200);
  int label = 0;
  const RECT& b = seen.buttons[0].place;
  // A 3-pixel margin inside the button keeps its border out of the label count.
  for (int y = b.top + 3; y < b.bottom - 3; ++y)
    for (int x = b.left + 3; x < b.right - 3; ++x) label += dark(x, y);
  EXPECT_GT(label, 10);
  // The button has to fit wholly inside the surface.
  EXPECT_LE(b.bottom, height);
}

}  // namespace
