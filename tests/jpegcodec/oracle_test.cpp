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
