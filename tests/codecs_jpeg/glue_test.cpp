// JPEG frames of DICOM pixel data: which decoder takes a frame of each
// coding, what each glue does to the record, and where frames are found in
// the pixel data (frame table, offset table) and how bad tables fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs_jpeg/lossless_writer.h"
#include "convert/codecs/nema_decoders.h"
#include "convert/core/header_copy.h"
#include "convert/dicom/nema_reader.h"
#include "dicom/capture.h"
#include "fixtures/picture_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A baseline JPEG of smooth samples, grey or RGB, that comes back within a
// few levels at quality 95.
Bytes Baseline(int width, int height, int components, std::vector<uint8_t>* source) {
  source->resize((size_t)width * height * components);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) (*source)[((size_t)y * width + x) * components + c] = (uint8_t)(x + 2 * y + 60 * c);
  return fixtures::WriteJpeg(width, height, components, *source, 95, 0, 1, 1);
}

int Worst(const uint8_t* a, const std::vector<uint8_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < b.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

class Glue : public Message_Capture {
 protected:
  Image_Header* ima_ = nullptr;
  void SetUp() override {
    Message_Capture::SetUp();
    ima_ = Vald_Image_New_Header(nullptr);
  }
  void TearDown() override {
    NEMA_Storage_Free(static_cast<Storage_NEMA*>(ima_->g2.storage));
    ima_->g2.storage = nullptr;
    Vald_Image_Free_Header(nullptr, ima_);
    Message_Capture::TearDown();
  }
  // A record of `frames` frames of x by y, with a frame table of `offsets`.
  void Record(int code, int x, int y, int planes, int bits, int frames, const std::vector<int32_t>& offsets,
              const std::vector<int32_t>& sizes) {
    ima_->g2.compression = (uint8_t)code;
    ima_->x = (uint16_t)x;
    ima_->y = (uint16_t)y;
    ima_->z = (uint16_t)frames;
    ima_->g2.pix_plane = (uint8_t)planes;
    ima_->g2.pix_store = (uint16_t)(bits > 8 ? 16 : 8);
    ima_->g2.pix_size = (uint16_t)bits;
    auto* table = NEMA_Storage_New(nullptr, (int32_t)offsets.size());
    table->count = (int32_t)offsets.size();
    for (size_t i = 0; i < offsets.size(); ++i) {
      table->image_offset[i] = offsets[i];
      table->image_size[i] = sizes[i];
    }
    ima_->g2.storage = table;
  }
  uint8_t* Decode_All(const Bytes& data) {
    auto* copy = static_cast<uint8_t*>(malloc(data.size()));
    memcpy(copy, data.data(), data.size());
    return NEMA_Decompress_JPG(nullptr, ima_, copy, (int32_t)data.size());
  }
};

TEST_F(Glue, GreyBaselineGoesToTheCodecAndColourToThePictureService) {
  std::vector<uint8_t> source;
  const Bytes grey = Baseline(40, 24, 1, &source);
  Record(2, 40, 24, 1, 8, 1, {0}, {(int32_t)grey.size()});
  uint8_t* out = Decode_All(grey);
  ASSERT_NE(out, nullptr);
  EXPECT_LE(Worst(out, source), 3);
  EXPECT_STREQ(ima_->g2.pix_photometric, "MONOCHROME2");
  free(out);

  const Bytes rgb = Baseline(40, 24, 3, &source);
  NEMA_Storage_Free(static_cast<Storage_NEMA*>(ima_->g2.storage));
  Record(2, 40, 24, 3, 8, 1, {0}, {(int32_t)rgb.size()});
  out = Decode_All(rgb);
  ASSERT_NE(out, nullptr);
  EXPECT_LE(Worst(out, source), 6);
  EXPECT_STREQ(ima_->g2.pix_photometric, "RGB");
  free(out);
}

TEST_F(Glue, LosslessFramesAndTheirFallBack) {
  lltest::Lossless_Options o;
  o.width = 30;
  o.height = 20;
  o.precision = 12;
  o.predictor = 3;
  const std::vector<int> samples = lltest::Test_Samples(o, 4);
  for (bool dnl : {false, true}) {
    // With its height in a DNL segment, the frame is the codec's.
    SCOPED_TRACE(dnl ? "DNL" : "plain");
    o.dnl = dnl;
    lltest::Lossless_Writer w;
    const Bytes stream = w.Encode(o, samples);
    for (int code : {9, 27}) {
      Log().clear();
      NEMA_Storage_Free(static_cast<Storage_NEMA*>(ima_->g2.storage));
      Record(code, 30, 20, 1, 12, 1, {0}, {(int32_t)stream.size()});
      ima_->g2.pix_swap = 0;
      ima_->g2.pix_config = 1;
      uint8_t* out = Decode_All(stream);
      ASSERT_NE(out, nullptr) << code;
      size_t bad = 0;
      for (size_t i = 0; i < samples.size(); ++i) bad += (out[2 * i] | out[2 * i + 1] << 8) != samples[i];
      EXPECT_EQ(bad, 0u) << code;
      EXPECT_EQ(ima_->g2.pix_config, 0);
      EXPECT_EQ(Count("Unable to decode JPEG stream"), dnl ? 1 : 0);
      free(out);
    }
  }
}

TEST_F(Glue, JpegLsIsNotDecoded) {
  Bytes ls = {0xFF, 0xD8, 0xFF, 0xF7, 0x00, 0x0B, 0x08, 0x00, 0x08, 0x00, 0x08, 0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9};
  Record(24, 8, 8, 1, 8, 1, {0}, {(int32_t)ls.size()});
  // No decoder says a word here: the failure itself is a warning, seen
  // without tracing; its place in the source goes to the trace.
  EXPECT_EQ(Decode_All(ls), nullptr);
  ASSERT_EQ(Log().size(), 1u);
  EXPECT_EQ(Log()[0].kind, KIND_WARNING);
  EXPECT_EQ(Log()[0].text, "JPEG decompression failed !");
  Trace_Mode = 1;
  Log().clear();
  EXPECT_EQ(Decode_All(ls), nullptr);
  EXPECT_EQ(Count_Raw("JPEG decompression failed !"), 1);
  EXPECT_EQ(Count("File:NEMA_Compression_JPG, line:"), 1);
}

// A stream smaller than the record keeps the record's size: its picture
// at the top left, the rest of the frame zero.
TEST_F(Glue, SmallerJpegIsLaidIntoTheRecordsFrame) {
  std::vector<uint8_t> source;
  const Bytes grey = Baseline(50, 40, 1, &source);
  Record(2, 64, 64, 1, 8, 1, {0}, {(int32_t)grey.size()});
  uint8_t* out = Decode_All(grey);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 JPEG image has a different resolution (\x01" "50\x02x\x01" "40\x02) than the "
                      "DICOM header (\x01" "64\x02x\x01" "64\x02) !"),
            1);
  EXPECT_EQ(ima_->x, 64);
  EXPECT_EQ(ima_->y, 64);
  int worst = 0, stray = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      if (x < 50 && y < 40) worst = std::max(worst, std::abs(out[y * 64 + x] - source[y * 50 + x]));
      else stray += out[y * 64 + x] != 0;
    }
  EXPECT_LE(worst, 3);
  EXPECT_EQ(stray, 0);
  free(out);
}

