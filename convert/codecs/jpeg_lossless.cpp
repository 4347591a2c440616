// Lossless JPEG decoding: marker walk, scans decoded into 16-bit planes with a
// buffered bit reader and 9-bit Huffman lookups, retries for the encoders
// that code category 16 or their predictors their own way, and the output
// buffer.
#include "convert/codecs/jpeg_lossless.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "convert/codecs/jpeg_bit_refill.h"
#include "convert/codecs/jpeg_markers.h"
#include "util/alloc_report.h"
#include "util/message.h"
#include "util/text_markup.h"

namespace {

constexpr const char* kSource = "local_JPEG_work";
#define REPORT "\t\t\t" MK_BOLD MK_BLACK
#define FOLLOW_UP "\t\t" MK_BOLD

// Reader errors: none, stop (RST0 or DNL met), failure (another marker or a
// code that no table holds), end of the data (or EOI).
enum Reader_Error { READ_OK = 0, READ_STOP = 1, READ_FAILED = 2, READ_END = 3 };

// The bit reader: bytes enter a 64-bit word whole, stuffed 0xFF 0x00 pairs as
// one byte; a marker or the end of the data stops the filling and becomes an
// error only when a bit beyond it is wanted.
struct Bit_Reader {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t pos = 0;  // next byte to take
  uint64_t acc = 0;
  int bits = 0;
  int stop = READ_OK;  // what ended the filling
  int64_t stop_pos = 0;
  int error = READ_OK;

  void Start(const uint8_t* d, int64_t n) {
    data = d;
    size = n;
    pos = 0;
    acc = 0;
    bits = 0;
    stop = READ_OK;
    stop_pos = 0;
    error = READ_OK;
  }

  void Fill() {
    if (stop == READ_OK && size - pos >= 8) pos += JPEG_Refill_Bytes_Without_FF(data + pos, &acc, &bits);
    while (bits <= 56 && stop == READ_OK) {
      if (pos >= size) {
        stop = READ_END;
        stop_pos = size;
        break;
      }
      const uint8_t b = data[pos];
      if (b != 0xFF) {
        acc = acc << 8 | b;
        bits += 8;
        ++pos;
        continue;
      }
      if (pos + 1 >= size) {
        stop = READ_END;
        stop_pos = size;
        break;
      }
      if (data[pos + 1] == 0x00) {
        acc = acc << 8 | 0xFF;
        bits += 8;
        pos += 2;
        continue;
      }
      stop = READ_FAILED;  // a marker: which error it gives is decided when it is met
      stop_pos = pos;
    }
  }

  // Turns the reason the filling stopped into the reader's error.
  void Fail() {
    if (error) return;
    if (stop == READ_END) {
      Error_Fct(Error_Window, Warning_Kind, MK_ERROR "End of data while reading JPEG stream");
      error = READ_END;
      return;
    }
    const int second = data[stop_pos + 1];
    Error_Fct(Error_Window, KIND_TRACE1, "Find marker in data stream %02x%02x", data[stop_pos], second);
    if (second == 0xD0) {
      error = READ_STOP;
    } else if (second == 0xD9) {
      Error_Fct(Error_Window, Warning_Kind, MK_WARNING "Unexpected \x22" "End Of Image\x22 in JPEG stream.");
      error = READ_END;
    } else if (second == 0xDC) {
      Error_Fct(Error_Window, Warning_Kind, MK_WARNING "Embedded DNL marker.");
      Error_Fct(Error_Window, Warning_Kind, FOLLOW_UP "Please contact Brantholme for assistance");
      error = READ_STOP;
    } else {
      error = READ_FAILED;
    }
  }

  // Data that no table decodes: a failure at the current position.
  void Refuse() {
    const int64_t p = Position();
    error = READ_FAILED;
    stop_pos = p;
  }

  // The next n bits (n <= 16), or -1 with the error set.
  int Get(int n) {
    if (bits < n) {
      Fill();
      if (bits < n) {
        Fail();
        return -1;
      }
    }
    bits -= n;
    return (int)((acc >> bits) & ((1u << n) - 1));
  }

