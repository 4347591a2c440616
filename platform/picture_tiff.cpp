// TIFF pictures through libtiff's RGBA reader (the first directory that is
// not a reduced-resolution copy or a mask), read
// from memory with this handle's own message handlers, so that the handlers
// the TIFF readers install for the whole program stay untouched.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/picture_codecs.h"
#include "platform/tiff_blocks.h"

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

// 16-bit inks (CMYK, samples together), which libtiff's RGBA reader does
// not take: read strip by strip or tile by tile and turned into RGB as it
// turns 8-bit inks, red = (1 - C) x (1 - K), computed at 16 bits and
// rounded to 8 (v x 255 / 65535). A block the library cannot decode leaves
// its pixels black; a picture of which none can be decoded is refused.
bool IsInks16(TIFF* tiff) {
  uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG, inks = INKSET_CMYK;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inks);
  return photometric == PHOTOMETRIC_SEPARATED && bits == 16 && samples >= 4 && planar == PLANARCONFIG_CONTIG &&
         inks == INKSET_CMYK;
}

GpStatus ReadInks16(TIFF* tiff, uint32_t width, uint32_t height, Output* out) {
  uint16_t samples = 4;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  auto level = [](uint32_t ink, uint32_t black) {
    const uint32_t v16 = static_cast<uint32_t>(((65535.0 - ink) * (65535.0 - black)) / 65535.0 + 0.5);
    return (v16 * 255 + 32767) / 65535;
  };
  std::fill(out->pixels.begin(), out->pixels.end(), MakeArgb(255, 0, 0, 0));
  uint64_t decoded = 0;
  const Tiff_Blocks_Read read = Tiff_Read_Blocks(
      tiff, width, height,
      [&](const uint8_t* bytes, uint64_t y, uint64_t x, uint32_t columns) {
        Gdiplus::ARGB* to = out->pixels.data() + y * width + x;
        for (uint32_t c = 0; c < columns; ++c, bytes += 2 * samples) {
          uint16_t ink[4];
          std::memcpy(ink, bytes, sizeof ink);
          to[c] = MakeArgb(255, level(ink[0], ink[3]), level(ink[1], ink[3]), level(ink[2], ink[3]));
        }
      },
      &decoded);
  if (read == Tiff_Blocks_Read::NO_MEMORY) return Gdiplus::OutOfMemory;
  return read == Tiff_Blocks_Read::OK && decoded ? Gdiplus::Ok : Gdiplus::InvalidParameter;  // nothing decoded is no picture
}

// The bytes the directory's strips or tiles hold in an input of `size`
// bytes, each count cut at its end.
uint64_t HeldBytes(TIFF* tiff, uint64_t size) {
  const bool tiled = TIFFIsTiled(tiff) != 0;
  uint64_t *offsets = nullptr, *counts = nullptr;
  TIFFGetField(tiff, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets);
  TIFFGetField(tiff, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts);
  const uint32_t blocks = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
  uint64_t held = 0;
  for (uint32_t k = 0; offsets && counts && k < blocks; ++k)
    if (offsets[k] < size) held += std::min<uint64_t>(counts[k], size - offsets[k]);
  return held;
}

GpStatus ReadPicture(TIFF* tiff, uint64_t size, Output* out) {
  uint32_t width = 0, height = 0;
  uint16_t compression = COMPRESSION_NONE;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height))
    return Gdiplus::InvalidParameter;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  // The picture is held to what its strips or tiles hold, not to the file:
  // a few short strips declaring a large picture are not decoded into it.
  GpStatus status = CheckClaim(width, height, HeldBytes(tiff, size), out, compression != COMPRESSION_NONE);
  if (status != Gdiplus::Ok) return status;
  status = Allocate(width, height, out);
  if (status != Gdiplus::Ok) return status;
  if (IsInks16(tiff)) return ReadInks16(tiff, width, height, out);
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
  // A reduced-resolution copy or a mask written first is not the picture.
  auto thumbnail = [tiff] {
    uint32_t kind = 0;
    return TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &kind) && (kind & (FILETYPE_REDUCEDIMAGE | FILETYPE_MASK));
  };
  if (thumbnail()) {
    bool found = false;
    while (!found && TIFFReadDirectory(tiff)) found = !thumbnail();
    if (!found) TIFFSetDirectory(tiff, 0);
  }
  GpStatus status = ReadPicture(tiff, source.size, out);
  TIFFClose(tiff);
  return status;
}

}  // namespace platform::picture
