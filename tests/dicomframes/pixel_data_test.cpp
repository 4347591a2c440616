// Pixel data as scanners write them, read through the whole pipeline as the
// image probe reads them: frames split over several fragments (found by the
// offset table, or by the coding's start marker), for RLE, lossless JPEG and
// JPEG-2000, in one multi-frame record and in one record per frame; colour
// data that say they are stored by plane although their decoder gives the
// samples of a pixel side by side; uncompressed 4:2:2 colour against DCMTK.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codecs_jpeg/lossless_writer.h"
#include "convert/core/image_probe.h"
#include "dicomreader/reader_helpers.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/hostile_fixtures.h"
#include "fixtures/peer_fixtures.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"
#include "util/swab.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr const char* kRle = "1.2.840.10008.1.2.5";
constexpr const char* kLossless = "1.2.840.10008.1.2.4.70";
constexpr const char* kJ2k = "1.2.840.10008.1.2.4.90";
constexpr const char* kBaseline = "1.2.840.10008.1.2.4.50";
constexpr const char* kExplicit = "1.2.840.10008.1.2.1";

// The image description of a test file.
struct Image {
  const char* syntax;
  int rows, columns, bits, samples;
  const char* photometric;
  int planar = 0;
  int sign = 0;
};

// How the frames are laid out: one record per frame (per-frame functional
// groups) or one record of several frames; with a Basic Offset Table or an
// empty one.
struct Layout {
  bool per_frame = false;
  bool offset_table = true;
};

// A data set's start: meta header and the image description of `frames`
// frames (0: without Number of Frames).
Dicom_Writer Described(const Image& im, size_t frames) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta(im.syntax);
  w.US(0x0028, 0x0002, (uint16_t)im.samples);
  w.Text(0x0028, 0x0004, "CS", im.photometric);
  if (im.samples > 1) w.US(0x0028, 0x0006, (uint16_t)im.planar);
  if (frames > 0) w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.US(0x0028, 0x0010, (uint16_t)im.rows);
  w.US(0x0028, 0x0011, (uint16_t)im.columns);
  w.US(0x0028, 0x0100, (uint16_t)(im.bits > 32 ? 64 : im.bits > 16 ? 32 : im.bits > 8 ? 16 : im.bits == 1 ? 1 : 8));
  w.US(0x0028, 0x0101, (uint16_t)im.bits);
  w.US(0x0028, 0x0102, (uint16_t)(im.bits - 1));
  w.US(0x0028, 0x0103, (uint16_t)im.sign);
  return w;
}

// A DICOM file whose pixel data hold `frames`, each given as its fragments.
Bytes Encapsulated(const Image& im, const std::vector<std::vector<Bytes>>& frames, Layout layout) {
  Dicom_Writer w = Described(im, frames.size());
  if (layout.per_frame) Per_Frame_Spacings(w, (int)frames.size());
  w.Undefined(0x7FE0, 0x0010, "OB");
  // Offsets count from the first fragment's item header.
  Bytes table;
  uint32_t at = 0;
  for (const auto& fragments : frames) {
    for (int b = 0; b < 4; ++b) table.push_back((uint8_t)(at >> (8 * b)));
    for (const Bytes& f : fragments) at += 8 + (uint32_t)f.size();
  }
  if (!layout.offset_table) table.clear();
  w.Item((uint32_t)table.size());
  w.bytes.insert(w.bytes.end(), table.begin(), table.end());
  for (const auto& fragments : frames)
    for (const Bytes& f : fragments) {
      w.Item((uint32_t)f.size());
      w.bytes.insert(w.bytes.end(), f.begin(), f.end());
    }
  w.Sequence_End();
  return w.bytes;
}

// The same description with plain pixel data.
Bytes Plain(const Image& im, int frames, const Bytes& pixels) {
  Dicom_Writer w = Described(im, frames);
  w.Bytes(0x7FE0, 0x0010, "OB", pixels);
  return w.bytes;
}

// A frame's stream cut into `pieces` fragments of even length, the last one
// padded to an even length.
std::vector<Bytes> Split(Bytes stream, int pieces) {
  if (stream.size() & 1) stream.push_back(0);
  std::vector<Bytes> out;
  const size_t step = (stream.size() / pieces) & ~size_t(1);
  for (int p = 0; p < pieces; ++p) {
    const size_t from = p * step, to = p + 1 == pieces ? stream.size() : from + step;
    out.emplace_back(stream.begin() + (long)from, stream.begin() + (long)to);
  }
  return out;
}

// What the pipeline makes of a file: each image's pixels as the probe dumps
// them (a record of several frames split into its images), its lines.
struct Loaded {
  bool ok = false;
  std::vector<Bytes> images;
  std::vector<std::string> lines;
};

void Keep_Pixels(void* context, const Image_Header* ima, int) {
  const size_t n = (size_t)ima->x * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type);
  static_cast<Loaded*>(context)->images.emplace_back(ima->data, ima->data + (ima->data ? n : 0));
}

Loaded Load(const Bytes& file) {
  Temp_Dir dir;
  const std::string path = dir.Add("frames.dcm", std::string(file.begin(), file.end()));
  Loaded r;
  r.ok = Probe_File(path.c_str(), 0, &r.lines, nullptr, false, Keep_Pixels, &r);
  return r;
}

// 16-bit samples as the record holds them (host order) and as RLE writes a
// pixel's bytes (most significant first).
Bytes Host16(const std::vector<int>& v) {
  Bytes b;
  for (int s : v) b.insert(b.end(), {(uint8_t)s, (uint8_t)(s >> 8)});
  return b;
}
Bytes Rle16(const std::vector<int>& v) {
  Bytes b;
  for (int s : v) b.insert(b.end(), {(uint8_t)(s >> 8), (uint8_t)s});
  return b;
}

std::vector<int> Samples(int n, int seed, int top) {
  lltest::Lossless_Options o;
  o.width = n;
  o.height = 1;
  o.precision = 16;
  return lltest::Test_Samples(o, (unsigned)seed, top);
}

// The code stream of the corpus's lossless JPEG-2000 CT (128 x 128, signed
// 16 bits; its pixels have a published digest); empty without the corpus.
constexpr const char* kCtDigest = "45df16134454b381f79cc64eecdb072c";
Bytes Corpus_Ct_Stream() {
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/CT_small_j2k.dcm", std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), {});
  const uint8_t sign[4] = {0xFF, 0x4F, 0xFF, 0x51};
  const auto at = std::search(file.begin(), file.end(), sign, sign + 4);
  return Bytes(at, file.end());
}

class Fragments : public Message_Capture {};

// One RLE frame written as three fragments decodes whole: the frame runs
// over all of them, not only the first.
TEST_F(Fragments, OneRleFrameOverThreeFragments) {
  const std::vector<int> samples = Samples(48 * 40, 3, 4095);
  const Image im{kRle, 40, 48, 12, 1, "MONOCHROME2"};
  const Loaded r = Load(Encapsulated(im, {Split(Rle_Frame_Of(Rle16(samples), 2), 3)}, {}));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.images.size(), 1u);
  EXPECT_EQ(r.images[0], Host16(samples));
  EXPECT_EQ(Count("Attempting to read past end of buffer"), 0);
}

