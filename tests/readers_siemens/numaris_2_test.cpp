// NUMARIS 2 raw MR headers (read only when the format is forced): the block
// directory and its unit, blocks that lie outside the header, the fields of
// the five blocks, and the raw header held in a DICOM value.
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

class Numaris_2_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Writes the default-or-given header with its record numbers in `unit`-byte blocks, saves it as
  // mr.ima and runs the NUMARIS 2 header reader on a record that knows the file size. The status
  // is returned, and 1 is success in these tests. `*out` keeps the record alive so the caller can
  // read its fields afterwards.
  int Read(const Numaris_2_Header& f, int unit, std::unique_ptr<Reader_Record>* out) {
    const std::string bytes = WriteNumaris2(f, unit).bytes();
    *out = std::make_unique<Reader_Record>(dir_.Add("mr.ima", bytes), static_cast<int64_t>(bytes.size()));
    // The null first argument is the window handle the reader takes; no window is needed for these
    // reads.
    return Siemens_NUMARIS_2_Read_Header(nullptr, (*out)->get());
  }
  // Views a string's storage as the byte pointer the block decoders take. The string must outlive
  // the call that uses the pointer.
  static const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
};

// The default header plus 256 x 256 pixels of 2 bytes goes through the full probe, once with
// NUMARIS 2 forced and once with no format.
TEST_F(Numaris_2_Test, AForcedFileReadsThroughTheWholeRoad) {
  std::string bytes = WriteNumaris2(Numaris_2_Header{}).bytes();
  // Appends 131072 bytes of pixels, matching the x=256 y=256 pix_store=16 that the probe line must
  // report.
  bytes.append(256 * 256 * 2, '\x01');
  const std::string path = dir_.Add("mr.ima", bytes);
  const std::string line = Probe_One(path, FORMAT_NUMARIS_2);
  EXPECT_NE(line.find("format=51 x=256 y=256 z=1 t=1 pix_type=4 pix_store=16"), std::string::npos) << line;
  EXPECT_NE(line.find("modality=MR"), std::string::npos) << line;
  // Never recognised from its bytes.
  EXPECT_EQ(Probe_One(path, 0), "");
}

TEST_F(Numaris_2_Test, TheBlocksFillTheRecord) {
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(Numaris_2_Header{}, 512, &r), 1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->ima_offset, 5632);  // (16 - 5) x 512
  EXPECT_STREQ(i->g4.manufacturer, "SIEMENS");
  // Patient block.
  EXPECT_EQ(i->g3.patient_name.nb_part, 2);
  EXPECT_STREQ(i->g3.patient_ID, "ID42");
  EXPECT_STREQ(i->g3.birth_date.date_str, "1950-02-01");
  EXPECT_STREQ(i->g3.birth_date.date_template, "yyyy-mm-dd");
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_EQ(i->g3.physician_name.nb_part, 2);
  EXPECT_EQ(i->g1.study_num, 0x1234u);
  EXPECT_STREQ(i->g1.study_comment, "BRAIN");
  // Image block.
  EXPECT_EQ(i->x, 256);
  EXPECT_EQ(i->y, 256);
  EXPECT_EQ(i->g2.pix_size, 12);
  EXPECT_EQ(i->g2.pix_store, 16);
  EXPECT_EQ(i->g2.window_width, 400);
  EXPECT_EQ(i->g2.window_center, 200);
  EXPECT_EQ(i->g2.largest_value, 4000);
  EXPECT_EQ(i->g3.patient_entry, 16);    // -1: head first
  EXPECT_EQ(i->g3.patient_position, 4);  // 3: right lateral
  // Measurement block.
  EXPECT_EQ(i->g4.scan_time, 120.0f);
  EXPECT_EQ(i->g3.patient_weight, 70.0f);
  EXPECT_STREQ(i->g4.scanning_sequence, "SE");
  EXPECT_EQ(i->g4.mr.tr, 500.0f);
  EXPECT_EQ(i->g1.image_num, 3u);
  EXPECT_EQ(i->g1.org.x, 40.0f);
  EXPECT_EQ(i->g1.org.y, 2.5f);
  EXPECT_EQ(i->g1.org.z, -1.5f);
  EXPECT_EQ(i->g1.size.z, 5.0f);
  EXPECT_EQ(i->g1.dim.x, 230.0f);
  EXPECT_EQ(i->g1.dim.y, 230.0f);
  EXPECT_EQ(i->g4.table_position, 12.5f);
  EXPECT_EQ(i->g4.mr.echo_train, 2);
  EXPECT_EQ(i->g4.mr.te, 15.0f);
  EXPECT_EQ(i->g4.mr.field_strength, 1.5f);
  EXPECT_STREQ(i->g4.mr.imaging_nucleus, "1H");
  EXPECT_STREQ(i->g4.mr.receiving_coil, "HEAD");
  EXPECT_EQ(i->g4.recon_diameter, 300.0f);
  // Image text block: " L" right label, " A" top label.
  EXPECT_EQ(i->modality, MODALITY_MR);
  EXPECT_STREQ(i->g4.model, "MAGNETOM");
  EXPECT_EQ(i->g1.axis_x_dir, 2);
  EXPECT_EQ(i->g1.axis_y_dir, 4);
  EXPECT_EQ(i->flags & IMA_ORIENTATION_KNOWN, IMA_ORIENTATION_KNOWN);
  // The decode trace is logged exactly once, so the second-stage decoder ran a single time for
  // this file.
  EXPECT_EQ(Count("in Siemens_NUMARIS_2_Read_Header_2(SWAB=0000)"), 1);
}

