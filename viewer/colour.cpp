// The display palette, the grey ramp, the colour bar and the value ranges
// of series.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "util/alloc_report.h"
#include "util/message.h"
#include "viewer/display.h"
#include "viewer/image_list.h"
#include "viewer/tools_window.h"

// Raster capabilities as last read by Color_Bar_Make, with the bits of Display_Caps_Forced always
// added in.
int Display_Caps = 0;
int Display_Caps_Forced = 0;
HPALETTE Display_Palette = nullptr;
// The 256 entries pushed to Display_Palette by Color_Palette_Set and copied into the colour table
// of Color_Bar_Info on each draw.
PALETTEENTRY Display_Palette_Entries[256] = {};
uint8_t Color_Bar_Bits[256] = {};
HBITMAP Color_Bar_Bitmap = nullptr;
BITMAPINFO* Color_Bar_Info = nullptr;
Color_Count Color_Histogram[32768] = {};

namespace {

constexpr const char* kSource = "scan_color";
constexpr PALETTEENTRY kMarker = {180, 128, 128, PC_NOCOLLAPSE};


// Palette index of colour-bar step i; equal bounds give 11 everywhere.
uint8_t Bar_Index(int i, float min, float max) {
  // Steps map linearly with the bounds scaled by 255, then shift by 11 and are clamped to the grey
  // range. With min 0 and max 1, step 0 gives 11, and step 100 gives 100 x 256 / 255 + 11 = 111.4,
  // cut to 111 unless that passes DISPLAY_GREY_LAST.
  if (!(max != min)) return DISPLAY_GREY_FIRST;
  const float f = 256.0f / (255.0f * (max - min));
  float v = (static_cast<float>(i) - 255.0f * min) * f;
  v = v + 10.0f;
  v = v + 1.0f;
  if (!(v >= DISPLAY_GREY_FIRST)) return DISPLAY_GREY_FIRST;
  if (v >= DISPLAY_GREY_LAST) return DISPLAY_GREY_LAST;
  return static_cast<uint8_t>(static_cast<int>(v));
}

bool Same_Text(const char* a, const char* b) { return !a || !b || std::strcmp(a, b) == 0; }

// Does image b belong to the series run started by image a?
bool Same_Series(const Image_Header* a, const Image_Header* b) {
  return Same_Text(a->g3.patient_ID, b->g3.patient_ID) &&
         Same_Text(a->g3.patient_name.family, b->g3.patient_name.family) && a->g1.series_num == b->g1.series_num &&
         a->g1.study_num == b->g1.study_num;
}

}  // namespace

int Color_Bar_Make(HWND window) {
  const float min = Valuator_Min.value, max = Valuator_Max.value;
  for (int i = 0; i < 256; ++i) Color_Bar_Bits[i] = Bar_Index(i, min, max);

  HDC dc = GetDC(window);
  Display_Caps = GetDeviceCaps(dc, RASTERCAPS) | Display_Caps_Forced;
  ReleaseDC(window, dc);

  if (Display_Is_Palette()) {
    // The palette is built only once, as an identity grey ramp with the marker entry.
    if (!Display_Palette) {
      PALETTEENTRY entries[256];
      for (int k = 0; k < 256; ++k)
        entries[k] = PALETTEENTRY{static_cast<BYTE>(k), static_cast<BYTE>(k), static_cast<BYTE>(k), PC_NOCOLLAPSE};
      entries[DISPLAY_MARKER_INDEX] = kMarker;
      Display_Palette = Display_Make_Palette(entries);
    }
    // The bitmap is rebuilt from the new bits on each call, and the old one is deleted first.
    if (Color_Bar_Bitmap) DeleteObject(Color_Bar_Bitmap);
    Color_Bar_Bitmap = CreateBitmap(256, 1, 1, 8, Color_Bar_Bits);
    if (!Color_Bar_Bitmap) {
      Display_Report_Failure(kSource, 91, "could not create bitmap");
      return 0;
    }
    return 1;
  }
  // Without a palette the header is reallocated on each call; its colour table is filled by
  // Color_Bar_Draw.
  std::free(Color_Bar_Info);
  Color_Bar_Info = static_cast<BITMAPINFO*>(std::calloc(1, DISPLAY_INFO_SIZE));
  if (!Color_Bar_Info) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "Color_Bar_Info", 1, DISPLAY_INFO_SIZE);
    return 0;
  }
  BITMAPINFOHEADER& h = Color_Bar_Info->bmiHeader;
  h.biSize = 40;
  h.biWidth = 256;
  h.biHeight = -1;
  h.biPlanes = 1;
  h.biBitCount = 8;
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = 10000;
  h.biYPelsPerMeter = 10000;
  return 1;
}

