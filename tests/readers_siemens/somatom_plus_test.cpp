// SOMATOM PLUS raw CT files: the matrix from the file size, the short-file
// failure, the header fields, the axis texts and what they make of the scan
// type, patient position, spacing and origin, and the decoder on a value
// held in memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/siemens_fixtures.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

class Somatom_Plus_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // A file of `size` bytes: the header, then zero pixels.
  std::string File(const Somatom_Plus_Header& f, size_t size, const char* name = "ct.raw") {
    // resize pads with zero pixels, or cuts the header itself when `size` is under its length, as
    // in the short-file test.
    std::string bytes = WriteSomatomPlus(f).bytes();
    bytes.resize(size, '\0');
    return dir_.Add(name, bytes);
  }
  // The default size of 0x20000 bytes makes a 256 x 256 matrix, as the file-size table shows.
  int Read(const Somatom_Plus_Header& f, std::unique_ptr<Reader_Record>* out, size_t size = 0x20000) {
    *out = std::make_unique<Reader_Record>(File(f, size), static_cast<int64_t>(size));
    return Siemens_SomatomPlus_Read_Header(nullptr, (*out)->get());
  }
};

// Checks the fixture encoder: 1.0 is 80 40 00 00 in little-endian order and the reverse in
// big-endian order. Each value must round-trip through the library reader, with 0 selecting
// little-endian and 1 big-endian order.
TEST_F(Somatom_Plus_Test, FixtureVaxFloatsInBothByteOrders) {
  EXPECT_EQ(SiemensVax(1.0f, SWAB_LITTLE), std::string("\x80\x40\x00\x00", 4));
  EXPECT_EQ(SiemensVax(1.0f, SWAB_BIG), std::string("\x00\x00\x40\x80", 4));
  for (float v : {0.0f, -2.5f, 0.9765625f, 1340.25f}) {
    EXPECT_EQ(Swab_Get_Float_VAX(0, SiemensVax(v, SWAB_LITTLE).data()), v);
    EXPECT_EQ(Swab_Get_Float_VAX(1, SiemensVax(v, SWAB_BIG).data()), v);
  }
}

// The matrix comes from the file size alone. 0x80000 bytes gives 512, 0x20000 up to 0x7FFFF gives
// 256, and 0x1FFFF leaves x and y at 0. That zero matrix is refused with the invalid-resolution
// message. The pixels always start at 4096.
TEST_F(Somatom_Plus_Test, TheFileSizeGivesTheMatrix) {
  const struct {
    size_t size;
    int matrix;  // 0: refused
  } rows[] = {{0x80000, 512}, {0x7FFFF, 256}, {0x20000, 256}, {0x1FFFF, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    Log().clear();
    const std::string path = File(Somatom_Plus_Header{}, row.size);
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    if (!row.matrix) {
      EXPECT_EQ(list, nullptr);
      EXPECT_EQ(Count("ERROR: Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);
      continue;
    }
    ASSERT_NE(list, nullptr);
    const Image_Header* i = list[0];
    EXPECT_EQ(i->format, 52);
    EXPECT_EQ(i->x, row.matrix);
    EXPECT_EQ(i->y, row.matrix);
    EXPECT_EQ(i->ima_offset, 4096);
    EXPECT_EQ(i->modality, MODALITY_CT);
    Vald_Image_Header_Free_List(nullptr, list);
  }
}

// The values the probe callback copies out. first_pixel stays -1 when the image has no loaded
// data.
struct Visit_Result {
  int pix_size = 0, high_bit = 0, first_pixel = -1;
  float intercept = 0;
};

// Probe callback. The context is the caller's Visit_Result, and the first 16-bit pixel is read
// only when data was loaded.
void Keep(void* context, const Image_Header* ima, int) {
  auto* r = static_cast<Visit_Result*>(context);
  r->pix_size = ima->g2.pix_size;
  r->high_bit = ima->g2.pix_high_bit;
  r->intercept = ima->g2.pix_offset;
  if (ima->data) r->first_pixel = reinterpret_cast<const uint16_t*>(ima->data)[0];
}

TEST_F(Somatom_Plus_Test, PixelsReadAsTwelveBitsWithAnInterceptOfMinus1024) {
  // 4096 + 524288 bytes reaches 0x80000, so the matrix is 512 x 512, and every pixel is zero.
  const std::string path = File(Somatom_Plus_Header{}, 4096 + 512 * 512 * 2);
  std::vector<std::string> lines;
  Visit_Result r;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, Keep, &r));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=52 x=512 y=512 z=1 t=1 pix_type=4 pix_store=16"), std::string::npos) << lines[0];
  EXPECT_EQ(r.pix_size, 12);
  EXPECT_EQ(r.high_bit, 11);
  // A stored 0 is -1024 HU.
  EXPECT_EQ(r.first_pixel, 0);
  EXPECT_EQ(r.intercept, -1024.0f);
}

TEST_F(Somatom_Plus_Test, AShortFileFailsWithTheEndOfFileText) {
  const std::string path = File(Somatom_Plus_Header{}, 4000);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Count("End of File while reading: (4000 /vs/ 4096) (" + path + ")"), 1);
}

