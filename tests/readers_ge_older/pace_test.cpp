// PACE files: refusals, the study and image blocks, geometry, and the pixel
// code from the decoder up to whole files through the pipeline.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "convert/readers/ge/ge_older.h"
#include "fixtures/ge_older_fixtures.h"
#include "older_test.h"

namespace {

using fixtures::GE_Pace_File;
using fixtures::kPaceImage;

// Tests the GE PACE header reader, its pixel decoder and its path through the image pipeline.
// SetUp sets format_ after the base setup, so every record that File builds carries
// FORMAT_GE_PACE. Read builds a 2 x 2 file of the chosen modality, lets a patch overwrite bytes at
// fixed offsets, stores it in the private folder and checks what GE_PACE_Read_Header returns. The
// tests then compare record fields or count captured messages. The decoder is also fed raw streams
// directly, and whole files go through Vald_Image_Get_Image, GE_PACE_Read_Image or Probe.
class GE_Pace_Test : public GE_Older_Test {
 protected:
  void SetUp() override {
    GE_Older_Test::SetUp();
    format_ = FORMAT_GE_PACE;
  }
  // Reads the header of a CT (1) or MR (2) file after `patch` changed it.
  template <class Patch>
  std::unique_ptr<Reader_Record> Read(int modality, Patch patch, int expected = 1) {
    // The eight zero bytes are the 2 x 2 pixel payload, stored uncompressed because the last
    // argument is false.
    Layout_Writer w = GE_Pace_File(modality, 2, 2, std::string(8, '\0'), false);
    patch(w);
    auto ima = File(w.bytes());
    // This is EXPECT rather than ASSERT, so the record comes back even on a mismatch and the
    // caller can still look at its fields and messages.
    EXPECT_EQ(GE_PACE_Read_Header(nullptr, ima->get()), expected);
    return ima;
  }
  static void None(Layout_Writer&) {}
};

TEST_F(GE_Pace_Test, RefusedFiles) {
  struct Case {
    const char* what;
    void (*patch)(Layout_Writer&);
    std::string message;  // raw bytes, markup included
  } cases[] = {
      {"image block marker", [](Layout_Writer& w) { w.Text(kPaceImage, "!IMX"); },
       Error("Invalid Image: Misplaced key work \"!IMG\"")},
      {"modality 3", [](Layout_Writer& w) { w.U8(6, 3); },
       Error("Unsupported Modality (\x01" "03\x02) in PACE header")},
      {"modality 16", [](Layout_Writer& w) { w.U8(6, 16); }, Error("Unsupported Modality \"DC\" in PACE header")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log is cleared for each case so each Count sees only that case's messages; every patched
    // file here must be refused with 0.
    Log().clear();
    auto ima = Read(1, c.patch, 0);
    EXPECT_EQ(Count_Raw(c.message), 1);
  }
  // Files of 512 to 2047 bytes pass the recognition, not the reader.
  Log().clear();
  // The header reader needs 2048 bytes, so a file cut to 1800 fails and reports both sizes.
  auto shorter = File(GE_Pace_File(1, 2, 2, "", false).bytes().substr(0, 1800));
  EXPECT_EQ(GE_PACE_Read_Header(nullptr, shorter->get()), 0);
  EXPECT_EQ(Count("End of File while reading: (1800 /vs/ 2048)"), 1);
  // Nothing of a refused file reaches the viewer.
  Layout_Writer dc = GE_Pace_File(16, 2, 2, std::string(8, '\0'), false);
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe(dc.bytes(), &lines));
  EXPECT_TRUE(lines.empty());
}

TEST_F(GE_Pace_Test, CompressedLengthMustLieInTheFile) {
  // The length at 538 sets where the stream ends: at least the first value,
  // at most the bytes behind the header.
  for (int32_t length : {1, 0, -5, 600, 100000}) {
    SCOPED_TRACE(length);
    Log().clear();
    Layout_Writer w = GE_Pace_File(1, 2, 2, std::string(8, '\0'), true);
    w.I32(kPaceImage + 538, length);
    auto ima = File(w.bytes());
    // The header fills 1536 of the 2048 bytes, leaving 512 for the stream, and a length must hold
    // at least the two-byte first value. So 1, 0 and -5 are too short, and 600 and 100000 run past
    // the 512 bytes.
    const int expected = length >= 2 && length <= 2048 - 1536 ? 1 : 0;
    EXPECT_EQ(GE_PACE_Read_Header(nullptr, ima->get()), expected);
    // Each refusal logs the message once; an accepted length logs none.
    EXPECT_EQ(Count("Invalid compressed length"), 1 - expected);
    if (expected) {
      EXPECT_EQ((*ima)->file_size, 1536 + length);
    }
  }
}

TEST_F(GE_Pace_Test, StudyBlock) {
  auto ima = Read(2, [](Layout_Writer& w) {
    // Text fields are trimmed at both ends: "  Saint Luc  " in its 32 columns becomes "Saint Luc",
    // and "  ID42" becomes "ID42".
    w.Text(144, "  Saint Luc  ", 32, ' ').Text(54, "DOE^JANE", 26, ' ').Text(38, "  ID42", 16, ' ');
    // The age text splits at the semicolon into years and days, here 45 and 120.
    w.Text(80, "45;120").Text(86, "72.9  ").Text(92, "F").Text(16, "1994/03/02").Text(26, "10:20:30.500");
    w.Text(256, "first piece", 50, ' ').Text(306, "second", 50, ' ').Text(96, "GE Medical", 24, ' ');
    w.Text(120, "PACE", 14, ' ').Text(134, "1950/01/31");
  });
  const Image_Header& r = *ima->get();
  EXPECT_EQ(r.modality, MODALITY_MR);
  EXPECT_STREQ(r.g3.hospital_name, "Saint Luc");
  EXPECT_STREQ(r.g3.patient_ID, "ID42");
  // The name is split at the caret, and DOE is the family part.
  EXPECT_STREQ(r.g3.patient_name.family, "DOE");
  EXPECT_EQ(r.g3.age_years, 45);
  EXPECT_EQ(r.g3.age_days, 120);
  EXPECT_EQ(r.g3.patient_weight, 72.0f);  // digits after the point dropped
  EXPECT_EQ(r.g3.patient_sex, 'F');
  // The two 50-column pieces at 256 and 306 are joined with the padding of the first kept; only
  // the blanks after "second" are dropped.
  EXPECT_STREQ(r.g1.study_comment, "first piece                                       second");
  EXPECT_STREQ(r.g4.manufacturer, "GE Medical");
  EXPECT_STREQ(r.g4.model, "PACE");
  EXPECT_STREQ(r.g1.study_date.date_str, "1994/03/02");
  EXPECT_STREQ(r.g1.study_date.date_template, "yyyy/mm/dd");
  EXPECT_STREQ(r.g1.study_time.time_str, "10:20:30.500");
  EXPECT_STREQ(r.g3.birth_date.date_str, "1950/01/31");

  // A leading semicolon: the first piece is the years; blanks leave a text
  // empty; a text the record holds stays.
  Layout_Writer w = GE_Pace_File(1, 2, 2, std::string(8, '\0'), false);
  w.Text(80, ";7").Text(144, "", 32, ' ').Text(96, "Other", 24, ' ');
  auto kept = File(w.bytes());
  (*kept)->g4.manufacturer = strdup("Kept");
  (*kept)->g3.age_days = 9;
  // With ";7" there is no second piece, so age_days keeps the 9 set before the read.
  ASSERT_EQ(GE_PACE_Read_Header(nullptr, kept->get()), 1);
  EXPECT_EQ((*kept)->g3.age_years, 7);
  EXPECT_EQ((*kept)->g3.age_days, 9);
  // Thirty-two blanks trim to nothing, and an empty text is stored as a null pointer.
  EXPECT_EQ((*kept)->g3.hospital_name, nullptr);
  EXPECT_STREQ((*kept)->g4.manufacturer, "Kept");
}

TEST_F(GE_Pace_Test, NumbersAndCodesOfTheImageBlock) {
  struct Case {
    const char* what;
    int modality;
    void (*patch)(Layout_Writer&);
    bool (*check)(const Image_Header&);
  } cases[] = {
      {"letter rule", 1,
       [](Layout_Writer& w) { w.Text(kPaceImage + 16, " 7").Text(kPaceImage + 18, "A5").Text(kPaceImage + 20, "12"); },
       [](const Image_Header& r) { return r.g1.series_num == 7 && r.g1.acquisition_num == 105 && r.g1.image_num == 12; }},
      {"B3", 1, [](Layout_Writer& w) { w.Text(kPaceImage + 20, "B3"); },
       [](const Image_Header& r) { return r.g1.image_num == 113; }},
      {"axial coronal", 1, [](Layout_Writer& w) { w.Text(kPaceImage + 150, "AX  ").Text(kPaceImage + 80, "COR "); },
       [](const Image_Header& r) { return r.scan_type == 5; }},
      {"AX not followed by two blanks", 1, [](Layout_Writer& w) { w.Text(kPaceImage + 150, "AX1 "); },
       [](const Image_Header& r) { return r.scan_type == 0; }},
      {"scout", 1, [](Layout_Writer& w) { w.Text(kPaceImage + 150, "SC  "); },
       [](const Image_Header& r) { return r.scan_type == SCAN_SCOUT; }},
      {"excitations .5", 2, [](Layout_Writer& w) { w.Text(kPaceImage + 264, ".5"); },
       [](const Image_Header& r) { return r.g4.mr.nb_averages == 0.5f; }},
      {"excitations .8", 2, [](Layout_Writer& w) { w.Text(kPaceImage + 264, ".8"); },
       [](const Image_Header& r) { return r.g4.mr.nb_averages == 0.75f; }},
      {"excitations 1H", 2, [](Layout_Writer& w) { w.Text(kPaceImage + 264, "1H"); },
       [](const Image_Header& r) { return r.g4.mr.nb_averages == 1.5f; }},
      {"excitations 2", 2, [](Layout_Writer& w) { w.Text(kPaceImage + 264, "2 "); },
       [](const Image_Header& r) { return r.g4.mr.nb_averages == 2.0f; }},
      {"MR scan time mm:ss", 2, [](Layout_Writer& w) { w.Text(kPaceImage + 144, "02:30"); },
       [](const Image_Header& r) { return r.g4.scan_time == 150.0f; }},
      {"MR scan time seconds", 2, [](Layout_Writer& w) { w.Text(kPaceImage + 144, "12.5 "); },
       [](const Image_Header& r) { return r.g4.scan_time == 12.5f; }},
      {"MR values", 2,
       [](Layout_Writer& w) {
         // The MR fields echo number 2, echo train 4, TR 2000, TI 150, TE 80.5 and field strength
         // 1.5 are parsed from text, and the coil codes lose their padding.
         w.Text(kPaceImage + 256, " 2").Text(kPaceImage + 258, " 4").Text(kPaceImage + 266, "2000 ");
         w.Text(kPaceImage + 272, "  150").Text(kPaceImage + 277, "80.5 ").Text(kPaceImage + 304, "1.5 ");
         // The float at 192 is written here too, yet an MR record keeps table_height undefined;
         // the CT case below shows the same float becoming table height 150.
         w.Text(kPaceImage + 296, "HD ").Text(kPaceImage + 300, " BD").F32(kPaceImage + 192, 7.0f);
       },
       [](const Image_Header& r) {
         const Image_MR& mr = r.g4.mr;
         return mr.echo_number == 2 && mr.echo_train == 4 && mr.tr == 2000.0f && mr.ti == 150.0f &&
                mr.te == 80.5f && mr.field_strength == 1.5f && std::string(mr.receiving_coil) == "HD" &&
                std::string(mr.transmitting_coil) == "BD" && r.g4.table_height == UNDEFINED_VALUE &&
                r.g2.pix_scale == 1.0f && r.g2.pix_fill == NO_FILL_VALUE;
       }},
      {"CT values", 1,
       [](Layout_Writer& w) {
         // The CT fields are read as text: the scan time " 1500" becomes 1.5 seconds, and the
         // diameters "48.0" and "25.6" become 480 and 256, ten times larger.
         w.Text(kPaceImage + 224, " 1500").Text(kPaceImage + 230, "200").Text(kPaceImage + 234, "300.5");
         // CW maps to rotation direction 1; the counter-clockwise case below maps CC to 2.
         w.Text(kPaceImage + 240, "120").Text(kPaceImage + 244, "CW").Text(kPaceImage + 200, "-12.5");
         w.Text(kPaceImage + 108, "48.0").Text(kPaceImage + 400, "25.6").F32(kPaceImage + 192, 150.0f);
         // The smallest value, largest value and offset are binary fields. With nothing written at
         // 408 here, pix_scale stays 1; the next case writes 2.5 there and gets that scale.
         w.I16(kPaceImage + 404, -1024).I16(kPaceImage + 406, 3071).F32(kPaceImage + 412, -1024.0f);
         w.I16(kPaceImage + 424, 40).I16(kPaceImage + 426, 400);
       },
       [](const Image_Header& r) {
         const Image_Group_4& g4 = r.g4;
         return g4.scan_time == 1.5f && g4.tube_current == 200.0f && g4.exposure == 300.5f && g4.kvp == 120.0f &&
                g4.rotation_direction == 1 && g4.gantry_tilt == -12.5f && g4.scan_diameter == 480.0f &&
                g4.recon_diameter == 256.0f && g4.table_height == 150.0f && r.g2.smallest_value == -1024 &&
                r.g2.largest_value == 3071 && r.g2.pix_offset == -1024.0f && r.g2.pix_scale == 1.0f &&
                r.g2.pix_fill == -1500 && r.g2.window_center == 40 && r.g2.window_width == 400;
       }},
      {"CT counter-clockwise, gain, zero smallest value", 1,
       [](Layout_Writer& w) { w.Text(kPaceImage + 244, "CC").F32(kPaceImage + 408, 2.5f); },
       [](const Image_Header& r) {
         // Nothing is written at 404 in this case, so the smallest value reads as 0.
         return r.g4.rotation_direction == 2 && r.g2.pix_scale == 2.5f && r.g2.smallest_value == 0;
       }},
      {"contrast", 1, [](Layout_Writer& w) { w.Text(kPaceImage + 160, "+C  ").Text(kPaceImage + 164, "10:20:30.500"); },
       [](const Image_Header& r) {
         // The contrast time "10:20:30.500" splits into hour 10, minute 20 and second 30.5, with
         // the fraction kept in the seconds.
         return r.g4.contrast_flag == 1 && r.g4.contrast_start.hour == 10 && r.g4.contrast_start.minute == 20 &&
                r.g4.contrast_start.second == 30.5f;
       }},
      {"all slice positions 0", 1, [](Layout_Writer&) {},
       [](const Image_Header& r) { return r.g4.slice_location == UNDEFINED_VALUE; }},
      {"last non-zero slice position wins", 1,
       [](Layout_Writer& w) { w.F32(kPaceImage + 84, 5.0f).F32(kPaceImage + 88, -7.0f); },
       [](const Image_Header& r) { return r.g4.slice_location == -7.0f && r.g1.org.z == 5.0f; }},
      {"anatomy", 1,
       [](Layout_Writer& w) { w.Text(kPaceImage + 68, " HEAD ").Text(kPaceImage + 76, "A "); },
       [](const Image_Header& r) {
         // The anatomy text is trimmed, and the reference letter A is shown with its axis as
         // "(A-P):A".
         return std::string(r.g4.anatomical_location) == "HEAD" && std::string(r.g4.anatomical_reference) == "(A-P):A";
       }},
      {"plain pixels", 1, [](Layout_Writer&) {},
       [](const Image_Header& r) {
         // With no patch, the pixels are plain signed 16-bit words starting at 1536, swapped, and
         // the file size stays 2048; the low three flag bits are all set.
         return r.g2.compression == 0 && r.file_size == 2048 && r.ima_offset == 1536 && r.g2.pix_sign == 1 &&
                r.g2.pix_store == 16 && r.g2.pix_swap == 1 && (r.flags & 7u) == 7u;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ima = Read(c.modality, c.patch);
    EXPECT_TRUE(c.check(*ima->get()));
  }
}

TEST_F(GE_Pace_Test, DescriptionsAndMarkers) {
  auto ima = Read(1, [](Layout_Writer& w) {
    w.Text(kPaceImage + 576, "SERIES", 16, ' ').Text(kPaceImage + 592, "PART2", 14, ' ');
    // @RM at 618 marks a MIP image; the text at 621, "45.0", is the angle shown in its marker
    // phrase.
    w.Text(kPaceImage + 618, "@RM").Text(kPaceImage + 621, "45.0");
  });
  EXPECT_STREQ((*ima)->g1.series_comment, "SERIES           PART2");
  // Three parts cut to 10, 8 and 7 columns, then the marker text.
  EXPECT_EQ(std::string((*ima)->g1.image_comment), "@RM45.0" + std::string(18, ' ') + "RM MIP Image (angle = 45.0)");

  // Every marker at once: the marker text is cut at its 79 characters.
  auto all = Read(1, [](Layout_Writer& w) {
    // The file holds the markers in the order RT, IBO, MC, HS, HC, but the phrases below follow
    // the order HS, MC, HC, IBO, RT. The angle is taken from 621, which here holds "@IBO".
    w.Text(kPaceImage + 618, "@RT").Text(kPaceImage + 621, "@IBO").Text(kPaceImage + 625, "@MC");
    w.Text(kPaceImage + 628, "@HS").Text(kPaceImage + 631, "@HC");
  });
  const std::string markers =
      "Helical Scan Motion Correction ON Helical Scan & Correction ON IBO Correction ON RT MIP Image (angle = @IBO)";
  const std::string comment = (*all)->g1.image_comment;
  EXPECT_EQ(comment, "@RT@IBO@MC   @HS@HC" + std::string(9, ' ') + markers.substr(0, 79));
}

TEST_F(GE_Pace_Test, GeometryFollowsEntryAndPosition) {
  // 25.6 cm across 512 pixels, head first supine, rows along x, columns
  // along y, centred: extent 256 mm, spacing 0.5, origin at the corner.
  auto ima = Read(1, [](Layout_Writer& w) {
    w.I16(kPaceImage + 416, 512).I16(kPaceImage + 418, 512).Text(kPaceImage + 400, "25.6");
    w.Text(kPaceImage + 66, "S ").F32(kPaceImage + 360, 1.0f).F32(kPaceImage + 376, 1.0f);
    // The text at 112 is the slice thickness, which ends up as 5.0 mm in size.z.
    w.Text(kPaceImage + 112, "5.0 ");
  });
  const Image_Group_1& g1 = (*ima)->g1;
  EXPECT_FLOAT_EQ(g1.dim.x, 256.0f);
  EXPECT_FLOAT_EQ(g1.spacing.x, 0.5f);
  EXPECT_FLOAT_EQ(g1.size.y, 0.5f);
  EXPECT_FLOAT_EQ(g1.size.z, 5.0f);
  // No entry text is written at 64, yet the record gets entry code 16; "S " at 66 gives position
  // 1.
  EXPECT_EQ((*ima)->g3.patient_entry, 16);
  EXPECT_EQ((*ima)->g3.patient_position, 1);
  EXPECT_FLOAT_EQ(g1.orient_h.x, 1.0f);
  EXPECT_FLOAT_EQ(g1.orient_v.y, 1.0f);
  // The origin is the centre minus half the 256 mm extent, which gives 0 - 128 on both axes.
  EXPECT_FLOAT_EQ(g1.org.x, -128.0f);
  EXPECT_FLOAT_EQ(g1.org.y, -128.0f);
  EXPECT_FLOAT_EQ(g1.org.z, 0.0f);

  struct Case {
    const char* entry;
    const char* attitude;
    float h[3];  // the record's row direction for the file's (1, 0, 0)
    float centre[3];  // the record's offset for the file's centre (10, 20)
  } cases[] = {
      {"F ", "S ", {-1, 0, 0}, {-10, -20, 0}}, {"F ", "P ", {1, 0, 0}, {10, 20, 0}},
      {"H ", "P ", {-1, 0, 0}, {-10, 20, 0}},  {"H ", "L ", {0, -1, 0}, {-20, -10, 0}},
      {"H ", "R ", {0, 1, 0}, {20, 10, 0}},    {"F ", "L ", {0, 1, 0}, {-20, 10, 0}},
      {"F ", "R ", {0, -1, 0}, {20, -10, 0}},  {"H ", "X ", {1, 0, 0}, {10, 20, 0}},
  };
  // Traced from the table: feet first supine negates both axes, so (1, 0, 0) becomes (-1, 0, 0)
  // and the centre (10, 20) becomes (-10, -20). Left and right attitudes swap x and y, with signs.
  // The unknown attitude X keeps the file's axes, as feet first prone does.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + c.attitude);
    auto r = Read(1, [&](Layout_Writer& w) {
      // Offset 360 holds the file's row x component, and 392 and 396 hold the centre that the
      // origin follows.
      w.Text(kPaceImage + 64, c.entry).Text(kPaceImage + 66, c.attitude).F32(kPaceImage + 360, 1.0f);
      w.F32(kPaceImage + 392, 10.0f).F32(kPaceImage + 396, 20.0f);
    });
    const Image_Group_1& g = (*r)->g1;
    EXPECT_EQ(g.orient_h.x, c.h[0]);
    EXPECT_EQ(g.orient_h.y, c.h[1]);
    EXPECT_EQ(g.orient_h.z, c.h[2]);
    EXPECT_EQ(g.org.x, c.centre[0]);  // no field of view: only the centre moves the origin
    EXPECT_EQ(g.org.y, c.centre[1]);
  }
}

TEST_F(GE_Pace_Test, Decoder) {
  struct Case {
    std::vector<uint8_t> stream;
    int wanted;
    int count;
    std::vector<int16_t> values;
  } cases[] = {
      {{0x01, 0x00}, 1, 1, {256}},
      {{0x01, 0x00}, 4, 1, {256, 0, 0, 0}},
      {{0x00, 0x0A, 0x81, 0x03}, 4, 4, {10, 10, 10, 10}},
      {{0x00, 0x0A, 0x80, 0x01, 0xFF, 0x82}, 4, 4, {10, 11, 10, -116}},
      {{0x00, 0x0A, 0x80, 0x80, 0x12, 0x34}, 2, 2, {10, 0x1234}},
      {{0x00, 0x0A, 0x81, 0x00, 0x00, 0x05}, 2, 2, {10, 5}},           // a run of 0 writes nothing
      {{0x7F, 0xFF, 0x80, 0x01}, 2, 2, {32767, -32768}},                // steps wrap
      {{0x00, 0x01, 0x00, 0x02, 0x00, 0x03}, 2, 2, {1, 2}},             // the rest is not needed
      {{0x00, 0x07, 0x81, 0xFF}, 3, 3, {7, 7, 7}},                      // a run stops at the last value
      {{0x00, 0x07, 0x81}, 3, 1, {7, 0, 0}},                            // a run without its count
      {{0x00, 0x07, 0x12}, 3, 1, {7, 0, 0}},                            // a value without its low byte
      {{0x05}, 1, 0, {0}},                                              // no first value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.stream));
    // The values start at zero, so slots the decoder never reaches compare as 0, as in the
    // four-wanted case that only fills 256.
    std::vector<int16_t> values(static_cast<size_t>(c.wanted), 0);
    // The result is the count of values decoded. The first two bytes are the first value,
    // big-endian, so 0x01 0x00 gives 256; after 10, the bytes 0x81 0x03 repeat it three times. A
    // stream that ends inside an item, or has no whole first value, stops the count early.
    EXPECT_EQ(GE_PACE_Uncompress(nullptr, c.stream.data(), values.data(), static_cast<int>(c.stream.size()),
                                 c.wanted),
              c.count);
    EXPECT_EQ(values, c.values);
  }
}

TEST_F(GE_Pace_Test, PixelsThroughThePipeline) {
  // Compressed: 2 x 2 values from a stream behind the header.
  const std::string stream = {0x03, static_cast<char>(0xE8), static_cast<char>(0x80), 0x01, static_cast<char>(0xFE),
                              static_cast<char>(0x80), static_cast<char>(0x81), 0x01};
  // The stream's first two bytes, 0x03 0xE8, give the first value 1000; the rest is checked as
  // 1001, 999 and 999.
  auto packed = File(GE_Pace_File(1, 2, 2, stream, true).bytes());
  ASSERT_EQ(GE_PACE_Read_Header(nullptr, packed->get()), 1);
  // The header takes compression 1 from the compressed fixture, and the pipeline's image read then
  // decodes the stream.
  EXPECT_EQ((*packed)->g2.compression, 1);
  ASSERT_EQ(Vald_Image_Get_Image(nullptr, packed->get()), 1) << Messages();
  const auto* v = reinterpret_cast<const int16_t*>((*packed)->data);
  EXPECT_EQ(std::vector<int16_t>(v, v + 4), (std::vector<int16_t>{1000, 1001, 999, 999}));

  // The same file as the caller's memory stream.
  const std::string bytes = GE_Pace_File(1, 2, 2, stream, true).bytes();
  // This record is built from the bytes alone, with no file. File is not used, so format is set by
  // hand before the header read.
  Reader_Record memory(bytes);
  memory->format = FORMAT_GE_PACE;
  ASSERT_EQ(GE_PACE_Read_Header(nullptr, memory.get()), 1) << Messages();
  // GE_PACE_Read_Image is called directly here and gives the same four values as the file route.
  ASSERT_EQ(GE_PACE_Read_Image(nullptr, memory.get()), 1) << Messages();
  const auto* m = reinterpret_cast<const int16_t*>(memory->data);
  EXPECT_EQ(std::vector<int16_t>(m, m + 4), (std::vector<int16_t>{1000, 1001, 999, 999}));

  // Plain: big-endian words at 1536, read by the pipeline's own reader.
  const std::string plain = {0x00, 0x01, static_cast<char>(0xFF), static_cast<char>(0xFE), 0x12, 0x34, 0x00, 0x00};
  std::vector<std::string> lines;
  // The words 0x0001, 0xFFFE, 0x1234 and 0 read as 1, -2, 4660 and 0, hence min -2 and max 4660.
  ASSERT_TRUE(Probe(GE_Pace_File(1, 2, 2, plain, false).bytes(), &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(Has(lines[0], "format=14 x=2 y=2 z=1 t=1")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "min=-2 max=4660")) << lines[0];
  EXPECT_TRUE(Has(lines[0], "modality=CT")) << lines[0];

  // A stream that ends before the last value is refused, and says so.
  Log().clear();
  // The first value 10 plus a run of two makes three values where 2 x 2 needs four. The header
  // still passes, but the image read returns 0.
  auto cut = File(GE_Pace_File(1, 2, 2, std::string("\x00\x0A\x81\x02", 4), true).bytes());
  ASSERT_EQ(GE_PACE_Read_Header(nullptr, cut->get()), 1);
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, cut->get()), 0);
  EXPECT_EQ(Count("3 values of 4 decoded"), 1);
}

}  // namespace