// Frames of several fragments each, for the three codings, in one record of
// several frames and in one record per frame, found by the offset table and,
// without one, by the coding's start marker.
TEST_F(Fragments, FramesOfSeveralFragmentsComeApart) {
  const Bytes ct = Corpus_Ct_Stream();
  struct Coding {
    const char* name;
    Image image;
  };
  const Coding codings[] = {{"RLE", {kRle, 24, 32, 16, 1, "MONOCHROME2"}},
                            {"lossless JPEG", {kLossless, 24, 32, 16, 1, "MONOCHROME2"}},
                            {"JPEG-2000", {kJ2k, 128, 128, 16, 1, "MONOCHROME2", 0, 1}}};
  for (const Coding& c : codings) {
    if (c.image.syntax == kJ2k && ct.empty()) continue;  // no corpus
    // Three frames of different pixels, each in three (JPEG-2000: two) fragments.
    std::vector<std::vector<Bytes>> frames;
    std::vector<Bytes> expected;
    for (int f = 0; f < 3; ++f) {
      const std::vector<int> s = Samples(c.image.rows * c.image.columns, 20 + f, 4095);
      if (c.image.syntax == kRle) {
        frames.push_back(Split(Rle_Frame_Of(Rle16(s), 2), 3));
        expected.push_back(Host16(s));
      } else if (c.image.syntax == kLossless) {
        lltest::Lossless_Options o;
        o.width = c.image.columns;
        o.height = c.image.rows;
        o.precision = 16;
        lltest::Lossless_Writer writer;
        frames.push_back(Split(writer.Encode(o, s), 3));
        expected.push_back(Host16(s));
      } else {
        frames.push_back(Split(ct, 2));
      }
    }
    for (const Layout layout : {Layout{false, true}, Layout{false, false}, Layout{true, true}, Layout{true, false}}) {
      SCOPED_TRACE(std::string(c.name) + (layout.per_frame ? ", record per frame" : ", one record") +
                   (layout.offset_table ? ", offset table" : ", start markers"));
      Log().clear();
      const Loaded r = Load(Encapsulated(c.image, frames, layout));
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(r.images.size(), 3u);
      for (size_t f = 0; f < 3; ++f) {
        if (expected.empty())
          EXPECT_EQ(Md5_Hex(r.images[f].data(), r.images[f].size()), kCtDigest) << f;
        else
          EXPECT_EQ(r.images[f], expected[f]) << f;
      }
      EXPECT_EQ(Count("ERROR"), 0);
      EXPECT_EQ(Count("told apart"), 0);
    }
  }
}

// Without an offset table, a frame whose start marker is damaged cannot be
// told from the fragments of the frame before it: that is said once, and
// the frames that were found are loaded.
TEST_F(Fragments, FramesThatCannotBeToldApartAreSaidSoOnce) {
  const Image im{kRle, 8, 8, 8, 1, "MONOCHROME2"};
  const Bytes p0(64, 11), p1(64, 22), p2(64, 33);
  std::vector<std::vector<Bytes>> frames = {Split(Rle_Frame_Of(p0, 1), 2), Split(Rle_Frame_Of(p1, 1), 2),
                                            Split(Rle_Frame_Of(p2, 1), 2)};
  frames[2][0][0] = 7;  // segment count 7: not the start of a frame of one byte per pixel
  for (bool per_frame : {false, true}) {
    SCOPED_TRACE(per_frame);
    Log().clear();
    const Loaded r = Load(Encapsulated(im, frames, {per_frame, false}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), 2u);
    EXPECT_EQ(r.images[0], p0);
    EXPECT_EQ(r.images[1], p1);
    EXPECT_EQ(Count("No offset table or start marker tells the frames of the pixel data apart (6 fragments for 3 "
                    "frames): 2 frame(s) loaded"),
              1);
  }
}

// Colour data whose header says they are stored by plane (Planar
// Configuration 1) while the decoder gives the samples of each pixel side by
// side: RLE (RGB and YBR_FULL), a baseline JPEG (the picture service) and a
// lossless one (the program's codec).
TEST_F(Fragments, ColourByPlaneAfterDecodersThatInterleave) {
  const int w = 24, h = 16;
  Bytes rgb((size_t)w * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) rgb[((size_t)y * w + x) * 3 + c] = (uint8_t)(20 + 3 * x + 4 * y + 30 * c);
  // The same data said to be stored pixel by pixel give the reference.
  struct Case {
    const char* name;
    Image image;
    Bytes stream;
    int tolerance;
  };
  lltest::Lossless_Options o;
  o.width = w;
  o.height = h;
  o.components = 3;
  lltest::Lossless_Writer writer;
  const Case cases[] = {
      {"RLE RGB", {kRle, h, w, 8, 3, "RGB"}, Rle_Frame_Of(rgb, 3), 0},
      {"RLE YBR_FULL", {kRle, h, w, 8, 3, "YBR_FULL"}, Rle_Frame_Of(rgb, 3), 0},
      {"baseline JPEG", {kBaseline, h, w, 8, 3, "RGB"}, fixtures::WriteJpeg(w, h, 3, rgb, 95, 0, 1, 1), 6},
      {"lossless JPEG", {kLossless, h, w, 8, 3, "RGB"}, writer.Encode(o, std::vector<int>(rgb.begin(), rgb.end())), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image by_pixel = c.image, by_plane = c.image;
    by_plane.planar = 1;
    const Loaded ref = Load(Encapsulated(by_pixel, {{c.stream}}, {}));
    const Loaded got = Load(Encapsulated(by_plane, {{c.stream}}, {}));
    ASSERT_TRUE(ref.ok && got.ok);
    ASSERT_EQ(got.images.size(), 1u);
    EXPECT_EQ(got.images[0], ref.images[0]);
    if (strcmp(c.image.photometric, "RGB") == 0) {
      ASSERT_EQ(got.images[0].size(), rgb.size());
      int worst = 0;
      for (size_t k = 0; k < rgb.size(); ++k) worst = std::max(worst, std::abs(got.images[0][k] - rgb[k]));
      EXPECT_LE(worst, c.tolerance);
    }
  }

  // The corpus's RGB picture (published digest) written again as RLE that
  // says it is stored by plane.
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom/SC_rgb_rle.dcm", std::ios::binary);
  const Bytes corpus((std::istreambuf_iterator<char>(in)), {});
  if (corpus.empty()) return;
  const Loaded source = Load(corpus);
  ASSERT_TRUE(source.ok);
  const Bytes& pixels = source.images.at(0);
  ASSERT_EQ(Md5_Hex(pixels.data(), pixels.size()), "6e292886c67969271076242ebef13e22");
  const Loaded again = Load(Encapsulated({kRle, 100, 100, 8, 3, "RGB", 1}, {{Rle_Frame_Of(pixels, 3)}}, {}));
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.images.at(0), pixels);
}

