/*
 * Reads and writes single pixels and whole rows of a record's loaded buffer, laid out x fastest,
 * then y, z and t. Pixel_Index checks bounds and gives the linear index, and Image_Pixel_Value_At
 * decodes the value at an index by pix_type. Image_Get_Row has its own loops for common types and
 * falls back to per-pixel reads. Before a write, Image_Pixels_Own runs so that a buffer shared
 * with other records stays unchanged for them. Image_Pixels_Changed then bumps the counter that
 * makes kept pixel tallies stale.
 */
#include "convert/core/pixel.h"

#include <cstdint>
#include <cstring>

#include "convert/core/header_copy.h"
#include "convert/core/pixel_pass.h"
#include "util/swab.h"

namespace {

// The index of a pixel, or -1 when a coordinate is outside.
int64_t Pixel_Index(const Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t) {
  // Every coordinate is checked, so callers only test for -1. With 512 x 512 frames, (3, 2, 1, 0)
  // gives 3 + 512 x (2 + 512 x 1) = 263171; the products run in 64 bits.
  if (x < 0 || y < 0 || z < 0 || t < 0 || x >= ima->x || y >= ima->y || z >= ima->z || t >= ima->t) return -1;
  return x + static_cast<int64_t>(ima->x) * (y + static_cast<int64_t>(ima->y) * (z + static_cast<int64_t>(ima->z) * t));
}

// memcpy reads two bytes at any alignment, in the machine's byte order.
uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}

}  // namespace

int Image_Pixel_Type_Bytes(uint8_t type) {
  switch (type) {
    // Colour sizes are channels times bytes per channel: RGB32 is 3 x 4 = 12, RGBA16 is 4 x 2 = 8.
    case PIX_UINT8: case PIX_INT8: case PIX_PALETTE8: return 1;
    case PIX_UINT16: case PIX_INT16: case PIX_PALETTE16: return 2;
    case PIX_UINT32: case PIX_INT32: case PIX_FLOAT_IEEE: case PIX_FLOAT_DG: case PIX_FLOAT_VAX: return 4;
    case PIX_DOUBLE: return 8;
    case PIX_RGB8: return 3;
    case PIX_RGB16: return 6;
    case PIX_RGB32: return 12;
    case PIX_RGBA8: return 4;
    case PIX_RGBA16: return 8;
    case PIX_RGBA32: return 16;
    default: return 0;
  }
}

int Image_Pixel_Type_Set(HWND, Image_Header* ima) {
  Image_Group_2& g2 = ima->g2;
  // An already set type is kept; an unmatched description leaves it 0, and the result is 1 either
  // way.
  if (g2.pix_type) return 1;
  if (g2.pix_plane == 1 || g2.pix_plane == 2) {
    switch (g2.pix_store) {
      // Sample sizes of 8 bits or less take one byte and 12 or 16 take two; 32 bits depend on
      // pix_config, other configs leaving the type unset.
      case 1: case 2: case 4: case 8: g2.pix_type = g2.pix_sign ? PIX_INT8 : PIX_UINT8; break;
      case 12: case 16: g2.pix_type = g2.pix_sign ? PIX_INT16 : PIX_UINT16; break;
      case 32:
        switch (g2.pix_config) {
          case 0: g2.pix_type = g2.pix_sign ? PIX_INT32 : PIX_UINT32; break;
          case 1: g2.pix_type = PIX_FLOAT_IEEE; break;
          case 2: g2.pix_type = PIX_FLOAT_DG; break;
          case 3: g2.pix_type = PIX_FLOAT_VAX; break;
          default: break;
        }
        break;
      default: break;
    }
  } else if (g2.pix_plane == 3 || g2.pix_plane == 4) {
    const bool rgba = g2.pix_plane == 4;
    uint8_t type = 0;
    if (g2.pix_store == 8) type = rgba ? PIX_RGBA8 : PIX_RGB8;
    if (g2.pix_store == 16) type = rgba ? PIX_RGBA16 : PIX_RGB16;
    if (g2.pix_store == 32) type = rgba ? PIX_RGBA32 : PIX_RGB32;
    // pix_fill is reset to 0 only when the bit count matched a colour type.
    if (type) {
      g2.pix_type = type;
      g2.pix_fill = 0;
    }
  }
  return 1;
}

