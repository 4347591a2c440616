// Kretz files: the item walk (sizes, sample widths, axis samples, offsets,
// texts, compression items), Kretz data at an offset inside another input,
// the calibration region, and items whose lengths or counts cannot be used.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "convert/core/image_probe.h"
#include "convert/core/reader_input.h"
#include "convert/core/readers.h"
#include "convert/readers/usvolume/kretz_file.h"
#include "fixtures/capture.h"
#include "fixtures/kretz_fixtures.h"
#include "fixtures/reader_record.h"
#include "fixtures/temp_dir.h"
#include "util/text_markup.h"

namespace {

using fixtures::Kretz_F64;
using fixtures::Kretz_F64s;
using fixtures::Kretz_Item;
using fixtures::Kretz_Ramp;
using fixtures::Kretz_U16;
using fixtures::Kretz_Volume;
using fixtures::WriteKretz;

// Offset of the first voxel-data item's value in a Kretz_Volume file: the
// magic, three 2-byte sizes and one 8-byte voxel size with their 8-byte
// item heads, and the voxel item's own head.
constexpr int kVolumeDataOffset = 16 + 3 * 10 + 16 + 8;

// Fixture for the Kretz reader: it writes the bytes to a temporary file and reads them into a
// record.
class Kretz_Test : public Message_Capture {
 protected:
  Temp_Dir dir_;

  // Reads a file of these bytes through the reader; the record in *out.
  int Read(const std::string& bytes, std::unique_ptr<Reader_Record>* out) {
    // Each call writes volume.vol again and replaces the record in *out, so a test can reuse one
    // pointer.
    const std::string path = dir_.Add("volume.vol", bytes);
    out->reset(new Reader_Record(path, static_cast<int64_t>(bytes.size())));
    // The tests expect 1 on a successful read.
    return KretzFile_Read_Header(nullptr, (*out)->get());
  }
  // The volume's items followed by more.
  static std::vector<Kretz_Item> With(std::vector<Kretz_Item> items, const std::vector<Kretz_Item>& more) {
    // The extra items come after the volume's own items.
    items.insert(items.end(), more.begin(), more.end());
    return items;
  }
};

TEST_F(Kretz_Test, TheVoxelItemsLengthGivesTheSampleWidth) {
  const struct {
    int64_t bytes;
    int bits;
  } rows[] = {{512, 8}, {1024, 16}, {2048, 32}, {1000, 8}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bytes);
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(WriteKretz(Kretz_Volume(8, 8, 8, row.bytes)), &r), 1);
    EXPECT_EQ((*r)->x, 8);
    EXPECT_EQ((*r)->y, 8);
    EXPECT_EQ((*r)->z, 8);
    EXPECT_EQ((*r)->g2.pix_store, row.bits);
    EXPECT_EQ((*r)->g2.pix_size, row.bits);
    // 16 + 30 + 16 + 8 = 70.
    EXPECT_EQ((*r)->ima_offset, kVolumeDataOffset);
    EXPECT_EQ((*r)->modality, MODALITY_US);
    EXPECT_EQ((*r)->g1.nb_series, 1);
    // The 0.5 spacing on x and z comes from the volume's 8-byte voxel size item.
    EXPECT_FLOAT_EQ((*r)->g1.spacing.x, 0.5f);
    EXPECT_FLOAT_EQ((*r)->g1.spacing.z, 0.5f);
    EXPECT_EQ((*r)->flags & 3u, 3u);
  }
}

TEST_F(Kretz_Test, TheWholeRoadGivesOneImagePerSlice) {
  const std::string path = dir_.Add("road.vol", WriteKretz(Kretz_Volume(8, 8, 8, 512)));
  std::vector<std::string> lines;
  ASSERT_TRUE(Probe_File(path.c_str(), 0, &lines));
  // One line per slice: z = 8 gives 8 lines, each with z = 1.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NE(lines[0].find("format=115 x=8 y=8 z=1 t=1"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("modality=US"), std::string::npos) << lines[0];
  // Slice 0 holds the voxel bytes 0x40..0x7F: the data offset is the item's value.
  std::string slice;
  for (int i = 0; i < 64; ++i) slice += static_cast<char>(0x40 + i);
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(slice.data()), slice.size())), std::string::npos) << lines[0];

  // 16-bit voxels: slice 0 is the item's first 128 bytes, taken two by two.
  const std::string wide = dir_.Add("wide.vol", WriteKretz(Kretz_Volume(8, 8, 8, 1024)));
  lines.clear();
  ASSERT_TRUE(Probe_File(wide.c_str(), 0, &lines));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_NE(lines[0].find("pix_store=16"), std::string::npos) << lines[0];
  std::string words;
  for (int i = 0; i < 128; ++i) words += static_cast<char>(0x40 + i % 64);
  EXPECT_NE(lines[0].find("pixel_md5=" + Md5_Hex(reinterpret_cast<const uint8_t*>(words.data()), words.size())),
            std::string::npos)
      << lines[0];
}

