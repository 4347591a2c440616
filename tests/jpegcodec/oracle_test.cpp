// Streams made by libjpeg-turbo decode to within a few levels of its own decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fixtures/picture_fixtures.h"
#include "support.h"

using namespace jpegtest;

namespace {

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return jpegtest::Compare(a.size(), [&](size_t i) { return a[i]; }, [&](size_t i) { return b[i]; });
}

TEST(JpegOracle, GreyBaselineMatchesLibjpeg) {
  struct Size {
    int width, height;
  } sizes[] = {{13, 13}, {17, 9}, {64, 48}, {100, 75}};
  int worst = 0;
  for (const Size& size : sizes) {
    const std::vector<uint8_t> picture = ToBytes(TestPlane(size.width, size.height, 255, size.width * 7u));
    for (int quality : {30, 75, 95, 100}) {
      for (int restart : {0, 3}) {
        const std::vector<uint8_t> stream = fixtures::WriteJpeg(size.width, size.height, 1, picture, quality, restart);
        int w = 0, h = 0, c = 0;
        const std::vector<uint8_t> expected = LibjpegDecode(stream, &w, &h, &c);
        Messages messages;
        const Decoded d = Decode(stream);
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " q" << quality << " r" << restart);
        ASSERT_TRUE(d.ok) << Messages::All();
        EXPECT_EQ(d.width, w);
        EXPECT_EQ(d.height, h);
        EXPECT_EQ(d.components, 1);
        ASSERT_EQ(d.pixels.size(), expected.size());
        const Difference diff = Compare(d.pixels, expected);
        EXPECT_LE(diff.worst, 2);
        worst = std::max(worst, diff.worst);
        EXPECT_TRUE(Messages::warnings.empty()) << Messages::All();
      }
    }
  }
  std::printf("grey baseline against libjpeg-turbo: largest difference %d\n", worst);
}

TEST(JpegOracle, ColourBaselineMatchesLibjpeg) {
  // The codec turns YCbCr into RGB with truncation; libjpeg-turbo rounds. The
  // codec stretches each chroma plane over the picture, which for sizes of
  // whole MDUs is the replication of libjpeg-turbo's non-fancy upsampling.
  struct Sampling {
    int h, v, tolerance;
  } samplings[] = {{1, 1, 4}, {2, 1, 4}, {2, 2, 4}};
  for (const Sampling& s : samplings) {
    const int width = 48, height = 32;
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int c = 0; c < 3; ++c) {
      const Plane p = TestPlane(width, height, 255, 20u + static_cast<unsigned>(c));
      for (size_t i = 0; i < p.samples.size(); ++i) rgb[i * 3 + c] = static_cast<uint8_t>(p.samples[i]);
    }
    const std::vector<uint8_t> stream = fixtures::WriteJpeg(width, height, 3, rgb, 90, 0, s.h, s.v);
    int w = 0, h = 0, c = 0;
    const std::vector<uint8_t> expected = LibjpegDecode(stream, &w, &h, &c);
    const Decoded d = Decode(stream);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.components, 3);
    ASSERT_EQ(d.pixels.size(), expected.size());
    const Difference diff = Compare(d.pixels, expected);
    std::printf("colour %dx%d sampling: largest difference %d, mean %.3f\n", s.h, s.v, diff.worst, diff.mean);
    EXPECT_LE(diff.worst, s.tolerance);
    EXPECT_LT(diff.mean, 1.0);
  }
}

}  // namespace

namespace {

// The stream with `count` fill bytes 0xFF before every marker after SOI: in
// the header, behind the scan header and among the entropy-coded data.
std::vector<uint8_t> WithFillBytes(const std::vector<uint8_t>& s, int count) {
  std::vector<uint8_t> out(s.begin(), s.begin() + 2);
  const std::vector<uint8_t> fill(static_cast<size_t>(count), 0xFF);
  size_t at = 2;
  bool in_scan = false;
  while (at + 1 < s.size()) {
    const bool marker = s[at] == 0xFF && s[at + 1] != 0 && s[at + 1] != 0xFF;
    if (!marker || (in_scan && s[at + 1] < 0xD0)) {
      out.push_back(s[at++]);
      continue;
    }
    const int code = s[at + 1];
    out.insert(out.end(), fill.begin(), fill.end());
    size_t end = at + 2;
    if (code < 0xD0 || code > 0xD9) end += static_cast<size_t>(s[at + 2] << 8 | s[at + 3]);
    out.insert(out.end(), s.begin() + static_cast<long>(at), s.begin() + static_cast<long>(end));
    in_scan = code == 0xDA || (in_scan && code >= 0xD0 && code <= 0xD7);
    at = end;
  }
  out.insert(out.end(), s.begin() + static_cast<long>(at), s.end());
  return out;
}

// Any run of fill bytes may come before a marker: headers, restart markers
// and the end marker are read behind them, as libjpeg-turbo reads them.
TEST(JpegOracle, FillBytesBeforeMarkers) {
  const std::vector<uint8_t> picture = ToBytes(TestPlane(40, 24, 255, 11u));
  const std::vector<uint8_t> stream = fixtures::WriteJpeg(40, 24, 1, picture, 80, 2);
  const Decoded plain = Decode(stream);
  ASSERT_TRUE(plain.ok);
  for (int count : {1, 2, 7}) {
    SCOPED_TRACE(count);
    const std::vector<uint8_t> filled = WithFillBytes(stream, count);
    ASSERT_GT(filled.size(), stream.size() + 8u * count);
    int w = 0, h = 0, c = 0;
    const std::vector<uint8_t> expected = LibjpegDecode(filled, &w, &h, &c);
    ASSERT_EQ(expected.size(), picture.size());
    Messages messages;
    const Decoded d = Decode(filled);
    ASSERT_TRUE(d.ok) << Messages::All();
    EXPECT_EQ(d.pixels, plain.pixels);
    EXPECT_LE(Compare(d.pixels, expected).worst, 2);
    EXPECT_TRUE(Messages::warnings.empty()) << Messages::All();
  }
}

}  // namespace
