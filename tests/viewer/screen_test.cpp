// The tools window before any load and an image from a real file with its
// overlay, in real windows on a display (run under xvfb-run); the captures
// are kept in the build tree's screenshots/ folder for a person to look at.
#include <gtest/gtest.h>

#include "fixtures/screen_capture.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "convert/core/orientation.h"
#include "convert/core/pixel.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/temp_dir.h"
#include "platform/platform.h"
#include "platform/window_surface.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/overlay.h"
#include "viewer/tools_window.h"
#include "viewer_fixture.h"

namespace {

using viewer_test::Rgb;

class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display (run under xvfb-run to show windows)";
    ASSERT_TRUE(platform::Platform_Start(platform::Backend_Kind::Sdl));
  }
  void TearDown() override {
    if (std::getenv("DISPLAY")) platform::Platform_Stop();
  }
};

// The test's painter of one window, and that window's paints.
std::function<void(HWND, HDC)> painter;
HWND painted = nullptr;
int paints = 0;

LRESULT Paint_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    const bool ours = painter && window == painted;
    if (ours) painter(window, dc);
    EndPaint(window, &ps);
    if (ours) ++paints;
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

HWND Open(const char* title, int width, int height, int left) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = Paint_Proc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "ViewerScreen";
    registered = RegisterClassExA(&wc) != 0;
  }
  return CreateWindowExA(0, "ViewerScreen", title, WS_POPUP | WS_VISIBLE, left, 20, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

bool Wait_For_Paint(HWND w) {
  painted = w;
  paints = 0;
  InvalidateRect(w, nullptr, TRUE);
  return Screen_Wait_For_Paint(w, paints);
}

void Paint_Tools(HWND window, HDC) {
  Box* boxes[] = {&Box_Value, &Box_Value_Text, &Box_Color_Map, &Box_Image, &Box_Overlay, &Box_File};
  for (Box* b : boxes) b->Draw();
  Valuator_Max.Draw();
  Valuator_Min.Draw();
  Valuator_Scale.Draw();
  Valuator_Frame.Draw();
  Valuator_Speed.Draw();
  for (Button* b : {&Button_Previous, &Button_Stop, &Button_Play, &Button_Next, &Button_Open_File}) b->Draw();
  for (Button& b : Button_Overlay) b.Draw();
  Text_Message.Draw();
  Color_Bar_Draw(window, &Box_Color_Bar);
}

uint32_t At(HWND w, int x, int y) { return viewer_test::Pixel(w, x, y); }

TEST_F(Screen, ToolsWindowBeforeAnyLoad) {
  HWND w = Open("Brantholme tools", 400, 640, 20);
  ASSERT_NE(w, nullptr);
  Layout_Tools(w, 400, 640);
  ASSERT_EQ(Color_Bar_Make(w), 1);
  ASSERT_EQ(Color_Palette_Set(w), 1);
  Text_Message.Write("\x02" "Brantholme " "\x01" "2.1 Rev-9");
  painter = Paint_Tools;
  ASSERT_TRUE(Wait_For_Paint(w));
  EXPECT_TRUE(platform::Capture_Window_Png(w, Screenshot_Path("viewer_tools_start.png").c_str()));

  // The colour bar runs from black at its left end to white at its right end.
  const int bar_top = 640 - (Box_Color_Bar.y + Box_Color_Bar.height - 4);
  const int bar_y = bar_top + (Box_Color_Bar.height - 7) / 2;
  const int bar_left = Box_Color_Bar.x + 4, bar_right = bar_left + Box_Color_Bar.width - 8;
  EXPECT_LT(At(w, bar_left, bar_y), Rgb(2, 2, 2));
  EXPECT_EQ(At(w, bar_right - 1, bar_y), Rgb(255, 255, 255));
  const uint32_t middle = At(w, (bar_left + bar_right) / 2, bar_y);
  EXPECT_EQ(middle & 0xFF, (middle >> 8) & 0xFF);
  EXPECT_GT(middle & 0xFF, 100u);
  EXPECT_LT(middle & 0xFF, 160u);
  painter = nullptr;
  DestroyWindow(w);
  Color_Bar_Free();
}

// Loads the first image of a file through the pipeline, as the viewer does.
Image_Header* Load_First(const std::string& path) {
  if (Vald_Image_Format_Get(nullptr, 0, path.c_str()) <= 2) return nullptr;
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  if (!list) return nullptr;
  // Keep the first record, free the others and the list.
  Image_Header* ima = list[0];
  for (size_t i = 1; list[i]; ++i) Vald_Image_Free_Header(nullptr, list[i]);
  std::free(list);
  if (!ima) return nullptr;
  Image_Header_Orient(nullptr, ima);
  if (Vald_Image_Get_Image(nullptr, ima) <= 0) {
    Vald_Image_Free_Header(nullptr, ima);
    return nullptr;
  }
  return ima;
}

// An image window beside a tools window with its colour bar, showing `ima`
// at `zoom` (with the whole overlay when asked), as the viewer lays them out;
// Close_Shown takes both down and frees the record.
struct Shown {
  HWND tools = nullptr, image = nullptr;
  Image_Header* ima = nullptr;
};

::testing::AssertionResult Show(Image_Header* ima, const char* title, int width, int height, int zoom, bool overlay,
                                Shown* shown) {
  shown->ima = ima;
  Image_List[0] = ima;
  Image_Last = 0;
  Color_Series_Range(Image_List, Image_Last);
  shown->tools = Open("Brantholme tools", 400, 640, 20);
  Layout_Tools(shown->tools, 400, 640);
  if (Color_Bar_Make(shown->tools) != 1 || Color_Palette_Set(shown->tools) != 1)
    return ::testing::AssertionFailure() << "no colour bar or palette";
  shown->image = Open(title, width, height, 440);
  if (!shown->image) return ::testing::AssertionFailure() << "no image window";
  Image_Window = shown->image;
  Image_Zoom = zoom;
  painter = [ima, overlay](HWND window, HDC dc) {
    RECT rc{};
    GetClientRect(window, &rc);
    Image_Draw_Window(dc, &rc, ima, 0);
    if (overlay) Overlay_Draw_Window(dc, &rc, ima, 1, 1, 1, 1);
  };
  if (!Wait_For_Paint(shown->image)) return ::testing::AssertionFailure() << "the image window was not painted";
  return ::testing::AssertionSuccess();
}

void Close_Shown(Shown* shown) {
  painter = nullptr;
  if (shown->image) DestroyWindow(shown->image);
  if (shown->tools) DestroyWindow(shown->tools);
  Image_Window = nullptr;
  Image_Delete_Window();
  Color_Bar_Free();
  Vald_Image_Free_Header(nullptr, shown->ima);
  Image_List[0] = nullptr;
  Image_Last = -1;
}

TEST_F(Screen, CorpusImageAtZoomTwoWithTheWholeOverlay) {
  const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/CT_small.dcm";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
  Image_Header* ima = Load_First(path);
  ASSERT_NE(ima, nullptr);
  Shown shown;
  const ::testing::AssertionResult up = Show(ima, "Brantholme: CT_small.dcm", 400, 300, 2, true, &shown);
  if (!up) Close_Shown(&shown);
  ASSERT_TRUE(up);
  HWND w = shown.image;
  EXPECT_TRUE(platform::Capture_Window_Png(w, Screenshot_Path("viewer_ct_small_zoom2_overlay.png").c_str()));

  // 128 x 128 pixels at zoom 2: image inside 256 x 256, the button face beyond.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const uint32_t face_rgb = Rgb(face & 0xFF, (face >> 8) & 0xFF, (face >> 16) & 0xFF);
  EXPECT_EQ(At(w, 300, 150), face_rgb);
  EXPECT_EQ(At(w, 128, 280), face_rgb);
  int grey = 0;  // image pixels not under the overlay
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint32_t p = At(w, x, y);
      grey += (p & 0xFF) == (p >> 16) && (p & 0xFF) == ((p >> 8) & 0xFF) && p != 0;
    }
  EXPECT_GT(grey, 256 * 256 / 2);
  int yellow = 0, white = 0, cyan = 0;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x) {
      const uint32_t p = At(w, x, y);
      // The text's colours where the glyphs cover a pixel nearly whole (the
      // small text is anti-aliased).
      const int r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
      yellow += r >= 200 && g >= 200 && b < 80;
      cyan += r < 80 && g >= 200 && b >= 200;
      white += (y < 20 && r >= 220 && g >= 220 && b >= 220);
    }
  EXPECT_GT(yellow, 20);
  EXPECT_GT(cyan, 20);
  EXPECT_GT(white, 10);

  Close_Shown(&shown);
}

