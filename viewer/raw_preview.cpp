/*
 * Builds and draws a small preview of a raw image file from its description: desc holds width,
 * height, file header, image header and image count, and `type` the sample format.
 * Raw_Read_Preview samples rows and columns of the first image into the shared image_data grid,
 * converting each sample to an int32 and noting minimum and maximum; float files first get a scale
 * and offset from Float_Range. Raw_Preview_Grey or Raw_Preview_Color turns the grid into a
 * bottom-up DIB kept per slot in Raw_Preview_Info and Raw_Preview_Bits, or into a device bitmap
 * through Raw_Palette on palette displays. Raw_Draw_Preview stretches it into a rectangle, and
 * Raw_Update_Preview runs the chain while keeping the ok button and the min/max readout in step.
 */
#include "viewer/raw_preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_header.h"
#include "convert/core/image_postproc.h"
#include "platform/win_user.h"
#include "tools/context.h"
#include "util/alloc_report.h"
#include "util/error_text.h"
#include "util/files.h"
#include "util/message.h"
#include "util/swab.h"
#include "viewer/display.h"

// Bytes per sample for each type index; Raw_Pixel_Bytes reads it with a range check.
const int Raw_Type_Size[RAW_TYPE_COUNT] = {1, 2, 3, 4, 4, 4, 4, 4};

// One grid for every caller: each Raw_Read_Preview overwrites it and returns it.
int32_t image_data[RAW_GRID][RAW_GRID];
// Set by Float_Range; Sample divides by the scale and subtracts the offset, and Raw_Readout_Text
// undoes both for display.
float Raw_Float_Scale = 1.0f;
float Raw_Float_Offset = 0.0f;
BITMAPINFO* Raw_Preview_Info[RAW_WINDOW_MAX];
uint8_t* Raw_Preview_Bits[RAW_WINDOW_MAX];
HBITMAP Raw_Preview_Bitmap[RAW_WINDOW_MAX];
HPALETTE Raw_Palette = nullptr;
// Work space for the popularity table of colour previews.
Color_Count Raw_Histogram[32768];

