#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/reformat.h"
#include "fixtures/address_limit.h"
#include "fixtures/capture.h"

namespace {

struct Raw {
  Image_Header* ima;
  Raw(uint16_t w, uint16_t h, uint16_t store, uint8_t planes = 1) {
    ima = Vald_Image_New_Header(nullptr);
    ima->x = w;
    ima->y = h;
    ima->g2.pix_store = store;
    ima->g2.pix_plane = planes;
  }
  ~Raw() { Vald_Image_Free_Header(nullptr, ima); }
  // Runs the reformatting on a copy of `bytes`, sized exactly as expected.
  std::vector<uint8_t> Process(const std::vector<uint8_t>& bytes, size_t out_size) {
    EXPECT_EQ(static_cast<size_t>(Image_Raw_Size(ima)), bytes.size());
    auto* in = static_cast<uint8_t*>(malloc(bytes.size() ? bytes.size() : 1));
    memcpy(in, bytes.data(), bytes.size());
    uint8_t* out = Image_Read_Process(nullptr, ima, in);
    if (!out) {
      free(in);
      return {};
    }
    std::vector<uint8_t> r(out, out + out_size);
    free(out);
    return r;
  }
};

// Packs 12-bit values two to three bytes in one of the four nibble orders.
std::vector<uint8_t> Pack12(const std::vector<uint16_t>& v, int order) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < v.size(); i += 2) {
    unsigned a = v[i], b = i + 1 < v.size() ? v[i + 1] : 0;
    unsigned a2 = a >> 8, a1 = (a >> 4) & 15, a0 = a & 15, b2 = b >> 8, b1 = (b >> 4) & 15, b0 = b & 15;
    unsigned h0, l0, h1, l1, h2, l2;
    switch (order) {
      case 1: h1 = a2, l0 = a1, h0 = a0, l2 = b2, h2 = b1, l1 = b0; break;
      case 2: l1 = a2, h0 = a1, l0 = a0, h2 = b2, l2 = b1, h1 = b0; break;
      case 3: h0 = a2, l0 = a1, h1 = a0, l1 = b2, h2 = b1, l2 = b0; break;
      default: l0 = a2, h0 = a1, l1 = a0, h1 = b2, l2 = b1, h2 = b0; break;
    }
    out.push_back(static_cast<uint8_t>(h0 << 4 | l0));
    out.push_back(static_cast<uint8_t>(h1 << 4 | l1));
    if (i + 1 < v.size()) out.push_back(static_cast<uint8_t>(h2 << 4 | l2));
  }
  return out;
}

std::vector<uint16_t> Words(const std::vector<uint8_t>& b) {
  std::vector<uint16_t> w(b.size() / 2);
  memcpy(w.data(), b.data(), w.size() * 2);
  return w;
}

}  // namespace

TEST(Reformat, SubByteSamples) {
  Raw one(10, 1, 1);
  EXPECT_EQ(one.Process({0b10100101, 0b00000011}, 10), (std::vector<uint8_t>{1, 0, 1, 0, 0, 1, 0, 1, 1, 1}));
  EXPECT_EQ(one.ima->g2.pix_store, 8);
  Raw two(4, 1, 2);
  EXPECT_EQ(two.Process({0b11100100}, 4), (std::vector<uint8_t>{3, 2, 1, 0}));
  Raw four(3, 1, 4);
  EXPECT_EQ(four.Process({0xAB, 0xC0}, 3), (std::vector<uint8_t>{0xA, 0xB, 0xC}));
}

TEST(Reformat, TwelveBitNibbleOrders) {
  std::vector<uint16_t> ramp;
  for (int i = 0; i < 200; ++i) ramp.push_back(static_cast<uint16_t>(1000 + 3 * i));
  for (int order = 1; order <= 4; ++order) {
    Raw r(20, 10, 12);
    EXPECT_EQ(Words(r.Process(Pack12(ramp, order), 400)), ramp) << "order " << order;
    EXPECT_EQ(r.ima->g2.pix_store, 16);
  }
  Raw constant(4, 1, 12);
  std::vector<uint16_t> flat(4, 0x123);
  EXPECT_EQ(Words(constant.Process(Pack12(flat, 4), 8)), flat);
}

TEST(Reformat, TwelveBitSignAndShortData) {
  Raw sign(2, 1, 12);
  sign.ima->g2.pix_sign = 1;
  EXPECT_EQ(Words(sign.Process(Pack12({0x800, 0x7FF}, 4), 4)), (std::vector<uint16_t>{0xF800, 0x07FF}));
  Raw plain(2, 1, 12);
  EXPECT_EQ(Words(plain.Process(Pack12({0x800, 0x7FF}, 4), 4)), (std::vector<uint16_t>{0x0800, 0x07FF}));
  // One pixel: two bytes, less than one whole group.
  Raw single(1, 1, 12);
  EXPECT_EQ(Words(single.Process(Pack12({0xABC}, 4), 2)), (std::vector<uint16_t>{0xABC}));
  // An odd count ends inside a group.
  Raw odd(3, 1, 12);
  std::vector<uint16_t> three{0x100, 0x101, 0x102};
  EXPECT_EQ(Words(odd.Process(Pack12(three, 4), 6)), three);
}

