// NUMARIS 1 raw MR files (read only when the format is forced): the block
// directory, the fields of the three blocks, the echo time chosen by the
// echo number, and blocks or echo times that lie outside the header.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/core/readers.h"
#include "convert/readers/siemens/siemens_raw.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/siemens_fixtures.h"
#include "fixtures/temp_dir.h"
#include "readers_siemens/probe_one.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Numaris_1_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The record is handed back through out, so the assertions can read it after Read returns. The
  // record carries the real file size, which the block bounds checks use.
  int Read(const Numaris_1_Header& f, std::unique_ptr<Reader_Record>* out) {
    const std::string bytes = WriteNumaris1(f).bytes();
    *out = std::make_unique<Reader_Record>(dir_.Add("mr1.ima", bytes), static_cast<int64_t>(bytes.size()));
    return Siemens_NUMARIS_1_Read_Header(nullptr, (*out)->get());
  }
};

// The format is forced, since such files are read only that way. Each appended 16-bit pixel is
// 0x0202 = 514, so min and max are both 514.
TEST_F(Numaris_1_Test, AForcedFileReadsThroughTheWholeRoad) {
  std::string bytes = WriteNumaris1(Numaris_1_Header{}).bytes();
  bytes.append(128 * 128 * 2, '\x02');
  const std::string line = Probe_One(dir_.Add("mr1.ima", bytes), FORMAT_NUMARIS_1);
  EXPECT_NE(line.find("format=50 x=128 y=128 z=1 t=1 pix_type=4 pix_store=16"), std::string::npos) << line;
  EXPECT_NE(line.find("min=514 max=514"), std::string::npos) << line;
  EXPECT_NE(line.find("modality=MR"), std::string::npos) << line;
}

TEST_F(Numaris_1_Test, TheBlocksFillTheRecord) {
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(Numaris_1_Header{}, &r), 1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->ima_offset, 4096);  // entry 3: record 8 x 512
  EXPECT_STREQ(i->g4.manufacturer, "SIEMENS");
  EXPECT_STREQ(i->g4.model, "MAGNETOM");
  EXPECT_EQ(i->modality, MODALITY_MR);
  // Data info.
  EXPECT_EQ(i->x, 128);
  EXPECT_EQ(i->y, 128);
  EXPECT_EQ(i->g2.pix_size, 12);
  EXPECT_EQ(i->g2.pix_high_bit, 11);
  EXPECT_EQ(i->g2.window_width, 300);
  EXPECT_EQ(i->g2.window_center, 150);
  EXPECT_EQ(i->g2.smallest_value, 2);
  EXPECT_EQ(i->g2.largest_value, 3000);
  EXPECT_EQ(i->g3.patient_entry, 32);    // 1: feet first
  EXPECT_EQ(i->g3.patient_position, 4);  // 3: decubitus right
  // Measurement.
  EXPECT_EQ(i->g4.mr.nb_phase_steps, 256);
  EXPECT_EQ(i->g4.mr.nb_averages, 2.0f);
  EXPECT_STREQ(i->g4.mr.receiving_coil, "HEAD");
  EXPECT_EQ(i->scan_type, SCAN_AXIAL);
  EXPECT_EQ(i->g1.image_num, 5u);
  EXPECT_EQ(i->g4.mr.tr, 0.5f);
  EXPECT_EQ(i->g4.mr.ti, 0.1f);
  EXPECT_EQ(i->g4.mr.field_strength, 1.0f);
  EXPECT_EQ(i->g1.size.z, 5.0f);
  EXPECT_EQ(i->g1.spacing.z, 6.5f);  // gap 1.5 + thickness 5
  EXPECT_EQ(i->g1.org.z, 33.5f);
  EXPECT_STREQ(i->g4.mr.imaging_nucleus, "1H");
  EXPECT_EQ(i->g4.scan_time, 150.0f);  // 2.5 minutes
  // The table position is no patient weight.
  EXPECT_EQ(i->g3.patient_weight, 0.0f);
  // Image text: U at 236, R at 99.
  EXPECT_STREQ(i->g3.hospital_name, "CITY HOSPITAL");
  EXPECT_EQ(i->g3.patient_name.nb_part, 2);
  EXPECT_STREQ(i->g3.patient_ID, "N1-77");
  EXPECT_STREQ(i->g1.image_date.date_template, "dd-mmm-yyyy");
  EXPECT_EQ(std::string(i->g1.image_date.date_str).substr(0, 11), "12-MAR-1991");
  EXPECT_STREQ(i->g1.image_time.time_str, "10:20:30.00");
  EXPECT_EQ(i->g1.axis_x_dir, 6);
  EXPECT_EQ(i->g1.axis_y_dir, 2);
  EXPECT_EQ(i->flags & IMA_ORIENTATION_KNOWN, IMA_ORIENTATION_KNOWN);
}

