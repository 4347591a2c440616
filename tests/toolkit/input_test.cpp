/*
 * Sends key and mouse input through the headless platform backend to a test window whose procedure
 * passes every key and character message to Tools_Get_Key and keeps the non-zero codes. Each
 * sequence is fed one platform event at a time, with a pump after each, so the toolkit reads
 * modifier and lock state as each message arrives. The code list and the close counter are globals
 * shared by the window procedure and the tests, so Run and Chord clear the codes and
 * Tools_Key_Swallow before each sequence.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "tools/input.h"
#include "toolkit_fixture.h"

namespace {

using platform::Key;

// Filled by Key_Proc with each non-zero code and returned by Run and Chord.
std::vector<Tools_Key> codes;
// Counts WM_CLOSE messages; the procedure answers them with 0 and never passes them on, so the
// window stays open.
int closes = 0;

LRESULT Key_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_SYSCHAR: {
      const Tools_Key code = Tools_Get_Key(window, message, wparam, lparam);
      // A zero code means the message produced nothing to report, such as a swallowed character,
      // so nothing is recorded.
      if (code != 0) codes.push_back(code);
      return 0;
    }
    case WM_CLOSE: ++closes; return 0;
    default: return toolkit_test::Plain_Proc(window, message, wparam, lparam);
  }
}

using toolkit_test::Pump;

// One step of a key sequence: a key pressed (true) or released (false).
struct Step {
  Key key;
  bool down;
};

class Keys : public ::testing::Test {
 protected:
  HWND window = nullptr;
  void SetUp() override {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = Key_Proc;
    wc.lpszClassName = "ToolkitKeys";
    RegisterClassExA(&wc);
    window = CreateWindowExA(0, "ToolkitKeys", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                             nullptr);
    SetFocus(window);
    // Handles the creation and focus messages before any key is sent.
    Pump();
  }
  void TearDown() override {
    DestroyWindow(window);
    // NumLock is backend-wide state; turning it off keeps one case's setting out of the next test.
    platform::Headless_Set_Num_Lock(false);
  }
  // The non-zero codes of a sequence, with the state read as each message arrives.
  std::vector<Tools_Key> Run(std::initializer_list<Step> steps) {
    codes.clear();
    // A swallow left over from an earlier sequence would drop this sequence's first character.
    Tools_Key_Swallow = 0;
    for (const Step& s : steps) {
      platform::Headless_Key(s.key, s.down);
      // Pumping after every event lets each message be handled while the backend's key state still
      // matches that moment.
      Pump();
    }
    return codes;
  }
  // A key tapped while the modifiers are held.
  std::vector<Tools_Key> Chord(std::initializer_list<Key> held, Key key) {
    codes.clear();
    Tools_Key_Swallow = 0;
    for (Key k : held) {
      platform::Headless_Key(k, true);
      Pump();
    }
    platform::Headless_Key(key, true);
    Pump();
    platform::Headless_Key(key, false);
    Pump();
    // Modifiers are released after the key, so their releases come last; the expected lists hold
    // no code for them.
    for (Key k : held) {
      platform::Headless_Key(k, false);
      Pump();
    }
    return codes;
  }
};

TEST_F(Keys, PlatformKeysBecomeToolkitCodes) {
  struct Case {
    const char* what;
    bool num_lock;
    std::initializer_list<Key> held;
    Key key;
    std::vector<Tools_Key> expected;
  } cases[] = {
      {"dedicated Home", false, {}, Key::Home, {0x824}},
      {"dedicated Delete", false, {}, Key::Delete, {0x82E}},
      {"keypad 7, NumLock off", false, {}, Key::Keypad7, {0x1067}},
      {"keypad 7, NumLock on", true, {}, Key::Keypad7, {0x2067}},
      {"keypad 5, NumLock off", false, {}, Key::Keypad5, {0x1065}},
      {"keypad 3, NumLock off", false, {}, Key::Keypad3, {0x1063}},
      {"keypad period, NumLock off", false, {}, Key::KeypadPeriod, {0x102E}},
      {"keypad plus (its character dropped)", false, {}, Key::KeypadPlus, {0x106B}},
      {"keypad divide", false, {}, Key::KeypadDivide, {0x106F}},
      {"keypad Enter", false, {}, Key::KeypadEnter, {0x100D}},
      {"Enter", false, {}, Key::Enter, {13}},
      {"Backspace", false, {}, Key::Backspace, {8}},
      {"F1", false, {}, Key::F1, {0x870}},
      {"Scroll Lock", false, {}, Key::ScrollLock, {0x891}},
      {"Print Screen (on release)", false, {}, Key::PrintScreen, {0x82A}},
      {"letter a (its character)", false, {}, Key::A, {97}},
      {"digit 5 (key-down only)", false, {}, Key::Digit5, {53}},
      {"Shift+A", false, {Key::LeftShift}, Key::A, {16, 0x100, 65}},
      {"Ctrl+A", false, {Key::LeftCtrl}, Key::A, {17, 0x241}},
      {"Ctrl+5", false, {Key::LeftCtrl}, Key::Digit5, {17, 0x235}},
      {"Shift+Home", false, {Key::LeftShift}, Key::Home, {16, 0x924}},
      {"Alt+keypad 3", false, {Key::LeftAlt}, Key::Keypad3, {18, 0x1463}},
      {"Alt+keypad 0", false, {Key::LeftAlt}, Key::Keypad0, {18, 0x1460}},
      {"Alt+keypad divide", false, {Key::LeftAlt}, Key::KeypadDivide, {18, 0x146F}},
      {"Alt+F4", false, {Key::LeftAlt}, Key::F4, {18, 0xC73}},
      {"Alt+Enter", false, {Key::LeftAlt}, Key::Enter, {18, 0x40D}},
      {"Alt+keypad Enter", false, {Key::LeftAlt}, Key::KeypadEnter, {18, 0x140D}},
      {"Alt+X", false, {Key::LeftAlt}, Key::X, {18, 0x458}},
  };
  for (const Case& c : cases) {
    // Only the keypad 7 case runs with NumLock on, which gives 0x2067 where NumLock off gives
    // 0x1067.
    platform::Headless_Set_Num_Lock(c.num_lock);
    EXPECT_EQ(Chord(c.held, c.key), c.expected) << c.what;
  }
}

TEST_F(Keys, EscapeAsACharacterAsksTheWindowToClose) {
  closes = 0;
  // The Escape tap yields no code at all, only one close request.
  EXPECT_EQ(Chord({}, Key::Escape), std::vector<Tools_Key>{});
  EXPECT_EQ(closes, 1);
  // Escape's character passed straight to Tools_Get_Key also returns 0 and, once pumped, brings
  // the count to 2.
  EXPECT_EQ(Tools_Get_Key(window, WM_CHAR, 27, 0), 0);
  Pump();
  EXPECT_EQ(closes, 2);
}

TEST_F(Keys, SwallowDropsOnlyTheNextCharacter) {
  // Ctrl+A leaves its character swallowed; a later plain key shows again.
  EXPECT_EQ(Run({{Key::LeftCtrl, true}, {Key::A, true}, {Key::A, false}, {Key::LeftCtrl, false}, {Key::B, true},
                 {Key::B, false}}),
            (std::vector<Tools_Key>{17, 0x241, 98}));
  // The swallow does not outlive the one character it dropped, so the later B still appears.
  EXPECT_EQ(Tools_Key_Swallow, 0);
  // A message that is not a key message gives 0.
  EXPECT_EQ(Tools_Get_Key(window, WM_MOUSEMOVE, 0, 0), 0);
}

// As the messages handled so far leave them.
TEST_F(Keys, ButtonsAndModifiersAreReadAsTheyStand) {
  // Buttons are numbered from 1, and button 4 is read in the same way.
  platform::Headless_Button(1, true);
  Pump();
  EXPECT_EQ(Tools_Get_Mouse_Button(1), 1);
  EXPECT_EQ(Tools_Get_Mouse_Button(2), 0);
  EXPECT_EQ(Tools_Get_Mouse_Button(3), 0);
  platform::Headless_Button(1, false);
  platform::Headless_Button(4, true);
  Pump();
  EXPECT_EQ(Tools_Get_Mouse_Button(1), 0);
  EXPECT_EQ(Tools_Get_Mouse_Button(4), 1);
  platform::Headless_Button(4, false);
  Pump();

  platform::Headless_Key(Key::RightCtrl, true);
  Pump();
  // With Right Ctrl down, the codes 17, 32, 162 and 163 all read non-zero, while 16, 18 and 20
  // stay 0.
  for (int k : {17, 32, 162, 163}) EXPECT_NE(Tools_Get_Modifier(k), 0) << k;
  for (int k : {16, 18, 20}) EXPECT_EQ(Tools_Get_Modifier(k), 0) << k;
  platform::Headless_Key(Key::RightCtrl, false);
  Pump();
  EXPECT_EQ(Tools_Get_Modifier(17), 0);
}

}  // namespace
