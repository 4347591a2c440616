// J.Morita volumes: the tagged-text block with its array header, the
// companions of the parent folder and which of them wins, and the whole road
// through the generic pixel reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/core/header_read.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/open/jmorita.h"
#include "fixtures/capture.h"
#include "fixtures/dental_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "readers_scanners/record_checks.h"
#include "util/path.h"

namespace {

using namespace fixtures;

// Each bounds pair is min then max. A size is max - min + 1.
constexpr int32_t kSmall[6] = {0, 1, 0, 2, 0, 3};  // z 2, y 3, x 4

// The fixture holds the temp folder and helpers that build volume files and bare text blocks.
class JMorita_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // A volume file in the folder "scan" under the test's folder, so that the
  // companions lie in its parent.
  std::string Volume(const std::string& bytes) {
    // The volume lies one folder down, so comment.dat and ver_ctrl.txt written to dir_ are found
    // as companions in its parent.
    std::filesystem::create_directories(dir_ / "scan");
    return dir_.Add("scan/volume.bin", bytes);
  }
  // The record as the pipeline hands it over, with its folder and name.
  static void Prepare(Reader_Record& r, const std::string& path) {
    const Path_Parts parts = Path_Split(path.c_str());
    r->path = strdup(parts.folder.c_str());
    r->name = strdup(parts.name.c_str());
  }
  // The text block is cut out of a whole file at JMORITA_TEXT_AT. An array_at of -1 writes no
  // array header.
  static std::string Block(const std::string& text, int array_at, const int32_t bounds[6]) {
    const std::string bytes = WriteJMorita(text, array_at, bounds, "");
    return bytes.substr(JMORITA_TEXT_AT, JMORITA_TEXT_BYTES);
  }
};

TEST_F(JMorita_Test, TheArrayHeaderGivesSizesAndTheVoxelOffset) {
  const int32_t bounds[6] = {0, 99, 0, 511, 0, 511};
  const std::string path = Volume(WriteJMorita("<tfXLen=80/>", 1000, bounds, ""));
  Reader_Record r(path, static_cast<int64_t>(std::filesystem::file_size(path)));
  Prepare(r, path);
  // The header read returns z, here 100. The offset is 1057: the text block starts 25 bytes in,
  // plus 1000 to the array header, plus the header's 32 bytes. The X length of 80 centres org.x at
  // -40.
  ASSERT_EQ(JMorita_Read_Header(nullptr, r.get()), 100);
  EXPECT_EQ(r->x, 512);
  EXPECT_EQ(r->y, 512);
  EXPECT_EQ(r->z, 100);
  EXPECT_EQ(r->ima_offset, 1057);
  EXPECT_FLOAT_EQ(r->g1.org.x, -40.0f);
  EXPECT_EQ(r->scan_type, 2);
  EXPECT_EQ(r->g2.pix_fill, 0x8000);
  EXPECT_STREQ(r->g4.manufacturer, "J.Morita");
}

TEST_F(JMorita_Test, BlockKeys) {
  Reader_Record r;
  const std::string block = Block(
      "<XMin=\"0\"/><tfXGridSize=\"0.125\"/><tfYGridSize=0.2/><tfZGridSize=\"0.3\"/><tfZLen=\"50\"/>"
      "<tfSystemV2HuSlope=\"4000\"/><tfSystemV2HuIntercept=\"1000\"/><tfmaTubeCurrent=\"5\"/>"
      "<tfkvTubeVoltage=\"85\"/><strReconstructionFilterId=\"Shepp\"/>",
      -1, kSmall);
  // With no array header the block read returns 0. tfZLen 50 centres org.z at -25.
  EXPECT_EQ(JMorita_Read_Volume_Text(reinterpret_cast<const uint8_t*>(block.data()), r.get()), 0);
  // The grid sizes cross over: columns along z, slices along x.
  EXPECT_FLOAT_EQ(r->g1.spacing.x, 0.3f);
  EXPECT_FLOAT_EQ(r->g1.spacing.y, 0.2f);
  EXPECT_FLOAT_EQ(r->g1.spacing.z, 0.125f);
  EXPECT_FLOAT_EQ(r->g1.org.z, -25.0f);
  EXPECT_EQ(r->g2.window_width, 4000);
  EXPECT_EQ(r->g2.window_center, 1000);
  EXPECT_FLOAT_EQ(r->g4.tube_current, 5.0f);
  EXPECT_FLOAT_EQ(r->g4.kvp, 85.0f);
  EXPECT_STREQ(r->g4.filter, "\"Shepp\"");  // the filter keeps its quotes
}

