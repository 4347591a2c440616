// The vendor pixel decoders on hand-made streams of their codes (one row per
// code), on streams cut short or running past the image, and on larger images
// round-tripped through the encoders of the test tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/isac.h"
#include "convert/codecs/pmsct.h"
#include "convert/codecs/rice.h"
#include "fixtures/capture.h"
#include "fixtures/vendor_codec_fixtures.h"

namespace {

using namespace fixtures;

// Builds a byte vector from int literals so the cases can list bytes as plain numbers. The cast
// keeps only the low 8 bits of each value, so 0x1F3 would become 0xF3.
std::vector<uint8_t> B(std::initializer_list<int> bytes) {
  std::vector<uint8_t> v;
  for (int b : bytes) v.push_back(static_cast<uint8_t>(b));
  return v;
}

// A malloc copy, for the decoders that take over their input.
uint8_t* Owned(const std::vector<uint8_t>& bytes) {
  // Asks for at least one byte, because malloc(0) may return null. An empty input then still gives
  // a block the decoder can take over and free. The copy is skipped when there are no bytes.
  auto* p = static_cast<uint8_t*>(malloc(bytes.size() ? bytes.size() : 1));
  if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
  return p;
}
// Encoder output arrives as std::string, so its characters are copied into a vector and the vector
// overload does the rest.
uint8_t* Owned(const std::string& s) { return Owned(std::vector<uint8_t>(s.begin(), s.end())); }

// The tests read the captured messages through Count, Count_Raw and Log to check which warnings a
// decode emitted.
class Vendor_Decoders : public Message_Capture {};

// One hand-made ISAC stream with its image size x by y. Only the first out.size() samples are
// checked, and written is the value the decoder must return.
struct Isac_Case {
  const char* name;
  std::vector<uint8_t> in;
  int x, y;
  std::vector<int16_t> out;  // the first samples written
  int written;
};

TEST_F(Vendor_Decoders, IsacCodes) {
  const Isac_Case cases[] = {
      {"12-bit value, run of 3, difference", B({0xF1, 0x00, 0xE0, 0x03, 0x05}), 2, 2, {256, 256, 256, 261}, 4},
      {"negative 12-bit value writes nothing", B({0xF8, 0x00, 0x00}), 1, 1, {-2048}, 1},
      {"7F is minus one", B({0x0A, 0x7F}), 2, 1, {10, 9}, 2},
      {"40 is minus 64", B({0x0A, 0x40}), 2, 1, {10, -54}, 2},
      {"16-bit 0x8000 reads 0x7FFF", B({0xF0, 0x80, 0x00}), 1, 1, {0x7FFF}, 1},
      {"14-bit negative value", B({0xBF, 0xFF}), 1, 1, {-1}, 1},
      {"short run C2", B({0x03, 0xC2}), 3, 1, {3, 3, 3}, 3},
      {"difference wraps to 0x8000", B({0xF0, 0x7F, 0xFF, 0x01}), 2, 1, {0x7FFF, 0x7FFF}, 2},
      {"run past the image stops at its end", B({0x05, 0xDF}), 2, 2, {5, 5, 5, 5}, 4},
      {"long run past the image", B({0x05, 0xEF, 0xFF}), 2, 1, {5, 5}, 2},
  };
  for (const Isac_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The buffer holds exactly x * y samples, so a run reaching past the image must stop at its
    // end to stay inside it.
    std::vector<int16_t> out(static_cast<size_t>(c.x * c.y), 0);
    EXPECT_EQ(ISAC_Decode(nullptr, c.in.data(), out.data(), static_cast<int64_t>(c.in.size()), c.x, c.y), c.written);
    // Compares just the expected prefix. c.out must never be longer than x * y, or the iterator
    // would run past the buffer.
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + static_cast<long>(c.out.size())), c.out);
  }
  // No case may emit the end-of-data warning, not even the runs that reach past the image.
  EXPECT_EQ(Count("Reach end of data"), 0);
}

// Where the data runs out, the decoder must return the samples it wrote and report the next
// position as x and y.
TEST_F(Vendor_Decoders, IsacDataEndingEarlyReportsWhereItStopped) {
  // 10 samples of a 4 x 4 image: column 2 of row 2.
  std::vector<int16_t> out(16, -1);
  // The stop position is index 10, the one after the 10 samples written, and 2 * 4 + 2 = 10 gives
  // row 2, column 2 in a 4-wide image.
  const std::vector<uint8_t> in = B({0x0A, 0xE0, 0x09});
  EXPECT_EQ(ISAC_Decode(nullptr, in.data(), out.data(), 3, 4, 4), 10);
  // Count_Raw is given the whole message with its indentation and control bytes, while Count
  // elsewhere is given only its text.
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 Reach end of data while uncompressing ISAC (x:2, y:2)"), 1);
  // Index 9 holds the last of the 10 samples returned.
  EXPECT_EQ(out[9], 10);
  EXPECT_EQ(out[10], -1);  // nothing written past the data

  // A code whose further bytes are missing ends the data too.
  Log().clear();
  // One sample written leaves index 1 next, which in a 2-wide image is x 1, y 0, as the warning
  // reports. The log was cleared just before, so only this call's warning is counted.
  const std::vector<uint8_t> cut = B({0x01, 0xF0, 0x12});
  EXPECT_EQ(ISAC_Decode(nullptr, cut.data(), out.data(), 3, 2, 2), 1);
  EXPECT_EQ(Count("Reach end of data while uncompressing ISAC (x:1, y:0)"), 1);
}

