#include "viewer/display.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/core/pixel.h"
#include "tools/tools.h"
#include "util/alloc_report.h"
#include "util/error_text.h"
#include "util/message.h"
#include "viewer/image_list.h"
#include "viewer/tools_window.h"

// The widgets release their fonts and regions when the program ends, so the
// drawing layer's object tables must be made before them (and so outlive
// them): touch them first.
static const bool drawing_tables_first = GetStockObject(SYSTEM_FONT) != nullptr;

HWND Image_Window = nullptr;
Valuator Valuator_Pan_X;
Valuator Valuator_Pan_Y;

namespace {

constexpr const char* kSource = "scan_image";

// Keeps a new device bitmap in the slot; a failure is reported at the line.
int Keep_Slot_Bitmap(int slot, HBITMAP bitmap, int line, const char* step) {
  if (!bitmap) {
    Display_Report_Failure(kSource, line, step);
    return 0;
  }
  if (Image_Bitmap[slot]) DeleteObject(Image_Bitmap[slot]);
  Image_Bitmap[slot] = bitmap;
  return 1;
}

// The header of every display DIB: top-down rows, 8 or 24 bits per pixel.
void Fill_Header(BITMAPINFOHEADER* h, int width, int height, int bits) {
  h->biSize = 40;
  h->biWidth = width;
  h->biHeight = -height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bits);
  h->biCompression = BI_RGB;
  h->biSizeImage = 0;
  h->biXPelsPerMeter = 10000;
  h->biYPelsPerMeter = 10000;
  h->biClrUsed = 0;
  h->biClrImportant = 0;
}

BITMAPINFO* New_Info(int line) {
  auto* info = static_cast<BITMAPINFO*>(std::calloc(1, DISPLAY_INFO_SIZE));
  if (!info) Report_Alloc_Failure(Error_Window, line, kSource, ALLOC_CALLOC, "bmiBitmap", 1, DISPLAY_INFO_SIZE);
  return info;
}

// The slot's pixel rows, allocated when the slot has none; null after an
// allocation failure (reported).
uint8_t* Slot_Rows(int slot, int row_length, int rows, int line) {
  if (!Image_Bitmap_Bits[slot]) {
    const size_t bytes = static_cast<size_t>(row_length) * static_cast<size_t>(rows);
    Image_Bitmap_Bits[slot] = static_cast<uint8_t*>(std::malloc(bytes));
    if (!Image_Bitmap_Bits[slot]) {
      Report_Alloc_Failure(Error_Window, line, kSource, ALLOC_MALLOC, "Image_Bitmap_Bits[slot]", rows, row_length);
      return nullptr;
    }
  }
  return Image_Bitmap_Bits[slot];
}

void Trace_Builder(const char* name, Image_Header* ima, int slot) {
  Error_Fct(Error_Window, KIND_TRACE4, "in %s(%d)", name, slot);
  Error_Fct(Error_Window, KIND_TRACE1, "image: %d (%dx%d)", slot, ima->x, ima->y);
  if (ima->g2.pix_plane > 2) return;
  Error_Fct(Error_Window, KIND_TRACE2, "pixel values ima: min:%d max:%d serie: min:%d max:%d", ima->g2.pix_min,
            ima->g2.pix_max, ima->g2.series_min, ima->g2.series_max);
}

// The display index of value v: MONOCHROME1 pixels grow darker as their
// values rise, so their indices run the ramp the other way (the pixels
// themselves stay as stored); pixels holding the fill value show the marker.
uint8_t Grey_Index(const Grey_Map& map, bool negative, int32_t fill, int32_t v) {
  const uint8_t index = map.Index(v);
  return v == fill ? DISPLAY_MARKER_INDEX
         : negative ? static_cast<uint8_t>(DISPLAY_GREY_FIRST + DISPLAY_GREY_LAST - index)
                    : index;
}

// Bytes of a stored sample of the grey kinds whose display index is looked
// up by the sample itself; 0 for the kinds mapped value by value.
int Table_Sample_Bytes(const Image_Header* ima) {
  switch (ima->g2.pix_type) {
    case PIX_UINT8:
    case PIX_INT8:
    case PIX_PALETTE8: return 1;
    case PIX_UINT16:
    case PIX_INT16: return 2;
    default: return 0;
  }
}

