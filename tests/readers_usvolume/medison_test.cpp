// Medison volume files: the header's sizes, spacings, names and data mode,
// the whole road through the pipeline, and a file too short for its header.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/usvolume/medison.h"
#include "fixtures/capture.h"
#include "fixtures/medison_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using fixtures::Medison_File;
using fixtures::WriteMedison;

// Fixture that writes test bytes to a temporary file; the tests read the captured messages through
// Log(), Count and Count_Kind.
class Medison_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Writes the bytes as volume.dat, wraps that path and its byte count in a Reader_Record kept in
  // *out so the test can inspect the parsed fields, and returns the header reader's result.
  int Read(const std::string& bytes, std::unique_ptr<Reader_Record>* out) {
    const std::string path = dir_.Add("volume.dat", bytes);
    out->reset(new Reader_Record(path, static_cast<int64_t>(bytes.size())));
    return Medison_Read_Header(nullptr, (*out)->get());
  }
};

TEST_F(Medison_Test, TheHeaderDescribesTheVolume) {
  Medison_File f;
  f.x = 5;
  f.y = 4;
  f.z = 3;
  // The spacing is the field divided by 1000000: 1000000 gives 1.0, 250000 gives 0.25 and 2000000
  // gives 2.0.
  f.pixel_x = 1000000;
  f.pixel_y = 250000;
  f.pixel_z = 2000000;
  f.patient1 = "Doe^";
  f.hospital1 = "  Saint";
  f.hospital2 = "Mary  ";
  std::unique_ptr<Reader_Record> r;
  // The expected result of 3 matches z here, as 1 does for the one-slice files below and 0 does
  // for a failed read.
  ASSERT_EQ(Read(WriteMedison(f), &r), 3);
  EXPECT_EQ((*r)->x, 5);
  EXPECT_EQ((*r)->y, 4);
  EXPECT_EQ((*r)->z, 3);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 1.0f);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.y, 0.25f);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.z, 2.0f);
  // Voxels start right after a 16384-byte header, which is why a 16383-byte file is too short
  // below.
  EXPECT_EQ((*r)->ima_offset, 16384);
  EXPECT_EQ((*r)->modality, MODALITY_US);
  // One byte per voxel: 8 bits stored, high bit 7.
  EXPECT_EQ((*r)->g2.pix_store, 8);
  EXPECT_EQ((*r)->g2.pix_high_bit, 7);
  EXPECT_EQ((*r)->g1.orient_h.x, 1.0f);
  EXPECT_EQ((*r)->g1.orient_v.y, 1.0f);
  // The first name field ends early: the name ends there.
  EXPECT_EQ((*r)->g3.patient_name.nb_part, 1);
  // The hospital fields are joined as they stand, then trimmed.
  EXPECT_STREQ((*r)->g3.hospital_name, "Saint");
}

TEST_F(Medison_Test, NamesJoinTheirTwoFields) {
  struct Row {
    std::string hospital1, hospital2;
    std::string hospital;  // empty: none stored
    std::string patient1, patient2;
    const char* given;     // the given name the joined text yields
  };
  // The 25 H's fill the first hospital field, and the 52 characters fill the first patient field,
  // so both continue into their second field.
  const std::string full_h(25, 'H');
  const std::string full_p = std::string(47, 'A') + "SMITH";  // all 52 characters
  const Row rows[] = {
      {full_h, "ospital", full_h + "ospital", full_p, "^JOHN", "JOHN"},
      {"   ", "", "", "DOE^JANE", "^IGNORED", "JANE"},
  };
  for (const Row& row : rows) {
    Medison_File f;
    f.hospital1 = row.hospital1;
    f.hospital2 = row.hospital2;
    f.patient1 = row.patient1;
    f.patient2 = row.patient2;
    const std::string bytes = WriteMedison(f);
    Reader_Record r;
    // Medison_Read_Header_2 parses header bytes held in memory, with no file involved.
    ASSERT_EQ(Medison_Read_Header_2(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), r.get()), 1);
    if (!row.hospital.empty()) EXPECT_EQ(std::string(r->g3.hospital_name ? r->g3.hospital_name : ""), row.hospital);
    else EXPECT_EQ(r->g3.hospital_name, nullptr);
    ASSERT_EQ(r->g3.patient_name.nb_part, 2);
    EXPECT_STREQ(r->g3.patient_name.given, row.given);
  }
  // A hospital the record already holds is kept.
  Reader_Record r;
  // A hospital name the record already holds must survive the parse.
  r->g3.hospital_name = strdup("Known");
  Medison_File f;
  f.hospital1 = "Other";
  const std::string bytes = WriteMedison(f);
  ASSERT_EQ(Medison_Read_Header_2(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), r.get()), 1);
  EXPECT_STREQ(r->g3.hospital_name, "Known");
}

TEST_F(Medison_Test, TheDataModeByte) {
  const struct {
    uint8_t dms;
    const char* mode;
  } rows[] = {{0x03, "Kartesian mode"}, {0x06, "CFM mode"}, {0x00, "B-mode"}, {0x04, "Angio mode"}};
  // Dump lines reach the log only at KIND_REPORT, so the kind is raised for the loop and the saved
  // value put back afterwards.
  const uint32_t saved = Dump_Kind;
  Dump_Kind = KIND_REPORT;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    // Cleared for each row, so Count sees only this data mode's dump line.
    Log().clear();
    Medison_File f;
    f.data_mode = row.dms;
    const std::string bytes = WriteMedison(f);
    Reader_Record r;
    ASSERT_EQ(Medison_Read_Header_2(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), r.get()), 1);
    EXPECT_EQ(Count(std::string(": ") + row.mode), 1);
  }
  Dump_Kind = saved;
}

TEST_F(Medison_Test, TheWholeRoad) {
  const std::string path = dir_.Add("road.dat", WriteMedison(Medison_File{}));
  std::vector<std::string> lines;
  // Probe_File runs detection, header reading and slice reading on the file.
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=112 x=4 y=3 z=1 t=1"), std::string::npos) << lines[0];
  // Slice 1 holds voxel bytes 12..23.
  std::string slice;
  // The default volume has 4 x 3 one-byte voxels per slice, so each slice is 12 bytes, and slice 1
  // holds the values 12 through 23.
  for (char c = 12; c < 24; ++c) slice += c;
  EXPECT_NE(lines[1].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(slice.data()), slice.size())), std::string::npos) << lines[1];
}

TEST_F(Medison_Test, ShortFilesAndEmptyVolumesFail) {
  std::unique_ptr<Reader_Record> r;
  // The file is one byte short of the 16384-byte header, and the message gives the bytes read
  // against the bytes needed.
  EXPECT_EQ(Read(WriteMedison(Medison_File{}).substr(0, 16383), &r), 0);
  EXPECT_EQ(Count("End of File while reading: (16383 /vs/ 16384)"), 1);
  // A depth of 0 fails without a message of the reader.
  Log().clear();
  Medison_File f;
  f.z = 0;
  // A depth of 0 fails on its own, so no error or warning is logged.
  EXPECT_EQ(Read(WriteMedison(f), &r), 0);
  EXPECT_EQ(Count_Kind(KIND_ERROR) + Count_Kind(KIND_WARNING), 0);
}

}  // namespace
