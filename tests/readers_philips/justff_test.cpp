// JUSTFF files: the magic word, the item walk up to the pixel item, the tag
// decoder with its converters, the pilot orientation, and the whole road.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/philips/justff.h"
#include "fixtures/capture.h"
#include "fixtures/philips_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

// Fixture whose Read writes a JUSTFF file to a temporary directory and runs the header reader on
// it; the tests check the log through the inherited Count, Count_Raw and Log.
class Justff_Test : public Message_Capture {
 protected:
  // Each Read adds a file named ct.ff here, and the record takes the file's byte count as its
  // size, which the ima_offset check is measured against.
  Temp_Dir dir_;

  // The header read of a file of the items, a 2 x 2 pixel item and `after`.
  std::unique_ptr<Reader_Record> Read(const std::vector<std::string>& items, int expect = 1,
                                      const std::vector<std::string>& after = {}) {
    // Every file gets the 2 x 2 pixel item of tag 601 after the given items: four big-endian
    // samples, eight bytes. Items in `after` come behind it, where the header read does not store
    // them.
    std::vector<std::string> all = items;
    all.push_back(Justff_Item(601, 6, Big_Endian_Samples({1000, 1010, 1020, 4095})));
    all.insert(all.end(), after.begin(), after.end());
    const std::string bytes = Justff_File(all);
    auto r = std::make_unique<Reader_Record>(dir_.Add("ct.ff", bytes), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(Philips_JUSTFF_Read_Header(nullptr, r->get()), expect);
    return r;
  }
  // Tags 105 and 106 as ints of 2 give x and y of 2, matching the four samples of the pixel item
  // that Read appends.
  static std::vector<std::string> Matrix() { return {Justff_Int(105, 2), Justff_Int(106, 2)}; }
};

TEST_F(Justff_Test, FieldsAndPixelOffset) {
  std::vector<std::string> items = Matrix();
  items.insert(items.end(), {
      Justff_Text(1, "DOE^JANE"), Justff_Text(2, "ID-1"), Justff_Text(2, "ID-2"), Justff_Item(4, 7, "19500102"),
      Justff_Text(7, "Smith"), Justff_Text(11, "HEAD"), Justff_Short(103, 7), Justff_Int(103, 8),
      Justff_Float(110, 40.9f), Justff_Float(111, 40.9f), Justff_Float(114, -40.9f),
      Justff_Item(112, 7, std::string("20\0\0" "0102", 8)), Justff_Item(113, 8, "101112.50"),
      Justff_Float(203, 120.0f), Justff_Float(207, 3.0f), Justff_Float(404, -20.0f), Justff_Float(406, 2.5f),
      Justff_Text(500, "Philips"), Justff_Text(501, ""),  // empty text: skipped
      Justff_Item(900, 6, std::string(5, 'x')),           // another block: skipped unread
      Justff_Item(77, 3, std::string("\0\0\0\1", 4)),      // unknown tag: nothing stored
  });
  // Tag 102 with 99 follows the pixel item, so image_num staying 0 shows that the item walk ends
  // at the pixel item.
  auto r = Read(items, 1, {Justff_Int(102, 99)});
  const Image_Header* i = r->get();
  EXPECT_EQ(i->x, 2);
  EXPECT_EQ(i->y, 2);
  EXPECT_STREQ(i->g3.patient_name.family, "DOE");
  // Two items of tag 2 are given; the first, ID-1, is the one kept.
  EXPECT_STREQ(i->g3.patient_ID, "ID-1");
  EXPECT_STREQ(i->g3.birth_date.date_str, "19500102");
  EXPECT_STREQ(i->g3.referring_name.family, "Smith");
  EXPECT_STREQ(i->g4.scan_protocol, "HEAD");
  // Tag 103 comes as a short of 7 and then an int of 8; the series number ends as 8.
  EXPECT_EQ(i->g1.series_num, 8u);
  EXPECT_EQ(i->g2.window_center, -40);  // 40.9 replaced by -40.9
  // Width 40.9 becomes 40 and centre -40.9 becomes -40, so the float is cut toward zero, not
  // rounded or floored.
  EXPECT_EQ(i->g2.window_width, 40);
  EXPECT_EQ(i->g1.image_date.state, DT_UNDEFINED);  // zero bytes in the year
  int h = 0, m = 0;
  float s = 0;
  // The time text "101112.50" parses as 10 h, 11 min and 12.5 s, hence 1011 from h * 100 + m.
  ASSERT_TRUE(Vald_Time_Get(&i->g1.image_time, &h, &m, &s));
  EXPECT_EQ(h * 100 + m, 1011);
  EXPECT_FLOAT_EQ(s, 12.5f);
  EXPECT_FLOAT_EQ(i->g4.kvp, 120.0f);
  // Tag 207 gives org.x, tag 404 org.z and tag 406 the slice size along z.
  EXPECT_FLOAT_EQ(i->g1.org.x, 3.0f);
  EXPECT_FLOAT_EQ(i->g1.org.z, -20.0f);
  EXPECT_FLOAT_EQ(i->g1.size.z, 2.5f);
  EXPECT_STREQ(i->g4.manufacturer, "Philips");
  // The empty text of tag 501 leaves the model unset.
  EXPECT_EQ(i->g4.model, nullptr);
  EXPECT_EQ(i->g1.image_num, 0u);  // after the pixel item
  EXPECT_EQ(i->modality, MODALITY_CT);
  EXPECT_FLOAT_EQ(i->g2.pix_offset, -1000.0f);
  EXPECT_EQ(i->g2.pix_swap, 1);
  EXPECT_EQ(i->g2.pix_size, 12);
  // The pixel data start after the head of the pixel item: 8 bytes of
  // pixels and the 11-byte item after them follow.
  EXPECT_EQ(i->ima_offset, i->file_size - 8 - 11);
  // Neither the duplicate ID, the empty text, the skipped block nor the unknown tag 77 logs an
  // error.
  EXPECT_EQ(Count("ERROR"), 0);
}

// Tag 104 is the image kind (0 a pilot, 1 axial, 5 derived) and tag 302 the pilot angle, which
// moves the tag 207 value. At 90 it lands as y of 5 with x 0, at 180 as x of -5, at 270 as y of
// -5, while tag 208 stays on z.
TEST_F(Justff_Test, ImageKindAndPilotAngle) {
  const struct {
    const char* what;
    std::vector<std::string> items;
    uint16_t scan_type;
    uint8_t axis_x, axis_y;
    float org_x, org_y, org_z;
  } rows[] = {
      {"pilot at 90", {Justff_Float(207, 5), Justff_Float(208, -4), Justff_Int(104, 0), Justff_Float(302, 90)},
       SCAN_SCOUT | SCAN_SAGITTAL, AXIS_POSTERIOR, AXIS_FEET, 0, 5, -4},
      {"pilot at 0", {Justff_Float(207, 5), Justff_Int(104, 0), Justff_Float(302, 0)}, SCAN_SCOUT | SCAN_CORONAL,
       AXIS_LEFT, AXIS_FEET, 5, 0, 0},
      {"pilot at 180", {Justff_Float(207, 5), Justff_Int(104, 0), Justff_Float(302, 180)}, SCAN_SCOUT | SCAN_CORONAL,
       AXIS_RIGHT, AXIS_FEET, -5, 0, 0},
      {"pilot at 270", {Justff_Float(207, 5), Justff_Int(104, 0), Justff_Float(302, 270)},
       SCAN_SCOUT | SCAN_SAGITTAL, AXIS_ANTERIOR, AXIS_FEET, 0, -5, 0},
      {"angle before kind", {Justff_Float(302, 90), Justff_Int(104, 0)}, SCAN_SCOUT, 0, AXIS_FEET, 0, 0, 0},
      {"axial ignores the angle", {Justff_Float(207, 5), Justff_Int(104, 1), Justff_Float(302, 90)}, SCAN_AXIAL,
       AXIS_LEFT, AXIS_POSTERIOR, 5, 0, 0},
      {"derived", {Justff_Int(104, 5)}, SCAN_DERIVED, 0, 0, 0, 0, 0},
      // A kind of the wrong type converts to 0: a pilot.
      {"kind as float", {Justff_Float(104, 1)}, SCAN_SCOUT, 0, AXIS_FEET, 0, 0, 0},
  };
  // The log is not cleared between rows, so the final count covers all eight rows.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> items = Matrix();
    items.insert(items.end(), row.items.begin(), row.items.end());
    auto r = Read(items);
    EXPECT_EQ((*r)->scan_type, row.scan_type);
    EXPECT_EQ((*r)->g1.axis_x_dir, row.axis_x);
    EXPECT_EQ((*r)->g1.axis_y_dir, row.axis_y);
    EXPECT_FLOAT_EQ((*r)->g1.org.x, row.org_x);
    EXPECT_FLOAT_EQ((*r)->g1.org.y, row.org_y);
    EXPECT_FLOAT_EQ((*r)->g1.org.z, row.org_z);
  }
  // Only the float item of tag 104 logs a mismatch, since a float is type 4. The angle-before-kind
  // row logs nothing; its angle simply gives no orientation.
  EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 expecting type 1, 2 or 3 but got type 4"), 1);
}