// The tilt text "GT  -12" gives -12 degrees. The study date keeps its trailing blank, "05-JAN-1995
// ".
TEST_F(Somatom_Plus_Test, HeaderFieldsFillTheRecord) {
  Somatom_Plus_Header f;
  f.tilt = "GT  -12";
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  const Image_Header* i = r->get();
  EXPECT_STREQ(i->g4.manufacturer, "SIEMENS");
  EXPECT_STREQ(i->g4.model, "SOMATOM PLUS");
  EXPECT_STREQ(i->g3.hospital_name, "CITY HOSPITAL");
  EXPECT_STREQ(i->g3.patient_ID, "P123");
  EXPECT_STREQ(i->g1.image_comment, "HEAD ROUTINE");
  EXPECT_STREQ(i->g1.study_comment, "STUDY");
  EXPECT_EQ(i->g3.patient_name.nb_part, 2);
  EXPECT_EQ(i->g3.patient_sex, 'M');
  EXPECT_STREQ(i->g1.study_date.date_str, "05-JAN-1995 ");
  EXPECT_STREQ(i->g1.study_time.time_str, "10:11:12.00");
  EXPECT_STREQ(i->g3.birth_date.date_template, "dd-mmm-yyyy");
  EXPECT_STREQ(i->g1.image_time.time_str, "11:12:13.00");
  EXPECT_EQ(i->g4.kvp, 120.0f);
  EXPECT_EQ(i->g4.exposure, 250.0f);
  EXPECT_EQ(i->g4.tube_current, 200.0f);
  EXPECT_EQ(i->g4.scan_time, 1.5f);
  EXPECT_EQ(i->g1.size.z, 5.0f);
  EXPECT_EQ(i->g4.gantry_tilt, -12.0f);
  EXPECT_EQ(i->ima_offset, 4096);
  EXPECT_EQ(i->g2.pix_store, 16);
  EXPECT_EQ(i->g2.pix_sign, 0);
  EXPECT_EQ(i->g2.pix_swap, 0);
  // Any model but "SOMATOM PLUS S" takes the word at 0x618 as the image number.
  EXPECT_EQ(i->g1.image_num, 7u);
  EXPECT_EQ(i->g1.series_num, 0u);
}

// With the model "SOMATOM PLUS S", the word that otherwise gives the image number (7) becomes the
// series number, and the image number stays 0. It replaces a preset series number of 0 or 1, but a
// preset 2 is kept.
TEST_F(Somatom_Plus_Test, ASeriesModelTakesTheSeriesNumberWhileItIsAtMostOne) {
  Somatom_Plus_Header f;
  f.model = "SOMATOM PLUS S";
  for (uint32_t before : {0u, 1u, 2u}) {
    Reader_Record r;
    // The matrix normally comes from the file size, so it is preset here, where the decoder runs
    // on a bare buffer.
    r->x = r->y = 256;
    r->g1.series_num = before;
    // The temporary header string lives until the end of this full expression, so its pointer is
    // valid for the whole call.
    Siemens_SomatomPlus_Read_Header_2(nullptr, reinterpret_cast<const uint8_t*>(WriteSomatomPlus(f).bytes().data()),
                                      r.get());
    EXPECT_EQ(r->g1.series_num, before <= 1 ? 7u : 2u) << before;
    EXPECT_EQ(r->g1.image_num, 0u);
  }
}