// What a grey table depends on besides the map: the sample kind and bits,
// and the fill value.
struct Table_Key {
  uint8_t type;
  uint16_t high_bit, size;
  int32_t fill;
  float lower, factor;
  bool flat, negative;
  bool operator==(const Table_Key& o) const {
    return type == o.type && high_bit == o.high_bit && size == o.size && fill == o.fill &&
           std::memcmp(&lower, &o.lower, sizeof lower) == 0 && std::memcmp(&factor, &o.factor, sizeof factor) == 0 &&
           flat == o.flat && negative == o.negative;
  }
};

// The display index of every stored sample value of a record of 8-bit or
// 16-bit grey samples, as its rows read them (Image_Get_Row) through the
// map; null for other kinds. The last table made is kept for the next
// record of the same kind and map (the images of a series).
std::shared_ptr<const std::vector<uint8_t>> Grey_Table(const Image_Header* ima, const Grey_Map& map, bool negative) {
  const int bytes = Table_Sample_Bytes(ima);
  if (bytes == 0) return nullptr;
  const Table_Key key{ima->g2.pix_type, ima->g2.pix_high_bit, ima->g2.pix_size, ima->g2.pix_fill,
                      map.lower,        map.factor,           map.flat,         negative};
  static Table_Key last_key;
  static std::shared_ptr<const std::vector<uint8_t>> last;
  if (last && key == last_key) return last;
  // Every sample value once, read as the rows of a record of its kind.
  const int n = bytes == 1 ? 256 : 65536;
  std::vector<uint8_t> samples(static_cast<size_t>(n) * bytes);
  for (int v = 0; v < n; ++v) {
    if (bytes == 1) samples[v] = static_cast<uint8_t>(v);
    else std::memcpy(&samples[2 * static_cast<size_t>(v)], &v, 2);
  }
  Image_Header probe = *ima;
  probe.data = samples.data();
  probe.x = 256;
  probe.y = static_cast<uint16_t>(n / 256);
  probe.z = probe.t = 1;
  auto table = std::make_shared<std::vector<uint8_t>>(n);
  int32_t values[256];
  for (int r = 0; r < n / 256; ++r) {
    Image_Get_Row(Error_Window, &probe, r, 0, 0, values);
    for (int c = 0; c < 256; ++c) (*table)[r * 256 + c] = Grey_Index(map, negative, ima->g2.pix_fill, values[c]);
  }
  last_key = key;
  last = table;
  return last;
}

// The part of the slot's rows the image window shows: the client area left
// beside the pan bars (W x H), the drawn size (dw x dh) and the first
// source column and row (px, py).
struct Draw_View {
  int W, H, dw, dh, px, py;
};

Draw_View View_Of(const RECT* client, const Image_Header* ima) {
  Draw_View v{client->right - client->left, client->bottom - client->top, 0, 0, 0, 0};
  const float zoom = Image_Zoom, a = Image_Pixel_Aspect(ima);
  v.dw = static_cast<int>(ima->x * zoom);
  v.dh = static_cast<int>(ima->y * zoom * a);
  if (v.dw > v.W) {
    v.px = static_cast<int>(Valuator_Pan_X.value);
    v.dw -= static_cast<int>(v.px * zoom);
    v.H -= Valuator_Pan_X.height + 1;
  }
  if (v.dh > v.H) {
    v.py = static_cast<int>(Valuator_Pan_Y.value);
    v.dh -= static_cast<int>(v.py * zoom * a);
    v.W -= Valuator_Pan_Y.width + 1;
  }
  // A pan position beyond the image shows nothing of it.
  v.px = std::clamp(v.px, 0, static_cast<int>(ima->x));
  v.py = std::clamp(v.py, 0, static_cast<int>(ima->y));
  return v;
}

