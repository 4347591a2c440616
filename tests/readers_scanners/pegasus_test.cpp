// Pegasus code streams: the header from the code stream alone, with a DICOM
// companion of the same name, with a companion the DICOM reader refuses, and
// from a memory stream; the image step that decodes the code stream.
// Recognition gives such files the JPEG-2000 code, so they are read with
// format 95 forced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/dicom_fixtures.h"
#include "fixtures/lead_fixtures.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

// A DICOM file with patient data and a 2 x 2 image of its own.
std::string Companion() {
  Dicom_Writer w;
  w.Preamble();
  w.Meta("1.2.840.10008.1.2.1");
  w.Text(0x0008, 0x0060, "CS", "OT");
  w.Text(0x0010, 0x0010, "PN", "Doe^Jane");
  w.Text(0x0010, 0x0020, "LO", "PID-42");
  w.Text(0x0020, 0x0010, "SH", "ST-7");
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0004, "CS", "MONOCHROME2");
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  w.US(0x0028, 0x0102, 15);
  w.US(0x0028, 0x0103, 0);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8, 1));
  return std::string(w.bytes.begin(), w.bytes.end());
}

class Pegasus_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;
  const std::string stream_ = WriteJ2kCodeStream(640, 480, 12, true);
};

TEST_F(Pegasus_Test, TheCodeStreamAloneGivesTheHeader) {
  const std::string path = dir_.Add("image.j2k", stream_);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_PEGASUS);
  ASSERT_NE(list, nullptr);
  const Image_Header* ima = list[0];
  EXPECT_EQ(list[1], nullptr);
  EXPECT_EQ(ima->format, FORMAT_PEGASUS);
  EXPECT_EQ(ima->x, 640);
  EXPECT_EQ(ima->y, 480);
  EXPECT_EQ(ima->g2.compression, 0x84);
  EXPECT_EQ(ima->g2.pix_size, 12);
  EXPECT_EQ(ima->g2.pix_store, 16);
  EXPECT_NE(ima->g2.pix_sign, 0);
  EXPECT_EQ(ima->g3.patient_ID, nullptr);
  EXPECT_EQ(ima->g3.patient_name.nb_part, 0);
  EXPECT_EQ(ima->file_size, static_cast<int32_t>(stream_.size()));
  EXPECT_NE(ima->flags & IMA_MIRROR_V, 0u);
  Vald_Image_Header_Free_List(nullptr, list);

  // The same bytes as a memory stream.
  list = Vald_Image_Header_Read(nullptr, static_cast<int32_t>(stream_.size()), stream_.data(), FORMAT_PEGASUS);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0]->x, 640);
  EXPECT_EQ(list[0]->g2.compression, 0x84);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Pegasus_Test, TheCompanionGivesThePatientAndTheCodeStreamTheSize) {
  const std::string path = dir_.Add("image.j2k", stream_);
  dir_.Add("image.dcm", Companion());
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_PEGASUS);
  ASSERT_NE(list, nullptr);
  const Image_Header* ima = list[0];
  EXPECT_EQ(ima->format, FORMAT_PEGASUS);
  EXPECT_STREQ(ima->g3.patient_ID, "PID-42");
  char pn[64];
  EXPECT_STREQ(Vald_Name_To_PN(&ima->g3.patient_name, pn, sizeof pn), "Doe^Jane");
  EXPECT_STREQ(ima->g1.study_ID, "ST-7");
  // The analysis runs after the DICOM read: the code stream's size wins.
  EXPECT_EQ(ima->x, 640);
  EXPECT_EQ(ima->y, 480);
  EXPECT_EQ(ima->g2.compression, 0x84);
  EXPECT_EQ(ima->file_size, static_cast<int32_t>(stream_.size()));
  // The input names the companion, the pixel file the code stream; the
  // companion's frame table is not kept.
  EXPECT_EQ(std::string(ima->input), dir_ / "image.dcm");
  EXPECT_STREQ(ima->ext, ".dcm");
  EXPECT_EQ(std::string(ima->file_data), path);
  EXPECT_EQ(ima->g2.storage, nullptr);

  // A copy of the record has nothing to copy through the storage switch.
  auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, list[0]), 1);
  EXPECT_EQ(copy->g2.storage, nullptr);
  Vald_Image_Free_Header(nullptr, copy);
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Pegasus_Test, ACompanionTheDicomReaderRefusesFailsTheInput) {
  const std::string path = dir_.Add("image.j2k", stream_);
  dir_.Add("image.dcm", std::string(300, 'x'));
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, path.c_str(), FORMAT_PEGASUS), nullptr);
}

// The code stream goes through the JPEG reader's decoding, read from its
// first byte also when a companion gave the record its data set; the rows
// come out in reverse order (the header's flag for the post-processing).
TEST_F(Pegasus_Test, TheCodeStreamIsDecoded) {
  Jpeg2000Spec spec;
  spec.width = 40;
  spec.height = 24;
  spec.bits = 12;
  spec.comment = "Pegasus Imaging Corp";
  for (int i = 0; i < 40 * 24; ++i)
    spec.samples.push_back(static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u >> 9) % 4096));
  const Bytes stream = WriteJpeg2000(spec);
  std::string reversed;
  for (int y = 23; y >= 0; --y)
    for (int x = 0; x < 40; ++x) {
      const auto v = static_cast<uint16_t>(spec.samples[static_cast<size_t>(y) * 40 + x]);
      reversed += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    }
  const std::string md5 = Md5_Hex(reinterpret_cast<const uint8_t*>(reversed.data()), reversed.size());
  for (const bool companion : {false, true}) {
    SCOPED_TRACE(companion ? "with a companion" : "alone");
    Temp_Dir dir;
    const std::string path = dir.Add("image.j2k", std::string(stream.begin(), stream.end()));
    if (companion) dir.Add("image.dcm", Companion());
    std::vector<std::string> lines;
    ASSERT_TRUE(Probe_File(path.c_str(), FORMAT_PEGASUS, &lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("format=95 x=40 y=24 z=1 t=1 pix_type=4 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("pixel_md5=" + md5), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(companion ? "patient=Doe^Jane" : "patient= "), std::string::npos) << lines[0];
  }
}

TEST_F(Pegasus_Test, ACodeStreamThatDoesNotDecodeFailsTheImage) {
  // stream_ has a main header and an empty tile-part: no samples.
  const std::string path = dir_.Add("image.j2k", stream_);
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), FORMAT_PEGASUS, &lines));
  EXPECT_EQ(Count_Raw(MK_ERROR "Unable to read JPEG-2000 image"), 1);
}

}  // namespace