namespace {

constexpr const char* kUnit = "scan_proc_raw";
// 40 bytes of header plus 256 four-byte colours make 1064.
constexpr size_t kInfoBytes = 1064;  // header and 256 colours

bool Is_Float(int type) { return type >= RAW_FLOAT_IEEE && type <= RAW_FLOAT_VAX; }
bool Is_Colour(int type) { return type == RAW_RGB || type == RAW_RGBA; }

// The lines that name a failed read of the file and a read cut short by its
// end.
struct Read_Lines {
  // The two codes written to the error log for a failed read and for a read cut short.
  int read, eof;
};
constexpr Read_Lines kFloatRangeLines{1506, 1513};
constexpr Read_Lines kRowLines{1557, 1564};
constexpr Read_Lines kPlanarRowLines{1725, 1732};

void Report_Read_Failure(HWND window, Read_Lines lines, const char* path, ssize_t got, int64_t wanted, int error) {
  // A negative count names a failed read, any other count a read cut short.
  Error_Fct(window, KIND_ERRLOG, "file:%s line:%d", kUnit, got < 0 ? lines.read : lines.eof);
  if (got < 0)
    Error_Fct(window, KIND_WARNING, "\xF1\x04" "Error:\x02 while reading file: (\x01%s\x02)", path);
  else
    Error_Fct(window, KIND_WARNING,
              "\xF1\x04" "Error:\x02 EOF while reading (\x01%d\x02 /vs/ \x01%d\x02) file: (\x01%s\x02)",
              static_cast<int>(got), static_cast<int>(wanted), path);
  // The errno value passed in, taken before any report was written, is described last.
  Error_Fct(window, KIND_WARNING, "%s", Error_Text_Errno(error));
}

// Reads `size` bytes at `pos`; false after a report.
bool Read_At(HWND window, int fd, Read_Lines lines, const char* path, int64_t pos, uint8_t* buffer, int64_t size) {
  const int64_t got = File_Read_At(fd, pos, buffer, size);
  // Only the exact count passes; a partial read is reported with the count it got.
  if (got == size) return true;
  Report_Read_Failure(window, lines, path, got < 0 ? -1 : static_cast<ssize_t>(got), size, errno);
  return false;
}

int32_t Sample(const uint8_t* b, int type, int byte_order, int sign, int word_order) {
  // byte_order 1 means swapped; the byte layouts below differ by type.
  const bool swapped = byte_order == 1;
  switch (type) {
    case RAW_8_BITS: return sign ? static_cast<int8_t>(b[0]) : b[0];
    case RAW_16_BITS: {
      // Bytes {0x01, 0x02} give 0x0201 = 513 unswapped and 0x0102 = 258 swapped; signed reads then
      // reinterpret the value as int16.
      const uint16_t v = swapped ? static_cast<uint16_t>(b[0] << 8 | b[1]) : static_cast<uint16_t>(b[1] << 8 | b[0]);
      return sign ? static_cast<int16_t>(v) : v;
    }
    case RAW_RGB:
      // Unswapped RGB puts the first byte highest: {0x12, 0x34, 0x56} gives 0x123456, and swapped
      // it gives 0x563412.
      return swapped ? (b[2] << 16 | b[1] << 8 | b[0]) : (b[0] << 16 | b[1] << 8 | b[2]);
    case RAW_RGBA: {
      const uint32_t v = swapped ? (uint32_t{b[3]} << 24 | b[2] << 16 | b[1] << 8 | b[0])
                                 : (uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3]);
      return static_cast<int32_t>(v);
    }
    case RAW_32_BITS: {
      const uint32_t v = swapped ? (uint32_t{b[0]} << 24 | b[1] << 16 | b[2] << 8 | b[3])
                                 : (uint32_t{b[3]} << 24 | b[2] << 16 | b[1] << 8 | b[0]);
      // As the records OK builds read them (Image_Get_Pixel): the stored
      // value, unsigned values past the signed range at the same top.
      if (sign) return static_cast<int32_t>(v);
      constexpr uint32_t kTop = static_cast<uint32_t>(NO_FILL_VALUE) - 1;
      // Unsigned values at or above kTop all read as kTop.
      return static_cast<int32_t>(v < kTop ? v : kTop);
    }
    default: {
      float f = type == RAW_FLOAT_DG    ? Swab_Get_Float_DG(word_order, b)
                : type == RAW_FLOAT_VAX ? Swab_Get_Float_VAX(word_order, b)
                                        : Swab_Get_Float(word_order, b);
      // With scale 0.5 and offset 2, a stored 10 becomes 10 / 0.5 - 2 = 18; Raw_Readout_Text maps
      // 18 back to (18 + 2) * 0.5 = 10.
      const double v = static_cast<double>(f) / Raw_Float_Scale - Raw_Float_Offset;
      // Out-of-range values saturate; a NaN fails both tests and gives INT32_MIN.
      if (!(v > -2147483648.0 && v < 2147483648.0)) return v > 0 ? INT32_MAX : INT32_MIN;
      return static_cast<int32_t>(v);
    }
  }
}

// The float range of the first images: sets the float scale and offset.
bool Float_Range(HWND window, int fd, const char* path, int64_t offset, int64_t image_bytes, int64_t file_size,
                 const int32_t desc[5], int type, int word_order) {
  // As many of the described images as the file holds from the offset.
  int64_t count = desc[RAW_IMAGES] > 1 ? desc[RAW_IMAGES] : 1;
  // Raw_Read_Preview checks that the first image fits before calling, so fit is at least 1; 10
  // described images, 4000 bytes after the offset and 1000-byte images keep a count of 4.
  const int64_t fit = (file_size - offset) / image_bytes;
  if (count > fit) count = fit;
  // The count becomes ima->z, a 16-bit field, so it stops at 65535.
  if (count > 65535) count = 65535;
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(static_cast<size_t>(count * image_bytes));
  } catch (const std::bad_alloc&) {
    Error_Fct(window, KIND_ERROR, "line %-4d of %s \nmemory error in malloc (var=%s, dim=%dx%d)", __LINE__, kUnit,
              "buf", static_cast<int>(count * image_bytes), 1);
    return false;
  }
  if (!Read_At(window, fd, kFloatRangeLines, path, offset, buffer.data(), count * image_bytes)) return false;
  // A temporary header lets Image_Image_Float_Range compute the pixel scale and offset over the
  // buffer; only those two values are kept.
  Image_Header* ima = Vald_Image_New_Header(window);
  if (!ima) return false;
  ima->x = static_cast<uint16_t>(desc[RAW_WIDTH]);
  ima->y = static_cast<uint16_t>(desc[RAW_HEIGHT]);
  ima->z = static_cast<uint16_t>(count);
  ima->t = 1;
  ima->g2.pix_type = type == RAW_FLOAT_DG ? PIX_FLOAT_DG : type == RAW_FLOAT_VAX ? PIX_FLOAT_VAX : PIX_FLOAT_IEEE;
  ima->g2.pix_swap = static_cast<uint8_t>(word_order);
  ima->g2.pix_sign = 1;
  Image_Image_Float_Range(window, ima, buffer.data());
  Raw_Float_Scale = ima->g2.pix_scale;
  Raw_Float_Offset = ima->g2.pix_offset;
  Vald_Image_Free_Header(window, ima);
  return true;
}