// Tag 5 holds the age as text with a Y, M or D unit. "045Y" gives 45 years, while a number without
// a unit, or an int item, leaves all three fields 0 and logs nothing.
TEST_F(Justff_Test, AgesAndConverterMismatches) {
  const struct {
    std::string item;
    uint16_t years, months, days;
    const char* message;  // raw, or none
  } rows[] = {
      {Justff_Text(5, "045Y"), 45, 0, 0, nullptr},
      {Justff_Text(5, "6M"), 0, 6, 0, nullptr},
      {Justff_Text(5, "12D"), 0, 0, 12, nullptr},
      {Justff_Text(5, "45"), 0, 0, 0, nullptr},
      {Justff_Int(5, 45), 0, 0, 0, nullptr},
      {Justff_Item(101, 3, "ab"), 0, 0, 0, "\xF1\x04" "ERROR:\x02 expecting int value but got 2 bytes"},
      {Justff_Item(101, 1, "ab"), 0, 0, 0, "\xF1\x04" "ERROR:\x02 expecting byte value but got 2 bytes"},
      {Justff_Int(110, 4), 0, 0, 0, "\xF1\x04" "ERROR: expecting type 4 but got type 3"},
      {Justff_Item(110, 4, "abc"), 0, 0, 0, "\xF1\x04" "ERROR: float value but got 3 bytes"},
      {Justff_Int(2, 4), 0, 0, 0, "\xF1\x04" "ERROR:\x02 expecting type 5 but got type 3"},
      {Justff_Text(112, "20200101"), 0, 0, 0, "\xF1\x04" "ERROR:\x02 expecting type 7 but got type 5"},
      {Justff_Item(113, 8, "1011"), 0, 0, 0, "\xF1\x04" "ERROR:\x02 expecting date value but got 4 bytes"},
  };
  for (const auto& row : rows) {
    // Cleared for each row, so each expected message must appear exactly once for its own item.
    Log().clear();
    std::vector<std::string> items = Matrix();
    items.push_back(row.item);
    auto r = Read(items);
    EXPECT_EQ((*r)->g3.age_years, row.years);
    EXPECT_EQ((*r)->g3.age_months, row.months);
    EXPECT_EQ((*r)->g3.age_days, row.days);
    // The raw message holds control bytes, so a failure prints it through Plain_Text.
    if (row.message)
      EXPECT_EQ(Count_Raw(row.message), 1) << Plain_Text(row.message);
    else
      EXPECT_EQ(Count("ERROR"), 0);
    // Each row's item is of another tag or of a mismatched type, so neither the window centre nor
    // the patient ID is ever set.
    EXPECT_EQ((*r)->g2.window_center, 0);
    EXPECT_EQ((*r)->g3.patient_ID, nullptr);
  }
}

