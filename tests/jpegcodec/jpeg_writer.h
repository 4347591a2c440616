// A small JPEG stream writer for the codec's tests: marker segments, Huffman
// tables, a sequential DCT encoder over sample planes (any precision, sampling
// factors, restart intervals, DNL) and a lossless encoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpegtest {

struct HuffTable {
  int bits[17] = {};  // codes per length 1..16
  std::vector<int> values;
  int code[256] = {};
  int size[256] = {};
  void Build();
};

// Tables that code every symbol: DC/lossless categories 0..16 in 5 bits, every
// AC run/size symbol in 8 bits.
HuffTable UniversalDc();
HuffTable UniversalAc();

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void Put(uint32_t bits, int count);
  void Flush();  // pads with 1 bits
 private:
  std::vector<uint8_t>& out_;
  uint32_t acc_ = 0;
  int count_ = 0;
};

struct FrameComponent {
  int id;
  int h = 1;
  int v = 1;
  int tq = 0;
};

struct ScanComponent {
  int id;
  int td = 0;
  int ta = 0;
};

class StreamWriter {
 public:
  std::vector<uint8_t> bytes;
  void Marker(int code);
  void Segment(int code, const std::vector<uint8_t>& body);
  void Soi() { Marker(0xD8); }
  void Eoi() { Marker(0xD9); }
  void Dqt(int id, const int* natural, int pq = 0);
  void Dht(int cls, int id, const HuffTable& table);
  void Sof(int type, int precision, int height, int width, const std::vector<FrameComponent>& comps);
  void Sos(const std::vector<ScanComponent>& comps, int ss, int se, int ah, int al);
  void Dri(int interval);
  void Dnl(int height);
  void App(int n, size_t length);
};

int Category(int value);
uint32_t ValueBits(int value, int category);

// One component's samples, width x height, row by row.
struct Plane {
  int width = 0;
  int height = 0;
  std::vector<int> samples;
  int At(int x, int y) const;  // edges repeated
};

struct DctSpec {
  int type = 0;  // 0 baseline, 1 extended
  int precision = 8;
  int width = 0;
  int height = 0;
  std::vector<FrameComponent> comps;
  std::vector<Plane> planes;  // one per component, at its decoded size
  std::vector<std::vector<int>> qtables;  // natural order, selected by tq
  int restart = 0;
  bool dnl = false;           // height 0 in the frame header, DNL after the scan
  bool separate_scans = false;
  bool eoi = true;
};

// Decoded size of a component of a frame.
int ComponentWidth(const DctSpec& spec, int index);
int ComponentHeight(const DctSpec& spec, int index);

// Encodes the planes: forward DCT in double precision, quantisation, and the
// universal tables.
std::vector<uint8_t> EncodeDct(const DctSpec& spec);

// Appends the entropy-coded data of one block of quantised coefficients in
// zig-zag order.
void EncodeBlock(BitWriter& bits, const int* zigzag, int& last_dc, const HuffTable& dc, const HuffTable& ac);

struct LosslessSpec {
  int precision = 16;
  int point_transform = 0;
  int predictor = 1;
  int width = 0;
  int height = 0;
  std::vector<Plane> planes;  // sampling 1x1; samples already shifted right by Pt
  bool ge_tables = false;     // single component: only DC table 0 defined, scan names table 1
  bool dnl = false;
};

std::vector<uint8_t> EncodeLossless(const LosslessSpec& spec);

}  // namespace jpegtest
