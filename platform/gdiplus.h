// The picture service: decodes PNG, GIF, JPEG, TIFF and BMP pictures into
// 32-bit ARGB bitmaps behind the flat picture interface the libraries use
// (start-up and shutdown, bitmaps from files and memory streams, size, pixel
// access and locked bits).
//
// Every picture is decoded whole when its bitmap is created; the bitmap owns
// its pixels and keeps no reference to the file or the stream. A picture whose
// width x height passes platform::kMaxPicturePixels is refused with
// ValueOverflow before anything is allocated for its pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_stream.h"
#include "platform/win_types.h"

namespace Gdiplus {

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,  // also: the data is not a decodable picture
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,  // the picture claims more pixels than the service takes
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

typedef DWORD ARGB;
typedef INT PixelFormat;
const PixelFormat PixelFormat32bppARGB = 0x0026200A;

enum ImageLockMode {
  ImageLockModeRead = 0x0001,
  ImageLockModeWrite = 0x0002,
  ImageLockModeUserInputBuf = 0x0004,
};

struct Rect {
  INT X, Y, Width, Height;
};

struct BitmapData {
  UINT Width;
  UINT Height;
  INT Stride;
  Gdiplus::PixelFormat PixelFormat;
  void* Scan0;
  UINT_PTR Reserved;
};

typedef void (*DebugEventProc)(int level, char* message);

struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  DebugEventProc DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

struct GdiplusStartupOutput {
  void* NotificationHook;
  void* NotificationUnhook;
};

// Version 1 only; `token` receives what GdiplusShutdown takes back. Start-ups
// nest: the service stays up until every token has been shut down.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
void GdiplusShutdown(ULONG_PTR token);

}  // namespace Gdiplus

typedef Gdiplus::Status GpStatus;
typedef Gdiplus::Rect GpRect;

namespace platform {

// Largest picture the service decodes: 2^28 pixels (1 GiB of ARGB).
constexpr uint64_t kMaxPicturePixels = uint64_t{1} << 28;

// Why a picture was not decoded, beyond the status: the size it declares when
// the size rule refused it for its bytes (`width` and `height` not 0,
// `data_bytes` of data, `coded` or stored as they are), or what is wrong with
// the file (`reason`). Both empty when the status says all.
struct PictureRefusal {
  const char* format = "";  // "PNG", "GIF", "JPEG", "TIFF", "BMP"; "" when none was told
  uint64_t width = 0, height = 0;
  uint64_t data_bytes = 0;
  bool coded = true;
  std::string reason;
};

// Decodes a whole encoded picture (the format told by its first bytes);
// `refusal`, when given, receives why it was refused.
GpStatus DecodePicture(const BYTE* data, size_t size, UINT* width, UINT* height, std::vector<Gdiplus::ARGB>* argb,
                       PictureRefusal* refusal = nullptr);

// Why the last bitmap this thread asked the service to make from a file or a
// stream was not made; empty when it was, or when the file could not be read.
const PictureRefusal& LastPictureRefusal();

}  // namespace platform

class GpImage {
 public:
  virtual ~GpImage() = default;

 protected:
  GpImage() = default;
};

class GpBitmap : public GpImage {
 public:
  GpBitmap(UINT width, UINT height, std::vector<Gdiplus::ARGB> pixels)
      : width_(width), height_(height), pixels_(std::move(pixels)) {}
  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  Gdiplus::ARGB* Pixels() { return pixels_.data(); }
  bool locked = false;

 private:
  UINT width_, height_;
  std::vector<Gdiplus::ARGB> pixels_;  // rows top first, width_ values each
};

// Bitmaps from a file (UTF-16 name; the wchar_t form takes the code points
// the runtime's mbstowcs gives) and from a memory stream. Colour profiles
// embedded in the picture are not applied.
GpStatus GdipCreateBitmapFromFile(const WCHAR* file_name, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromFile(const wchar_t* file_name, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromStreamICM(IStream* stream, GpBitmap** bitmap);

// Width and height; both set the value to 0 when they fail.
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);

GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB* color);

// Locks a rectangle (null: the whole picture) as 32bpp ARGB rows, top row
// first, Stride bytes apart. One lock at a time.
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, Gdiplus::PixelFormat format,
                            Gdiplus::BitmapData* locked);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, Gdiplus::BitmapData* locked);

GpStatus GdipDisposeImage(GpImage* image);

void* GdipAlloc(size_t size);
void GdipFree(void* pointer);
