// The lossless JPEG decoder against streams of the test encoder (every
// predictor, depth and layout, restart intervals, the category-16 and GE
// encodings), the streams of real files, and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs_jpeg/lossless_writer.h"
#include "convert/codecs/jpeg_lossless.h"
#include "convert/codecs/jpeg_markers.h"
#include "dicom/capture.h"
#include "util/md5.h"

using lltest::Lossless_Options;
using lltest::Lossless_Writer;

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
  uint8_t* data = nullptr;
  ~Result() { free(data); }
};

// Sample i of the decoder's buffer with `b` bytes per sample (host order).
int Sample(const uint8_t* p, size_t i, int b) {
  if (b == 1) return p[i];
  uint16_t v;
  memcpy(&v, p + 2 * i, 2);
  return v;
}

// The number of samples that differ from the source.
size_t Mismatches(const uint8_t* p, const std::vector<int>& samples, int precision) {
  const int b = (precision + 7) / 8;
  size_t bad = 0;
  for (size_t i = 0; i < samples.size(); ++i) bad += Sample(p, i, b) != samples[i];
  return bad;
}

class Lossless : public Message_Capture {
 protected:
  // Encodes the test samples of `o`, decodes them and counts mismatches (-1: no image).
  // Samples of 16 bits span less than 50000 (wider ones with predictors 5 to
  // 7 are taken for the signed-predictor encoding; see below).
  long Round_Trip(const Lossless_Options& o, unsigned seed = 1) {
    const std::vector<int> samples = lltest::Test_Samples(o, seed, o.precision == 16 ? 45000 : 0);
    return Round_Trip(o, samples);
  }
  long Round_Trip(const Lossless_Options& o, const std::vector<int>& samples) {
    Lossless_Writer w;
    const Bytes stream = w.Encode(o, samples);
    Result r{JPEG_Lossless_Image(stream.data(), (int32_t)stream.size(), &ll_)};
    if (!r.data) return -1;
    return (long)Mismatches(r.data, samples, o.precision);
  }
  JPEG_Lossless_State ll_{};  // what the last decode's stream gave
};

TEST_F(Lossless, EveryPredictorDepthAndLayoutDecodesExactly) {
  struct Layout {
    int precision, components;
  };
  const Layout layouts[] = {{8, 1}, {12, 1}, {16, 1}, {8, 3}};
  for (const Layout& l : layouts)
    for (int predictor = 1; predictor <= 7; ++predictor)
      for (int restart : {0, 2}) {
        Lossless_Options o;
        o.width = 23;
        o.height = 11;
        o.precision = l.precision;
        o.components = l.components;
        o.predictor = predictor;
        o.restart = restart * o.width;
        SCOPED_TRACE(testing::Message() << "precision " << l.precision << ", components " << l.components
                                        << ", predictor " << predictor << ", restart " << o.restart);
        Log().clear();
        EXPECT_EQ(Round_Trip(o, predictor + 7u * l.precision), 0);
        EXPECT_EQ(Count("Bad Restart Interval"), 0);
        EXPECT_EQ(Count("ERROR"), 0) << (Log().empty() ? "" : Plain_Text(Log()[0].text));
      }
}

// A scan with a point transform codes the samples shifted right by Al; the
// decoder gives them back at the source's scale, their low Al bits clear.
TEST_F(Lossless, PointTransformRestoresTheSourceScale) {
  struct Row {
    int precision, components, predictor, pt;
  };
  const Row rows[] = {{8, 1, 1, 1}, {12, 1, 1, 2}, {16, 1, 1, 2}, {16, 1, 6, 4}, {8, 3, 7, 3}, {12, 1, 4, 11}};
  for (const Row& row : rows) {
    Lossless_Options o;
    o.width = 19;
    o.height = 7;
    o.precision = row.precision;
    o.components = row.components;
    o.predictor = row.predictor;
    o.point_transform = row.pt;
    SCOPED_TRACE(testing::Message() << "precision " << row.precision << ", components " << row.components
                                    << ", predictor " << row.predictor << ", Pt " << row.pt);
    std::vector<int> samples = lltest::Test_Samples(o, 3u + row.pt, row.precision == 16 ? 45000 : 0);
    for (int& s : samples) s &= ~((1 << row.pt) - 1);
    EXPECT_EQ(Round_Trip(o, samples), 0);
  }
}

