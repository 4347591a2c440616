// The Analyze reader: headers in both byte orders through the pipeline's
// header read, the sample kinds (with the byte order of float and colour
// samples through the whole pipeline), the orientation table, the voxel
// offset, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "fixtures/analyze_fixtures.h"
#include "fixtures/text_header_fixtures.h"
#include "util/md5.h"

namespace {

class Analyze_Reader : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The header read of the pipeline over "name.hdr" (recognition included);
  // the list's first record, or none.
  Image_Header* Read(const Analyze_Fields& f, bool big, const std::string& name = "scan") {
    const std::string path = dir_.Add(name + ".hdr", Analyze_Header(f, big));
    list_ = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    return list_ ? list_[0] : nullptr;
  }
  // The header reader alone, over the given bytes as a file.
  int Read_Only(const std::string& bytes, int format, Prepared_Record** out) {
    record_ = std::make_unique<Prepared_Record>(dir_.Add("raw.hdr", bytes));
    (*record_)->format = static_cast<uint16_t>(format);
    *out = record_.get();
    return Analyze_Read_Header(nullptr, record_->get());
  }
  void TearDown() override {
    Vald_Image_Header_Free_List(nullptr, list_);
    Message_Capture::TearDown();
  }
  Image_Header_List list_ = nullptr;
  std::unique_ptr<Prepared_Record> record_;
};

Analyze_Fields Example() {
  Analyze_Fields f;
  const int16_t dim[8] = {3, 256, 256, 60, 1, 0, 0, 0};
  const float pixdim[8] = {0, 0.9f, 0.9f, 3, 0, 0, 0, 0};
  memcpy(f.dim, dim, sizeof dim);
  memcpy(f.pixdim, pixdim, sizeof pixdim);
  return f;
}

TEST_F(Analyze_Reader, ExampleHeaderInBothByteOrders) {
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    Image_Header* ima = Read(Example(), big, big ? "be" : "le");
    ASSERT_NE(ima, nullptr);
    EXPECT_EQ(ima->format, big ? FORMAT_ANALYZE : FORMAT_ANALYZE_2);
    EXPECT_EQ(ima->x, 256);
    EXPECT_EQ(ima->y, 256);
    EXPECT_EQ(ima->z, 60);
    EXPECT_EQ(ima->t, 1);
    EXPECT_EQ(ima->g2.pix_store, 16);
    EXPECT_EQ(ima->g2.pix_sign, 1);
    EXPECT_EQ(ima->g2.pix_swap, big ? 1 : 0);
    EXPECT_FLOAT_EQ(ima->g1.spacing.x, 0.9f);
    EXPECT_FLOAT_EQ(ima->g1.spacing.y, 0.9f);
    EXPECT_FLOAT_EQ(ima->g1.spacing.z, 3.0f);
    EXPECT_EQ(ima->modality, MODALITY_OT);
    EXPECT_STREQ(ima->g4.manufacturer, "Analyze");
    EXPECT_EQ(std::string(ima->file_data), dir_ / (big ? "be.img" : "le.img"));
    EXPECT_TRUE(ima->flags & IMA_BYTE_ORDER_KNOWN);
    Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
  }
}

// The md5 of the pixels of a probe line.
std::string Md5_Of(const std::string& line) {
  const size_t at = line.find("pixel_md5=");
  return at == std::string::npos ? "" : line.substr(at, line.find(' ', at) - at);
}

// The same samples written in the header's byte order load alike, for every
// integer and colour sample kind the reader takes.
TEST_F(Analyze_Reader, SamplesLoadAlikeInBothByteOrders) {
  struct Kind {
    int16_t datatype, bitpix;
    size_t bytes;  // of one sample (the three bytes of a colour pixel: 1)
  };
  const Kind kinds[] = {{2, 8, 1}, {4, 16, 2}, {8, 32, 4}, {128, 24, 1}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE("datatype " + std::to_string(k.datatype));
    Log().clear();
    Analyze_Fields f;
    f.datatype = k.datatype;
    f.bitpix = k.bitpix;
    f.orient = 3;  // rows as stored
    const size_t samples = 4 * 3 * 2 * (k.datatype == 128 ? 3 : 1);
    std::string little, big;
    for (size_t i = 0; i < samples; ++i) {
      std::string s(k.bytes, '\0');
      for (size_t b = 0; b < k.bytes; ++b) s[b] = static_cast<char>(i * 7 + b * 3 + 1);
      little += s;
      big += std::string(s.rbegin(), s.rend());
    }
    std::vector<std::string> from_little, from_big;
    dir_.Add("le.img", little);
    dir_.Add("be.img", big);
    ASSERT_TRUE(Probe_File(dir_.Add("le.hdr", Analyze_Header(f, false)).c_str(), 0, &from_little));
    ASSERT_TRUE(Probe_File(dir_.Add("be.hdr", Analyze_Header(f, true)).c_str(), 0, &from_big));
    ASSERT_EQ(from_little.size(), 2u);
    ASSERT_EQ(from_big.size(), 2u);
    EXPECT_NE(from_big[0].find(" format=104 x=4 y=3 z=1 t=1 "), std::string::npos) << from_big[0];
    EXPECT_EQ(Md5_Of(from_little[0]), Md5_Of(from_big[0]));
    EXPECT_EQ(Md5_Of(from_little[1]), Md5_Of(from_big[1]));
    if (k.bytes <= 2) {  // these samples stay as read, in host order (colour pixels too)
      const std::string md5 = "pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(little.data()), little.size() / 2);
      EXPECT_EQ(Md5_Of(from_little[0]), md5);
    }
  }
}

