// The tools window's procedure: start with command-line files, the
// images-loaded message, the frame player, the wheel, the message ring and
// Escape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/person_name.h"
#include "platform/headless.h"
#include "platform/win_commdlg.h"
#include "platform/win_msgbox.h"
#include "platform/win_shell.h"
#include "viewer/display.h"
#include "viewer/image_window.h"
#include "viewer/image_list.h"
#include "viewer/message_sink.h"
#include "viewer/tools_proc.h"
#include "viewer/tools_window.h"
#include "viewer_fixture.h"

namespace {

using viewer_test::Pump;

// The tools window of class "Tools" started on three files, with a stand-in
// image window class that only paints.
class Tools_Proc : public ::testing::Test {
 protected:
  Temp_Dir temp;
  HWND tools = nullptr;
  std::vector<std::string> files;
  void SetUp() override {
    static bool registered = false;
    if (!registered) {
      WNDCLASSEXA wc{};
      wc.lpfnWndProc = Proc_Tools;
      wc.lpszClassName = "Tools";
      RegisterClassExA(&wc);
      wc.lpfnWndProc = Proc_Image;
      wc.lpszClassName = "Brantholme";
      RegisterClassExA(&wc);
      registered = true;
    }
    Error_Callback = Sink_Message;
    for (int i : {3, 1, 2}) files.push_back(viewer_test::Write_Frames(temp, "i" + std::to_string(i) + ".dcm", 1, 8, i));
    std::vector<char*> names;
    for (std::string& f : files) names.push_back(f.data());
    names.push_back(nullptr);
    tools = CreateWindowExA(WS_EX_ACCEPTFILES, "Tools", "tools", WS_POPUP | WS_VISIBLE, 0, 0, 400, 640, nullptr,
                            nullptr, nullptr, names.data());
    ASSERT_NE(tools, nullptr);
    Error_Window = tools;
    Pump();
  }
  void TearDown() override {
    if (IsWindow(tools)) DestroyWindow(tools);
    Pump();
    Image_Window = nullptr;
    Error_Callback = nullptr;
    Error_Window = nullptr;
    Image_Playing = 0;
  }
  static std::string Line(int back = 0) {
    const char* line = Text_Message.lines ? Text_Message.lines[back] : nullptr;
    return line ? line : "";
  }
  // Client coordinates (y down) of a widget's middle.
  LPARAM Middle(const Tools& t) const {
    return MAKELPARAM(t.x + t.width / 2, 640 - 1 - (t.y + t.height / 2));
  }
  void Click(const Tools& t) { SendMessageA(tools, WM_LBUTTONDOWN, 0, Middle(t)); }
};

TEST_F(Tools_Proc, StartReadsTheFilesAndTheLoadedMessageEnablesTheControls) {
  EXPECT_EQ(Image_Last, 2);
  EXPECT_EQ(Image_Current, 2);
  EXPECT_EQ(Image_List[2]->g1.image_num, 3u);  // the last in sorted order
  bool total = false;
  for (int i = 0; i < 12; ++i) total |= Line(i) == "\x02total:\x01 3 images in memory";
  EXPECT_TRUE(total);
  EXPECT_EQ(Button_Overlay[0].flags, 0u);
  EXPECT_EQ(Button_Play.flags, 0u);
  EXPECT_EQ(Valuator_Frame.flags, 0u);
  EXPECT_EQ(Valuator_Scale.flags, VALUATOR_LOG10);
  EXPECT_FLOAT_EQ(Valuator_Frame.maximum, 3);
  EXPECT_FLOAT_EQ(Valuator_Frame.value, 3);
  ASSERT_NE(Image_Window, nullptr);
  EXPECT_NE(bmiBitmap[2], nullptr);
}

TEST_F(Tools_Proc, PlayShowsSpeedTicksWrapAndStopRestores) {
  Click(Button_Play);
  EXPECT_EQ(Image_Playing, 1);
  EXPECT_EQ(Valuator_Speed.flags, 0u);
  EXPECT_EQ(Valuator_Frame.flags, 3u);
  EXPECT_EQ(Button_Next.flags, 0x23u);
  SendMessageA(tools, WM_TIMER, TIMER_PLAY, 0);
  EXPECT_EQ(Image_Current, 0);  // from the last back to the first
  SendMessageA(tools, WM_TIMER, TIMER_PLAY, 0);
  EXPECT_EQ(Image_Current, 1);
  Click(Button_Stop);
  EXPECT_EQ(Image_Playing, 0);
  EXPECT_EQ(Valuator_Speed.flags, 3u);
  EXPECT_EQ(Valuator_Frame.flags, 0u);
  EXPECT_EQ(Button_Next.flags, 0u);
  EXPECT_FLOAT_EQ(Valuator_Frame.value, 2);
  Click(Button_Next);
  Click(Button_Next);
  EXPECT_EQ(Image_Current, 0);
}

TEST_F(Tools_Proc, PlayerPeriods) {
  const struct {
    float speed;
    int ms;
  } rows[] = {{10, 100}, {30, 33}, {1, 1000}, {3, 333}};
  for (const auto& r : rows) EXPECT_EQ(Player_Period(r.speed), r.ms) << r.speed;
}

TEST_F(Tools_Proc, TwoHalfNotchesStepTheFrameUnderThePointer) {
  const LPARAM at = Middle(Valuator_Frame);  // the window stands at the screen's origin
  const WPARAM back = static_cast<WPARAM>(static_cast<uint16_t>(-60)) << 16;  // half a notch towards the user
  SendMessageA(tools, WM_MOUSEWHEEL, back, at);
  EXPECT_EQ(Image_Current, 2);
  EXPECT_EQ(Wheel_Delta_Sum, -60);
  SendMessageA(tools, WM_MOUSEWHEEL, back, at);
  EXPECT_EQ(Wheel_Delta_Sum, 0);
  EXPECT_FLOAT_EQ(Valuator_Frame.value, 2);
  EXPECT_EQ(Image_Current, 1);
}

TEST_F(Tools_Proc, RingTextsReachTheMessageAreaAndEscapeEndsBothWindows) {
  Error_Fct(tools, KIND_THREAD, "from %s", "elsewhere");
  Pump();
  EXPECT_EQ(Line(), "from elsewhere");
  HWND image = Image_Window;
  SendMessageA(tools, WM_KEYDOWN, 27, 0);
  Pump();
  EXPECT_FALSE(IsWindow(tools));
  EXPECT_FALSE(IsWindow(image));
  EXPECT_EQ(Image_Last, -1);
  EXPECT_EQ(Image_List[0], nullptr);
}

// Puts the system pointer on a client point of the image window and moves it there.
void Point_Image_At(int x, int y) {
  POINT p{x, y};
  ClientToScreen(Image_Window, &p);
  platform::Headless_Pointer_Move(p.x, p.y);
  SendMessageA(Image_Window, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
}

TEST_F(Tools_Proc, ImageWindowReadOutClampsAndFormatsByPixelKind) {
  ASSERT_NE(Image_Window, nullptr);
  Image_Header* ima = Image_List[Image_Current];
  RECT rc{};
  GetClientRect(Image_Window, &rc);
  EXPECT_FLOAT_EQ(Image_Zoom, std::min(rc.right, rc.bottom) / 2.0f);  // fitted at creation
  Point_Image_At(rc.right - 1, rc.bottom - 1);
  EXPECT_STREQ(Box_Value_Buffer, "pix:1x1  value:1  pos: undefined");
  Point_Image_At(rc.right + 40, -3);  // beyond the right edge, above the top
  EXPECT_STREQ(Box_Value_Buffer, "pix:1x0  value:10  pos: undefined");

  ima->g1.spacing = Vect{0.5f, 0.5f, 1};
  ima->g1.org = Vect{10, 20, 30};
  ima->g1.orient_h = Vect{1, 0, 0};
  ima->g1.orient_v = Vect{0, 1, 0};
  struct Row {
    float scale;
    const char* text;
  };
  const Row rows[] = {
      {1, "pix:1x0  value:10  pos:   10.50   20.00   30.00"},
      {0.5f, "pix:1x0  value:5.00  pos:   10.50   20.00   30.00"},
      {0.001f, "pix:1x0  value:0.010000  pos:   10.50   20.00   30.00"},
  };
  for (const Row& r : rows) {
    ima->g2.pix_scale = r.scale;
    Point_Image_At(rc.right - 1, 0);
    EXPECT_STREQ(Box_Value_Buffer, r.text) << r.scale;
  }
}

// A press on the frame valuator shows the image whole: its palette and the
// image window's layout for the zoom (which places the pan valuators) are
// made again, not only its bitmap.
TEST_F(Tools_Proc, FramePressLaysTheImageWindowOutAgain) {
  ASSERT_NE(Image_Window, nullptr);
  Valuator_Pan_X.width = 3;
  Click(Valuator_Frame);
  EXPECT_EQ(Image_Current, 1);
  RECT rc{};
  GetClientRect(Image_Window, &rc);
  EXPECT_EQ(Valuator_Pan_X.width, rc.right - Tools_Slider_Size - 1);
  SendMessageA(tools, WM_LBUTTONUP, 0, Middle(Valuator_Frame));
}

// A press on a pan valuator of the image window keeps the pointer on that
// valuator until the button is released.
TEST_F(Tools_Proc, PanValuatorPressConfinesThePointer) {
  ASSERT_NE(Image_Window, nullptr);
  Image_Zoom = 1000;  // the image overflows the window: both pan valuators show
  Image_Scale_Image(Image_Window, Image_List[Image_Current]);
  RECT rc{};
  GetClientRect(Image_Window, &rc);
  const Valuator& v = Valuator_Pan_X;
  ASSERT_EQ(v.flags & TOOLS_INACTIVE, 0u);
  SendMessageA(Image_Window, WM_LBUTTONDOWN, 0, MAKELPARAM(v.x + v.width / 2, rc.bottom - 1 - (v.y + v.height / 2)));
  POINT top_left{v.x, rc.bottom - (v.y + v.height)}, bottom_right{v.x + v.width, rc.bottom - v.y};
  ClientToScreen(Image_Window, &top_left);
  ClientToScreen(Image_Window, &bottom_right);
  RECT clip{};
  GetClipCursor(&clip);
  EXPECT_EQ(clip.left, top_left.x);
  EXPECT_EQ(clip.top, top_left.y);
  EXPECT_EQ(clip.right, bottom_right.x);
  EXPECT_EQ(clip.bottom, bottom_right.y);
  EXPECT_EQ(Pan_Dragging, 0);
  SendMessageA(Image_Window, WM_LBUTTONUP, 0, 0);
  GetClipCursor(&clip);
  EXPECT_EQ(clip.right, GetSystemMetrics(SM_CXSCREEN));
}

TEST_F(Tools_Proc, ImageWindowRightClickCyclesAndTheTitleNamesThePatient) {
  ASSERT_NE(Image_Window, nullptr);
  std::vector<int> shown;
  for (int i = 0; i < 4; ++i) {
    SendMessageA(Image_Window, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5));
    shown.push_back(Image_Current);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0}));
  EXPECT_FLOAT_EQ(Valuator_Frame.value, 1);
  Pump();
  char title[128] = "";
  GetWindowTextA(Image_Window, title, sizeof title);
  EXPECT_STREQ(title, "Brantholme: Test, Pat");
}