TEST_F(Lossless, OutputLayoutByDepthAndComponents) {
  Lossless_Options o;
  o.width = 3;
  o.height = 2;
  o.components = 3;
  const std::vector<int> rgb = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33, 14, 24, 34, 200, 100, 0};
  Lossless_Writer w;
  Bytes s = w.Encode(o, rgb);
  Result r{JPEG_Lossless_Image(s.data(), (int32_t)s.size())};
  ASSERT_NE(r.data, nullptr);
  EXPECT_EQ(Bytes(r.data, r.data + rgb.size()), Bytes(rgb.begin(), rgb.end()));

  o.components = 1;
  o.precision = 16;
  const std::vector<int> grey = {0, 65535, 1234, 40000, 7, 32768};
  s = w.Encode(o, grey);
  Result g{JPEG_Lossless_Image(s.data(), (int32_t)s.size())};
  ASSERT_NE(g.data, nullptr);
  for (size_t i = 0; i < grey.size(); ++i) EXPECT_EQ(Sample(g.data, i, 2), grey[i]) << i;
}

TEST_F(Lossless, RestartIntervalsOfTwoRowsOverElevenRows) {
  Lossless_Options o;
  o.width = 9;
  o.height = 11;
  o.predictor = 4;
  o.restart = 2 * o.width;
  Trace_Mode = 5;
  EXPECT_EQ(Round_Trip(o), 0);
  EXPECT_EQ(Count("JPEG_Lossless_Decode_RI: Nb_MCU=6, y=11 restart=18"), 1);
  EXPECT_EQ(Count("JPEG_Lossless_Decode_RI: MCU=5 of 6"), 1);
  EXPECT_EQ(Count("JPEG_Lossless_Decode_RI: MCU=6 of 6"), 0);
}

TEST_F(Lossless, RestartMarkersOutOfOrderWarnOnce) {
  Lossless_Options o;
  o.width = 9;
  o.height = 11;
  o.restart = o.width;
  o.bad_restart = true;
  EXPECT_EQ(Round_Trip(o), 0);
  EXPECT_EQ(Count("Bad Restart Interval count!"), 1);
  EXPECT_EQ(Count("Unage may be corrupted"), 1);
}

TEST_F(Lossless, RefusedFramesAndScans) {
  Lossless_Options o;
  o.precision = 12;
  o.components = 3;
  EXPECT_EQ(Round_Trip(o), -1);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 no support for color images with pixels > 8bits per colors"), 1);

  Log().clear();
  o = Lossless_Options();
  o.sof = 0xC1;
  EXPECT_EQ(Round_Trip(o), -1);
  EXPECT_EQ(Count("Unrecognized marker (0xffc1) at offset 0x00000002 in JPEG stream"), 1);

  // A restart interval shorter than one row.
  Log().clear();
  o = Lossless_Options();
  o.restart = o.width;
  Lossless_Writer w;
  Bytes s = w.Encode(o, lltest::Test_Samples(o, 3));
  ASSERT_EQ(s[6], 0);
  s[7] = 5;  // DRI value
  Result r{JPEG_Lossless_Image(s.data(), (int32_t)s.size())};
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(Count("Ri=5, less than one row of 16"), 1);
  EXPECT_EQ(Count("Unable to decode JPEG stream"), 1);
}

TEST_F(Lossless, CategorySixteenInBothEncodings) {
  for (bool pvrg : {false, true}) {
    SCOPED_TRACE(pvrg ? "16 extra bits" : "no extra bits");
    Lossless_Options o;
    o.width = 24;
    o.height = 10;
    o.precision = 16;
    o.predictor = 1;
    o.pvrg16 = pvrg;
    std::vector<int> s = lltest::Test_Samples(o, 5);
    s[0] = 0;        // 32768 from the first prediction
    s[57] = 40000;   // and further jumps of 2^15
    s[58] = 7232;
    Log().clear();
    EXPECT_EQ(Round_Trip(o, s), 0);
    if (!pvrg) {
      EXPECT_EQ(Count("compensated for JPEG-PVRG 16bit compression bug"), 1);
    }
  }
}

TEST_F(Lossless, SignedPredictorEncodingIsRecognised) {
  for (bool signed_encoder : {false, true}) {
    SCOPED_TRACE(signed_encoder ? "signed predictors" : "unsigned predictors");
    Lossless_Options o;
    o.width = 32;
    o.height = 16;
    o.precision = 16;
    o.predictor = 6;
    o.signed_predictors = signed_encoder;
    // Signed values around 0, stored as 16-bit words.
    std::vector<int> s = lltest::Test_Samples(o, 4, 3000);
    for (int& v : s) v = (v - 1500) & 0xFFFF;
    Log().clear();
    EXPECT_EQ(Round_Trip(o, s), 0);
    EXPECT_EQ(Count("compensated for JPEG predictor sign bug"), signed_encoder ? 1 : 0);
  }
}

