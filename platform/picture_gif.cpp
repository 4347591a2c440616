// GIF pictures through giflib: the first image of the file on a canvas of the
// logical screen's size. The transparent colour index of the image's graphic
// control block gives alpha 0; the canvas outside the image is transparent.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/picture_codecs.h"

namespace platform::picture {
namespace {

struct Reader {
  const BYTE* data;
  size_t size;
  size_t position;
};

int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* reader = static_cast<Reader*>(gif->UserData);
  size_t count = std::min(static_cast<size_t>(wanted < 0 ? 0 : wanted), reader->size - reader->position);
  std::memcpy(buffer, reader->data + reader->position, count);
  reader->position += count;
  return static_cast<int>(count);
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int error;
    if (gif) DGifCloseFile(gif, &error);
  }
};

// Paints the first image's rows onto the canvas.
GpStatus ReadImage(GifFileType* gif, int transparent, size_t size, Output* out) {
  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0) return Gdiplus::InvalidParameter;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || !map->Colors) return Gdiplus::InvalidParameter;

  uint64_t width = gif->SWidth, height = gif->SHeight;
  if (width == 0 || height == 0) {
    width = static_cast<uint64_t>(desc.Left) + desc.Width;
    height = static_cast<uint64_t>(desc.Top) + desc.Height;
  }
  // The canvas is claimed against the file's bytes before it is made.
  GpStatus status = CheckClaim(width, height, size, out);
  if (status == Gdiplus::Ok) status = Allocate(width, height, out);
  if (status != Gdiplus::Ok) return status;

  std::vector<GifPixelType> line;
  try {
    line.resize(static_cast<size_t>(desc.Width));
  } catch (const std::bad_alloc&) {
    return Gdiplus::OutOfMemory;
  }
  // Interlaced images store every 8th row from 0, every 8th from 4, every 4th
  // from 2, then every 2nd from 1.
  static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    int start = desc.Interlace ? kStart[pass] : 0, step = desc.Interlace ? kStep[pass] : 1;
    for (int row = start; row < desc.Height; row += step) {
      if (DGifGetLine(gif, line.data(), desc.Width) != GIF_OK) return Gdiplus::InvalidParameter;
      uint64_t y = static_cast<uint64_t>(desc.Top) + static_cast<uint64_t>(row);
      if (y >= out->height) continue;
      Gdiplus::ARGB* target = out->pixels.data() + y * out->width;
      for (int column = 0; column < desc.Width; ++column) {
        uint64_t x = static_cast<uint64_t>(desc.Left) + static_cast<uint64_t>(column);
        if (x >= out->width) break;
        int index = line[static_cast<size_t>(column)];
        if (index >= map->ColorCount) {
          target[x] = MakeArgb(255, 0, 0, 0);
          continue;
        }
        const GifColorType& c = map->Colors[index];
        target[x] = MakeArgb(index == transparent ? 0 : 255, c.Red, c.Green, c.Blue);
      }
    }
  }
  return Gdiplus::Ok;
}

}  // namespace

bool IsGif(const BYTE* data, size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

GpStatus DecodeGif(const BYTE* data, size_t size, Output* out) {
  Reader reader{data, size, 0};
  int error = 0;
  GifCloser file{DGifOpen(&reader, ReadFromMemory, &error)};
  if (!file.gif) return error == D_GIF_ERR_NOT_ENOUGH_MEM ? Gdiplus::OutOfMemory : Gdiplus::InvalidParameter;
  GifFileType* gif = file.gif;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) != GIF_OK) return Gdiplus::InvalidParameter;
    if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) != GIF_OK) return Gdiplus::InvalidParameter;
      return ReadImage(gif, transparent, size, out);
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) return Gdiplus::InvalidParameter;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return Gdiplus::InvalidParameter;
      }
      continue;
    }
    return Gdiplus::InvalidParameter;  // the file ends before its first image
  }
}

}  // namespace platform::picture