// The source positions (from `first` on, `count` of them) that `shown` of
// `drawn` destination pixels take, without repeats.
std::vector<int> Sampled(int drawn, int shown, int first, int count) {
  std::vector<int> at;
  for (int i = 0; i < std::min(drawn, shown); ++i) {
    const int p = platform::Stretch_Source(i, drawn, first, count);
    if (at.empty() || at.back() != p) at.push_back(p);
  }
  return at;
}

std::vector<int> Range(int from, int to) {
  std::vector<int> r;
  for (int i = from; i < to; ++i) r.push_back(i);
  return r;
}

}  // namespace

// Which pixels of a slot's grey rows hold their display index: those of the
// rows and columns filled so far (every filled row in every filled column),
// with what more of them are filled from.
struct Grey_Shown {
  Image_Header* ima = nullptr;  // the record, as it was when the rows were made
  const uint8_t* data = nullptr;
  int x = 0, y = 0;
  Grey_Map map{0, 0, 0, 0};
  bool negative = false;
  int32_t fill = 0;
  std::shared_ptr<const std::vector<uint8_t>> table;  // null: value by value
  int bytes = 0;                                      // of a sample, with a table
  std::vector<uint8_t> row_done, column_done;
  std::vector<int> columns;  // the filled ones
  bool every_column = false;

  bool Same_Record(const Image_Header* other) const {
    return other == ima && other->data == data && other->x == x && other->y == y;
  }

  // Row r of `rows` at the given columns (every column when null).
  void Fill(uint8_t* rows, int row_length, int r, const int* cols, int n) const {
    uint8_t* out = rows + static_cast<size_t>(r) * row_length;
    const size_t first = static_cast<size_t>(r) * x;
    if (table && bytes == 1) {
      const uint8_t* in = data + first;
      const uint8_t* t = table->data();
      if (!cols) for (int c = 0; c < x; ++c) out[c] = t[in[c]];
      else for (int i = 0; i < n; ++i) out[cols[i]] = t[in[cols[i]]];
    } else if (table) {
      const uint8_t* in = data + 2 * first;
      const uint8_t* t = table->data();
      auto at = [&](int c) {
        uint16_t v;
        std::memcpy(&v, in + 2 * static_cast<size_t>(c), 2);
        return t[v];
      };
      if (!cols) for (int c = 0; c < x; ++c) out[c] = at(c);
      else for (int i = 0; i < n; ++i) out[cols[i]] = at(cols[i]);
    } else {
      std::vector<int32_t> values(x);
      Image_Get_Row(Error_Window, ima, r, 0, 0, values.data());
      if (!cols) for (int c = 0; c < x; ++c) out[c] = Grey_Index(map, negative, fill, values[c]);
      else for (int i = 0; i < n; ++i) out[cols[i]] = Grey_Index(map, negative, fill, values[cols[i]]);
    }
  }

  // Fills what is missing of the given rows and columns.
  void Show(uint8_t* rows, int row_length, const std::vector<int>& want_rows, const std::vector<int>& want_columns) {
    std::vector<int> added;
    for (int c : want_columns)
      if (!column_done[c]) {
        column_done[c] = 1;
        added.push_back(c);
      }
    if (!added.empty()) {
      for (int r = 0; r < y; ++r)
        if (row_done[r]) Fill(rows, row_length, r, added.data(), static_cast<int>(added.size()));
      columns.insert(columns.end(), added.begin(), added.end());
      every_column = static_cast<int>(columns.size()) == x;
    }
    for (int r : want_rows)
      if (!row_done[r]) {
        row_done[r] = 1;
        Fill(rows, row_length, r, every_column ? nullptr : columns.data(), static_cast<int>(columns.size()));
      }
  }
};

void Display_Forget_Shown(int slot) {
  delete Image_Grey_Shown[slot];
  Image_Grey_Shown[slot] = nullptr;
}