TEST_F(Lossless, GeScanSelectingAnUndefinedTable) {
  for (int restart : {0, 3}) {
    Lossless_Options o;
    o.width = 17;
    o.height = 9;
    o.precision = 12;
    o.predictor = 2;
    o.ge = true;
    o.restart = restart * o.width;
    Log().clear();
    EXPECT_EQ(Round_Trip(o), 0);
    EXPECT_EQ(Count("GE GEMS Predictor bug detected"), 1);
    EXPECT_EQ(ll_.ge_predictor, 1);
  }
}

// Scan selectors that do not all name a frame component are read as indices,
// one not below the component count taking its scan position: frame ids 1, 2
// and scan selectors 2, 9 decode as components 0, 1.
TEST_F(Lossless, ScanSelectorsNamingNoComponentAreReassigned) {
  Lossless_Options o;
  o.width = 7;
  o.height = 5;
  o.components = 2;
  const std::vector<int> samples = lltest::Test_Samples(o, 9);
  Lossless_Writer w;
  Bytes s = w.Encode(o, samples);
  const uint8_t sos[4] = {0xFF, 0xDA, 0, 10};
  const auto at = std::search(s.begin(), s.end(), sos, sos + 4);
  ASSERT_NE(at, s.end());
  const size_t p = static_cast<size_t>(at - s.begin());
  ASSERT_EQ(s[p + 4], 2);
  ASSERT_EQ(s[p + 5], 1);
  ASSERT_EQ(s[p + 7], 2);
  s[p + 5] = 2;
  s[p + 7] = 9;
  Trace_Mode = 1;
  Result r{JPEG_Lossless_Image(s.data(), (int32_t)s.size(), &ll_)};
  ASSERT_NE(r.data, nullptr);
  // Two planes give the first component's samples.
  std::vector<int> first;
  for (size_t i = 0; i < samples.size(); i += 2) first.push_back(samples[i]);
  EXPECT_EQ(Mismatches(r.data, first, 8), 0u);
  EXPECT_EQ(ll_.Scan_Cs[0], 0);
  EXPECT_EQ(ll_.Scan_Cs[1], 1);
  EXPECT_EQ(Count("invalid value in JPEG header (Scan_Cs[1]=9): reassigning values"), 1);
  EXPECT_EQ(Count("(Scan_Cs[0]"), 0);
}

// A frame header that asks for more samples than its scan has bits: refused
// before the frame is allocated (60000 x 60000 16-bit samples would be 7 GB).
TEST_F(Lossless, FramesLargerThanTheirScanCanHoldAreRefused) {
  Lossless_Options o;
  o.precision = 16;
  Lossless_Writer w;
  Bytes s = w.Encode(o, lltest::Test_Samples(o, 5, 45000));
  const uint8_t sof[2] = {0xFF, 0xC3};
  const auto at = std::search(s.begin(), s.end(), sof, sof + 2);
  ASSERT_NE(at, s.end());
  const size_t p = static_cast<size_t>(at - s.begin());
  s[p + 5] = 0xEA;  // rows 60000
  s[p + 6] = 0x60;
  s[p + 7] = 0xEA;  // columns 60000
  s[p + 8] = 0x60;
  Result r{JPEG_Lossless_Image(s.data(), (int32_t)s.size())};
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(Count("JPEG Lossless Decode failed"), 1);
}

TEST_F(Lossless, TruncatedStreamsStayInsideTheirBuffer) {
  Lossless_Options o;
  o.width = 20;
  o.height = 12;
  o.precision = 16;
  o.predictor = 7;
  o.restart = 3 * o.width;
  const std::vector<int> samples = lltest::Test_Samples(o, 9, 45000);
  Lossless_Writer w;
  const Bytes whole = w.Encode(o, samples);
  int images = 0;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    // Each cut in a buffer of its own, so that a read past it is caught.
    uint8_t* part = static_cast<uint8_t*>(malloc(cut ? cut : 1));
    memcpy(part, whole.data(), cut);
    Log().clear();
    Result r{JPEG_Lossless_Image(part, (int32_t)cut)};
    free(part);
    if (r.data) {
      ++images;
      // What was decoded before the cut is exact: the whole first row.
      for (int x = 0; x < 8 && cut > whole.size() / 2; ++x) EXPECT_EQ(Sample(r.data, x, 2), samples[x]) << cut;
    }
    if (cut > 100) {
      EXPECT_GE(Count("End of data while"), 1) << cut;
    }
  }
  EXPECT_GT(images, 0);
}