// In the first row the letters match but bytes 6 and 7 do not. A file with no pixel item or no
// item at all, or a block whose length runs past the end, gives the invalid header message.
TEST_F(Justff_Test, RefusedFiles) {
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } rows[] = {
      {"bytes 6 and 7", std::string("JUSTFF\0\x01\x01", 9) + Justff_Int(105, 2),
       "\xF1\x04" "ERROR:\x02 invalid magic word (JUSTFF!=JUSTFF)"},
      {"no pixel item", Justff_File(Matrix()), "\xF1\x04" "ERROR:\x02 invalid file header"},
      {"no item", Justff_File({}), "\xF1\x04" "ERROR:\x02 invalid file header"},
      {"block past the end", Justff_File({Justff_Item(900, 6, "abc", 100000)}),
       "\xF1\x04" "ERROR:\x02 invalid file header"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Log().clear();
    Reader_Record r(row.bytes);
    EXPECT_EQ(Philips_JUSTFF_Read_Header(nullptr, r.get()), 0);
    EXPECT_EQ(Count_Raw(row.message), 1);
  }
  // Items cut short by the end of the input.
  for (const std::string& bytes : {Justff_File({Justff_Item(105, 3, "ab", 4)}), Justff_File({std::string("\x00\x69\x03", 3)})}) {
    // The first input declares four bytes but holds two; the second stops three bytes into an item
    // head. Both log End of File.
    Log().clear();
    Reader_Record r(bytes);
    EXPECT_EQ(Philips_JUSTFF_Read_Header(nullptr, r.get()), 0);
    EXPECT_EQ(Count("End of File while reading"), 1);
  }
}