// Each row writes the header with a given record size and block records, and passes the unit the
// file really uses. The reader must settle on that unit, so that all four blocks decode and
// nothing is reported out of bounds.
TEST_F(Numaris_2_Test, TheUnitIsHalvedUntilTheBlocksFitButNeverBelow512) {
  const struct {
    const char* what;
    int16_t sz_record;
    int16_t inst, meas, text, pixels, patient, image;
    int unit;
  } rows[] = {
      {"patient record 14 of 2048 bytes: down to 512", 2048, 5, 6, 10, 16, 14, 12, 512},
      {"all fit at 1024", 2048, 5, 6, 7, 10, 8, 9, 1024},
      {"256 is used as it is", 256, 5, 6, 14, 27, 16, 18, 256},
  };
  // Log().clear() per row keeps Count from adding up messages of earlier rows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Log().clear();
    Numaris_2_Header f;
    f.sz_record = row.sz_record;
    f.installation = row.inst;
    f.measurement = row.meas;
    f.image_text = row.text;
    f.pixels = row.pixels;
    f.patient = row.patient;
    f.image = row.image;
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, row.unit, &r), 1);
    // The pixel start is (pixels record - 5) x unit. For example, row two gives (10 - 5) x 1024 =
    // 5120, and row three gives (27 - 5) x 256 = 5632.
    EXPECT_EQ(r->get()->ima_offset, Numaris2Start(row.pixels, row.unit));
    EXPECT_STREQ(r->get()->g3.patient_ID, "ID42");
    EXPECT_EQ(r->get()->x, 256);
    EXPECT_EQ(r->get()->g4.mr.te, 15.0f);
    EXPECT_EQ(r->get()->g1.axis_x_dir, 2);
    EXPECT_EQ(Count("out of bounds"), 0);
  }
}