// Uncompressed 4:2:2 colour (two Y, then Cb and Cr, for each pair of
// pixels), full and partial range, two frames: the colours DCMTK gives,
// within 2 levels, and nothing said to be compressed.
TEST_F(Fragments, FourTwoTwoColourGivesDcmtksColours) {
  const int w = 32, h = 12;
  Bytes pairs;
  for (int f = 0; f < 2; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; x += 2) {
        const int base = 16 + (3 * x + 5 * y + 40 * f) % 200;
        pairs.insert(pairs.end(), {(uint8_t)base, (uint8_t)(base + 10), (uint8_t)(16 + (7 * x + y) % 224),
                                   (uint8_t)(16 + (x + 9 * y + 50 * f) % 224)});
      }
  for (const char* model : {"YBR_FULL_422", "YBR_PARTIAL_422"}) {
    SCOPED_TRACE(model);
    Log().clear();
    const Bytes file = Plain({kExplicit, h, w, 8, 3, model}, 2, pairs);
    const Loaded r = Load(file);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), 2u);
    EXPECT_EQ(Count("Image appears to be compressed!"), 0);
    Temp_Dir dir, scratch;
    std::vector<Bytes> peer;
    std::string name;
    if (!Peer_Rgb_Frames(dir.Add("ybr.dcm", std::string(file.begin(), file.end())), scratch.path(), &peer, &name))
      GTEST_SKIP() << "DCMTK is not installed";
    ASSERT_EQ(peer.size(), 2u);
    for (size_t f = 0; f < 2; ++f) {
      ASSERT_EQ(r.images[f].size(), (size_t)w * h * 4);
      ASSERT_EQ(peer[f].size(), (size_t)w * h * 3);
      int worst = 0;
      for (size_t p = 0; p < (size_t)w * h; ++p)
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(r.images[f][4 * p + c] - peer[f][3 * p + c]));
      EXPECT_LE(worst, 2) << "frame " << f;
    }
  }
}

// One-bit frames in RLE (a segmentation of three frames): each frame one
// segment of its pixels packed eight a byte, the first in the lowest bit, as
// plain one-bit data are; they load as frames of 0 and 1. A pixel count that
// is not a multiple of 8 keeps the frames apart all the same.
TEST_F(Fragments, OneBitRleFramesLoadAsZerosAndOnes) {
  struct Case {
    int columns, rows;
    bool per_frame;
  };
  for (const Case& c : {Case{512, 512, true}, Case{512, 512, false}, Case{5, 3, false}}) {
    SCOPED_TRACE(std::to_string(c.columns) + (c.per_frame ? " record per frame" : " one record"));
    Log().clear();
    const size_t pixels = (size_t)c.columns * c.rows;
    std::vector<std::vector<Bytes>> frames;
    std::vector<Bytes> expected;
    for (int f = 0; f < 3; ++f) {
      Bytes mask(pixels), packed((pixels + 7) / 8);
      for (size_t j = 0; j < pixels; ++j) {
        // Runs of ones and zeros of a length of each frame's own.
        mask[j] = (j / (size_t)(3 + 4 * f)) % 2;
        packed[j >> 3] |= (uint8_t)(mask[j] << (j & 7));
      }
      frames.push_back({Rle_Frame_Of(packed, 1)});
      if (frames.back()[0].size() & 1) frames.back()[0].push_back(0);
      expected.push_back(mask);
    }
    const Loaded r = Load(Encapsulated({kRle, c.rows, c.columns, 1, 1, "MONOCHROME2"}, frames, {c.per_frame, false}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), 3u);
    for (size_t f = 0; f < 3; ++f) EXPECT_EQ(r.images[f], expected[f]) << "frame " << f;
    EXPECT_EQ(Count("Invalid image resolution"), 0);
  }
}

// Frames coded at another size than the record's (the edge tiles of a
// tiled picture: narrower, shorter, both, or larger) are laid into the
// record's frame the same way in both directions: what the stream holds
// inside the record at its place, the rest zero. Grey frames go through the
// JPEG codec, colour ones through the picture service.
TEST_F(Fragments, FramesCodedAtAnotherSizeAreLaidIntoTheRecordsFrame) {
  const int rows = 32, columns = 40;
  const std::vector<std::pair<int, int>> sizes = {{40, 32}, {17, 32}, {40, 23}, {17, 23}, {48, 40}};
  for (int components : {1, 3}) {
    SCOPED_TRACE(components == 1 ? "grey" : "colour");
    Log().clear();
    const Loaded r = Load(fixtures::Hostile_JPEG_Frames(rows, columns, components, sizes));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), sizes.size());
    EXPECT_EQ(Count("JPEG image has a different resolution"), 4);
    for (size_t f = 0; f < sizes.size(); ++f) {
      ASSERT_EQ(r.images[f].size(), (size_t)rows * columns * components) << "frame " << f;
      int worst = 0, stray = 0;
      for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
          for (int c = 0; c < components; ++c) {
            const int got = r.images[f][((size_t)y * columns + x) * components + c];
            if (x < sizes[f].first && y < sizes[f].second)
              worst = std::max(worst, std::abs(got - fixtures::Hostile_JPEG_Sample(f, x, y, c)));
            else
              stray += got != 0;
          }
      EXPECT_LE(worst, 6) << "frame " << f;
      EXPECT_EQ(stray, 0) << "frame " << f;
    }
  }
}

// The value of key `key` ("min=", "max=") in a probe line.
long Probe_Value(const std::string& line, const std::string& key) {
  const size_t at = line.find(" " + key);
  return at == std::string::npos ? -1 : std::stol(line.substr(at + key.size() + 1));
}

