// Spectroscopy exports: the header keys, the line grammar, the points and
// their bounds, and the corpus export through the header read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/header_copy.h"
#include "convert/core/header_read.h"
#include "convert/core/image_read.h"
#include "convert/core/readers.h"
#include "convert/readers/siemens_pet/rda.h"
#include "fixtures/capture.h"
#include "fixtures/rda_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using namespace fixtures;

class Rda_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Reads a file through the reader alone; the record stays for checks.
  int Read(const std::string& bytes, std::unique_ptr<Reader_Record>* out) {
    *out = std::make_unique<Reader_Record>(dir_.Add("spectrum.rda", bytes), static_cast<int64_t>(bytes.size()));
    // The first argument is null throughout these tests; the result is 1 when the header is taken
    // and 0 when it is refused, as the cases below expect.
    return Siemens_RDA_Read_Header(nullptr, (*out)->get());
  }
};

TEST_F(Rda_Test, PointsAndTheRecordThroughTheHeaderRead) {
  // The points go in as alternating pairs: 1.5 and -2.0 make the first pair, and 0.0 and 8.25 make
  // the second.
  const std::string path =
      dir_.Add("svs.rda", WriteRda({"PatientName: DOE^JOHN", "VectorSize:2"}, {1.5, -2.0, 0.0, 8.25}));
  // The full header path detects the format and then runs the reader; the result is a list of
  // records ending in a null entry.
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  const Image_Header* i = list[0];
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(list[1], nullptr);
  // The record comes back with its format word, without sizes and without
  // the resolution check.
  EXPECT_EQ(i->format, RDA_FORMAT_WORD);
  // Width and height stay 0 while z is 1, so the record carries no image plane.
  EXPECT_EQ(i->x, 0);
  EXPECT_EQ(i->y, 0);
  EXPECT_EQ(i->z, 1);
  EXPECT_EQ(i->modality, MODALITY_MR);
  EXPECT_EQ(i->flags & 0x30u, 0x30u);
  EXPECT_STREQ(i->g4.manufacturer, "SIEMENS");
  EXPECT_EQ(i->g2.pix_plane, 1);
  EXPECT_GT(i->g3.patient_name.nb_part, 0);
  const Image_Spectro& sp = i->g4.spectro;
  // Each export gives one spectrum. x is the point's index, y takes the first value of each pair
  // and i takes the second.
  ASSERT_EQ(sp.nb_spectro_data, 1);
  const Spectro_Data& d = sp.data[0];
  EXPECT_EQ(d.type, 256);
  ASSERT_EQ(d.n, 2);
  EXPECT_EQ(d.x[0], 0.0f);
  EXPECT_EQ(d.x[1], 1.0f);
  // Traced from the write: pair 0 is (1.5, -2.0) and pair 1 is (0.0, 8.25), so y = {1.5, 0.0} and
  // i = {-2.0, 8.25}.
  EXPECT_EQ(d.y[0], 1.5f);
  EXPECT_EQ(d.y[1], 0.0f);
  EXPECT_EQ(d.i[0], -2.0f);
  EXPECT_EQ(d.i[1], 8.25f);
  EXPECT_STREQ(d.title_x, "Time");
  EXPECT_STREQ(d.title_y, "Amplitude");
  EXPECT_STREQ(d.title_i, "Phase");
  EXPECT_EQ(d.units_x, nullptr);
  // No pixels for it.
  EXPECT_EQ(Vald_Image_Get_Image(nullptr, list[0]), 0);
  EXPECT_EQ(list[0]->data, nullptr);
  // The list is released along with its records.
  Vald_Image_Header_Free_List(nullptr, list);
}

