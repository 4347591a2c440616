// DICOM RLE: frames packed here from known pixels decode back to them, in
// every layout of segments; damaged headers and segments stay inside the
// frame and fail or report as the record needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/codecs/nema_decoders.h"
#include "convert/codecs/nema_rle.h"
#include "convert/core/header_copy.h"
#include "convert/dicom/nema_reader.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = (uint8_t)(v >> (8 * k));
}

Bytes Frame(const std::vector<Bytes>& segments, bool big_endian = false, int count = -1) {
  return Rle_Frame(segments, big_endian, count);
}

Bytes Frame_Of(const Bytes& pixels, int bpp, bool big_endian = false) { return Rle_Frame_Of(pixels, bpp, big_endian); }

// Pixels with runs and with changes from byte to byte.
Bytes Pixels(size_t n, int seed) {
  Bytes b(n);
  for (size_t k = 0; k < n; ++k) b[k] = (uint8_t)(k % 37 < 20 ? seed : k * 13 + seed);
  return b;
}

// Samples of `width` bytes, most significant first, in the machine's order.
Bytes Machine_Order(Bytes samples, int width) {
  if constexpr (std::endian::native == std::endian::little)
    for (size_t i = 0; i + (size_t)width <= samples.size(); i += (size_t)width)
      std::reverse(samples.begin() + (long)i, samples.begin() + (long)i + width);
  return samples;
}

class Rle : public Message_Capture {
 protected:
  Image_Header* ima_ = nullptr;
  void Free_Record() {
    if (!ima_) return;
    NEMA_Storage_Free(static_cast<Storage_NEMA*>(ima_->g2.storage));
    ima_->g2.storage = nullptr;
    Vald_Image_Free_Header(nullptr, ima_);
    ima_ = nullptr;
  }
  void TearDown() override {
    Free_Record();
    Message_Capture::TearDown();
  }
  // A record of `frames` frames, whose table entries lie one after the other.
  Image_Header* Record(int x, int y, int store, int planes, const std::vector<Bytes>& frames) {
    Free_Record();
    Log().clear();
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->x = (uint16_t)x;
    ima_->y = (uint16_t)y;
    ima_->z = 1;
    ima_->t = (uint16_t)frames.size();
    ima_->g2.pix_store = (uint16_t)store;
    ima_->g2.pix_plane = (uint8_t)planes;
    ima_->g2.pix_type = store == 8 ? 2 : 4;
    ima_->flags |= IMA_BYTE_ORDER_KNOWN;
    auto* t = NEMA_Storage_New(nullptr, (int32_t)frames.size());
    int32_t at = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      t->file_offset[i] = 1000 + at;
      t->image_offset[i] = at;
      t->image_size[i] = (int32_t)frames[i].size();
      at += (int32_t)frames[i].size();
    }
    t->count = (int32_t)frames.size();
    ima_->g2.storage = t;
    return ima_;
  }
  // The record's data gathered into a buffer it takes over; the result as bytes.
  Bytes Decode(const std::vector<Bytes>& frames, bool* ok = nullptr) {
    Bytes all;
    for (const Bytes& f : frames) all.insert(all.end(), f.begin(), f.end());
    auto* data = static_cast<uint8_t*>(malloc(all.size()));
    memcpy(data, all.data(), all.size());
    uint8_t* out = NEMA_Decompress_RLE(nullptr, ima_, data, (int32_t)all.size());
    if (ok) *ok = out != nullptr;
    Bytes r;
    if (out) r.assign(out, out + (size_t)ima_->x * ima_->y * ima_->z * ima_->t * ima_->g2.pix_plane * ima_->g2.pix_store / 8);
    free(out);
    return r;
  }
};