// Samples of two and four bytes in RLE frames (the segments give each
// sample's bytes most significant first) load with their values, and every
// record's value range is its pixels' (its frame's or the file's): 32-bit
// dose values in one multi-frame record, 12-bit frames one record per frame.
// The files are written here and, when DCMTK is installed, coded by dcmcrle
// from the plain samples.
TEST_F(Fragments, MultiByteRleSamplesLoadWithTheirValuesAndRange) {
  struct Case {
    int bits, frames;
    uint32_t lo, hi;
    bool per_frame;
  } cases[] = {{32, 15, 795000, 1254000, false}, {12, 10, 0, 467, true}, {12, 3, 5, 4095, false}};
  const int rows = 12, columns = 10;
  for (const Case& c : cases) {
    const int width = c.bits > 16 ? 4 : 2;
    std::vector<std::vector<uint32_t>> values((size_t)c.frames);
    Bytes plain;
    std::vector<std::vector<Bytes>> frames;
    for (int f = 0; f < c.frames; ++f) {
      Bytes coded;  // most significant byte first
      for (int i = 0; i < rows * columns; ++i) {
        // Runs and changes; frame f reaches hi only in the last frame.
        const uint32_t span = c.hi - c.lo + 1;
        uint32_t v = c.lo + (uint32_t)((i / 4) * 7919u + (uint32_t)f * 104729u) % span;
        if (f == c.frames - 1 && i == 0) v = c.hi;
        values[(size_t)f].push_back(v);
        for (int b = width - 1; b >= 0; --b) coded.push_back((uint8_t)(v >> (8 * b)));
        for (int b = 0; b < width; ++b) plain.push_back((uint8_t)(v >> (8 * b)));
      }
      frames.push_back({Rle_Frame_Of(coded, width)});
      if (frames.back()[0].size() & 1) frames.back()[0].push_back(0);
    }
    const Image im{kRle, rows, columns, c.bits, 1, "MONOCHROME2"};
    std::vector<std::pair<std::string, Bytes>> files = {{"written here", Encapsulated(im, frames, {c.per_frame, false})}};
    Temp_Dir dir;
    Image plain_im = im;
    plain_im.syntax = kExplicit;
    {
      const Bytes plain_file = Plain(plain_im, c.frames, plain);
      const std::string in = dir.Add("plain.dcm", std::string(plain_file.begin(), plain_file.end()));
      const std::string out = dir.path() + "/rle.dcm";
      if (!c.per_frame && Peer_Run({"dcmcrle", in, out})) {
        std::ifstream coded(out, std::ios::binary);
        files.push_back({"coded by dcmcrle", Bytes((std::istreambuf_iterator<char>(coded)), {})});
      }
    }
    for (const auto& [who, file] : files) {
      SCOPED_TRACE(std::to_string(c.bits) + " bits, " + who);
      Log().clear();
      const Loaded r = Load(file);
      ASSERT_TRUE(r.ok);
      ASSERT_EQ(r.images.size(), (size_t)c.frames);
      uint32_t file_lo = UINT32_MAX, file_hi = 0;
      std::vector<std::pair<long, long>> ranges;
      for (int f = 0; f < c.frames; ++f) {
        const auto& v = values[(size_t)f];
        ASSERT_EQ(r.images[(size_t)f].size(), v.size() * width);
        for (size_t i = 0; i < v.size(); ++i) {
          uint32_t got = 0;
          for (int b = 0; b < width; ++b) got |= (uint32_t)r.images[(size_t)f][i * width + b] << (8 * b);
          ASSERT_EQ(got, v[i]) << "frame " << f << " pixel " << i;
        }
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        ranges.push_back({*lo, *hi});
        file_lo = std::min(file_lo, *lo);
        file_hi = std::max(file_hi, *hi);
      }
      ranges.push_back({file_lo, file_hi});
      for (const std::string& line : r.lines) {
        const std::pair<long, long> range{Probe_Value(line, "min="), Probe_Value(line, "max=")};
        EXPECT_NE(std::find(ranges.begin(), ranges.end(), range), ranges.end()) << line;
      }
    }
  }
}

// The corpus's enhanced MR of ten 12-bit RLE frames: every record's value
// range is its pixels' (the range was taken from samples whose bytes were
// still in the segments' order: 0 to 3841 over pixels of 0 to 467).
TEST_F(Fragments, TwelveBitRleFramesOfTheCorpusHaveTheirPixelsRange) {
  std::ifstream in(std::string(BRANTHOLME_CORPUS_DIR) + "/dicom-vendor/enhanced_mr_10frame_rle.dcm", std::ios::binary);
  if (!in) GTEST_SKIP() << "the corpus is not here";
  const Loaded r = Load(Bytes((std::istreambuf_iterator<char>(in)), {}));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.images.size(), 10u);
  ASSERT_EQ(r.lines.size(), 10u);
  long file_lo = 65535, file_hi = 0;
  std::vector<std::pair<long, long>> ranges;
  for (const Bytes& image : r.images) {
    long lo = 65535, hi = 0;
    for (size_t i = 0; i + 1 < image.size(); i += 2) {
      const long v = (image[i] | image[i + 1] << 8) & 0x0FFF;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    ranges.push_back({lo, hi});
    file_lo = std::min(file_lo, lo);
    file_hi = std::max(file_hi, hi);
  }
  EXPECT_EQ(file_hi, 467);
  const std::pair<long, long> whole{file_lo, file_hi};
  for (size_t k = 0; k < r.lines.size(); ++k) {
    const std::pair<long, long> range{Probe_Value(r.lines[k], "min="), Probe_Value(r.lines[k], "max=")};
    EXPECT_TRUE(range == ranges[k] || range == whole) << r.lines[k];
  }
}

// Plain one-bit frames are one stream of bits: frame k starts at bit
// k x rows x columns, also where that is not on a byte (23 x 38), in one
// record of several frames and one record per frame; and small frames of
// whole bytes (16 x 16, 10 x 10 in many frames) are frames, not a table of
// offsets in front of them.
TEST_F(Fragments, PlainOneBitFramesFollowOneAnotherBitByBit) {
  struct Case {
    int columns, rows, frames;
    bool per_frame;
  } cases[] = {{23, 38, 3, false}, {23, 38, 3, true}, {16, 16, 8, false}, {10, 10, 40, false}, {3, 2, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows) + " x " + std::to_string(c.frames) +
                 (c.per_frame ? ", record per frame" : ""));
    Log().clear();
    const size_t pixels = (size_t)c.columns * c.rows;
    Bytes packed(((pixels * c.frames + 7) / 8 + 1) & ~size_t(1));
    std::vector<Bytes> expected;
    for (int f = 0; f < c.frames; ++f) {
      Bytes mask(pixels);
      for (size_t j = 0; j < pixels; ++j) {
        mask[j] = (j / (size_t)(2 + f % 5) + (size_t)f) % 2;
        const size_t at = (size_t)f * pixels + j;
        packed[at >> 3] |= (uint8_t)(mask[j] << (at & 7));
      }
      expected.push_back(mask);
    }
    Dicom_Writer w = Described({kExplicit, c.rows, c.columns, 1, 1, "MONOCHROME2"}, (size_t)c.frames);
    if (c.per_frame) Per_Frame_Spacings(w, c.frames);
    w.Bytes(0x7FE0, 0x0010, "OB", packed);
    const Loaded r = Load(w.bytes);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), (size_t)c.frames);
    for (int f = 0; f < c.frames; ++f) EXPECT_EQ(r.images[(size_t)f], expected[(size_t)f]) << "frame " << f;
    EXPECT_EQ(Count("Image appears to be compressed!"), 0);
  }
}

// A JPEG stream without the segments of one marker before its first scan.
Bytes Without_Segments(const Bytes& s, uint8_t marker) {
  Bytes out(s.begin(), s.begin() + std::min<size_t>(2, s.size()));
  size_t at = 2;
  while (at + 4 <= s.size() && s[at] == 0xFF && s[at + 1] != 0xDA) {
    const size_t end = std::min(s.size(), at + 2 + (s[at + 2] << 8 | s[at + 3]));
    if (s[at + 1] != marker) out.insert(out.end(), s.begin() + (long)at, s.begin() + (long)end);
    at = end;
  }
  out.insert(out.end(), s.begin() + (long)std::min(at, s.size()), s.end());
  return out;
}