TEST(Reformat, ByteOrderHeadsAndPlanes) {
  Raw swapped(2, 1, 16);
  swapped.ima->g2.pix_swap = 1;
  EXPECT_EQ(swapped.Process({1, 2, 3, 4}, 4), (std::vector<uint8_t>{2, 1, 4, 3}));

  Raw words(1, 1, 32);
  words.ima->g2.pix_swap = 1;
  EXPECT_EQ(words.Process({1, 2, 3, 4}, 4), (std::vector<uint8_t>{4, 3, 2, 1}));

  Raw heads(2, 1, 8);
  heads.ima->z = 2;
  heads.ima->image_head = 3;
  EXPECT_EQ(heads.Process({9, 9, 9, 1, 2, 9, 9, 9, 3, 4}, 4), (std::vector<uint8_t>{1, 2, 3, 4}));

  Raw planes(2, 1, 8, 3);
  planes.ima->g2.pix_config = 1;
  EXPECT_EQ(planes.Process({1, 2, 10, 20, 100, 200}, 6), (std::vector<uint8_t>{1, 10, 100, 2, 20, 200}));
  EXPECT_EQ(planes.ima->g2.pix_config, 0);

  Raw floats(1, 1, 32);
  floats.ima->g2.pix_type = PIX_FLOAT_IEEE;
  floats.ima->g2.pix_swap = 1;
  floats.ima->image_head = 2;
  EXPECT_EQ(floats.Process({7, 7, 1, 2, 3, 4}, 6), (std::vector<uint8_t>{7, 7, 1, 2, 3, 4}));
}

TEST(Reformat, ColourOrder) {
  struct Case {
    uint8_t planes, swap;
    std::vector<uint8_t> in, out;
  } cases[] = {
      {3, 3, {10, 20, 30}, {30, 20, 10}},
      {3, 2, {10, 20, 30}, {10, 20, 30}},
      {4, 1, {1, 2, 3, 4}, {4, 3, 2, 1}},
      {4, 2, {1, 2, 3, 4}, {2, 3, 4, 1}},
      {4, 3, {1, 2, 3, 4}, {3, 2, 1, 4}},
      {4, 0, {1, 2, 3, 0}, {1, 2, 3, 255}},  // an all-zero alpha becomes opaque
  };
  for (const Case& c : cases) {
    Raw r(1, 1, 8, c.planes);
    r.ima->g2.pix_swap = c.swap;
    EXPECT_EQ(r.Process(c.in, c.out.size()), c.out) << int(c.planes) << " planes, swap " << int(c.swap);
  }
  Raw kept(2, 1, 8, 4);
  EXPECT_EQ(kept.Process({1, 2, 3, 0, 4, 5, 6, 9}, 8), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 9}));
}

class Reformat_Errors : public Message_Capture {};

TEST_F(Reformat_Errors, UnsupportedStoreKeepsTheBuffer) {
  Raw r(2, 1, 7);
  r.ima->name = strdup("scan");
  auto* in = static_cast<uint8_t*>(malloc(2));
  EXPECT_EQ(Image_Read_Process(nullptr, r.ima, in), nullptr);
  free(in);
  EXPECT_EQ(Count("    ERROR: unsupported \"pixel store\" value (=7) !"), 1);
  EXPECT_EQ(Count("\t\t file: scan"), 1);
}

TEST(Reformat, PerImageHeadsBeforeSubByteImages) {
  // Two 4 x 3 one-bit images, each after a 2-byte head and starting on a
  // byte: 2 + 2 bytes per image. The stored size counts whole bytes per
  // image, so the reformatting reads nothing past the buffer (the sanitizer
  // build sees an overread).
  Raw heads(4, 3, 1);
  heads.ima->z = 2;
  heads.ima->image_head = 2;
  const std::vector<uint8_t> stored = {0xEE, 0xEE, 0xF0, 0xA0, 0xEE, 0xEE, 0x0F, 0x50};
  EXPECT_EQ(Image_Raw_Size(heads.ima), 8);
  const std::vector<uint8_t> pixels = heads.Process(stored, 24);
  ASSERT_EQ(pixels.size(), 24u);
  for (uint8_t v : pixels) EXPECT_LE(v, 1);
}

namespace {

// Before: the buffer given was released once the per-image heads had been
// dropped, and a later allocation that failed (the unpacking of 12-bit
// samples) returned none, after which the caller released the same buffer
// again. Now the buffer stays the caller's, as it was given, until the end.
class Reformat_Memory : public Message_Capture {};

TEST_F(Reformat_Memory, AFailureLeavesTheBufferToTheCaller) {
#ifdef BRANTHOLME_ADDRESS_SANITIZER
  GTEST_SKIP() << "address space limits and the address sanitizer do not mix";
#else
  auto run = [] {
    // Two images of 2048 x 2048 12-bit samples behind heads of 1 KiB: 12 MiB
    // without the heads, 16 MiB unpacked.
    Raw raw(2048, 2048, 12);
    raw.ima->z = 2;
    raw.ima->image_head = 1024;
    const size_t given = static_cast<size_t>(Image_Raw_Size(raw.ima));
    auto* in = static_cast<uint8_t*>(malloc(given));
    if (!in) _exit(2);
    memset(in, 0x5A, given);
    // Room for the images without their heads, not for their unpacked copy
    // beside them.
    if (!fixtures::Limit_Address_Space(rlim_t{14} << 20)) _exit(2);
    const bool refused = Image_Read_Process(nullptr, raw.ima, in) == nullptr;
    const bool intact = in[0] == 0x5A && in[given - 1] == 0x5A && raw.ima->g2.pix_store == 12;
    free(in);  // the caller's to release
    _exit(refused && intact && Count("memory error") == 1 ? 0 : 1);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