namespace {

// Fills the slot's rows with grey display indices for the window low..high:
// every pixel, or (`shown_only`, with an image window) the pixels the window
// shows; drawing then fills what a pan or zoom shows anew.
bool Fill_Grey_Rows(Image_Header* ima, int slot, float low, float high, bool shown_only) {
  const int row_length = Display_Row_Length(1, ima->x);
  uint8_t* rows = Slot_Rows(slot, row_length, ima->y, __LINE__);
  if (!rows) return false;
  auto shown = std::make_unique<Grey_Shown>();
  shown->ima = ima;
  shown->data = ima->data;
  shown->x = ima->x;
  shown->y = ima->y;
  shown->map = Grey_Map(low, high, Valuator_Min.value, Valuator_Max.value);
  shown->negative = Display_Is_Negative(ima);
  shown->fill = ima->g2.pix_fill;
  if (ima->data) shown->table = Grey_Table(ima, shown->map, shown->negative);
  shown->bytes = Table_Sample_Bytes(ima);
  shown->row_done.assign(ima->y, 0);
  shown->column_done.assign(ima->x, 0);
  RECT client{};
  if (shown_only && Image_Window) GetClientRect(Image_Window, &client);
  if (client.right > client.left && client.bottom > client.top) {
    const Draw_View v = View_Of(&client, ima);
    shown->Show(rows, row_length, Sampled(v.dh, v.H, v.py, ima->y - v.py), Sampled(v.dw, v.W, v.px, ima->x - v.px));
    Display_Forget_Shown(slot);
    Image_Grey_Shown[slot] = shown.release();
    return true;
  }
  shown->Show(rows, row_length, Range(0, ima->y), Range(0, ima->x));
  Display_Forget_Shown(slot);
  return true;
}

bool Empty_Image(Image_Header* ima) { return ima->x == 0 || ima->y == 0; }

}  // namespace

bool Display_Is_Negative(const Image_Header* ima) {
  const char* p = ima->g2.pix_photometric;
  return p && std::strcmp(p, "MONOCHROME1") == 0;
}

void Display_Report_Failure(const char* source, int line, const char* step) {
  Error_Fct(Error_Window, KIND_ERRLOG, "File:%s line:%d", source, line);
  Error_Fct(Error_Window, KIND_ERRLOG, "%s", step);
  Error_Fct(Error_Window, KIND_ERRLOG, "%s", Error_Text_Windows(0));
}

void Display_Popularity_Table(const uint8_t* rows, int width, int height, size_t row_length,
                              Color_Count histogram[32768], PALETTEENTRY* table) {
  const PALETTEENTRY fixed[6] = {{255, 0, 0, PC_NOCOLLAPSE},   {0, 255, 0, PC_NOCOLLAPSE},
                                 {0, 0, 255, PC_NOCOLLAPSE},   {255, 255, 0, PC_NOCOLLAPSE},
                                 {255, 0, 255, PC_NOCOLLAPSE}, {0, 255, 255, PC_NOCOLLAPSE}};
  for (int i = 0; i < 6; ++i) table[10 + i] = fixed[i];
  for (int i = 0; i < 32768; ++i) histogram[i] = Color_Count{0, static_cast<uint16_t>(i)};
  for (int r = 0; r < height; ++r) {
    const uint8_t* p = rows + static_cast<size_t>(r) * row_length;
    for (int c = 0; c < width; ++c, p += 3) {
      const int code = (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3);
      if (histogram[code].count < 65535) ++histogram[code].count;
    }
  }
  std::qsort(histogram, 32768, sizeof(Color_Count), Color_Count_Compare);
  for (int i = 0; i < 230; ++i) {
    const int code = histogram[i].code;
    table[16 + i] = PALETTEENTRY{static_cast<BYTE>(((code >> 10) & 31) << 3), static_cast<BYTE>(((code >> 5) & 31) << 3),
                                 static_cast<BYTE>((code & 31) << 3), PC_NOCOLLAPSE};
  }
}

