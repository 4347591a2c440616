// Elscint lossless-RICE images: the reader gathers the compressed element's
// value from the input, the decoder rebuilds the resolution pyramid from the
// top pixel down, one level at a time, with the bit reader loading 32 bits at
// a time and the fundamental-sequence search going by whole bytes.
#include "convert/codecs/rice.h"

#include <cstdlib>
#include <cstring>

#include "convert/codecs/vendor_pixels.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/nema_input.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSourceRead = "NEMA_Compression_RICE";
constexpr const char* kSourceDecode = "NEMA_Compression_RICE_decode";

// The stream being decoded (one at a time): its bytes, the read offset (which
// may pass the size: words past the end read as 0) and the bit buffer, whose
// valid bits stand at its top and whose other bits are 0.
const uint8_t* g_bytes = nullptr;
// g_size is the byte count of the stream and g_off the offset of the next word to load; g_off
// steps by 4 even past g_size, so g_off > g_size means a load has run off the end.
int64_t g_size = 0;
int64_t g_off = 0;
uint32_t g_buf = 0;
// How many of g_buf's top bits are still unread; since the bits below them are kept 0, a nonzero
// g_buf always holds a 1 among its valid bits.
int g_count = 0;

// Leading zero bits of each byte value, from the top: 0x10 gives 3 and 0 gives 8; filled by
// RICE_Build_Zero_Table and used by RICE_Get_FS.
int8_t g_zero[256];
bool g_zero_built = false;

// Loads the next four bytes at g_off as one big-endian word. With a stream of 10 bytes, the loads
// read offsets 0, 4 and 8 (two bytes plus two zeros), and every later load gives 0.
uint32_t Load_Word() {
  uint32_t w = 0;
  if (g_bytes && g_off < g_size) {
    const int64_t left = g_size - g_off;
    const uint8_t* b = g_bytes + g_off;
    if (left >= 4) {
      w = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    } else {
      // A last word cut by the end: its missing bytes read as 0.
      for (int64_t k = 0; k < left; ++k) w |= uint32_t(b[k]) << (24 - 8 * k);
    }
  }
  g_off += 4;
  return w;
}

// Zeroed room for n 16-bit values, at least one so a zero count still gets a pointer; a failure is
// reported under the caller's variable name and line.
void* Alloc(int64_t n, const char* var, int line) {
  void* p = calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(uint16_t));
  if (!p) Report_Alloc_Failure(Error_Window, line, kSourceDecode, ALLOC_CALLOC, var, n, sizeof(uint16_t));
  return p;
}

// One level of the pyramid, from the current stream position.
uint16_t* Level(int w, int h) {
  const int64_t n = static_cast<int64_t>(w) * h;
  auto* res = static_cast<uint16_t*>(Alloc(n, "res_pixel", __LINE__));
  if (!res) return nullptr;
  // The 1x1 top of the pyramid: a 12-bit value, where 0xFFF is an escape meaning a full 16-bit
  // value follows.
  if (w == 1 && h == 1) {
    res[0] = static_cast<uint16_t>(RICE_Get_Bits(12));
    if (res[0] == 0xFFF) res[0] = static_cast<uint16_t>(RICE_Get_Bits(16));
    return res;
  }
  // The coarser level is half the size, rounded up (5x3 gives 3x2). Its bits come first in the
  // stream, so the recursion reads it before this level's residues and differences.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const int64_t k = static_cast<int64_t>(cw) * ch;
  uint16_t* low = Level(cw, ch);
  // Allocations are chained so that one failure skips the rest, and every buffer is freed
  // together.
  auto* residue = low ? static_cast<uint16_t*>(Alloc(k, "residue", __LINE__)) : nullptr;
  auto* diff = residue ? static_cast<uint16_t*>(Alloc(n - k, "diff_pixel", __LINE__)) : nullptr;
  if (!diff) {
    free(res);
    free(low);
    free(residue);
    return nullptr;
  }
  // One 2-bit residue per coarse pixel, then n - k differences. For 5x3 that is 15 - 6 = 9
  // differences: 3 for each of the two full 2x2 blocks, 1 for the odd column, and 2 for the two
  // pairs of the odd row.
  for (int64_t i = 0; i < k; ++i) residue[i] = static_cast<uint16_t>(RICE_Get_Bits(2));
  RICE_Decode_Residuals(diff, n - k);

  const uint16_t* L = low;
  const uint16_t* r = residue;
  const uint16_t* d = diff;
  for (int i = 0; i < h / 2; ++i) {
    uint16_t* top = res + static_cast<int64_t>(2 * i) * w;
    uint16_t* bottom = top + w;
    for (int j = 0; j < w / 2; ++j, ++L, ++r, d += 3) {
      const uint16_t tl = RICE_Unmap(*L, d[0]);
      const uint16_t tr = RICE_Unmap(*L, d[1]);
      const uint16_t bl = RICE_Unmap(*L, d[2]);
      top[2 * j] = tl;
      top[2 * j + 1] = tr;
      bottom[2 * j] = bl;
      // A coarse pixel L is the block's sum divided by 4, and r is the remainder, so the fourth
      // pixel follows from the other three. For example, L=10, r=2, tl=9, tr=11, bl=12 gives 40 +
      // 2 - 32 = 10. The sums wrap modulo 65536.
      bottom[2 * j + 1] = static_cast<uint16_t>(4 * *L + *r - tl - tr - bl);
    }
    // With an odd width, the last column of the row pair is a vertical pair whose sum is 2L + r,
    // so it needs only one difference.
    if (w & 1) {
      const uint16_t t = RICE_Unmap(*L, *d++);
      top[w - 1] = t;
      bottom[w - 1] = static_cast<uint16_t>(2 * *L + *r - t);
      ++L;
      ++r;
    }
  }
  // With an odd height, the last row is made of horizontal pairs, each with sum 2L + r.
  if (h & 1) {
    uint16_t* row = res + static_cast<int64_t>(h - 1) * w;
    for (int j = 0; j < w / 2; ++j, ++L, ++r) {
      const uint16_t left = RICE_Unmap(*L, *d++);
      row[2 * j] = left;
      row[2 * j + 1] = static_cast<uint16_t>(2 * *L + *r - left);
    }
    // The corner pixel of an odd-sized level has no partner, so it takes the coarse value itself.
    if (w & 1) row[w - 1] = *L;
  }
  free(low);
  free(residue);
  free(diff);
  return res;
}

}  // namespace