  // Bytes consumed: the position after the last byte one of whose bits was
  // used; at an error, the position of what stopped the reader.
  int64_t Position() const {
    if (error) return stop_pos;
    int64_t p = pos;
    for (int k = bits / 8; k > 0; --k) p -= (p >= 2 && data[p - 1] == 0x00 && data[p - 2] == 0xFF) ? 2 : 1;
    return p;
  }
};

// The next category with table t (T.81 F.16), -1 on a reader error.
inline int Huffman_Decode(Bit_Reader& r, const JPEG_Huffman_Table& t) {
  if (r.bits < 16) r.Fill();
  if (r.bits >= 9) {
    const uint16_t e = t.fast[(r.acc >> (r.bits - 9)) & 511];
    if (e) {
      r.bits -= e >> 8;
      return e & 255;
    }
  }
  int code = r.Get(1);
  if (code < 0) return -1;
  int l = 1;
  while (code > t.max_code[l]) {
    if (++l > 16) {
      // No code of 16 bits or less: the data are not of this table.
      r.Refuse();
      return -1;
    }
    const int bit = r.Get(1);
    if (bit < 0) return -1;
    code = 2 * code + bit;
  }
  return t.huffval[(t.val_ptr[l] + code - t.min_code[l]) & 255];
}

// The next 11 bits of the stream decoded at once: a code of 11 bits or less
// and, where they fit too, its additional bits. Built from the table as the
// bit-wise decoder reads it; categories 16 and up, and longer codes, are left
// to the bit-wise decoder (entry 0).
constexpr int kDiffBits = 11;
struct Diff_Table {
  // Bits 0..4: bits used. Bit 5 set: the category (bits 8..12) is still to
  // be followed by its additional bits; else bits 8..31 hold the difference.
  int32_t entry[1 << kDiffBits];

