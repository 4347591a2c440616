/*
 * Tests the image readers. One part is the IGB text header: key:value tokens ended by a form feed,
 * or by a line count taken from "sup:". Another is pixel loading, which moves each pixel's first
 * byte to its end. A third is TARGA files, picked by a lower-case ".tga" suffix, whose rows are
 * flipped and which get an alpha byte when the file has none. Also covered are failure reports
 * through Error_Callback, an RGB and HLS round trip, and a sweep over every truncation of three
 * sample files.
 */
#include "util/igb_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/igb_tga_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/message.h"

namespace {

using fixtures::WriteIgb;
using fixtures::WriteTga;

// Captures reports for one scope. seen is static so the captureless lambda can reach it while
// still converting to the plain function pointer Error_Callback holds. The destructor removes the
// callback and turns tracing off again.
struct Messages {
  static inline std::vector<std::string> seen;
  Messages() {
    seen.clear();
    Trace_Mode = 1;
    Error_Callback = [](HWND, uint32_t, const char* text) -> int32_t {
      seen.emplace_back(text);
      return 1;
    };
  }
  ~Messages() {
    Error_Callback = nullptr;
    Trace_Mode = 0;
  }
};

// Frees the pixel buffer when the case ends, including on an early ASSERT.
struct Image {
  IGB_Image i{};
  ~Image() { IGB_Free_Image(&i); }
};

TEST(IgbImage, HeaderForms) {
  Temp_Dir dir;
  struct Case {
    const char* header;
    int x, y, type;
    int size;  // 0: refused
  } cases[] = {
      {"X:64, Y:32; Type:RGBA\n\f", 64, 32, 4, 23},
      {"x:2 y:3 type:rgb\f", 2, 3, 4, 17},
      {"x:2 y:3 type:dou\r\n\f", 2, 3, 8, 19},
      {"x:2 y:3 type:short # a comment: here\n* note\f", 2, 3, 2, 44},
      {"x:2 y:3 type:byte type:zzz\f", 2, 3, 1, 27},      // unknown type keywords change nothing
      {"sup:2 x:1 y:1 type:char\n\n\n\n\n\n\n\n\n\n", 1, 1, 1, 33},  // 10 lines
      {"sup:2 x:1 y:1\ntype:char\f\n\n\n\n\n\n\n\n\n", 1, 1, 1, 24},  // the form feed comes first
      {"x:2 y:3 type:int\f", 0, 0, 0, 0},
      {"x:2 y:3\f", 0, 0, 0, 0},
      {"x:2 y:3 type:byte junk\f", 0, 0, 0, 0},           // token without ':'
      {"x:2 y:3 type:byte\n", 0, 0, 0, 0},                // no form feed, no sup: runs into the end
      {"x:0 y:3 type:byte\f", 0, 0, 0, 0},
      {"x:-2 y:3 type:byte\f", 0, 0, 0, 0},
      {"x:40000 y:3 type:byte\f", 0, 0, 0, 0},            // does not fit 16 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Temp_Dir::Write(dir / "h.igb", c.header);
    Image image;
    // The result is the header's byte length, for example 17 for "x:2 y:3 type:rgb\f", and 0 when
    // refused. The rgb and rgba keywords both give type 4. Text after "#" up to the line end and a
    // line starting with "*" are skipped. With "sup:2" the header runs ten lines unless a form
    // feed comes first.
    EXPECT_EQ(IGB_Read_Image_Header((dir / "h.igb").c_str(), &image.i), c.size);
    if (c.size) {
      EXPECT_EQ(image.i.x, c.x);
      EXPECT_EQ(image.i.y, c.y);
      EXPECT_EQ(image.i.type, c.type);
    }
  }
  Image image;
  // 62 spaces, 18 characters of tokens and the form feed make an 81-byte line, which is refused.
  // Without one space the line is 80 bytes and is accepted.
  std::string line_of_80 = std::string(62, ' ') + "x:1 y:1 type:byte " + "\f";
  Temp_Dir::Write(dir / "h.igb", line_of_80);
  EXPECT_EQ(IGB_Read_Image_Header((dir / "h.igb").c_str(), &image.i), 0);
  Temp_Dir::Write(dir / "h.igb", line_of_80.substr(1));
  EXPECT_EQ(IGB_Read_Image_Header((dir / "h.igb").c_str(), &image.i), 80);
}

TEST(IgbImage, ReadsPixelsAndTurnsArgbIntoRgba) {
  Temp_Dir dir;
  std::vector<uint8_t> pixels;
  // Each pixel is written as 10, 20, 30, 40+i and read back as 20, 30, 40+i, 10. The last byte of
  // the sixth pixel, data[23], is therefore 10.
  for (int i = 0; i < 2 * 3; ++i) pixels.insert(pixels.end(), {10, 20, 30, static_cast<uint8_t>(40 + i)});
  Temp_Dir::Write(dir / "a.igb", WriteIgb("x:2 y:3 type:rgba\f", pixels));
  Image image;
  ASSERT_EQ(IGB_Read_Image((dir / "a.igb").c_str(), &image.i), 1);
  EXPECT_EQ(image.i.x, 2);
  EXPECT_EQ(image.i.y, 3);
  ASSERT_NE(image.i.data, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(image.i.data, image.i.data + 8), (std::vector<uint8_t>{20, 30, 40, 10, 20, 30, 41, 10}));
  EXPECT_EQ(image.i.data[23], 10);

  // A path ending in ".TGA" is not a TARGA file.
  Temp_Dir::Write(dir / "b.TGA", WriteIgb("x:1 y:2 type:short\f", {1, 2, 3, 4}));
  Image upper;
  ASSERT_EQ(IGB_Read_Image((dir / "b.TGA").c_str(), &upper.i), 1);
  EXPECT_EQ(std::vector<uint8_t>(upper.i.data, upper.i.data + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(IgbImage, ReadFailures) {
  Temp_Dir dir;
  {
    Messages messages;
    // A 2 x 2 rgba image needs 16 bytes and only 15 are present. The read fails, no buffer is
    // kept, and four lines are reported, the third naming the file.
    Temp_Dir::Write(dir / "short.igb", WriteIgb("x:2 y:2 type:rgba\f", std::vector<uint8_t>(15)));
    Image image;
    EXPECT_EQ(IGB_Read_Image((dir / "short.igb").c_str(), &image.i), 0);
    EXPECT_EQ(image.i.data, nullptr);
    ASSERT_EQ(messages.seen.size(), 4u);
    EXPECT_EQ(messages.seen[0], "WARNING: in IGB_Read_Image()");
    EXPECT_EQ(messages.seen[1].rfind("File:igb_image.cpp Line:", 0), 0u);
    EXPECT_EQ(messages.seen[2], "while reading (" + (dir / "short.igb") + ")");
  }
  {
    // A huge declared size in a small file is refused before any buffer is taken.
    Messages messages;
    Temp_Dir::Write(dir / "huge.igb", WriteIgb("x:32767 y:32767 type:d_complex\f", std::vector<uint8_t>(64)));
    Image image;
    EXPECT_EQ(IGB_Read_Image((dir / "huge.igb").c_str(), &image.i), 0);
    ASSERT_EQ(messages.seen.size(), 4u);
    EXPECT_EQ(messages.seen[2], "while reading (" + (dir / "huge.igb") + ")");
  }
  {
    Messages messages;
    // A header refused outright gives three lines, the last naming the call and the file.
    Temp_Dir::Write(dir / "bad.igb", "x:2 y:2 type:int\f");
    Image image;
    EXPECT_EQ(IGB_Read_Image((dir / "bad.igb").c_str(), &image.i), 0);
    ASSERT_EQ(messages.seen.size(), 3u);
    EXPECT_EQ(messages.seen[2], "IGB_Read_Image(" + (dir / "bad.igb") + ") failed");
  }
  {
    Messages messages;
    Image image;
    // A missing file reports the warning, the open failure and the system text.
    EXPECT_EQ(IGB_Read_Image_Header((dir / "missing.igb").c_str(), &image.i), 0);
    ASSERT_EQ(messages.seen.size(), 3u);
    EXPECT_EQ(messages.seen[0], "WARNING: in IGB_Read_Header()");
    EXPECT_EQ(messages.seen[1], "Unable to open (" + (dir / "missing.igb") + ")");
    EXPECT_EQ(messages.seen[2], "No such file or directory");
  }
}

TEST(TgaImage, RowsTurnOverAndAlphaIsMade) {
  Temp_Dir dir;
  // 2 x 2, 24 bits: file row 0 (bottom of the picture) first.
  std::vector<uint8_t> rgb = {0, 0, 0, 0, 0, 1, /* row 1: */ 7, 8, 9, 4, 5, 6};
  Temp_Dir::Write(dir / "a.tga", WriteTga(2, 2, 24, rgb));
  Image image;
  ASSERT_EQ(IGB_Read_Image((dir / "a.tga").c_str(), &image.i), 1);
  EXPECT_EQ(image.i.x, 2);
  EXPECT_EQ(image.i.y, 2);
  EXPECT_EQ(image.i.type, 4);
  // File row 1 becomes the first output row. Alpha is 255 for each pixel except pure black (0, 0,
  // 0), which gets 0, while (0, 0, 1) still gets 255.
  EXPECT_EQ(std::vector<uint8_t>(image.i.data, image.i.data + 16),
            (std::vector<uint8_t>{7, 8, 9, 255, 4, 5, 6, 255, 0, 0, 0, 0, 0, 0, 1, 255}));

  std::vector<uint8_t> rgba = {1, 2, 3, 4, /* row 1: */ 5, 6, 7, 8};
  Temp_Dir::Write(dir / "b.tga", WriteTga(1, 2, 32, rgba));
  Image image32;
  ASSERT_EQ(TGA_Read_Image((dir / "b.tga").c_str(), &image32.i), 1);
  // With 32 bits the rows are swapped and the file's own alpha bytes are kept.
  EXPECT_EQ(std::vector<uint8_t>(image32.i.data, image32.i.data + 8), (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4}));
}

TEST(TgaImage, Failures) {
  Temp_Dir dir;
  struct Case {
    std::string bytes;
    std::string last_message;
  } cases[] = {
      {WriteTga(2, 2, 24, std::vector<uint8_t>(11)), "End of File while reading: (11 /vs/ 12) (%p)"},
      {WriteTga(2, 2, 24, {}).substr(0, 10), "End of File while reading: (10 /vs/ 18) (%p)"},
      {WriteTga(20000, 20000, 32, std::vector<uint8_t>(16)), "End of File while reading: (16 /vs/ 1600000000) (%p)"},
      {WriteTga(2, 2, 16, std::vector<uint8_t>(8)), "%p should be TARGA"},
      {WriteTga(0, 2, 24, {}), "%p should be TARGA"},
      {WriteTga(40000, 1, 24, std::vector<uint8_t>(120000)), "%p should be TARGA"},
  };
  const std::string path = dir / "f.tga";
  for (const Case& c : cases) {
    Messages messages;
    Temp_Dir::Write(path, c.bytes);
    Image image;
    EXPECT_EQ(TGA_Read_Image(path.c_str(), &image.i), 0);
    EXPECT_EQ(image.i.data, nullptr);
    std::string want = c.last_message;
    // "%p" in each expected message stands for the file's path.
    want.replace(want.find("%p"), 2, path);
    ASSERT_FALSE(messages.seen.empty());
    EXPECT_EQ(messages.seen.back(), want);
  }
  Messages messages;
  Image image;
  // A missing file gives three lines, the last naming fopen.
  EXPECT_EQ(TGA_Read_Image((dir / "none.tga").c_str(), &image.i), 0);
  ASSERT_EQ(messages.seen.size(), 3u);
  EXPECT_EQ(messages.seen[2], "fopen(" + (dir / "none.tga") + ") failed");
}

TEST(Color, HlsRoundTrip) {
  struct Case {
    float r, g, b, h, l, s;
  } cases[] = {
      {1, 0, 0, 0, 0.5f, 1},      {0, 1, 0, 1.0f / 3, 0.5f, 1}, {0, 0, 1, 2.0f / 3, 0.5f, 1},
      {0.5f, 0.5f, 0.5f, 0, 0.5f, 0}, {1, 0.5f, 0.5f, 0, 0.75f, 1}, {0.2f, 0.4f, 0.3f, 5.0f / 12, 0.3f, 1.0f / 3},
  };
  for (const Case& c : cases) {
    float h, l, s, r, g, b;
    // Hue is a fraction of a turn, so green is 1/3, and a gray has hue and saturation 0. Trace for
    // (0.2, 0.4, 0.3): max 0.4 and min 0.2 give l = 0.3 and s = 0.2 / 0.6 = 1/3. Green is the
    // largest channel, so (b - r) / 0.2 = 0.5, plus 2 gives 2.5, and divided by 6 that is 5/12.
    Color_RGB_To_HLS(c.r, c.g, c.b, &h, &l, &s);
    EXPECT_NEAR(h, c.h, 1e-6);
    EXPECT_NEAR(l, c.l, 1e-6);
    EXPECT_NEAR(s, c.s, 1e-6);
    Color_HLS_To_RGB(h, l, s, &r, &g, &b);
    EXPECT_NEAR(r, c.r, 1e-6);
    EXPECT_NEAR(g, c.g, 1e-6);
    EXPECT_NEAR(b, c.b, 1e-6);
  }
}

TEST(IgbImage, EveryTruncatedFileFails) {
  Temp_Dir dir;
  std::vector<uint8_t> pixels(3 * 2 * 4);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  const std::string files[] = {WriteIgb("x:3 y:2\ntype:rgba\f", pixels), WriteTga(3, 2, 32, pixels),
                               WriteTga(3, 2, 24, std::vector<uint8_t>(pixels.begin(), pixels.begin() + 18))};
  const char* names[] = {"t.igb", "t.tga", "u.tga"};
  for (int f = 0; f < 3; ++f) {
    const std::string path = dir / names[f];
    // Every prefix from empty to whole is tried. Only the whole file reads with 1 and keeps a
    // buffer, so no cut point may pass as a complete image.
    for (size_t n = 0; n <= files[f].size(); ++n) {
      Temp_Dir::Write(path, files[f].substr(0, n));
      Image image;
      const int whole = n == files[f].size();
      ASSERT_EQ(IGB_Read_Image(path.c_str(), &image.i), whole) << names[f] << " cut at " << n;
      EXPECT_EQ(image.i.data != nullptr, whole == 1);
    }
  }
}

}  // namespace
