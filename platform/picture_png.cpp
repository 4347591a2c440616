// PNG pictures through libpng's whole-image reader.
#include <png.h>

#include <cstring>
#include <new>

#include "platform/picture_codecs.h"

namespace platform::picture {

bool IsPng(const BYTE* data, size_t size) {
  static const BYTE kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return size >= 8 && std::memcmp(data, kSignature, 8) == 0;
}

GpStatus DecodePng(const BYTE* data, size_t size, Output* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return Gdiplus::InvalidParameter;
  GpStatus status = Allocate(image.width, image.height, out);
  if (status != Gdiplus::Ok) {
    png_image_free(&image);
    return status;
  }
  std::vector<BYTE> rgba;
  try {
    rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
  } catch (const std::bad_alloc&) {
    png_image_free(&image);
    return Gdiplus::OutOfMemory;
  }
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return Gdiplus::InvalidParameter;
  }
  const BYTE* p = rgba.data();
  for (Gdiplus::ARGB& pixel : out->pixels) {
    pixel = MakeArgb(p[3], p[0], p[1], p[2]);
    p += 4;
  }
  return Gdiplus::Ok;
}

}  // namespace platform::picture