  void Build(const JPEG_Huffman_Table& t) {
    for (int p = 0; p < (1 << kDiffBits); ++p) {
      entry[p] = 0;
      for (int l = 1; l <= kDiffBits; ++l) {
        const int c = p >> (kDiffBits - l);
        if (c > t.max_code[l]) continue;
        const int category = t.huffval[(t.val_ptr[l] + c - t.min_code[l]) & 255];
        if (category >= 16) break;
        if (l + category <= kDiffBits) {
          const int extra = (p >> (kDiffBits - l - category)) & ((1 << category) - 1);
          entry[p] = (int32_t)((uint32_t)JPEG_Lossless_Extend(extra, category) << 8) | (l + category);
        } else {
          entry[p] = category << 8 | 32 | l;
        }
        break;
      }
    }
  }
};

// One decode: the tables and headers its marker walk loaded, the planes its
// scans decoded, and what it guessed of the stream's encoder.
struct Decoder {
  explicit Decoder(JPEG_Lossless_State& tables) : ll(tables) {}
  ~Decoder() { Free_Planes(); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  JPEG_Lossless_State& ll;
  // Decoded planes, one per frame component, with their sizes in samples.
  uint16_t* Frame_Image[4] = {};
  int64_t Plane_Width[4] = {};
  int64_t Plane_Rows[4] = {};
  // The samples of the plane of a component scanned alone (Decode_Single)
  // written in order from its first by the last decode.
  int64_t Single_Written = 0;
  // The point transform of the scan that decoded each plane: its samples are
  // the source's shifted right by it.
  int Plane_Shift[4] = {};

  uint8_t PVRG_bug = 0;
  uint8_t Category_16 = 0;
  uint8_t Signed_Predictor = 0;
  // The current scan's table of differences decoded at once.
  Diff_Table fast;

  // Frees every decoded plane.
  void Free_Planes() {
    for (int k = 0; k < 4; ++k) {
      free(Frame_Image[k]);
      Frame_Image[k] = nullptr;
      Plane_Width[k] = Plane_Rows[k] = 0;
      Plane_Shift[k] = 0;
    }
  }
};

// The additional bits of a category, -1 on a reader error.
inline int Receive(Decoder& d, Bit_Reader& r, int category) {
  if (category == 16) {
    d.Category_16 = 1;
    if (d.PVRG_bug) return 32768;
  }
  if (category > 16) {
    r.Refuse();
    return -1;
  }
  return category ? r.Get(category) : 0;
}

// The next difference, by the scan's table of differences (d.fast) or
// `table`; false on a reader error.
__attribute__((always_inline)) inline bool Next_Difference(Decoder& d, Bit_Reader& r, const JPEG_Huffman_Table& table,
                                                           int* diff) {
  // 11 bits of code and up to 15 additional bits.
  if (r.bits < 26) r.Fill();
  if (r.bits >= 26) {
    const int32_t e = d.fast.entry[(r.acc >> (r.bits - kDiffBits)) & ((1 << kDiffBits) - 1)];
    if (e) {
      r.bits -= e & 31;
      if (!(e & 32)) {
        *diff = e >> 8;
        return true;
      }
      const int category = e >> 8;
      r.bits -= category;
      *diff = JPEG_Lossless_Extend((int)((r.acc >> r.bits) & ((1u << category) - 1)), category);
      return true;
    }
  }
  const int t = Huffman_Decode(r, table);
  const int bits = t < 0 ? -1 : Receive(d, r, t);
  if (bits < 0) return false;
  *diff = JPEG_Lossless_Extend(bits, t);
  return true;
}

// `sign`: the neighbours of predictors 5 to 7 taken as signed samples.
template <int P>
inline int Predict_As(int ra, int rb, int rc, bool ge, bool sign) {
  if (P >= 5 && sign) {
    ra = (int16_t)ra;
    rb = (int16_t)rb;
    rc = (int16_t)rc;
  }
  switch (P) {
    case 1: return ra;
    case 2: return ge ? ra : rb;
    case 3: return rc;
    case 4: return ra + rb - rc;
    case 5: return ra + ((rb - rc) >> 1);
    case 6: return rb + ((ra - rc) >> 1);
    case 7: return (ra + rb) >> 1;
    default: return 0;
  }
}

inline int Predict(int predictor, int ra, int rb, int rc, bool ge, bool sign) {
  switch (predictor) {
    case 1: return Predict_As<1>(ra, rb, rc, ge, sign);
    case 2: return Predict_As<2>(ra, rb, rc, ge, sign);
    case 3: return Predict_As<3>(ra, rb, rc, ge, sign);
    case 4: return Predict_As<4>(ra, rb, rc, ge, sign);
    case 5: return Predict_As<5>(ra, rb, rc, ge, sign);
    case 6: return Predict_As<6>(ra, rb, rc, ge, sign);
    case 7: return Predict_As<7>(ra, rb, rc, ge, sign);
    default: return 0;
  }
}

inline uint16_t Sample(int prediction, int diff, bool ge) { return (uint16_t)(ge ? prediction - diff : prediction + diff); }

// The rows of one component scanned alone at one sample per MCU: each row
// read left to right with the predictor fixed, the first row of an interval
// from the left only, the first column from above. False on a reader error,
// `*written` then the samples written from `first` on. A function of its
// own: inside its callers the row loop's values did not stay in registers.
template <int P>
__attribute__((noinline)) bool Decode_Rows(Decoder& d, Bit_Reader& r, const JPEG_Huffman_Table& table, uint16_t* first,
                                           int64_t w, int64_t rows, int initial, int64_t* written) {
  const bool ge = d.ll.ge_predictor, sign = d.Signed_Predictor;
  int diff = 0;
  for (int64_t j = 0; j < rows; ++j) {
    uint16_t* cur = first + j * w;
    const uint16_t* up = cur - w;
    *written = j * w;
    if (!Next_Difference(d, r, table, &diff)) return false;
    cur[0] = Sample(j == 0 ? initial : Predict_As<2>(0, up[0], 0, ge, sign), diff, ge);
    int64_t x = 1;
    if (j == 0) {
      for (; x < w; ++x) {
        if (!Next_Difference(d, r, table, &diff)) break;
        cur[x] = Sample(cur[x - 1], diff, ge);
      }
    } else {
      for (; x < w; ++x) {
        if (!Next_Difference(d, r, table, &diff)) break;
        cur[x] = Sample(Predict_As<P>(cur[x - 1], up[x], up[x - 1], ge, sign), diff, ge);
      }
    }
    if (x < w) {
      *written += x;
      return false;
    }
  }
  *written = rows * w;
  return true;
}

bool Decode_Single(Decoder& d, Bit_Reader& r, const JPEG_Huffman_Table& table, uint16_t* first, int64_t w,
                   int64_t rows, int initial, int64_t* written) {
  switch (d.ll.Scan_Ss) {
    case 1: return Decode_Rows<1>(d, r, table, first, w, rows, initial, written);
    case 2: return Decode_Rows<2>(d, r, table, first, w, rows, initial, written);
    case 3: return Decode_Rows<3>(d, r, table, first, w, rows, initial, written);
    case 4: return Decode_Rows<4>(d, r, table, first, w, rows, initial, written);
    case 5: return Decode_Rows<5>(d, r, table, first, w, rows, initial, written);
    case 6: return Decode_Rows<6>(d, r, table, first, w, rows, initial, written);
    case 7: return Decode_Rows<7>(d, r, table, first, w, rows, initial, written);
    default: return Decode_Rows<0>(d, r, table, first, w, rows, initial, written);
  }
}

// Decodes `rows` MCU rows from MCU row `first_row` on; the bytes consumed.
int64_t Decode_Interval(Decoder& d, const uint8_t* data, const JPEG_Huffman_Table& table, int64_t scan_x, int64_t rows,
                        int64_t first_row, int64_t size, int* error) {
  Bit_Reader r;
  r.Start(data, size);
  const int ns = d.ll.Scan_Ns;
  const int initial = (1 << (d.ll.precision - d.ll.Scan_Al - 1)) & 0xFFFF;
  const int ss = d.ll.Scan_Ss;
  const bool ge = d.ll.ge_predictor, sign = d.Signed_Predictor;
  const int k0 = d.ll.Scan_Cs[0];
  if (ns == 1 && d.ll.Frame_H[k0] == 1 && d.ll.Frame_V[k0] == 1 && d.Plane_Width[k0] == scan_x) {
    int64_t written = 0;
    const bool ok =
        Decode_Single(d, r, table, d.Frame_Image[k0] + first_row * scan_x, scan_x, rows, initial, &written);
    d.Single_Written = first_row * scan_x + written;
    *error = ok ? READ_OK : r.error;
    return r.Position();
  }
  for (int64_t j = 0; j < rows; ++j)
    for (int64_t e = 0; e < scan_x; ++e)
      for (int c = 0; c < ns; ++c) {
        const int k = d.ll.Scan_Cs[c];
        uint16_t* plane = d.Frame_Image[k];
        const int h = d.ll.Frame_H[k], v = d.ll.Frame_V[k];
        const int64_t w = d.Plane_Width[k];
        for (int l = 0; l < v; ++l)
          for (int m = 0; m < h; ++m) {
            const int64_t x = e * h + m, y = j * v + l;
            const int64_t index = x + w * (first_row * v + y);
            const int ra = x > 0 ? plane[index - 1] : 0;
            const int rb = y > 0 ? plane[index - w] : 0;
            const int rc = x > 0 && y > 0 ? plane[index - w - 1] : 0;
            int prediction;
            if (x == 0 && y == 0)
              prediction = initial;
            else if (x == 0)
              prediction = Predict(2, ra, rb, rc, ge, sign);
            else if (y == 0)
              prediction = ra;
            else
              prediction = Predict(ss, ra, rb, rc, ge, sign);
            int diff = 0;
            if (!Next_Difference(d, r, table, &diff)) {
              *error = r.error;
              return r.Position();
            }
            plane[index] = Sample(prediction, diff, ge);
          }
      }
  *error = READ_OK;
  return r.Position();
}

int32_t Decode_RI(Decoder& d, const uint8_t* data, const JPEG_Huffman_Table& table, int64_t scan_x, int64_t scan_y,
                  int64_t size) {
  const int64_t ri = d.ll.restart_interval;
  if (ri && ri < scan_x) {
    // Intervals are whole rows here; a shorter one would give none.
    Error_Fct(Error_Window, Warning_Kind,
              MK_WARNING "value out of range in JPEG header (Ri=%d, less than one row of %d)", (int)ri, (int)scan_x);
    return 0;
  }
  const int64_t per = ri ? ri / scan_x : scan_y;
  const int64_t intervals = (scan_y + per - 1) / per;
  d.fast.Build(table);
  Error_Fct(Error_Window, KIND_TRACE5, "JPEG_Lossless_Decode_RI: Nb_MCU=%d, y=%d restart=%d", (int)intervals,
            (int)scan_y, (int)ri);
  int64_t consumed = 0, done = 0;
  int expected = 0;
  bool warned = false;
  for (int64_t k = 0; k < intervals; ++k) {
    Error_Fct(Error_Window, KIND_TRACE5, "JPEG_Lossless_Decode_RI: MCU=%d of %d", (int)k, (int)intervals);
    const int64_t rows = std::min(per, scan_y - done);
    int error = 0;
    const int64_t c = Decode_Interval(d, data + consumed, table, scan_x, rows, done, size - consumed, &error);
    Error_Fct(Error_Window, KIND_TRACE5, "JPEG_Lossless_Decode_RI: ret=%d, error=%d", (int)c, error);
    if (c == 0) return 0;
    consumed += c;
    done += rows;
    if (error == READ_END) return 1;
    if (error == READ_STOP) return (int32_t)consumed;
    if (error == READ_FAILED) return 0;
    if (ri && consumed + 2 <= size) {
      const int marker = data[consumed] << 8 | data[consumed + 1];
      Error_Fct(Error_Window, KIND_TRACE2, "JPEG_Lossless_Decode_RI: RSTn=%04x", marker);
      if (marker >= 0xFFD0 && marker <= 0xFFD7) {
        const int number = marker - 0xFFD0;
        if (number == expected) {
          expected = (number + 1) % 8;
        } else {
          expected = 0;
          if (!warned) {
            Error_Fct(Error_Window, Warning_Kind, MK_WARNING "Bad Restart Interval count!");
            Error_Fct(Error_Window, Warning_Kind, FOLLOW_UP "Unage may be corrupted");
            warned = true;
          }
        }
        consumed += 2;
      }
    }
  }
  return (int32_t)consumed;
}

// Each plane's reconstructed samples shifted left by its scan's point
// transform, back to the source's scale (modulo 2^16, as they were made).
void Undo_Point_Transform(Decoder& d) {
  for (int k = 0; k < 4; ++k) {
    uint16_t* p = d.Frame_Image[k];
    const int pt = d.Plane_Shift[k];
    if (!p || pt <= 0) continue;
    const int64_t n = d.Plane_Width[k] * d.Plane_Rows[k];
    for (int64_t i = 0; i < n; ++i) p[i] = (uint16_t)(p[i] << pt);
  }
}

bool Ends_Well(const uint8_t* p, int64_t n, int64_t t) {
  if (t <= 0 || t + 2 > n) return false;
  const int marker = p[t] << 8 | p[t + 1];
  return marker == 0xFFD9 || marker == 0xFFFF;
}

// Decodes the entropy-coded data of the current scan (`size` bytes from
// `data`) into the planes: the bytes consumed, 1 when the data or the image
// ended early, 0 on failure.
int32_t Decode_Scan(Decoder& d, const uint8_t* data, int32_t width, int32_t height, int32_t size) {
  Error_Fct(Error_Window, KIND_TRACE4, "In JPEG_Lossless_Brantholme()");
  Error_Fct(Error_Window, KIND_TRACE4, "JPEG_Lossless_Decode: PVRG prediction, precision:%d", d.ll.precision);
  // A scan needs its frame, and a first sample prediction inside the precision.
  if (d.ll.Nf == 0 || d.ll.Hmax == 0 || width <= 0 || height <= 0 ||
      d.ll.Scan_Al >= d.ll.precision) {
    Error_Fct(Error_Window, Warning_Kind, MK_WARNING "JPEG Lossless Decode failed");
    return 0;
  }
  for (int c = 0; c < d.ll.Scan_Ns; ++c)
    if (d.ll.Scan_Cs[c] < 0 || d.ll.Scan_Cs[c] >= d.ll.Nf) {
      Error_Fct(Error_Window, Warning_Kind, MK_WARNING "JPEG Lossless Decode failed");
      return 0;
    }
  const JPEG_Huffman_Table& table = d.ll.huffman[d.ll.Scan_Td[0]];
  if (d.ll.precision == 16) {
    if (d.Category_16) {
      d.PVRG_bug = !d.PVRG_bug;
    } else {
      Bit_Reader probe;
      probe.Start(data, size);
      const int t = Huffman_Decode(probe, table);
      Error_Fct(Error_Window, KIND_TRACE4, "JPEG_Lossless_Decode: PVRG prediction, first T=%d", t);
      if (t == 16) {
        const int bits = Receive(d, probe, 16);
        const int v = bits < 0 ? 0 : JPEG_Lossless_Extend(bits, 16);
        const int p0 = (1 << (d.ll.precision - d.ll.Scan_Al - 1)) & 0xFFFF;
        int delta = std::abs(v) - p0;
        if (delta <= 0) delta = p0 - std::abs(v);
        Error_Fct(Error_Window, KIND_TRACE4,
                  "JPEG_Lossless_Decode: PVRG prediction, precision:%d first value=%d, px=%d delta=%d",
                  d.ll.precision, v, p0, delta);
        if (delta > 6000) {
          d.PVRG_bug = 1;
          Error_Fct(Error_Window, Warning_Kind, MK_WARNING "Possible JPEG-PVRG 16bit compression bug detected...");
        }
      }
    }
  }
  Error_Fct(Error_Window, KIND_TRACE5, "Lossless_SOS: image x=%d, y=%d", width, height);
  // Every sample takes at least one bit of the scan: a frame of more samples
  // than the scan has bits is not allocated (its header may ask for gigabytes).
  int64_t samples = 0;
  for (int c = 0; c < d.ll.Scan_Ns; ++c) {
    const int k = d.ll.Scan_Cs[c];
    samples += (int64_t)d.ll.Frame_H[k] * (width / d.ll.Hmax) * d.ll.Frame_V[k] * (height / d.ll.Vmax);
  }
  if (samples > 8 * (int64_t)std::max<int32_t>(size, 0)) {
    Error_Fct(Error_Window, Warning_Kind, MK_WARNING "JPEG Lossless Decode failed");
    return 0;
  }
  const int k0 = d.ll.Scan_Cs[0];
  const bool single = d.ll.Scan_Ns == 1 && d.ll.Frame_H[k0] == 1 && d.ll.Frame_V[k0] == 1;
  for (int c = 0; c < d.ll.Scan_Ns; ++c) {
    const int k = d.ll.Scan_Cs[c];
    free(d.Frame_Image[k]);
    d.Plane_Width[k] = (int64_t)d.ll.Frame_H[k] * (width / d.ll.Hmax);
    d.Plane_Rows[k] = (int64_t)d.ll.Frame_V[k] * (height / d.ll.Vmax);
    d.Plane_Shift[k] = d.ll.Scan_Al;
    const int64_t n = std::max<int64_t>(d.Plane_Width[k] * d.Plane_Rows[k], 1);
    // A component scanned alone at one sample per MCU is written in order
    // from its first sample (Decode_Single): the samples a cut stream leaves
    // are cleared after the decode, not the whole plane before it.
    d.Frame_Image[k] = static_cast<uint16_t*>(single ? malloc((size_t)n * sizeof(uint16_t))
                                                   : calloc((size_t)n, sizeof(uint16_t)));
    if (!d.Frame_Image[k]) {
      Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "Frame_Image[Scan_Cs[i]]", n, 2);
      return 0;
    }
  }
  const int64_t scan_x = width / d.ll.Hmax, scan_y = height / d.ll.Vmax;
  Error_Fct(Error_Window, KIND_TRACE5, "Lossless_SOS: scan_x=%d, scan_y=%d", (int)scan_x, (int)scan_y);
  d.Single_Written = 0;
  const int32_t result = scan_x > 0 && scan_y > 0 ? Decode_RI(d, data, table, scan_x, scan_y, size) : 0;
  if (single) {
    const int k = d.ll.Scan_Cs[0];
    const int64_t n = d.Plane_Width[k] * d.Plane_Rows[k];
    if (d.Single_Written < n)
      memset(d.Frame_Image[k] + d.Single_Written, 0, (size_t)(n - d.Single_Written) * sizeof(uint16_t));
  }
  if (!result) Error_Fct(Error_Window, Warning_Kind, MK_WARNING "JPEG Lossless Decode failed");
  return result;
}

// The smaller of the unsigned and signed dynamic ranges of plane 0.
int32_t Dynamic_Range(const Decoder& d, int32_t width, int32_t height) {
  const uint16_t* p = d.Frame_Image[0];
  const int64_t n = p ? std::min<int64_t>((int64_t)width * height, d.Plane_Width[0] * d.Plane_Rows[0]) : 0;
  // The samples' lowest and highest values read unsigned and signed, eight at
  // a time (unsigned order through the sign bit flipped).
  int64_t i = 0;
  uint16_t u_lo = 0xFFFF, u_hi = 0;
  int16_t s_lo = 32767, s_hi = -32768;
#if defined(__SSE2__)
  if (n >= 8) {
    const __m128i flip = _mm_set1_epi16((short)0x8000);
    __m128i slo = _mm_set1_epi16(32767), shi = _mm_set1_epi16(-32768), ulo = slo, uhi = shi;
    for (; i + 8 <= n; i += 8) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      slo = _mm_min_epi16(slo, v);
      shi = _mm_max_epi16(shi, v);
      const __m128i f = _mm_xor_si128(v, flip);
      ulo = _mm_min_epi16(ulo, f);
      uhi = _mm_max_epi16(uhi, f);
    }
    int16_t lanes[4][8];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[0]), slo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[1]), shi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[2]), _mm_xor_si128(ulo, flip));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[3]), _mm_xor_si128(uhi, flip));
    for (int k = 0; k < 8; ++k) {
      s_lo = std::min(s_lo, lanes[0][k]);
      s_hi = std::max(s_hi, lanes[1][k]);
      u_lo = std::min(u_lo, (uint16_t)lanes[2][k]);
      u_hi = std::max(u_hi, (uint16_t)lanes[3][k]);
    }
  }
