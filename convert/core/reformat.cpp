/*
 * Brings raw pixel bytes loaded for an Image_Header record into the layout held in its g2 fields.
 * Image_Raw_Size gives the byte count a raw buffer must have. Image_Read_Process then runs fixed
 * stages in order: per-image heads stripped, 1, 2, 4 and 12-bit samples unpacked to 8 or 16 bits,
 * bytes swapped, planar data interleaved, and colour samples reordered. Each stage that needs a
 * new buffer allocates it and frees the one it replaces. The caller's buffer is freed only on
 * success, and only when some stage replaced it.
 */
#include "convert/core/reformat.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "util/alloc_report.h"
#include "util/message.h"

namespace {

constexpr const char* kSource = "conv_image_reformat";

// A negative size yields null and a report. A zero size still allocates one byte, so an empty
// result is a real pointer.
uint8_t* New_Buffer(HWND owner, int64_t size, const char* var, int line) {
  uint8_t* b = size >= 0 ? static_cast<uint8_t*>(malloc(static_cast<size_t>(size ? size : 1))) : nullptr;
  if (!b)
    Report_Alloc_Failure(owner, line, kSource, ALLOC_MALLOC, var, static_cast<long long>(size), 1);
  return b;
}

// The two values of one packed 12-bit group in each nibble order.
inline void Decode12(int order, unsigned b0, unsigned b1, unsigned b2, unsigned& first, unsigned& second) {
  // Example with bytes 0xAB 0xCD 0xEF: order 3 gives 0xABC and 0xDEF, order 1 gives 0xCBA and
  // 0xFED, order 2 gives 0xDAB and 0xEFC, and the default gives 0xBAD and 0xCFE.
  const unsigned h0 = b0 >> 4, l0 = b0 & 15, h1 = b1 >> 4, l1 = b1 & 15, h2 = b2 >> 4, l2 = b2 & 15;
  switch (order) {
    case 1: first = (h1 << 8) | (l0 << 4) | h0; second = (l2 << 8) | (h2 << 4) | l1; break;
    case 2: first = (l1 << 8) | (h0 << 4) | l0; second = (h2 << 8) | (l2 << 4) | h1; break;
    case 3: first = (h0 << 8) | (l0 << 4) | h1; second = (l1 << 8) | (h2 << 4) | l2; break;
    default: first = (l0 << 8) | (h0 << 4) | l1; second = (h1 << 8) | (l2 << 4) | h2; break;
  }
}

// The nibble order whose values vary least between neighbours, over 30
// whole groups spread across the data; 4 when the smallest sum is shared.
int Choose_Order12(const uint8_t* in, int64_t bytes) {
  // The stride is a multiple of 3, so every sampled offset starts a group. For 900 bytes the
  // stride is 30 and the groups start at 0, 30, …, 870. Below 90 bytes the stride is 0 and all 30
  // samples read the first group.
  const int64_t stride = (bytes / 90) * 3;
  int64_t sum[5] = {};
  for (int order = 1; order <= 4; ++order) {
    for (int k = 0; k < 30; ++k) {
      const int64_t at = k * stride;
      if (at + 3 > bytes) break;
      unsigned a, b;
      Decode12(order, in[at], in[at + 1], in[at + 2], a, b);
      // The score is the absolute difference between the two values decoded from one group.
      sum[order] += a > b ? a - b : b - a;
    }
  }
  // An order wins only when its sum is strictly below all three others. Any tie therefore falls
  // through to 4.
  for (int order = 1; order <= 3; ++order) {
    bool smallest = true;
    for (int other = 1; other <= 4; ++other)
      if (other != order && sum[order] >= sum[other]) smallest = false;
    if (smallest) return order;
  }
  return 4;
}

// Unpacks `values` samples of 1, 2, 4 or 12 bits held in `in_bytes` bytes.
void Unpack(const Image_Header* ima, const uint8_t* in, int64_t in_bytes, uint8_t* out, int64_t values) {
  switch (ima->g2.pix_store) {
    case 1:
      // Bits are taken least significant first: byte 0x05 unpacks to 1, 0, 1, 0, 0, 0, 0, 0.
      for (int64_t j = 0; j < values; ++j) out[j] = (in[j >> 3] >> (j & 7)) & 1;
      break;
    case 2:
      // Two-bit samples are taken most significant pair first: byte 0xE4 unpacks to 3, 2, 1, 0.
      for (int64_t j = 0; j < values; ++j) out[j] = (in[j >> 2] >> (6 - 2 * (j & 3))) & 3;
      break;
    case 4:
      // The high nibble holds the even sample: byte 0x3A unpacks to 3 then 10.
      for (int64_t j = 0; j < values; ++j) out[j] = (j & 1) ? in[j >> 1] & 15 : in[j >> 1] >> 4;
      break;
    case 12: {
      const int order = Choose_Order12(in, in_bytes);
      // With a signed format, bit 11 is extended through the top nibble of the 16-bit output:
      // 0x800 becomes 0xF800, while 0x7FF stays 0x7FF.
      const uint16_t sign = ima->g2.pix_sign ? 0xF000 : 0;
      uint16_t* o = reinterpret_cast<uint16_t*>(out);
      auto store = [&](int64_t j, unsigned v) { o[j] = static_cast<uint16_t>((v & 0x800) ? (v | sign) : v); };
      int64_t j = 0, at = 0;
      // Each three input bytes yield two 16-bit outputs. An odd count leaves one value for the
      // tail below.
      for (; j + 1 < values; j += 2, at += 3) {
        unsigned a, b;
        Decode12(order, in[at], in[at + 1], in[at + 2], a, b);
        store(j, a);
        store(j + 1, b);
      }
      if (j < values) {  // a last group cut short: its missing bytes read as zeros
        unsigned char g[3] = {};
        for (int k = 0; k < 3 && at + k < in_bytes; ++k) g[k] = in[at + k];
        unsigned a, b;
        Decode12(order, g[0], g[1], g[2], a, b);
        store(j, a);
      }
      break;
    }
    default: break;
  }
}

}  // namespace