// The rows a cut stream never reaches are blank, whatever the memory the
// plane was given held before (freed blocks of its size, filled, are what
// the allocator hands back first).
TEST_F(Lossless, RowsPastTheCutAreBlank) {
  Lossless_Options o;
  o.width = 20;
  o.height = 12;
  o.precision = 16;
  o.predictor = 1;
  const std::vector<int> samples = lltest::Test_Samples(o, 9, 45000);
  Lossless_Writer w;
  const Bytes whole = w.Encode(o, samples);
  int checked = 0;
  for (size_t cut = whole.size() / 4; cut < whole.size() / 2; ++cut) {
    Bytes part(whole.begin(), whole.begin() + (std::ptrdiff_t)cut);
    std::vector<void*> dirty(32);
    for (void*& d : dirty) memset(d = malloc((size_t)o.width * o.height * 2), 0xAB, (size_t)o.width * o.height * 2);
    for (void* d : dirty) free(d);
    Result r{JPEG_Lossless_Image(part.data(), (int32_t)part.size())};
    if (!r.data) continue;
    ++checked;
    for (int x = 0; x < o.width; ++x) EXPECT_EQ(Sample(r.data, (o.height - 1) * o.width + x, 2), 0) << cut << " " << x;
  }
  EXPECT_GT(checked, 0);
}

TEST_F(Lossless, DamagedDataFailsOrDecodesWithinTheImage) {
  Lossless_Options o;
  o.width = 15;
  o.height = 7;
  o.precision = 16;
  o.predictor = 5;
  Lossless_Writer w;
  const Bytes whole = w.Encode(o, lltest::Test_Samples(o, 2, 45000));
  unsigned r = 7;
  for (int trial = 0; trial < 200; ++trial) {
    Bytes s = whole;
    for (int k = 0; k < 3; ++k) {
      r = r * 1103515245u + 12345u;
      s[(r >> 8) % s.size()] = (uint8_t)(r >> 20);
    }
    Result d{JPEG_Lossless_Image(s.data(), (int32_t)s.size())};
  }
  // Nothing of the damaged streams stays behind for the next one.
  Result d{JPEG_Lossless_Image(whole.data(), (int32_t)whole.size())};
  ASSERT_NE(d.data, nullptr);
  EXPECT_EQ(Mismatches(d.data, lltest::Test_Samples(o, 2, 45000), 16), 0u);
}

std::string Corpus(const std::string& name) { return std::string(BRANTHOLME_CORPUS_DIR) + "/" + name; }

bool Read(const std::string& path, Bytes* b) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  b->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// The bytes from the first SOI of the file's encapsulated pixel data on.
Bytes Code_Stream(const Bytes& file) {
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00};
  for (size_t i = file.size() >= 4 ? file.size() - 4 : 0; i-- > 0;)
    if (memcmp(file.data() + i, tag, 4) == 0) {
      for (size_t k = i; k + 2 < file.size(); ++k)
        if (file[k] == 0xFF && file[k + 1] == 0xD8 && file[k + 2] == 0xFF) return Bytes(file.begin() + (long)k, file.end());
      break;
    }
  return {};
}

TEST_F(Lossless, CorpusStreamsMatchTheManifest) {
  const std::pair<const char*, const char*> files[] = {
      {"dicom/CT_small_jpll_sv1.dcm", "45df16134454b381f79cc64eecdb072c"},
      {"dicom/MR_small_jpll_p14.dcm", "dc9943d2b303bf18ab512dfdd6df0559"},
      // A first difference of category 16 without extra bits.
      {"dicom-vendor/elscint_ct_jpegll.dcm", "d46d32a941014143c5b91cc381891a80"}};
  for (const auto& [name, md5] : files) {
    SCOPED_TRACE(name);
    Bytes file;
    if (!Read(Corpus(name), &file)) GTEST_SKIP() << "corpus file missing: " << Corpus(name);
    const Bytes stream = Code_Stream(file);
    ASSERT_FALSE(stream.empty());
    Result r{JPEG_Lossless_Image(stream.data(), (int32_t)stream.size(), &ll_)};
    ASSERT_NE(r.data, nullptr);
    EXPECT_EQ(Md5_Hex(r.data, (size_t)ll_.width * ll_.height * 2), md5);
    EXPECT_EQ(Count("ERROR"), 0);
  }
}

}  // namespace
