// Ultrasound volume files: the example header, the shared part slots, the
// line rules, cut headers and the whole road with pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens_pet/spf.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/spf_fixtures.h"
#include "fixtures/temp_dir.h"
#include "util/md5.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Spf_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  int Read(const std::string& bytes, std::unique_ptr<Reader_Record>* out) {
    *out = std::make_unique<Reader_Record>(dir_.Add("volume.spf", bytes), static_cast<int64_t>(bytes.size()));
    // This passes a null first argument; the result is 1 when the header is taken and 0 when it is
    // refused.
    return Siemens_SPF_Read_Header(nullptr, (*out)->get());
  }
  // This gives the patient name in PN form, or an empty string when no name part was filled.
  static std::string Family(const Image_Header* i) {
    char pn[400] = "";
    if (i->g3.patient_name.nb_part) Vald_Name_To_PN(&i->g3.patient_name, pn, sizeof pn);
    return pn;
  }
};

TEST_F(Spf_Test, ExampleHeader) {
  std::unique_ptr<Reader_Record> r;
  // The data value is read as hexadecimal, so "data 400" becomes an offset of 0x400, which is
  // 1024.
  ASSERT_EQ(Read(WriteSpf({"volumeWidth 256", "volumeHeight 256", "volumeDepth 64", "voxelWidth 0.5", "data 400"}), &r),
            1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->x, 256);
  EXPECT_EQ(i->y, 256);
  EXPECT_EQ(i->z, 64);
  // t is 1 even though no key sets it.
  EXPECT_EQ(i->t, 1);
  EXPECT_EQ(i->g1.spacing.x, 0.5f);
  EXPECT_EQ(i->ima_offset, 1024);
  EXPECT_EQ(i->modality, MODALITY_US);
  EXPECT_EQ(i->flags & 0x30u, 0x30u);
  EXPECT_STREQ(i->g4.manufacturer, "SIEMENS");
  EXPECT_EQ(i->g2.pix_store, 0);  // left to the pipeline
}

TEST_F(Spf_Test, VolumeThroughTheWholeRoad) {
  std::string pixels;
  for (int k = 0; k < 24; ++k) pixels += static_cast<char>(k * 10);
  const std::string path =
      dir_.Add("small.spf", WriteSpf({"volumeWidth 4", "volumeHeight 3", "volumeDepth 2", "data 100"}, 0x100, pixels));
  std::vector<std::string> lines;
  // The probe writes one line per slice, so two lines come back, each with z=1.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=132 x=4 y=3 z=1 t=1 pix_type=2 pix_store=8"), std::string::npos) << lines[0];
  // Each slice holds its own 12 bytes from the data offset on.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pixels.data());
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(bytes, 12)), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("pixel_md5=" + Md5_Hex(bytes + 12, 12)), std::string::npos) << lines[1];
}

