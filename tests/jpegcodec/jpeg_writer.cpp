/*
 * Builds JPEG code streams for the tests: DCT-based frames from a DctSpec and lossless frames from
 * a LosslessSpec. StreamWriter appends markers and length-prefixed segments to its public byte
 * vector, and BitWriter writes entropy-coded bits into that same vector, stuffing a zero after
 * every 0xFF byte. HuffTable turns per-length code counts into canonical codes indexed by symbol.
 * EncodeDct writes SOI, one DQT per table, one DC and one AC Huffman table, an optional DRI, the
 * SOF, then either one interleaved scan or one scan per component, then an optional DNL and EOI.
 * EncodeLossless codes predicted differences with the DC table only.
 */
#include "jpeg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace jpegtest {

namespace {

// Gives, for each zig-zag position, the row-major index within an 8x8 block; ForwardBlock reads
// index % 8 as the column frequency and index / 8 as the row frequency.
const int kZigzagToNatural[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Big-endian, as segment lengths and header fields are written.
void Put16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}

// Starts at 1, so an empty component list still gives a nonzero divisor in ComponentWidth.
int MaxH(const DctSpec& s) {
  int m = 1;
  for (const auto& c : s.comps) m = std::max(m, c.h);
  return m;
}

int MaxV(const DctSpec& s) {
  int m = 1;
  for (const auto& c : s.comps) m = std::max(m, c.v);
  return m;
}

// Forward DCT of one block of level-shifted samples, quantised, in zig-zag order.
void ForwardBlock(const Plane& plane, int bx, int by, int shift, const std::vector<int>& q, int* zigzag) {
  double f[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) f[y * 8 + x] = plane.At(bx * 8 + x, by * 8 + y) - shift;
  for (int k = 0; k < 64; ++k) {
    const int u = kZigzagToNatural[k] % 8, v = kZigzagToNatural[k] / 8;
    double sum = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        sum += f[y * 8 + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
    // The 1/sqrt(2) factors with 0.25 give the orthonormal 2-D DCT: a flat block of value f has DC
    // 0.25 * 0.5 * 64 * f = 8f.
    const double cu = u == 0 ? M_SQRT1_2 : 1.0, cv = v == 0 ? M_SQRT1_2 : 1.0;
    const double coefficient = 0.25 * cu * cv * sum;
    // The table is in natural order, so it is indexed by the natural position; lround rounds
    // halves away from zero.
    zigzag[k] = static_cast<int>(std::lround(coefficient / q[kZigzagToNatural[k]]));
  }
}

}  // namespace

// Canonical codes: within each length, codes count up in symbol order, and moving to the next
// length doubles the counter. code and size are indexed by symbol value, and bits is indexed by
// length 1 to 16.
void HuffTable::Build() {
  int c = 0;
  size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < bits[len]; ++i, ++k) {
      code[values[k]] = c++;
      size[values[k]] = len;
    }
    c <<= 1;
  }
}

HuffTable UniversalDc() {
  HuffTable t;
  // 17 codes of length 5 fit in 32, giving symbols 0 to 16 the codes 00000 to 10000; 16 covers
  // lossless differences of 32768.
  t.bits[5] = 17;
  for (int s = 0; s <= 16; ++s) t.values.push_back(s);
  t.Build();
  return t;
}

HuffTable UniversalAc() {
  HuffTable t;
  t.values.push_back(0x00);
  t.values.push_back(0xF0);
  for (int r = 0; r < 16; ++r)
    for (int s = 1; s < 16; ++s) t.values.push_back(r << 4 | s);
  // 2 + 16 * 15 = 242 symbols, all 8 bits long, so every run and category pair has a code.
  t.bits[8] = static_cast<int>(t.values.size());
  t.Build();
  return t;
}

// Writes the low count bits most significant first; each full byte goes out at once, followed by a
// zero byte when it is 0xFF.
void BitWriter::Put(uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    acc_ = (acc_ << 1) | ((bits >> i) & 1);
    if (++count_ == 8) {
      out_.push_back(static_cast<uint8_t>(acc_));
      if ((acc_ & 0xFF) == 0xFF) out_.push_back(0);
      acc_ = 0;
      count_ = 0;
    }
  }
}

