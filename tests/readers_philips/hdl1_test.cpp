// HDL1 files: CT or MR by the image code, the data offset, the header fields
// and the slice origin; the pilot, PACK and COMPACK unpackers with their
// bounds; the whole road through the image probe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "convert/core/format_codes.h"
#include "convert/core/image_probe.h"
#include "convert/core/readers.h"
#include "convert/readers/philips/hdl1.h"
#include "fixtures/capture.h"
#include "fixtures/philips_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"

namespace {

using namespace fixtures;

class Hdl1_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // The header read of a file made of the header and `tail` bytes.
  std::unique_ptr<Reader_Record> Read(const Layout_Writer& header, const std::string& tail = "", int* result = nullptr) {
    const std::string bytes = header.bytes() + tail;
    auto r = std::make_unique<Reader_Record>(dir_.Add("image.hdl", bytes), static_cast<int64_t>(bytes.size()));
    const int got = Philips_HDL1_Read_Header(nullptr, r->get());
    if (result) *result = got;
    else EXPECT_EQ(got, 1);
    return r;
  }
  static int16_t Pixel(const Image_Header* ima, int row, int col) {
    return reinterpret_cast<const int16_t*>(ima->data)[row * ima->x + col];
  }
};

TEST_F(Hdl1_Test, ImageCodeChoosesCtOrMr) {
  const struct {
    char code;
    uint16_t modality;
    bool error;
  } rows[] = {{'R', MODALITY_MR, false}, {'A', MODALITY_MR, false}, {' ', MODALITY_CT, false},
              {'Z', MODALITY_CT, false}, {'X', MODALITY_CT, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    Log().clear();
    auto r = Read(Hdl1_Header(row.code, 4, 4));
    EXPECT_EQ((*r)->modality, row.modality);
    EXPECT_STREQ((*r)->g4.manufacturer, row.modality == MODALITY_MR ? "Hitachi" : "Philips");
    EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 Unrecognize image code: \x01X"), row.error ? 1 : 0);
  }
}

TEST_F(Hdl1_Test, DataOffsetByMatrixAndFileSize) {
  const struct {
    char code;
    uint16_t x;
    int64_t size;
    int offset;
  } rows[] = {
      {' ', 512, 424960, 8192}, {' ', 512, 424959, 1024}, {' ', 320, 171008, 8192}, {' ', 320, 171007, 1024},
      {' ', 256, 600000, 1024}, {'R', 256, 1024 + 2 * 256 * 256 + 1, 8192}, {'R', 256, 1024 + 2 * 256 * 256, 1024},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    auto r = Read(Hdl1_Header(row.code, row.x, row.x), std::string(static_cast<size_t>(row.size - 1024), '\0'));
    EXPECT_EQ((*r)->ima_offset, row.offset);
  }
}

TEST_F(Hdl1_Test, CtHeaderFields) {
  Layout_Writer h = Hdl1_Header(' ', 4, 4);
  h.Text(kHdl1SystemType, "SR70")
      .Text(kHdl1Hospital, "  City Hospital", 20, ' ')
      .Text(kHdl1PatientName, "DOE JOHN", 26, ' ')
      .Text(kHdl1PatientId, " 12345", 9, ' ')
      .U8(kHdl1Sex, 'F')
      .Text(kHdl1ScanTime, "1.5s")
      .Text(kHdl1Compression, "3")
      .Text(kHdl1Comment1, "  first note", 26, ' ')
      .U8(kHdl1Comment1 + 26, 0)  // a comment starting with NUL
      .U16(kHdl1PixelX, 500)
      .U16(kHdl1Magnification, 2000);
  auto r = Read(h);
  const Image_Header* i = r->get();
  EXPECT_STREQ(i->g4.model, "TOMOSCAN SR");
  EXPECT_STREQ(i->g3.hospital_name, "City Hospital");
  EXPECT_STREQ(i->g3.patient_ID, "12345");
  EXPECT_STREQ(i->g3.patient_name.family, "DOE");
  EXPECT_EQ(i->g3.patient_sex, 'F');
  EXPECT_FLOAT_EQ(i->g4.scan_time, 1.5f);
  EXPECT_EQ(i->g2.compression, 3);
  EXPECT_FLOAT_EQ(i->g1.spacing.x, 0.25f);
  EXPECT_FLOAT_EQ(i->g1.size.x, 0.25f);
  EXPECT_STREQ(i->g3.comments[0], "first note");
  EXPECT_EQ(i->g3.comments[1], nullptr);
  EXPECT_EQ(i->g3.comments[2], nullptr);  // blanks only
  EXPECT_EQ(i->g2.pix_swap, 1);
  EXPECT_EQ(i->g2.pix_sign, 1);
  EXPECT_EQ(i->g2.pix_store, 16);
  EXPECT_EQ(i->scan_type, SCAN_AXIAL);
  EXPECT_EQ(i->g1.axis_x_dir, AXIS_RIGHT);
  EXPECT_EQ(i->g1.axis_y_dir, AXIS_POSTERIOR);
  EXPECT_EQ(i->flags & 3u, 3u);
}

TEST_F(Hdl1_Test, ScanogramsAndMrFields) {
  const struct {
    char code;
    char ct_scano;
    const char* mode;    // CT scanogram mode
    char plane;          // MR slice plane
    uint16_t scan_type;
    uint8_t axis_x, axis_y;
  } rows[] = {
      {' ', 'S', "LAT", ' ', SCAN_SAGITTAL | SCAN_SCOUT, AXIS_FEET, AXIS_POSTERIOR},
      {' ', 'S', "AP ", ' ', SCAN_CORONAL | SCAN_SCOUT, AXIS_RIGHT, AXIS_FEET},
      {'R', 'C', "   ", 'S', SCAN_SAGITTAL, AXIS_POSTERIOR, AXIS_FEET},
      {'R', 'S', "   ", 'C', SCAN_CORONAL | SCAN_SCOUT, AXIS_RIGHT, AXIS_FEET},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    Layout_Writer h = Hdl1_Header(row.code, 4, 4);
    h.U8(kHdl1CtScano, static_cast<uint8_t>(row.ct_scano)).Text(kHdl1ScanogramMode, row.mode);
    h.U8(kHdl1SlicePlane, static_cast<uint8_t>(row.plane));
    auto r = Read(h);
    EXPECT_EQ((*r)->scan_type, row.scan_type);
    EXPECT_EQ((*r)->g1.axis_x_dir, row.axis_x);
    EXPECT_EQ((*r)->g1.axis_y_dir, row.axis_y);
  }

  const struct {
    const char* system;
    const char* model;
    const char* sequence;
    const char* stored_sequence;
    const char* protocol;
    const char* comment;
  } mr[] = {
      {"MP50", "MRP5000", "SR", "SE", "31", "Protocol: 3=SE, 1=Head"},
      {"ARSx", "AIRIS", "GE", "GE", "9x", "Protocol: 9=Invalid, x=Other"},
      {"MP30", nullptr, "  ", nullptr, "\0\0", nullptr},
  };
  for (const auto& row : mr) {
    SCOPED_TRACE(row.system);
    Layout_Writer h = Hdl1_Header('R', 4, 4);
    h.Text(kHdl1SystemType, row.system).Text(kHdl1PulseSequence, row.sequence).Bytes(kHdl1Protocol, row.protocol, 2);
    auto r = Read(h);
    const Image_Header* i = r->get();
    if (row.model) EXPECT_STREQ(i->g4.model, row.model);
    else EXPECT_EQ(i->g4.model, nullptr);
    if (row.stored_sequence) EXPECT_STREQ(i->g4.scanning_sequence, row.stored_sequence);
    else EXPECT_EQ(i->g4.scanning_sequence, nullptr);
    if (row.comment) EXPECT_STREQ(i->g1.series_comment, row.comment);
    else EXPECT_EQ(i->g1.series_comment, nullptr);
  }
}

TEST_F(Hdl1_Test, SliceOrigin) {
  // CT axial, right-left 'R': rows run to the patient's left (-x), columns
  // to posterior (+y), the normal is -z. Table 100 mm, table height 50 mm,
  // centre moved one pixel along the rows.
  Layout_Writer ct = Hdl1_Header(' ', 4, 4);
  ct.Text(kHdl1SlicePosition, "  1000").Text(kHdl1TableHeight, "   500").I16(kHdl1CenterX, 16);
  auto r = Read(ct);
  EXPECT_FLOAT_EQ((*r)->g4.table_position, 100.0f);
  EXPECT_FLOAT_EQ((*r)->g1.org.x, 0.75f - 0.5f);
  EXPECT_FLOAT_EQ((*r)->g1.org.y, 50.0f - 0.75f);
  EXPECT_FLOAT_EQ((*r)->g1.org.z, -100.0f);

  // MR transverse ('T', left 'L'), one angulation of 90 degrees about x
  // turns the column direction from y to z.
  Layout_Writer mr = Hdl1_Header('R', 4, 4);
  mr.U8(kHdl1SlicePlane, 'T').U8(kHdl1LeftRight, 'L').U8(kHdl1Angulations, '1');
  mr.U8(kHdl1AngulationAxis1, 'S').Text(kHdl1AngulationAngle1, " 900");
  auto m = Read(mr);
  const Image_Group_1& g1 = (*m)->g1;
  EXPECT_NEAR(g1.orient_h.x, 1.0f, 1e-5);
  EXPECT_NEAR(g1.orient_v.y, 0.0f, 1e-5);
  EXPECT_NEAR(std::fabs(g1.orient_v.z), 1.0f, 1e-5);
  EXPECT_NEAR(std::fabs(g1.orient_n.y), 1.0f, 1e-5);
  // The origin is the first pixel: minus 1.5 pixels of 0.5 mm along both.
  EXPECT_NEAR(g1.org.x, -0.75f, 1e-5);
  EXPECT_NEAR(std::fabs(g1.org.z), 0.75f, 1e-5);
}

TEST_F(Hdl1_Test, ZeroMagnificationAndShortHeaders) {
  Layout_Writer h = Hdl1_Header(' ', 4, 4);
  h.U16(kHdl1Magnification, 0);
  auto r = Read(h);
  EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 0.5f);

  const std::string cut = Hdl1_Header(' ', 4, 4).bytes().substr(0, 1000);
  Reader_Record s(cut);
  EXPECT_EQ(Philips_HDL1_Read_Header(nullptr, s.get()), 0);
  EXPECT_EQ(Count("End of File while reading: (1000 /vs/ 1024)"), 1);
}