TEST_F(Kretz_Test, OnlyTheFirstOfTwoDatasetsIsUsed) {
  std::vector<Kretz_Item> items = Kretz_Volume(8, 8, 8, 512);
  // A second 0xD000 item of 1024 bytes makes a second dataset.
  items.push_back({0xD000, 0x0001, std::string(1024, 'v')});
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(WriteKretz(items), &r), 1);
  // Offset and sample width are those of the first dataset, not of the later, larger one.
  EXPECT_EQ((*r)->ima_offset, kVolumeDataOffset);
  EXPECT_EQ((*r)->g2.pix_store, 8);
  EXPECT_EQ(Count_Raw(MK_WARNING "This file contain " MK_BLUE "2" MK_BLACK " datasets"), 1);
  EXPECT_EQ(Count("We only used the first one."), 1);
}

TEST_F(Kretz_Test, AxisSamplesAreAnglesOrDistances) {
  // Z: -0.5 to 0.5 radians over 101 samples; y: a span of exactly the
  // single-precision pi, which counts as distances (millimetres / 10).
  const double pi_f = 3.1415927410125732;
  const std::vector<Kretz_Item> items =
      With(Kretz_Volume(8, 8, 8, 512), {{0xC300, 0x0001, Kretz_F64s(Kretz_Ramp(-0.5, 0.5, 101))},
                                        {0xC300, 0x0002, Kretz_F64s(Kretz_Ramp(0.0, pi_f, 5))}});
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(WriteKretz(items), &r), 1);
  // The y item came last: distances set their own mode.
  EXPECT_EQ((*r)->g1.orient_mode, 0x6144);
  // -0.5 rad x 57.2958 = -28.6479 degrees; 101 samples give steps of 0.01 rad, that is 0.572958
  // degrees.
  EXPECT_NEAR((*r)->g1.org.z, -28.6479, 1e-3);
  EXPECT_NEAR((*r)->g1.spacing.z, 0.572958, 1e-5);
  // The y origin is the last sample, pi_f, in millimetres / 10, and the spacing is the 4-step span
  // with its sign reversed.
  EXPECT_NEAR((*r)->g1.org.y, pi_f / 10, 1e-6);
  EXPECT_NEAR((*r)->g1.spacing.y, -pi_f / 10 / 4, 1e-6);

  // Y angles keep the mode the z angles set.
  const std::vector<Kretz_Item> angles =
      With(Kretz_Volume(8, 8, 8, 512), {{0xC300, 0x0001, Kretz_F64s(Kretz_Ramp(-0.5, 0.5, 101))},
                                        {0xC300, 0x0002, Kretz_F64s(Kretz_Ramp(-0.25, 0.25, 3))}});
  ASSERT_EQ(Read(WriteKretz(angles), &r), 1);
  EXPECT_EQ((*r)->g1.orient_mode, 0x6548);
  // 57.2957763671875 is 180 / pi in single precision; the step of 0.25 rad is again negated, with
  // the origin at the last sample, +0.25 rad.
  EXPECT_NEAR((*r)->g1.spacing.y, -0.25 * 57.2957763671875, 1e-4);
  EXPECT_NEAR((*r)->g1.org.y, 0.25 * 57.2957763671875, 1e-4);
}

TEST_F(Kretz_Test, ALongSampleRunIsTakenWhole) {
  // 1500 samples (12000 bytes, more than the walk's buffer): the last sample
  // is the file's, not one cut at the buffer.
  const std::vector<Kretz_Item> items =
      With(Kretz_Volume(8, 8, 8, 512), {{0xC300, 0x0001, Kretz_F64s(Kretz_Ramp(0, 1499, 1500))}});
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(WriteKretz(items), &r), 1);
  EXPECT_EQ((*r)->g1.orient_mode, 0x0544);
  EXPECT_NEAR((*r)->g1.spacing.z, 0.1, 1e-6);
}