BITMAPINFO* Make_Info(HWND window, int slot, int bits, int line) {
  BITMAPINFO*& info = Raw_Preview_Info[slot];
  // The info block is allocated once per slot and kept; its header is rebuilt on every call.
  if (!info) {
    info = static_cast<BITMAPINFO*>(std::calloc(1, kInfoBytes));
    if (!info) {
      Error_Fct(window, KIND_ERROR, "line %-4d of %s \nmemory error in malloc (var=%s, dim=%dx%d)", line, kUnit,
                "bmiBitmap[index]", static_cast<int>(kInfoBytes), 1);
      return nullptr;
    }
  }
  BITMAPINFOHEADER& h = info->bmiHeader;
  h = BITMAPINFOHEADER{};
  // 40 is the size of BITMAPINFOHEADER; a positive height makes the DIB bottom-up.
  h.biSize = 40;
  h.biWidth = RAW_GRID;
  h.biHeight = RAW_GRID;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bits);
  h.biCompression = BI_RGB;
  h.biXPelsPerMeter = h.biYPelsPerMeter = 10000;
  return info;
}

uint8_t* Make_Rows(HWND window, int slot, size_t bytes, int line) {
  // realloc reuses the slot's buffer; on failure the old buffer stays in the slot unchanged.
  uint8_t* rows = static_cast<uint8_t*>(std::realloc(Raw_Preview_Bits[slot], bytes));
  if (!rows) {
    Error_Fct(window, KIND_ERROR, "line %-4d of %s \nmemory error in malloc (var=%s, dim=%dx%d)", line, kUnit,
              "Raw_Preview_Bits", static_cast<int>(bytes), 1);
    return nullptr;
  }
  Raw_Preview_Bits[slot] = rows;
  return rows;
}

}  // namespace

// Unknown types give 0, which the callers treat as invalid.
int Raw_Pixel_Bytes(int type) { return type >= 0 && type < RAW_TYPE_COUNT ? Raw_Type_Size[type] : 0; }

int64_t Raw_Computed_Size(const int32_t desc[5], int type) {
  const int p = Raw_Pixel_Bytes(type);
  // Any negative field makes the size -1.
  for (int i = 0; i < 5; ++i)
    if (desc[i] < 0) return -1;
  if (p == 0) return -1;
  // Four 31-bit factors can pass 64 bits: a size that large saturates.
  const long double image = static_cast<long double>(p) * desc[RAW_WIDTH] * desc[RAW_HEIGHT] + desc[RAW_IMAGE_HEAD];
  const long double size = desc[RAW_FILE_HEAD] + desc[RAW_IMAGES] * image;
  if (size > 9.0e18L) return INT64_MAX;
  // File head 512, 3 images of 256 by 256 two-byte samples and no image head give 512 + 3 * 131072
  // = 393728.
  return desc[RAW_FILE_HEAD] + desc[RAW_IMAGES] * (static_cast<int64_t>(p) * desc[RAW_WIDTH] * desc[RAW_HEIGHT] +
                                                   desc[RAW_IMAGE_HEAD]);
}

