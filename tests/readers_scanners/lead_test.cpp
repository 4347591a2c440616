// LEAD scanner descriptions: which tables make a header, what each field
// fills, the picture named beside the text and described by its markers, and
// the image step that decodes it as the JPEG reader does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/lead.h"
#include "fixtures/capture.h"
#include "fixtures/lead_fixtures.h"
#include "fixtures/picture_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "readers_scanners/record_checks.h"
#include "util/path.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Lead_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  void SetUp() override {
    Message_Capture::SetUp();
    dir_.Add("scan.jpg", LeadPicture(24, 16, "Scanner V2.1 build 5"));
  }
  std::string Patient() const { return LeadRow(LeadPatientFields()); }
  std::string Exam() const { return LeadRow(LeadExamFields()); }
  std::string Image() const { return LeadRow(LeadImageFields("scan.jpg")); }

  // The header reader over a text of the folder, as the pipeline hands it.
  int Header(Reader_Record& r, const std::string& path) const {
    const Path_Parts parts = Path_Split(path.c_str());
    r->path = strdup(parts.folder.c_str());
    r->name = strdup(parts.name.c_str());
    return Lead_Read_Header(nullptr, r.get());
  }
};

TEST_F(Lead_Test, TablesThatMakeAHeader) {
  const std::string no_title = "TABLE:PATIENT\n" + Patient() + "\nTABLE:EXAM \n" + Exam() + "\nTABLE:IMAGE\n" + Image();
  // A patient row of n characters (n at least its usual length).
  auto patient_of = [&](size_t n) {
    std::vector<std::string> f = LeadPatientFields();
    f[11] += std::string(n - Patient().size(), 'x');
    return LeadRow(f);
  };
  struct Row {
    const char* what;
    std::string text;
    bool loads;
    int missing_image;  // the "No "Image" information" error
    int too_long = 0;   // the "line too long" error
  };
  const Row rows[] = {
      {"13, 12 and 8 fields", LeadText(Patient(), Exam(), Image()), true, 0},
      {"a later row of a table replaces its count", LeadText("a^b", Exam(), Image()) + LeadText(Patient(), "", ""),
       true, 0},
      {"a 12th '^' in the exam row", LeadText(Patient(), Exam() + "^", Image()), false, 0},
      {"an 8th '^' in the image row", LeadText(Patient(), Exam(), Image() + "^"), false, 1},
      {"no image table", LeadText(Patient(), Exam(), ""), false, 1},
      {"a trailing '^' on the patient row", LeadText(Patient() + "^", Exam(), Image()), false, 0},
      {"the exam title read as the patient row",
       "TABLE:PATIENT\nTABLE:EXAM\n" + Exam() + "\nTABLE:IMAGE\n" + Image() + "\n", false, 0},
      {"a title with a trailing blank", no_title + "\n", false, 0},
      {"an image row cut by the end of the text", LeadText(Patient(), Exam(), "") + "TABLE:IMAGE\n" + Image(), false,
       1},
      {"a row of 255 characters", LeadText(patient_of(255), Exam(), Image()), true, 0},
      {"a row of 256 characters", LeadText(patient_of(256), Exam(), Image()), false, 0, 1},
      {"an image row after a form feed", LeadText(Patient(), Exam(), "") + "\f" + "TABLE:IMAGE\n" + Image() + "\n",
       false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Log().clear();
    const std::string path = dir_.Add("scan.txt", row.text);
    Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
    EXPECT_EQ(list != nullptr, row.loads);
    if (list) {
      EXPECT_EQ(list[0]->format, FORMAT_LEAD);
    }
    Vald_Image_Header_Free_List(nullptr, list);
    EXPECT_EQ(Count_Raw(MK_ERROR "No \"Image\" information in this file"), row.missing_image);
    EXPECT_EQ(Count_Raw(MK_ERROR_BARE " line too long in header"), row.too_long);
    if (!row.loads && !row.missing_image && !row.too_long) {
      // The reader gives no reason of its own: the pipeline's one names the file.
      EXPECT_EQ(Count_Kind(KIND_WARNING), 1);
      EXPECT_EQ(Count("header of " + path + " could not be read!"), 1);
    }
  }
}

TEST_F(Lead_Test, FieldsFillTheRecordAndThePictureDescribesIt) {
  std::vector<std::string> patient = LeadPatientFields();
  patient[0] = "   ";  // blanks only: passed over
  // A NUL ends a line's text: the exam title still reads as a title.
  const std::string path = dir_.Add("scan.txt", "TABLE:PATIENT\n" + LeadRow(patient) + "\nTABLE:EXAM" +
                                                    std::string("\0junk^", 6) + "\n" + Exam() + "\nTABLE:IMAGE\n" +
                                                    Image() + "\n\xE9\n");
  Reader_Record r(path, 0);
  ASSERT_EQ(Header(r, path), 1);
  EXPECT_EQ(r->g3.patient_ID, nullptr);
  char pn[96];
  EXPECT_STREQ(Vald_Name_To_PN(&r->g3.patient_name, pn, sizeof pn), "Doe^Jane^Q");
  EXPECT_EQ(r->g3.patient_sex, 'F');
  EXPECT_STREQ(r->g3.patient_other_ID, "123-45-6789");
  EXPECT_STREQ(Vald_Name_To_PN(&r->g3.referring_name, pn, sizeof pn), "Welby");  // the exam's doctor comes later
  EXPECT_STREQ(r->g3.referring_physician_phone, "555-0101");
  EXPECT_STREQ(r->g1.patient_comment, "no history");
  EXPECT_STREQ(r->g3.patient_history, "no history");
  EXPECT_EQ(Date_Of(r->g3.birth_date, 1), 19700315);
  EXPECT_STREQ(r->g3.hospital_name, "General Hospital");
  EXPECT_STREQ(r->g1.study_ID, "EX-9");
  EXPECT_STREQ(r->g1.study_comment, "chest film");
  EXPECT_EQ(Date_Of(r->g1.study_date), 20210415);
  EXPECT_EQ(Time_Of(r->g1.study_time), 103000.0);
  EXPECT_STREQ(Vald_Name_To_PN(&r->g3.operator_name, pn, sizeof pn), "Smith^Ann");
  EXPECT_STREQ(r->g3.diagnostic, "normal");
  EXPECT_EQ(r->g1.image_num, 3u);
  EXPECT_EQ(std::string(r->file_data), dir_ / "scan.jpg");

  // The picture's markers: a grey DCT frame and its comment.
  EXPECT_EQ(r->x, 24);
  EXPECT_EQ(r->y, 16);
  EXPECT_EQ(r->g2.compression, 0x82);
  EXPECT_EQ(r->file_size, static_cast<int32_t>(Temp_Dir::Read(dir_ / "scan.jpg").size()));
  EXPECT_STREQ(r->g1.image_comment, "Scanner V2.1 build 5");
  EXPECT_STREQ(r->g4.sc.software_version, "V2.1 build 5");
  EXPECT_STREQ(r->g4.sc.manufacturer, "LEAD Technologies");
  EXPECT_EQ(r->g4.sc.conversion_type, 6);
  EXPECT_EQ(r->modality, Modality_Letters('S', 'C'));
  // A byte outside the printable range is reported as a signed byte and kept.
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " bad. charact. 0xffffffe9 in header"), 1);
}