TEST_F(Kretz_Test, SampleRunsOfFewerThanTwoValuesChangeNothing) {
  for (int n : {0, 1}) {
    SCOPED_TRACE(n);
    const std::vector<Kretz_Item> items =
        With(Kretz_Volume(8, 8, 8, 512), {{0xC300, 0x0001, Kretz_F64s(Kretz_Ramp(0.3, 0.3, n))},
                                          {0xC300, 0x0002, std::string(12, '\x01')}});
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(WriteKretz(items), &r), 1);
    EXPECT_EQ((*r)->g1.orient_mode, 0);
    EXPECT_EQ((*r)->g1.org.z, 0.0f);
    EXPECT_EQ((*r)->g1.org.y, 0.0f);
    // spacing.z keeps the 0.5 of the voxel size item.
    EXPECT_FLOAT_EQ((*r)->g1.spacing.z, 0.5f);
  }
}

TEST_F(Kretz_Test, VolumeOffsetsUseTheSpacing) {
  // Spacing 0.5 mm: org x = 4 x 0.5; radius = 6 x 0.5; then a = 1, b = 3:
  // org x lowered and radius raised by b - a = 2 (in millimetres).
  const std::vector<Kretz_Item> items =
      With(Kretz_Volume(8, 8, 8, 512), {{0xC200, 1, Kretz_F64(4)},
                                        {0xC200, 2, Kretz_F64(6)},
                                        {0xC200, 3, Kretz_F64(2)},
                                        {0xC200, 4, Kretz_F64(6)},
                                        {0xC200, 5, Kretz_F64(100)}});
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(WriteKretz(items), &r), 1);
  EXPECT_FLOAT_EQ((*r)->g1.org.x, 2.0f - 2.0f);
  EXPECT_FLOAT_EQ((*r)->g1.us_radius, 3.0f + 2.0f);
}

TEST_F(Kretz_Test, TextsAndIdentification) {
  const std::vector<Kretz_Item> items = With(
      Kretz_Volume(8, 8, 8, 512),
      {{0x0110, 1, std::string("PID-7\0junk", 10)},
       {0x0110, 2, "Doe^Jane"},
       {0x0110, 3, "19700203"},
       {0x0120, 1, "General"},  // no NUL: taken in full and no further
       {0x0130, 1, "Fetal heart"},
       {0x0140, 2, "Voluson"},
       {0x0140, 3, "20240115"},
       {0x0140, 4, "134501"},
       {0x0110, 1, "ignored, the field is set"},
       {0x0001, 0x0100, Kretz_U16(17)},
       {0x0001, 0x0100, Kretz_U16(34)},  // replaces the first
       {0x0150, 0x0012, Kretz_F64(20.0)}});
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(WriteKretz(items), &r), 1);
  EXPECT_STREQ((*r)->g3.patient_ID, "PID-7");
  EXPECT_EQ((*r)->g3.patient_name.nb_part, 2);
  EXPECT_STREQ((*r)->g3.hospital_name, "General");
  EXPECT_STREQ((*r)->g1.series_comment, "Fetal heart");
  EXPECT_STREQ((*r)->g4.model, "Voluson");
  EXPECT_STREQ((*r)->g3.birth_date.date_str, "19700203");
  EXPECT_STREQ((*r)->g1.image_date.date_str, "20240115");
  EXPECT_STREQ((*r)->g1.image_time.time_str, "134501");
  // The technique comes from the second 0x0001,0x0100 value, 34.
  EXPECT_STREQ((*r)->g4.us.technique, "CFM");
  // 0.05 = 1 / 20.0, from the 0x0150,0x0012 item.
  EXPECT_FLOAT_EQ((*r)->g1.spacing.t, 0.05f);
}