int Color_Palette_Set(HWND window) {
  Display_Palette_Entries[DISPLAY_MARKER_INDEX] = kMarker;
  // Each grey is the step number times a fixed factor, truncated, so DISPLAY_GREY_FIRST gets grey
  // 0.
  for (int i = 0; i <= DISPLAY_GREY_LAST - DISPLAY_GREY_FIRST; ++i) {
    const BYTE grey = static_cast<BYTE>(static_cast<int>(static_cast<float>(i) * 1.0897436f));
    Display_Palette_Entries[DISPLAY_GREY_FIRST + i] = PALETTEENTRY{grey, grey, grey, PC_NOCOLLAPSE};
  }
  // When no palette exists yet, the entries are not pushed here, and Color_Bar_Make then creates
  // one from its own grey entries.
  if (Display_Is_Palette() && Display_Palette &&
      SetPaletteEntries(Display_Palette, 0, 256, Display_Palette_Entries) == 0) {
    Display_Report_Failure(kSource, 265, "in SetPaletteEntries()");
    return 0;
  }
  if (!Color_Bar_Make(window)) return 0;
  // Only the non-palette display redraws the bar here, into Box_Color_Bar.
  if (!Display_Is_Palette()) Color_Bar_Draw(window, &Box_Color_Bar);
  return 1;
}

int Color_Bar_Draw(HWND window, Box* box) {
  RECT rc{};
  GetClientRect(window, &rc);
  const int cw = rc.right - rc.left, ch = rc.bottom - rc.top;
  POINT corner{box->x + 4, box->y + box->height - 4};
  // Bottom-up logical units to device pixels.
  corner.y = ch - corner.y;
  (void)cw;
  const int width = box->width - 7, height = box->height - 7;

  // With no Color_Bar_Info nothing is drawn, yet 1 is still returned.
  ShowCursor(FALSE);
  HDC dc = GetDC(window);
  if (Display_Is_Palette()) {
    SelectPalette(dc, Display_Palette, FALSE);
    RealizePalette(dc);
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, Color_Bar_Bitmap);
    StretchBlt(dc, corner.x, corner.y, width, height, memory, 0, 0, 256, 1, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  } else if (Color_Bar_Info) {
    std::memcpy(Color_Bar_Info->bmiColors, Display_Palette_Entries, sizeof Display_Palette_Entries);
    StretchDIBits(dc, corner.x, corner.y, width, height, 0, 0, 256, 1, Color_Bar_Bits, Color_Bar_Info, DIB_RGB_COLORS,
                  SRCCOPY);
  }
  ReleaseDC(window, dc);
  ShowCursor(TRUE);
  return 1;
}

// Both handles are nulled, so a second call does nothing and Color_Bar_Make starts afresh.
void Color_Bar_Free() {
  if (Color_Bar_Bitmap) DeleteObject(Color_Bar_Bitmap);
  Color_Bar_Bitmap = nullptr;
  std::free(Color_Bar_Info);
  Color_Bar_Info = nullptr;
}

int Color_Series_Range(Image_Header** list, int last) {
  int i = 0;
  while (i <= last) {
    Image_Header* first = list[i];
    // Multi-plane images get the full range 0 to 255 and form a run of their own.
    if (first->g2.pix_plane > 1) {
      first->g2.series_min = 0;
      first->g2.series_max = 255;
      ++i;
      continue;
    }
    int end = i + 1;
    while (end <= last && Same_Series(first, list[end])) ++end;
    int32_t low = first->g2.series_min, high = first->g2.series_max;
    for (int j = i + 1; j < end; ++j) {
      if (list[j]->g2.series_min < low) low = list[j]->g2.series_min;
      if (list[j]->g2.series_max > high) high = list[j]->g2.series_max;
    }
    // A single image keeps its range. In a longer run, ranges 10..200 and 5..300 both become
    // 5..300, and only images whose range changed are passed by index to Image_Delete.
    if (end - i >= 2) {
      for (int j = i; j < end; ++j) {
        if (list[j]->g2.series_min != low || list[j]->g2.series_max != high) {
          list[j]->g2.series_min = low;
          list[j]->g2.series_max = high;
          Image_Delete(j);
        }
      }
    }
    i = end;
  }
  return 1;
}