TEST_F(Glue, SixteenBitSamplesClampedToTheStoredBits) {
  lltest::Lossless_Options o;
  o.width = 16;
  o.height = 4;
  o.precision = 16;
  std::vector<int> samples(64);
  for (int i = 0; i < 64; ++i) samples[i] = 500 + i * 1000;
  lltest::Lossless_Writer w;
  Bytes stream = w.Encode(o, samples);
  Record(14, 16, 4, 1, 12, 1, {0}, {(int32_t)stream.size()});
  ima_->g2.pix_swap = 0;
  uint8_t* out = NEMA_Decompress_PVRG(nullptr, ima_, stream.data(), (int32_t)stream.size());
  ASSERT_NE(out, nullptr) << (Log().empty() ? "" : Plain_Text(Log()[0].text));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(out[2 * i] | out[2 * i + 1] << 8, std::min(samples[i], 4095)) << i;
  EXPECT_EQ(ima_->g2.pix_store, 16);
  free(out);
}

// Three lossless frames of different pictures, one after the other.
struct Frames {
  std::vector<Bytes> streams;
  std::vector<std::vector<int>> samples;
  Frames() {
    lltest::Lossless_Options o;
    o.width = 12;
    o.height = 5;
    for (unsigned k = 0; k < 3; ++k) {
      o.predictor = 1 + (int)k;
      samples.push_back(lltest::Test_Samples(o, 10 + k));
      lltest::Lossless_Writer w;
      streams.push_back(w.Encode(o, samples.back()));
    }
  }
};

TEST_F(Glue, FramesFoundThroughTheOffsetTable) {
  const Frames f;
  // The offsets count from the first fragment's item header: each fragment
  // before a frame adds its 8-byte header.
  Bytes data(12);
  uint32_t offset = 0;
  for (int k = 0; k < 3; ++k) {
    for (int b = 0; b < 4; ++b) data[4 * k + b] = (uint8_t)(offset >> (8 * b));
    offset += (uint32_t)f.streams[k].size() + 8;
  }
  for (const Bytes& s : f.streams) data.insert(data.end(), s.begin(), s.end());
  Record(9, 12, 5, 1, 8, 3, {}, {});
  uint8_t* out = Decode_All(data);
  ASSERT_NE(out, nullptr);
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 60; ++i) EXPECT_EQ(out[60 * k + i], f.samples[k][i]) << k << " " << i;
  free(out);

  // An offset past the data fails the call.
  data[4] = 0xFF;
  data[5] = 0xFF;
  Trace_Mode = 1;
  EXPECT_EQ(Decode_All(data), nullptr);
  EXPECT_EQ(Count_Raw("JPEG decompression failed !"), 1);
}

TEST_F(Glue, FramesFoundThroughTheFrameTable) {
  const Frames f;
  Bytes data;
  std::vector<int32_t> offsets, sizes;
  for (const Bytes& s : f.streams) {
    offsets.push_back((int32_t)data.size());
    sizes.push_back((int32_t)s.size());
    data.insert(data.end(), s.begin(), s.end());
  }
  Record(9, 12, 5, 1, 8, 3, offsets, sizes);
  uint8_t* out = Decode_All(data);
  ASSERT_NE(out, nullptr);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(out[60 * k + 7], f.samples[k][7]);
  free(out);

  // A table of fewer entries than frames, or an entry outside the data.
  Trace_Mode = 1;
  for (int bad = 0; bad < 2; ++bad) {
    Log().clear();
    NEMA_Storage_Free(static_cast<Storage_NEMA*>(ima_->g2.storage));
    if (bad == 0) Record(9, 12, 5, 1, 8, 3, {0, offsets[1]}, {sizes[0], sizes[1]});
    if (bad == 1) Record(9, 12, 5, 1, 8, 3, {0, offsets[1], (int32_t)data.size() + 10}, sizes);
    EXPECT_EQ(Decode_All(data), nullptr) << bad;
    EXPECT_EQ(Count_Raw("JPEG decompression failed !"), 1) << bad;
  }
}

}  // namespace
