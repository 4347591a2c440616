// Whole decodes of streams made by the test writer: precisions, component
// counts and sampling, restart intervals, DNL, early ends and lossless coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "convert/codecs/jpeg_internal.h"
#include "support.h"

using namespace jpegtest;

namespace {

// One component with 1x1 sampling and quantisation table 0; the frame type is 1 above 8 bits and 0
// otherwise. Samples span 0 to 2^precision - 1 (4095 at 12 bits), and seed varies the test plane.
DctSpec GreySpec(int width, int height, int precision, int q, unsigned seed) {
  DctSpec s;
  s.type = precision > 8 ? 1 : 0;
  s.precision = precision;
  s.width = width;
  s.height = height;
  s.comps = {{1, 1, 1, 0}};
  s.planes = {TestPlane(width, height, (1 << precision) - 1, seed)};
  s.qtables = {FlatTable(q)};
  return s;
}

// Walks the plane's samples in row-major order and reads the decoded result by the same index, so
// it only fits results whose first plane is laid out like the source plane.
int MaxDifference(const Decoded& d, const Plane& p) {
  int worst = 0;
  for (size_t i = 0; i < p.samples.size(); ++i) worst = std::max(worst, std::abs(d.Sample(i) - p.samples[i]));
  return worst;
}

TEST(JpegDecode, GreyPrecisionsAndOddSizes) {
  struct Case {
    int width, height, precision;
  } cases[] = {{13, 13, 8}, {17, 9, 8}, {8, 8, 8}, {13, 13, 12}, {17, 9, 12}, {40, 24, 12}};
  for (const Case& c : cases) {
    Messages messages;
    const DctSpec spec = GreySpec(c.width, c.height, c.precision, 1, c.width);
    const Decoded d = Decode(EncodeDct(spec));
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " P" << c.precision);
    ASSERT_TRUE(d.ok) << Messages::All();
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(d.height, c.height);
    EXPECT_EQ(d.components, 1);
    EXPECT_EQ(d.bytes, c.precision > 8 ? 2 : 1);
    // Quantisation step 1: what is left is the transform's rounding.
    EXPECT_LE(MaxDifference(d, spec.planes[0]), 2);
    EXPECT_TRUE(Messages::warnings.empty()) << Messages::All();
  }
}

TEST(JpegDecode, LevelShiftAndClampFollowThePrecision) {
  // Flat planes at both ends of the range, coarsely quantised so that the
  // reconstruction overshoots and must be clamped.
  for (int precision : {8, 12}) {
    const int top = (1 << precision) - 1;
    // The two ends of the range and the midpoint 2^(precision-1): 0, 255, 128 at 8 bits and 0,
    // 4095, 2048 at 12 bits.
    for (int value : {0, top, 1 << (precision - 1)}) {
      DctSpec spec = GreySpec(16, 8, precision, 1, 1);
      spec.planes[0].samples.assign(spec.planes[0].samples.size(), value);
      // Steps of 700 and 50 are large enough that the reconstructed flat block overshoots the
      // range.
      spec.qtables = {FlatTable(precision > 8 ? 700 : 50)};
      const Decoded d = Decode(EncodeDct(spec));
      ASSERT_TRUE(d.ok);
      // 16 x 8 gives the 128 samples checked here.
      for (size_t i = 0; i < 128; ++i) {
        ASSERT_GE(d.Sample(i), 0);
        ASSERT_LE(d.Sample(i), top);
      }
      // The tolerance follows the coarse step: 400 at 12 bits, 30 at 8 bits.
      EXPECT_NEAR(d.Sample(0), value, precision > 8 ? 400 : 30) << precision << " " << value;
    }
  }
  // Twelve-bit samples are stored high byte first.
  DctSpec spec = GreySpec(8, 8, 12, 1, 1);
  // 0xABC in every sample should come back as the bytes 0x0A then 0xBC.
  spec.planes[0].samples.assign(64, 0xABC);
  const Decoded d = Decode(EncodeDct(spec));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.pixels[0], 0x0A);
  EXPECT_EQ(d.pixels[1], 0xBC);
}