int Raw_Sample_Positions(int extent, float step, int positions[RAW_GRID]) {
  int n = 0;
  // Positions are k * step truncated, stopping at the first that falls outside: extent 250 and
  // step 2.5 give 0, 2, 5, 7, 10 and so on, at most 100 positions since k = 100 would reach 250.
  for (int k = 0; k < RAW_GRID; ++k) {
    const int at = static_cast<int>(static_cast<float>(k) * step);
    if (at >= extent) break;
    positions[n++] = at;
  }
  return n;
}

int32_t (*Raw_Read_Preview(HWND window, int index, const int32_t desc[5], int type, int byte_order, int sign,
                           int word_order, int64_t file_size, const char* path, int32_t* minimum,
                           int32_t* maximum))[RAW_GRID] {
  (void)index;
  const int p = Raw_Pixel_Bytes(type);
  const int32_t X = desc[RAW_WIDTH], Y = desc[RAW_HEIGHT];
  // An unknown type, a side outside 1 to RAW_DIMENSION_MAX or a negative header gives no preview.
  if (p == 0 || X < 1 || Y < 1 || X > RAW_DIMENSION_MAX || Y > RAW_DIMENSION_MAX || desc[RAW_FILE_HEAD] < 0 ||
      desc[RAW_IMAGE_HEAD] < 0)
    return nullptr;
  // o is the offset of the first image's pixels, s their size in bytes.
  const int64_t o = int64_t{desc[RAW_FILE_HEAD]} + desc[RAW_IMAGE_HEAD];
  const int64_t s = int64_t{p} * X * Y;
  // Only the first image has to fit in the file.
  if (o + s > file_size) return nullptr;

  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    Error_Fct(window, KIND_ERRLOG, "file:%s line:%d", kUnit, 1458);
    Error_Fct(window, KIND_WARNING, "\xF1\x04" "Error:\x02 Unable to open file: (\x01%s\x02)", path);
    Error_Fct(window, KIND_WARNING, "%s", Error_Text_Errno(error));
    return nullptr;
  }
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  // The longer side sets one step for both axes: 1000 by 500 gives step 10, 100 columns and 50
  // rows. A side under 100 gives a step below 1 and repeated pixels, as step 0.5 yields 0, 0, 1,
  // 1.
  const float step = std::max(static_cast<float>(X) / 100.0f, static_cast<float>(Y) / 100.0f);
  int rows[RAW_GRID], cols[RAW_GRID];
  const int nr = Raw_Sample_Positions(Y, step, rows), nc = Raw_Sample_Positions(X, step, cols);
  // Cells past the sampled rows and columns stay 0.
  std::memset(image_data, 0, sizeof image_data);
  bool ok = true;
  // Float_Range runs before any row is read because Sample uses the scale and offset it sets.
  if (Is_Float(type)) ok = Float_Range(window, fd, path, o, s, file_size, desc, type, word_order);

  // For colour types `sign` 1 selects planar storage, each channel a plane of X*Y bytes; planar
  // reads leave lo and hi untouched.
  const bool planar = Is_Colour(type) && sign == 1;
  std::vector<uint8_t> line(static_cast<size_t>(planar ? X : int64_t{p} * X));
  if (planar) {
    for (int k = 0; ok && k < p; ++k)
      for (int i = 0; ok && i < nr; ++i) {
        const int64_t at = o + int64_t{k} * X * Y + int64_t{X} * rows[i];
        if (!(ok = Read_At(window, fd, kPlanarRowLines, path, at, line.data(), X))) break;
        // With byte_order 1 the first plane goes highest, so RGB planes 0, 1 and 2 shift by 16, 8
        // and 0; otherwise plane 0 goes lowest.
        const int shift = byte_order == 1 ? 8 * (p - 1 - k) : 8 * k;
        for (int j = 0; j < nc; ++j)
          image_data[i][j] = static_cast<int32_t>(static_cast<uint32_t>(image_data[i][j]) |
                                                  static_cast<uint32_t>(line[cols[j]]) << shift);
      }
  } else {
    for (int i = 0; ok && i < nr; ++i) {
      // Interleaved rows are p*X bytes, and each sampled column is decoded at byte p * cols[j].
      const int64_t at = o + int64_t{p} * X * rows[i];
      if (!(ok = Read_At(window, fd, kRowLines, path, at, line.data(), int64_t{p} * X))) break;
      for (int j = 0; j < nc; ++j) {
        const int32_t v = Sample(line.data() + int64_t{p} * cols[j], type, byte_order, sign, word_order);
        image_data[i][j] = v;
        if (v < lo) lo = v;
        if (v > hi) hi = v;
      }
    }
  }
  // Once opened, the file is closed before any failure return.
  close(fd);
  if (!ok) return nullptr;
  *minimum = lo;
  *maximum = hi;
  return image_data;
}