// Pads a partial byte with 1 bits; an aligned writer adds nothing.
void BitWriter::Flush() {
  while (count_ != 0) Put(1, 1);
}

void StreamWriter::Marker(int code) {
  bytes.push_back(0xFF);
  bytes.push_back(static_cast<uint8_t>(code));
}

void StreamWriter::Segment(int code, const std::vector<uint8_t>& body) {
  Marker(code);
  // The length counts its own two bytes: an 8-bit DQT body of 65 bytes gives 67.
  Put16(bytes, static_cast<int>(body.size()) + 2);
  bytes.insert(bytes.end(), body.begin(), body.end());
}

// Takes the table in natural order and writes it in zig-zag order; nonzero pq writes 16-bit
// entries and sets the high nibble.
void StreamWriter::Dqt(int id, const int* natural, int pq) {
  std::vector<uint8_t> body{static_cast<uint8_t>(pq << 4 | id)};
  for (int k = 0; k < 64; ++k) {
    const int v = natural[kZigzagToNatural[k]];
    if (pq) Put16(body, v);
    else body.push_back(static_cast<uint8_t>(v));
  }
  Segment(0xDB, body);
}

void StreamWriter::Dht(int cls, int id, const HuffTable& table) {
  std::vector<uint8_t> body{static_cast<uint8_t>(cls << 4 | id)};
  for (int l = 1; l <= 16; ++l) body.push_back(static_cast<uint8_t>(table.bits[l]));
  for (int v : table.values) body.push_back(static_cast<uint8_t>(v));
  Segment(0xC4, body);
}

void StreamWriter::Sof(int type, int precision, int height, int width, const std::vector<FrameComponent>& comps) {
  std::vector<uint8_t> body{static_cast<uint8_t>(precision)};
  Put16(body, height);
  Put16(body, width);
  body.push_back(static_cast<uint8_t>(comps.size()));
  for (const auto& c : comps) {
    body.push_back(static_cast<uint8_t>(c.id));
    // Horizontal factor in the high nibble, vertical in the low.
    body.push_back(static_cast<uint8_t>(c.h << 4 | c.v));
    body.push_back(static_cast<uint8_t>(c.tq));
  }
  // The frame type is added to 0xC0; the specs here use 0, 1 and 3.
  Segment(0xC0 + type, body);
}

void StreamWriter::Sos(const std::vector<ScanComponent>& comps, int ss, int se, int ah, int al) {
  std::vector<uint8_t> body{static_cast<uint8_t>(comps.size())};
  for (const auto& c : comps) {
    body.push_back(static_cast<uint8_t>(c.id));
    body.push_back(static_cast<uint8_t>(c.td << 4 | c.ta));
  }
  body.push_back(static_cast<uint8_t>(ss));
  body.push_back(static_cast<uint8_t>(se));
  body.push_back(static_cast<uint8_t>(ah << 4 | al));
  Segment(0xDA, body);
}

void StreamWriter::Dri(int interval) {
  std::vector<uint8_t> body;
  Put16(body, interval);
  Segment(0xDD, body);
}

void StreamWriter::Dnl(int height) {
  std::vector<uint8_t> body;
  Put16(body, height);
  Segment(0xDC, body);
}

void StreamWriter::App(int n, size_t length) { Segment(0xE0 + n, std::vector<uint8_t>(length, 0x5A)); }

// Number of bits in |value|: -5 gives 3, and 0 gives 0.
int Category(int value) {
  int a = std::abs(value), s = 0;
  while (a) {
    ++s;
    a >>= 1;
  }
  return s;
}

// Negative values are stored as value + 2^s - 1: -5 with s 3 gives 2 (010), while 5 gives 101.
uint32_t ValueBits(int value, int category) {
  return static_cast<uint32_t>(value >= 0 ? value : value + (1 << category) - 1) & ((1u << category) - 1);
}