HPALETTE Display_Make_Palette(const PALETTEENTRY* entries) {
  std::vector<uint8_t> buffer(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
  log->palVersion = 0x300;
  log->palNumEntries = 256;
  std::memcpy(log->palPalEntry, entries, 256 * sizeof(PALETTEENTRY));
  return CreatePalette(log);
}

Grey_Map::Grey_Map(float low, float high, float min, float max) {
  float range = high - low;
  if (range == 0) range = 255;
  lower = range * min + low;
  flat = !(max != min);
  factor = flat ? 0.0f : 235.0f / ((max - min) * range);
}

uint8_t Grey_Map::Index(int32_t v) const {
  if (flat) return DISPLAY_GREY_FIRST;
  const float f = (static_cast<float>(v) - lower) * factor;
  if (!(f > 0)) return DISPLAY_GREY_FIRST;  // negative or not a number
  if (f >= DISPLAY_GREY_LAST - DISPLAY_GREY_FIRST) return DISPLAY_GREY_LAST;
  return static_cast<uint8_t>(static_cast<int>(f) + DISPLAY_GREY_FIRST);
}

float Image_Pixel_Aspect(const Image_Header* ima) {
  const float sx = ima->g1.spacing.x, sy = ima->g1.spacing.y;
  const bool known = sx != UNDEFINED_VALUE && sy != UNDEFINED_VALUE && sx != 0 && sy != 0 && std::isfinite(sx) &&
                     std::isfinite(sy);
  if (known) return std::fabs(sy / sx);
  // The declared aspect is vertical / horizontal (Pixel Aspect Ratio's first
  // value over its second): the height of a row in widths of a column. An
  // aspect of 0 or less says nothing.
  const float ratio = ima->g4.aspect_ratio;
  if (ratio > 0 && std::isfinite(ratio)) return ratio;
  return 1.0f;
}

POINT Image_Source_Pixel(const RECT* client, const Image_Header* ima, int x, int y) {
  const Draw_View v = View_Of(client, ima);
  // The column and row a point takes in the stretched copy, also past the
  // drawn part (where the copy would go on at the same scale).
  auto along = [](int i, int drawn, int first, int count) {
    if (drawn <= 0 || count <= 0) return first;
    if (i >= 0) return platform::Stretch_Source(i, drawn, first, count);
    const long long num = (2LL * i + 1) * count, den = 2LL * drawn;
    return first + static_cast<int>(num / den - (num % den != 0 ? 1 : 0));
  };
  POINT p{along(x, v.dw, v.px, ima->x - v.px), along(y, v.dh, v.py, ima->y - v.py)};
  p.x = std::clamp<LONG>(p.x, 0, std::max(ima->x - 1, 0));
  p.y = std::clamp<LONG>(p.y, 0, std::max(ima->y - 1, 0));
  return p;
}

int Image_Read_Window_Monochrome(Image_Header* ima, int slot) {
  Trace_Builder("Image_Read_Window_Monochrome", ima, slot);
  if (Empty_Image(ima)) return 0;
  float low = static_cast<float>(ima->g2.series_min), high = static_cast<float>(ima->g2.series_max);
  if (ima->g2.series_min == ima->g2.series_max) {
    low = static_cast<float>(ima->g2.pix_min);
    high = static_cast<float>(ima->g2.pix_max);
  }
  BITMAPINFO* info = New_Info(__LINE__);
  if (!info) return 0;
  if (!Fill_Grey_Rows(ima, slot, low, high, true)) {
    std::free(info);
    return 0;
  }
  Fill_Header(&info->bmiHeader, ima->x, ima->y, 8);
  for (int i = 0; i < 256; ++i) {
    RGBQUAD& q = info->bmiColors[i];
    if (i >= DISPLAY_GREY_FIRST && i <= DISPLAY_GREY_LAST) {
      const BYTE grey = static_cast<BYTE>(static_cast<int>((i - DISPLAY_GREY_FIRST) * 1.0897436f));
      q.rgbBlue = q.rgbGreen = q.rgbRed = grey;
    } else {
      q.rgbBlue = 180;
      q.rgbGreen = 128;
      q.rgbRed = 128;
    }
  }
  std::free(bmiBitmap[slot]);
  bmiBitmap[slot] = info;
  return 1;
}

int Image_Read_Window_Palette(Image_Header* ima, int slot) {
  Trace_Builder("Image_Read_Window_Palette", ima, slot);
  if (Empty_Image(ima)) return 0;
  if (!Fill_Grey_Rows(ima, slot, static_cast<float>(ima->g2.series_min), static_cast<float>(ima->g2.series_max),
                      false))
    return 0;
  const int row_length = Display_Row_Length(1, ima->x);
  HBITMAP bitmap = CreateBitmap(row_length, ima->y, 1, 8, Image_Bitmap_Bits[slot]);
  std::free(Image_Bitmap_Bits[slot]);
  Image_Bitmap_Bits[slot] = nullptr;
  return Keep_Slot_Bitmap(slot, bitmap, 171, "could not create bitmap");
}

int Image_Read_Window_Color(Image_Header* ima, int slot) {
  Trace_Builder("Image_Read_Window_Color", ima, slot);
  if (Empty_Image(ima)) return 0;
  BITMAPINFO* info = New_Info(__LINE__);
  if (!info) return 0;
  const int row_length = Display_Row_Length(3, ima->x);
  uint8_t* rows = Slot_Rows(slot, row_length, ima->y, __LINE__);
  if (!rows) {
    std::free(info);
    return 0;
  }
  std::free(bmiBitmap[slot]);
  bmiBitmap[slot] = info;
  Fill_Header(&info->bmiHeader, ima->x, ima->y, 24);

  // Display value of each channel value under the Color Map bounds; equal
  // bounds show every channel at 0.
  const float min = Valuator_Min.value, max = Valuator_Max.value;
  uint8_t channel[256];
  for (int ch = 0; ch < 256; ++ch) {
    if (!(max != min)) {
      channel[ch] = 0;
      continue;
    }
    const float f = (static_cast<float>(ch) - 255 * min) * 256 / (255 * (max - min));
    channel[ch] = !(f > 0) ? 0 : (f >= 255 ? 255 : static_cast<uint8_t>(static_cast<int>(f)));
  }
  std::vector<int32_t> values(ima->x);
  for (int r = 0; r < ima->y; ++r) {
    for (int c = 0; c < ima->x; ++c)
      values[c] = Image_Get_Pixel(Error_Window, ima, static_cast<int16_t>(c), static_cast<int16_t>(r), 0, 0);
    uint8_t* out = rows + static_cast<size_t>(r) * row_length;
    for (int c = 0; c < ima->x; ++c, out += 3) {
      const uint32_t v = static_cast<uint32_t>(values[c]);
      if (v >> 24) {
        out[0] = channel[(v >> 16) & 0xFF];
        out[1] = channel[(v >> 8) & 0xFF];
        out[2] = channel[v & 0xFF];
      } else {
        out[0] = 128;
        out[1] = 128;
        out[2] = 180;
      }
    }
  }
  if (!Display_Is_Palette()) return 1;

  PALETTEENTRY* table = reinterpret_cast<PALETTEENTRY*>(info->bmiColors);
  Display_Popularity_Table(rows, ima->x, ima->y, row_length, Color_Histogram, table);

  if (Image_Palette[slot]) DeleteObject(Image_Palette[slot]);
  Image_Palette[slot] = Display_Make_Palette(table);
  if (!Image_Palette[slot]) {
    Display_Report_Failure(kSource, 445, "in CreatePalette()");
    return 0;
  }
  HDC dc = GetDC(Image_Window);
  SelectPalette(dc, Image_Palette[slot], FALSE);
  RealizePalette(dc);
  HBITMAP bitmap = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, rows, info, DIB_RGB_COLORS);
  std::free(Image_Bitmap_Bits[slot]);
  Image_Bitmap_Bits[slot] = nullptr;
  std::free(bmiBitmap[slot]);
  bmiBitmap[slot] = nullptr;
  ReleaseDC(Image_Window, dc);
  return Keep_Slot_Bitmap(slot, bitmap, 475, "in CreateDIBitmap()");
}

