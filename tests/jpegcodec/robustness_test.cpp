// Damaged streams: cut at many lengths or with corrupt bytes, they decode to a
// partial picture or fail, and never read or write outside their buffers (run
// under the sanitizer build).
#include <gtest/gtest.h>

#include <random>

#include "fixtures/picture_fixtures.h"
#include "support.h"

using namespace jpegtest;

namespace {

std::vector<std::vector<uint8_t>> Streams() {
  std::vector<std::vector<uint8_t>> streams;
  const Plane grey = TestPlane(40, 24, 255, 3);
  streams.push_back(fixtures::WriteJpeg(40, 24, 1, ToBytes(grey), 80, 2));
  std::vector<uint8_t> rgb(40 * 24 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(grey.samples[i / 3] + i % 3 * 40);
  streams.push_back(fixtures::WriteJpeg(40, 24, 3, rgb, 80));

  DctSpec twelve;
  twelve.type = 1;
  twelve.precision = 12;
  twelve.width = 19;
  twelve.height = 11;
  twelve.comps = {{1, 2, 2, 0}, {2, 1, 1, 0}};
  twelve.qtables = {FlatTable(3)};
  twelve.restart = 1;
  for (int i = 0; i < 2; ++i)
    twelve.planes.push_back(TestPlane(ComponentWidth(twelve, i), ComponentHeight(twelve, i), 4095, 9u + i));
  streams.push_back(EncodeDct(twelve));
  twelve.dnl = true;
  twelve.restart = 0;
  streams.push_back(EncodeDct(twelve));

  LosslessSpec lossless;
  lossless.width = 17;
  lossless.height = 9;
  lossless.predictor = 6;
  lossless.planes = {TestPlane(17, 9, 65535, 4), TestPlane(17, 9, 65535, 5)};
  streams.push_back(EncodeLossless(lossless));
  return streams;
}

void Check(const std::vector<uint8_t>& stream, int32_t full_width, int32_t full_height) {
  const Decoded d = Decode(stream);
  if (!d.ok) return;
  // A result is the picture's size: a partial decode is completed, not cut.
  EXPECT_EQ(d.width, full_width);
  EXPECT_EQ(d.height, full_height);
}

TEST(JpegRobustness, StreamsCutAtEveryLength) {
  Messages messages;  // keep the reports out of the output
  for (const auto& stream : Streams()) {
    const Decoded whole = Decode(stream);
    ASSERT_TRUE(whole.ok);
    for (size_t length = 0; length < stream.size(); ++length)
      Check(std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<long>(length)), whole.width,
            whole.height);
  }
}

TEST(JpegRobustness, ScanHeaderInsideTheData) {
  // A lossless scan cut short by the header of a scan of other sampling
  // factors: the byte reader reads that header in the middle of the first
  // scan, whose lines must still be written with the first scan's layout.
  for (int type : {3, 1}) {
    StreamWriter w;
    w.Soi();
    w.Dht(0, 0, UniversalDc());
    w.Dht(1, 0, UniversalAc());
    w.Sof(type, 8, 8, 32, {{1, 1, 1, 0}, {2, 2, 2, 0}});
    w.Sos({{1, 0, 0}}, type == 3 ? 1 : 0, type == 3 ? 0 : 63, 0, 0);
    w.bytes.insert(w.bytes.end(), type == 3 ? 5 : 2, 0x00);  // zero differences, fewer than the scan needs
    w.Sos({{2, 0, 0}, {1, 0, 0}}, type == 3 ? 4 : 0, type == 3 ? 0 : 63, 0, 0);
    w.bytes.insert(w.bytes.end(), 300, 0x00);
    w.Eoi();
    Messages messages;
    const Decoded d = Decode(w.bytes);
    EXPECT_TRUE(Messages::Warned("Unanticipated marker detected. ff da")) << Messages::All();
    if (d.ok) {
      EXPECT_EQ(d.width, 32);
    }
  }
}

TEST(JpegRobustness, CorruptBytes) {
  Messages messages;
  std::mt19937 random(1234);
  for (const auto& stream : Streams()) {
    const Decoded whole = Decode(stream);
    ASSERT_TRUE(whole.ok);
    for (int trial = 0; trial < 300; ++trial) {
      std::vector<uint8_t> damaged = stream;
      const int changes = 1 + trial % 4;
      for (int c = 0; c < changes; ++c) {
        const size_t at = random() % damaged.size();
        damaged[at] = trial % 3 == 0 ? 0xFF : static_cast<uint8_t>(random());
      }
      const Decoded d = Decode(damaged);
      if (d.ok) {
        EXPECT_EQ(d.pixels.size() > 0, d.width > 0 && d.height > 0);
      }
    }
  }
}

}  // namespace