// A frame of luminance sampled 2x2 and one chroma component 1x1.
DctSpec TwoComponentSpec(int width, int height) {
  DctSpec s;
  s.width = width;
  s.height = height;
  s.comps = {{1, 2, 2, 0}, {2, 1, 1, 0}};
  s.qtables = {FlatTable(1)};
  // Component sizes round up from the largest sampling factor: at 13x13, luminance is 13x13 and
  // the 1x1 component is (13 + 1) / 2 = 7 by 7.
  for (int i = 0; i < 2; ++i) s.planes.push_back(TestPlane(ComponentWidth(s, i), ComponentHeight(s, i), 255, 5 + i));
  return s;
}

TEST(JpegDecode, SubsampledFramesKeepTheComponentSizes) {
  // Width and height 13 with H = V = 2: the luminance file holds 13 lines of
  // 13 samples; the second component is dropped from the result.
  Messages messages;
  const DctSpec spec = TwoComponentSpec(13, 13);
  const Decoded d = Decode(EncodeDct(spec));
  ASSERT_TRUE(d.ok) << Messages::All();
  EXPECT_EQ(d.components, 1);
  EXPECT_EQ(d.width, 13);
  EXPECT_EQ(d.height, 13);
  EXPECT_LE(MaxDifference(d, spec.planes[0]), 2);
  EXPECT_TRUE(Messages::warnings.empty()) << Messages::All();  // every file came out at its size
}

TEST(JpegDecode, HeightFromDnl) {
  for (bool subsampled : {false, true}) {
    Messages messages;
    // 21 by 19 is a multiple of neither 8 nor 16, so DNL is exercised with partial MCUs in both
    // layouts.
    DctSpec spec = subsampled ? TwoComponentSpec(21, 19) : GreySpec(21, 19, 8, 1, 3);
    // With dnl set the writer puts height 0 in the SOF and writes the real height in a DNL segment
    // after the scan.
    spec.dnl = true;
    const Decoded d = Decode(EncodeDct(spec));
    ASSERT_TRUE(d.ok) << Messages::All();
    EXPECT_EQ(d.height, 19);
    EXPECT_EQ(d.width, 21);
    EXPECT_LE(MaxDifference(d, spec.planes[0]), 2) << subsampled;
  }
  // Without the DNL the number of lines never comes: the decode fails.
  DctSpec spec = GreySpec(16, 16, 8, 1, 3);
  spec.dnl = true;
  std::vector<uint8_t> stream = EncodeDct(spec);
  // A DNL is marker 2 + length 2 + height 2 = 6 bytes, and EOI is 2, hence 8.
  stream.resize(stream.size() - 8);  // DNL and EOI gone
  EXPECT_FALSE(Decode(stream).ok);
}

TEST(JpegDecode, ComponentCountsOfTheResult) {
  // Three components of 12 bits: none, with the sizes written.
  DctSpec spec = GreySpec(16, 8, 12, 1, 1);
  // Three 12-bit components with 1x1 sampling, all in one interleaved scan.
  spec.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
  spec.planes = {TestPlane(16, 8, 4095, 1), TestPlane(16, 8, 4095, 2), TestPlane(16, 8, 4095, 3)};
  Decoded d = Decode(EncodeDct(spec));
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.width, 16);
  EXPECT_EQ(d.height, 8);
  EXPECT_EQ(d.components, 3);
  EXPECT_EQ(d.bytes, 2);
  // The next decode is unaffected.
  const DctSpec grey = GreySpec(16, 8, 8, 1, 4);
  d = Decode(EncodeDct(grey));
  ASSERT_TRUE(d.ok);
  EXPECT_LE(MaxDifference(d, grey.planes[0]), 2);

  // Three single-component scans: only the last scan's component comes back.
  DctSpec separate = GreySpec(16, 8, 8, 1, 1);
  separate.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
  separate.planes = {TestPlane(16, 8, 255, 1), TestPlane(16, 8, 255, 2), TestPlane(16, 8, 255, 3)};
  // Each component is written in its own non-interleaved scan.
  separate.separate_scans = true;
  d = Decode(EncodeDct(separate));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.components, 1);
  EXPECT_LE(MaxDifference(d, separate.planes[2]), 2);
}