TEST_F(JMorita_Test, AbsentKeysLeaveTheirFields) {
  Reader_Record r;
  r->g1.spacing = {1.5f, 2.5f, 3.5f, 0};
  r->g1.org = {7, 8, 9, 0};
  r->g4.kvp = 60;
  r->g2.window_width = 123;
  const std::string block = Block("<XMin=\"0\"/>", 100, kSmall);
  // The return is the block offset just past the 32-byte array header: 100 + 32 = 132. Keys absent
  // from the block leave the preset fields untouched.
  EXPECT_EQ(JMorita_Read_Volume_Text(reinterpret_cast<const uint8_t*>(block.data()), r.get()), 132);
  EXPECT_FLOAT_EQ(r->g1.spacing.x, 1.5f);
  EXPECT_FLOAT_EQ(r->g1.spacing.z, 3.5f);
  EXPECT_FLOAT_EQ(r->g1.org.x, 7.0f);
  EXPECT_FLOAT_EQ(r->g4.kvp, 60.0f);
  EXPECT_EQ(r->g2.window_width, 123);
  EXPECT_EQ(r->g4.filter, nullptr);
}

TEST_F(JMorita_Test, TheArrayHeaderMustLieInsideTheBlock) {
  struct Row {
    int at;
    int offset;
    uint16_t x;
  } const rows[] = {{0, 32, 4}, {4096 - 32, 4096, 4}, {4096 - 31, 0, 0}, {4096 - 8, 0, 0}};
  // The 32-byte array header is copied to offset at, cut where it runs off the block's end. At
  // 4064 it fits exactly and gives 4096. At 4065 and 4088 it does not fit, so the result is 0 and
  // x stays 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.at);
    std::string block(4096, '\0');
    const std::string head = Block("", 0, kSmall).substr(0, 32);
    block.replace(static_cast<size_t>(row.at), std::min<size_t>(32, 4096 - static_cast<size_t>(row.at)),
                  head.substr(0, 4096 - static_cast<size_t>(row.at)));
    Reader_Record r;
    EXPECT_EQ(JMorita_Read_Volume_Text(reinterpret_cast<const uint8_t*>(block.data()), r.get()), row.offset);
    EXPECT_EQ(r->x, row.x);
  }
}

TEST_F(JMorita_Test, LaterSourcesWinAndTextsFillEmptyFields) {
  const std::string path = Volume(WriteJMorita("<tfkvTubeVoltage=\"85\"/><tfmaTubeCurrent=\"4\"/>", 200, kSmall, ""));
  // comment.dat holds two texts. The first is 256 bytes with '@' between entries. The second
  // starts at byte 256 with a newline between entries, and the file is 1024 bytes in all.
  std::string comment = "kV:80@mA:6@FOD:300.5@FDD:500@EXPTIME:10";
  comment.resize(256, '\0');
  comment += "mA:7\nVOLUME_RADIUS:40\nFOD:1\n";
  comment.resize(1024, '\0');
  dir_.Add("comment.dat", comment);
  dir_.Add("ver_ctrl.txt",
           "Ver = \"1.2\"\nPatientID = \"P-77\"@PatientStdFamilyName = \"Doe\"\nPatientStdGivenName = \"Jane\"\n"
           "PhotoDate = \"2019031514302512\"\nkV:90\nRECON_FILTER:\nRECON_FILTER:Sharp\nRECON_FILTER:Soft\n");
  Reader_Record r(path, static_cast<int64_t>(std::filesystem::file_size(path)));
  Prepare(r, path);
  // An empty string counts as an empty field, so ver_ctrl's Ver fills it.
  r->g4.software_version = strdup("");
  // The return of 2 is z from kSmall.
  ASSERT_EQ(JMorita_Read_Header(nullptr, r.get()), 2);
  EXPECT_FLOAT_EQ(r->g4.kvp, 90.0f);           // block 85, comment 80, ver_ctrl 90
  EXPECT_FLOAT_EQ(r->g4.tube_current, 7.0f);   // block 4, first text 6, second text 7
  EXPECT_FLOAT_EQ(r->g4.dist_source_patient, 300.5f);  // FOD of the second text is not read
  EXPECT_FLOAT_EQ(r->g4.dist_source_detector, 500.0f);
  // EXPTIME goes to spacing.t, and VOLUME_RADIUS sets both dim.x and dim.t.
  EXPECT_FLOAT_EQ(r->g1.spacing.t, 10.0f);
  EXPECT_FLOAT_EQ(r->g1.dim.x, 40.0f);
  EXPECT_FLOAT_EQ(r->g1.dim.t, 40.0f);
  EXPECT_STREQ(r->g4.software_version, "1.2");
  EXPECT_STREQ(r->g3.patient_ID, "P-77");
  char pn[64];
  EXPECT_STREQ(Vald_Name_To_PN(&r->g3.patient_name, pn, sizeof pn), "Doe^Jane");
  EXPECT_STREQ(r->g4.filter, "Sharp");  // the empty value is passed over, the first value stays
  // "2019031514302512" splits into the date 20190315 and the time 14:30:25.12. Both series and
  // image fields get them.
  EXPECT_EQ(Date_Of(r->g1.series_date), 20190315);
  EXPECT_EQ(Date_Of(r->g1.image_date), 20190315);
  EXPECT_NEAR(Time_Of(r->g1.series_time), 143025.12, 0.001);
  EXPECT_NEAR(Time_Of(r->g1.image_time), 143025.12, 0.001);
}