// A colour JPEG frame whose stream does not say how its colours are coded
// (no JFIF marker, no whole Adobe marker) is decoded as the record's
// photometric interpretation says: RGB untransformed, YBR from YCbCr, over
// every frame of the record. A JFIF stream keeps its YCbCr transform.
TEST_F(Fragments, ColourJpegFramesWithoutAColourMarkerFollowThePhotometric) {
  const int w = 24, h = 16;
  std::vector<Bytes> sources;
  for (int f = 0; f < 2; ++f) {
    Bytes rgb((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = rgb.data() + ((size_t)y * w + x) * 3;
        p[0] = (uint8_t)(200 + 2 * x - y - 30 * f);
        p[1] = (uint8_t)(40 + 3 * y + x);
        p[2] = (uint8_t)(90 + 4 * x + 20 * f);
      }
    sources.push_back(rgb);
  }
  // The YCbCr stream of a JFIF writer without its JFIF marker.
  auto without_app0 = [](const Bytes& s) { return Without_Segments(s, 0xE0); };
  struct Case {
    const char* name;
    const char* photometric;
    std::function<Bytes(const Bytes&)> code;
  } cases[] = {
      {"RGB, no marker", "RGB", [&](const Bytes& rgb) { return fixtures::WriteJpegUntransformedRgb(w, h, rgb); }},
      {"RGB, Adobe marker cut short", "RGB",
       [&](const Bytes& rgb) { return fixtures::WriteJpegUntransformedRgb(w, h, rgb, 10); }},
      {"YBR, no marker", "YBR_FULL_422",
       [&](const Bytes& rgb) { return without_app0(fixtures::WriteJpeg(w, h, 3, rgb, 95, 0, 1, 1)); }},
      {"RGB, JFIF", "RGB", [&](const Bytes& rgb) { return fixtures::WriteJpeg(w, h, 3, rgb, 95, 0, 1, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::vector<Bytes>> frames;
    for (const Bytes& rgb : sources) frames.push_back({c.code(rgb)});
    const Loaded r = Load(Encapsulated({kBaseline, h, w, 8, 3, c.photometric}, frames, {}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), 2u);
    for (size_t f = 0; f < 2; ++f) {
      ASSERT_EQ(r.images[f].size(), sources[f].size());
      int worst = 0;
      for (size_t i = 0; i < sources[f].size(); ++i) worst = std::max(worst, std::abs(r.images[f][i] - sources[f][i]));
      EXPECT_LE(worst, 6) << "frame " << f;
    }
  }
}

// Colour JPEG frames coded by cjpeg whose stream does not say how its
// colours are coded give DCMTK's pixels (dcmdjpeg): an RGB stream (components
// numbered 1, 2, 3) without
// its Adobe marker or with one two bytes short of its fields under an RGB
// photometric, a YCbCr stream without its JFIF marker under YBR_FULL.
TEST_F(Fragments, ColourJpegFramesWithoutAColourMarkerGiveDcmtksPixels) {
  const int w = 48, h = 40;
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ppm += {(char)(230 - x + y / 2), (char)(240 - y), (char)(200 + x / 3)};
  Temp_Dir dir;
  const std::string source = dir.Add("source.ppm", ppm);
  auto coded = [&](const std::vector<std::string>& options, const std::string& name) {
    std::vector<std::string> args = {"cjpeg", "-quality", "95"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-outfile", dir.path() + "/" + name, source});
    if (!Peer_Run(args)) return Bytes();
    std::ifstream in(dir.path() + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  };
  Bytes rgb = coded({"-rgb"}, "rgb.jpg");
  const Bytes ycc = coded({"-sample", "1x1"}, "ycc.jpg");
  if (rgb.empty() || ycc.empty()) GTEST_SKIP() << "cjpeg is not installed";
  // cjpeg names RGB components 'R', 'G', 'B', which libjpeg reads as RGB by
  // themselves; the scanners' encoders number them 1, 2, 3 as YCbCr streams do.
  for (size_t at = 2; at + 4 <= rgb.size() && rgb[at] == 0xFF;) {
    const uint8_t m = rgb[at + 1];
    if ((m == 0xC0 || m == 0xC1) && at + 19 <= rgb.size())
      for (int k = 0; k < 3; ++k) rgb[at + 10 + 3 * k] = (uint8_t)(k + 1);
    if (m == 0xDA) {
      for (int k = 0; k < 3 && at + 7 + 2 * k < rgb.size(); ++k) rgb[at + 5 + 2 * k] = (uint8_t)(k + 1);
      break;
    }
    at += 2 + (rgb[at + 2] << 8 | rgb[at + 3]);
  }
  // An Adobe segment of ten bytes: libjpeg reads the marker from twelve.
  Bytes short_adobe = Without_Segments(rgb, 0xEE);
  const uint8_t segment[] = {0xFF, 0xEE, 0x00, 0x0C, 'A', 'd', 'o', 'b', 'e', 0x00, 0x64, 0x00, 0x00, 0x00};
  short_adobe.insert(short_adobe.begin() + 2, segment, segment + sizeof segment);
  const struct {
    const char* name;
    const char* photometric;
    Bytes stream;
  } cases[] = {{"RGB, no marker", "RGB", Without_Segments(rgb, 0xEE)},
               {"RGB, Adobe marker two bytes short", "RGB", short_adobe},
               {"YBR_FULL, no marker", "YBR_FULL", Without_Segments(ycc, 0xE0)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    Bytes stream = c.stream;
    if (stream.size() & 1) stream.push_back(0);
    const Bytes file = Encapsulated({kBaseline, h, w, 8, 3, c.photometric}, {{stream}}, {});
    const std::string in = dir.Add("coded.dcm", std::string(file.begin(), file.end()));
    const std::string out = dir.path() + "/plain.dcm";
    if (!Peer_Run({"dcmdjpeg", in, out})) GTEST_SKIP() << "dcmdjpeg is not installed";
    std::ifstream plain(out, std::ios::binary);
    const Loaded peer = Load(Bytes((std::istreambuf_iterator<char>(plain)), {}));
    const Loaded r = Load(file);
    ASSERT_TRUE(peer.ok);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), 1u);
    ASSERT_EQ(peer.images.size(), 1u);
    ASSERT_EQ(r.images[0].size(), (size_t)w * h * 3);
    ASSERT_EQ(peer.images[0].size(), r.images[0].size());
    int worst = 0;
    for (size_t i = 0; i < r.images[0].size(); ++i)
      worst = std::max(worst, std::abs(r.images[0][i] - peer.images[0][i]));
    EXPECT_LE(worst, 3);
  }
}

// Float and double float pixel data load into records of those kinds with
// the values written, frame after frame.
TEST_F(Fragments, FloatPixelDataLoadAsFloatRecords) {
  const int w = 6, h = 5, frames = 2;
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "double" : "float");
    Log().clear();
    std::vector<double> values;
    Bytes bytes;
    for (int i = 0; i < w * h * frames; ++i) {
      const double v = -3.5 + 0.25 * i + (i % 7 == 3 ? 1e-3 : 0);
      values.push_back(v);
      if (wide) {
        uint8_t b[8];
        memcpy(b, &v, 8);
        bytes.insert(bytes.end(), b, b + 8);
      } else {
        const float f = (float)v;
        uint8_t b[4];
        memcpy(b, &f, 4);
        bytes.insert(bytes.end(), b, b + 4);
      }
    }
    Dicom_Writer wr = Described({kExplicit, h, w, wide ? 64 : 32, 1, "MONOCHROME2"}, frames);
    wr.Bytes(0x7FE0, wide ? 0x0009 : 0x0008, wide ? "OD" : "OF", bytes);
    const Loaded r = Load(wr.bytes);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), (size_t)frames);
    ASSERT_FALSE(r.lines.empty());
    EXPECT_NE(r.lines[0].find(wide ? " pix_type=32 " : " pix_type=25 "), std::string::npos) << r.lines[0];
    Bytes all;
    for (const Bytes& image : r.images) all.insert(all.end(), image.begin(), image.end());
    EXPECT_EQ(all, bytes);
  }
}

// Float pixel data of several samples per pixel are refused with one message
// naming them, never loaded as other bytes.
TEST_F(Fragments, ColourFloatPixelDataAreRefusedByName) {
  Dicom_Writer wr = Described({kExplicit, 4, 4, 32, 3, "RGB"}, 1);
  wr.Bytes(0x7FE0, 0x0008, "OF", Bytes(4 * 4 * 3 * 4, 0x3F));
  const Loaded r = Load(wr.bytes);
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.images.empty() || r.images[0].empty());
  EXPECT_EQ(Count("Float Pixel Data (7FE0,0008) of several samples per pixel cannot be read"), 1);
  EXPECT_EQ(Count("No pixel data element (7FE0,0010) was reached"), 0);
}