TEST(JpegDecode, FourComponentsInterleavePerPixel) {
  DctSpec spec = GreySpec(8, 8, 8, 1, 1);
  spec.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}};
  spec.planes.clear();
  for (int v : {10, 80, 150, 240}) {
    // TestPlane sets the size; its samples are then overwritten with one flat value per component.
    Plane p = TestPlane(8, 8, 255, 1);
    p.samples.assign(64, v);
    spec.planes.push_back(p);
  }
  const Decoded d = Decode(EncodeDct(spec));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.components, 4);
  // Index 4 * 9 is pixel 9 at four bytes per pixel, with the components in frame order.
  EXPECT_EQ(d.pixels[4 * 9 + 0], 10);
  EXPECT_EQ(d.pixels[4 * 9 + 1], 80);
  EXPECT_EQ(d.pixels[4 * 9 + 2], 150);
  EXPECT_EQ(d.pixels[4 * 9 + 3], 240);
}

TEST(JpegDecode, EoiInsideTheDataCompletesTheFile) {
  // The undecoded rest is zero, with a last byte 0x80.
  const DctSpec spec = GreySpec(32, 32, 8, 1, 9);
  const std::vector<uint8_t> full = EncodeDct(spec);
  const Decoded whole = Decode(full);
  ASSERT_TRUE(whole.ok);
  // Keeps the first half of the stream; a trailing 0xFF is dropped so the appended FF D9 is not
  // preceded by a lone 0xFF byte.
  std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(full.size() / 2));
  if (cut.back() == 0xFF) cut.pop_back();
  cut.push_back(0xFF);
  cut.push_back(0xD9);
  Messages messages;
  const Decoded d = Decode(cut);
  ASSERT_TRUE(d.ok) << Messages::All();
  // One byte per sample: 32 * 32 = 1024.
  ASSERT_EQ(d.pixels.size(), 32u * 32u);
  EXPECT_EQ(d.pixels.back(), 0x80);
  // 32 * 31 = 992 is the first sample of the last row, which lies past the cut.
  EXPECT_EQ(d.pixels[32 * 31], 0);
  // The first 8 rows, 256 bytes, were decoded before the cut and must equal the full decode.
  EXPECT_TRUE(std::equal(d.pixels.begin(), d.pixels.begin() + 32 * 8, whole.pixels.begin()));
  EXPECT_TRUE(Messages::Warned("Unanticipated \"End Of Image\" detected.")) << Messages::All();

  // In colour the missing part (Y, Cb and Cr all 0) shows as (0, 135, 0).
  DctSpec colour = GreySpec(32, 32, 8, 1, 9);
  colour.comps = {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
  colour.planes = {TestPlane(32, 32, 255, 1), TestPlane(32, 32, 255, 2), TestPlane(32, 32, 255, 3)};
  std::vector<uint8_t> s = EncodeDct(colour);
  s.resize(s.size() / 2);
  if (s.back() == 0xFF) s.pop_back();
  s.insert(s.end(), {0xFF, 0xD9});
  const Decoded c = Decode(s);
  ASSERT_TRUE(c.ok);
  ASSERT_EQ(c.components, 3);
  // 32 * 31 * 3 = 2976 is the first pixel of the last row at three bytes per pixel.
  const size_t last_row = 32 * 31 * 3;
  EXPECT_EQ(c.pixels[last_row], 0);
  EXPECT_EQ(c.pixels[last_row + 1], 135);
  EXPECT_EQ(c.pixels[last_row + 2], 0);
}