TEST_F(Justff_Test, Dump) {
  Dump_Kind = KIND_REPORT;  // the dumps write nothing at kind 0
  std::vector<std::string> items = Matrix();
  // The dump prints tag numbers in hex: 2 as 002, 104 as 068, 999 as 3e7 and 998 as 3e6. The type
  // 9 item prints only its type and size.
  items.insert(items.end(), {Justff_Text(2, "ID-1"), Justff_Int(104, 1), Justff_Float(999, 1.5f),
                             Justff_Item(998, 9, "ab")});
  Read(items);
  // Reset before the checks, so no later read in this process dumps.
  Dump_Kind = 0;
  EXPECT_EQ(Count_Raw("(002) Patient ID:         \x01ID-1\x02"), 1);
  EXPECT_EQ(Count_Raw("(068) image type ?:       \x01" "1\x02 = AXIAL"), 1);
  EXPECT_EQ(Count_Raw("(3e7) float ?:            \x01" "1.500000\x02"), 1);
  EXPECT_EQ(Count_Raw("(3e6) ?:   (type:9) size:2"), 1);
  EXPECT_EQ(Count("image offset: "), 1);
}

// Probe_File runs the full path on a file built without Read, so the pixel item is pushed
// explicitly as the last item.
TEST_F(Justff_Test, WholeRoad) {
  std::vector<std::string> items = Matrix();
  items.push_back(Justff_Int(104, 1));
  items.push_back(Justff_Text(502, "General Hospital of the Recognised Files"));  // 80 bytes at least
  items.push_back(Justff_Item(601, 6, Big_Endian_Samples({1000, 1010, 1020, 4095})));
  const std::string path = dir_.Add("ct.ff", Justff_File(items));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=72 x=2 y=2 z=1 t=1 pix_type=4 pix_store=16"), std::string::npos) << lines[0];
  // Min and max are the stored samples 1000 and 4095, without the -1000 pixel offset the header
  // read sets.
  EXPECT_NE(lines[0].find("min=1000 max=4095"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
}

}  // namespace