// Each row moves one block so that it lies outside the header. Exactly one error must name that
// block, and the other three blocks must still fill their fields.
TEST_F(Numaris_2_Test, ABlockOutsideTheHeaderIsSkippedAndTheOthersDecode) {
  // A unit of 1 byte: block starts are record - 5.
  const struct {
    const char* block;
    int16_t Numaris_2_Header::*record;
    int16_t value;
  } rows[] = {
      {"Patient", &Numaris_2_Header::patient, 5 + 5633},  // starts past the end
      {"Image", &Numaris_2_Header::image, 5 + 5500},      // runs past the end
      {"Measurement", &Numaris_2_Header::measurement, 4},  // starts before the header
      {"Image Text", &Numaris_2_Header::image_text, 5 + 5200},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.block);
    Log().clear();
    Numaris_2_Header f;
    // With a record size and unit of 1, record 5 + n starts at byte n: measurement at 100, image
    // text at 2000, patient at 2500, image at 3000 and pixels at 5632.
    f.sz_record = 1;
    f.installation = 5;
    f.measurement = 5 + 100;
    f.image_text = 5 + 2000;
    f.patient = 5 + 2500;
    f.image = 5 + 3000;
    f.pixels = 5 + 5632;
    f.*row.record = row.value;
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(f, 1, &r), 1);
    const Image_Header* i = r->get();
    const std::string block = row.block;
    // Count_Raw matches the whole message with its error prefix. The plain Count below proves that
    // no other block was reported.
    EXPECT_EQ(Count_Raw(MK_ERROR_BARE " Part of the header (=" + block + ") is out of bounds!"), 1);
    EXPECT_EQ(Count("out of bounds"), 1);
    // Each check reads one field owned by one block. Only the field of the skipped block may stay
    // null or zero.
    EXPECT_EQ(i->g3.patient_ID != nullptr, block != "Patient");
    EXPECT_EQ(i->x, block == "Image" ? 0 : 256);
    EXPECT_EQ(i->g4.mr.te, block == "Measurement" ? 0.0f : 15.0f);
    EXPECT_EQ(i->g1.axis_x_dir, block == "Image Text" ? 0 : 2);
  }
}

// An entry count of 11 makes the read return 0 without an error or warning. A count of -1 still
// reads, so only values above 10 are refused.
TEST_F(Numaris_2_Test, MoreThanTenEntriesFailWithoutAMessage) {
  for (int16_t nb_entry : {11, -1}) {
    SCOPED_TRACE(nb_entry);
    Log().clear();
    Numaris_2_Header f;
    f.nb_entry = nb_entry;
    std::unique_ptr<Reader_Record> r;
    EXPECT_EQ(Read(f, 512, &r), nb_entry > 10 ? 0 : 1);
    EXPECT_EQ(Count_Kind(KIND_ERROR) + Count_Kind(KIND_WARNING), 0);
  }
}

// Runs the image-block decoder alone on a zeroed 210-byte block whose largest value is set. The
// bit count follows the bit length of the value: 4095 and 4094 give 12, 2046 gives 11, 254 gives 8
// and 0 gives 1. The values -2 and 32767 give 0.
TEST_F(Numaris_2_Test, BitsStoredFromTheLargestValue) {
  const struct {
    int16_t value;
    int bits;
  } rows[] = {{4095, 12}, {4094, 12}, {2046, 11}, {254, 8}, {0, 1}, {-2, 0}, {32767, 0}};
  for (const auto& row : rows) {
    std::string block(210, '\0');
    // Low byte first: the largest value is stored as a little-endian 16-bit word at offset 148.
    block[148] = static_cast<char>(row.value & 0xFF);
    block[149] = static_cast<char>((row.value >> 8) & 0xFF);
    Reader_Record r;
    NUMARIS_2_Image(nullptr, Bytes(block), r.get());
    EXPECT_EQ(r->g2.pix_size, row.bits) << row.value;
  }
}

// Only the 32-bit mode at offset 44 of a 1804-byte little-endian measurement block is set. Modes
// 100, 200, 500, 600, 800 and 850 name a sequence, while 700 leaves it null.
TEST_F(Numaris_2_Test, TheMeasurementModeNamesTheSequence) {
  const struct {
    int32_t mode;
    const char* sequence;  // null: none
  } rows[] = {{100, "SE"}, {200, "IR"}, {500, "FID"}, {600, "SEM"}, {800, "FW"}, {850, "MRA"}, {700, nullptr}};
  for (const auto& row : rows) {
    Layout_Writer w(1804, SWAB_LITTLE);
    w.I32(44, row.mode);
    Reader_Record r;
    ASSERT_EQ(NUMARIS_2_Measurement(nullptr, Bytes(w.bytes()), r.get()), 1);
    if (row.sequence)
      EXPECT_STREQ(r->g4.scanning_sequence, row.sequence) << row.mode;
    else
      EXPECT_EQ(r->g4.scanning_sequence, nullptr) << row.mode;
  }
}