void RICE_Build_Zero_Table() {
  for (int v = 0; v < 256; ++v) {
    int z = 0;
    while (z < 8 && !(v & (0x80 >> z))) ++z;
    g_zero[v] = static_cast<int8_t>(z);
  }
  g_zero_built = true;
}

// Takes the next n bits, most significant first. If fewer than n bits are left, those become the
// high part and the rest come from the top of a new word. For example, with g_count=3 and n=12, 9
// bits are taken from the new word and 23 bits remain. Calls here ask for 1 to 16 bits.
uint32_t RICE_Get_Bits(int n) {
  if (g_count >= n) {
    const uint32_t r = g_buf >> (32 - n);
    g_buf <<= n;
    g_count -= n;
    return r;
  }
  const int need = n - g_count;
  // The empty case is tested because shifting a 32-bit word by 32 is undefined.
  uint32_t r = g_count ? g_buf >> (32 - g_count) : 0;
  const uint32_t w = Load_Word();
  r = (r << need) | (w >> (32 - need));
  g_buf = w << need;
  g_count = 32 - need;
  return r;
}

// Reads a unary code: it counts the zero bits up to the next 1 bit and consumes that 1 as well.
// Whole zero bytes are skipped before the table lookup, so a buffer starting 0000 0001 gives 7 and
// consumes 8 bits.
uint32_t RICE_Get_FS() {
  uint32_t fs = 0;
  while (true) {
    if (g_buf != 0) {
      int z = 0;
      uint32_t b = g_buf;
      while (!(b >> 24)) {
        z += 8;
        b <<= 8;
      }
      z += g_zero[b >> 24];
      // When all 32 bits are consumed the buffer is cleared, since a shift by 32 would be
      // undefined.
      g_buf = z + 1 >= 32 ? 0 : g_buf << (z + 1);
      g_count -= z + 1;
      return fs + static_cast<uint32_t>(z);
    }
    // An all-zero buffer adds its remaining bits to the count, and the search goes on in the next
    // word.
    fs += static_cast<uint32_t>(g_count);
    // Past the end of the stream no 1 bit can come.
    if (g_off > g_size) {
      g_count = 0;
      return fs;
    }
    g_buf = Load_Word();
    g_count = 32;
  }
}

