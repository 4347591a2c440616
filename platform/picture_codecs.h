// The picture decoders behind gdiplus.h, one file per format, each with a
// signature test and a decoder into top-down 32-bit ARGB.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/gdiplus.h"

namespace platform::picture {

struct Output {
  UINT width = 0;
  UINT height = 0;
  std::vector<Gdiplus::ARGB> pixels;  // width * height, rows top first
  PictureRefusal refusal;             // why the picture was refused, where known
};

// Checks a claimed size: none may be 0 (InvalidParameter), at most
// kMaxPicturePixels in all (else ValueOverflow).
GpStatus CheckSize(uint64_t width, uint64_t height);
// Checks the size, and that `data_size` bytes, coded or stored as they are,
// can hold its ARGB pixels under the size rule (platform/size_rule.h; else
// ValueOverflow). A refused claim is kept in `out->refusal`.
GpStatus CheckClaim(uint64_t width, uint64_t height, size_t data_size, Output* out, bool coded = true);
// Checks the size, then sizes `out` filled with `fill`.
GpStatus Allocate(uint64_t width, uint64_t height, Output* out, Gdiplus::ARGB fill = 0);

inline Gdiplus::ARGB MakeArgb(unsigned a, unsigned r, unsigned g, unsigned b) {
  return (static_cast<Gdiplus::ARGB>(a) << 24) | (static_cast<Gdiplus::ARGB>(r) << 16) |
         (static_cast<Gdiplus::ARGB>(g) << 8) | static_cast<Gdiplus::ARGB>(b);
}

bool IsPng(const BYTE* data, size_t size);
bool IsGif(const BYTE* data, size_t size);
bool IsJpeg(const BYTE* data, size_t size);
bool IsTiff(const BYTE* data, size_t size);
bool IsBmp(const BYTE* data, size_t size);

GpStatus DecodePng(const BYTE* data, size_t size, Output* out);
GpStatus DecodeGif(const BYTE* data, size_t size, Output* out);
GpStatus DecodeJpeg(const BYTE* data, size_t size, Output* out);
GpStatus DecodeTiff(const BYTE* data, size_t size, Output* out);
GpStatus DecodeBmp(const BYTE* data, size_t size, Output* out);

}  // namespace platform::picture
