// Sytec CT files (a 5820-byte header, plain signed pixels) and Lunar scan
// files, whose records are walked and traced but give no image.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "convert/core/readers.h"
#include "fixtures/ge_older_fixtures.h"
#include "older_test.h"

namespace {

using fixtures::GE_Lunar_File;
using fixtures::GE_Sytec_File;
using fixtures::Lunar_Record;

// Runs the base SetUp first, then sets format_ to the Sytec format, so this choice is the one left
// in place for every test of the fixture.
class GE_Sytec_Test : public GE_Older_Test {
 protected:
  void SetUp() override {
    GE_Older_Test::SetUp();
    format_ = FORMAT_GE_SYTEC;
  }
};

TEST_F(GE_Sytec_Test, ShortFileIsRefused) {
  // Keeps only the first 4000 bytes, short of the 5820-byte header, so the read returns 0 and logs
  // one end-of-file message giving both counts.
  auto ima = File(GE_Sytec_File(2, 2, 16, "").bytes().substr(0, 4000));
  EXPECT_EQ(GE_Sytec_Read_Header(nullptr, ima->get()), 0);
  EXPECT_EQ(Count("End of File while reading: (4000 /vs/ 5820)"), 1);
}

TEST_F(GE_Sytec_Test, HeaderFields) {
  Layout_Writer w = GE_Sytec_File(512, 256, 12, "");
  // The hospital text at 126 is all blanks, so hospital_name stays null; the patient ID loses its
  // leading blank, and the name splits at '^' into the family part ROE.
  w.Text(126, "", 32, ' ').Text(204, " P-9", 12, ' ').Text(217, "ROE^RICHARD", 24, ' ');
  w.Text(402, "CHEST", 40, ' ').Text(1176, "LUNG", 40, ' ').Text(1240, "CARINA", 40, ' ');
  // Three time counts in seconds: 0 gives a valid study date at the start of 1970, -5 leaves the
  // series date unset, and 86400 * 365 (one year later) gives a valid image date.
  w.I32(328, 0).I32(1172, -5).I32(2204, 86400 * 365);
  // Scan type 3 becomes SCAN_SCOUT, and 11, 2 and 40 become the study, series and image numbers.
  w.I16(1124, 3).I16(2192, 11).I16(2194, 2).I16(2196, 40);
  // Scan time, slice thickness (read into size.z), reconstruction diameter and the two dim values,
  // each checked one for one below.
  w.F32(2208, 1.5f).F32(2212, 5.0f).F32(2220, 480.0f).F32(2228, 400.0f).F32(2232, 200.0f);
  w.F32(2236, 0.78125f).F32(2240, 0.78125f).F32(2316, -120.5f);
  w.F32(2320, 1.0f).F32(2324, 2.0f).F32(2328, 3.0f);
  w.F32(2344, 10.0f).F32(2368 + 4, 10.0f);  // corners (10,0,0), (0,0,0), (0,10,0)
  // kVp and tube current are written as integers but come out as floats; -4.5 becomes the gantry
  // tilt.
  w.I32(2408, 120).I32(2412, 200).F32(2416, -4.5f);
  auto ima = File(w.bytes());
  ASSERT_EQ(GE_Sytec_Read_Header(nullptr, ima->get()), 1) << Messages();
  const Image_Header& r = *ima->get();
  EXPECT_EQ(r.x, 512);
  EXPECT_EQ(r.y, 256);
  EXPECT_EQ(r.g2.pix_store, 12);
  EXPECT_EQ(r.g2.pix_size, 12);
  EXPECT_EQ(r.g2.pix_high_bit, 11);
  EXPECT_EQ(r.g2.pix_sign, 1);
  EXPECT_EQ(r.g2.pix_fill, -1500);
  EXPECT_EQ(r.g2.pix_offset, -1024.0f);
  EXPECT_EQ(r.g2.pix_swap, 1);
  EXPECT_EQ(r.g2.compression, 0);
  EXPECT_EQ(r.g3.hospital_name, nullptr);
  EXPECT_STREQ(r.g3.patient_ID, "P-9");
  EXPECT_STREQ(r.g3.patient_name.family, "ROE");
  EXPECT_STREQ(r.g1.study_comment, "CHEST");
  EXPECT_STREQ(r.g1.series_comment, "LUNG");
  EXPECT_STREQ(r.g4.anatomical_reference, "CARINA");
  EXPECT_STREQ(r.g4.manufacturer, "GE");
  EXPECT_STREQ(r.g4.model, "Sytec");
  EXPECT_EQ(r.modality, MODALITY_CT);
  // Time 0 is the start of 1970 in local time; a negative count sets nothing.
  EXPECT_EQ(r.g1.study_date.state, DT_VALID);
  EXPECT_NE(r.g1.series_date.state, DT_VALID);
  EXPECT_EQ(r.g1.image_date.state, DT_VALID);
  EXPECT_GE(r.g1.image_date.year, 1970);
  EXPECT_EQ(r.scan_type, SCAN_SCOUT);
  EXPECT_EQ(r.g1.study_num, 11u);
  EXPECT_EQ(r.g1.series_num, 2u);
  EXPECT_EQ(r.g1.image_num, 40u);
  EXPECT_EQ(r.g4.scan_time, 1.5f);
  EXPECT_EQ(r.g1.size.z, 5.0f);
  EXPECT_EQ(r.g4.recon_diameter, 480.0f);
  EXPECT_EQ(r.g1.dim.x, 400.0f);
  EXPECT_EQ(r.g1.dim.y, 200.0f);
  EXPECT_EQ(r.g1.spacing.x, 0.78125f);
  EXPECT_EQ(r.g4.table_position, -120.5f);
  EXPECT_EQ(r.g1.org.x, 1.0f);
  EXPECT_EQ(r.g1.org.y, 2.0f);
  EXPECT_EQ(r.g1.org.z, 3.0f);
  // The corners are 10 apart, yet the directions come out as unit vectors: +x across, and -y down,
  // pointing away from the third corner's +10 y.
  EXPECT_EQ(r.g1.orient_h.x, 1.0f);
  EXPECT_EQ(r.g1.orient_h.y, 0.0f);
  EXPECT_EQ(r.g1.orient_v.x, 0.0f);
  EXPECT_EQ(r.g1.orient_v.y, -1.0f);
  EXPECT_EQ(r.g1.orient_v.t, 0.0f);
  EXPECT_EQ(r.flags & 3u, 3u);
  EXPECT_EQ(r.g3.patient_position, 1);
  EXPECT_EQ(r.g3.patient_entry, 16);
  EXPECT_EQ(r.g4.kvp, 120.0f);
  EXPECT_EQ(r.g4.tube_current, 200.0f);
  EXPECT_EQ(r.g4.gantry_tilt, -4.5f);
  // Pixels start right after the fixed 5820-byte header.
  EXPECT_EQ(r.ima_offset, 5820);

  // Scan types other than 1 and 3 leave the record's; coinciding corners
  // give zero directions.
  Layout_Writer other = GE_Sytec_File(2, 2, 16, "");
  other.I16(1124, 2);
  auto second = File(other.bytes(), "other.ge");
  ASSERT_EQ(GE_Sytec_Read_Header(nullptr, second->get()), 1);
  EXPECT_EQ((*second)->scan_type, 0);
  // No corners are written in this file, so all three sit at the origin.
  EXPECT_EQ((*second)->g1.orient_h.x, 0.0f);
  EXPECT_EQ((*second)->g1.orient_v.y, 0.0f);
}

TEST_F(GE_Sytec_Test, PixelsThroughThePipeline) {
  // Four big-endian signed samples: FF38 is -200, 0010 is 16, 0100 is 256 and 8000 is -32768, so
  // the probe reports min -32768 and max 256.
  const std::string pixels = {static_cast<char>(0xFF), 0x38, 0x00, 0x10, 0x01, 0x00, static_cast<char>(0x80), 0x00};
  std::vector<std::string> lines;
  // Probe fills one line per image, so a 2x2 single slice gives exactly one line.
  ASSERT_TRUE(Probe(GE_Sytec_File(2, 2, 16, pixels).bytes(), &lines)) << Messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "format=15 x=2 y=2 z=1 t=1")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "min=-32768 max=256")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "modality=CT")) << lines[0];
}