int Plane::At(int x, int y) const {
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  return samples[static_cast<size_t>(y) * width + x];
}

// Rounds up: width 13 with h 1 and a largest h of 2 gives 7.
int ComponentWidth(const DctSpec& spec, int index) {
  return (spec.width * spec.comps[index].h + MaxH(spec) - 1) / MaxH(spec);
}

int ComponentHeight(const DctSpec& spec, int index) {
  return (spec.height * spec.comps[index].v + MaxV(spec) - 1) / MaxV(spec);
}

// The DC difference is taken against the component's previous DC, which is then updated. Runs over
// 15 zeros emit 0xF0 for 16 zeros each; trailing zeros end with symbol 0, which is not written
// when coefficient 63 is nonzero.
void EncodeBlock(BitWriter& bits, const int* zigzag, int& last_dc, const HuffTable& dc, const HuffTable& ac) {
  const int diff = zigzag[0] - last_dc;
  last_dc = zigzag[0];
  int s = Category(diff);
  bits.Put(dc.code[s], dc.size[s]);
  if (s) bits.Put(ValueBits(diff, s), s);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    if (zigzag[k] == 0) {
      ++run;
      continue;
    }
    while (run > 15) {
      bits.Put(ac.code[0xF0], ac.size[0xF0]);
      run -= 16;
    }
    s = Category(zigzag[k]);
    const int rs = run << 4 | s;
    bits.Put(ac.code[rs], ac.size[rs]);
    bits.Put(ValueBits(zigzag[k], s), s);
    run = 0;
  }
  if (run) bits.Put(ac.code[0], ac.size[0]);
}

std::vector<uint8_t> EncodeDct(const DctSpec& spec) {
  StreamWriter w;
  const HuffTable dc = UniversalDc(), ac = UniversalAc();
  w.Soi();
  // A true pq for precisions above 8 makes 12-bit frames carry 16-bit table entries.
  for (size_t t = 0; t < spec.qtables.size(); ++t) w.Dqt(static_cast<int>(t), spec.qtables[t].data(), spec.precision > 8);
  w.Dht(0, 0, dc);
  w.Dht(1, 0, ac);
  if (spec.restart) w.Dri(spec.restart);
  // Height 0 when a DNL will carry it.
  w.Sof(spec.type, spec.precision, spec.dnl ? 0 : spec.height, spec.width, spec.comps);
  // The level shift is 2^(precision - 1): 128 at 8 bits, 2048 at 12.
  const int shift = 1 << (spec.precision - 1);
  const int hmax = MaxH(spec), vmax = MaxV(spec);

  auto scan = [&](const std::vector<int>& members) {
    std::vector<ScanComponent> sc;
    for (int m : members) sc.push_back({spec.comps[m].id, 0, 0});
    w.Sos(sc, 0, 63, 0, 0);
    BitWriter bits(w.bytes);
    std::vector<int> last(members.size(), 0);
    int wide, high;
    // A single-component scan is non-interleaved, with one block per unit over the component's own
    // size. Interleaved MCUs cover 8*hmax by 8*vmax pixels, so 13x13 at hmax 2 gives one MCU per
    // row.
    if (members.size() == 1) {
      wide = (ComponentWidth(spec, members[0]) + 7) / 8;
      high = (ComponentHeight(spec, members[0]) + 7) / 8;
    } else {
      wide = (spec.width + 8 * hmax - 1) / (8 * hmax);
      high = (spec.height + 8 * vmax - 1) / (8 * vmax);
    }
    int mdu = 0, rst = 0;
    for (int my = 0; my < high; ++my) {
      for (int mx = 0; mx < wide; ++mx, ++mdu) {
        // Before every restart-th MCU except the first: pad to a byte, emit RST0 to RST7
        // cyclically, and reset each DC predictor.
        if (spec.restart && mdu && mdu % spec.restart == 0) {
          bits.Flush();
          w.Marker(0xD0 + (rst++ & 7));
          std::fill(last.begin(), last.end(), 0);
        }
        for (size_t i = 0; i < members.size(); ++i) {
          const FrameComponent& c = spec.comps[members[i]];
          // Non-interleaved units hold a single block, whatever the component's sampling factors.
          const int h = members.size() == 1 ? 1 : c.h, v = members.size() == 1 ? 1 : c.v;
          for (int by = 0; by < v; ++by)
            for (int bx = 0; bx < h; ++bx) {
              int zz[64];
              ForwardBlock(spec.planes[members[i]], mx * h + bx, my * v + by, shift, spec.qtables[c.tq], zz);
              EncodeBlock(bits, zz, last[i], dc, ac);
            }
        }
      }
    }
    bits.Flush();
  };
  if (spec.separate_scans) {
    for (size_t i = 0; i < spec.comps.size(); ++i) scan({static_cast<int>(i)});
  } else {
    std::vector<int> all;
    for (size_t i = 0; i < spec.comps.size(); ++i) all.push_back(static_cast<int>(i));
    scan(all);
  }
  if (spec.dnl) w.Dnl(spec.height);
  if (spec.eoi) w.Eoi();
  return w.bytes;
}

