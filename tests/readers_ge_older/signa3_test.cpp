// Signa 3 files: the 14336-byte header read block by block, the study,
// series and image blocks, and the plain pixels behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "fixtures/ge_older_fixtures.h"
#include "older_test.h"

namespace {

using fixtures::GE_Signa3_File;
using fixtures::kSigna3Image;
using fixtures::kSigna3Serie;
using fixtures::kSigna3Study;
using fixtures::Put_DG;

// Tests the GE Signa 3 header reader on fixture files whose 14336-byte header holds a study, a
// series and an image block, followed by pixel bytes. SetUp sets format_ so File stamps
// FORMAT_GE_SIGNA_3 on each record. Read writes the bytes, checks GE_SIGNA_3_Read_Header's result
// and prints the captured messages on a mismatch. Tests patch fields at offsets inside each block,
// then compare record fields; whole files go through Probe to check pixels and refusals.
class GE_Signa3_Test : public GE_Older_Test {
 protected:
  void SetUp() override {
    GE_Older_Test::SetUp();
    format_ = FORMAT_GE_SIGNA_3;
  }
  std::unique_ptr<Reader_Record> Read(const Layout_Writer& w, int expected = 1) {
    auto ima = File(w.bytes());
    EXPECT_EQ(GE_SIGNA_3_Read_Header(nullptr, ima->get()), expected) << Messages();
    return ima;
  }
};

TEST_F(GE_Signa3_Test, ShortFileFailsInTheBlockWhereItEnds) {
  // The file is 336 bytes short of the header, so the block read where the cut falls asks for 1024
  // bytes and finds 1024 - 336 = 688.
  const std::string bytes = GE_Signa3_File(4, "").bytes().substr(0, 14336 - 336);
  auto ima = File(bytes);
  EXPECT_EQ(GE_SIGNA_3_Read_Header(nullptr, ima->get()), 0);
  EXPECT_EQ(Count("End of File while reading: (688 /vs/ 1024)"), 1);
}

TEST_F(GE_Signa3_Test, BlockFields) {
  // This fixture has matrix 256 and no pixel bytes; the matrix becomes the record's x and y.
  Layout_Writer w = GE_Signa3_File(256, "");
  const size_t s = kSigna3Study, e = kSigna3Serie, m = kSigna3Image;
  // The date shorts day 3, month 11 and year 89 give 1989-11-03, and a year of 102 gives 2002, so
  // the year is stored less 1900.
  w.Text(s + 64, " 4711").I16(s + 88, 3).I16(s + 90, 11).I16(s + 92, 89).I16(s + 102, 9).I16(s + 104, 41);
  // The sex letter "f" is stored as 'F'; with no letter, it stays 0.
  w.I16(s + 106, 7).Text(s + 108, "SMITH^ANN", 32, ' ').Text(s + 140, "  1234", 12, ' ').Text(s + 160, "f");
  w.Text(s + 262, "BRAIN", 60, ' ').Text(s + 322, "history", 120, ' ');
  // Sixty blanks of series comment give a null pointer. Coil type 1 puts "body " before the 16
  // columns of coil text, while type 7 adds no word.
  w.Text(e + 62, "12 ").Text(e + 104, "", 60, ' ').Text(e + 164, "second line").I16(e + 226, 1);
  // Plane 2 reads as coronal, 4 as axial and 3 as oblique. The value 15000 at 296 gives field
  // strength 1.5. Orientation and position 1 and 1 give patient position 2 and entry 32.
  w.Text(e + 228, "SPINE").I16(e + 276, 2).I16(e + 296, 15000).I16(e + 318, 1).I16(e + 320, 1);
  // The field of view, 240, sets the x and y extents and the reconstruction diameter.
  Put_DG(w, e + 302, 240.0);
  Put_DG(w, e + 306, 1.5);
  Put_DG(w, e + 310, -2.25);
  // The centre's z, 10, plus the image location 5 written below gives org.z 15.
  Put_DG(w, e + 314, 10.0);
  w.Text(e + 322, " NASION", 32, ' ');
  w.Text(m + 88, " 9");
  Put_DG(w, m + 146, 5.0);
  Put_DG(w, m + 150, 100.5);
  // Thickness 3.0 plus gap 0.5 gives spacing.z 3.5.
  Put_DG(w, m + 154, 3.0);
  Put_DG(w, m + 158, 0.5);
  // These times are divided by 1000: 2.5e6 becomes TR 2500, 30000 becomes TE 30 and -1.0 becomes
  // TI -0.001. The scan time 300 is kept as written.
  Put_DG(w, m + 164, 2.5e6);
  Put_DG(w, m + 168, 300.0);
  Put_DG(w, m + 172, 30000.0);
  Put_DG(w, m + 176, -1.0);
  w.I16(m + 196, 2).I16(m + 198, 1).I16(m + 202, 4);
  auto ima = Read(w);
  const Image_Header& r = *ima->get();
  EXPECT_EQ(r.g1.study_num, 4711u);
  EXPECT_EQ(r.g1.image_date.year, 1989);
  EXPECT_EQ(r.g1.image_date.month, 11);
  EXPECT_EQ(r.g1.image_date.day, 3);
  EXPECT_EQ(r.g1.image_time.hour, 9);
  EXPECT_EQ(r.g1.image_time.minute, 41);
  EXPECT_EQ(r.g1.image_time.second, 7.0f);
  EXPECT_STREQ(r.g3.patient_name.family, "SMITH");
  EXPECT_STREQ(r.g3.patient_ID, "1234");
  EXPECT_EQ(r.g3.patient_sex, 'F');
  EXPECT_STREQ(r.g1.study_comment, "BRAIN");
  EXPECT_STREQ(r.g3.comments[0], "history");
  EXPECT_EQ(r.g1.series_num, 12u);
  EXPECT_EQ(r.g1.series_comment, nullptr);  // 60 blanks
  EXPECT_STREQ(r.g3.comments[1], "second line");
  EXPECT_STREQ(r.g4.mr.receiving_coil, "body SPINE           ");
  EXPECT_EQ(r.scan_type, SCAN_CORONAL);
  EXPECT_FLOAT_EQ(r.g4.mr.field_strength, 1.5f);
  EXPECT_EQ(r.g1.dim.x, 240.0f);
  EXPECT_EQ(r.g1.dim.y, 240.0f);
  EXPECT_EQ(r.g4.recon_diameter, 240.0f);
  EXPECT_EQ(r.g1.org.x, 1.5f);
  EXPECT_EQ(r.g1.org.y, -2.25f);
  EXPECT_EQ(r.g1.org.z, 15.0f);  // centre plus image location
  EXPECT_EQ(r.g3.patient_position, 2);
  EXPECT_EQ(r.g3.patient_entry, 32);
  EXPECT_STREQ(r.g4.anatomical_reference, "NASION");
  EXPECT_EQ(r.x, 256);
  EXPECT_EQ(r.y, 256);
  EXPECT_EQ(r.g1.image_num, 9u);
  EXPECT_EQ(r.g4.table_position, 100.5f);
  EXPECT_EQ(r.g1.size.z, 3.0f);
  EXPECT_EQ(r.g1.spacing.z, 3.5f);
  EXPECT_EQ(r.g4.mr.tr, 2500.0f);
  EXPECT_EQ(r.g4.scan_time, 300.0f);
  EXPECT_EQ(r.g4.mr.te, 30.0f);
  EXPECT_FLOAT_EQ(r.g4.mr.ti, -0.001f);
  EXPECT_EQ(r.g4.mr.echo_train, 2);
  EXPECT_EQ(r.g4.mr.echo_number, 1);
  EXPECT_EQ(r.g4.mr.nb_averages, 4.0f);
  EXPECT_EQ(r.modality, MODALITY_MR);
  EXPECT_STREQ(r.g4.manufacturer, "GE");
  EXPECT_EQ(r.ima_offset, 14336);
  EXPECT_EQ(r.g2.pix_store, 16);
  // Pixels are stored in 16 bits, of which 12 are used, with high bit 11.
  EXPECT_EQ(r.g2.pix_size, 12);
  EXPECT_EQ(r.g2.pix_high_bit, 11);
  EXPECT_EQ(r.g2.pix_swap, 1);
}

TEST_F(GE_Signa3_Test, CodedFields) {
  struct Case {
    const char* what;
    void (*patch)(Layout_Writer&);
    bool (*check)(const Image_Header&);
  } cases[] = {
      {"age in years", [](Layout_Writer& w) { w.Text(kSigna3Study + 156, "45Y"); },
       [](const Image_Header& r) { return r.g3.age_years == 45; }},
      {"age in months", [](Layout_Writer& w) { w.Text(kSigna3Study + 156, "03M"); },
       [](const Image_Header& r) { return r.g3.age_months == 3 && r.g3.age_years == 0; }},
      {"age in days", [](Layout_Writer& w) { w.Text(kSigna3Study + 156, "10D"); },
       [](const Image_Header& r) { return r.g3.age_days == 10; }},
      {"no sex", [](Layout_Writer&) {}, [](const Image_Header& r) { return r.g3.patient_sex == 0; }},
      {"year 102", [](Layout_Writer& w) { w.I16(kSigna3Study + 92, 102); },
       [](const Image_Header& r) { return r.g1.image_date.year == 2002; }},
      {"coil type 7", [](Layout_Writer& w) { w.I16(kSigna3Serie + 226, 7).Text(kSigna3Serie + 228, "SPINE"); },
       [](const Image_Header& r) { return std::string(r.g4.mr.receiving_coil) == "SPINE           "; }},
      {"head coil", [](Layout_Writer& w) { w.Text(kSigna3Serie + 228, "QUADRATURE HEAD COIL"); },
       [](const Image_Header& r) { return std::string(r.g4.mr.receiving_coil) == "head QUADRATURE HEAD "; }},
      {"plane 4, orientation 5, position 2", [](Layout_Writer& w) {
         // Plane 4 is axial, and orientation 5 with position 2 maps to code 0 for both patient
         // position and entry.
         w.I16(kSigna3Serie + 276, 4).I16(kSigna3Serie + 318, 5).I16(kSigna3Serie + 320, 2);
       },
       [](const Image_Header& r) {
         return r.scan_type == SCAN_AXIAL && r.g3.patient_position == 0 && r.g3.patient_entry == 0;
       }},
      {"oblique, left decubitus, head first", [](Layout_Writer& w) {
         // Plane 3 is oblique, and orientation 2 with position 0 gives patient position 3 and
         // entry 16.
         w.I16(kSigna3Serie + 276, 3).I16(kSigna3Serie + 318, 2).I16(kSigna3Serie + 320, 0);
       },
       [](const Image_Header& r) {
         return r.scan_type == SCAN_OBLIQUE && r.g3.patient_position == 3 && r.g3.patient_entry == 16;
       }},
      {"compression byte", [](Layout_Writer& w) { w.U8(kSigna3Image + 283, 1); },
       [](const Image_Header& r) { return r.g2.compression == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Layout_Writer w = GE_Signa3_File(4, "");
    // Each case patches a fresh matrix-4 file, and the read is expected to return 1.
    c.patch(w);
    auto ima = Read(w);
    EXPECT_TRUE(c.check(*ima->get()));
  }
}

TEST_F(GE_Signa3_Test, PixelsAndCompressionThroughThePipeline) {
  std::string pixels;
  // The four big-endian words 0x0FF0 to 0x0FF3, that is 4080 to 4083, match the min and max
  // checked below.
  for (int i = 0; i < 4; ++i) pixels += std::string{0x0F, static_cast<char>(0xF0 + i)};
  std::vector<std::string> lines;
  Layout_Writer plain = GE_Signa3_File(2, pixels);
  // A compression byte of 255 still reads as plain pixels, while a byte of 1 below makes the
  // pipeline refuse the file.
  plain.U8(kSigna3Image + 283, 255);
  ASSERT_TRUE(Probe(plain.bytes(), &lines)) << Messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "format=10 x=2 y=2 z=1 t=1")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "min=4080 max=4083")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "modality=MR")) << lines[0];

  Log().clear();
  Layout_Writer packed = GE_Signa3_File(2, pixels);
  packed.U8(kSigna3Image + 283, 1);
  EXPECT_FALSE(Probe(packed.bytes(), &lines, "packed.ge"));
  EXPECT_EQ(Count("ERROR: No compression supported for SIGNA_3 images!"), 1) << Messages();

  // A matrix of 0 leaves the record without a size: refused.
  Log().clear();
  EXPECT_FALSE(Probe(GE_Signa3_File(0, "").bytes(), &lines, "empty.ge"));
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:0,z:1,t:1)"), 1) << Messages();
}

}  // namespace
