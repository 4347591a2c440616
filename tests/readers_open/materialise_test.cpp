// Materialise files: "KEY value" header lines with their separators, the
// pixel types, the lines that end the header and the ones that fail it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "fixtures/capture.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

// A complete minimal header: FILE_TYPE first, the sizes, S for the pixel type, and HEADER_END
// closing it.
const std::string kExample =
    "FILE_TYPE MATERIALISE_IMAGE_FILE\nX_SIZE 512\nY_SIZE 512\nZ_SIZE 1\nPIXEL_TYPE S\nHEADER_SIZE 1024\nHEADER_END\n";

class Materialise_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Reads a header given as text (the file padded to 1024 bytes and followed
  // by the pixels of 2 x 2 16-bit samples).
  int Read(const std::string& header, std::unique_ptr<Reader_Record>* out) {
    std::string bytes = header;
    // Headers shorter than 1024 bytes are padded with zero bytes so the eight sample bytes land at
    // 1024, the offset the headers declare; longer headers are kept as they are.
    if (bytes.size() < 1024) bytes.resize(1024, '\0');
    bytes += std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
    *out = std::make_unique<Reader_Record>(dir_.Add("image.mat", bytes), static_cast<int64_t>(bytes.size()));
    return Materialise_Read_Header(nullptr, (*out)->get());
  }
};

TEST_F(Materialise_Test, TheExampleHeader) {
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(kExample, &r), 1);
  EXPECT_EQ((*r)->x, 512);
  EXPECT_EQ((*r)->y, 512);
  EXPECT_EQ((*r)->z, 1);
  // PIXEL_TYPE S gives signed 16-bit samples: 16 stored and used bits, high bit 15 and no byte
  // swap.
  EXPECT_EQ((*r)->g2.pix_store, 16);
  EXPECT_EQ((*r)->g2.pix_size, 16);
  EXPECT_EQ((*r)->g2.pix_sign, 1);
  EXPECT_EQ((*r)->g2.pix_high_bit, 15);
  EXPECT_EQ((*r)->g2.pix_swap, 0);
  EXPECT_EQ((*r)->ima_offset, 1024);
  EXPECT_EQ((*r)->modality, MODALITY_OT);
}

TEST_F(Materialise_Test, TheWholeRoadReadsThePixelsAtTheOffset) {
  std::string header =
      "FILE_TYPE MATERIALISE_IMAGE_FILE\nX_SIZE 2\nY_SIZE 2\nPIXEL_TYPE US\nHEADER_SIZE 1024\n"
      "PATIENT_NAME Doe John\nHEADER_END\n";
  header.resize(1024, '\0');
  header += std::string("\x01\x00\x02\x00\x03\x00\x04\x00", 8);
  const std::string path = dir_.Add("road.mat", header);
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("format=106 x=2 y=2 z=1 t=1"), std::string::npos) << lines[0];
  // Read low byte first, the four samples are 1 to 4.
  EXPECT_NE(lines[0].find("min=1 max=4"), std::string::npos) << lines[0];
  // The blank between the two words of PATIENT_NAME becomes a caret.
  EXPECT_NE(lines[0].find("patient=Doe^John"), std::string::npos) << lines[0];
}

TEST_F(Materialise_Test, SeparatorsKeysAndValues) {
  struct Row {
    const char* what;
    std::string lines;
    int x;
    int store, sign;
  };
  // Each row sits between the FILE_TYPE line and HEADER_END; a store and sign of 0 mean no pixel
  // type was taken. A colon, blanks, tabs or a mix separate key and value, a carriage return
  // before the newline is dropped, and PIXEL_TYPE must match exactly, so s or 'S ' leave the type
  // unset. Keys are case-sensitive, and an empty line, a line opening with a blank or HEADER_END
  // stops the reading, so the later X_SIZE 9 is never seen, although the read still succeeds.
  const Row rows[] = {
      {"colon", "X_SIZE:512\n", 512, 0, 0},
      {"blank", "X_SIZE 512\n", 512, 0, 0},
      {"blank colon blank", "X_SIZE : 512\n", 512, 0, 0},
      {"tab", "X_SIZE\t512\n", 512, 0, 0},
      {"carriage returns dropped", "X_SIZE 300\r\nPIXEL_TYPE UB\r\n", 300, 8, 0},
      {"lower-case type changes nothing", "X_SIZE 1\nPIXEL_TYPE s\n", 1, 0, 0},
      {"type with a trailing blank changes nothing", "X_SIZE 1\nPIXEL_TYPE S \n", 1, 0, 0},
      {"signed 32", "X_SIZE 1\nPIXEL_TYPE I\n", 1, 32, 1},
      {"keys are exact", "x_size 7\nX_SIZE 2\n", 2, 0, 0},
      {"an empty line ends the header", "X_SIZE 4\n\nX_SIZE 9\n", 4, 0, 0},
      {"a line opening with a blank ends it", "X_SIZE 4\n X_SIZE 9\n", 4, 0, 0},
      {"HEADER_END ends it", "X_SIZE 4\nHEADER_END\nX_SIZE 9\n", 4, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read("FILE_TYPE MATERIALISE_IMAGE_FILE\n" + row.lines + "HEADER_END\n", &r), 1);
    EXPECT_EQ((*r)->x, row.x);
    EXPECT_EQ((*r)->g2.pix_store, row.store);
    EXPECT_EQ((*r)->g2.pix_sign, row.sign);
  }
}