void RICE_Decode_Block(uint16_t* values, int count) {
  // The 4-bit code picks the block's mode. 15 means every value is 0, and 0 means each value is a
  // bare unary count. Any other k means each value is k low bits followed by a unary high part:
  // with k=3, low bits 5 and a count of 2, the value is (2<<3) + 5 = 21.
  const int k = static_cast<int>(RICE_Get_Bits(4));
  if (k == 15) {
    memset(values, 0, sizeof(uint16_t) * static_cast<size_t>(count));
  } else if (k == 0) {
    for (int i = 0; i < count; ++i) values[i] = static_cast<uint16_t>(RICE_Get_FS());
  } else {
    for (int i = 0; i < count; ++i) {
      const uint32_t low = RICE_Get_Bits(k);
      const uint32_t high = RICE_Get_FS();
      values[i] = static_cast<uint16_t>((high << k) + low);
    }
  }
}

void RICE_Decode_Residuals(uint16_t* values, int64_t count) {
  int64_t i = 0;
  // Values are decoded in blocks of 16, each with its own code, and the last block is shorter: 35
  // values go as 16, 16 and 3.
  for (; i + 16 <= count; i += 16) RICE_Decode_Block(values + i, 16);
  if (i < count) RICE_Decode_Block(values + i, static_cast<int>(count - i));
}

// Turns a mapped difference d back into a pixel around the prediction p. Even d adds d/2 and odd d
// subtracts (d+1)/2, so 0, 1, 2, 3 give 0, -1, +1, -2. Near the edges, values that one sign cannot
// reach are taken directly: with p=3, d=9 exceeds 6, so the pixel is 9.
uint16_t RICE_Unmap(uint16_t p, uint16_t d) {
  const int32_t z = (d & 1) ? -((static_cast<int32_t>(d) + 1) / 2) : d / 2;
  if (p < 0x8000) {
    if (d > 2 * static_cast<int32_t>(p)) return d;
  } else if (d > 2 * (0xFFFF - static_cast<int32_t>(p))) {
    return static_cast<uint16_t>(0xFFFF - d);
  }
  return static_cast<uint16_t>(p + z);
}

uint16_t* RICE_Decode_Level(const uint8_t* bytes, int64_t count, int w, int h) {
  if (w < 1 || h < 1) return nullptr;
  if (!g_zero_built) RICE_Build_Zero_Table();
  // An empty stream reads only zero bits, because the globals were left cleared.
  if (count == 0) return Level(w, h);

  g_bytes = bytes;
  g_size = count;
  g_off = 0;
  g_buf = 0;
  g_count = 0;
  uint16_t* res = Level(w, h);
  // The amount taken counts whole words loaded, so it is always a multiple of 4.
  const int64_t taken = g_off;
  if (!res) {
    Error_Fct(Error_Window, Error_Kind,
              MK_ERROR "Failed in decoding Lossless-RICE stream after " MK_BLUE "%d" MK_BLACK " bytes",
              static_cast<int>(taken));
  } else {
    Error_Fct(Error_Window, KIND_TRACE1, "Decode %d bytes in Lossless-RICE stream", static_cast<int>(taken));
    if (taken > count) Error_Fct(Error_Window, Error_Kind, MK_ERROR "In decoding Lossless-RICE stream. Image may be damaged");
  }
  // The stream's bytes belong to the caller: later calls read none of them.
  g_bytes = nullptr;
  g_size = g_off = 0;
  g_buf = 0;
  g_count = 0;
  return res;
}

// Matches at most the first 9 bytes, giving 1 for RGB1, 2 for RLE1 and 0 otherwise. A shorter
// value is matched as a prefix, and when it fits both names, the later test gives 2.
int Elscint_Code_Kind(const uint8_t* value, int64_t length) {
  const size_t m = static_cast<size_t>(length < 9 ? (length > 0 ? length : 0) : 9);
  int kind = 0;
  if (memcmp(value, "PMSCT_RGB1", m) == 0) kind = 1;
  if (memcmp(value, "PMSCT_RLE1", m) == 0) kind = 2;
  return kind;
}