namespace {

// Found by fuzzing: a second lossless frame header of width 0 inside the scan
// data took the scan's MDU width away, and the next row test divided by it.
TEST(JpegRobustness, FrameHeaderOfWidthZeroInsideTheScan) {
  const std::vector<uint8_t> stream = {
      0xff, 0xc3, 0x00, 0x0b, 0x10, 0x02, 0x00, 0x02, 0x00, 0x01, 0x01, 0x11, 0x00, 0xff, 0xc4, 0x00, 0x1e, 0x00,
      0x01, 0x00, 0x03, 0x01, 0x00, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
      0x02, 0x03, 0x04, 0x0b, 0xff, 0x57, 0x0a, 0x07, 0x10, 0xff, 0xda, 0x00, 0x08, 0x01, 0x01, 0x00, 0xff, 0x89,
      0xb5, 0xa2, 0xff, 0xc3, 0x00, 0x00, 0x00, 0x00, 0xb5, 0xa2, 0x00, 0x00, 0xff, 0xdc, 0x00, 0x00, 0x3e, 0xa2};
  const Decoded d = Decode(stream);
  EXPECT_TRUE(d.pixels.empty());
}

}  // namespace

namespace {

void ExpectRefused(const std::vector<uint8_t>& stream, const std::string& error) {
  Messages messages;
  const Decoded d = Decode(stream);
  EXPECT_FALSE(d.ok);
  EXPECT_TRUE(Messages::Erred(error)) << Messages::All();
}

// A frame header between a scan header and its data changes the process the
// frame driver picks: the scan's output buffers were laid out at its header
// for the other process (DCT blocks of 8 lines, or lossless lines), and the
// scan must be refused rather than decoded into them.
TEST(JpegRobustness, FrameHeaderOfAnotherProcessAfterTheScanHeader) {
  struct Case {
    int scan_type;
    int later_type;
  };
  for (const Case c : {Case{3, 0}, Case{3, 1}, Case{0, 3}, Case{1, 3}}) {
    SCOPED_TRACE(testing::Message() << "SOF" << c.scan_type << " then SOF" << c.later_type);
    StreamWriter w;
    w.Soi();
    w.Dht(0, 0, UniversalDc());
    w.Dht(1, 0, UniversalAc());
    w.Sof(c.scan_type, 8, 16, 16, {{1, 1, 1, 0}});
    w.Sos({{1, 0, 0}}, c.scan_type == 3 ? 1 : 0, c.scan_type == 3 ? 0 : 63, 0, 0);
    w.Sof(c.later_type, 8, 16, 16, {{1, 1, 1, 0}});
    w.bytes.insert(w.bytes.end(), 600, 0x00);
    w.Eoi();
    ExpectRefused(w.bytes, "Scan buffers do not fit the frame's process.");
  }
}

// A frame header after the scan header that leaves the scan's components
// without sampling factors: the MDUs still hold the blocks the scan's Iobs
// were laid out for, so the data are read and the scan comes to the end of
// the stream (it used to count empty MDUs forever while the height was to come).
TEST(JpegRobustness, FrameHeaderWithoutTheScanComponentsAfterTheScanHeader) {
  const HuffTable dc = UniversalDc(), ac = UniversalAc();
  StreamWriter w;
  w.Soi();
  w.Dht(0, 0, dc);
  w.Dht(1, 0, ac);
  w.Sof(0, 8, 0, 16, {{1, 2, 2, 0}, {2, 1, 1, 0}});
  w.Sos({{1, 0, 0}, {2, 0, 0}}, 0, 63, 0, 0);
  w.Sof(0, 8, 0, 16, {{3, 1, 1, 0}});
  // Eight MDU rows of 5 flat blocks each, 520 bits: no padding is left over.
  BitWriter bits(w.bytes);
  for (int block = 0; block < 8 * 5; ++block) {
    bits.Put(dc.code[0], dc.size[0]);
    bits.Put(ac.code[0], ac.size[0]);
  }
  bits.Flush();
  ExpectRefused(w.bytes, "Number of lines never given: the stream ends without a DNL marker.");
}

// A lossless scan whose height is to come, on a table that decodes the 1 bits
// read past the end of the input: the stream ends in the middle of a byte, so
// bits are left in the buffer at every later row start, and the scan must still
// end there (it used to decode rows of 1 bits forever).
TEST(JpegRobustness, StreamEndingInsideAByteWithoutDnl) {
  HuffTable dc;  // "0" category 1, "1" category 0
  dc.bits[1] = 2;
  dc.values = {1, 0};
  dc.Build();
  StreamWriter w;
  w.Soi();
  w.Dht(0, 0, dc);
  w.Sof(3, 8, 0, 8, {{1, 1, 1, 0}});
  w.Sos({{1, 0, 0}}, 1, 0, 0, 0);
  // Row 1: a difference of +1, then 7 zeros (9 bits); row 2 gets 7 bits.
  w.bytes.insert(w.bytes.end(), {0x7F, 0xFF, 0x00});
  ExpectRefused(w.bytes, "Number of lines never given: the stream ends without a DNL marker.");
}

// A DNL read after a frame header of width 0 gave the scan an MDU width of 0,
// and the lossless decoder divided by it at the next MDU.
TEST(JpegRobustness, DnlAfterAFrameHeaderOfWidthZero) {
  StreamWriter w;
  w.Soi();
  w.Dht(0, 0, UniversalDc());
  w.Sof(3, 8, 0, 2, {{1, 1, 1, 0}});
  w.Sos({{1, 0, 0}}, 1, 0, 0, 0);
  w.Sof(3, 8, 0, 0, {{1, 1, 1, 0}});
  w.bytes.insert(w.bytes.end(), 2, 0x00);
  w.Dnl(0);
  w.bytes.insert(w.bytes.end(), 8, 0x00);
  w.Eoi();
  ExpectRefused(w.bytes, "Invalid input detected.");
}

bool HasPrefix(const std::vector<std::string>& list, const std::string& prefix) {
  for (const auto& m : list)
    if (m.compare(0, prefix.size(), prefix) == 0) return true;
  return false;
}

// The scan header's parameter checks report through the codec's handlers,
// the frame's own limits as errors and the baseline limits as warnings, and
// print nothing themselves.
TEST(JpegRobustness, ParameterChecksReportThroughTheHandlers) {
  struct Case {
    int type;
    int h;
    bool error;
    const char* routine;
    const char* what;
  };
  for (const Case c : {Case{0, 0, true, "CheckValidity", "Bad Horizontal Frequency in 0\n"},
                       Case{1, 5, false, "CheckBaseline", "Bad Horizontal Frequency in 5\n"}}) {
    SCOPED_TRACE(c.what);
    const HuffTable dc = UniversalDc(), ac = UniversalAc();
    StreamWriter w;
    w.Soi();
    w.Dht(0, 0, dc);
    w.Dht(1, 0, ac);
    w.Sof(c.type, 8, 8, 8, {{1, c.h, 1, 0}});
    w.Sos({{1, 0, 0}}, 0, 63, 0, 0);
    BitWriter bits(w.bytes);  // one flat block: DC difference 0, end of block
    bits.Put(dc.code[0], dc.size[0]);
    bits.Put(ac.code[0], ac.size[0]);
    bits.Flush();
    w.Eoi();
    Messages messages;
    testing::internal::CaptureStdout();
    const Decoded d = Decode(w.bytes);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const auto& list = c.error ? Messages::errors : Messages::warnings;
    EXPECT_TRUE(HasPrefix(list, std::string("F>jpeg_decode.cpp:R>") + c.routine + ":L>")) << Messages::All();
    EXPECT_TRUE(Messages::Has(list, c.what)) << Messages::All();
    EXPECT_EQ(d.ok, !c.error) << Messages::All();
    EXPECT_EQ(Messages::Warned("JPEG++ Mode."), !c.error);
  }
}

}  // namespace