int Image_Read_Window(Image_Header* ima, int slot) {
  Error_Fct(Error_Window, KIND_TRACE4, "in Image_Read_Window(%d)", slot);
  if (Display_Is_Palette()) {
    if (Image_Bitmap[slot]) return 1;
    if (ima->g2.pix_plane <= 1) return Image_Read_Window_Palette(ima, slot);
    if (ima->g2.pix_plane >= 3) return Image_Read_Window_Color(ima, slot);
    return 0;  // two planes: nothing to show on a palette display
  }
  Error_Fct(Error_Window, KIND_TRACE4, "--> bmiBitmap[%d] = 0x%08x", slot,
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(bmiBitmap[slot])));
  if (bmiBitmap[slot]) return 1;
  Error_Fct(Error_Window, KIND_TRACE4, "--> ima->g2.pix_plane = %d", ima->g2.pix_plane);
  if (ima->g2.pix_plane <= 2) return Image_Read_Window_Monochrome(ima, slot);
  return Image_Read_Window_Color(ima, slot);
}

namespace {

// Fills what the drawing of the view takes from the slot's grey rows and
// they do not hold yet. Under a mapping other than the identity, every
// pixel of the source rectangle.
void Show_Drawn(HDC dc, const Draw_View& v, Image_Header* ima, int slot) {
  Grey_Shown* shown = Image_Grey_Shown[slot];
  if (!shown || !Image_Bitmap_Bits[slot] || v.dw <= 0 || v.dh <= 0) return;
  POINT corners[2] = {{0, 0}, {v.dw, v.dh}};
  LPtoDP(dc, corners, 2);
  const bool identity = corners[0].x == 0 && corners[0].y == 0 && corners[1].x == v.dw && corners[1].y == v.dh;
  const int row_length = Display_Row_Length(1, ima->x);
  if (identity)
    shown->Show(Image_Bitmap_Bits[slot], row_length, Sampled(v.dh, v.H, v.py, ima->y - v.py),
                Sampled(v.dw, v.W, v.px, ima->x - v.px));
  else
    shown->Show(Image_Bitmap_Bits[slot], row_length, Range(v.py, ima->y), Range(v.px, ima->x));
}

}  // namespace