// These tests check the Lunar reader through its trace lines, because the files give no pixels to
// compare.
class GE_Lunar_Test : public GE_Older_Test {
 protected:
  void SetUp() override {
    GE_Older_Test::SetUp();
    format_ = FORMAT_GE_LUNAR;
    Trace_Mode = 1;  // the record traces are what the reader shows
  }
  // Builds n records with codes from 0xB0 upward and data rec0, rec1, and so on: four data bytes
  // up to rec9 and five from rec10 on, which the offset sums below rely on.
  static std::vector<Lunar_Record> Records(int n) {
    std::vector<Lunar_Record> r;
    for (int i = 0; i < n; ++i) r.push_back({static_cast<uint16_t>(0xB0 + i), "rec" + std::to_string(i)});
    return r;
  }
};

TEST_F(GE_Lunar_Test, RecordsAreWalkedAndTraced) {
  // The byte at 12 holds a length L (4 here), and the scan name is traced at 14 + L = 0x12; the
  // record list starts at 80 plus the first argument, so 80 + 200 = 280 = 0x118.
  auto ima = File(GE_Lunar_File(200, 4, "scan_spine", {{0x0102, "first"}, {0x0203, "second"}, {0, ""}}).bytes());
  ASSERT_EQ(GE_Lunar_Read_Header(nullptr, ima->get()), 1) << Messages();
  EXPECT_EQ(Count_Raw("[0012] a code: 00A1, size: 10, data: scan_spine"), 1) << Messages();
  EXPECT_EQ(Count_Raw("[0118] b code: 0102, size: 5, data: first"), 1);
  // Each record takes a 4-byte head plus its data: 0x118 + 4 + 5 = 0x121 for the second record.
  EXPECT_EQ(Count_Raw("[0121] b code: 0203, size: 6, data: second"), 1);
  EXPECT_EQ(Count(" b code: "), 2);
  // The empty record at 0x121 + 4 + 6 ends the list, and its 4-byte head is passed before
  // ima_offset is set.
  EXPECT_EQ((*ima)->ima_offset, 0x121 + 4 + 6 + 4);
  const Image_Header& r = *ima->get();
  // No image size is read, so x and y stay 0, while the scan type, slice origin and directions get
  // fixed values.
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.scan_type, SCAN_AXIAL);
  EXPECT_EQ(r.flags & SLICE_ORG_BOT, SLICE_ORG_BOT);
  EXPECT_EQ(r.g1.orient_v.y, -1.0f);
  EXPECT_EQ(r.g1.orient_h.x, 1.0f);
}