// Offset of the RST marker with number `n`.
size_t FindRst(const std::vector<uint8_t>& s, int n) {
  // Byte stuffing means entropy data never holds 0xFF followed by 0xD0 + n, so the first match is
  // the marker; npos when there is none.
  for (size_t i = 0; i + 1 < s.size(); ++i)
    if (s[i] == 0xFF && s[i + 1] == 0xD0 + n) return i;
  return std::string::npos;
}

TEST(JpegDecode, RestartMarkers) {
  // 64 x 8 is one row of 8 blocks, and restart 1 gives each block its own interval: markers 0xD0
  // to 0xD6 precede blocks 1 to 7, so RST2 precedes the block at x 24 to 31.
  DctSpec spec = GreySpec(64, 8, 8, 1, 2);
  spec.restart = 1;
  const std::vector<uint8_t> stream = EncodeDct(spec);
  const Decoded reference = Decode(stream);
  ASSERT_TRUE(reference.ok);
  EXPECT_LE(MaxDifference(reference, spec.planes[0]), 2);

  {  // A wrong number is reported and accepted.
    std::vector<uint8_t> s = stream;
    // Renumbers RST2 as RST5 while leaving its position unchanged.
    s[FindRst(s, 2) + 1] = 0xD5;
    Messages messages;
    const Decoded d = Decode(s);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.pixels, reference.pixels);
    EXPECT_TRUE(Messages::Warned("Bad resync counter. No search done.")) << Messages::All();
  }
  {  // A missing marker: the intervals up to the next one come out as zeros.
    std::vector<uint8_t> s = stream;
    // FindRst runs twice before the erase, so both calls give the same offset and exactly the two
    // marker bytes go.
    s.erase(s.begin() + static_cast<long>(FindRst(s, 2)), s.begin() + static_cast<long>(FindRst(s, 2) + 2));
    Messages messages;
    const Decoded d = Decode(s);
    ASSERT_TRUE(d.ok) << Messages::All();
    EXPECT_TRUE(Messages::Warned("Anticipated resync not found.")) << Messages::All();
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 64; ++x) {
        const size_t i = static_cast<size_t>(y) * 64 + x;
        // Block column 3 is the interval that followed the erased RST2; from RST3 on the decode
        // matches the reference again.
        if (x / 8 == 3) EXPECT_EQ(d.pixels[i], 0) << x << "," << y;
        else EXPECT_EQ(d.pixels[i], reference.pixels[i]) << x << "," << y;
      }
  }
  {  // Without restart intervals a marker inside the data cannot be resynchronised.
    DctSpec plain = GreySpec(64, 8, 8, 1, 2);
    std::vector<uint8_t> s = EncodeDct(plain);
    // Ten bytes before the end lies inside the scan data, as only the two-byte EOI follows the
    // data; 0xFF 0x05 there is taken as a marker.
    s.insert(s.begin() + static_cast<long>(s.size() - 10), {0xFF, 0x05});
    Messages messages;
    EXPECT_FALSE(Decode(s).ok);
    EXPECT_TRUE(Messages::Erred("Resync without resync enabled,")) << Messages::All();
  }
}