int32_t Image_Get_Pixel(HWND, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t) {
  if (!ima || !ima->data) return 0;
  const int64_t i = Pixel_Index(ima, x, y, z, t);
  if (i < 0) return ima->g2.pix_fill;
  return Image_Pixel_Value_At(ima, i);
}

int32_t Image_Pixel_Value_At(const Image_Header* ima, int64_t i) {
  const Image_Group_2& g2 = ima->g2;
  const uint8_t* d = ima->data;
  switch (g2.pix_type) {
    case PIX_UINT8:
    case PIX_PALETTE8: return d[i];
    case PIX_INT8: return static_cast<int8_t>(d[i]);
    case PIX_UINT16:
    case PIX_INT16: {
      const uint16_t s = Load16(d + 2 * i);
      const bool is_signed = g2.pix_type == PIX_INT16;
      const int32_t raw = is_signed ? static_cast<int16_t>(s) : s;
      // The raw word is compared with the fill before bit extraction so a fill survives the
      // masking: with high bit 11, size 12 and fill 65535, an unsigned 0xFFFF returns 65535
      // instead of 4095.
      if (raw == g2.pix_fill) return g2.pix_fill;
      return Image_Extract_Bits16(s, g2.pix_high_bit, g2.pix_size, is_signed);
    }
    case PIX_PALETTE16: return Load16(d + 2 * i);
    case PIX_INT32: {
      int32_t v;
      memcpy(&v, d + 4 * i, 4);
      return v;
    }
    case PIX_UINT32: {
      // The stored value. Values the signed result cannot hold read as the
      // largest value below the no-fill mark, so that they never pass for
      // fill pixels.
      constexpr uint32_t kTop = static_cast<uint32_t>(NO_FILL_VALUE) - 1;
      uint32_t v;
      memcpy(&v, d + 4 * i, 4);
      return static_cast<int32_t>(v < kTop ? v : kTop);
    }
    case PIX_FLOAT_IEEE:
    case PIX_FLOAT_DG:
    case PIX_FLOAT_VAX:
    case PIX_DOUBLE: {
      float v;
      if (g2.pix_type == PIX_FLOAT_IEEE) v = Swab_Get_Float(g2.pix_swap, d + 4 * i);
      else if (g2.pix_type == PIX_FLOAT_DG) v = Swab_Get_Float_DG(g2.pix_swap, d + 4 * i);
      else if (g2.pix_type == PIX_FLOAT_VAX) v = Swab_Get_Float_VAX(g2.pix_swap, d + 4 * i);
      else v = static_cast<float>(Swab_Get_Double(g2.pix_swap, d + 8 * i));
      // Doubles were narrowed to float first. The negated test also catches NaN, which reads as
      // INT32_MIN, and values beyond int32 saturate; others truncate toward zero.
      const double scaled = (static_cast<double>(v) - g2.float_offset) * g2.float_scale;
      if (!(scaled > -2147483648.0 && scaled < 2147483648.0)) return scaled > 0 ? INT32_MAX : INT32_MIN;
      return static_cast<int32_t>(scaled);
    }
    case PIX_RGB8:
    case PIX_RGB16:
    case PIX_RGB32:
    case PIX_RGBA8:
    case PIX_RGBA16:
    case PIX_RGBA32: {
      // Types with bit 0x40 set have four channels, others three; width is bytes per channel, 2
      // for RGB16.
      const int planes = (g2.pix_type & 0x40) ? 4 : 3;
      const int width = Image_Pixel_Type_Bytes(g2.pix_type) / planes;
      const uint8_t* p = d + i * planes * width;
      uint32_t packed = planes == 4 ? 0 : 0xFF000000u;
      // Channel c goes to bits 8c from the last byte of its field, bytes 1, 3 and 5 for RGB16;
      // three-channel pixels get 0xFF in the top byte.
      for (int c = 0; c < planes; ++c) packed |= static_cast<uint32_t>(p[c * width + width - 1]) << (8 * c);
      return static_cast<int32_t>(packed);
    }
    // Unknown types read as the fill value.
    default: return g2.pix_fill;
  }
}

