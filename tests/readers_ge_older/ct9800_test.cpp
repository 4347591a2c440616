// CT 9800 files: the lead block and its block table, the header fields, the
// image map and its row table, and the coded pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_older.h"
#include "fixtures/ge_older_fixtures.h"
#include "older_test.h"

namespace {

using fixtures::GE_CT9800_File;
using fixtures::GE_CT9800_Write;
using fixtures::kCT9800Exam;
using fixtures::kCT9800Global;
using fixtures::kCT9800Image;
using fixtures::kCT9800Map;
using fixtures::Put_DG;

class GE_CT9800_Test : public GE_Older_Test {
 protected:
  void SetUp() override {
    GE_Older_Test::SetUp();
    format_ = FORMAT_GE_CT9800;
  }
  std::unique_ptr<Reader_Record> Read(const Layout_Writer& w, int expected = 1) {
    auto ima = File(w.bytes());
    EXPECT_EQ(GE_CT9800_Read_Header(nullptr, ima->get()), expected);
    return ima;
  }
  // The decoder's pixels of a file (the pipeline's later CT repairs apart).
  std::vector<uint16_t> Pixels(const GE_CT9800_File& f) {
    auto ima = Read(GE_CT9800_Write(f));
    EXPECT_EQ(GE_CT9800_Read_Image(nullptr, ima->get()), 1) << Messages();
    if (!(*ima)->data) return {};
    const auto* v = reinterpret_cast<const uint16_t*>((*ima)->data);
    return std::vector<uint16_t>(v, v + (*ima)->x * (*ima)->y);
  }
};

TEST_F(GE_CT9800_Test, RefusedFiles) {
  Layout_Writer w = GE_CT9800_Write({});
  w.Text(0, "9801");
  auto bad = Read(w, 0);
  EXPECT_EQ(Count_Raw(Error("Invalid Image: Misplaced key work \"9800\"")), 1);

  Log().clear();
  auto shorter = File(GE_CT9800_Write({}).bytes().substr(0, 300));
  EXPECT_EQ(GE_CT9800_Read_Header(nullptr, shorter->get()), 0);
  EXPECT_EQ(Count("End of File while reading: (300 /vs/ 512)"), 1);

  // A size code below 0 gives a block of no bytes: the decoders need 512.
  for (int size_at : {78, 80, 82}) {
    SCOPED_TRACE(size_at);
    Log().clear();
    Layout_Writer negative = GE_CT9800_Write({});
    negative.I16(static_cast<size_t>(size_at), -1);
    auto ima = Read(negative, 0);
    EXPECT_EQ(Count("holds 0 bytes, not the 512 it needs"), 1);
  }
  // A block placed beyond the file.
  Log().clear();
  Layout_Writer far = GE_CT9800_Write({});
  far.I16(70, 30000);
  auto beyond = Read(far, 0);
  EXPECT_EQ(Count("while seeking pos 60000"), 1);
}

TEST_F(GE_CT9800_Test, BlockTableCodes) {
  // Position code 41 counts as 40: byte 80. Size code 0: 512 bytes.
  Layout_Writer w = GE_CT9800_Write({});
  w.I16(66, 41).I16(78, 0);
  w.I16(80 + 12, 11).I16(80 + 14, 3).I16(80 + 16, 1989).I16(80 + 18, 14).I16(80 + 20, 5).I16(80 + 22, 9);
  auto ima = Read(w);
  const Date_Record& d = (*ima)->g1.study_date;
  EXPECT_EQ(d.year, 1989);
  EXPECT_EQ(d.month, 11);
  EXPECT_EQ(d.day, 3);
  EXPECT_EQ((*ima)->g1.study_time.hour, 14);
  EXPECT_EQ((*ima)->g1.study_time.minute, 5);
  EXPECT_EQ((*ima)->g1.study_time.second, 9.0f);
  EXPECT_EQ((*ima)->ima_offset, 2560);
}

TEST_F(GE_CT9800_Test, HeaderFields) {
  GE_CT9800_File f;
  f.x = 320;
  Layout_Writer w = GE_CT9800_Write(f);
  w.I16(kCT9800Exam + 6, 1234).Text(kCT9800Exam + 22, "  PID7", 12, ' ').Text(kCT9800Exam + 34, "DOE JOHN", 30, ' ');
  w.Text(kCT9800Exam + 94, "", 24, ' ').Text(kCT9800Exam + 152, "HEAD SCAN", 80, ' ');
  Put_DG(w, kCT9800Exam + 284, 1099.5);
  Put_DG(w, kCT9800Exam + 288, 630.25);
  const size_t m = kCT9800Image;
  w.I16(m + 26, 3).Text(m + 28, "  AXIALS", 30, ' ').I16(m + 92, 5).I16(m + 94, 17);
  w.I16(m + 108, 2).Text(m + 110, "\t IOHEXOL \n");
  Put_DG(w, m + 176, 10.0);
  w.I16(m + 180, 120).I16(m + 182, 150);
  Put_DG(w, m + 184, -15.0);
  Put_DG(w, m + 188, 160.5);
  Put_DG(w, m + 192, -250.75);
  Put_DG(w, m + 196, 2.0);
  Put_DG(w, m + 286, 320.0);
  Put_DG(w, m + 290, 320.0);
  Put_DG(w, m + 312, 12.5);
  Put_DG(w, m + 316, -3.0);
  Put_DG(w, m + 430, 1.0);
  w.I16(m + 320, 400).I16(m + 322, 40);
  w.I16(m + 330, 2).I16(m + 332, 28).I16(m + 334, 1991).I16(m + 336, 8).I16(m + 338, 30).I16(m + 340, 0);
  auto ima = Read(w);
  const Image_Header& r = *ima->get();
  EXPECT_EQ(r.g1.study_num, 1234u);
  EXPECT_STREQ(r.g3.patient_ID, "PID7");
  EXPECT_STREQ(r.g3.patient_name.family, "DOE");
  EXPECT_EQ(r.g3.hospital_name, nullptr);
  EXPECT_STREQ(r.g1.study_comment, "HEAD SCAN");
  EXPECT_FLOAT_EQ(r.g4.dist_source_detector, 1099.5f);
  EXPECT_FLOAT_EQ(r.g4.dist_source_patient, 630.25f);
  EXPECT_EQ(r.g1.series_num, 3u);
  EXPECT_STREQ(r.g1.series_comment, "AXIALS");
  EXPECT_EQ(r.g1.acquisition_num, 5u);
  EXPECT_EQ(r.g1.image_num, 17u);
  EXPECT_EQ(r.g4.contrast_flag, 1);  // any word but 0
  EXPECT_STREQ(r.g4.contrast_str, "IOHEXOL");
  EXPECT_EQ(r.g1.size.z, 10.0f);
  EXPECT_EQ(r.g4.kvp, 120.0f);
  EXPECT_EQ(r.g4.tube_current, 150.0f);
  EXPECT_EQ(r.g4.gantry_tilt, -15.0f);
  EXPECT_EQ(r.g4.table_height, 160.5f);
  EXPECT_EQ(r.g1.org.z, -250.75f);
  EXPECT_EQ(r.g1.org.x, 12.5f);
  EXPECT_EQ(r.g1.org.y, -3.0f);
  EXPECT_EQ(r.g4.scan_time, 2.0f);
  EXPECT_EQ(r.g4.recon_diameter, 320.0f);
  // 320 mm over 320 pixels agrees with the 1 mm pixel: the extent stays.
  EXPECT_EQ(r.g1.dim.x, 320.0f);
  EXPECT_EQ(r.g1.size.x, UNDEFINED_VALUE);
  EXPECT_EQ(r.g2.window_width, 400);
  EXPECT_EQ(r.g2.window_center, 40);
  EXPECT_EQ(r.g1.image_date.year, 1991);
  EXPECT_EQ(r.g1.image_time.hour, 8);
  EXPECT_EQ(r.x, 320);
  EXPECT_EQ(r.y, 320);
  EXPECT_EQ(r.g3.patient_entry, 0x10);
  EXPECT_EQ(r.g3.patient_position, 1);
  EXPECT_EQ(r.scan_type, SCAN_AXIAL);
  EXPECT_EQ(r.flags & 0x835u, 0x835u);
  EXPECT_EQ(r.modality, MODALITY_CT);
  EXPECT_STREQ(r.g4.manufacturer, "GE");
  EXPECT_STREQ(r.g4.model, "9800");
  EXPECT_EQ(r.g2.pix_store, 16);
  EXPECT_EQ(r.g2.pix_size, 12);
  EXPECT_EQ(r.g2.pix_high_bit, 11);
  EXPECT_EQ(r.g2.pix_sign, 0);
  EXPECT_EQ(r.g2.pix_fill, INT32_MIN);
  EXPECT_EQ(r.g2.pix_offset, -1000.0f);
  EXPECT_EQ(r.g2.compression, 1);
  EXPECT_EQ(r.g2.storage, nullptr);

  // A pixel size that disagrees: it becomes the voxel size, the extent 0.
  Put_DG(w, m + 430, 0.9);
  auto other = Read(w);
  EXPECT_FLOAT_EQ((*other)->g1.size.x, 0.9f);
  EXPECT_EQ((*other)->g1.dim.x, 0.0f);
  EXPECT_EQ((*other)->g1.dim.y, 0.0f);
}

TEST_F(GE_CT9800_Test, FileTypesScoutsAndOrientations) {
  struct Case {
    int16_t file_type, scout, entry, ap;
    uint16_t scan_type, x, y;
    uint8_t patient_entry, patient_position;
  } cases[] = {
      {2, 1, 2, 1, 18, 6, 9, 0x20, 2}, {2, 2, 1, 3, 20, 6, 9, 0x10, 3}, {2, 3, 1, 4, 20, 6, 9, 0x10, 4},
      {5, 1, 0, 5, 64, 6, 6, 0, 0},    {3, 1, 3, 0, 0, 6, 6, 0, 0},     {7, 1, 1, 2, 0, 6, 6, 0x10, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file_type * 10 + c.scout);
    GE_CT9800_File f;
    f.x = 6;
    f.y = 9;
    f.file_type = c.file_type;
    Layout_Writer w = GE_CT9800_Write(f);
    w.I16(kCT9800Image + 470, c.scout).I16(kCT9800Image + 98, c.entry).I16(kCT9800Image + 100, c.ap);
    auto ima = Read(w);
    EXPECT_EQ((*ima)->scan_type, c.scan_type);
    EXPECT_EQ((*ima)->x, c.x);
    EXPECT_EQ((*ima)->y, c.y);
    EXPECT_EQ((*ima)->g3.patient_entry, c.patient_entry);
    EXPECT_EQ((*ima)->g3.patient_position, c.patient_position);
  }
}

TEST_F(GE_CT9800_Test, ImageMapWord) {
  struct Case {
    int16_t word;
    bool map;
  } cases[] = {{1, true}, {3, true}, {-1, true}, {2, false}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    GE_CT9800_File f;
    f.line_size = {1, 2, 2, 0};
    Layout_Writer w = GE_CT9800_Write(f);
    w.I16(kCT9800Image + 348, c.word);
    w.I16(86, -1);  // a map block of no bytes is read with its 2 * y all the same
    auto ima = Read(w);
    const auto* storage = static_cast<const Storage_GE_CT9800*>((*ima)->g2.storage);
    ASSERT_EQ(storage != nullptr, c.map);
    if (storage) {
      EXPECT_EQ(std::vector<int16_t>(storage->line_size, storage->line_size + 4), f.line_size);
    }
  }
  // Entries beyond half a row are refused.
  for (int16_t half : {-1, 3}) {
    Log().clear();
    GE_CT9800_File f;
    f.line_size = {1, half, 0, 0};
    auto ima = Read(GE_CT9800_Write(f), 0);
    EXPECT_EQ(Count("row 1 of the image map codes"), 1);
  }
}

TEST_F(GE_CT9800_Test, PixelCodes) {
  GE_CT9800_File f;
  f.x = 3;
  f.y = 3;
  // 300, +5, -2 | +0 (a row carries the running value), set, -64 | 32767 ...
  f.data = std::string("\x01\x2C\x85\xFE\x80\x00\x05\xC0\x7F\xFF\xBF\xC1", 12);
  EXPECT_EQ(Pixels(f), (std::vector<uint16_t>{300, 305, 303, 303, 5, 65477, 32767, 32830, 32767}));

  // The first pixel coded by one byte is a difference from 0.
  GE_CT9800_File first;
  first.x = first.y = 1;
  first.data = "\xC0";
  EXPECT_EQ(Pixels(first), (std::vector<uint16_t>{65472}));

  // A stream that ends before the last pixel, or inside a two-byte code.
  for (const std::string& data : {std::string("\x01\x2C\x85", 3), std::string("\x01\x2C\x85\x01", 4)}) {
    Log().clear();
    GE_CT9800_File cut;
    cut.x = cut.y = 2;
    cut.data = data;
    auto ima = Read(GE_CT9800_Write(cut));
    EXPECT_EQ(Vald_Image_Get_Image(nullptr, ima->get()), 0);
    EXPECT_EQ(Count("CT 9800 image data end at row 1"), 1);
  }
}

TEST_F(GE_CT9800_Test, MappedRows) {
  // 320 columns: a half-width of 100 codes columns 60 to 259, 160 the whole
  // row, 0 none; the fill pixels take the low 16 bits of the fill value (0).
  GE_CT9800_File f;
  f.x = 320;
  f.y = 320;
  f.line_size.assign(320, 0);
  f.line_size[0] = 100;
  f.line_size[1] = 160;
  f.data = std::string("\x00\x07", 2) + std::string(199, '\x81') + std::string(320, '\x80');
  const std::vector<uint16_t> p = Pixels(f);
  ASSERT_EQ(p.size(), 320u * 320u);
  for (int c = 0; c < 320; ++c) {
    const uint16_t row0 = c < 60 || c >= 260 ? 0 : static_cast<uint16_t>(7 + (c - 60));
    ASSERT_EQ(p[static_cast<size_t>(c)], row0) << c;
    ASSERT_EQ(p[320 + static_cast<size_t>(c)], 206) << c;  // the running value goes on
    ASSERT_EQ(p[640 + static_cast<size_t>(c)], 0) << c;
  }

  // An odd row: the column after the span keeps 0, the pad takes the fill.
  GE_CT9800_File odd;
  odd.x = 5;
  odd.y = 5;
  odd.line_size = {1, 0, 0, 0, 0};
  odd.data = std::string("\x00\x09\x81", 3);
  auto ima = Read(GE_CT9800_Write(odd));
  (*ima)->g2.pix_fill = 0x10004;
  ASSERT_EQ(GE_CT9800_Read_Image(nullptr, ima->get()), 1);
  const auto* v = reinterpret_cast<const uint16_t*>((*ima)->data);
  EXPECT_EQ(std::vector<uint16_t>(v, v + 5), (std::vector<uint16_t>{4, 9, 10, 0, 4}));
}

TEST_F(GE_CT9800_Test, TheRowTableBelongsToItsRecord) {
  GE_CT9800_File mapped;
  mapped.x = mapped.y = 2;
  mapped.line_size = {0, 1};
  mapped.data = std::string("\x00\x02\x81", 3);
  auto a = File(GE_CT9800_Write(mapped).bytes(), "a.ge");
  ASSERT_EQ(GE_CT9800_Read_Header(nullptr, a->get()), 1);
  GE_CT9800_File plain;
  plain.x = plain.y = 2;
  plain.data = std::string("\x00\x01\x81\x81\x81", 5);
  auto b = Read(GE_CT9800_Write(plain), 1);  // the latest header has no map

  // A copy has a table of its own, which outlives its source.
  Image_Header* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, a->get()), 1);
  ASSERT_NE(copy->g2.storage, nullptr);
  EXPECT_NE(copy->g2.storage, (*a)->g2.storage);
  ASSERT_EQ(GE_CT9800_Read_Image(nullptr, a->get()), 1);
  const auto* v = reinterpret_cast<const uint16_t*>((*a)->data);
  EXPECT_EQ(std::vector<uint16_t>(v, v + 4), (std::vector<uint16_t>{0, 0, 2, 3}));
  a.reset();
  const auto* table = static_cast<const Storage_GE_CT9800*>(copy->g2.storage);
  EXPECT_EQ(table->line_size[1], 1);
  Vald_Image_Free_Header(nullptr, copy);

  // Copying a record without a table leaves the copy without one.
  Image_Header* bare = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, bare, b->get()), 1);
  EXPECT_EQ(bare->g2.storage, nullptr);
  Vald_Image_Free_Header(nullptr, bare);
}

TEST_F(GE_CT9800_Test, WholeRoad) {
  GE_CT9800_File f;
  f.x = f.y = 2;
  f.line_size = {1, 1};
  f.data = std::string("\x04\x00\x81\x81\x81", 5);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe(GE_CT9800_Write(f).bytes(), &lines)) << Messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "format=16 x=2 y=2 z=1 t=1")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "modality=CT")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "manufacturer=GE model=9800")) << lines[0];
}

}  // namespace