TEST(JpegDecode, MissingTablesFail) {
  {  // A scan naming DC table 1 with no DC table at all.
    // A hand-built stream: one AC table 0, an 8x8 baseline frame, and a scan whose component names
    // DC table 1 and AC table 0.
    StreamWriter w;
    w.Soi();
    w.Dht(1, 0, UniversalAc());
    w.Sof(0, 8, 8, 8, {{1, 1, 1, 0}});
    w.Sos({{1, 1, 0}}, 0, 63, 0, 0);
    // Three arbitrary data bytes give the scan something to read before EOI.
    w.bytes.insert(w.bytes.end(), {0x12, 0x34, 0x56});
    w.Eoi();
    Messages messages;
    EXPECT_FALSE(Decode(w.bytes).ok);
    EXPECT_TRUE(Messages::Warned("Reference to nonexistent table 1.")) << Messages::All();
    EXPECT_TRUE(Messages::Erred("Unreferenced decoder Huffman table.")) << Messages::All();
  }
  {  // Quantisation table 2 was never defined; 0 and 1 have defaults.
    DctSpec spec = GreySpec(8, 8, 8, 1, 1);
    // The component uses table 2, so only the DQT for table 2 matters here.
    spec.comps[0].tq = 2;
    spec.qtables = {FlatTable(1), FlatTable(1), FlatTable(1)};
    std::vector<uint8_t> s = EncodeDct(spec);
    // Drop the DQT of table 2 (the third segment, 69 bytes).
    const size_t at = 2 + 69 + 69;
    // Confirms the offset lands on a DQT marker before cutting.
    ASSERT_EQ(s[at + 1], 0xDB);
    s.erase(s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(at + 69));
    Messages messages;
    EXPECT_FALSE(Decode(s).ok);
    EXPECT_TRUE(Messages::Erred("No quantization matrix specified!")) << Messages::All();
  }
  {  // No DQT at all: table 0 of Annex K.
    DctSpec spec = GreySpec(8, 8, 8, 1, 1);
    std::vector<uint8_t> s = EncodeDct(spec);
    // Removes the only DQT, which sits right after the 2-byte SOI.
    s.erase(s.begin() + 2, s.begin() + 2 + 69);
    EXPECT_TRUE(Decode(s).ok);
  }
}

TEST(JpegDecode, FailuresWithoutHandlersReturnNothing) {
  JpegSetErrorHandler(nullptr);
  JpegSetWarningHandler(nullptr);
  JpegSetTraceHandler(nullptr);
  // An empty stream, two bytes with no marker, and an SOI followed by a DQT that ends after its
  // first body byte.
  const std::vector<std::vector<uint8_t>> streams = {{}, {0x12, 0x34}, {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x20}};
  for (const auto& s : streams) {
    Decoded d = Decode(s);
    EXPECT_FALSE(d.ok);
    EXPECT_EQ(d.width, -1);  // out-values untouched
  }
}

TEST(JpegDecode, StreamWithoutSoiDecodesAlike) {
  const DctSpec spec = GreySpec(16, 16, 8, 1, 8);
  std::vector<uint8_t> s = EncodeDct(spec);
  const Decoded with = Decode(s);
  // Drops the two SOI bytes at the front.
  s.erase(s.begin(), s.begin() + 2);
  const Decoded without = Decode(s);
  ASSERT_TRUE(with.ok && without.ok);
  EXPECT_EQ(with.pixels, without.pixels);
}

TEST(JpegDecode, TracingDoesNotChangeTheResult) {
  // Step 3 and restart every 2 MCUs put restart markers and nonzero quantisation into the traced
  // decode.
  DctSpec spec = GreySpec(16, 16, 8, 3, 8);
  spec.restart = 2;
  const std::vector<uint8_t> s = EncodeDct(spec);
  const Decoded plain = Decode(s);
  Messages messages(true);
  const Decoded traced = Decode(s, 3);
  ASSERT_TRUE(plain.ok && traced.ok);
  EXPECT_EQ(plain.pixels, traced.pixels);
  EXPECT_TRUE(Messages::Has(Messages::traces, "in JpegDecodeFrame()"));
  EXPECT_TRUE(Messages::Has(Messages::traces, "Cooked Input"));
}

// ---- lossless ----------------------------------------------------------------

LosslessSpec LosslessGrey(int width, int height, int precision, int predictor, int pt) {
  // Samples span 0 to 2^(precision - pt) - 1, so after a left shift by pt they still fit the
  // precision; the predictor number doubles as the seed.
  LosslessSpec s;
  s.precision = precision;
  s.point_transform = pt;
  s.predictor = predictor;
  s.width = width;
  s.height = height;
  s.planes = {TestPlane(width, height, (1 << (precision - pt)) - 1, static_cast<unsigned>(predictor))};
  return s;
}