TEST_F(Rda_Test, KeysFillTheRecord) {
  struct Row {
    const char* line;
    std::function<void(const Image_Header*)> check;
  };
  // Each row writes one header line and no points, then checks only the fields that line should
  // set. A fresh file for each row keeps the rows from affecting one another.
  const Row rows[] = {
      {"PatientAge:045Y", [](const Image_Header* i) { EXPECT_EQ(i->g3.age_years, 45); }},
      {"PatientAge:012m", [](const Image_Header* i) { EXPECT_EQ(i->g3.age_months, 12); }},
      {"PatientAge: 045Y",
       [](const Image_Header* i) { EXPECT_EQ(i->g3.age_years + i->g3.age_months + i->g3.age_days, 0); }},
      {"PatientPosition:HFS",
       [](const Image_Header* i) {
         EXPECT_EQ(i->g3.patient_entry, 16);
         EXPECT_EQ(i->g3.patient_position, 1);
       }},
      {"PatientPosition:FFP",
       [](const Image_Header* i) {
         EXPECT_EQ(i->g3.patient_entry, 32);
         EXPECT_EQ(i->g3.patient_position, 2);
       }},
      {"PatientSex: M", [](const Image_Header* i) { EXPECT_EQ(i->g3.patient_sex, ' '); }},
      {"TR: 1500",
       [](const Image_Header* i) {
         EXPECT_EQ(i->g4.mr.tr, 1500.0f);
         EXPECT_EQ(i->g4.spectro.tr, 1500.0f);
       }},
      {"DwellTime: 833", [](const Image_Header* i) { EXPECT_FLOAT_EQ(i->g4.spectro.dwell_time, 0.833f); }},
      {"SeriesDescription:svs_se",
       [](const Image_Header* i) {
         EXPECT_STREQ(i->g1.series_comment, "svs_se");
         EXPECT_STREQ(i->g4.spectro.name, "svs_se");
       }},
      {"Nucleus: 1H",
       [](const Image_Header* i) {
         EXPECT_STREQ(i->g4.mr.imaging_nucleus, " 1H");
         EXPECT_STREQ(i->g4.spectro.nucleus, " 1H");
       }},
      {"StudyDate: 20160429",
       [](const Image_Header* i) {
         EXPECT_STREQ(i->g1.study_date.date_str, " 20160429");
         EXPECT_STREQ(i->g1.study_date.date_template, "yyyymmdd");
       }},
      {"SeriesNumber: 4", [](const Image_Header* i) { EXPECT_EQ(i->g1.series_num, 4u); }},
      {"CSIMatrixSize[1]:8", [](const Image_Header* i) { EXPECT_EQ(i->g4.spectro.rows, 8); }},
      {"VOIPositionCor:-12.5", [](const Image_Header* i) { EXPECT_EQ(i->g4.spectro.voi_position[1], -12.5f); }},
      {"PixelSpacing3D:20", [](const Image_Header* i) { EXPECT_EQ(i->g4.spectro.slice_thickness, 20.0f); }},
      {"InstitutionName:", [](const Image_Header* i) { EXPECT_EQ(i->g3.hospital_name, nullptr); }},
      {"time:1", [](const Image_Header* i) { EXPECT_EQ(i->g4.mr.tr, 0.0f); }},  // keys are case-sensitive
      {"vectorsize:4", [](const Image_Header* i) { EXPECT_EQ(i->g4.spectro.data[0].n, 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    std::unique_ptr<Reader_Record> r;
    // Reading succeeds with no points because none of these lines sets a point count.
    ASSERT_EQ(Read(WriteRda({row.line}, {}), &r), 1);
    row.check(r->get());
  }
}

TEST_F(Rda_Test, LineGrammar) {
  // Carriage returns are dropped.
  std::unique_ptr<Reader_Record> r;
  // The third argument writes CRLF line ends. The model value comes back without the carriage
  // return, and the points after the header are still found.
  ASSERT_EQ(Read(WriteRda({"ModelName:Skyra", "VectorSize:1"}, {3.0, 4.0}, true), &r), 1);
  EXPECT_STREQ((*r)->g4.model, "Skyra");
  EXPECT_EQ((*r)->g4.spectro.data[0].y[0], 3.0f);
  EXPECT_EQ((*r)->g4.spectro.data[0].i[0], 4.0f);

  // An empty line ends the header: what follows is read as the points.
  ASSERT_EQ(Read(WriteRda({"VectorSize:1", "", "ModelName:late"}, {}), &r), 1);
  EXPECT_EQ((*r)->g4.model, nullptr);
  EXPECT_EQ((*r)->g4.spectro.data[0].n, 1);

  // A form feed ends the header after its line.
  ASSERT_EQ(Read(">>> Begin of header <<<\nModelName:ff\fVectorSize:3\n", &r), 1);
  EXPECT_STREQ((*r)->g4.model, "ff");
  EXPECT_EQ((*r)->g4.spectro.data[0].n, 0);

  // 259 characters pass, 260 fail.
  const std::string key = "InstanceComments:";
  // 259 characters in all, key included, is the longest line the reader accepts.
  ASSERT_EQ(Read(WriteRda({key + std::string(259 - key.size(), 'c')}, {}), &r), 1);
  EXPECT_EQ(strlen((*r)->g1.image_comment), 259 - key.size());
  Log().clear();
  const std::string long_line = key + std::string(260 - key.size(), 'c');
  EXPECT_EQ(Read(WriteRda({long_line}, {}), &r), 0);
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " line too long in header"), 1);
  // The message quotes the line cut to its first 259 characters.
  EXPECT_EQ(Count_Raw("[max= 260 char] -> \"" + long_line.substr(0, 259) + "\""), 1);

  // A byte that is not printable is reported and kept.
  Log().clear();
  ASSERT_EQ(Read(WriteRda({"ModelName:a\xE9"}, {}), &r), 1);
  // The byte 0xE9 is reported as a sign-extended int. The read goes on, and the byte stays in the
  // value.
  EXPECT_EQ(Count_Raw(MK_ERROR_BARE " bad. charact. 0xffffffe9 in header"), 1);
  EXPECT_STREQ((*r)->g4.model, "a\xE9");
}

TEST_F(Rda_Test, PointsMustLieInTheFile) {
  struct Row {
    const char* size;
    std::vector<double> values;
    const char* message;
  };
  // Each point takes 16 bytes, which is two doubles. Two points need 32 bytes, but three values
  // give only 24. A count of -1 asks for -16 bytes and 100000000 asks for 1600000000. The first
  // number is the count of bytes present after the header.
  const Row rows[] = {
      {"VectorSize:2", {}, "End of File while reading: (0 /vs/ 32)"},
      {"VectorSize:2", {1.0, 2.0, 3.0}, "End of File while reading: (24 /vs/ 32)"},
      {"VectorSize:-1", {1.0, 2.0}, "End of File while reading: (16 /vs/ -16)"},
      {"VectorSize:100000000", {1.0, 2.0}, "End of File while reading: (16 /vs/ 1600000000)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    Log().clear();
    std::unique_ptr<Reader_Record> r;
    EXPECT_EQ(Read(WriteRda({row.size}, row.values), &r), 0);
    EXPECT_EQ(Count(row.message), 1);
    // A refused read leaves the point arrays unallocated.
    EXPECT_EQ((*r)->g4.spectro.data[0].x, nullptr);
  }
}

TEST_F(Rda_Test, MemoryStreamInput) {
  const std::string bytes = WriteRda({"VectorSize:1", "TE:30"}, {0.5, 0.25});
  // This record wraps the bytes alone, with no file behind them, and the reader must give the same
  // result from this stream.
  Reader_Record r(bytes);
  ASSERT_EQ(Siemens_RDA_Read_Header(nullptr, r.get()), 1);
  EXPECT_EQ(r->g4.spectro.te, 30.0f);
  EXPECT_EQ(r->g4.spectro.data[0].i[0], 0.25f);
}

TEST_F(Rda_Test, CorpusExport) {
  const std::string path = std::string(BRANTHOLME_CORPUS_DIR) + "/research/siemens_rda/SVS_30.rda";
  // The test is skipped, not failed, when the corpus tree is not present.
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus file missing: " << path;
  Image_Header_List list = Vald_Image_Header_Read(nullptr, 0, path.c_str(), 0);
  ASSERT_NE(list, nullptr);
  const Image_Header* i = list[0];
  EXPECT_EQ(i->format, RDA_FORMAT_WORD);
  // As with the short keys, the blank after the colon stays in the stored text.
  EXPECT_STREQ(i->g4.model, " Skyra");
  EXPECT_STREQ(i->g4.mr.pulse_seq, " *svs_se");
  EXPECT_EQ(i->g4.mr.tr, 2000.0f);
  EXPECT_EQ(i->g4.spectro.te, 30.0f);
  EXPECT_FLOAT_EQ(i->g4.spectro.dwell_time, 0.833f);
  EXPECT_FLOAT_EQ(i->g4.spectro.frequency, 123.234655f);
  // "PatientPosition: HFS": the blank after the colon is the value's first
  // character, so its third is 'F' and the position stays unset.
  EXPECT_EQ(i->g3.patient_entry, 16);
  EXPECT_EQ(i->g3.patient_position, 0);
  EXPECT_EQ(i->g1.series_num, 4u);
  const Spectro_Data& d = i->g4.spectro.data[0];
  // 1024 points, with x running from 0 to 1023 by index.
  ASSERT_EQ(d.n, 1024);
  EXPECT_EQ(d.x[1023], 1023.0f);
  // The first points as a separate reading of the file gives them.
  EXPECT_EQ(d.y[0], 110841.9140625f);
  EXPECT_EQ(d.i[0], 11848.9755859375f);
  EXPECT_EQ(d.y[1], 152431.796875f);
  EXPECT_EQ(d.i[1], 28926.734375f);
  Vald_Image_Header_Free_List(nullptr, list);
}

}  // namespace