TEST_F(Hdl1_Test, HeaderDumpsByKind) {
  Dump_Kind = KIND_REPORT;  // the dumps write nothing at kind 0
  Layout_Writer mr = Hdl1_Header('R', 4, 4);
  mr.Text(kHdl1PatientName, "DOE JOHN", 26, ' ').U8(kHdl1Angulations, '1');
  mr.U8(kHdl1AngulationAxis1, 'S').Text(kHdl1AngulationAngle1, " 900");
  Read(mr);
  Read(Hdl1_Header(' ', 4, 4));
  Dump_Kind = 0;
  EXPECT_EQ(Count_Raw("\xF1\x02------ ------ HDL1 header ------ ------"), 2);
  EXPECT_EQ(Count_Raw(" \x02Patient name            \x01" "DOE JOHN                   \x02"), 1);
  EXPECT_EQ(Count_Raw(" \x02Slice angulation 1:     \x01\"S\"  900 \x02"), 1);
  EXPECT_EQ(Count("Slice angulation 1:"), 1);  // MR only
  EXPECT_EQ(Count("Gantry tilt:"), 1);         // CT only
  EXPECT_EQ(Count("Window width:"), 2);
}

TEST_F(Hdl1_Test, CompackRows) {
  Layout_Writer h = Hdl1_Header(' ', 5, 4);
  h.U8(kHdl1Compression, '1');
  const std::string data =
      Hdl1_Compack_Row(0, 0, 4, 100, std::string("\x05\x80\x00\x0A\xFB", 5)) +
      // Above 15000 stores 15000 and goes on from there; a run ending in
      // 14999, -1000 ends in 14999, fill.
      Hdl1_Compack_Row(1, 1, 4, 14990, std::string("\xEC\x01\x80\x3E\x7F", 5)) +
      // A run ending in -1000, -1000 ends in fill, fill.
      Hdl1_Compack_Row(2, 1, 4, -980, std::string("\x14\x00\x00", 3)) +
      // A run past the end of its row stores what lies in the row.
      Hdl1_Compack_Row(3, 3, 9, 0, std::string(8, '\x01'));
  auto r = Read(h, data);
  ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, r->get()), 1);
  const Image_Header* i = r->get();
  EXPECT_EQ(i->g2.pix_fill, -2048);
  const std::vector<std::vector<int16_t>> want = {
      {95, 85, 90, -2048, -2048},
      {-2048, 15000, 14999, -2048, -2048},
      {-2048, -1000, -2048, -2048, -2048},
      {-2048, -2048, -2048, -1, -2},
  };
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 5; ++col) EXPECT_EQ(Pixel(i, row, col), want[row][col]) << row << "," << col;
}