// Right label at 403, top label at 391 and model at 411 of a 451-byte image-text block. Only the
// second character of a label counts: "xL" gives an x direction of 2, just as " L" would. The
// model is matched by prefix: "MAGNETXXX" becomes MR with the stored name "MAGNETOM", and
// "SOMATOM" becomes CT. Other or blank models store no model.
TEST_F(Numaris_2_Test, LabelsAndModelOfTheImageText) {
  const struct {
    const char* right;
    const char* top;
    const char* model;
    uint8_t axis_x, axis_y;
    uint16_t modality;
    const char* stored_model;
  } rows[] = {
      {"xL  ", " A  ", "MAGNETXXX", 2, 4, MODALITY_MR, "MAGNETOM"},
      {" H  ", " F  ", "SOMATOM  ", 6, 6, MODALITY_CT, "SOMATOM"},
      {" R  ", " P  ", "MAGNUM   ", 1, 3, MODALITY_OT, nullptr},
      {" Q  ", " L  ", "         ", 0, 1, MODALITY_OT, nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.right);
    Layout_Writer w(451, SWAB_LITTLE);
    w.Text(403, row.right).Text(391, row.top).Text(411, row.model);
    Reader_Record r;
    // The modality is preset to OT, so rows with an unknown model show that the decoder leaves it
    // untouched.
    r->modality = MODALITY_OT;
    ASSERT_EQ(NUMARIS_2_Image_Text(nullptr, Bytes(w.bytes()), r.get()), 1);
    EXPECT_EQ(r->g1.axis_x_dir, row.axis_x);
    EXPECT_EQ(r->g1.axis_y_dir, row.axis_y);
    // The orientation flag is set only when both axes are known. The " Q" label gives an x axis of
    // 0 and keeps the flag clear.
    EXPECT_EQ(r->flags & IMA_ORIENTATION_KNOWN, row.axis_x && row.axis_y ? IMA_ORIENTATION_KNOWN : 0u);
    EXPECT_EQ(r->modality, row.modality);
    if (row.stored_model)
      EXPECT_STREQ(r->g4.model, row.stored_model);
    else
      EXPECT_EQ(r->g4.model, nullptr);
  }
}

// A raw header held in a DICOM value decodes only when it is whole and does not begin with the
// bytes 08 00. A refused value must leave every preset field as it was.
TEST_F(Numaris_2_Test, ADicomValueIsDecodedUnlessItBeginsWith0800OrIsShort) {
  const std::string header = WriteNumaris2(Numaris_2_Header{}).bytes();
  const std::vector<uint8_t> exact(header.begin(), header.end());
  std::vector<uint8_t> marked = exact;
  marked[0] = 0x08;
  marked[1] = 0x00;
  const struct {
    const char* what;
    const std::vector<uint8_t>* value;
    size_t length;
    bool decoded;
  } rows[] = {
      {"a whole header", &exact, exact.size(), true},
      {"08 00 first", &marked, marked.size(), false},
      {"one byte short", &exact, exact.size() - 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // Exactly `length` bytes, so that a read past them shows.
    const std::vector<uint8_t> value(row.value->begin(), row.value->begin() + static_cast<ptrdiff_t>(row.length));
    Reader_Record r;
    // These sentinels show whether the decoder touched the record. A decoded value sets an offset
    // of 8192 and a compression of 0 over them.
    r->ima_offset = 1234;
    r->g2.compression = 7;
    r->g3.patient_ID = strdup("FROM-DS");
    EXPECT_EQ(Siemens_NUMARIS_2_Decode_Value(nullptr, value.data(), value.size(), r.get()), row.decoded ? 1 : 0);
    EXPECT_EQ(r->ima_offset, row.decoded ? 8192 : 1234);
    EXPECT_EQ(r->g2.compression, row.decoded ? 0 : 7);
    EXPECT_EQ(r->g4.mr.te, row.decoded ? 15.0f : 0.0f);
    // The patient ID from the data set survives even a successful decode, although the header
    // carries its own ID ("ID42" in the file test).
    EXPECT_STREQ(r->g3.patient_ID, "FROM-DS");
  }
}

}  // namespace
