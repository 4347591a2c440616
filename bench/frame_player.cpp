// Measures the viewer's frame player on a display (run under xvfb-run): the
// program's tools and image windows on a 100-frame series of 512 x 512 16-bit
// frames, loaded the way the command line loads it, played at several
// speeds. Prints, per requested rate, the frames shown per second (paints of
// the image window that showed a new frame) against the rate the player's
// timer asks for, and their ratio (1.00: the player keeps its period).
//
//   frame_player [SECONDS_PER_RATE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/dicom_fixtures.h"
#include "platform/platform.h"
#include "platform/win_user.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/image_window.h"
#include "viewer/tools_proc.h"
#include "viewer/tools_window.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 100;
constexpr int kSize = 512;

// Paints of the image window, and those that showed another frame than the
// paint before.
int paints = 0;
int frames_shown = 0;
int16_t last_painted = -1;
HWND waker = nullptr;

LRESULT Counting_Image_Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PAINT) {
    ++paints;
    if (Image_Current != last_painted) ++frames_shown;
    last_painted = Image_Current;
  }
  return Proc_Image(window, message, wparam, lparam);
}

// A multi-frame DICOM file of 16-bit frames, each a ramp shifted by its index.
std::string Write_Series(const std::string& folder) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
  w.Text(0x0008, 0x0060, "CS", "OT");
  w.Text(0x0010, 0x0010, "PN", "Bench^Series");
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Text(0x0028, 0x0008, "IS", std::to_string(kFrames));
  w.US(0x0028, 0x0010, kSize);
  w.US(0x0028, 0x0011, kSize);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 12);
  w.US(0x0028, 0x0102, 11);
  w.US(0x0028, 0x0103, 0);
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(kFrames) * kSize * kSize * 2);
  for (int f = 0; f < kFrames; ++f)
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const int v = (x * 5 + y * 3 + f * 37) % 4096;
        pixels.push_back(static_cast<uint8_t>(v));
        pixels.push_back(static_cast<uint8_t>(v >> 8));
      }
  w.Bytes(0x7FE0, 0x0010, "OW", pixels);
  const std::string path = folder + "/series.dcm";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  const bool ok = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
  return std::fclose(f) == 0 && ok ? path : "";
}

// Runs the message loop for `ms` of real time.
void Run_For(int ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  SetTimer(waker, 77, 10, nullptr);
  MSG msg;
  while (Clock::now() < until && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  KillTimer(waker, 77);
}

// A press on a widget of the tools window (client coordinates, y down).
void Press(HWND tools, const Tools& t) {
  RECT rc{};
  GetClientRect(tools, &rc);
  SendMessageA(tools, WM_LBUTTONDOWN, 0, MAKELPARAM(t.x + t.width / 2, rc.bottom - 1 - (t.y + t.height / 2)));
  SendMessageA(tools, WM_LBUTTONUP, 0, MAKELPARAM(t.x + t.width / 2, rc.bottom - 1 - (t.y + t.height / 2)));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::max(0.5, std::atof(argv[1])) : 3.0;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "frame_player: needs a display (run it under xvfb-run)\n");
    return 2;
  }
  if (!platform::Platform_Start(platform::Backend_Kind::Sdl)) return 2;

  char folder_template[] = "/tmp/frame_player_XXXXXX";
  const char* folder = mkdtemp(folder_template);
  const std::string series = folder ? Write_Series(folder) : "";
  if (series.empty()) {
    std::fprintf(stderr, "frame_player: cannot write the series\n");
    return 1;
  }

  WNDCLASSEXA wc{};
  wc.lpfnWndProc = Proc_Tools;
  wc.lpszClassName = "Tools";
  RegisterClassExA(&wc);
  wc.lpfnWndProc = Counting_Image_Proc;
  wc.lpszClassName = "Brantholme";
  RegisterClassExA(&wc);
  // The loop's own timer lives on a window of its own: every timer of the
  // tools window steps the player.
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Waker";
  RegisterClassExA(&wc);
  waker = CreateWindowExA(0, "Waker", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);

  std::string name = series;
  char* names[] = {name.data(), nullptr};
  const auto load_start = Clock::now();
  HWND tools = CreateWindowExA(WS_EX_ACCEPTFILES, "Tools", "frame player", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                               400, 640, nullptr, nullptr, nullptr, names);
  if (!tools) return 1;
  Tools_Window = tools;
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until && !(Image_Last == kFrames - 1 && Image_Window)) Run_For(50);
  if (Image_Last != kFrames - 1 || !Image_Window) {
    std::fprintf(stderr, "frame_player: the series did not load (%d images)\n", Image_Last + 1);
    return 1;
  }
  const double load_ms = std::chrono::duration<double, std::milli>(Clock::now() - load_start).count();
  // The frames drawn at their own size.
  MoveWindow(Image_Window, 430, 10, kSize + 40, kSize + 60, TRUE);
  Run_For(300);

  std::printf("frame player: %d frames of %dx%d 16-bit, loaded in %.0f ms\n", kFrames, kSize, kSize, load_ms);
  std::printf("%10s %10s %14s %8s %10s\n", "requested", "period ms", "shown frames/s", "ratio", "paints/s");
  for (int rate : {5, 10, 20, 30}) {
    Valuator_Speed.value = static_cast<float>(rate);
    paints = frames_shown = 0;
    last_painted = Image_Current;
    const int16_t first = Image_Current;
    Press(tools, Button_Play);
    const auto start = Clock::now();
    Run_For(static_cast<int>(seconds * 1000));
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    Press(tools, Button_Stop);
    Run_For(100);
    const double shown = frames_shown / elapsed;
    std::printf("%10d %10u %14.1f %8.2f %10.1f   (frame %d -> %d)\n", rate, Player_Period(static_cast<float>(rate)),
                shown, shown / rate, paints / elapsed, first, Image_Current);
  }

  DestroyWindow(tools);
  DestroyWindow(waker);
  Run_For(50);
  std::filesystem::remove_all(folder);
  platform::Platform_Stop();
  return 0;
}