// Float and double float pixel data written by pydicom in each byte order and
// VR encoding give pydicom's values: the record's samples read in the order
// its swap flag says equal pixel_array, frame after frame.
TEST_F(Fragments, FloatPixelDataGivePydicomsValues) {
  static const char* const kScript = R"(
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, ExplicitVRBigEndian, ImplicitVRLittleEndian
out = sys.argv[1]
for name, syntax in (('le', ExplicitVRLittleEndian), ('be', ExplicitVRBigEndian), ('implicit', ImplicitVRLittleEndian)):
    for bits in (32, 64):
        ds = Dataset()
        ds.file_meta = FileMetaDataset()
        ds.file_meta.TransferSyntaxUID = syntax
        ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.30'
        ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID = '1.2.3.4'
        ds.is_little_endian = syntax != ExplicitVRBigEndian
        ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
        ds.Rows, ds.Columns, ds.NumberOfFrames, ds.SamplesPerPixel = 5, 7, 3, 1
        ds.PhotometricInterpretation = 'MONOCHROME2'
        ds.BitsAllocated = bits
        v = np.arange(105) * 0.37 - 11.3 + (np.arange(105) % 4) * 1e-5
        v = v.astype(('<' if ds.is_little_endian else '>') + ('f4' if bits == 32 else 'f8'))
        if bits == 32: ds.FloatPixelData = v.tobytes()
        else: ds.DoubleFloatPixelData = v.tobytes()
        path = '%s/%s_%d.dcm' % (out, name, bits)
        ds.save_as(path, write_like_original=False)
        pydicom.dcmread(path).pixel_array.astype('<f8').tofile(path + '.values')
)";
  Temp_Dir dir;
  const std::string script = dir.Add("write.py", kScript);
  if (!Peer_Run({"/usr/bin/python3", script, dir.path()})) GTEST_SKIP() << "pydicom is not installed";
  struct Record {
    int pix_type, swap;
    Bytes data;
  };
  for (const char* name : {"le_32", "le_64", "be_32", "be_64", "implicit_32", "implicit_64"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.path() + "/" + name + ".dcm";
    std::ifstream in(path + ".values", std::ios::binary);
    const Bytes raw((std::istreambuf_iterator<char>(in)), {});
    std::vector<double> expected(raw.size() / 8);
    if (!expected.empty()) memcpy(expected.data(), raw.data(), expected.size() * 8);
    ASSERT_EQ(expected.size(), 105u);
    std::vector<Record> records;
    auto keep = [](void* context, const Image_Header* ima, int) {
      const size_t n = (size_t)ima->x * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type);
      static_cast<std::vector<Record>*>(context)->push_back(
          {ima->g2.pix_type, ima->g2.pix_swap, Bytes(ima->data, ima->data + (ima->data ? n : 0))});
    };
    Log().clear();
    ASSERT_TRUE(Probe_File(path.c_str(), 0, nullptr, nullptr, false, keep, &records));
    ASSERT_EQ(records.size(), 3u);
    const bool wide = name[strlen(name) - 1] == '4';
    std::vector<double> got;
    for (const Record& rec : records) {
      EXPECT_EQ(rec.pix_type, wide ? PIX_DOUBLE : PIX_FLOAT_IEEE);
      const size_t step = wide ? 8 : 4;
      ASSERT_EQ(rec.data.size(), 35 * step);
      for (size_t k = 0; k < rec.data.size(); k += step)
        got.push_back(wide ? Swab_Get_Double(rec.swap, &rec.data[k]) : Swab_Get_Float(rec.swap, &rec.data[k]));
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(Count("ERROR"), 0);
  }
}

// A one-bit segmentation coded in JPEG-2000 (each frame a code stream of
// one-bit samples) loads as frames of 0 and 1, a byte a pixel.
TEST_F(Fragments, OneBitJpeg2000FramesLoadAsZerosAndOnes) {
  const int w = 23, h = 19;
  std::vector<std::vector<Bytes>> frames;
  std::vector<Bytes> expected;
  for (int f = 0; f < 2; ++f) {
    fixtures::Jpeg2000Spec spec;
    spec.width = w;
    spec.height = h;
    spec.bits = 1;
    Bytes mask((size_t)w * h);
    for (size_t j = 0; j < mask.size(); ++j) {
      mask[j] = (uint8_t)((j / (size_t)(3 + f) + j / (size_t)w) % 2);
      spec.samples.push_back(mask[j]);
    }
    frames.push_back({fixtures::WriteJpeg2000(spec)});
    if (frames.back()[0].size() & 1) frames.back()[0].push_back(0);
    expected.push_back(mask);
  }
  for (const bool per_frame : {false, true}) {
    SCOPED_TRACE(per_frame ? "record per frame" : "one record");
    Log().clear();
    const Loaded r = Load(Encapsulated({kJ2k, h, w, 1, 1, "MONOCHROME2"}, frames, {per_frame, true}));
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), 2u);
    for (size_t f = 0; f < 2; ++f) EXPECT_EQ(r.images[f], expected[f]) << "frame " << f;
    EXPECT_EQ(Count("Invalid image resolution"), 0);
  }
}