// Any negative factor, or a product that overflows int64_t, gives -1. An empty list gives 1.
int64_t Image_Size_Product(std::initializer_list<int64_t> factors) {
  int64_t p = 1;
  for (int64_t f : factors) {
    if (f < 0 || __builtin_mul_overflow(p, f, &p)) return -1;
  }
  return p;
}

int64_t Image_Raw_Size(const Image_Header* ima) {
  const Image_Group_2& g2 = ima->g2;
  // A pix_plane of 0, 1 or 2 counts as one plane.
  const int64_t planes = g2.pix_plane > 2 ? g2.pix_plane : 1;
  const int64_t images = static_cast<int64_t>(ima->z) * ima->t;
  if (ima->image_head > 0) {
    // Each image follows its own head and starts on a byte: whole bytes per image.
    const int64_t image_bits = Image_Size_Product({ima->x, ima->y, planes, g2.pix_store});
    if (image_bits < 0) return -1;
    // Each image is rounded up to whole bytes on its own. Example: x=3, y=1, one plane, 1 bit per
    // sample gives 3 bits, so 1 byte. With two images and image_head 10 the total is 2 × (1 + 10)
    // = 22.
    const int64_t image = image_bits / 8 + (image_bits % 8 != 0);
    return Image_Size_Product({images, image + ima->image_head});
  }
  const int64_t bits = Image_Size_Product({ima->x, ima->y, images, planes, g2.pix_store});
  if (bits < 0) return -1;
  return bits / 8 + (bits % 8 != 0);
}