namespace {

// A frame header before the one the scan belongs to sizes nothing: a larger
// first header once left its component sizes to the second frame, whose
// buffers then took the first frame's width (an out-of-memory with a huge one).
TEST(JpegRobustness, EarlierFrameHeaderLeavesNoComponentSizes) {
  LosslessSpec lossless;
  lossless.width = 17;
  lossless.height = 9;
  lossless.predictor = 1;
  lossless.planes = {TestPlane(17, 9, 65535, 4)};
  const std::vector<uint8_t> stream = EncodeLossless(lossless);
  const Decoded whole = Decode(stream);
  ASSERT_TRUE(whole.ok);
  size_t sof = 0;
  while (sof + 1 < stream.size() && !(stream[sof] == 0xFF && stream[sof + 1] == 0xC3)) ++sof;
  ASSERT_LT(sof + 1, stream.size());
  for (int height : {0, 3}) {
    SCOPED_TRACE(height);
    StreamWriter first;
    first.Sof(3, 16, height, 4000, {{1, 1, 1, 0}});
    std::vector<uint8_t> twice(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(sof));
    twice.insert(twice.end(), first.bytes.begin(), first.bytes.end());
    twice.insert(twice.end(), stream.begin() + static_cast<std::ptrdiff_t>(sof), stream.end());
    Messages messages;
    const Decoded d = Decode(twice);
    ASSERT_TRUE(d.ok) << Messages::All();
    EXPECT_EQ(d.width, 17);
    EXPECT_EQ(d.height, 9);
    EXPECT_EQ(d.pixels, whole.pixels);
  }
}

}  // namespace