TEST_F(Vendor_Decoders, SienetCodes) {
  // Filled with 0xEEEE so an untouched slot shows: four bytes give three samples, and slot 3 keeps
  // the fill.
  std::vector<uint16_t> out(4, 0xEEEE);
  const std::vector<uint8_t> in = B({0xB1, 0x23, 0x02, 0xFE});
  // The argument order differs from ISAC: input, its length, output, sample limit. The result is
  // the number of samples written.
  EXPECT_EQ(SIENET_Decode(in.data(), 4, out.data(), 4), 3);
  EXPECT_EQ(out, (std::vector<uint16_t>{0x123, 0x125, 0x123, 0xEEEE}));
  // An absolute code without its second byte ends the decode.
  const std::vector<uint8_t> cut = B({0x05, 0xB1});
  // Only the first, complete code is decoded, so 1 is returned.
  EXPECT_EQ(SIENET_Decode(cut.data(), 2, out.data(), 4), 1);
  // No more samples than asked for.
  EXPECT_EQ(SIENET_Decode(in.data(), 4, out.data(), 2), 2);
}

TEST_F(Vendor_Decoders, IsacAndSienetRoundTrip) {
  const int w = 37, h = 23;
  const std::vector<uint16_t> img = Vendor_Test_Image(w, h, 4096);
  // The ISAC decoder writes int16_t, so the image is copied to signed samples. Two of them are
  // given values that need wider codes.
  std::vector<int16_t> signed_img(img.begin(), img.end());
  signed_img[5] = -30000;  // a 16-bit value
  signed_img[6] = 8000;    // a 14-bit value
  const std::string isac = Isac_Encode(signed_img);
  std::vector<int16_t> out(img.size());
  EXPECT_EQ(ISAC_Decode(nullptr, reinterpret_cast<const uint8_t*>(isac.data()), out.data(),
                        static_cast<int64_t>(isac.size()), w, h),
            w * h);
  EXPECT_EQ(out, signed_img);

  // SIENET decodes unsigned samples, so the original image, without the two changed values, is
  // encoded.
  const std::string sienet = Sienet_Encode(img);
  std::vector<uint16_t> back(img.size());
  EXPECT_EQ(SIENET_Decode(reinterpret_cast<const uint8_t*>(sienet.data()), static_cast<int64_t>(sienet.size()),
                          back.data(), w * h),
            w * h);
  EXPECT_EQ(back, img);
}

TEST_F(Vendor_Decoders, RiceUnmap) {
  struct {
    uint16_t p, d, out;
  } const cases[] = {
      {100, 250, 250}, {100, 7, 96}, {0xFFF0, 40, 0xFFD7}, {100, 0, 100}, {100, 2, 101},
      {100, 1, 99},    {0, 5, 5},    {0xFFFF, 1, 0xFFFE}, {0x8000, 0, 0x8000},
  };
  // Each case gives RICE_Unmap p and d with the expected result, and the inputs are printed on a
  // failure. In the loop below, v is uint32_t so that v <= 0xFFFF can become false. A uint16_t
  // would wrap and loop forever. Steps of 97 try 676 values for each p.
  for (const auto& c : cases) EXPECT_EQ(RICE_Unmap(c.p, c.d), c.out) << c.p << " " << c.d;
  // The encoders' mapping is its inverse over the whole range.
  for (uint16_t p : {0, 1, 100, 0x7FFF, 0x8000, 0xFFF0, 0xFFFF})
    for (uint32_t v = 0; v <= 0xFFFF; v += 97) EXPECT_EQ(RICE_Unmap(p, Rice_Map(p, (uint16_t)v)), v);
}

// A Rice stream with its width and height and every expected pixel in row order.
struct Rice_Case {
  const char* name;
  std::vector<uint8_t> stream;
  int w, h;
  std::vector<uint16_t> out;
};