void Raw_Readout_Text(char* text, size_t size, int type, int32_t minimum, int32_t maximum) {
  if (Is_Colour(type)) {
    // Colour previews show the labels without values.
    std::snprintf(text, size, " min:      max:   ");
  } else if (Is_Float(type)) {
    const double lo = (static_cast<double>(minimum) + Raw_Float_Offset) * Raw_Float_Scale;
    const double hi = (static_cast<double>(maximum) + Raw_Float_Offset) * Raw_Float_Scale;
    // Magnitudes past 65536 switch to %.2g to keep the text short.
    if (std::fabs(lo) > 65536 || std::fabs(hi) > 65536)
      std::snprintf(text, size, " min: %.2g   max: %.2g", lo, hi);
    else
      std::snprintf(text, size, " min: %f   max: %f", lo, hi);
  } else {
    std::snprintf(text, size, " min: %d   max: %d", minimum, maximum);
  }
}

namespace {

// On a palette display: the slot's preview becomes a device bitmap through
// the raw palette, which takes the preview's 256 colours; the rows and the
// bitmap info are then released.
int Device_Bitmap(HWND window, int slot, int bitmap_line) {
  // The palette is made once; its entries are replaced for each preview.
  if (!Raw_Palette_Make()) {
    Display_Report_Failure(kUnit, __LINE__, "in CreatePalette()");
    return 0;
  }
  // The slot's 256 colours go into the palette before the device bitmap is built against it.
  SetPaletteEntries(Raw_Palette, 0, 256, reinterpret_cast<const PALETTEENTRY*>(Raw_Preview_Info[slot]->bmiColors));
  HDC dc = GetDC(window);
  SelectPalette(dc, Raw_Palette, FALSE);
  RealizePalette(dc);
  HBITMAP bitmap = CreateDIBitmap(dc, &Raw_Preview_Info[slot]->bmiHeader, CBM_INIT, Raw_Preview_Bits[slot],
                                  Raw_Preview_Info[slot], DIB_RGB_COLORS);
  ReleaseDC(window, dc);
  // Rows and info are freed whether or not the bitmap was built, so later draws of this slot go
  // only through Raw_Preview_Bitmap.
  std::free(Raw_Preview_Bits[slot]);
  std::free(Raw_Preview_Info[slot]);
  Raw_Preview_Bits[slot] = nullptr;
  Raw_Preview_Info[slot] = nullptr;
  if (!bitmap) {
    Display_Report_Failure(kUnit, bitmap_line, "Error in CreateDIBitmap()");
    return 0;
  }
  // An older bitmap of the slot is deleted only once the new one exists.
  if (Raw_Preview_Bitmap[slot]) DeleteObject(Raw_Preview_Bitmap[slot]);
  Raw_Preview_Bitmap[slot] = bitmap;
  return 1;
}

}  // namespace

