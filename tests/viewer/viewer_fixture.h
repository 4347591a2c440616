// Headless windows, small image records and the message settings shared by
// the viewer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/temp_dir.h"
#include "platform/win_gdi.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"
#include "platform/window_surface.h"
#include "toolkit/toolkit_fixture.h"
#include "util/message.h"
#include "util/text.h"
#include "viewer/tools_window.h"

namespace viewer_test {

using toolkit_test::Plain_Proc;
using toolkit_test::Pump;

// A headless top-level window with a w x h client area.
inline HWND Open_Window(int w, int h, const char* title = "viewer test") {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = Plain_Proc;
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = "ViewerTest";
    registered = RegisterClassExA(&wc) != 0;
  }
  return CreateWindowExA(0, "ViewerTest", title, WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, nullptr,
                         nullptr);
}

// The client pixel (0x00RRGGBB) at device (x, y), y down.
inline uint32_t Pixel(HWND window, int x, int y) {
  platform::Surface* s = platform::Window_Surface(window);
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return 0xFF000000u;
  return s->pixels[static_cast<size_t>(y) * s->width + x];
}

using toolkit_test::Rgb;

// A tools window laid out at 400 x 600 for the message area, with the
// scratch folder and log names in a private temporary folder and the sink
// settings of a fresh run.
class Tools_Window_Test : public ::testing::Test {
 protected:
  Temp_Dir temp;
  HWND tools = nullptr;
  char saved_scratch[256] = "";
  char saved_trace[256] = "";
  char saved_audit[256] = "";

  void SetUp() override {
    std::memcpy(saved_scratch, Scratch_Dir, sizeof saved_scratch);
    std::memcpy(saved_trace, Trace_File, sizeof saved_trace);
    std::memcpy(saved_audit, Audit_File, sizeof saved_audit);
    const std::string scratch = temp / "scratch/";
    Str_Copy_Bounded(Scratch_Dir, sizeof Scratch_Dir, scratch.c_str());
    Str_Copy_Bounded(Trace_File, sizeof Trace_File, "trace.dat");
    Str_Copy_Bounded(Audit_File, sizeof Audit_File, "audit.dat");
    platform::ClearShownMessageBoxes();
    tools = Open_Window(400, 600, "tools");
    ASSERT_NE(tools, nullptr);
    Error_Window = tools;
    Layout_Tools(tools, 400, 600);
  }
  void TearDown() override {
    Error_Callback = nullptr;
    Trace_Mode = 0;
    Audit_Mode = 0;
    Error_Window = nullptr;
    Pump();
    DestroyWindow(tools);
    std::memcpy(Scratch_Dir, saved_scratch, sizeof saved_scratch);
    std::memcpy(Trace_File, saved_trace, sizeof saved_trace);
    std::memcpy(Audit_File, saved_audit, sizeof saved_audit);
  }
  std::string Scratch(const std::string& name) const { return std::string(Scratch_Dir) + name; }
  // Newest line of the message area (0), the one before (1), ...
  static std::string Message_Line(int back = 0) {
    const char* line = Text_Message.lines ? Text_Message.lines[back] : nullptr;
    return line ? line : "";
  }
};

// A record of x by y pixels of the given type with zeroed pixels.
inline Image_Header* New_Record(int x, int y, uint8_t pix_type, int bytes_per_pixel) {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ima->x = static_cast<uint16_t>(x);
  ima->y = static_cast<uint16_t>(y);
  ima->g2.pix_type = pix_type;
  ima->g2.pix_plane = (pix_type & 0x80) ? 3 : 1;
  ima->g2.pix_store = static_cast<uint16_t>(8 * bytes_per_pixel);
  ima->g2.pix_size = ima->g2.pix_store;
  ima->g2.pix_high_bit = static_cast<uint8_t>(ima->g2.pix_store - 1);
  ima->data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(x) * y, bytes_per_pixel));
  return ima;
}

// A 16-bit signed grey record from row-major values.
inline Image_Header* Grey_Record(int x, int y, const std::vector<int16_t>& values) {
  Image_Header* ima = New_Record(x, y, PIX_INT16, 2);
  ima->g2.pix_sign = 1;
  std::memcpy(ima->data, values.data(), values.size() * 2);
  ima->g2.pix_min = ima->g2.pix_max = values.empty() ? 0 : values[0];
  for (int16_t v : values) {
    if (v < ima->g2.pix_min) ima->g2.pix_min = v;
    if (v > ima->g2.pix_max) ima->g2.pix_max = v;
  }
  ima->g2.series_min = ima->g2.pix_min;
  ima->g2.series_max = ima->g2.pix_max;
  return ima;
}

struct Record_Deleter {
  void operator()(Image_Header* ima) const { Vald_Image_Free_Header(nullptr, ima); }
};

// The start of a grey secondary-capture file of patient "Test^Pat": the
// preamble, the meta group, the class, the modality, the name and, when not
// 0, the image number.
inline Dicom_Writer Grey_Image_Writer(int image_number = 0) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
  w.Text(0x0008, 0x0060, "CS", "OT");
  w.Text(0x0010, 0x0010, "PN", "Test^Pat");
  if (image_number) w.Text(0x0020, 0x0013, "IS", std::to_string(image_number));
  return w;
}

// A DICOM file of `frames` frames of 2 x 2 pixels of 8 or 16 bits (frame f
// holds f + 1 and 10 * (f + 1)), with an image number when not 0.
inline std::string Write_Frames(const Temp_Dir& temp, const std::string& name, int frames, int bits = 8,
                                int image_number = 0) {
  Dicom_Writer w = Grey_Image_Writer(image_number);
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, static_cast<uint16_t>(bits));
  w.US(0x0028, 0x0101, static_cast<uint16_t>(bits));
  w.US(0x0028, 0x0102, static_cast<uint16_t>(bits - 1));
  w.US(0x0028, 0x0103, 0);
  std::vector<uint8_t> pixels;
  for (int f = 0; f < frames; ++f)
    for (int v : {f + 1, 10 * (f + 1), f + 1, f + 1}) {
      pixels.push_back(static_cast<uint8_t>(v));
      if (bits == 16) pixels.push_back(static_cast<uint8_t>(v >> 8));
    }
  w.Bytes(0x7FE0, 0x0010, bits == 16 ? "OW" : "OB", pixels);
  return temp.Add(name, std::string(w.bytes.begin(), w.bytes.end()));
}

}  // namespace viewer_test