TEST_F(Rle, SegmentsGiveTheBytesOfEachPixelSideBySide) {
  struct Case {
    const char* name;
    int store, planes;
    bool big_endian;
  } cases[] = {{"8-bit grey", 8, 1, false},  {"16-bit grey", 16, 1, false}, {"8-bit RGB", 8, 3, false},
               {"16-bit RGB", 16, 3, false}, {"32-bit grey", 32, 1, false}, {"big-endian header", 16, 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int bpp = c.store / 8 * c.planes;
    const Bytes pixels = Pixels((size_t)23 * 17 * bpp, 5);
    Record(23, 17, c.store, c.planes, {Frame_Of(pixels, bpp, c.big_endian)});
    if (c.big_endian) ima_->NEMA_transfert |= 1;
    bool ok = false;
    EXPECT_EQ(Decode({Frame_Of(pixels, bpp, c.big_endian)}, &ok), Machine_Order(pixels, c.store / 8));
    EXPECT_TRUE(ok);
    EXPECT_NE(ima_->flags & IMA_BYTE_ORDER_KNOWN, 0u);
  }
}

TEST_F(Rle, ControlBytesOfEveryKind) {
  // 256 pixels: a no-op, a literal run of 128, a no-op, a replicate run of 128.
  Bytes seg = {0x80, 127};
  for (int k = 0; k < 128; ++k) seg.push_back((uint8_t)k);
  seg.insert(seg.end(), {0x80, 0x81, 0xEE});
  Bytes out(256, 0);
  const Bytes frame = Frame({seg});
  EXPECT_EQ(NEMA_Decompress_RLE_2(nullptr, 0, out.data(), frame.data(), 16, 16, 1, (int32_t)frame.size()),
            (int32_t)seg.size());
  for (int k = 0; k < 128; ++k) EXPECT_EQ(out[k], k);
  for (int k = 128; k < 256; ++k) EXPECT_EQ(out[k], 0xEE);
  EXPECT_EQ(Log().size(), 0u);
}

TEST_F(Rle, RunsPastTheFrameAreCut) {
  // A replicate run of 128 into a plane of 10 bytes writes 10.
  Bytes out(11, 0x55);
  const Bytes frame = Frame({{0x81, 0x07}});
  EXPECT_GT(NEMA_Decompress_RLE_2(nullptr, 0, out.data(), frame.data(), 5, 2, 1, (int32_t)frame.size()), 0);
  EXPECT_EQ(out, Bytes({7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 0x55}));
}

TEST_F(Rle, WrongSegmentCountsFailTheFrame) {
  struct Case {
    const char* name;
    Bytes frame;
    int bpp;
    const char* message;
  } cases[] = {
      {"two for one byte", Frame({{0x00, 1}, {0x00, 2}}), 1,
       "number of segment (2) != image depth (1) in NEMA_Decompress_RLE_2()"},
      {"sixteen", Frame({}, false, 16), 16, "number of segment (16) outside 1 to 15 in NEMA_Decompress_RLE_2()"},
      {"none", Frame({}, false, 0), 0, "number of segment (0) outside 1 to 15"},
      {"header cut", Bytes(40, 0), 1, "Attempting to read past end of buffer!  in NEMA_Decompress_RLE_2()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    Bytes out(64, 0);
    EXPECT_EQ(NEMA_Decompress_RLE_2(nullptr, 0, out.data(), c.frame.data(), 2, 2, c.bpp, (int32_t)c.frame.size()), 0);
    EXPECT_EQ(Count(c.message), 1);
  }
}

TEST_F(Rle, SegmentOffsetsAreCheckedAgainstTheFrame) {
  Bytes out(4, 0xAA);
  // First segment at 8 (inside the header) or past the frame: nothing decodes.
  for (uint32_t bad : {8u, 4000u}) {
    SCOPED_TRACE(bad);
    Log().clear();
    Bytes frame = Frame({{0x03, 1, 2, 3, 4}});
    Put32(frame, 4, bad);
    EXPECT_EQ(NEMA_Decompress_RLE_2(nullptr, 0, out.data(), frame.data(), 2, 2, 1, (int32_t)frame.size()), 0);
    EXPECT_EQ(Count("Attempting to read past end of buffer!"), 1);
  }
  // A second segment past the frame is reported; the first still decodes.
  Log().clear();
  Bytes two(8, 0);
  Bytes frame = Frame({{0x03, 1, 2, 3, 4}, {0x03, 5, 6, 7, 8}});
  Put32(frame, 8, 9999);
  EXPECT_GT(NEMA_Decompress_RLE_2(nullptr, 0, two.data(), frame.data(), 2, 2, 2, (int32_t)frame.size()), 0);
  EXPECT_EQ(two, Bytes({1, 0, 2, 0, 3, 0, 4, 0}));
  EXPECT_EQ(Count("Attempting to read past end of buffer!"), 1);
}

TEST_F(Rle, ASegmentEndsWhereTheNextBegins) {
  // Segment 0 claims 4 literal bytes but holds 2 before segment 1 starts:
  // it stops there and segment 1 decodes from its own start.
  Bytes frame = Frame({{0x03, 1, 2}, {0x03, 5, 6, 7, 8}});
  Bytes out(8, 0);
  EXPECT_GT(NEMA_Decompress_RLE_2(nullptr, 0, out.data(), frame.data(), 2, 2, 2, (int32_t)frame.size()), 0);
  EXPECT_EQ(out, Bytes({0, 5, 0, 6, 0, 7, 0, 8}));
  EXPECT_EQ(Count("Attempting to read past end of buffer!"), 1);
}

TEST_F(Rle, FramesComeFromTheirTableEntries) {
  const Bytes p0 = Pixels(8 * 8, 1), p1 = Pixels(8 * 8, 90), p2 = Pixels(8 * 8, 200);
  const std::vector<Bytes> frames = {Frame_Of(p0, 1), Frame_Of(p1, 1), Frame_Of(p2, 1)};
  Record(8, 8, 8, 1, frames);
  Bytes expected = p0;
  expected.insert(expected.end(), p1.begin(), p1.end());
  expected.insert(expected.end(), p2.begin(), p2.end());
  EXPECT_EQ(Decode(frames), expected);
}

TEST_F(Rle, TableEntriesOutsideTheDataFailOrAreCut) {
  const Bytes p0 = Pixels(8 * 8, 1), p1 = Pixels(8 * 8, 2);
  const std::vector<Bytes> frames = {Frame_Of(p0, 1), Frame_Of(p1, 1)};
  auto table = [&]() { return static_cast<Storage_NEMA*>(ima_->g2.storage); };
  // The last frame's length past the data is cut to the data.
  Record(8, 8, 8, 1, frames);
  table()->image_size[1] += 5000;
  Bytes both = p0;
  both.insert(both.end(), p1.begin(), p1.end());
  EXPECT_EQ(Decode(frames), both);
  // A frame starting past the data fails the record.
  Record(8, 8, 8, 1, frames);
  table()->image_offset[1] = 100000;
  bool ok = true;
  Decode(frames, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Count("RLE decompression failed!"), 1);
  // A table with more entries than the record's frames decodes the frames.
  Record(8, 8, 8, 1, frames);
  ima_->t = 1;
  EXPECT_EQ(Decode(frames), p0);
}

TEST_F(Rle, SegmentCountErrorLeavesTheRecordWithoutPixels) {
  const std::vector<Bytes> frames = {Frame({{0x00, 1}, {0x00, 2}})};
  Record(1, 1, 8, 1, frames);
  bool ok = true;
  Decode(frames, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(Count("number of segment (2) != image depth (1)"), 1);
  EXPECT_EQ(Count("RLE decompression failed!"), 1);
}

// The segments give a sample's bytes most significant first; the record
// holds them in the machine's order, whatever its kind or the byte order the
// header gave, and says the order is known.
TEST_F(Rle, MultiByteSamplesComeInTheMachinesOrder) {
  const Bytes pixels = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  struct Case {
    int type, store;
    uint8_t swap;
  } cases[] = {{180, 16, 0}, {180, 16, 1}, {4, 16, 0}, {4, 16, 1}, {8, 32, 0}, {9, 32, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.swap ? " swapped" : ""));
    const std::vector<Bytes> frames = {Frame_Of(pixels, c.store / 8)};
    Record(c.store == 16 ? 2 : 1, 2, c.store, 1, frames);
    ima_->g2.pix_type = (uint8_t)c.type;
    ima_->g2.pix_swap = c.swap;
    ima_->flags = 0;
    EXPECT_EQ(Decode(frames), Machine_Order(pixels, c.store / 8));
    EXPECT_EQ(ima_->g2.pix_swap, 0);
    EXPECT_NE(ima_->flags & IMA_BYTE_ORDER_KNOWN, 0u);
  }
}

}  // namespace
