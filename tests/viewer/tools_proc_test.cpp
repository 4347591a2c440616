// The tools window's procedure: start with command-line files, the
// images-loaded message, the frame player, the wheel, the message ring and
// Escape.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "util/person_name.h"
#include "platform/headless.h"
#include "platform/input_internal.h"
#include "platform/win_commdlg.h"
#include "platform/win_msgbox.h"
#include "platform/win_shell.h"
#include "viewer/display.h"
#include "viewer/image_window.h"
#include "viewer/image_list.h"
#include "viewer/message_sink.h"
#include "viewer/tools_proc.h"
#include "viewer/tools_window.h"
#include "fixtures/screen_capture.h"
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

// Files named at start are read while the tools window is made: with the
// sink installed first (as the program starts), a file that is refused says
// why in the message area, once, and the good file after it still loads.
TEST_F(Tools_Proc, RefusalsOfTheStartFilesReachTheMessageAreaOnce) {
  DestroyWindow(tools);
  Pump();
  const uint32_t saved_warning = Warning_Kind, saved_error = Error_Kind;
  Warning_Kind = Error_Kind = KIND_WARNING;
  const std::string header = temp.Add("pet.hv",
                                      "!INTERFILE :=\nname of data file := pet.v\n!number format := float\n"
                                      "!number of bytes per pixel := 4\n!matrix size [1] := 2\n!matrix size [2] := 2\n"
                                      "!END OF INTERFILE :=\n");
  temp.Add("pet.v", std::string(16, '\0'));
  std::vector<std::string> start = {header, files[0]};
  std::vector<char*> names;
  for (std::string& f : start) names.push_back(f.data());
  names.push_back(nullptr);
  Error_Callback = Sink_Message;
  Error_Window = nullptr;
  tools = CreateWindowExA(WS_EX_ACCEPTFILES, "Tools", "tools", WS_POPUP | WS_VISIBLE, 0, 0, 400, 640, nullptr, nullptr,
                          nullptr, names.data());
  ASSERT_NE(tools, nullptr);
  EXPECT_EQ(Error_Window, tools);  // set by the window's creation, before the files are read
  Pump();
  Warning_Kind = saved_warning;
  Error_Kind = saved_error;
  EXPECT_EQ(Image_Last, 0);
  std::vector<std::string> area;
  for (int i = 0; i < Text_Message.Line_Count(); ++i) area.push_back(Line(i));
  auto count = [&](const std::string& part) {
    int n = 0;
    for (const std::string& l : area) n += l.find(part) != std::string::npos;
    return n;
  };
  EXPECT_EQ(count("unsupported pixel size (float) in Interfile header"), 1);
  EXPECT_EQ(count("\xF1\x04" "ERROR:\x02 Unable to read image header !"), 1);
  EXPECT_EQ(count("file: \x01" + header), 1);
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

// A click quicker than the program (press and release queued together) on
// each arrow of the message area's two sliders steps the text by one step,
// shown at once; steps the other way come back to the start.
TEST_F(Tools_Proc, QuickClicksOnTheMessageAreaArrowsScrollIt) {
  for (int i = 0; i < 60; ++i)
    Error_Fct(tools, KIND_REPORT, "line %02d of a message that is far too long to be seen whole in the message area", i);
  Pump();
  Sliders& up_down = Text_Message.vertical_slider;
  Sliders& sideways = Text_Message.horizontal_slider;
  ASSERT_EQ(up_down.flags & TOOLS_INACTIVE, 0u);
  ASSERT_EQ(sideways.flags & TOOLS_INACTIVE, 0u);
  // The lines' area, beside the vertical slider and above the horizontal one.
  auto text_pixels = [&] {
    std::vector<uint32_t> pixels;
    for (int y = 640 - (up_down.y + up_down.height - 2); y < 640 - (sideways.y + sideways.height + 2); ++y)
      for (int x = up_down.x + up_down.width + 2; x < Text_Message.x + Text_Message.width - 4; ++x)
        pixels.push_back(viewer_test::Pixel(tools, x, y));
    return pixels;
  };
  // Widget coordinates count y upwards from the client area's bottom.
  auto quick_click = [&](int x, int y) {
    POINT p{x, 640 - 1 - y};
    ClientToScreen(tools, &p);
    platform::Headless_Pointer_Move(p.x, p.y);
    Pump();
    platform::Headless_Button(1, true);
    platform::Headless_Button(1, false);
    Pump();
  };
  struct Arrow {
    const char* name;
    Sliders* slider;
    bool far_end;  // the top or right arrow, which steps forward
  };
  for (const Arrow& a : {Arrow{"up", &up_down, true}, Arrow{"down", &up_down, false}, Arrow{"right", &sideways, true},
                         Arrow{"left", &sideways, false}}) {
    Sliders& s = *a.slider;
    const bool vertical = s.flags & TOOLS_VERTICAL;
    const int along = vertical ? s.height : s.width, inset = a.far_end ? along - 3 : 2;
    const float before = s.position;
    const std::vector<uint32_t> shown = text_pixels();
    quick_click(vertical ? s.x + s.width / 2 : s.x + inset, vertical ? s.y + inset : s.y + s.height / 2);
    EXPECT_FLOAT_EQ(s.position, before + (a.far_end ? s.step : -s.step)) << a.name;
    EXPECT_NE(text_pixels(), shown) << a.name << ": the text moved on the screen";
  }
  EXPECT_FLOAT_EQ(up_down.position, 0);
  EXPECT_FLOAT_EQ(sideways.position, 0);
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

// Pixel Aspect Ratio 4\3 (vertical : horizontal) without spacings: rows are
// drawn 4/3 as tall as columns are wide, and the read-out names the pixel the
// drawing shows under the pointer, fitted and zoomed with the view panned.
TEST_F(Tools_Proc, AspectRatioDrawsRowsTallerAndTheReadOutFollowsTheDrawing) {
  constexpr int kX = 60, kY = 45;
  // A checkerboard (dark 0..529, bright 2000..2529) whose values name their pixel.
  auto value = [](int c, int r) { return ((c + r) % 2) * 2000 + r * 10 + c; };
  Dicom_Writer w = viewer_test::Grey_Image_Writer(9);
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.US(0x0028, 0x0010, kY);
  w.US(0x0028, 0x0011, kX);
  w.Text(0x0028, 0x0034, "IS", "4\\3");
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  w.US(0x0028, 0x0102, 15);
  w.US(0x0028, 0x0103, 0);
  std::vector<uint8_t> pixels;
  for (int r = 0; r < kY; ++r)
    for (int c = 0; c < kX; ++c) {
      pixels.push_back(static_cast<uint8_t>(value(c, r)));
      pixels.push_back(static_cast<uint8_t>(value(c, r) >> 8));
    }
  w.Bytes(0x7FE0, 0x0010, "OW", pixels);
  const std::string file = temp.Add("aspect.dcm", std::string(w.bytes.begin(), w.bytes.end()));
  ASSERT_TRUE(platform::Drop_Files(Image_Window, POINT{5, 5}, {file}));
  Pump();
  ASSERT_EQ(Image_Last, 3);
  Image_Header* ima = Image_List[Image_Current];
  ASSERT_EQ(ima->x, kX);
  ASSERT_FLOAT_EQ(Image_Pixel_Aspect(ima), 4.0f / 3);

  auto bright = [](uint32_t p) { return (p & 0xFF) > 128; };
  // Mean run of one checker square along a screen line, from its first to its
  // last change of shade.
  auto mean_run = [&](bool down, int at, int length) {
    int first = -1, last = -1, changes = 0;
    bool before = bright(viewer_test::Pixel(Image_Window, down ? at : 0, down ? 0 : at));
    for (int i = 1; i < length; ++i) {
      const bool now = bright(viewer_test::Pixel(Image_Window, down ? at : i, down ? i : at));
      if (now == before) continue;
      before = now;
      if (first < 0) first = i;
      last = i;
      ++changes;
    }
    return changes > 1 ? static_cast<double>(last - first) / (changes - 1) : 0.0;
  };
  struct View {
    float zoom;
    float pan_x, pan_y;
  };
  RECT rc{};
  GetClientRect(Image_Window, &rc);
  const float fitted = Image_Zoom;
  EXPECT_FLOAT_EQ(fitted, std::min(rc.right / float(kX), rc.bottom / (kY * 4.0f / 3)));
  for (const View& v : {View{fitted, 0, 0}, View{16, 10, 7}}) {
    Image_Zoom = v.zoom;
    Image_Scale_Image(Image_Window, ima);
    Valuator_Pan_X.value = v.pan_x;
    Valuator_Pan_Y.value = v.pan_y;
    InvalidateRect(Image_Window, nullptr, TRUE);
    UpdateWindow(Image_Window);
    const float row_height = v.zoom * 4 / 3;
    const int shown_w = std::min<int>(rc.right - 20, static_cast<int>((kX - v.pan_x) * v.zoom));
    const int shown_h = std::min<int>(rc.bottom - 20, static_cast<int>((kY - v.pan_y) * row_height));
    const double across = mean_run(false, static_cast<int>(row_height / 2), shown_w);
    const double down = mean_run(true, static_cast<int>(v.zoom / 2), shown_h);
    EXPECT_NEAR(across, v.zoom, 0.5) << v.zoom;
    EXPECT_NEAR(down, row_height, 0.5) << v.zoom;

    for (const POINT pixel : {POINT{12, 21}, POINT{25, 30}, POINT{13, 8}}) {
      const int x = static_cast<int>((pixel.x - v.pan_x + 0.5f) * v.zoom);
      const int y = static_cast<int>((pixel.y - v.pan_y + 0.5f) * row_height);
      if (x >= shown_w || y >= shown_h) continue;
      Point_Image_At(x, y);
      const std::string want = "pix:" + std::to_string(pixel.x) + "x" + std::to_string(pixel.y) +
                               "  value:" + std::to_string(value(pixel.x, pixel.y)) + "  pos: undefined";
      EXPECT_EQ(Box_Value_Buffer, want) << "zoom " << v.zoom << " at " << x << "," << y;
      // The screen shows that pixel's shade there.
      EXPECT_EQ(bright(viewer_test::Pixel(Image_Window, x, y)), (pixel.x + pixel.y) % 2 == 1);
    }
    if (v.zoom == fitted) {
      EXPECT_TRUE(platform::Capture_Window_Png(Image_Window, Screenshot_Path("viewer_aspect_4x3.png").c_str()));
    }
  }
  // dcm2pnm, windowed on the values present, scaling the columns to 240
  // pixels and the rows by the pixel aspect ratio, renders the file as tall
  // as it is wide (45 rows of 4/3 beside 60 columns).
  if (std::system("command -v dcm2pnm >/dev/null 2>&1") != 0) return;
  const std::string peer = Screenshot_Path("viewer_aspect_4x3_dcm2pnm.png");
  std::filesystem::remove(peer);
  ASSERT_EQ(std::system(("dcm2pnm --quiet +on +Wm +Sxv 240 '" + file + "' '" + peer + "'").c_str()), 0);
  std::ifstream png(peer, std::ios::binary);
  unsigned char head[24] = {};
  png.read(reinterpret_cast<char*>(head), sizeof head);
  auto be32 = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
  EXPECT_EQ(be32(16), 240);  // IHDR width and height
  EXPECT_EQ(be32(20), 240 * kY * 4 / (3 * kX));
}

// A 2 x 2 dose grid of unsigned 32-bit pixels (bits stored 32, high bit 31):
// the read-out shows each pixel's stored value.
TEST_F(Tools_Proc, ReadOutOfUnsignedThirtyTwoBitPixelsIsTheStoredValue) {
  const uint32_t stored[4] = {1138000u, 1251000u, 796000u, 1139000u};
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.481.2");
  w.Text(0x0008, 0x0060, "CS", "RTDOSE");
  w.Text(0x0010, 0x0010, "PN", "Test^Pat");  // sorted after the three others of the patient
  w.Text(0x0020, 0x0013, "IS", "9");
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 32);
  w.US(0x0028, 0x0101, 32);
  w.US(0x0028, 0x0102, 31);
  w.US(0x0028, 0x0103, 0);
  std::vector<uint8_t> pixels;
  for (uint32_t v : stored)
    for (int b = 0; b < 4; ++b) pixels.push_back(static_cast<uint8_t>(v >> (8 * b)));
  w.Bytes(0x7FE0, 0x0010, "OW", pixels);
  const std::string dose = temp.Add("dose.dcm", std::string(w.bytes.begin(), w.bytes.end()));
  ASSERT_TRUE(platform::Drop_Files(Image_Window, POINT{5, 5}, {dose}));
  Pump();
  ASSERT_EQ(Image_Last, 3);
  const Image_Header* ima = Image_List[Image_Current];
  ASSERT_EQ(ima->g2.pix_type, PIX_UINT32);
  EXPECT_EQ(ima->g2.pix_min, 796000);
  EXPECT_EQ(ima->g2.pix_max, 1251000);
  const int right = static_cast<int>(Image_Zoom * 1.5f), bottom = right;  // inside pixel (1, 1)
  const struct {
    int x, y;
    const char* text;
  } rows[] = {
      {0, 0, "pix:0x0  value:1138000  pos: undefined"},
      {right, 0, "pix:1x0  value:1251000  pos: undefined"},
      {0, bottom, "pix:0x1  value:796000  pos: undefined"},
      {right, bottom, "pix:1x1  value:1139000  pos: undefined"},
  };
  for (const auto& r : rows) {
    Point_Image_At(r.x, r.y);
    EXPECT_STREQ(Box_Value_Buffer, r.text);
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

// A drag in the image window pans the picture by the pointer's whole way,
// also when the press, the moves and the release have all come before the
// window handles the press (a busy machine): each step counts from the point
// of its own message, not from where the pointer is by the time it is
// handled.
TEST_F(Tools_Proc, ADragPansByThePointersWholeWayWhenItsEventsComeTogether) {
  ASSERT_NE(Image_Window, nullptr);
  const float zoom = Image_Zoom;
  Image_Zoom = 4;
  Image_Scale_Image(Image_Window, Image_List[Image_Current]);
  Pump();
  RECT rc{};
  GetClientRect(Image_Window, &rc);
  POINT start{rc.right / 2, rc.bottom / 2};
  ClientToScreen(Image_Window, &start);
  platform::detail::Input_Pointer_Move(start);
  Pump();
  const float x0 = Valuator_Pan_X.value, y0 = Valuator_Pan_Y.value;
  // Up and to the left by 16 x 8 screen pixels, in four steps.
  platform::detail::Input_Button(1, true);
  for (int k = 1; k <= 4; ++k) platform::detail::Input_Pointer_Move(POINT{start.x - 4 * k, start.y - 2 * k});
  platform::detail::Input_Button(1, false);
  Pump();
  EXPECT_EQ(Pan_Dragging, 0);
  const float rows = Image_Pixel_Aspect(Image_List[Image_Current]);
  EXPECT_FLOAT_EQ(Valuator_Pan_X.value, x0 + 16 / Image_Zoom);
  EXPECT_FLOAT_EQ(Valuator_Pan_Y.value, y0 + 8 / (Image_Zoom * rows));
  Image_Zoom = zoom;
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