TEST_F(GE_Lunar_Test, TheListEndsAtAnEmptyRecordOrAfterForty) {
  std::vector<Lunar_Record> three = Records(3);
  // The empty third record ends the list, so the 0xEE record written after it is never traced.
  three[2].data.clear();
  three.push_back({0xEE, "never"});
  auto ended = File(GE_Lunar_File(0, 0, "scan_", three).bytes());
  ASSERT_EQ(GE_Lunar_Read_Header(nullptr, ended->get()), 1) << Messages();
  EXPECT_EQ(Count(" b code: "), 2);
  EXPECT_EQ(Count("never"), 0);
  EXPECT_EQ((*ended)->ima_offset, 80 + 2 * (4 + 4) + 4);  // after the empty record's head

  Log().clear();
  // There are fifty records, but the walk stops after forty without any end record: 80 + 10 × 8
  // for rec0 to rec9, plus 30 × 9 for rec10 to rec39, gives 430.
  auto many = File(GE_Lunar_File(0, 0, "scan_", Records(50)).bytes(), "many.ge");
  ASSERT_EQ(GE_Lunar_Read_Header(nullptr, many->get()), 1) << Messages();
  EXPECT_EQ(Count(" b code: "), 40);
  EXPECT_EQ(Count("rec39"), 1);
  EXPECT_EQ(Count("rec40"), 0);
  EXPECT_EQ((*many)->ima_offset, 80 + 10 * (4 + 4) + 30 * (4 + 5));
}

TEST_F(GE_Lunar_Test, Failures) {
  // 14 + L is taken as an unsigned 16-bit position: -20 seeks to 65530.
  Layout_Writer lead = GE_Lunar_File(0, 20, "scan_", Records(1));
  lead.U8(12, static_cast<uint8_t>(-20));
  auto below = File(lead.bytes());
  // The read returns 0 and names the wrapped position in one message.
  EXPECT_EQ(GE_Lunar_Read_Header(nullptr, below->get()), 0);
  EXPECT_EQ(Count("while seeking pos 65530"), 1) << Messages();

  // A file that ends inside a record's data.
  Log().clear();
  const std::string whole = GE_Lunar_File(0, 0, "scan_", {{0xB1, "0123456789"}}).bytes();
  // Drops the last three of the record's ten data bytes, so the read gets 7 of 10 and returns 0.
  auto cut = File(whole.substr(0, whole.size() - 3), "cut.ge");
  EXPECT_EQ(GE_Lunar_Read_Header(nullptr, cut->get()), 0);
  EXPECT_EQ(Count("End of File while reading: (7 /vs/ 10)"), 1) << Messages();

  // A well-formed file gives no image: the record has no size.
  Log().clear();
  std::vector<std::string> lines;
  std::vector<Lunar_Record> ended = Records(2);
  ended.push_back({0, ""});
  // Probe returns false and adds no line because x and y stay 0; the single resolution error
  // reports z and t as 1.
  EXPECT_FALSE(Probe(GE_Lunar_File(200, 4, "scan_x", ended).bytes(), &lines, "road.ge"));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(Count("ERROR: Invalid image resolution (x:0,y:0,z:1,t:1)"), 1) << Messages();
}

}  // namespace
