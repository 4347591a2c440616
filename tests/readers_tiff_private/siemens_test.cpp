// The companions of a Siemens ultrasound TIFF: the key = value parser and the
// whole road of an image with its ".cal" and "study.dat".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "convert/core/format_codes.h"
#include "convert/core/format_get.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/readers/tiff/tiff_private.h"
#include "dicom/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"
#include "util/person_name.h"

namespace {

class Siemens_Cal : public Message_Capture {
 protected:
  // Parses `text` as one companion into `ima`; the parser's result.
  int Parse(const std::string& text, Image_Header* ima) {
    Reader_Input in(nullptr, "test");
    EXPECT_TRUE(in.Open_Stream(text.data(), static_cast<int64_t>(text.size()), __LINE__));
    return TIFF_Siemens_Read_Header_Cal(nullptr, in, ima);
  }
};

TEST_F(Siemens_Cal, IdentityKeys) {
  Reader_Record ima;
  ASSERT_EQ(Parse("pa_name=Doe\r\npa_first_name=Jane\nex_exam=E42\nPA_ID=X1\npa_id=\nex_date=20240305\n"
                  "ex_probe=C5-2\nex_type=Abdomen\nsys_version=VA10\npa_sex=F\npa_weight=61.5\nsecondary_capture=1\n",
                  ima.get()),
            1);
  EXPECT_STREQ(Vald_Name_To_Text(&ima->g3.patient_name), "Doe, Jane");
  EXPECT_STREQ(ima->g1.study_ID, "E42");
  EXPECT_STREQ(ima->g3.patient_ID, "X1");
  EXPECT_STREQ(ima->g4.manufacturer, "SIEMENS");
  EXPECT_STREQ(ima->g1.series_comment, "probe: C5-2");
  EXPECT_STREQ(ima->g1.study_comment, "Abdomen");
  EXPECT_STREQ(ima->g4.scan_protocol, "Abdomen");
  EXPECT_STREQ(ima->g4.software_version, "VA10");
  EXPECT_EQ(ima->g3.patient_sex, 'F');
  EXPECT_FLOAT_EQ(ima->g3.patient_weight, 61.5f);
  EXPECT_EQ(ima->modality, Image_Modality_Code("SC"));
  int y = 0, m = 0, d = 0;
  Vald_Date_Check(&ima->g1.study_date, 0);
  ASSERT_TRUE(Vald_Date_Get(&ima->g1.study_date, &y, &m, &d));
  EXPECT_EQ(y * 10000 + m * 100 + d, 20240305);

  ASSERT_EQ(Parse("secondary_capture=0\n", ima.get()), 1);
  EXPECT_EQ(ima->modality, Image_Modality_Code("US"));
}

TEST_F(Siemens_Cal, Regions) {
  Reader_Record ima;
  // Before any "[B" line the record has no region to set.
  ASSERT_EQ(Parse("ic_xs_location=5\n[B=0\nic_xs_location=10\nic_ye_location=99\n[B=1\nic_xs_location=20\n",
                  ima.get()),
            1);
  ASSERT_EQ(ima->g4.us.nb_us_region, 2);
  EXPECT_EQ(ima->g4.us.region[0].x0, 10);
  EXPECT_EQ(ima->g4.us.region[0].y1, 99);
  EXPECT_EQ(ima->g4.us.region[1].x0, 20);
  // A later region 0 shrinks the array back to one cleared entry.
  ASSERT_EQ(Parse("[B=0\n", ima.get()), 1);
  ASSERT_EQ(ima->g4.us.nb_us_region, 1);
  EXPECT_EQ(ima->g4.us.region[0].x0, 0);
}

TEST_F(Siemens_Cal, LinesThatEndTheCompanion) {
  {
    // A blank line ends it; the name parts so far still make the name.
    Reader_Record ima;
    ASSERT_EQ(Parse("pa_name=Doe\n\npa_first_name=Jane\nex_exam=E1\n", ima.get()), 1);
    EXPECT_STREQ(Vald_Name_To_Text(&ima->g3.patient_name), "Doe");
    EXPECT_EQ(ima->g1.study_ID, nullptr);
  }
  {
    // So does a form feed.
    Reader_Record ima;
    ASSERT_EQ(Parse("ex_exam=E2\fpa_id=P\n", ima.get()), 1);
    EXPECT_STREQ(ima->g1.study_ID, "E2");
    EXPECT_EQ(ima->g3.patient_ID, nullptr);
  }
  Reader_Record ima;
  EXPECT_EQ(Parse("ex_exam=E3\npa_id=" + std::string(255, 'x') + "\n", ima.get()), 0);
  EXPECT_EQ(Count("line too long in header"), 1);
  EXPECT_EQ(Count("[max= 260 char]"), 1);
  EXPECT_STREQ(ima->g1.study_ID, "E3");
}

// --- an image with its companions ---

TEST_F(Siemens_Cal, CompanionsOfAnImage) {
  Temp_Dir dir;
  std::filesystem::create_directory(dir / "SERIES");
  const std::string image = dir / "SERIES/img01.tif";
  Libtiff_Spec spec;
  ASSERT_TRUE(Libtiff_Write(image, spec));
  dir.Add("SERIES/img01.cal", "pa_name=Doe\npa_first_name=Jane\npa_height=1.60\n[B=0\nic_xs_location=12\n");
  // The parent's file in capitals: found all the same.
  dir.Add("STUDY.DAT", "pa_name=Roe\npa_id=ID-5\npa_height=1.75\nex_exam=S-9\n");

  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, image.c_str()), FORMAT_SIEMENS_US);
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, image.c_str(), 0);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list[0], nullptr);
  const Image_Header* ima = list[0];
  EXPECT_EQ(ima->format, FORMAT_SIEMENS_US);
  // The ".cal" comes first: its name stays, the study file adds what is
  // still empty and replaces the numbers.
  EXPECT_STREQ(Vald_Name_To_Text(&ima->g3.patient_name), "Doe, Jane");
  EXPECT_STREQ(ima->g3.patient_ID, "ID-5");
  EXPECT_STREQ(ima->g1.study_ID, "S-9");
  EXPECT_FLOAT_EQ(ima->g3.patient_height, 1.75f);
  ASSERT_EQ(ima->g4.us.nb_us_region, 1);
  EXPECT_EQ(ima->g4.us.region[0].x0, 12);
  EXPECT_STREQ(ima->g4.manufacturer, "SIEMENS");
  Vald_Image_Header_Free_List(nullptr, list);

  // Without the parent's file the image is a plain TIFF.
  std::filesystem::remove(dir / "STUDY.DAT");
  EXPECT_EQ(Vald_Image_Format_Get(nullptr, 0, image.c_str()), FORMAT_TIFF);
}

}  // namespace