TEST_F(Hdl1_Test, CompackRowOutOfSequenceAndCutData) {
  Layout_Writer h = Hdl1_Header(' ', 4, 3);
  h.U8(kHdl1Compression, '1');
  const std::string first = Hdl1_Compack_Row(0, 0, 3, 10, std::string("\x01\x01", 2));
  auto r = Read(h, first + Hdl1_Compack_Row(5, 0, 3, 10, std::string("\x01\x01", 2)));
  ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, r->get()), 1);
  EXPECT_EQ(Count_Raw("\xF1\x04" "ERROR:\x02 uncompressing HDL1 image (line:1)"), 1);
  EXPECT_EQ(Pixel(r->get(), 0, 1), 8);
  for (int row = 1; row < 3; ++row)
    for (int col = 0; col < 4; ++col) EXPECT_EQ(Pixel(r->get(), row, col), -2048);

  // Data ending inside a row head, inside a three-byte code, or at no byte
  // at all: the rows read stay, the rest is fill.
  for (const std::string& tail : {first + std::string("\x00\x01\x00", 3),
                                  first + Hdl1_Compack_Row(1, 0, 3, 10, std::string("\x80\x00", 2)),
                                  std::string()}) {
    Log().clear();
    auto c = Read(h, tail);
    ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, c->get()), 1);
    EXPECT_EQ(Pixel(c->get(), 0, 1), tail.empty() ? -2048 : 8);
    EXPECT_EQ(Pixel(c->get(), 1, 0), -2048);
    EXPECT_EQ(Count("ERROR"), 0);
  }
}