TEST_F(Vendor_Decoders, RiceHandMadeStreams) {
  // 2 x 2: L = 100 (12 bits), r = 2 (10), option 0 (0000), codes 0, 2, 1
  // (1, 001, 01): 0000 0110 0100 1000 0010 0101 -> 06 48 25.
  const Rice_Case cases[] = {
      {"one pixel", B({0x06, 0x40, 0x00, 0x00}), 1, 1, {100}},
      {"one pixel, 16-bit escape", B({0xFF, 0xF1, 0x23, 0x40}), 1, 1, {0x1234}},
      {"two by two", B({0x06, 0x48, 0x25, 0x00}), 2, 2, {100, 101, 99, 102}},
  };
  for (const Rice_Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The decoder allocates the result, and the test releases it with free. ASSERT_NE ends the
    // test on null before the buffer is read.
    uint16_t* out = RICE_Decode_Level(c.stream.data(), static_cast<int64_t>(c.stream.size()), c.w, c.h);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(out, out + c.w * c.h), c.out);
    free(out);
  }
  EXPECT_EQ(Count("Image may be damaged"), 0);
}

TEST_F(Vendor_Decoders, RiceZeroBlocksAndPyramidShapes) {
  // A flat 5 x 5 image: every level's differences are zero, the last level's
  // 16 in one option-15 block: 52 bits in two words.
  const std::vector<uint16_t> flat(25, 100);
  const std::string s = Rice_Encode(flat, 5, 5);
  // The comment's two words take 8 bytes, so a word here is 4 bytes, and the 52 bits are padded to
  // 64.
  EXPECT_EQ(s.size(), 8u);
  uint16_t* out = RICE_Decode_Level(reinterpret_cast<const uint8_t*>(s.data()), 8, 5, 5);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 25), flat);
  free(out);

  // The shapes cover 1-wide and 1-high strips, odd sizes and the full 16-bit range.
  struct {
    int w, h;
    uint16_t top;
  } const shapes[] = {{2, 1, 4096}, {1, 2, 4096}, {3, 3, 4096}, {17, 1, 4096}, {1, 17, 4096},
                      {5, 7, 65535}, {64, 48, 4096}, {33, 65, 65535}};
  for (const auto& c : shapes) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    std::vector<uint16_t> img = Vendor_Test_Image(c.w, c.h, c.top, 7);
    // For the full-range shapes the comma expression sets the first pixel to 0xFFFF and the last
    // to 0, so both ends of the range are coded.
    if (c.top == 65535) img[0] = 0xFFFF, img.back() = 0;
    const std::string enc = Rice_Encode(img, c.w, c.h);
    uint16_t* dec = RICE_Decode_Level(reinterpret_cast<const uint8_t*>(enc.data()),
                                      static_cast<int64_t>(enc.size()), c.w, c.h);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(dec, dec + img.size()), img);
    free(dec);
  }
  EXPECT_EQ(Count("Image may be damaged"), 0);
}

TEST_F(Vendor_Decoders, RiceShortStreamDecodesAndWarns) {
  const std::vector<uint16_t> img = Vendor_Test_Image(32, 32, 4096, 3);
  const std::string enc = Rice_Encode(img, 32, 32);
  // Half the encoded bytes: the decoder must still return a buffer and log the damage error
  // exactly once.
  const std::vector<uint8_t> half(enc.begin(), enc.begin() + static_cast<long>(enc.size() / 2));
  uint16_t* out = RICE_Decode_Level(half.data(), static_cast<int64_t>(half.size()), 32, 32);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 In decoding Lossless-RICE stream. Image may be damaged"), 1);
  free(out);
  // A stream whose length is not a whole number of words reads no byte past it.
  const std::vector<uint8_t> odd(enc.begin(), enc.begin() + 6);
  // The vector holds exactly six bytes, so the test checks only that a buffer comes back.
  out = RICE_Decode_Level(odd.data(), 6, 32, 32);
  EXPECT_NE(out, nullptr);
  free(out);
  // No pyramid without width or height (it would never reach its top).
  EXPECT_EQ(RICE_Decode_Level(half.data(), 4, 0, 4), nullptr);
  EXPECT_EQ(RICE_Decode_Level(half.data(), 4, 4, 0), nullptr);
}

