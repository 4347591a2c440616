// Times the viewer's display of one image: building the display bitmap of a
// 16-bit grey record through the grey map, and drawing it stretched onto a
// 1024 x 1024 client, for 512 x 512, 1024 x 1024 and 2048 x 2048 records.
// Prints the minimum and median time of each step over five repeats of
// `rounds` builds and draws, and the frames/s of both together at the
// median (a Color Map move, made before each build, rebuilds and redraws). The
// 2048 x 2048 record is shown at half size: its build should cost about what
// the 1024 x 1024 one at full size does.
//
//   display_bitmap_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "platform/win_user.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/tools_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

Image_Header* Ramp_Record(int size) {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = ima->y = static_cast<uint16_t>(size);
  ima->g2.pix_type = PIX_INT16;
  ima->g2.pix_plane = 1;
  ima->g2.pix_store = ima->g2.pix_size = 16;
  ima->g2.pix_high_bit = 15;
  ima->g2.pix_sign = 1;
  auto* data = static_cast<int16_t*>(std::malloc(static_cast<size_t>(size) * size * 2));
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) data[static_cast<size_t>(y) * size + x] = static_cast<int16_t>((x * 7 + y * 3) % 4096 - 1024);
  ima->data = reinterpret_cast<uint8_t*>(data);
  ima->g2.pix_min = ima->g2.series_min = -1024;
  ima->g2.pix_max = ima->g2.series_max = 3071;
  return ima;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
  WNDCLASSEXA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "DisplayBench";
  RegisterClassExA(&wc);
  HWND window = CreateWindowExA(0, "DisplayBench", "", WS_POPUP, 0, 0, 1024, 1024, nullptr, nullptr, nullptr, nullptr);
  HWND tools = CreateWindowExA(0, "DisplayBench", "", WS_POPUP, 0, 0, 400, 640, nullptr, nullptr, nullptr, nullptr);
  if (!window || !tools) {
    std::fprintf(stderr, "could not open the windows\n");
    return 1;
  }
  Image_Window = window;
  Layout_Tools(tools, 400, 640);
  Color_Bar_Make(tools);
  Color_Palette_Set(tools);
  RECT client{0, 0, 1024, 1024};

  for (int size : {512, 1024, 2048}) {
    Image_Header* ima = Ramp_Record(size);
    Image_Scale_Window(window, ima);
    std::vector<double> builds, draws;
    for (int repeat = 0; repeat < 5; ++repeat) {
      double build = 0, draw = 0;
      // The first round of all allocates the rows and warms the caches.
      for (int i = repeat == 0 ? 0 : 1; i <= rounds; ++i) {
        // A Color Map move: the rows stay, the map changes.
        Image_Delete(0);
        Valuator_Max.value = (i % 2) ? 0.99f : 1.0f;
        Clock::time_point t0 = Clock::now();
        if (!Image_Read_Window(ima, 0)) {
          std::fprintf(stderr, "build failed\n");
          return 1;
        }
        const double b = Ms(t0);
        HDC dc = GetDC(window);
        t0 = Clock::now();
        if (!Image_Draw_Window(dc, &client, ima, 0)) {
          std::fprintf(stderr, "draw failed\n");
          return 1;
        }
        const double d = Ms(t0);
        ReleaseDC(window, dc);
        if (i == 0) continue;
        build += b;
        draw += d;
      }
      builds.push_back(build / rounds);
      draws.push_back(draw / rounds);
    }
    std::sort(builds.begin(), builds.end());
    std::sort(draws.begin(), draws.end());
    std::printf("display bitmap %4dx%-4dx16 -> 1024x1024 (zoom %.3f): build %.3f / %.3f ms, stretch %.3f / %.3f ms "
                "(min / median of 5 x %d), %.1f frames/s\n",
                size, size, Image_Zoom, builds.front(), builds[2], draws.front(), draws[2], rounds,
                1000.0 / (builds[2] + draws[2]));
    Image_Delete_Window();
    Vald_Image_Free_Header(nullptr, ima);
  }
  Color_Bar_Free();
  DestroyWindow(window);
  DestroyWindow(tools);
  return 0;
}