uint8_t* Image_Read_Process(HWND owner, Image_Header* ima, uint8_t* buffer) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Read_Process()");
  Image_Group_2& g2 = ima->g2;
  // With bit 0x10 of pix_type set, the buffer is returned untouched.
  if (g2.pix_type & 0x10) return buffer;

  const int64_t planes = g2.pix_plane > 2 ? g2.pix_plane : 1;
  // Bytes per sample of the format as given; 0 for 1, 2 and 4-bit stores. It is taken before
  // unpacking changes pix_store.
  const int64_t width = g2.pix_store / 8;
  const int64_t images = static_cast<int64_t>(ima->z) * ima->t;
  const int64_t pixels = Image_Size_Product({ima->x, ima->y, images});
  const int64_t length = Image_Size_Product({pixels, planes, width});
  const int64_t image_bits = Image_Size_Product({ima->x, ima->y, planes, g2.pix_store});
  // Overflowing dimensions are reported as a failed allocation, and the caller's buffer is left as
  // it was.
  if (pixels < 0 || length < 0 || image_bits < 0 || Image_Raw_Size(ima) < 0) {
    Report_Alloc_Failure(owner, __LINE__, kSource, ALLOC_MALLOC, "buf3", -1LL, 1);
    return nullptr;
  }
  // The caller's buffer stays its own until the end: after a failure it is
  // as it was given and only the buffers made here are released.
  uint8_t* data = buffer;
  const uint16_t given_store = g2.pix_store;
  const uint8_t given_config = g2.pix_config;
  // Frees the previous stage's buffer, never the caller's, then makes out the current data.
  auto replace = [&](uint8_t* out) {
    if (data != buffer) free(data);
    data = out;
  };
  // Also puts pix_store and pix_config back to their given values, since unpacking and merging
  // change them.
  auto fail = [&]() -> uint8_t* {
    if (data != buffer) free(data);
    g2.pix_store = given_store;
    g2.pix_config = given_config;
    return nullptr;
  };
  // On success the caller's buffer is freed only when a stage replaced it. Otherwise it is the
  // returned buffer.
  auto done = [&]() -> uint8_t* {
    if (data != buffer) free(buffer);
    return data;
  };

  // Per-image heads: every image, the first one too, follows its own head.
  if (ima->image_head > 0) {
    const int64_t image = image_bits / 8 + (image_bits % 8 != 0);
    uint8_t* out = New_Buffer(owner, image * images, "buf3", __LINE__);
    if (!out) return fail();
    for (int64_t k = 0; k < images; ++k)
      memcpy(out + k * image, data + ima->image_head + k * (ima->image_head + image), static_cast<size_t>(image));
    replace(out);
  }

  // Samples narrower than a byte, and 12-bit samples.
  if (g2.pix_store % 8 != 0) {
    const int store = g2.pix_store;
    if (store != 1 && store != 2 && store != 4 && store != 12) {
      Error_Fct(owner, Error_Kind, "%c    %cERROR:%c unsupported \"pixel store\" value (=%c%d%c) !", TEXT_BOLD, TEXT_RED,
                TEXT_BLACK, TEXT_BLUE, store, TEXT_BLACK);
      if (ima->name) Error_Fct(owner, Error_Kind, "%c    \t\t file: %c%s", TEXT_BOLD, TEXT_BLUE, ima->name);
      return fail();
    }
    // Gives 8 for stores of 1, 2 and 4, and 16 for 12.
    const int wide = (store / 8 + 1) * 8;
    const int64_t values = pixels * planes;
    // Rounded up: 10 values at 12 bits need 15 bytes.
    const int64_t in_bytes = (values * store + 7) / 8;
    const int64_t out_bytes = values * wide / 8;
    Error_Fct(owner, KIND_TRACE3, "--> unpacking pixels");
    Error_Fct(owner, KIND_TRACE3, "--> %lld bytes at %d bits to %lld bytes at %d bits", static_cast<long long>(in_bytes),
              store, static_cast<long long>(out_bytes), wide);
    uint8_t* out = New_Buffer(owner, out_bytes, "buf3", __LINE__);
    if (!out) return fail();
    Unpack(ima, data, in_bytes, out, values);
    replace(out);
    g2.pix_store = static_cast<uint16_t>(wide);
  }

  if (g2.pix_plane <= 2) {
    if (g2.pix_swap == 0 || width == 1) return done();
    if (width == 2) {
      Error_Fct(owner, KIND_TRACE3, "--> Swapping %lld image bytes", static_cast<long long>(length));
      uint8_t* out = New_Buffer(owner, length, "ret", __LINE__);
      if (!out) return fail();
      // Reverses the two bytes of each 16-bit sample. A trailing odd byte is not copied.
      for (int64_t i = 0; i + 1 < length; i += 2) {
        out[i] = data[i + 1];
        out[i + 1] = data[i];
      }
      replace(out);
      return done();
    }
    if (width == 4) {
      Error_Fct(owner, KIND_TRACE3, "--> Inversing words for %lld image bytes", static_cast<long long>(length));
      uint8_t* out = New_Buffer(owner, length, "ret", __LINE__);
      if (!out) return fail();
      // Reverses the four bytes of each 32-bit sample.
      for (int64_t i = 0; i + 3 < length; i += 4) {
        out[i] = data[i + 3];
        out[i + 1] = data[i + 2];
        out[i + 2] = data[i + 1];
        out[i + 3] = data[i];
      }
      replace(out);
      return done();
    }
    return done();
  }

  const int64_t np = g2.pix_plane;
  // A nonzero pix_config means planar data: all of plane 0, then plane 1, and so on. Clearing it
  // afterwards records that the data is now interleaved.
  if (g2.pix_config != 0 && (width == 1 || width == 2)) {
    Error_Fct(owner, KIND_TRACE3, "--> merging pixel planes");
    uint8_t* out = New_Buffer(owner, length, "ret", __LINE__);
    if (!out) return fail();
    for (int64_t i = 0; i < np; ++i) {
      const uint8_t* plane = data + i * pixels * width;
      if (width == 1) {
        // Example with three planes of one byte: sample j of plane 1 goes to out[3j + 1].
        for (int64_t j = 0; j < pixels; ++j) out[j * np + i] = plane[j];
      } else {
        for (int64_t j = 0; j < pixels; ++j) memcpy(out + (j * np + i) * 2, plane + j * 2, 2);
      }
    }
    replace(out);
    g2.pix_config = 0;
  }

  if (width == 1 || width == 2) {
    const int64_t step = np * width;
    // Swaps the first and third sample of each pixel, one byte of the sample at a time.
    if (np == 3 && (g2.pix_swap & 1)) {
      Error_Fct(owner, KIND_TRACE3, "--> RGB re-ordering");
      for (int64_t j = 0; j < pixels; ++j) {
        uint8_t* p = data + j * step;
        for (int64_t b = 0; b < width; ++b) {
          uint8_t s = p[b];
          p[b] = p[2 * width + b];
          p[2 * width + b] = s;
        }
      }
    }
    if (np == 4 && g2.pix_swap >= 1 && g2.pix_swap <= 3) {
      Error_Fct(owner, KIND_TRACE3, "--> RGBA re-ordering");
      // Row pix_swap lists, for each output sample, which input sample it copies. Row 1 reverses
      // the order; row 2 moves the first sample to the end.
      static constexpr int kFrom[4][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 2, 3, 0}, {2, 1, 0, 3}};
      const int* from = kFrom[g2.pix_swap];
      // One pixel is at most 4 samples of 2 bytes, so the copy uses at most 8 bytes.
      uint8_t old[8];
      for (int64_t j = 0; j < pixels; ++j) {
        uint8_t* p = data + j * step;
        memcpy(old, p, static_cast<size_t>(step));
        for (int c = 0; c < 4; ++c) memcpy(p + c * width, old + from[c] * width, static_cast<size_t>(width));
      }
    }
  }

  if (np == 4 && width >= 1) {
    bool empty = true;
    // Every fourth byte is tested. Only when all of them are zero are they all set to 255.
    for (int64_t j = 0; j < pixels && empty; ++j) empty = data[4 * j + 3] == 0;
    if (empty)
      for (int64_t j = 0; j < pixels; ++j) data[4 * j + 3] = 255;
  }
  return done();
}