// Float samples stay in the file's byte order in the record, read through
// its swap flag: a big-endian file's values come out as written.
TEST_F(Analyze_Reader, FloatSamplesOfBothByteOrders) {
  Analyze_Fields f;
  f.datatype = 16;
  f.bitpix = 32;
  f.dim[3] = 1;
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    std::string bytes;
    for (int i = 0; i < 12; ++i) {
      const float v = 1.5f * static_cast<float>(i) - 7;
      char b[4];
      memcpy(b, &v, 4);
      bytes += big ? std::string{b[3], b[2], b[1], b[0]} : std::string(b, 4);
    }
    dir_.Add("f.img", bytes);
    Image_Header* ima = Read(f, big, "f");
    ASSERT_NE(ima, nullptr);
    EXPECT_EQ(ima->g2.pix_swap, big ? 1 : 0);
    ASSERT_GT(Vald_Image_Get_Image(nullptr, ima), 0);
    EXPECT_FLOAT_EQ(ima->g2.float_min, -7.0f);
    EXPECT_FLOAT_EQ(ima->g2.float_max, 9.5f);
    Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
  }
}

TEST_F(Analyze_Reader, RefusedSampleKinds) {
  for (int16_t datatype : {64, 32, 1, 0}) {
    SCOPED_TRACE(datatype);
    Log().clear();
    Analyze_Fields f;
    f.datatype = datatype;
    EXPECT_EQ(Read(f, false), nullptr);
    const std::string text = "    \xF1\x04" "ERROR:\x02 Unsupported pixel data type! (val=\x01" + std::to_string(datatype) +
                             "\x02)";
    EXPECT_EQ(Count_Raw(text), 1);
  }
}

TEST_F(Analyze_Reader, Orientations) {
  struct Case {
    char orient;
    uint16_t scan_type;
    uint8_t axis_x, axis_y;
    bool mirror;
  };
  const Case cases[] = {
      {0, 1, AXIS_LEFT, AXIS_POSTERIOR, true},      {1, 4, AXIS_LEFT, AXIS_FEET, true},
      {'2', 2, AXIS_POSTERIOR, AXIS_FEET, true},    {'3', 1, AXIS_LEFT, AXIS_POSTERIOR, false},
      {5, 2, AXIS_POSTERIOR, AXIS_FEET, false},     {9, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.orient));
    Analyze_Fields f;
    f.orient = c.orient;
    Prepared_Record* ima = nullptr;
    ASSERT_EQ(Read_Only(Analyze_Header(f, false), FORMAT_ANALYZE_2, &ima), 1);
    EXPECT_EQ((*ima)->scan_type, c.scan_type);
    EXPECT_EQ((*ima)->g1.axis_x_dir, c.axis_x);
    EXPECT_EQ((*ima)->g1.axis_y_dir, c.axis_y);
    EXPECT_EQ(((*ima)->flags & IMA_MIRROR_V) != 0, c.mirror);
  }
}

TEST_F(Analyze_Reader, VoxelOffsetDimensionsAndTexts) {
  Analyze_Fields f;
  f.vox_offset = -512;
  f.dim[0] = 2;  // z and t stay 1 whatever dim[3] and dim[4] hold
  f.dim[3] = 7;
  f.dim[4] = 5;
  f.descrip = "phantom study";
  f.patient_id = "ID12345678";  // the field's whole width
  f.originator = "SMITH^J";
  f.glmax = 4095;
  f.glmin = -1024;
  Prepared_Record* ima = nullptr;
  ASSERT_EQ(Read_Only(Analyze_Header(f, true), FORMAT_ANALYZE, &ima), 1);
  EXPECT_EQ((*ima)->image_head, 512);
  EXPECT_EQ((*ima)->ima_offset, 0);
  EXPECT_EQ((*ima)->z, 1);
  EXPECT_EQ((*ima)->t, 1);
  EXPECT_STREQ((*ima)->g1.study_comment, "phantom study");
  EXPECT_STREQ((*ima)->g3.patient_ID, "ID12345678");
  EXPECT_GT((*ima)->g3.physician_name.nb_part, 0);
  EXPECT_EQ((*ima)->g2.largest_value, 4095);
  EXPECT_EQ((*ima)->g2.smallest_value, -1024);

  // A positive offset starts the pixels there.
  f.vox_offset = 16;
  ASSERT_EQ(Read_Only(Analyze_Header(f, false), FORMAT_ANALYZE_2, &ima), 1);
  EXPECT_EQ((*ima)->file_head, 16);
  EXPECT_EQ((*ima)->ima_offset, 16);
  EXPECT_EQ((*ima)->image_head, 0);
}

TEST_F(Analyze_Reader, ShortHeaderAndStreamAreRefused) {
  Prepared_Record* ima = nullptr;
  EXPECT_EQ(Read_Only(Analyze_Header(Analyze_Fields(), false).substr(0, 200), FORMAT_ANALYZE_2, &ima), 0);
  EXPECT_EQ(Count("End of File while reading: (52 /vs/ 200)"), 1);

  const std::string bytes = Analyze_Header(Analyze_Fields(), false);
  Prepared_Record stream(&bytes);
  stream->format = FORMAT_ANALYZE_2;
  EXPECT_EQ(Analyze_Read_Header(nullptr, stream.get()), 0);
  EXPECT_EQ(Count("stream input is not read"), 1);
}

}  // namespace