TEST_F(Lead_Test, APictureCommentWithoutCapitalVGivesNoVersion) {
  dir_.Add("plain.jpg", LeadPicture(8, 8, "scanner v2"));
  const std::string path = dir_.Add("scan.txt", LeadText(Patient(), Exam(), LeadRow(LeadImageFields("plain.jpg"))));
  Reader_Record r(path, 0);
  ASSERT_EQ(Header(r, path), 1);
  EXPECT_STREQ(r->g1.image_comment, "scanner v2");
  EXPECT_EQ(r->g4.sc.software_version, nullptr);
}

TEST_F(Lead_Test, ThePictureMustLieInTheTextsFolder) {
  for (const char* name : {"../scan.jpg", "/etc/hostname", "sub/../../x.jpg"}) {
    SCOPED_TRACE(name);
    Log().clear();
    const std::string path = dir_.Add("scan.txt", LeadText(Patient(), Exam(), LeadRow(LeadImageFields(name))));
    Reader_Record r(path, 0);
    EXPECT_EQ(Header(r, path), 0);
    EXPECT_EQ(Count(std::string("bad image file name (") + name + ") in LEAD header"), 1);
    EXPECT_EQ(std::string(r->file_data), path);
  }
}

// The picture goes through the JPEG reader's decoding: the pixels are those
// of the picture opened as a file of its own, for a grey JPEG (the codec), a
// colour one (the picture service, reading the picture, not the text) and a
// JPEG-2000 one.
TEST_F(Lead_Test, ThePictureIsDecodedAsTheJpegReaderDecodesIt) {
  Bytes rgb(24 * 16 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5);
  const Bytes colour = WriteJpeg(24, 16, 3, rgb);
  dir_.Add("colour.jpg", std::string(colour.begin(), colour.end()));
  Jpeg2000Spec j2k;
  j2k.width = 40;
  j2k.height = 24;
  j2k.bits = 12;
  for (int i = 0; i < 40 * 24; ++i) j2k.samples.push_back(static_cast<int32_t>((static_cast<uint32_t>(i) * 2654435761u >> 9) % 4096));
  const Bytes stream = WriteJpeg2000(j2k);
  dir_.Add("scan.j2k", std::string(stream.begin(), stream.end()));
  struct Case {
    const char* picture;
    int format;  // of the picture opened alone
    const char* kind;
  };
  for (const Case& c : {Case{"scan.jpg", 123, "pix_type=2 "}, Case{"colour.jpg", 123, "pix_type=194 "},
                        Case{"scan.j2k", 125, "pix_type=4 "}}) {
    SCOPED_TRACE(c.picture);
    Log().clear();
    const std::string text = dir_.Add("scan.txt", LeadText(Patient(), Exam(), LeadRow(LeadImageFields(c.picture))));
    std::vector<std::string> lead, alone;
    ASSERT_TRUE(Probe_File(text.c_str(), 0, &lead));
    ASSERT_TRUE(Probe_File((dir_ / c.picture).c_str(), c.format, &alone));
    ASSERT_EQ(lead.size(), 1u);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_NE(lead[0].find("format=30 "), std::string::npos) << lead[0];
    EXPECT_NE(lead[0].find(c.kind), std::string::npos) << lead[0];
    const size_t md5 = alone[0].find("pixel_md5=");
    ASSERT_NE(md5, std::string::npos);
    EXPECT_NE(lead[0].find(alone[0].substr(md5, 42)), std::string::npos) << lead[0] << "\n" << alone[0];
  }
}

TEST_F(Lead_Test, APictureThatDoesNotDecodeFailsTheImage) {
  // A JPEG-2000 main header without tiles: described, not decodable.
  dir_.Add("empty.j2k", WriteJ2kCodeStream(16, 8, 8, false));
  const std::string path = dir_.Add("scan.txt", LeadText(Patient(), Exam(), LeadRow(LeadImageFields("empty.j2k"))));
  std::vector<std::string> lines;
  EXPECT_FALSE(Probe_File(path.c_str(), 0, &lines));
  EXPECT_EQ(Count_Raw(MK_ERROR "Unable to read JPEG image"), 1);

  // A missing picture fails the header with the open failure.
  Log().clear();
  const std::string lost = dir_.Add("lost.txt", LeadText(Patient(), Exam(), LeadRow(LeadImageFields("gone.jpg"))));
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, lost.c_str(), 0), nullptr);
  EXPECT_EQ(Count("Unable to open file"), 1);
}

}  // namespace