TEST_F(Kretz_Test, TheCalibrationRegion) {
  // 8 x 6 x 4 = 192 voxels of one byte each; the extra item is offset item 1 with -3.
  const std::vector<Kretz_Item> items = With(Kretz_Volume(8, 6, 4, 192), {{0xC200, 1, Kretz_F64(-3)}});
  std::unique_ptr<Reader_Record> r;
  ASSERT_EQ(Read(WriteKretz(items), &r), 1);
  ASSERT_EQ((*r)->g4.us.nb_us_region, 1);
  const US_Region& g = (*r)->g4.us.region[0];
  EXPECT_EQ(g.x0, 0);
  // The region spans the whole image: x1 = 8 - 1 and y1 = 6 - 1.
  EXPECT_EQ(g.x1, 7);
  EXPECT_EQ(g.y1, 5);
  EXPECT_EQ(g.units_x, 3);
  EXPECT_EQ(g.units_y, 3);
  // 0.05 = the 0.5 mm spacing / 10.
  EXPECT_FLOAT_EQ(g.delta_x, 0.05f);
  EXPECT_FLOAT_EQ(g.delta_y, 0.05f);
  // -3 x 0.5 mm = -1.5 mm, over 10, plus half a voxel over 10 (0.5 / 20); y has no offset and
  // keeps only the half voxel.
  EXPECT_FLOAT_EQ(g.ref_value_x, -1.5f / 10 + 0.5f / 20);
  EXPECT_FLOAT_EQ(g.ref_value_y, 0.5f / 20);
  EXPECT_EQ(g.spatial_format, 1);
  EXPECT_EQ(g.data_type, 1);
  EXPECT_EQ(g.region_flags, 0u);
}

TEST_F(Kretz_Test, DataInsideAnotherInputCountFromItsStart) {
  // Kretz data behind 300 bytes of something else, as a private DICOM
  // element holds them: positions and the data offset count from byte 0.
  const int64_t base = 300;
  // "tail" after the end marker must not be read.
  const std::string bytes = std::string(base, 'D') + WriteKretz(Kretz_Volume(8, 8, 8, 512)) + "tail";
  const std::string path = dir_.Add("dicom.dcm", bytes);
  for (bool stream : {false, true}) {
    SCOPED_TRACE(stream);
    Reader_Record r;
    Reader_Input in(nullptr, "test");
    ASSERT_TRUE(stream ? in.Open_Stream(bytes.data(), static_cast<int64_t>(bytes.size()), __LINE__)
                       : in.Open_File(path.c_str(), __LINE__));
    // The input is placed at base before the header read, and base is passed so that offsets count
    // from byte 0.
    ASSERT_TRUE(in.Seek(base, __LINE__));
    ASSERT_EQ(KretzFile_Read_Header_2(nullptr, r.get(), in, base), 1);
    EXPECT_EQ(r->ima_offset, base + kVolumeDataOffset);
    // The end marker's item ends 8 bytes after the voxels.
    EXPECT_EQ(in.Tell(), base + kVolumeDataOffset + 512 + 8);
  }
}

TEST_F(Kretz_Test, AWrongMagicIsRefused) {
  // The first magic ends in a NUL and the second has version 1.1; the reader refuses both.
  for (const std::string& magic : {std::string("KRETZFILE 1.0  \0", 16), std::string("KRETZFILE 1.1   ")}) {
    // The log is cleared for each magic, so each error is counted once.
    Log().clear();
    const std::string bytes = WriteKretz(Kretz_Volume(8, 8, 8, 512), true, magic);
    Reader_Record r(bytes);
    Reader_Input in(nullptr, "test");
    ASSERT_TRUE(in.Open(r.get(), __LINE__));
    EXPECT_EQ(KretzFile_Read_Header_2(nullptr, r.get(), in, 0), 0);
    EXPECT_EQ(Count_Raw(MK_ERROR "Expecting \"Kretz File\" data!"), 1);
  }
}