#endif
  for (; i < n; ++i) {
    u_lo = std::min(u_lo, p[i]);
    u_hi = std::max(u_hi, p[i]);
    s_lo = std::min(s_lo, (int16_t)p[i]);
    s_hi = std::max(s_hi, (int16_t)p[i]);
  }
  // Without samples the starting values stand.
  const int us_max = n ? u_hi : 0, us_min = n ? std::min<int>(u_lo, 65000) : 65000;
  const int s_max = n ? s_hi : -35000, s_min = n ? s_lo : 35000;
  Error_Fct(Error_Window, KIND_TRACE4, "JPEG_Lossless_Min_Max: US: %d to %d, S: %d to %d", us_max, us_min, s_max, s_min);
  return std::min(us_max - us_min, s_max - s_min);
}

// The output buffer built from the planes (which are freed), or null.
uint8_t* Build_Image(Decoder& d, int32_t width, int32_t height, int32_t components, int32_t precision) {
  const int64_t b = (precision + 7) / 8;
  const int64_t pixels = (int64_t)width * height;
  const int64_t size = pixels * b * components;
  if (d.ll.Scan_Ns == 0 || size <= 0) {
    d.Free_Planes();
    return nullptr;
  }
  if (components >= 3 && b != 1) {
    Error_Fct(Error_Window, Warning_Kind, MK_WARNING "no support for color images with pixels > 8bits per colors");
    d.Free_Planes();
    return nullptr;
  }
  if (b > 2) {
    d.Free_Planes();
    return nullptr;
  }
  Undo_Point_Transform(d);
  if (components == 1 && b == 2 && d.Frame_Image[0] && d.Plane_Width[0] * d.Plane_Rows[0] == pixels) {
    // The plane is the image: handed over as it is.
    auto* out = reinterpret_cast<uint8_t*>(d.Frame_Image[0]);
    d.Frame_Image[0] = nullptr;
    d.Free_Planes();
    return out;
  }
  auto* out = static_cast<uint8_t*>(calloc((size_t)size, 1));
  if (!out) {
    Report_Alloc_Failure(Error_Window, __LINE__, kSource, ALLOC_CALLOC, "ima_out", size, 1);
    d.Free_Planes();
    return nullptr;
  }
  if (components < 3) {
    const uint16_t* p = d.Frame_Image[0];
    const int64_t n = std::min(pixels, d.Plane_Width[0] * d.Plane_Rows[0]);
    if (p && b == 1)
      for (int64_t i = 0; i < n; ++i) out[i] = (uint8_t)p[i];
    else if (p)
      memcpy(out, p, (size_t)n * 2);
  } else {
    // Each component's sample under the pixel, its plane scaled by its
    // sampling against the largest.
    for (int k = 0; k < components; ++k) {
      const uint16_t* p = d.Frame_Image[k];
      if (!p) continue;
      const int64_t h = d.ll.Frame_H[k], v = d.ll.Frame_V[k];
      const int64_t w = d.Plane_Width[k], rows = d.Plane_Rows[k];
      if (w <= 0 || rows <= 0) continue;
      for (int64_t y = 0; y < height; ++y) {
        const int64_t row = std::min(y * v / d.ll.Vmax, rows - 1);
        for (int64_t x = 0; x < width; ++x) {
          const int64_t col = std::min(x * h / d.ll.Hmax, w - 1);
          out[k + (y * width + x) * components] = (uint8_t)p[row * w + col];
        }
      }
    }
  }
  d.Free_Planes();
  return out;
}

}  // namespace

