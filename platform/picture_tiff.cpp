// TIFF pictures through libtiff's RGBA reader (first directory only), read
// from memory with this handle's own message handlers, so that the handlers
// the TIFF readers install for the whole program stay untouched.
#include <tiffio.h>

#include <cstring>
#include <new>

#include "platform/picture_codecs.h"

namespace platform::picture {
namespace {

struct Source {
  const BYTE* data;
  toff_t size;
  toff_t position;
};

tmsize_t ReadSource(thandle_t handle, void* buffer, tmsize_t wanted) {
  auto* source = static_cast<Source*>(handle);
  if (wanted <= 0 || source->position >= source->size) return 0;
  toff_t count = source->size - source->position;
  if (static_cast<toff_t>(wanted) < count) count = static_cast<toff_t>(wanted);
  std::memcpy(buffer, source->data + source->position, static_cast<size_t>(count));
  source->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteSource(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekSource(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<Source*>(handle);
  toff_t base = whence == SEEK_CUR ? source->position : whence == SEEK_END ? source->size : 0;
  if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return static_cast<toff_t>(-1);
  if (offset > ~base) return static_cast<toff_t>(-1);
  source->position = base + offset;
  return source->position;
}

int CloseSource(thandle_t) { return 0; }
toff_t SizeSource(thandle_t handle) { return static_cast<Source*>(handle)->size; }
int MapSource(thandle_t, void**, toff_t*) { return 0; }
void UnmapSource(thandle_t, void*, toff_t) {}

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

GpStatus ReadPicture(TIFF* tiff, Output* out) {
  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
    return Gdiplus::InvalidParameter;
  GpStatus status = Allocate(width, height, out);
  if (status != Gdiplus::Ok) return status;
  char message[1024];
  if (!TIFFRGBAImageOK(tiff, message)) return Gdiplus::InvalidParameter;
  static_assert(sizeof(uint32_t) == sizeof(Gdiplus::ARGB));
  auto* raster = reinterpret_cast<uint32_t*>(out->pixels.data());
  if (!TIFFReadRGBAImageOriented(tiff, width, height, raster, ORIENTATION_TOPLEFT, 1))
    return Gdiplus::InvalidParameter;
  for (Gdiplus::ARGB& pixel : out->pixels) {
    uint32_t abgr = pixel;
    pixel = MakeArgb(TIFFGetA(abgr), TIFFGetR(abgr), TIFFGetG(abgr), TIFFGetB(abgr));
  }
  return Gdiplus::Ok;
}

}  // namespace

bool IsTiff(const BYTE* data, size_t size) {
  if (size < 4) return false;
  return (data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0) ||
         (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43));
}

GpStatus DecodeTiff(const BYTE* data, size_t size, Output* out) {
  Source source{data, static_cast<toff_t>(size), 0};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return Gdiplus::OutOfMemory;
  TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kMaxPicturePixels * 4));
  TIFF* tiff = TIFFClientOpenExt("picture", "rm", &source, ReadSource, WriteSource, SeekSource, CloseSource,
                                 SizeSource, MapSource, UnmapSource, options);
  TIFFOpenOptionsFree(options);
  if (!tiff) return Gdiplus::InvalidParameter;
  GpStatus status = ReadPicture(tiff, out);
  TIFFClose(tiff);
  return status;
}

}  // namespace platform::picture