// The samples a PACK file stores for an x by y image, each the number of its
// row, and the count of samples of each row.
std::string Pack_Data(int x, int y, std::vector<int>* counts) {
  std::vector<int16_t> samples;
  const float h = static_cast<float>(x) / 2;
  for (int i = 0; i <= y - 2; ++i) {
    const int k = i < y / 2 ? i + 1 : y - i;
    int w = static_cast<int>(std::sqrt(h * h - (h - static_cast<float>(k)) * (h - static_cast<float>(k))) + 0.5f);
    if (y == 320 && (i == 131 || i == 188)) --w;
    counts->push_back(2 * w);
    for (int j = 0; j < 2 * w; ++j) samples.push_back(static_cast<int16_t>(i));
  }
  return Big_Endian_Samples(samples);
}

int Stored(const Image_Header* ima, int row) {
  const int16_t* p = reinterpret_cast<const int16_t*>(ima->data) + row * ima->x;
  int n = 0;
  for (int col = 0; col < ima->x; ++col) n += p[col] != -2048;
  return n;
}

TEST_F(Hdl1_Test, PackCircles) {
  {
    std::vector<int> counts;
    Layout_Writer h = Hdl1_Header(' ', 512, 512);
    h.U8(kHdl1Compression, '2');
    auto r = Read(h, Pack_Data(512, 512, &counts));
    ASSERT_EQ((*r)->ima_offset, 1024);
    ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, r->get()), 1);
    EXPECT_EQ(Stored(r->get(), 0), 46);
    EXPECT_EQ(Pixel(r->get(), 0, 233), 0);
    EXPECT_EQ(Pixel(r->get(), 0, 232), -2048);
    EXPECT_EQ(Stored(r->get(), 255), 512);
    EXPECT_EQ(Stored(r->get(), 256), 512);
    EXPECT_EQ(Pixel(r->get(), 256, 0), 256);
    EXPECT_EQ(Stored(r->get(), 511), 0);
    EXPECT_EQ(Count("ERROR"), 0);
  }
  {
    std::vector<int> counts;
    Layout_Writer h = Hdl1_Header(' ', 320, 320);
    h.U8(kHdl1Compression, '2');
    const std::string data = Pack_Data(320, 320, &counts);
    ASSERT_GE(data.size(), 160001u);
    auto r = Read(h, data);
    ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, r->get()), 1);
    EXPECT_EQ(Stored(r->get(), 131), 314);  // w = 158, one less on each side
    EXPECT_EQ(Pixel(r->get(), 131, 3), 131);
    EXPECT_EQ(Pixel(r->get(), 131, 2), -2048);
    EXPECT_EQ(Stored(r->get(), 188), 2 * (counts[188] / 2));
    EXPECT_EQ(Stored(r->get(), 130), counts[130]);
  }
  {
    // Data for fewer rows than the circle needs: the rows beyond stay fill.
    std::vector<int> counts;
    Layout_Writer h = Hdl1_Header(' ', 512, 600);
    h.U8(kHdl1Compression, '2');
    auto r = Read(h, Pack_Data(512, 512, &counts).substr(0, 400002));
    ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, r->get()), 1);
    EXPECT_EQ(Stored(r->get(), 0), 46);
    EXPECT_EQ(Stored(r->get(), 599), 0);
  }
}