TEST_F(Materialise_Test, NamesAndPlaces) {
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read("IMAGE_NAME    \nIMAGE_NAME second\nIMAGE_NAME third\nINSTITUTE  Clinic A  \nPIXEL_SIZE 0.25\n"
                 "GANTRY_TILT -7.5\nSLICE_POS 12.5mm\nHEADER_END\n",
                 &r),
            1);
  // The value of blanks only leaves the field empty, so the second fills it.
  EXPECT_STREQ((*r)->g1.image_comment, "second");
  // The value is trimmed at both ends; the blank inside stays.
  EXPECT_STREQ((*r)->g3.hospital_name, "Clinic A");
  EXPECT_EQ((*r)->g1.spacing.x, 0.25f);
  // PIXEL_SIZE sets the spacing along both x and y.
  EXPECT_EQ((*r)->g1.spacing.y, 0.25f);
  EXPECT_EQ((*r)->g4.gantry_tilt, -7.5f);
  // SLICE_POS keeps the number before the mm, 12.5, as the z origin.
  EXPECT_EQ((*r)->g1.org.z, 12.5f);
}

TEST_F(Materialise_Test, LineLengthAndUnprintableBytes) {
  const std::string key = "COMMENT ";
  std::unique_ptr<Reader_Record> r;
  // COMMENT plus 72 letters makes an 80-character line, which passes; one letter more fails the
  // whole header.
  ASSERT_EQ(Read(key + std::string(80 - key.size(), 'a') + "\nX_SIZE 3\nHEADER_END\n", &r), 1);
  EXPECT_EQ((*r)->x, 3);
  EXPECT_EQ(Read(key + std::string(81 - key.size(), 'a') + "\nX_SIZE 3\nHEADER_END\n", &r), 0);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02 line too long (>80) in Materialise header"), 1);

  Log().clear();
  // The byte 0x01 is reported, and an underscore takes its place in the stored value.
  ASSERT_EQ(Read("INSTITUTE A\x01" "B\nHEADER_END\n", &r), 1);
  EXPECT_EQ(Count_Raw("    \xF1\x04" "ERROR:\x02  Non print. caract. 0x01 in header"), 1);
  EXPECT_STREQ((*r)->g3.hospital_name, "A_B");
}

TEST_F(Materialise_Test, TheEndOfTheInputBeforeTheHeaderEnds) {
  const std::string bytes = "FILE_TYPE MATERIALISE_IMAGE_FILE\nX_SIZE 3\n";
  Reader_Record file(dir_.Add("short.mat", bytes), static_cast<int64_t>(bytes.size()));
  // Input that ends before HEADER_END fails: the reader asked for one more byte and got none, as
  // the message says.
  EXPECT_EQ(Materialise_Read_Header(nullptr, file.get()), 0);
  EXPECT_EQ(Count_Raw("End of File while reading: (0 /vs/ 1) (" + std::string(file->input) + ")"), 1);
  // A stream stops at its length.
  Log().clear();
  // The same bytes as a memory stream; its message shows an empty name in the brackets.
  Reader_Record stream(bytes);
  EXPECT_EQ(Materialise_Read_Header(nullptr, stream.get()), 0);
  EXPECT_EQ(Count_Raw("End of File while reading: (0 /vs/ 1) ()"), 1);
}

}  // namespace