// Left and top texts give the axes and the scan type. Axial rows set flag 0x30 and scouts set
// 0x50, with 0x3 set in every row. z_sign picks the entry (0x10 or 0x20) and the sign of the table
// position. In a scout, y_sign can also flip the origin z, as in row four with -100. The patient
// position is 1 for RIGHT/ANTERIOR and ANTERIOR/FEET, 2 for LEFT/HEAD, and 3 for POSTERIOR/RIGHT.
TEST_F(Somatom_Plus_Test, SideTextsGiveAxesScanTypeAndPatientPosition) {
  const struct {
    const char* left;
    const char* top;
    int32_t z_sign, y_sign;
    uint8_t axis_x, axis_y;
    uint16_t scan_type;
    uint8_t entry, position;
    float table_position, org_z;
    uint32_t origin_flags;  // of 0x70
  } rows[] = {
      {"RIGHT", "ANTERIOR", 1, 1, 2, 4, SCAN_AXIAL, 0x10, 1, 100, 100, 0x30},
      {"RIGHT", "ANTERIOR", -1, 1, 2, 4, SCAN_AXIAL, 0x20, 1, -100, -100, 0x30},
      {"LEFT", "HEAD", 1, 1, 1, 5, SCAN_SCOUT | SCAN_CORONAL, 0x10, 2, 100, 100, 0x50},
      {"LEFT", "HEAD", 1, -1, 1, 5, SCAN_SCOUT | SCAN_CORONAL, 0x20, 2, 100, -100, 0x50},
      {"ANTERIOR", "FEET", 1, 1, 4, 6, SCAN_SCOUT | SCAN_SAGITTAL, 0x10, 1, 100, 100, 0x50},
      {"POSTERIOR", "RIGHT", -1, 1, 3, 2, SCAN_AXIAL, 0x20, 3, -100, -100, 0x30},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.left) + "/" + row.top + " z sign " + std::to_string(row.z_sign));
    Somatom_Plus_Header f;
    f.left_side = row.left;
    f.top_side = row.top;
    f.z_sign = row.z_sign;
    f.y_sign = row.y_sign;
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, &r), 1);
    const Image_Header* i = r->get();
    EXPECT_EQ(i->g1.axis_x_dir, row.axis_x);
    EXPECT_EQ(i->g1.axis_y_dir, row.axis_y);
    EXPECT_EQ(i->scan_type, row.scan_type);
    EXPECT_EQ(i->g3.patient_entry, row.entry);
    EXPECT_EQ(i->g3.patient_position, row.position);
    EXPECT_EQ(i->g4.table_position, row.table_position);
    EXPECT_EQ(i->g1.org.z, row.org_z);
    EXPECT_EQ(i->flags & 0x73u, row.origin_flags | 0x3u);
    const bool scout = row.scan_type & SCAN_SCOUT;
    // Diameter 500 mm, scale 1, zoom 2, 256 columns.
    EXPECT_EQ(i->g4.scan_diameter, 500.0f);
    EXPECT_EQ(i->g4.recon_diameter, 250.0f);
    // A reconstruction diameter of 250 mm over 256 columns.
    EXPECT_FLOAT_EQ(i->g1.spacing.x, 250.0f / 256);
    if (!scout && row.axis_x == 2) {
      // Row (1,0,0) and column (0,1,0): the centres 10 and -20 move the origin.
      EXPECT_EQ(i->g1.org.x, 10.0f);
      EXPECT_EQ(i->g1.org.y, -20.0f);
    }
  }
}