// Records made from Per-frame Functional Groups items are no more than the
// frames the data set says it holds (Number of Frames, or 1 without it), and
// each holds its own frame: a segmentation cut to one frame that kept three
// items, an 8-bit run of two frames with four items.
TEST_F(Fragments, NoMoreRecordsThanFrames) {
  struct Case {
    int bits, number_of_frames, items, held;
  } cases[] = {{1, 0, 3, 1}, {8, 2, 4, 2}};
  const int w = 16, h = 16;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.items) + " items");
    Log().clear();
    const size_t pixels = (size_t)w * h;
    std::vector<Bytes> expected;
    Bytes data;
    for (int f = 0; f < c.held; ++f) {
      Bytes image(pixels);
      for (size_t j = 0; j < pixels; ++j) image[j] = (uint8_t)(c.bits == 1 ? (j / (3 + f)) % 2 : 10 * f + j % 200);
      expected.push_back(image);
      if (c.bits == 8) {
        data.insert(data.end(), image.begin(), image.end());
      } else {
        for (size_t j = 0; j < pixels; ++j) {
          const size_t at = (size_t)f * pixels + j;
          if (at / 8 >= data.size()) data.resize(at / 8 + 1);
          data[at / 8] |= (uint8_t)(image[j] << (at % 8));
        }
      }
    }
    Dicom_Writer wr = Described({kExplicit, h, w, c.bits, 1, "MONOCHROME2"}, (size_t)c.number_of_frames);
    Per_Frame_Spacings(wr, c.items);
    wr.Bytes(0x7FE0, 0x0010, "OB", data);
    const Loaded r = Load(wr.bytes);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), (size_t)c.held);
    for (int f = 0; f < c.held; ++f) EXPECT_EQ(r.images[(size_t)f], expected[(size_t)f]) << "frame " << f;
    EXPECT_EQ(Count("Per-frame Functional Groups of " + std::to_string(c.items) + " items for " +
                    std::to_string(c.held) + " frame(s)"),
              1);
  }
}

// A data set that breaks off before its pixel-data element (an element
// whose length runs past the file) has no pixels to show: its header reads,
// its image is refused with a message, not filled from the file's first
// bytes.
TEST_F(Fragments, PixelDataNeverReachedIsRefused) {
  for (const bool explicit_vr : {true, false}) {
    SCOPED_TRACE(explicit_vr ? "explicit VR" : "implicit VR");
    Log().clear();
    Dicom_Writer w;
    w.Preamble();
    w.Meta(explicit_vr ? kExplicit : "1.2.840.10008.1.2");
    w.explicit_vr = explicit_vr;
    w.US(0x0028, 0x0002, 1);
    w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
    w.US(0x0028, 0x0010, 64);
    w.US(0x0028, 0x0011, 64);
    w.US(0x0028, 0x0100, 16);
    w.US(0x0028, 0x0101, 12);
    w.US(0x0028, 0x0102, 11);
    w.Header(0x0029, 0x0010, "UN", 0x7FFFFFF1u);
    w.U16(0);
    w.Bytes(0x7FE0, 0x0010, "OW", Bytes(64 * 64 * 2, 0x11));
    const Loaded r = Load(w.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Count("No pixel data element (7FE0,0010) was reached"), 1);
  }
}

// A multi-frame JPEG file cut inside its pixel data (a transfer broken off):
// every frame the file holds whole loads at its own index with its pixels,
// the frame the cut runs through and the later ones stay blank, and one
// message says that the file is cut and from which frame the pictures are
// missing. Frames of one fragment and of three, with or without an offset
// table; a file cut only after its last frame's stream loads every frame
// without the message.
TEST_F(Fragments, ACutMultiFrameFileKeepsItsWholeFramesInPlace) {
  const int w = 32, h = 24, frames = 12;
  std::vector<Bytes> sources, streams;
  for (int f = 0; f < frames; ++f) {
    Bytes grey((size_t)w * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) grey[(size_t)y * w + x] = (uint8_t)(30 + 5 * f + 3 * x + 2 * y);
    sources.push_back(grey);
    streams.push_back(fixtures::WriteJpeg(w, h, 1, grey, 95));
  }
  struct Case {
    int pieces;
    bool offset_table;
    int cut_in;  // the frame whose stream the cut runs through; frames: cut after the last stream
  } cases[] = {{1, true, 6}, {1, false, 6}, {1, true, frames}, {3, true, 6}, {3, false, 6}, {3, true, frames}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pieces) + std::string(c.pieces == 1 ? " fragment, " : " fragments, ") +
                 (c.offset_table ? "offset table" : "no offset table") + ", cut in frame " + std::to_string(c.cut_in));
    Log().clear();
    std::vector<std::vector<Bytes>> fragments;
    for (const Bytes& stream : streams) fragments.push_back(Split(stream, c.pieces));
    Bytes file = Encapsulated({kBaseline, h, w, 8, 1, "MONOCHROME2"}, fragments, {false, c.offset_table});
    // Each frame's stream starts with FF D8 FF; the cut falls 100 bytes into
    // frame cut_in's, or right after the last one.
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < file.size(); ++i)
      if (file[i] == 0xFF && file[i + 1] == 0xD8 && file[i + 2] == 0xFF) starts.push_back(i);
    ASSERT_EQ(starts.size(), (size_t)frames);
    const Bytes& last = fragments.back().back();
    file.resize(c.cut_in < frames ? starts[(size_t)c.cut_in] + 100
                                  : (size_t)(std::search(file.begin() + (long)starts.back(), file.end(), last.begin(),
                                                         last.end()) - file.begin()) + last.size());
    const Loaded r = Load(file);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.images.size(), (size_t)frames);
    for (int f = 0; f < frames; ++f) {
      int worst = 0;
      for (size_t i = 0; i < sources[(size_t)f].size(); ++i) {
        const int want = f < c.cut_in ? sources[(size_t)f][i] : 0;
        worst = std::max(worst, std::abs(r.images[(size_t)f][i] - want));
      }
      EXPECT_LE(worst, 4) << "frame " << f;
    }
    EXPECT_EQ(Count("The file is cut inside its pixel data: the pictures of frames " + std::to_string(c.cut_in + 1) +
                    " to " + std::to_string(frames) + " are missing"),
              c.cut_in < frames ? 1 : 0);
    EXPECT_EQ(Count("Image appears to be compressed!"), 0);
  }
}

}  // namespace

namespace {

// A plain, float or enhanced multi-frame file written by pydicom, its frames
// as pydicom reads them from the whole file, and the byte where its pixel
// data's value starts (the element is the data set's last).
struct Peer_Frames {
  Bytes file;
  std::vector<Bytes> frames;
  size_t value_start = 0;
};

}  // namespace

