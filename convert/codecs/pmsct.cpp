// PMSCT images: the compressed element gathered as the RICE reader does, the
// code named by (07A1,1011), and its decoder. RLE1 expands its byte runs and
// reads its sample codes in one pass over the stream, so no run can outgrow a
// buffer; RGB1 writes within the image.
#include "convert/codecs/pmsct.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "convert/codecs/rice.h"
#include "convert/codecs/vendor_pixels.h"
#include "convert/core/readers.h"
#include "convert/dicom/nema_reader.h"
#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "NEMA_Compression_PMSCT_RLE1";

// The bytes of the first layer, 0xA5 runs expanded, one at a time.
struct Run_Reader {
  const uint8_t* in;
  int64_t count;
  int64_t p = 0;
  int left = 0;  // copies of `value` still to give
  uint8_t value = 0;

  // false at the end of the stream (a run code cut by the end ends it).
  bool Next(uint8_t* b) {
    if (left == 0) {
      if (p >= count) return false;
      if (in[p] == 0xA5) {
        if (count - p < 3) {
          p = count;
          return false;
        }
        left = in[p + 1] + 1;
        value = in[p + 2];
        p += 3;
      } else {
        *b = in[p++];
        return true;
      }
    }
    --left;
    *b = value;
    return true;
  }
};

uint8_t Clamp(double v) {
  const double t = std::trunc(v);
  return static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
}

}  // namespace

uint16_t* PMSCT_RLE1_Decode(uint8_t* stream, int64_t count, int x, int y) {
  const int64_t n = static_cast<int64_t>(x) * y;
  if (count == 2 * n) return reinterpret_cast<uint16_t*>(stream);
  auto* out = static_cast<uint16_t*>(calloc(static_cast<size_t>(n > 0 ? n : 1), sizeof(uint16_t)));
  if (!out) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_MALLOC, "data_out", n, 2);
    free(stream);
    return nullptr;
  }
  Run_Reader r{stream, count};
  uint16_t v = 0;
  uint8_t b = 0, lo = 0, hi = 0;
  for (int64_t i = 0; i < n && r.Next(&b); ++i) {
    if (b == 0x5A) {
      if (!r.Next(&lo) || !r.Next(&hi)) break;
      v = static_cast<uint16_t>(lo | (hi << 8));
    } else {
      v = static_cast<uint16_t>(v + static_cast<int8_t>(b));
    }
    out[i] = v;
  }
  free(stream);
  return out;
}

uint8_t* PMSCT_RGB1_Decode(uint8_t* stream, int64_t count, int x, int y) {
  const int64_t limit = 3 * static_cast<int64_t>(x) * y;
  auto* out = static_cast<uint8_t*>(calloc(static_cast<size_t>(limit > 0 ? limit : 1), 1));
  if (!out) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_MALLOC, "new_stream", limit, 1);
    free(stream);
    return nullptr;
  }
  bool colour = false;
  uint8_t g = 0;
  uint8_t c[3] = {0, 0, 0};
  int64_t o = 0, p = 0;
  int at = 0;  // the channel of the next byte within its pixel (o modulo 3)
  auto pixel = [&]() {
    if (o + 3 > limit) return;
    if (colour) {
      memcpy(out + o, c, 3);
    } else {
      memset(out + o, g, 3);
    }
    o += 3;
  };
  auto difference = [&](uint8_t d) {
    if (colour) {
      c[at] = static_cast<uint8_t>(c[at] + d);
      out[o++] = c[at];
      at = at == 2 ? 0 : at + 1;
    } else {
      g = static_cast<uint8_t>(g + d);
      c[0] = c[1] = c[2] = g;
      pixel();
    }
  };
  while (p < count && o < limit) {
    const uint8_t b = stream[p++];
    if (at != 0) {
      difference(b);
      continue;
    }
    if (b == 0x81) {
      if (p < count && stream[p] == 0x82) ++p;
      colour = !colour;
      if (colour) {
        if (count - p < 3) break;
        memcpy(c, stream + p, 3);
        p += 3;
      } else {
        if (p >= count) break;
        g = c[0] = c[1] = c[2] = stream[p++];
      }
      pixel();
    } else if (b == 0x83) {
      if (p >= count) break;
      for (int k = stream[p++]; k > 0 && o < limit; --k) pixel();
    } else if (b == 0x82 && p < count && stream[p] >= 0x81 && stream[p] <= 0x83) {
      difference(stream[p++]);
    } else {
      difference(b);
    }
  }
  free(stream);
  return out;
}

int PMSCT_RLE1_Read_Image(HWND owner, Image_Header* ima) {
  Elscint_Trace_Entry(owner, "PMSCT_RLE1_Read_Image", ima);
  if (ima->x < 1 || ima->y < 1) {
    NEMA_Report_Resolution(owner, ima);
    return 0;
  }
  Elscint_Stream s;
  if (!Elscint_Gather(owner, ima, kSource, true, &s)) return 0;
  if (s.kind == 0 || !s.bytes) {
    free(s.bytes);
    return 0;
  }
  const int64_t pixels = static_cast<int64_t>(ima->x) * ima->y;
  uint8_t* data = nullptr;
  int64_t have = 0;
  if (s.kind == 2) {
    data = reinterpret_cast<uint8_t*>(PMSCT_RLE1_Decode(s.bytes, s.size, ima->x, ima->y));
    have = pixels * 2;
  } else {
    data = PMSCT_RGB1_Decode(s.bytes, s.size, ima->x, ima->y);
    have = pixels * 3;
    if (data && ima->g2.pix_config == 0) {
      for (int64_t i = 0; i < pixels; ++i) {
        uint8_t* q = data + 3 * i;
        const double Y = q[0], cb = q[1] - 128.0, cr = q[2] - 128.0;
        q[0] = Clamp(Y + 1.402 * cr);
        q[1] = Clamp(Y - 0.34414 * cb - 0.71414 * cr);
        q[2] = Clamp(Y + 1.772 * cb);
      }
    }
  }
  if (!data) return 0;
  return Vendor_Take_Pixels(owner, ima, data, have, kSource);
}