// Echo numbers 0 through 61 pick echo times inside the block. Number 62 and negative numbers fall
// outside it and leave te at 0. echo_number stores the raw word, so -195 reads back as its
// uint16_t value.
TEST_F(Numaris_1_Test, TheEchoNumberChoosesTheEchoTimeWithinTheBlock) {
  const struct {
    int16_t echo;
    float te;
  } rows[] = {{0, 1.5f}, {1, 10.0f}, {3, 30.0f}, {61, 33.5f}, {62, 0.0f}, {-195, 0.0f}};
  for (const auto& row : rows) {
    Numaris_1_Header f;
    f.echo = row.echo;
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, &r), 1);
    EXPECT_EQ(r->get()->g4.mr.te, row.te) << row.echo;
    EXPECT_EQ(r->get()->g4.mr.echo_number, static_cast<uint16_t>(row.echo));
  }
}

// Each row points one directory entry outside the 4096-byte header. Measurement 8 starts at 8 x
// 512 = 4096, and Data Info -1 starts before the file. The reader logs one error for that block
// and leaves only its fields at 0: x for Data Info, tr for Measurement, and axis_x_dir for Image
// Text.
TEST_F(Numaris_1_Test, ABlockOutsideTheHeaderIsSkipped) {
  const struct {
    const char* block;
    int16_t sz_record;
    int16_t data_info, measurement, image_text;
  } rows[] = {
      {"Data Info", 512, -1, 2, 4},
      {"Measurement", 512, 1, 8, 4},
      {"Image Text", 512, 1, 2, 7},  // 3584 + 960 runs past 4096
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.block);
    Log().clear();
    Numaris_1_Header f;
    f.sz_record = row.sz_record;
    f.data_info = row.data_info;
    f.measurement = row.measurement;
    f.image_text = row.image_text;
    // The writer places the blocks where they fit; a clean header of the
    // same size takes the place of the ones that do not.
    Numaris_1_Header placed = f;
    // The writer gets in-range block numbers so it can lay the header out.
    if (placed.data_info < 0) placed.data_info = 7;
    if (placed.measurement >= 8) placed.measurement = 6;
    if (placed.image_text == 7) placed.image_text = 4;
    Layout_Writer w = WriteNumaris1(placed);
    // Overwrites only the directory words at 20, 24 and 28 with the out-of-range numbers. The
    // block bodies stay where the writer put them.
    w.I16(20, f.data_info).I16(24, f.measurement).I16(28, f.image_text);
    const std::string bytes = w.bytes();
    Reader_Record r(dir_.Add("mr1.ima", bytes), static_cast<int64_t>(bytes.size()));
    ASSERT_EQ(Siemens_NUMARIS_1_Read_Header(nullptr, r.get()), 1);
    const std::string block = row.block;
    EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Part of the header (=" + block + ") is out of bounds!"), 1);
    EXPECT_EQ(r->x, block == "Data Info" ? 0 : 128);
    EXPECT_EQ(r->g4.mr.tr, block == "Measurement" ? 0.0f : 0.5f);
    EXPECT_EQ(r->g1.axis_x_dir, block == "Image Text" ? 0 : 6);
  }
}

// Entry word 1 gives 32 and any other word gives 16. Position words 1, 2 and 4 map to 1, 2 and 3.
// Word 5 leaves the preset 9 untouched, which is why the position is set beforehand.
TEST_F(Numaris_1_Test, PatientEntryAndPositionWords) {
  const struct {
    int16_t entry_word, position_word;
    uint8_t entry, position;
  } rows[] = {{1, 1, 32, 1}, {0, 2, 16, 2}, {-1, 4, 16, 3}, {2, 5, 16, 9}};
  for (const auto& row : rows) {
    // A 390-byte big-endian buffer is just long enough for the two words at 386 and 388.
    Layout_Writer w(390, SWAB_BIG);
    w.I16(386, row.entry_word).I16(388, row.position_word);
    Reader_Record r;
    r->g3.patient_position = 9;
    ASSERT_EQ(NUMARIS_1_Installation(nullptr, reinterpret_cast<const uint8_t*>(w.bytes().data()), r.get()), 1);
    EXPECT_EQ(r->g3.patient_entry, row.entry) << row.entry_word;
    EXPECT_EQ(r->g3.patient_position, row.position) << row.position_word;
  }
}

}  // namespace