// Plain, float and double float pixel data of a file cut inside them (a copy
// broken off) keep every frame the file holds whole at its own index with
// pydicom's pixels, and of the frame the cut runs through its pixels before
// the cut (a pixel the cut splits is cleared); the rest of it and the later
// frames are blank (an enhanced data set's records past the cut are left
// out), and one message says what the file holds of the frame the cut runs
// through and which frames are missing, never "Image appears to be
// compressed!". Cuts of a few bytes and of most
// of the data (the element then claims more bytes than the whole file has),
// one-frame files included.
TEST_F(Fragments, ACutPlainFileKeepsThePixelsItHolds) {
  static const char* const kScript = R"(
import sys, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian
out = sys.argv[1]
for name, kind, frames, samples in (('plain16', 16, 6, 1), ('plain8', 8, 2, 1), ('float', 32, 5, 1), ('double', 64, 3, 1),
                                    ('enhanced', 16, 6, 1), ('one', 16, 1, 1), ('one8', 8, 1, 1), ('onefloat', 32, 1, 1),
                                    ('rgb', 8, 2, 3)):
    ds = Dataset()
    ds.file_meta = FileMetaDataset()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta.MediaStorageSOPClassUID = ds.SOPClassUID = '1.2.840.10008.5.1.4.1.1.4.1'
    ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID = '1.2.3.4'
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.Rows, ds.Columns, ds.NumberOfFrames, ds.SamplesPerPixel = 16, 20, frames, samples
    ds.PhotometricInterpretation = 'RGB' if samples == 3 else 'MONOCHROME2'
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = kind
    n = frames * 16 * 20 * samples
    if kind == 32:
        ds.FloatPixelData = (np.arange(n) * 0.37 - 11.3).astype('<f4').tobytes()
    elif kind == 64:
        ds.DoubleFloatPixelData = (np.arange(n) * -1.0e-3 + 2.5e6).astype('<f8').tobytes()
    else:
        ds.BitsStored, ds.HighBit, ds.PixelRepresentation = kind, kind - 1, 0
        ds.PixelData = ((np.arange(n) * 7 + 100) % (60000 if kind == 16 else 250) + 1).astype('<u%d' % (kind // 8)).tobytes()
    if name == 'enhanced':
        items = []
        for f in range(frames):
            item, measures, position = Dataset(), Dataset(), Dataset()
            measures.PixelSpacing, measures.SliceThickness = [1, 1], 1
            position.ImagePositionPatient = [0, 0, f]
            item.PixelMeasuresSequence, item.PlanePositionSequence = Sequence([measures]), Sequence([position])
            items.append(item)
        ds.PerFrameFunctionalGroupsSequence = Sequence(items)
    path = '%s/%s.dcm' % (out, name)
    ds.save_as(path, write_like_original=False)
    a = pydicom.dcmread(path).pixel_array.reshape(frames, 16, 20 * samples)
    a.astype({32: '<f4', 64: '<f8'}.get(kind, '<u%d' % (kind // 8))).tofile(path + '.frames')
)";
  Temp_Dir dir;
  const std::string script = dir.Add("write.py", kScript);
  if (!Peer_Run({"/usr/bin/python3", script, dir.path()})) GTEST_SKIP() << "pydicom is not installed";
  auto read = [&](const std::string& name) {
    std::ifstream in(dir.path() + "/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  };
  // The message names the frame the cut runs through and the rows of it the
  // file holds whole (rows of 20 pixels), then the frames after it; a frame
  // of which nothing is left counts among the missing.
  struct Case {
    const char* name;
    int frames, pixel_bytes;
    int cut_in;     // the frame (from 0) the cut runs through
    size_t into;    // bytes of that frame left
    bool records;   // one record a frame (the enhanced data set)
    const char* says;
  } cases[] = {
      {"plain16", 6, 2, 5, 50, false, "frame 6 holds 1 of its 16 rows whole"},
      {"plain16", 6, 2, 3, 17, false, "frame 4 holds 0 of its 16 rows whole; the pictures of frames 5 to 6 are missing"},
      {"plain16", 6, 2, 0, 0, false, "the pictures of frames 1 to 6 are missing"},
      {"plain8", 2, 1, 1, 100, false, "frame 2 holds 5 of its 16 rows whole"},
      {"plain8", 2, 1, 1, 0, false, "the picture of frame 2 is missing"},
      {"float", 5, 4, 2, 640, false, "frame 3 holds 8 of its 16 rows whole; the pictures of frames 4 to 5 are missing"},
      {"float", 5, 4, 4, 1278, false, "frame 5 holds 15 of its 16 rows whole"},
      {"double", 3, 8, 1, 1203, false, "frame 2 holds 7 of its 16 rows whole; the picture of frame 3 is missing"},
      {"enhanced", 6, 2, 3, 10, true, "frame 4 holds 0 of its 16 rows whole; the pictures of frames 5 to 6 are missing"},
      {"enhanced", 6, 2, 3, 0, true, "the pictures of frames 4 to 6 are missing"},
      {"enhanced", 6, 2, 0, 300, true, "frame 1 holds 7 of its 16 rows whole; the pictures of frames 2 to 6 are missing"},
      {"one", 1, 2, 0, 601, false, "frame 1 holds 15 of its 16 rows whole"},
      {"one8", 1, 1, 0, 77, false, "frame 1 holds 3 of its 16 rows whole"},
      {"onefloat", 1, 4, 0, 1001, false, "frame 1 holds 12 of its 16 rows whole"},
      {"rgb", 2, 3, 1, 100, false, "frame 2 holds 1 of its 16 rows whole"},
  };
  const size_t frame_pixels = 16 * 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", cut " + std::to_string(c.into) + " bytes into frame " +
                 std::to_string(c.cut_in + 1));
    Log().clear();
    const Bytes whole = read(std::string(c.name) + ".dcm"), all = read(std::string(c.name) + ".dcm.frames");
    const size_t frame_bytes = frame_pixels * c.pixel_bytes;
    ASSERT_EQ(all.size(), frame_bytes * c.frames);
    const size_t value_start = whole.size() - frame_bytes * c.frames;
    const Bytes file(whole.begin(), whole.begin() + (long)(value_start + frame_bytes * c.cut_in + c.into));
    const Loaded r = Load(file);
    ASSERT_TRUE(r.ok);
    // An enhanced data set keeps the records of the frames the cut leaves
    // something of, and always its first.
    const int held = c.records ? std::max(c.into > 0 ? c.cut_in + 1 : c.cut_in, 1) : c.frames;
    ASSERT_EQ(r.images.size(), (size_t)held);
    for (int f = 0; f < held; ++f) {
      // pydicom's frame as far as the file holds its whole pixels, zeros after.
      const size_t kept = f < c.cut_in ? frame_bytes : f == c.cut_in ? c.into / c.pixel_bytes * c.pixel_bytes : 0;
      Bytes want(all.begin() + (long)(f * frame_bytes), all.begin() + (long)((f + 1) * frame_bytes));
      std::fill(want.begin() + (long)kept, want.end(), 0);
      EXPECT_EQ(r.images[(size_t)f], want) << "frame " << f + 1;
    }
    EXPECT_EQ(Count(std::string("The file is cut inside its pixel data: ") + c.says), 1);
    EXPECT_EQ(Count("The file is cut inside its pixel data"), 1);
    EXPECT_EQ(Count("appears to be compressed"), 0);
    EXPECT_EQ(Count("No pixel data element"), 0);
  }
}