TEST_F(Tools_Proc, OpenFileLoadsTheChosenFilesAndDroppedFilesOnTheImageWindowLoadTheSame) {
  const std::string a = viewer_test::Write_Frames(temp, "a.dcm", 1, 8, 7);
  const std::string b = viewer_test::Write_Frames(temp, "b.dcm", 1, 8, 8);
  platform::Clear_File_Chooser();
  platform::Queue_File_Chooser_Answer({a});
  Click(Button_Open_File);
  Pump();
  ASSERT_EQ(platform::File_Chooser_Requests().size(), 1u);
  EXPECT_TRUE(platform::File_Chooser_Requests()[0].multiple);
  EXPECT_EQ(Image_Last, 3);
  EXPECT_EQ(Image_List[Image_Current]->g1.image_num, 7u);  // the last sorted image is shown

  ASSERT_TRUE(platform::Drop_Files(Image_Window, POINT{5, 5}, {b}));
  Pump();
  EXPECT_EQ(Image_Last, 4);
  EXPECT_EQ(Image_List[Image_Current]->g1.image_num, 8u);
  EXPECT_EQ(platform::Open_Drop_Count(), 0u);
  // A further file is refused with five images loaded; the loaded message still comes.
  platform::ClearShownMessageBoxes();
  ASSERT_TRUE(platform::Drop_Files(tools, POINT{5, 5}, {a}));
  Pump();
  EXPECT_EQ(Image_Last, 4);
  ASSERT_EQ(platform::ShownMessageBoxes().size(), 1u);  // an error: a box
  EXPECT_EQ(platform::ShownMessageBoxes()[0].text, "ERROR: The program will not open more than 5 files at a time !");
  bool total = false;
  for (int i = 0; i < 12; ++i) total |= Line(i) == "\x02total:\x01 5 images in memory";
  EXPECT_TRUE(total);
}

}  // namespace