// A chest radiograph stored as MONOCHROME1 (the smallest value white): shown
// with the grey map inverted, the lungs dark beside the brighter spine, as
// the film would show them.
TEST_F(Screen, Monochrome1ChestRadiographShowsTheLungsDark) {
  const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/dicom-vendor/fuji_cr_acrnema_nometa.acr";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
  Image_Header* ima = Load_First(path);
  ASSERT_NE(ima, nullptr);
  ASSERT_STREQ(ima->g2.pix_photometric, "MONOCHROME1");
  ASSERT_EQ(ima->x, 440);
  ASSERT_EQ(ima->y, 440);
  Shown shown;
  const ::testing::AssertionResult up =
      Show(ima, "Brantholme: fuji_cr_acrnema_nometa.acr", 440, 440, 1, false, &shown);
  if (!up) Close_Shown(&shown);
  ASSERT_TRUE(up);
  HWND w = shown.image;
  EXPECT_TRUE(platform::Capture_Window_Png(w, Screenshot_Path("viewer_monochrome1_chest.png").c_str()));

  // Mean grey of a 40 x 40 square and the mean stored value under it: the
  // lung fields hold larger values than the spine between them and show
  // darker.
  auto mean_grey = [&](int x0, int y0) {
    double sum = 0;
    for (int y = y0; y < y0 + 40; ++y)
      for (int x = x0; x < x0 + 40; ++x) sum += At(w, x, y) & 0xFF;
    return sum / 1600;
  };
  auto mean_value = [&](int x0, int y0) {
    double sum = 0;
    for (int y = y0; y < y0 + 40; ++y)
      for (int x = x0; x < x0 + 40; ++x)
        sum += Image_Get_Pixel(nullptr, ima, static_cast<int16_t>(x), static_cast<int16_t>(y), 0, 0);
    return sum / 1600;
  };
  const int lung_x = 100, lung_y = 160, spine_x = 200;
  EXPECT_GT(mean_value(lung_x, lung_y), mean_value(spine_x, lung_y));
  EXPECT_LT(mean_grey(lung_x, lung_y) + 40, mean_grey(spine_x, lung_y));

  Close_Shown(&shown);
}

