// A small lossless JPEG encoder for tests and benchmarks: the encoding side of
// the decoder's steps (first-sample, first-row and first-column predictors per
// restart interval, differences modulo 2^16), with switches for the ways
// other encoders write their streams.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lltest {

struct Lossless_Options {
  int width = 16;
  int height = 8;
  int precision = 8;
  int components = 1;
  int predictor = 1;
  int restart = 0;           // restart interval in MCUs, 0 for none
  int sof = 0xC3;            // frame marker
  bool pvrg16 = false;       // category 16 followed by 16 bits
  bool ge = false;           // DC table 1 selected, table 0 written; predictor 2 from the left, differences subtracted
  bool bad_restart = false;  // restart markers numbered from 3
  bool signed_predictors = false;  // predictors 5 to 7 from neighbours taken as signed 16-bit values
  bool eoi = true;
  bool dnl = false;  // frame height 0, the height in a DNL segment after the scan
  int point_transform = 0;  // Al of the scan: samples coded shifted right by it
};

// Samples of component c at (x, y): samples[(y * width + x) * components + c].
// Values lie in 0..top (all the precision's values when top is 0).
inline std::vector<int> Test_Samples(const Lossless_Options& o, unsigned seed, int top = 0) {
  std::vector<int> s((size_t)o.width * o.height * o.components);
  if (top <= 0) top = (1 << o.precision) - 1;
  unsigned r = seed * 2654435761u + 1;
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x)
      for (int c = 0; c < o.components; ++c) {
        r = r * 1103515245u + 12345u;
        int v = (x * 37 + y * 23 + c * 91) * (top / 97 + 1) / 7 + (int)((r >> 16) % 23);
        if ((r >> 8) % 31 == 0) v = (int)((r >> 4) & (unsigned)top);  // an edge now and then
        s[((size_t)y * o.width + x) * o.components + c] = v % (top + 1);
      }
  return s;
}

class Lossless_Writer {
 public:
  std::vector<uint8_t> out;

  // Code lengths 2 to 12 for the categories 0 to 16, so that some codes are
  // longer than any table lookup.
  static constexpr int kBits[17] = {0, 0, 1, 2, 2, 2, 2, 2, 1, 1, 1, 1, 2, 0, 0, 0, 0};
  static constexpr int kValues[17] = {2, 1, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

  std::vector<uint8_t> Encode(const Lossless_Options& o, const std::vector<int>& samples) {
    Build_Codes();
    out.clear();
    Marker(0xD8);
    if (o.restart) Segment(0xDD, {(uint8_t)(o.restart >> 8), (uint8_t)o.restart});
    const int frame_height = o.dnl ? 0 : o.height;
    std::vector<uint8_t> sof = {(uint8_t)o.precision, (uint8_t)(frame_height >> 8), (uint8_t)frame_height,
                                (uint8_t)(o.width >> 8), (uint8_t)o.width, (uint8_t)o.components};
    for (int c = 0; c < o.components; ++c) sof.insert(sof.end(), {(uint8_t)(c + 1), 0x11, 0});
    Segment(o.sof, sof);
    std::vector<uint8_t> dht = {0x00};
    for (int l = 1; l <= 16; ++l) dht.push_back((uint8_t)kBits[l]);
    for (int v : kValues) dht.push_back((uint8_t)v);
    Segment(0xC4, dht);
    std::vector<uint8_t> sos = {(uint8_t)o.components};
    for (int c = 0; c < o.components; ++c) sos.insert(sos.end(), {(uint8_t)(c + 1), (uint8_t)(o.ge ? 0x10 : 0x00)});
    sos.insert(sos.end(), {(uint8_t)o.predictor, 0, (uint8_t)o.point_transform});
    Segment(0xDA, sos);
    const int rows_per = o.restart ? o.restart / o.width : o.height;
    int row = 0, interval = 0;
    while (row < o.height) {
      if (interval > 0) {
        Flush();
        const int n = o.bad_restart ? (interval + 2) % 8 : (interval - 1) % 8;
        Marker(0xD0 + n);
      }
      const int rows = std::min(rows_per, o.height - row);
      Interval(o, samples, row, rows);
      row += rows;
      ++interval;
    }
    Flush();
    if (o.dnl) Segment(0xDC, {(uint8_t)(o.height >> 8), (uint8_t)o.height});
    if (o.eoi) Marker(0xD9);
    return out;
  }

 private:
  int code_[17] = {};
  int size_[17] = {};
  uint32_t acc_ = 0;
  int count_ = 0;

  void Build_Codes() {
    int code = 0, k = 0;
    for (int l = 1; l <= 16; ++l) {
      for (int i = 0; i < kBits[l]; ++i, ++k) {
        code_[kValues[k]] = code++;
        size_[kValues[k]] = l;
      }
      code <<= 1;
    }
  }
  void Marker(int m) {
    out.push_back(0xFF);
    out.push_back((uint8_t)m);
  }
  void Segment(int m, const std::vector<uint8_t>& body) {
    Marker(m);
    const size_t n = body.size() + 2;
    out.push_back((uint8_t)(n >> 8));
    out.push_back((uint8_t)n);
    out.insert(out.end(), body.begin(), body.end());
  }
  void Put(uint32_t bits, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = acc_ << 1 | ((bits >> i) & 1);
      if (++count_ == 8) {
        out.push_back((uint8_t)acc_);
        if ((acc_ & 0xFF) == 0xFF) out.push_back(0);
        acc_ = 0;
        count_ = 0;
      }
    }
  }
  void Flush() {
    while (count_) Put(1, 1);
  }
  static int Category(int d) {
    int a = std::abs(d), c = 0;
    while (a) a >>= 1, ++c;
    return c;
  }
  void Interval(const Lossless_Options& o, const std::vector<int>& s, int first, int rows) {
    const int nc = o.components;
    auto at = [&](int x, int y, int c) { return s[((size_t)(first + y) * o.width + x) * nc + c] >> o.point_transform; };
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < o.width; ++x)
        for (int c = 0; c < nc; ++c) {
          int ra = x > 0 ? at(x - 1, y, c) : 0, rb = y > 0 ? at(x, y - 1, c) : 0;
          int rc = x > 0 && y > 0 ? at(x - 1, y - 1, c) : 0;
          int p;
          const int pred = x == 0 && y == 0 ? 0 : x == 0 ? 2 : y == 0 ? 1 : o.predictor;
          if (o.signed_predictors && pred >= 5) ra = (int16_t)ra, rb = (int16_t)rb, rc = (int16_t)rc;
          switch (pred) {
            case 0: p = 1 << (o.precision - o.point_transform - 1); break;
            case 1: p = ra; break;
            case 2: p = o.ge ? ra : rb; break;
            case 3: p = rc; break;
            case 4: p = ra + rb - rc; break;
            case 5: p = ra + ((rb - rc) >> 1); break;
            case 6: p = rb + ((ra - rc) >> 1); break;
            default: p = (ra + rb) >> 1; break;
          }
          int d = o.ge ? p - at(x, y, c) : at(x, y, c) - p;
          d = (int16_t)(uint16_t)(d & 0xFFFF);  // modulo 2^16, in -32768..32767
          const int t = d == -32768 ? 16 : Category(d);
          Put((uint32_t)code_[t], size_[t]);
          if (t == 16) {
            if (o.pvrg16) Put(0x8000, 16);
          } else if (t > 0) {
            Put((uint32_t)(d > 0 ? d : d + (1 << t) - 1), t);
          }
        }
  }
};

}  // namespace lltest