int Raw_Preview_Grey(HWND window, int slot, int32_t minimum, int32_t maximum, int32_t (*grid)[RAW_GRID]) {
  BITMAPINFO* info = Make_Info(window, slot, 8, 1157);
  if (!info) return 0;
  uint8_t* rows = Make_Rows(window, slot, RAW_GRID * RAW_GRID, __LINE__);
  if (!rows) return 0;
  // The grid's range spread over the grey ramp, the minimum black.
  const int64_t range = int64_t{maximum} - minimum;
  for (int i = 0; i < RAW_GRID; ++i)
    for (int j = 0; j < RAW_GRID; ++j) {
      int64_t v = range > 0 ? (int64_t{grid[i][j]} - minimum) * 255 / range : 0;
      if (v < 0) v = 0;
      if (v > 255) v = 255;
      rows[i * RAW_GRID + j] = static_cast<uint8_t>(v);
    }
  // A grey ramp: entry k has red, green and blue all equal to k.
  for (int k = 0; k < 256; ++k)
    info->bmiColors[k] = RGBQUAD{static_cast<BYTE>(k), static_cast<BYTE>(k), static_cast<BYTE>(k), PC_NOCOLLAPSE};
  // Off palette displays the DIB stays in the slot for StretchDIBits.
  return Display_Is_Palette() ? Device_Bitmap(window, slot, 1232) : 1;
}

int Raw_Preview_Color(HWND window, int slot, int type, int32_t (*grid)[RAW_GRID]) {
  (void)type;
  BITMAPINFO* info = Make_Info(window, slot, 24, 1268);
  if (!info) return 0;
  uint8_t* rows = Make_Rows(window, slot, RAW_GRID * RAW_GRID * 3, __LINE__);
  if (!rows) return 0;
  for (int i = 0; i < RAW_GRID; ++i)
    for (int j = 0; j < RAW_GRID; ++j) {
      const uint32_t v = static_cast<uint32_t>(grid[i][j]);
      uint8_t* px = rows + (i * RAW_GRID + j) * 3;
      // DIB pixels store blue, green and red in that order, so 0x123456 becomes the bytes 0x56,
      // 0x34, 0x12.
      px[0] = v & 0xFF;
      px[1] = (v >> 8) & 0xFF;
      px[2] = (v >> 16) & 0xFF;
    }
  if (!Display_Is_Palette()) return 1;
  // On a palette display the popularity table writes 256 chosen colours into the info's colour
  // table before the device bitmap is made.
  Display_Popularity_Table(rows, RAW_GRID, RAW_GRID, RAW_GRID * 3, Raw_Histogram,
                           reinterpret_cast<PALETTEENTRY*>(info->bmiColors));
  return Device_Bitmap(window, slot, 1400);
}

int Raw_Draw_Preview(HWND window, const RECT* rect, int slot) {
  if (slot < 0 || slot >= RAW_WINDOW_MAX) return 0;
  // A palette display draws the device bitmap; otherwise the DIB rows and info are both needed.
  const bool device = Display_Is_Palette() && Raw_Preview_Bitmap[slot];
  if (!device && (!Raw_Preview_Info[slot] || !Raw_Preview_Bits[slot])) return 0;
  const int x = rect->left, y = rect->top;
  const int width = rect->right - rect->left, height = rect->bottom - rect->top;
  if (width <= 0 || height <= 0) return 0;
  // Each return after this point shows the cursor again.
  ShowCursor(FALSE);
  // The rectangle in the window's bottom-up units: drawn upwards from its
  // lower edge, the picture's top row lands at the bottom, so the grid's
  // first row (the file's first image row, the bitmap's bottom row) shows at
  // the top, as in the image that OK adds.
  HDC dc = GetDC(window);
  Y_Set_Mapping(window, dc);
  if (device) {
    // The palette as the preview's builder last set it.
    SelectPalette(dc, Raw_Palette, FALSE);
    RealizePalette(dc);
    // The bitmap has to be selected into a memory context to be stretched from.
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) {
      Display_Report_Failure(kUnit, 1107, "Error in CreateCompatibleDC()");
      ReleaseDC(window, dc);
      ShowCursor(TRUE);
      return 0;
    }
    HGDIOBJ old = SelectObject(memory, Raw_Preview_Bitmap[slot]);
    // The RAW_GRID square is stretched to fill the rectangle, whatever its shape.
    StretchBlt(dc, x, y, width, height, memory, 0, 0, RAW_GRID, RAW_GRID, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  } else {
    StretchDIBits(dc, x, y, width, height, 0, 0, RAW_GRID, RAW_GRID, Raw_Preview_Bits[slot], Raw_Preview_Info[slot],
                  DIB_RGB_COLORS, SRCCOPY);
  }
  ReleaseDC(window, dc);
  ShowCursor(TRUE);
  return 1;
}