TEST_F(JMorita_Test, ShortFilesFail) {
  // A comment file of 1000 bytes: its second text is cut.
  const std::string path = Volume(WriteJMorita("", 200, kSmall, ""));
  dir_.Add("comment.dat", std::string(1000, 'a'));
  Reader_Record r(path, static_cast<int64_t>(std::filesystem::file_size(path)));
  Prepare(r, path);
  EXPECT_EQ(JMorita_Read_Header(nullptr, r.get()), 0);
  // The second comment text is read from byte 256 as 768 bytes, but only 1000 - 256 = 744 are
  // there.
  EXPECT_EQ(Count("End of File while reading: (744 /vs/ 768)"), 1);

  // A volume file shorter than its text block (in a folder whose parent
  // holds no companions).
  Log().clear();
  std::filesystem::create_directories(dir_ / "other/volumes");
  const std::string cut = dir_.Add("other/volumes/cut.bin", WriteJMorita("", 200, kSmall, "").substr(0, 4000));
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, cut.c_str(), 0), nullptr);
  // The volume is cut at 4000 bytes, so the 4096-byte text block from offset 25 has only 3975.
  EXPECT_EQ(Count("End of File while reading: (3975 /vs/ 4096)"), 1);

  // No array header: the pipeline refuses the record for its size.
  Log().clear();
  const std::string bare = dir_.Add("other/volumes/bare.bin", WriteJMorita("<XMin=0/>", -1, kSmall, ""));
  EXPECT_EQ(Vald_Image_Header_Read(nullptr, 0, bare.c_str(), 0), nullptr);
  // A block without an array header leaves x and y at 0, which the pipeline rejects.
  EXPECT_EQ(Count("Invalid image resolution (x:0,y:0,z:1,t:1)"), 1);
}

TEST_F(JMorita_Test, TheWholeRoadReadsSignedVoxelsBehindTheArrayHeader) {
  std::string voxels;
  for (int i = 0; i < 4 * 3 * 2; ++i) {
    // The 24 voxels run from -1000 up by 100 to 1300.
    const int16_t v = static_cast<int16_t>(i * 100 - 1000);
    voxels.append(reinterpret_cast<const char*>(&v), 2);
  }
  const std::string path = Volume(WriteJMorita("<tfXLen=80/>", 700, kSmall, voxels));
  std::vector<std::string> lines;
  std::vector<int16_t> first;  // each slice's first voxel
  // The callback records the first voxel of each slice the probe hands over.
  auto visit = [](void* context, const Image_Header* ima, int) {
    static_cast<std::vector<int16_t>*>(context)->push_back(reinterpret_cast<const int16_t*>(ima->data)[0]);
  };
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines, nullptr, false, visit, &first));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=79 x=4 y=3 z=1 t=1 pix_type=5"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=-1000 max=1300"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
  // The second slice starts 12 voxels in: -1000 + 12 * 100 = 200.
  EXPECT_EQ(first, (std::vector<int16_t>{-1000, 200}));
}

}  // namespace