TEST_F(Spf_Test, PartSlotsAndKeys) {
  struct Row {
    const char* what;
    std::vector<std::string> lines;
    std::function<void(const Image_Header*)> check;
  };
  // This packs the birth date as y*10000+m*100+d, or gives -1 when the date cannot be read.
  auto date = [](const Image_Header* i) {
    int y = 0, m = 0, d = 0;
    return Vald_Date_Get(&i->g3.birth_date, &y, &m, &d) ? y * 10000 + m * 100 + d : -1;
  };
  const Row rows[] = {
      {"birth date",
       {"birthMonth 3", "birthDay 14", "birthYear 1975"},
       [&](const Image_Header* i) { EXPECT_EQ(date(i), 19750314); }},
      {"birth year after a name: the month is the family name",
       {"lastName Doe", "birthDay 2", "birthYear 2001"},
       [&](const Image_Header* i) { EXPECT_EQ(date(i), 20010002); }},
      {"the name waits for the middle name",
       {"lastName Doe", "firstName Jane"},
       [](const Image_Header* i) { EXPECT_EQ(i->g3.patient_name.nb_part, 0); }},
      {"quoted name",
       {"lastName \"Doe\"", "firstName Jane", "middleName \"\""},
       [&](const Image_Header* i) { EXPECT_EQ(Family(i), "Doe^Jane"); }},
      {"quoted voxel width reads 0",
       {"voxelWidth \"0.5\""},
       [](const Image_Header* i) { EXPECT_EQ(i->g1.spacing.x, 0.0f); }},
      {"a tab does not separate",
       {"volumeWidth\t12"},
       [](const Image_Header* i) { EXPECT_EQ(i->x, 0); }},
      {"runs of blanks act as one",
       {"volumeWidth    12", "  volumeHeight 9  "},
       [](const Image_Header* i) {
         EXPECT_EQ(i->x, 12);
         EXPECT_EQ(i->y, 9);
       }},
      {"image number and weight",
       {"imageNumber \"7\"", "weight 61.5"},
       [](const Image_Header* i) {
         EXPECT_EQ(i->g1.series_num, 7u);
         EXPECT_EQ(i->g3.patient_weight, 61.5f);
       }},
      {"people, identity and diagnosis",
       {"ID \"A-17\"", "referringPhysician House", "operatorName Sono", "admittingDiagnosis mass lesion"},
       [](const Image_Header* i) {
         EXPECT_STREQ(i->g3.patient_ID, "A-17");
         EXPECT_STREQ(i->g3.diagnostic, "mass lesion");
         EXPECT_GT(i->g3.referring_name.nb_part, 0);
         EXPECT_GT(i->g3.operator_name.nb_part, 0);
       }},
      {"values beyond a part slot are cut",
       {"admittingDiagnosis " + std::string(100, 'd')},
       [](const Image_Header* i) { EXPECT_EQ(strlen(i->g3.diagnostic), 79u); }},
      {"keys are case-sensitive and unknown keys change nothing",
       {"VolumeWidth 5", "colour blue"},
       [](const Image_Header* i) { EXPECT_EQ(i->x, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<Reader_Record> r;
    // These files are header-only. Each row is read alone, so a key's effect shows without the
    // others.
    ASSERT_EQ(Read(WriteSpf(row.lines), &r), 1);
    row.check(r->get());
  }
}

TEST_F(Spf_Test, LineRules) {
  std::unique_ptr<Reader_Record> r;
  // Carriage returns are dropped.
  ASSERT_EQ(Read(WriteSpf({"volumeWidth 8", "data 20"}, 0, "", true), &r), 1);
  EXPECT_EQ((*r)->x, 8);
  EXPECT_EQ((*r)->ima_offset, 32);

  // A form feed ends the header.
  ASSERT_EQ(Read("3DVolume {\nvolumeWidth 8\fvolumeHeight 4\n", &r), 1);
  EXPECT_EQ((*r)->x, 8);
  EXPECT_EQ((*r)->y, 0);

  // 1023 characters pass.
  const std::string key = "admittingDiagnosis ";
  // The 19-character key plus 1004 'd's makes 1023 characters. The next line still sets the width,
  // so the long line was taken whole.
  ASSERT_EQ(Read(WriteSpf({key + std::string(1023 - key.size(), 'd'), "volumeWidth 3"}), &r), 1);
  EXPECT_EQ((*r)->x, 3);
}

TEST_F(Spf_Test, CutHeaderFailsTheRead) {
  // 1024 characters: the long-line messages, and the header read fails, so
  // that the offset taken before the stop is never read as pixels.
  const std::string long_line = "admittingDiagnosis " + std::string(1024 - 19, 'd');
  const std::string bytes = WriteSpf({"volumeWidth 4", "volumeHeight 4", "data 10", long_line});
  std::unique_ptr<Reader_Record> r;
  EXPECT_EQ(Read(bytes, &r), 0);
  EXPECT_EQ((*r)->x, 4);  // what came before the stop stays
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " line too long in header"), 1);
  EXPECT_EQ(Count_Raw("[max= 1024 char] -> \"" + long_line.substr(0, 1023) + "\""), 1);
  // 64 zero bytes follow the header, so pixel bytes exist, yet the full header path still returns
  // no list.
  const std::string path = dir_.Add("cut.spf", bytes + std::string(64, '\0'));
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0), nullptr);

  // A file that does not open.
  Log().clear();
  // This path is never created and its size is given as 0.
  Reader_Record missing(dir_ / "none.spf", 0);
  EXPECT_EQ(Siemens_SPF_Read_Header(nullptr, missing.get()), 0);
  EXPECT_EQ(Count("Unable to open file"), 1);
}

TEST_F(Spf_Test, MemoryStreamInput) {
  const std::string bytes = WriteSpf({"volumeWidth 2", "volumeHeight 2", "data 40"}, 0x40, "abcd");
  Reader_Record r(bytes);
  ASSERT_EQ(Siemens_SPF_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->x, 2);
  EXPECT_EQ(r->ima_offset, 64);
}

}  // namespace