uint16_t Image_Pixel_Grey_Value(int32_t value, uint8_t type) {
  const uint32_t v = static_cast<uint32_t>(value);
  switch (type) {
    case PIX_PALETTE8: return v & 0xFF;
    case PIX_PALETTE16: return v & 0xFFFF;
    case PIX_RGB8: case PIX_RGB16: case PIX_RGB32: case PIX_RGBA8: case PIX_RGBA16: case PIX_RGBA32: {
      // Weights apply to the low three bytes in red, green, blue order, ignoring the top byte:
      // pure red 255 gives 76.245, truncated to 76.
      float grey = 0.299f * (v & 0xFF) + 0.587f * ((v >> 8) & 0xFF) + 0.114f * ((v >> 16) & 0xFF);
      return static_cast<uint16_t>(static_cast<int32_t>(grey));
    }
    default: return 0;
  }
}

float Image_Pixel_Real_Value(int32_t value, uint8_t type, float offset, float scale) {
  // Types with bit 0x80 set are made grey first. Value 100, scale 2, offset -10 gives about 190.
  float v = (type & 0x80) ? static_cast<float>(Image_Pixel_Grey_Value(value, type)) : static_cast<float>(value);
  return (v + 0.000001f) * scale + offset;
}

uint8_t* Image_Pixel_Address(HWND, Image_Header* ima, uint8_t* buffer, int bytes, int16_t x, int16_t y, int16_t z,
                             int16_t t) {
  // Only the buffer is checked, not the record's data; the address is buffer + bytes x index with
  // the caller's pixel size.
  if (!ima || !buffer) return nullptr;
  const int64_t i = Pixel_Index(ima, x, y, z, t);
  return i < 0 ? nullptr : buffer + static_cast<int64_t>(bytes) * i;
}

uint8_t Image_Get_Pixel_Byte(HWND, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t) {
  if (!ima || !ima->data) return 0;
  const int64_t i = Pixel_Index(ima, x, y, z, t);
  // The pixel index is used as a byte offset, not scaled by the pixel size.
  return i < 0 ? 0 : ima->data[i];
}

int Image_Set_Pixel(HWND owner, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t, int32_t value) {
  if (!ima || !ima->data) return 0;
  const int64_t i = Pixel_Index(ima, x, y, z, t);
  // Bounds are checked before Image_Pixels_Own, so an outside write never copies a shared buffer.
  if (i < 0 || !Image_Pixels_Own(owner, ima)) return 0;
  Image_Pixels_Changed();
  uint8_t* d = ima->data;
  switch (ima->g2.pix_type) {
    // Narrow types keep the low bits of value; 16-bit types store the low 16 bits in machine byte
    // order.
    case PIX_UINT8: case PIX_INT8: case PIX_PALETTE8: d[i] = static_cast<uint8_t>(value); break;
    case PIX_UINT16: case PIX_INT16: case PIX_PALETTE16: {
      uint16_t v = static_cast<uint16_t>(value);
      memcpy(d + 2 * i, &v, 2);
      break;
    }
    case PIX_UINT32: case PIX_INT32: memcpy(d + 4 * i, &value, 4); break;
    case PIX_RGB8:
      // Byte c of the pixel gets bits 8c of value, the packing Image_Pixel_Value_At reads; RGB8
      // drops the top byte.
      for (int c = 0; c < 3; ++c) d[3 * i + c] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * c));
      break;
    case PIX_RGBA8:
      for (int c = 0; c < 4; ++c) d[4 * i + c] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * c));
      break;
    default: break;
  }
  return 1;
}

int Image_Set_Pixel_Byte(HWND owner, Image_Header* ima, int16_t x, int16_t y, int16_t z, int16_t t, uint8_t byte) {
  if (!ima || !ima->data) return 0;
  const int64_t i = Pixel_Index(ima, x, y, z, t);
  if (i < 0 || !Image_Pixels_Own(owner, ima)) return 0;
  Image_Pixels_Changed();
  ima->data[i] = byte;
  // Only the byte writer sets IMA_PIXEL_WRITTEN.
  ima->flags |= IMA_PIXEL_WRITTEN;
  return 1;
}