TEST(JpegLossless, EveryPredictorDecodesExactly) {
  // Every predictor 1 to 7 at 8, 12 and 16 bits must come back without any difference.
  for (int predictor = 1; predictor <= 7; ++predictor) {
    for (int precision : {8, 12, 16}) {
      const LosslessSpec spec = LosslessGrey(19, 11, precision, predictor, 0);
      const Decoded d = Decode(EncodeLossless(spec));
      SCOPED_TRACE(testing::Message() << "predictor " << predictor << " P" << precision);
      ASSERT_TRUE(d.ok);
      EXPECT_EQ(d.bytes, precision > 8 ? 2 : 1);
      EXPECT_EQ(MaxDifference(d, spec.planes[0]), 0);
    }
  }
}

TEST(JpegLossless, FirstLineIsARunningSumFromTheLineDefault) {
  LosslessSpec spec = LosslessGrey(6, 2, 16, 1, 0);
  // Row 0 predicts 32768, then the left sample, giving differences 5, -2, 7, -10, -32767 and
  // 65534, which the writer wraps to -2; row 1 is flat at 7.
  spec.planes[0].samples = {32768 + 5, 32768 + 3, 32768 + 10, 32768, 1, 65535, 7, 7, 7, 7, 7, 7};
  const std::vector<uint8_t> s = EncodeLossless(spec);
  const Decoded d = Decode(s);
  ASSERT_TRUE(d.ok);
  for (size_t i = 0; i < spec.planes[0].samples.size(); ++i) EXPECT_EQ(d.Sample(i), spec.planes[0].samples[i]) << i;
}

TEST(JpegLossless, PointTransformShiftsTheSamples) {
  // 12 bits with pt 2 leaves 10-bit samples (0 to 1023); the decode returns each one shifted left
  // by 2.
  const LosslessSpec spec = LosslessGrey(9, 7, 12, 4, 2);
  const Decoded d = Decode(EncodeLossless(spec));
  ASSERT_TRUE(d.ok);
  for (size_t i = 0; i < spec.planes[0].samples.size(); ++i) ASSERT_EQ(d.Sample(i), spec.planes[0].samples[i] << 2);
}

TEST(JpegLossless, ThreeComponentsInterleave) {
  LosslessSpec spec = LosslessGrey(10, 6, 8, 6, 0);
  spec.planes = {TestPlane(10, 6, 255, 1), TestPlane(10, 6, 255, 2), TestPlane(10, 6, 255, 3)};
  const Decoded d = Decode(EncodeLossless(spec));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.components, 3);
  // 10 x 6 = 60 pixels at three bytes each, in component order.
  for (size_t p = 0; p < 60; ++p)
    for (int c = 0; c < 3; ++c) ASSERT_EQ(d.pixels[p * 3 + c], spec.planes[c].samples[p]) << p << " " << c;
}

TEST(JpegLossless, GeTableBugIsDetectedAndDecoded) {
  LosslessSpec spec = LosslessGrey(12, 5, 16, 2, 0);
  // With ge_tables the writer names DC table 1 in the scan, predicts from the previous sample and
  // codes prediction minus sample.
  spec.ge_tables = true;
  Messages messages;
  const Decoded d = Decode(EncodeLossless(spec));
  ASSERT_TRUE(d.ok) << Messages::All();
  EXPECT_TRUE(Messages::Warned("GE JPEG bug detected.")) << Messages::All();
  EXPECT_EQ(MaxDifference(d, spec.planes[0]), 0);
}

TEST(JpegLossless, HeightFromDnl) {
  // Predictor 7 with the height carried only by the DNL.
  LosslessSpec spec = LosslessGrey(12, 9, 16, 7, 0);
  spec.dnl = true;
  const Decoded d = Decode(EncodeLossless(spec));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.height, 9);
  EXPECT_EQ(MaxDifference(d, spec.planes[0]), 0);
}

}  // namespace