std::vector<uint8_t> EncodeLossless(const LosslessSpec& spec) {
  StreamWriter w;
  const HuffTable dc = UniversalDc();
  w.Soi();
  w.Dht(0, 0, dc);
  std::vector<FrameComponent> fc;
  std::vector<ScanComponent> sc;
  for (size_t i = 0; i < spec.planes.size(); ++i) {
    fc.push_back({static_cast<int>(i + 1), 1, 1, 0});
    sc.push_back({static_cast<int>(i + 1), spec.ge_tables ? 1 : 0, 0});
  }
  w.Sof(3, spec.precision, spec.dnl ? 0 : spec.height, spec.width, fc);
  w.Sos(sc, spec.predictor, 0, 0, spec.point_transform);
  BitWriter bits(w.bytes);
  // The first prediction is 2^(P - Pt - 1): 32768 at 16 bits with pt 0, 512 at 12 bits with pt 2.
  const int start = 1 << (spec.precision - spec.point_transform - 1);
  int previous = start;  // the sample decoded last, in scan order
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      for (const Plane& p : spec.planes) {
        const int sample = p.samples[static_cast<size_t>(y) * spec.width + x];
        int prediction;
        // With ge_tables the prediction is the last coded sample in scan order, across components
        // and lines, whatever the predictor.
        if (spec.ge_tables) {
          prediction = previous;
        } else if (x == 0 && y == 0) {
          prediction = start;
        } else if (y == 0) {
          // In row 0 the prediction is the left sample, and in column 0 it is the sample above.
          prediction = p.samples[x - 1];
        } else if (x == 0) {
          prediction = p.samples[static_cast<size_t>(y - 1) * spec.width];
        } else {
          const int a = p.samples[static_cast<size_t>(y) * spec.width + x - 1];
          const int b = p.samples[static_cast<size_t>(y - 1) * spec.width + x];
          const int c = p.samples[static_cast<size_t>(y - 1) * spec.width + x - 1];
          switch (spec.predictor) {
            case 1: prediction = a; break;
            case 2: prediction = b; break;
            case 3: prediction = c; break;
            case 4: prediction = a + b - c; break;
            case 5: prediction = a + ((b - c) >> 1); break;
            case 6: prediction = b + ((a - c) >> 1); break;
            default: prediction = (a + b) >> 1; break;
          }
        }
        // Reduced modulo 65536 into -32767 to 32768: 65534 becomes -2, and 32768 stays and takes
        // category 16.
        int d = (spec.ge_tables ? prediction - sample : sample - prediction) & 0xFFFF;
        if (d > 32768) d -= 65536;
        const int s = Category(d);
        bits.Put(dc.code[s], dc.size[s]);
        if (s) bits.Put(ValueBits(d, s), s);
        previous = sample;
      }
    }
  }
  bits.Flush();
  if (spec.dnl) w.Dnl(spec.height);
  w.Eoi();
  return w.bytes;
}

}  // namespace jpegtest
