/*
 * Sizes and allocates the ARGB output every decoder fills, and sends a buffer to the first format
 * whose signature test matches, in the order PNG, GIF, JPEG, TIFF, BMP. The decoders check a
 * claimed size with CheckClaim or CheckSize before calling Allocate. DecodePicture copies the
 * picture out only on success, and the refusal record only on failure.
 */
#include <new>
#include <string>
#include <utility>

#include "platform/picture_codecs.h"
#include "platform/size_rule.h"

namespace platform {
namespace picture {

GpStatus CheckSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return Gdiplus::InvalidParameter;
  if (width > kMaxPicturePixels || height > kMaxPicturePixels || width * height > kMaxPicturePixels)
    return Gdiplus::ValueOverflow;
  return Gdiplus::Ok;
}

GpStatus CheckClaim(uint64_t width, uint64_t height, size_t data_size, Output* out, bool coded) {
  GpStatus status = CheckSize(width, height);
  // Only a picture that is too large gets a reason text; a zero side returns InvalidParameter with
  // no refusal data.
  if (status == Gdiplus::ValueOverflow) {
    out->refusal.reason = std::to_string(width) + " x " + std::to_string(height) + " pixels are more than the " +
                          std::to_string(kMaxPicturePixels) + " a picture may have";
  }
  if (status != Gdiplus::Ok) return status;
  // CheckSize has already bounded width * height; for example, 100 x 50 pixels claim 20000 bytes.
  const int64_t bytes = static_cast<int64_t>(width * height * sizeof(Gdiplus::ARGB));
  if (size_rule::Allows(bytes, static_cast<int64_t>(data_size), coded)) return Gdiplus::Ok;
  // When the size rule refuses, the numbers of the claim are kept so that the caller can explain
  // it.
  out->refusal.width = width;
  out->refusal.height = height;
  out->refusal.data_bytes = data_size;
  out->refusal.coded = coded;
  return Gdiplus::ValueOverflow;
}

GpStatus Allocate(uint64_t width, uint64_t height, Output* out, Gdiplus::ARGB fill) {
  GpStatus status = CheckSize(width, height);
  if (status != Gdiplus::Ok) return status;
  try {
    out->pixels.assign(static_cast<size_t>(width * height), fill);
  } catch (const std::bad_alloc&) {
    return Gdiplus::OutOfMemory;
  }
  // Width and height are stored only after the pixels exist, so a failed allocation leaves them
  // unchanged.
  out->width = static_cast<UINT>(width);
  out->height = static_cast<UINT>(height);
  return Gdiplus::Ok;
}

}  // namespace picture

GpStatus DecodePicture(const BYTE* data, size_t size, UINT* width, UINT* height, std::vector<Gdiplus::ARGB>* argb,
                       PictureRefusal* refusal) {
  using namespace picture;
  // Cleared first, so that a caller never sees an earlier call's refusal, even for an unknown
  // format.
  if (refusal) *refusal = PictureRefusal{};
  // Null data passes only with size 0; every signature test checks the size before reading, so it
  // ends as UnknownImageFormat.
  if (!data && size) return Gdiplus::InvalidParameter;
  Output out;
  GpStatus status;
  if (IsPng(data, size)) {
    out.refusal.format = "PNG";
    status = DecodePng(data, size, &out);
  } else if (IsGif(data, size)) {
    out.refusal.format = "GIF";
    status = DecodeGif(data, size, &out);
  } else if (IsJpeg(data, size)) {
    out.refusal.format = "JPEG";
    status = DecodeJpeg(data, size, &out);
  } else if (IsTiff(data, size)) {
    out.refusal.format = "TIFF";
    status = DecodeTiff(data, size, &out);
  } else if (IsBmp(data, size)) {
    out.refusal.format = "BMP";
    status = DecodeBmp(data, size, &out);
  } else {
    return Gdiplus::UnknownImageFormat;
  }
  // On failure, width, height and argb are left untouched.
  if (status != Gdiplus::Ok) {
    if (refusal) *refusal = std::move(out.refusal);
    return status;
  }
  *width = out.width;
  *height = out.height;
  *argb = std::move(out.pixels);
  return Gdiplus::Ok;
}

}  // namespace platform
