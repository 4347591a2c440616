#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/gdi_canvas.h"
#include "platform/gdi_sample.h"
#include "platform/win_gdi.h"

namespace {

using namespace gdi_test;

// The sample in a memory context: the ramp rises from black to white, each
// face's row holds text, and the picture can be written as a PNG to look at
// (BRANTHOLME_SAMPLE_PNG names the file; otherwise a temporary one is checked
// and removed).
TEST(GdiSample, ShapesRampAndThreeFacesComposeOnOneBitmap) {
  Canvas c(kSampleWidth, kSampleHeight);
  Draw_Sample(c.dc);

  const RECT& r = kSampleRamp;
  int y = (r.top + r.bottom) / 2;
  EXPECT_EQ(c.At(r.left, y), 0u);
  EXPECT_EQ(c.At(r.right - 1, y), 0xFFFFFFu);
  uint32_t previous = 0;
  for (int x = r.left; x < r.right; ++x) {
    uint32_t p = c.At(x, y);
    ASSERT_EQ(p, (p & 0xFF) * 0x010101u) << "grey at " << x;
    ASSERT_GE(p, previous) << "rising at " << x;
    previous = p;
  }
  for (const RECT& band : kSampleFaces) {
    int dark = 0;
    for (int yy = band.top; yy < band.bottom; ++yy)
      for (int xx = band.left; xx < band.right; ++xx) dark += (c.At(xx, yy) & 0xFF) < 64;
    EXPECT_GT(dark, 200) << "text in band at " << band.top;
  }
  // The clipped fill stays inside its clip (device 260..370 across).
  EXPECT_EQ(c.At(300, kSampleHeight - 1 - 65), 0xFFFF00u);
  EXPECT_NE(c.At(255, kSampleHeight - 1 - 65), 0xFFFF00u);

  const char* keep = std::getenv("BRANTHOLME_SAMPLE_PNG");
  std::string path = keep && *keep ? keep : std::string("/tmp/brantholme-gdi-sample-") + std::to_string(getpid()) + ".png";
  int w, h;
  const uint32_t* pixels;
  ASSERT_TRUE(platform::Bitmap_Pixels(c.bitmap, &w, &h, &pixels));
  ASSERT_TRUE(platform::Write_Png(path.c_str(), pixels, w, h, w));
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char magic[8] = {};
  EXPECT_EQ(std::fread(magic, 1, 8, f), 8u);
  std::fclose(f);
  EXPECT_EQ(magic[1], 'P');
  if (!(keep && *keep)) std::remove(path.c_str());
}

}  // namespace