int Image_Draw_Window(HDC dc, const RECT* client, Image_Header* ima, int slot) {
  Error_Fct(Error_Window, KIND_TRACE5, "in Image_Draw_Window()");
  const Draw_View view = View_Of(client, ima);
  const int W = view.W, H = view.H, dw = view.dw, dh = view.dh, px = view.px, py = view.py;
  SetStretchBltMode(dc, COLORONCOLOR);
  HRGN clip = CreateRectRgn(0, 0, W, H);
  SelectClipRgn(dc, clip);
  DeleteObject(clip);
  ShowCursor(FALSE);
  int result = 1;
  if (Display_Is_Palette()) {
    if (!Image_Bitmap[slot] && !Image_Read_Window(ima, slot)) {
      ShowCursor(TRUE);
      return 0;
    }
    SelectPalette(dc, ima->g2.pix_plane <= 1 ? Display_Palette : Image_Palette[slot], FALSE);
    RealizePalette(dc);
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) {
      Display_Report_Failure(kSource, 863, "in CreateCompatibleDC()");
      ShowCursor(TRUE);
      return 0;
    }
    HGDIOBJ old = SelectObject(memory, Image_Bitmap[slot]);
    StretchBlt(dc, 0, 0, dw, dh, memory, px, py, ima->x - px, ima->y - py, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  } else {
    if (!bmiBitmap[slot] && !Image_Read_Window(ima, slot)) {
      ShowCursor(TRUE);
      return 0;
    }
    if (Grey_Shown* shown = Image_Grey_Shown[slot]) {
      // Rows made for another record are made anew for this one.
      if (!shown->Same_Record(ima) && (!Image_Delete(slot) || !Image_Read_Window(ima, slot))) {
        ShowCursor(TRUE);
        return 0;
      }
      Show_Drawn(dc, view, ima, slot);
    }
    BITMAPINFO* info = bmiBitmap[slot];
    if (ima->g2.pix_plane <= 1) std::memcpy(info->bmiColors, Display_Palette_Entries, sizeof Display_Palette_Entries);
    info->bmiHeader.biHeight = -(ima->y - py);
    const int row_length = Display_Row_Length(info->bmiHeader.biBitCount / 8, ima->x);
    StretchDIBits(dc, 0, 0, dw, dh, px, 0, ima->x - px, ima->y - py,
                  Image_Bitmap_Bits[slot] + static_cast<size_t>(py) * row_length, info, DIB_RGB_COLORS, SRCCOPY);
  }
  HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
  if (dw < W) {
    RECT r{dw, 0, W, H};
    FillRect(dc, &r, face);
  }
  if (dh < H) {
    RECT r{0, dh, W, H};
    FillRect(dc, &r, face);
  }
  ShowCursor(TRUE);
  return result;
}