// A test pattern of 3 x 3 squares at the two ends of the unsigned 16-bit
// range (0 and 65535), in a data set that states its byte order (implicit VR
// little endian, with a meta header) and its sign: shown as stated, its
// top-left square black, as dcm2pnm renders it, and not inverted.
TEST_F(Screen, AFullRangeCheckerboardStartsBlackAtTheTopLeft) {
  constexpr int kSide = 96, kSquare = 32;
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2");
  w.explicit_vr = false;
  w.Grey_Image(kSide, kSide, 16, 16, false);
  std::vector<uint8_t> pixels;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const uint8_t b = (x / kSquare + y / kSquare) % 2 ? 0xFF : 0x00;
      pixels.insert(pixels.end(), {b, b});
    }
  w.Bytes(0x7FE0, 0x0010, "OW", pixels);
  Temp_Dir temp;
  const std::string file = temp.Add("checkerboard.dcm", std::string(w.bytes.begin(), w.bytes.end()));
  Image_Header* ima = Load_First(file);
  ASSERT_NE(ima, nullptr);
  Shown shown;
  const ::testing::AssertionResult up = Show(ima, "Brantholme: checkerboard.dcm", 400, 300, 2, false, &shown);
  if (!up) Close_Shown(&shown);
  ASSERT_TRUE(up);
  HWND window = shown.image;
  EXPECT_TRUE(platform::Capture_Window_Png(window, Screenshot_Path("viewer_full_range_checkerboard.png").c_str()));
  // The middle of each square at zoom 2: black where the file holds 0.
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      const uint32_t p = At(window, (column * kSquare + kSquare / 2) * 2, (row * kSquare + kSquare / 2) * 2);
      EXPECT_EQ(p, (row + column) % 2 ? Rgb(255, 255, 255) : Rgb(0, 0, 0)) << "square " << row << "," << column;
    }
  Close_Shown(&shown);

  // dcm2pnm, windowed on the values present, shows the same squares.
  if (std::system("command -v dcm2pnm >/dev/null 2>&1") != 0) return;
  const std::string peer = temp / "checkerboard.pgm";
  ASSERT_EQ(std::system(("dcm2pnm --quiet +Wm '" + file + "' '" + peer + "'").c_str()), 0);
  const std::string pgm = Temp_Dir::Read(peer);
  const std::string head = "P5\n96 96\n255\n";
  ASSERT_EQ(pgm.compare(0, head.size(), head), 0) << pgm.substr(0, 20);
  ASSERT_EQ(pgm.size(), head.size() + kSide * kSide);
  EXPECT_EQ(static_cast<uint8_t>(pgm[head.size() + kSide * (kSquare / 2) + kSquare / 2]), 0);
  EXPECT_EQ(static_cast<uint8_t>(pgm[head.size() + kSide * (kSquare / 2) + kSquare + kSquare / 2]), 255);
}

}  // namespace