// A scale of 0.5 halves the diameters of the transverse image: 500 becomes 250 and 250 becomes
// 125.
TEST_F(Somatom_Plus_Test, ATransverseImageScalesTheDiameterAndAScoutAtHalfResolutionMovesItsOrigin) {
  Somatom_Plus_Header f;
  f.pix_scale = 0.5f;
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  EXPECT_EQ(r->get()->g4.scan_diameter, 250.0f);
  EXPECT_EQ(r->get()->g4.recon_diameter, 125.0f);

  // LEFT/FEET makes the image a scout. Its scan diameter stays 500 despite the 0.5 scale, because
  // only transverse images are scaled.
  f.left_side = "LEFT";
  f.top_side = "FEET";  // column (0,0,1): head
  f.scout_res = 128;    // 256 rows / 2
  ASSERT_EQ(Read(f, &r), 1);
  EXPECT_EQ(r->get()->g4.scan_diameter, 500.0f);
  // 256 rows x spacing 250/256 x 0.25 along the column, added to the table position.
  EXPECT_FLOAT_EQ(r->get()->g1.org.z, 100.0f + 62.5f);
}

// A blank left text leaves the x axis at 0 while the top text still gives 4. The image stays
// axial, the spacing stays undefined and flags 0x3 stay clear. The table position is 100 here even
// with z_sign -1, while a known side text gives -100.
TEST_F(Somatom_Plus_Test, AnUnknownSideTextLeavesTheImageAxialWithoutGeometry) {
  Somatom_Plus_Header f;
  f.left_side = "          ";
  f.z_sign = -1;
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(f, &r), 1);
  EXPECT_EQ(r->get()->g1.axis_x_dir, 0);
  EXPECT_EQ(r->get()->g1.axis_y_dir, 4);
  EXPECT_EQ(r->get()->scan_type, SCAN_AXIAL);
  EXPECT_EQ(r->get()->g3.patient_entry, 0x20);
  EXPECT_EQ(r->get()->g1.spacing.x, UNDEFINED_VALUE);
  EXPECT_EQ(r->get()->g4.table_position, 100.0f);
  EXPECT_EQ(r->get()->flags & 0x3u, 0u);
}

// Decoding from a value in memory. One byte short returns 0 and leaves kvp at 0. The exact length
// returns 1 and fills kvp, while the model, patient ID and matrix from the data set are kept.
TEST_F(Somatom_Plus_Test, ADicomValueKeepsTheDataSetsTextsAndIsRefusedWhenShort) {
  const std::string header = WriteSomatomPlus(Somatom_Plus_Header{}).bytes();
  // Exactly the bytes the decoder reads, so that a read past them shows.
  const std::vector<uint8_t> exact(header.begin(), header.begin() + SOMATOM_PLUS_HEADER_USED);
  const uint8_t* value = exact.data();
  Reader_Record r;
  r->x = r->y = 512;
  r->modality = MODALITY_CT;
  r->g4.model = strdup("FROM DATA SET");
  r->g3.patient_ID = strdup("DS-1");
  // The preset origin makes the shift visible: x = 1 + 10 = 11 and y = 2 - 20 = -18, while z is
  // replaced by the table position, 100.
  r->g1.org = Vect{1, 2, 3, 0};
  EXPECT_EQ(Siemens_SomatomPlus_Decode_Value(nullptr, value, SOMATOM_PLUS_HEADER_USED - 1, r.get()), 0);
  EXPECT_EQ(r->g4.kvp, 0.0f);
  EXPECT_EQ(Siemens_SomatomPlus_Decode_Value(nullptr, value, SOMATOM_PLUS_HEADER_USED, r.get()), 1);
  EXPECT_STREQ(r->g4.model, "FROM DATA SET");
  EXPECT_STREQ(r->g3.patient_ID, "DS-1");
  EXPECT_EQ(r->x, 512);
  EXPECT_EQ(r->g4.kvp, 120.0f);
  // Transverse: z from the table position, x and y shifted by the centres.
  EXPECT_EQ(r->g1.org.x, 11.0f);
  EXPECT_EQ(r->g1.org.y, -18.0f);
  EXPECT_EQ(r->g1.org.z, 100.0f);
  // The spacing uses the data set's 512 columns: 250 / 512.
  EXPECT_FLOAT_EQ(r->g1.spacing.x, 250.0f / 512);
}

}  // namespace