int32_t JPEG_Lossless_Extend(int32_t value, int32_t category) {
  if (category <= 0) return 0;
  return value < (1 << (category - 1)) ? value - (1 << category) + 1 : value;
}

uint8_t* JPEG_Lossless_Image(const uint8_t* data, int32_t length, JPEG_Lossless_State* state) {
  Error_Fct(Error_Window, KIND_TRACE2, "in JPEG_Lossless_Image()");
  JPEG_Lossless_State own;
  Decoder d(state ? *state : own);
  JPEG_Lossless_Reset(d.ll);
  bool sof = false, sos = false, ended = false;
  int32_t width = 0, height = 0, components = 0, precision = 0, predictor = 0;
  int32_t at = 0;
  if (!data) length = 0;
  auto fail = [&]() -> uint8_t* {
    d.Free_Planes();
    return nullptr;
  };
  auto skip = [&](int32_t from) { return JPEG_Skip_Segment(data, length, from); };
  while (!ended) {
    const int marker = JPEG_Next_Marker(data, length, &at);
    if (!marker) break;
    const int32_t offset = at - 2;
    const uint8_t* seg = data + at;
    const int32_t avail = length - at;
    Error_Fct(Error_Window, KIND_TRACE4, "JPEG_Lossless_Image: **** marker (0x%04x) at offset 0x%08x: %s", marker,
              offset, JPEG_Marker_Name(marker));
    if (marker == 0xFFC4) {
      if (!JPEG_Vald_DHT(d.ll, seg, avail)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "reading Huffman table Specs.");
        return fail();
      }
      at = skip(at);
    } else if (marker == 0xFFDD) {
      if (!JPEG_Vald_DRI(d.ll, seg, avail)) return fail();
      at = skip(at);
    } else if (marker == 0xFFCC || marker == 0xFFDB || marker == 0xFFDE || marker == 0xFFDF) {
      const char* name = marker == 0xFFCC ? "DAC" : marker == 0xFFDB ? "DQT" : marker == 0xFFDE ? "DHP" : "EXP";
      Error_Fct(Error_Window, Warning_Kind,
                MK_BOLD MK_YELLOW "WARNING:" MK_BLACK " Unexpected \x22%s\x22 marker in JPEG stream!", name);
      at = skip(at);
    } else if (marker == 0xFFFE) {
      char text[129];
      JPEG_Segment_Text(seg, avail, text);
      Error_Fct(Error_Window, KIND_TRACE4, "--> (%s)", text);
      at = skip(at);
    } else if (marker >= 0xFFE0 && marker <= 0xFFFD) {
      at = skip(at);
    } else if (marker == 0xFFD8) {
      d.ll.restart_interval = 0;
    } else if (marker == 0xFFC3) {
      sof = true;
      if (!JPEG_Vald_SOF(d.ll, seg, avail, &width, &height, &components, &precision)) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "reading Start Of Frame");
        return fail();
      }
      at = skip(at);
    } else if (marker == 0xFFDA) {
      const int32_t seg_length = JPEG_Vald_SOS(d.ll, seg, avail, &predictor);
      if (!seg_length) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "reading Start Of Scan");
        return fail();
      }
      at += seg_length;
      const uint8_t* p = data + at;
      const int32_t n = length - at;
      auto redecode = [&]() {
        d.Free_Planes();
        return Decode_Scan(d, p, width, height, n);
      };
      d.Category_16 = 0;
      d.PVRG_bug = 0;
      d.Signed_Predictor = 0;
      int32_t t = Decode_Scan(d, p, width, height, n);
      if (d.Category_16) {
        if (t == 0 || !Ends_Well(p, n, t)) {
          Error_Fct(Error_Window, KIND_TRACE1, "JPEG_Lossless_Image: Failed to read the image with PVRG_bug=%d",
                    d.PVRG_bug);
          if (t == 0) {
            if (!d.PVRG_bug) Error_Fct(Error_Window, Report_Kind, REPORT "Possible JPEG 16bit compression bug");
            Error_Fct(Error_Window, Report_Kind, REPORT "2nd Attempt to decompress JPEG stream...");
          }
          t = redecode();
        } else {
          const int32_t r = Dynamic_Range(d, width, height);
          Error_Fct(Error_Window, KIND_TRACE1, "JPEG_Lossless_Image: possible PVRG bug, the dynamic range is: %d", r);
          if (r > 10000) {
            Error_Fct(Error_Window, KIND_TRACE1, "JPEG_Lossless_Image: recompute image with PVRG_bug=%d", !d.PVRG_bug);
            t = redecode();
            bool back = t == 0 || !Ends_Well(p, n, t);
            if (!back) {
              const int32_t r2 = Dynamic_Range(d, width, height);
              Error_Fct(Error_Window, KIND_TRACE1, "JPEG_Lossless_Image: new dynamic range is: %d", r2);
              back = r2 > r;
            }
            if (back) {
              Error_Fct(Error_Window, KIND_TRACE1, "JPEG_Lossless_Image: back to first PVRG_bug guess");
              t = redecode();
            }
          }
        }
      }
      if (t == 0) {
        Error_Fct(Error_Window, Error_Kind, MK_ERROR "Unable to decode JPEG stream");
        return fail();
      }
      if (d.PVRG_bug) Error_Fct(Error_Window, Report_Kind, REPORT "compensated for JPEG-PVRG 16bit compression bug");
      // Only predictors that mix neighbours can have met the sign bug.
      const int32_t r = predictor > 4 ? Dynamic_Range(d, width, height) : 0;
      if (predictor > 4 && r > 50000) {
        Error_Fct(Error_Window, Report_Kind, REPORT "Possible JPEG predictor sign bug detected...");
        Error_Fct(Error_Window, KIND_TRACE1,
                  "JPEG_Lossless_Image: possible predictor sign bug, the dynamic range is: %d", r);
        d.PVRG_bug = 0;
        d.Signed_Predictor = 1;
        const int32_t t2 = redecode();
        bool kept = t2 > 0 && t2 + 2 <= n && p[t2] == 0xFF && p[t2 + 1] == 0xD9;
        if (kept) {
          const int32_t r2 = Dynamic_Range(d, width, height);
          Error_Fct(Error_Window, KIND_TRACE1, "JPEG_Lossless_Image: new dynamic range is: %d", r2);
          kept = r2 <= r;
        }
        if (kept) {
          Error_Fct(Error_Window, Report_Kind, REPORT "compensated for JPEG predictor sign bug");
          t = t2;
        } else {
          Error_Fct(Error_Window, KIND_TRACE1, "JPEG_Lossless_Image: back to first guess");
          d.PVRG_bug = 0;
          d.Signed_Predictor = 0;
          t = redecode();
        }
      }
      sos = true;
      at = t >= n ? length : at + std::max(t, 1);
    } else if (marker >= 0xFFD0 && marker <= 0xFFD7) {
      Error_Fct(Error_Window, KIND_TRACE2, "marker (0x%04x) at offset 0x%08x: Restart Interval %d", marker, offset,
                marker - 0xFFD0);
    } else if (marker == 0xFFD9) {
      ended = true;
    } else {
      Error_Fct(Error_Window, Error_Kind, MK_ERROR "Unrecognized marker (0x%04x) at offset 0x%08x in JPEG stream",
                marker, offset);
      ended = true;
    }
  }
  if (!ended) Error_Fct(Error_Window, Error_Kind, MK_ERROR "End of data while decoding JPEG image");
  if (!sof || !sos) return fail();
  return Build_Image(d, width, height, components, precision);
}