float Image_Scale_Window(HWND window, Image_Header* ima) {
  Error_Fct(Error_Window, KIND_TRACE5, "in Image_Scale_Window()");
  RECT rc{};
  GetClientRect(window, &rc);
  const int W = rc.right - rc.left, H = rc.bottom - rc.top;
  // An empty client or image gives no fit; the zoom stays as it was.
  if (W <= 0 || H <= 0 || Empty_Image(ima)) return Image_Zoom;
  const float a = Image_Pixel_Aspect(ima);
  const float zx = static_cast<float>(W) / ima->x, zy = static_cast<float>(H) / (ima->y * a);
  const float zoom = zx < zy ? zx : zy;
  if (zoom > 0 && std::isfinite(zoom)) Image_Zoom = zoom;
  return Image_Zoom;
}

int Image_Scale_Image(HWND window, Image_Header* ima) {
  Error_Fct(Error_Window, KIND_TRACE5, "in Image_Scale_Image()");
  RECT rc{};
  GetClientRect(window, &rc);
  const int W = rc.right - rc.left, H = rc.bottom - rc.top;
  const float zoom = Image_Zoom, a = Image_Pixel_Aspect(ima);
  const int dw = static_cast<int>(ima->x * zoom), dh = static_cast<int>(ima->y * zoom * a);
  const int s = Tools_Slider_Size;

  Valuator& vx = Valuator_Pan_X;
  vx.x = 0;
  vx.y = 1;
  vx.width = static_cast<int16_t>(W - s - 1);
  vx.height = static_cast<int16_t>(s);
  vx.border = 1;
  vx.format = nullptr;
  if (dw > W) {
    vx.flags = 0;
    vx.minimum = 0;
    vx.maximum = (dw - W) / zoom;
    vx.cursor = static_cast<int16_t>((ima->x - vx.maximum) / ima->x * (W - s - 1) * 0.5f);
  } else {
    vx.flags = TOOLS_HIDDEN | TOOLS_INACTIVE;
  }

  Valuator& vy = Valuator_Pan_Y;
  vy.x = static_cast<int16_t>(W - s - 1);
  vy.y = static_cast<int16_t>(s + 1);
  vy.width = static_cast<int16_t>(s);
  vy.height = static_cast<int16_t>(H - s - 1);
  vy.border = 1;
  vy.format = nullptr;
  vy.maximum = 0;
  if (dh > H) {
    vy.flags = TOOLS_VERTICAL | TOOLS_REVERSED;
    vy.minimum = (dh - H) / (zoom * a);
    vy.cursor = static_cast<int16_t>((ima->y - vy.minimum) / ima->y * (H - s - 1) * 0.5f);
  } else {
    vy.flags = TOOLS_VERTICAL | TOOLS_REVERSED | TOOLS_HIDDEN | TOOLS_INACTIVE;
    vy.minimum = ima->y;
  }
  vx.Init(window);
  vy.Init(window);
  vx.Draw();
  vy.Draw();

  HDC dc = GetDC(window);
  RECT corner{W - s - 1, H - s - 1, W, H};
  FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  ReleaseDC(window, dc);
  return 1;
}

int Image_Use_Palette(HWND window, Image_Header* ima, int slot) {
  if (!Display_Is_Palette()) return 1;
  HDC dc = GetDC(window);
  SelectPalette(dc, ima->g2.pix_plane <= 1 ? Display_Palette : Image_Palette[slot], FALSE);
  RealizePalette(dc);
  ReleaseDC(window, dc);
  return 1;
}