// Reads everything from the image offset to the end, then walks group 07A1 elements, joining the
// 100A pieces into one stream. In PMSCT mode, 1010 is skipped and 1011 names the code. Otherwise
// both end the walk, and another group is a failure. It can succeed with no bytes.
bool Elscint_Gather(HWND owner, Image_Header* ima, const char* source, bool pmsct, Elscint_Stream* out) {
  *out = Elscint_Stream();
  Reader_Input in(owner, source);
  if (!in.Open(ima, __LINE__) || !in.Seek(ima->ima_offset, __LINE__)) return false;
  const int64_t left = in.Remaining();
  uint8_t* block = in.Read_New(left, "buffer", __LINE__);
  in.Close();
  if (!block) return false;

  int32_t pos = 0;
  // Elements are parsed from the block in memory through pos, bounded by the bytes read.
  NEMA_Handle h = NEMA_Memory_Handle(&pos, left);
  h.name = ima->input_type == INPUT_FILE ? ima->input : nullptr;
  const uint8_t mode = ima->NEMA_transfert;
  uint8_t* stream = nullptr;
  int64_t total = 0;
  auto fail = [&]() {
    free(block);
    free(stream);
    return false;
  };
  bool gathering = true;
  while (gathering) {
    uint16_t g = 0, e = 0, vr = 0;
    int32_t len = 0;
    if (!NEMA_Get_Data_Element(owner, NEMA_INPUT_MEMORY, h, block, mode, &g, &e, &vr, &len, left)) return fail();
    if (g != 0x07A1) {
      Error_Fct(owner, KIND_TRACE1, "file:%s, line:%d", source, __LINE__);
      Error_Fct(owner, KIND_TRACE1, "Expecting group 0x%04x got 0x%04x", 0x07A1, g);
      if (!pmsct) return fail();
      break;
    }
    switch (e) {
      case 0x0000:
        if (!NEMA_Skip(owner, NEMA_INPUT_MEMORY, h, block, len)) return fail();
        Error_Fct(owner, KIND_TRACE1, "---- ---- Group %04x: ---- ----", g);
        break;
      case 0x0010:
        if (!NEMA_Skip(owner, NEMA_INPUT_MEMORY, h, block, len)) return fail();
        break;
      case 0x100A: {
        Error_Fct(owner, KIND_TRACE1, "07A1,100A -> %d bytes", len);
        uint8_t* piece = NEMA_Read_Buffer(owner, NEMA_INPUT_MEMORY, h, block, mode, len);
        // A piece that cannot be read is passed over while gathering goes on.
        if (!piece) break;  // passed over
        // The extra byte keeps the realloc size nonzero even when nothing has been gathered.
        auto* grown = static_cast<uint8_t*>(realloc(stream, static_cast<size_t>(total + len + 1)));
        if (!grown) {
          Report_Alloc_Failure(owner, __LINE__, source, ALLOC_REALLOC, "comp_data", total + len, 1);
          free(piece);
          return fail();
        }
        stream = grown;
        memcpy(stream + total, piece, static_cast<size_t>(len));
        total += len;
        free(piece);
        break;
      }
      case 0x1010:
        if (!pmsct) {
          gathering = false;
        } else if (!NEMA_Skip(owner, NEMA_INPUT_MEMORY, h, block, len)) {
          return fail();
        }
        break;
      case 0x1011: {
        if (!pmsct) {
          gathering = false;
          break;
        }
        uint8_t* piece = NEMA_Read_Buffer(owner, NEMA_INPUT_MEMORY, h, block, mode, len);
        if (piece) out->kind = Elscint_Code_Kind(piece, len);
        free(piece);
        break;
      }
      default:
        gathering = false;
        break;
    }
  }
  free(block);
  Error_Fct(owner, KIND_TRACE1, "07A1,100A -> read %d bytes", static_cast<int>(total));
  out->bytes = stream;
  out->size = total;
  return true;
}

void Elscint_Trace_Entry(HWND owner, const char* reader, const Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in %s()", reader);
  Error_Fct(owner, KIND_TRACE3, "--> ima->NEMA_transfert = %s %s",
            (ima->NEMA_transfert & NEMA_EXPLICIT_VR) ? "EXPLICIT_VR" : "IMPLICIT_VR",
            (ima->NEMA_transfert & NEMA_BIG_ENDIAN) ? "BIG_ENDIAN" : "LITTLE_ENDIAN");
}

int RICE_Read_Image(HWND owner, Image_Header* ima) {
  Elscint_Trace_Entry(owner, "RICE_Read_Image", ima);
  // A pyramid of no width or height has no top: nothing to decode.
  if (ima->x < 1 || ima->y < 1) {
    NEMA_Report_Resolution(owner, ima);
    return 0;
  }
  Elscint_Stream s;
  if (!Elscint_Gather(owner, ima, kSourceRead, false, &s)) return 0;
  // A gathered stream of no bytes is not decoded, so the reader returns 0.
  uint16_t* samples = s.size > 0 ? RICE_Decode_Level(s.bytes, s.size, ima->x, ima->y) : nullptr;
  free(s.bytes);
  if (!samples) return 0;
  // Vendor_Take_Pixels is given the x * y decoded 16-bit samples, two bytes each.
  return Vendor_Take_Pixels(owner, ima, reinterpret_cast<uint8_t*>(samples), static_cast<int64_t>(ima->x) * ima->y * 2,
                            kSourceRead);
}