void Image_Get_Row(HWND owner, Image_Header* ima, int y, int z, int t, int32_t* out) {
  // y, z and t are not checked and out must hold x values; without pixels the row is zeros, not
  // the fill value.
  const int w = ima->x;
  const Image_Group_2& g2 = ima->g2;
  if (!ima->data) {
    for (int i = 0; i < w; ++i) out[i] = 0;
    return;
  }
  // Index of pixel (0, y, z, t), the Pixel_Index formula with x = 0.
  const int64_t first = static_cast<int64_t>(w) * (y + static_cast<int64_t>(ima->y) * (z + static_cast<int64_t>(ima->z) * t));
  const uint8_t* d = ima->data;
  switch (g2.pix_type) {
    case PIX_UINT8:
    case PIX_PALETTE8:
      for (int i = 0; i < w; ++i) out[i] = d[first + i];
      return;
    case PIX_INT8:
      for (int i = 0; i < w; ++i) out[i] = static_cast<int8_t>(d[first + i]);
      return;
    case PIX_UINT16:
    case PIX_INT16: {
      const bool is_signed = g2.pix_type == PIX_INT16;
      const uint8_t* p = d + 2 * first;
      // The description read once (the loop's stores could alias it), and
      // the whole-word case, where a fill value reads as itself, without
      // the bit extraction.
      const Image_Word_Bits bits = Image_Word_Bits_Of(g2.pix_high_bit, g2.pix_size);
      const int low = bits.low, up = bits.up;
      // With the whole word kept a stored fill already reads as itself, so no fill test is needed.
      if (bits.whole()) {
        if (is_signed)
          for (int i = 0; i < w; ++i) out[i] = static_cast<int16_t>(Load16(p + 2 * i));
        else
          for (int i = 0; i < w; ++i) out[i] = Load16(p + 2 * i);
        return;
      }
      const int32_t fill = g2.pix_fill;
      if (fill < -32768 || fill > 65535) {  // no sample can be the fill value
        // The shifts are Image_Extract_Bits16's: left by up, then right by up and low, arithmetic
        // for signed samples.
        if (is_signed)
          for (int i = 0; i < w; ++i)
            out[i] = (static_cast<int16_t>(static_cast<uint16_t>(Load16(p + 2 * i) << up)) >> up) >> low;
        else
          for (int i = 0; i < w; ++i) out[i] = (static_cast<uint16_t>(Load16(p + 2 * i) << up) >> up) >> low;
        return;
      }
      // Signed samples compare the sign-extended word with the fill, unsigned ones the raw word,
      // as Image_Pixel_Value_At does.
      for (int i = 0; i < w; ++i) {
        const uint16_t s = Load16(p + 2 * i);
        const uint16_t v = static_cast<uint16_t>(s << up);
        if (is_signed) {
          const int32_t raw = static_cast<int16_t>(s);
          out[i] = raw == fill ? fill : (static_cast<int16_t>(v) >> up) >> low;
        } else {
          out[i] = s == fill ? fill : (v >> up) >> low;
        }
      }
      return;
    }
    case PIX_RGB8: {
      const uint8_t* p = d + 3 * first;
      for (int i = 0; i < w; ++i)
        out[i] = static_cast<int32_t>(0xFF000000u | p[3 * i] | (static_cast<uint32_t>(p[3 * i + 1]) << 8) |
                                      (static_cast<uint32_t>(p[3 * i + 2]) << 16));
      return;
    }
    case PIX_RGBA8: {
      const uint8_t* p = d + 4 * first;
      for (int i = 0; i < w; ++i) {
        uint32_t v;
        // The four bytes are copied as one word, which on a little-endian machine matches the
        // packing of Image_Pixel_Value_At.
        memcpy(&v, p + 4 * i, 4);
        out[i] = static_cast<int32_t>(v);
      }
      return;
    }
    default:
      // Other types go pixel by pixel through Image_Get_Pixel, coordinates cast to int16_t.
      for (int i = 0; i < w; ++i)
        out[i] = Image_Get_Pixel(owner, ima, static_cast<int16_t>(i), static_cast<int16_t>(y), static_cast<int16_t>(z),
                                 static_cast<int16_t>(t));
  }
}
