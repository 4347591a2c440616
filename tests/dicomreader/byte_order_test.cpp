// Pixel data of big-endian data sets written by the test tree: samples of one
// byte in an OW value (its 16-bit words hold their two bytes exchanged, frames
// of an odd size included) and in an OB value (bytes in order), and 16-bit
// palette indices, read through the whole pipeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "reader_helpers.h"

namespace byte_order_test {

using Bytes = std::vector<uint8_t>;

// The pixels of each image record as the pipeline leaves them.
void Keep_Pixels(void* context, const Image_Header* ima, int) {
  const size_t n = ima->data ? (size_t)ima->x * ima->y * ima->z * ima->t * Image_Pixel_Bytes(ima->g2.pix_type) : 0;
  static_cast<std::vector<Bytes>*>(context)->push_back(Bytes(ima->data, ima->data + n));
}

// Explicit VR big-endian data set with the image pixel module; the caller
// writes the pixel data.
Dicom_Writer Big_Endian(const char* photometric, int samples, int rows, int columns, int bits, int frames) {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.2");
  w.big_endian = true;
  w.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7", '\0');
  w.Text(0x0008, 0x0060, "CS", "OT");
  w.Text(0x0010, 0x0010, "PN", "BYTE^ORDER");
  w.US(0x0028, 0x0002, (uint16_t)samples);
  w.Text(0x0028, 0x0004, "CS", photometric);
  if (samples > 1) w.US(0x0028, 0x0006, 0);
  if (frames > 1) w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.US(0x0028, 0x0010, (uint16_t)rows);
  w.US(0x0028, 0x0011, (uint16_t)columns);
  w.US(0x0028, 0x0100, (uint16_t)bits);
  w.US(0x0028, 0x0101, (uint16_t)bits);
  w.US(0x0028, 0x0102, (uint16_t)(bits - 1));
  w.US(0x0028, 0x0103, 0);
  return w;
}

std::vector<Bytes> Load(const Dicom_Writer& w) {
  const std::string path = Dicom_Write_Temp(w.bytes);
  std::vector<Bytes> images;
  EXPECT_TRUE(Probe_File(path.c_str(), 0, nullptr, nullptr, false, Keep_Pixels, &images));
  Dicom_Remove_Temp(path);
  return images;
}

class Big_Endian_Pixels : public Message_Capture {};

TEST_F(Big_Endian_Pixels, OneByteSamplesInWordsAndInBytes) {
  struct Row {
    const char* vr;
    const char* photometric;
    int samples, frames;  // 13 x 11 images: frames of 143 or 429 bytes, odd
  };
  const Row rows[] = {
      {"OW", "RGB", 3, 1}, {"OW", "RGB", 3, 2}, {"OW", "RGB", 3, 3},
      {"OW", "MONOCHROME2", 1, 3}, {"OB", "RGB", 3, 2}, {"OB", "MONOCHROME2", 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.vr << " " << row.photometric << ", " << row.frames << " frame(s)");
    const size_t frame = 143 * (size_t)row.samples;
    Bytes samples(frame * row.frames);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = (uint8_t)(k * 7 + 3);
    Bytes value = samples;
    if (value.size() & 1) value.push_back(0);
    if (std::string(row.vr) == "OW")
      for (size_t k = 0; k + 1 < value.size(); k += 2) std::swap(value[k], value[k + 1]);
    Dicom_Writer w = Big_Endian(row.photometric, row.samples, 11, 13, 8, row.frames);
    w.Bytes(0x7FE0, 0x0010, row.vr, value);
    const std::vector<Bytes> images = Load(w);
    ASSERT_EQ(images.size(), (size_t)row.frames);
    for (int f = 0; f < row.frames; ++f)
      EXPECT_EQ(images[f], Bytes(samples.begin() + (long)(f * frame), samples.begin() + (long)((f + 1) * frame)))
          << "frame " << f;
  }
}

// 16-bit indices 1 and 256 read in the wrong byte order would take each
// other's colours.
TEST_F(Big_Endian_Pixels, SixteenBitPaletteIndicesInMachineOrder) {
  const int entries = 1024;
  Dicom_Writer w = Big_Endian("PALETTE COLOR", 1, 2, 2, 16, 1);
  auto words = [&](const std::vector<uint16_t>& v) {
    Bytes b;
    for (uint16_t x : v) b.insert(b.end(), {(uint8_t)(x >> 8), (uint8_t)x});
    return b;
  };
  const Bytes descriptor = words({(uint16_t)entries, 0, 16});
  std::vector<uint16_t> lut[3];
  for (int i = 0; i < entries; ++i) {
    lut[0].push_back((uint16_t)(i << 6));
    lut[1].push_back((uint16_t)((entries - 1 - i) << 6));
    lut[2].push_back(0x8000);
  }
  for (uint16_t c = 0; c < 3; ++c) w.Bytes(0x0028, (uint16_t)(0x1101 + c), "US", descriptor);
  for (uint16_t c = 0; c < 3; ++c) w.Bytes(0x0028, (uint16_t)(0x1201 + c), "OW", words(lut[c]));
  const std::vector<uint16_t> indices = {0, 1, 256, 513};
  w.Bytes(0x7FE0, 0x0010, "OW", words(indices));
  const std::vector<Bytes> images = Load(w);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].size(), 16u);
  for (size_t p = 0; p < indices.size(); ++p) {
    const int i = indices[p];
    EXPECT_EQ(Bytes(images[0].begin() + (long)(4 * p), images[0].begin() + (long)(4 * p + 3)),
              (Bytes{(uint8_t)(i >> 2), (uint8_t)((entries - 1 - i) >> 2), 0x80}))
        << "index " << i;
  }
}

}  // namespace byte_order_test