TEST_F(Kretz_Test, HowTheWalkEnds) {
  struct Row {
    const char* what;
    std::vector<Kretz_Item> items;
    bool end_marker;
    int result;
    const char* message;  // a message that must appear once (plain text)
    uint16_t x;           // x after the walk
  };
  const Row rows[] = {
      {"end marker before more items",
       {{0xC000, 1, Kretz_U16(8)}, {0xFFFF, 0xFFFF, ""}, {0xC000, 1, Kretz_U16(9)}}, false, 1, nullptr, 8},
      {"element FFFF skipped in any group", {{0xC000, 0xFFFF, Kretz_U16(9)}, {0xC000, 1, Kretz_U16(8)}}, true, 1,
       nullptr, 8},
      {"unsupported compression ends the walk",
       {{0xC000, 1, Kretz_U16(8)}, {0x0002, 0x1100, ""}, {0xC000, 1, Kretz_U16(9)}}, false, 1,
       "Compression not supported", 8},
      {"too long value skipped, the walk goes on",
       {{0xC000, 1, std::string(18, '\x09')}, {0xC000, 1, Kretz_U16(8)}}, true, 1, "(c000,0001) length too long", 8},
      {"no end marker", {{0xC000, 1, Kretz_U16(8)}}, false, 0, "End of File while reading: (0 /vs/ 8)", 8},
      {"negative length", {{0xC000, 1, Kretz_U16(8)}, {0x7000, 1, "abcd", -4}}, true, 0,
       "End of File while reading: (0 /vs/ -4)", 8},
      {"length past the input", {{0xC000, 1, Kretz_U16(8)}, {0x7000, 1, "abcd", 100}}, true, 0,
       "End of File while reading: (12 /vs/ 100)", 8},
      {"short size value", {{0xC000, 1, std::string(1, '\x09')}}, true, 1, nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Log().clear();
    // end_marker tells WriteKretz whether to add an end marker; rows set to false either hold one
    // among their items or have none.
    const std::string bytes = WriteKretz(row.items, row.end_marker);
    for (bool stream : {false, true}) {
      SCOPED_TRACE(stream);
      std::unique_ptr<Reader_Record> r;
      // Each pass writes walk.vol again with the same bytes.
      const std::string path = dir_.Add("walk.vol", bytes);
      if (stream) {
        r.reset(new Reader_Record(bytes));
      } else {
        r.reset(new Reader_Record(path, static_cast<int64_t>(bytes.size())));
      }
      Reader_Input in(nullptr, "test");
      ASSERT_TRUE(in.Open(r->get(), __LINE__));
      // File and stream input must give the same result and the same x.
      EXPECT_EQ(KretzFile_Read_Header_2(nullptr, r->get(), in, 0), row.result);
      EXPECT_EQ((*r)->x, row.x);
    }
    if (row.message) {
      // Messages are counted twice because the log is cleared per row, not per pass.
      EXPECT_EQ(Count(row.message), 2) << row.message;
    }
  }
}

TEST_F(Kretz_Test, CompressedVoxelsAreRefusedBeforeTheImageRead) {
  const struct {
    Kretz_Item item;
    const char* kind;
  } rows[] = {{{0xD100, 1, "LOSSY WAVELET 20 ch."}, "Lossy"}, {{0xD200, 0, std::string(100, 'c')}, "Lossless"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    Log().clear();
    std::vector<Kretz_Item> items = Kretz_Volume(8, 8, 8, 512);
    // The last item of Kretz_Volume, the voxel item, is replaced by a compression item.
    items.back() = row.item;
    const std::string path = dir_.Add("packed.vol", WriteKretz(items));
    std::vector<std::string> lines;
    // The probe fails and the three messages each appear once.
    EXPECT_FALSE(Probe_File(path.c_str(), 0, &lines));
    EXPECT_EQ(Count("No compression supported!"), 1);
    EXPECT_EQ(Count("Kretzfile"), 1);
    EXPECT_EQ(Count(std::string("Compression: ") + row.kind), 1);
  }
}

TEST_F(Kretz_Test, DumpsOfItemsTheWalkDoesNotInterpret) {
  // Dump_Kind is saved here and restored after the loop.
  const uint32_t saved = Dump_Kind;
  Dump_Kind = KIND_REPORT;
  const std::string big(9000, '\x7f');
  const struct {
    std::string value;
    const char* line;
  } rows[] = {
      {std::string("V2.1\0", 5), "(7000,0001) str=V2.1"},
      {Kretz_U16(0xFFFE), "(7000,0001) -2"},
      {Kretz_F64(0.5), "(7000,0001) 0.500000"},
      {Kretz_F64(1e9), "(7000,0001) 00 00 00 00 65 cd cd 41 "},
      {Kretz_F64s({1.5, -2}), "(7000,0001) 1.500000 -2.000000"},
      {std::string(100, 'a'), "(7000,0001) length=100"},
      {big, "(7000,0001) 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f ..."},
  };
  // The rows show how an item is dumped: a NUL-ended text as str=, a 2-byte value as a signed
  // number, 8 bytes as a double unless large like 1e9, which shows its raw bytes, several doubles
  // in a row, a 100-byte text as its length, and 9000 bytes as 16 bytes then "...".
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    Log().clear();
    const std::vector<Kretz_Item> items = With(Kretz_Volume(8, 8, 8, 512), {{0x7000, 1, row.value}});
    std::unique_ptr<Reader_Record> r;
    ASSERT_EQ(Read(WriteKretz(items), &r), 1);
    // Each dump line appears exactly once in the cleared log.
    EXPECT_EQ(Count_Raw(row.line), 1);
  }
  Dump_Kind = saved;
}

}  // namespace