void Raw_Preview_Free(int slot) {
  if (slot < 0 || slot >= RAW_WINDOW_MAX) return;
  // Freeing null pointers does nothing, so an empty slot passes through.
  std::free(Raw_Preview_Info[slot]);
  std::free(Raw_Preview_Bits[slot]);
  Raw_Preview_Info[slot] = nullptr;
  Raw_Preview_Bits[slot] = nullptr;
  if (Raw_Preview_Bitmap[slot]) DeleteObject(Raw_Preview_Bitmap[slot]);
  Raw_Preview_Bitmap[slot] = nullptr;
}

int Raw_Palette_Make() {
  if (Raw_Palette) return 1;
  PALETTEENTRY entries[256];
  for (int k = 0; k < 256; ++k)
    entries[k] = PALETTEENTRY{static_cast<BYTE>(k), static_cast<BYTE>(k), static_cast<BYTE>(k), PC_NOCOLLAPSE};
  // Starts as a grey ramp; Device_Bitmap replaces its entries for each preview.
  Raw_Palette = Display_Make_Palette(entries);
  return Raw_Palette != nullptr;
}

void Raw_Draw_Size(HWND window, POINT at, const int32_t desc[5], int type, int64_t file_size) {
  const int64_t size = Raw_Computed_Size(desc, type);
  RECT client{};
  GetClientRect(window, &client);
  HDC dc = GetDC(window);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(170, 170, 170));
  SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
  SetTextAlign(dc, TA_LEFT);
  // Red marks a description that is invalid or asks for more bytes than the file holds.
  SetTextColor(dc, (size < 0 || file_size < size) ? RGB(255, 0, 0) : GetSysColor(COLOR_BTNTEXT));
  char text[32];
  // Left-justified to ten characters on an opaque background, so a shorter number covers the
  // digits of a longer one drawn before.
  std::snprintf(text, sizeof text, "%-10lld", static_cast<long long>(size));
  // at.y counts up from the client's bottom edge.
  TextOutA(dc, at.x, client.bottom - at.y, text, static_cast<int>(std::strlen(text)));
  SetBkMode(dc, TRANSPARENT);
  ReleaseDC(window, dc);
}

void Raw_Update_Preview(HWND window, Box* preview_box, int slot, const int32_t desc[5], int type, int byte_order,
                        int sign, int word_order, int64_t file_size, const char* path, Button* ok, Box* readout,
                        char* readout_text, size_t readout_size) {
  // A zero width or height leaves the preview and the button as they are.
  if (desc[RAW_WIDTH] == 0 || desc[RAW_HEIGHT] == 0) return;
  // The picture stays inside the preview box's border.
  const int inset = Tools_Border + 1;
  const RECT target{preview_box->x + inset, preview_box->y + inset, preview_box->x + preview_box->width - inset,
                    preview_box->y + preview_box->height - inset};
  int32_t lo = 0, hi = 0;
  int32_t(*grid)[RAW_GRID] =
      Raw_Read_Preview(window, 0, desc, type, byte_order, sign, word_order, file_size, path, &lo, &hi);
  if (!grid) {
    // The button is hidden and made inactive only when it was shown, so repeated failures do not
    // redraw it.
    if (ok->flags == 0) {
      ok->flags = TOOLS_HIDDEN | TOOLS_INACTIVE | TOOLS_OUTLINE;
      ok->Clear();
      ok->Draw();
    }
    return;
  }
  // The button comes back on the first good read.
  if (ok->flags != 0) {
    ok->flags = 0;
    ok->Draw();
  }
  readout->Draw();
  // The new text is set between two draws of the readout, the first with its old name and the
  // second with the new one.
  Raw_Readout_Text(readout_text, readout_size, type, lo, hi);
  readout->name = readout_text;
  const int made = Is_Colour(type) ? Raw_Preview_Color(window, slot, type, grid)
                                   : Raw_Preview_Grey(window, slot, lo, hi, grid);
  readout->Draw();
  // The preview is drawn only when its bitmap was built.
  if (made) Raw_Draw_Preview(window, &target, slot);
}