TEST_F(Vendor_Decoders, PmsctRle1Codes) {
  struct {
    const char* name;
    std::vector<uint8_t> in;
    int x, y;
    std::vector<uint16_t> out;
  } const cases[] = {
      {"run of three differences", B({0xA5, 0x02, 0x07}), 3, 1, {7, 14, 21}},
      {"16-bit value then -1", B({0x5A, 0x34, 0x12, 0xFF}), 3, 1, {0x1234, 0x1233, 0}},
      {"256-byte run stops at the image", B({0xA5, 0xFF, 0x01}), 2, 2, {1, 2, 3, 4}},
      {"value bytes from a run", B({0x5A, 0xA5, 0x01, 0x34}), 1, 1, {0x3434}},
      {"cut value leaves the rest 0", B({0x01, 0x5A, 0x34}), 3, 1, {1, 0, 0}},
      {"cut run code", B({0x02, 0xA5, 0x01}), 2, 1, {2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Owned copy is handed to the decoder and not freed here. Only the returned buffer is
    // freed.
    uint16_t* out = PMSCT_RLE1_Decode(Owned(c.in), static_cast<int64_t>(c.in.size()), c.x, c.y);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint16_t>(out, out + c.x * c.y), c.out);
    free(out);
  }
  // Exactly 2 x x x y bytes: the samples themselves, not decoded.
  const std::vector<uint8_t> plain = B({0xA5, 0x02, 0x5A, 0x01});
  uint8_t* stream = Owned(plain);
  // 2 bytes * 2 * 1 = 4 equals the stream length, so the decoder must hand back the input block
  // itself. One free then releases both. The bytes A5 02 are expected to read as 0x02A5.
  uint16_t* out = PMSCT_RLE1_Decode(stream, 4, 2, 1);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(out), stream);
  EXPECT_EQ(out[0], 0x02A5);
  EXPECT_EQ(out[1], 0x015A);
  free(out);

  // An odd width of 61 checks runs that cross row ends.
  const std::vector<uint16_t> img = Vendor_Test_Image(61, 40, 4096, 11);
  const std::string enc = Pmsct_Rle1_Encode(img);
  out = PMSCT_RLE1_Decode(Owned(enc), static_cast<int64_t>(enc.size()), 61, 40);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(out, out + img.size()), img);
  free(out);
}

TEST_F(Vendor_Decoders, PmsctRgb1Codes) {
  struct {
    const char* name;
    std::vector<uint8_t> in;
    int pixels;
    std::vector<uint8_t> out;
  } const cases[] = {
      {"colour pixel then channel differences", B({0x81, 0x10, 0x20, 0x30, 0x05, 0x05, 0x05}), 2,
       B({0x10, 0x20, 0x30, 0x15, 0x25, 0x35})},
      {"grey run of two from G = 0, then FF", B({0x83, 0x02, 0xFF}), 3, B({0, 0, 0, 0, 0, 0, 255, 255, 255})},
      {"0x82 after the switch is skipped", B({0x81, 0x82, 0x10, 0x20, 0x30}), 1, B({0x10, 0x20, 0x30})},
      {"escaped 0x81 difference", B({0x82, 0x81}), 1, B({0x81, 0x81, 0x81})},
      {"0x82 alone is a difference", B({0x82, 0x01}), 2, B({0x82, 0x82, 0x82, 0x83, 0x83, 0x83})},
      {"colour back to grey", B({0x81, 1, 2, 3, 0x81, 0x40}), 2, B({1, 2, 3, 0x40, 0x40, 0x40})},
      {"command bytes inside a pixel are differences", B({0x81, 0, 0, 0, 0x05, 0x83, 0x81}), 2,
       B({0, 0, 0, 0x05, 0x83, 0x81})},
      {"run past the image stops at its end", B({0x01, 0x83, 0xFF}), 2, B({1, 1, 1, 1, 1, 1})},
      {"switch cut by the end", B({0x01, 0x81, 0x10}), 2, B({1, 1, 1, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Width c.pixels and height 1, so 3 * c.pixels output bytes are compared.
    uint8_t* out = PMSCT_RGB1_Decode(Owned(c.in), static_cast<int64_t>(c.in.size()), c.pixels, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 3 * c.pixels), c.out);
    free(out);
  }
  std::vector<uint8_t> pix;
  // The 135 x 30 grid of values below 256 becomes the bytes of a 45 x 30 RGB image, 3 * 45 = 135
  // bytes per row.
  for (uint16_t v : Vendor_Test_Image(3 * 45, 30, 256, 5)) pix.push_back(static_cast<uint8_t>(v));
  // Byte 3 * (100 + i) is the first channel of pixel 100 + i. Pixels 100 to 129 cycle through
  // 0x81, 0x82 and 0x83, the command bytes of the hand-made cases.
  for (int i = 0; i < 30; ++i) pix[static_cast<size_t>(3 * (100 + i))] = 0x81 + i % 3;  // escaped first channels
  const std::string enc = Pmsct_Rgb1_Encode(pix);
  uint8_t* out = PMSCT_RGB1_Decode(Owned(enc), static_cast<int64_t>(enc.size()), 45, 30);
  ASSERT_NE(out, nullptr);
  // The whole image must survive encoding and decoding unchanged, the escaped channels included.
  EXPECT_EQ(std::vector<uint8_t>(out, out + pix.size()), pix);
  free(out);
}

}  // namespace