TEST_F(Hdl1_Test, PilotsHaveTheirOwnMatrix) {
  // The header's matrix is far smaller than the pilot's.
  Layout_Writer h = Hdl1_Header(' ', 16, 16);
  h.U8(kHdl1Compression, '6').U8(kHdl1CtScano, 'S').Text(kHdl1ScanogramMode, "LAT");
  std::vector<int16_t> samples(432 * 477);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i % 3000);
  auto r = Read(h, Big_Endian_Samples(samples));
  // The header read leaves the header's matrix.
  EXPECT_EQ((*r)->x, 16);
  EXPECT_EQ((*r)->y, 16);
  ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, r->get()), 1);
  EXPECT_EQ((*r)->x, 432);
  EXPECT_EQ((*r)->y, 477);
  EXPECT_EQ(Pixel(r->get(), 476, 431), static_cast<int16_t>((432 * 477 - 1) % 3000));

  // A cut pilot keeps fill where the data end. The header read centred
  // the origin on the pilot's 478 columns (238.5 pixels of 0.5 mm along the
  // rows, which run to -x), not on the header's 8 (3.5 pixels).
  Layout_Writer a = Hdl1_Header(' ', 8, 8);
  a.U8(kHdl1Compression, '5');
  auto c = Read(a, Big_Endian_Samples({1, 2, 3}) + "\x07");
  EXPECT_EQ((*c)->x, 8);
  EXPECT_FLOAT_EQ((*c)->g1.org.x, 119.25f);
  ASSERT_EQ(Philips_HDL1_Read_Image(nullptr, c->get()), 1);
  EXPECT_EQ((*c)->x, 478);
  EXPECT_EQ(Pixel(c->get(), 0, 2), 3);
  EXPECT_EQ(Pixel(c->get(), 0, 3), -2048);
  a.U8(kHdl1Compression, '0');
  auto plain = Read(a);
  EXPECT_FLOAT_EQ((*plain)->g1.org.x, 1.75f);
  EXPECT_EQ((*plain)->g2.compression, 0);
}

TEST_F(Hdl1_Test, DataOffsetPastTheRecordedSizeFails) {
  Layout_Writer h = Hdl1_Header(' ', 4, 4);
  h.U8(kHdl1Compression, '1');
  auto r = Read(h, std::string(100, '\0'));
  (*r)->file_size = 1000;  // below the data offset of 1024
  EXPECT_EQ(Philips_HDL1_Read_Image(nullptr, r->get()), 0);
  EXPECT_EQ(Count("End of File while reading"), 1);
}

TEST_F(Hdl1_Test, WholeRoad) {
  // Plain samples read by the generic reader, and a COMPACK image.
  Layout_Writer plain = Hdl1_Header(' ', 4, 2);
  const std::string p1 = dir_.Add("plain.hdl", plain.bytes() + Big_Endian_Samples({-5, 1, 2, 3, 4, 5, 6, 700}));
  // An MR file no longer than 1024 + 2 x y bytes keeps its data at 1024.
  Layout_Writer packed = Hdl1_Header('R', 4, 2);
  packed.U8(kHdl1Compression, '1');
  const std::string p2 = dir_.Add("packed.hdl", packed.bytes() + Hdl1_Compack_Row(0, 0, 4, 50, "\x01\x01\x01"));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(p1.c_str(), 0, &lines));
  ASSERT_TRUE(Probe_File(p2.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("format=70 x=4 y=2 z=1 t=1 pix_type=5 pix_store=16"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("min=-5 max=700"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=CT"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("format=65 x=4 y=2"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("min=47 max=49"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("modality=MR"), std::string::npos) << lines[1];
}

}  // namespace
