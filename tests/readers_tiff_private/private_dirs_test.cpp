// The DEFF and DSR private directories, read beside the TIFF library's handle
// and released with it.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "convert/readers/tiff/tiff_private.h"
#include "dicom/capture.h"
#include "fixtures/temp_dir.h"
#include "fixtures/tiff_fixtures.h"
#include "util/text_markup.h"

namespace {

// A 4 x 2 grey image of `samples` samples with the private entries the test
// adds.
Tiff_Builder Base(uint16_t samples = 1, Swab_Mode mode = SWAB_LITTLE) {
  // The image is 4 wide, 2 high and 8 bits deep, and the ramp supplies 8 bytes per sample.
  return Tiff_Plain(mode, 4, 2, 8, samples, Tiff_Ramp(8u * samples));
}

// Each test holds one handle at a time through Open, and TearDown closes it. The DSR and DEFF
// records read beside the handle go with it, so tests never free them.
class Tiff_Private_Dirs : public Message_Capture {
 protected:
  void SetUp() override {
    Message_Capture::SetUp();
    Error_Kind = KIND_ERROR;
  }
  void TearDown() override {
    if (tif_) TIFFClose(tif_);
    Message_Capture::TearDown();
  }
  TIFF* Open(const Tiff_Builder& b) {
    // Closing the previous handle first lets a loop open one file after another, each call
    // rewriting us.tif.
    if (tif_) TIFFClose(tif_);
    // Only handles from TIFF_Private_Open carry the private records; a plain TIFFOpen handle has
    // none, as PlainFileHasNoRecordsAndTheLibraryStaysQuiet checks.
    tif_ = TIFF_Private_Open(dir_.Add("us.tif", b.Bytes()).c_str());
    EXPECT_NE(tif_, nullptr);
    return tif_;
  }
  // The DSR record of a file whose sub-directory holds `sub`.
  DSR_Header* Dsr_With(const std::vector<Tiff_Dir_Entry>& sub, uint16_t frames = 3) {
    Tiff_Builder b = Base();
    const uint32_t at = b.Private_Dir(sub);
    b.Short(33781, {0}).Short(33782, {frames}).Field(33799, 4, 1, at);
    return Open(b) ? TIFF_DSR(tif_) : nullptr;
  }
  Temp_Dir dir_;
  TIFF* tif_ = nullptr;
};

TEST_F(Tiff_Private_Dirs, DirectoryFactsAndTwoSamples) {
  // Two samples are read as one and kDsrFlagTwoSamples is recorded, while three and one are left
  // as they are. kDsrFlagTag33781 is set in every case because tag 33781 is present.
  const struct {
    uint16_t samples;
    uint16_t read_samples;
    int16_t flags;
  } cases[] = {{2, 1, kDsrFlagTag33781 | kDsrFlagTwoSamples}, {3, 3, kDsrFlagTag33781}, {1, 1, kDsrFlagTag33781}};
  for (const auto& c : cases) {
    Tiff_Builder b = Base(c.samples);
    // 33781 gives application_id and 33786 gives image_map_type.
    b.Short(33781, {1}).Short(33786, {7});
    TIFF* tif = Open(b);
    ASSERT_NE(tif, nullptr);
    uint16_t samples = 0;
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(samples, c.read_samples) << c.samples;
    const DSR_Header* dsr = TIFF_DSR(tif);
    ASSERT_NE(dsr, nullptr);
    EXPECT_EQ(dsr->flags, c.flags) << c.samples;
    EXPECT_EQ(dsr->application_id, 1);
    EXPECT_EQ(dsr->image_map_type, 7);
    // DSR tags alone make no DEFF record.
    EXPECT_EQ(TIFF_DEFF(tif), nullptr);
  }
}

TEST_F(Tiff_Private_Dirs, LaterDirectoryReads) {
  // A second directory's DSR tags overwrite the record's fields, its flags
  // stay those of the first; its DEFF directory makes the first DEFF record.
  Tiff_Builder b = Base(2);
  // The first directory has two samples, application 1 and two frames.
  b.Short(33781, {1}).Short(33782, {2});
  // This is the pixel data for the second directory, a one-sample 4 x 2 image.
  const uint32_t pixels = b.Data(Tiff_Ramp(8));
  std::string exam(448, '\0');
  exam.replace(0, 2, "ID");
  const uint32_t deff_at = b.Private_Dir({{0x400A, 1, 448, exam}});
  // The second directory repeats the plain image tags, sets 33782 to 5 and points 33858 at the
  // DEFF directory.
  b.Dir()
      .Short(256, {4})
      .Short(257, {2})
      .Short(258, {8})
      .Short(259, {1})
      .Short(262, {1})
      .Long(273, {pixels})
      .Short(277, {1})
      .Short(278, {2})
      .Long(279, {8})
      .Short(33782, {5})
      .Field(33858, 4, 1, deff_at);
  TIFF* tif = Open(b);
  ASSERT_NE(tif, nullptr);
  ASSERT_NE(TIFF_DSR(tif), nullptr);
  EXPECT_EQ(TIFF_DEFF(tif), nullptr);
  // The library moves to the next directory first, and only then does TIFF_Private_Read_Directory
  // read that directory's private tags. Each call returns 1 on success.
  ASSERT_EQ(TIFFReadDirectory(tif), 1);
  ASSERT_EQ(TIFF_Private_Read_Directory(tif), 1);
  const DSR_Header* dsr = TIFF_DSR(tif);
  ASSERT_NE(dsr, nullptr);
  // nb_frame now comes from the second directory. application_id, absent there, and the flags,
  // including the first directory's two-sample flag, remain those of the first.
  EXPECT_EQ(dsr->nb_frame, 5);
  EXPECT_EQ(dsr->application_id, 1);
  EXPECT_EQ(dsr->flags, kDsrFlagTag33781 | kDsrFlagTwoSamples);
  ASSERT_NE(TIFF_DEFF(tif), nullptr);
  EXPECT_STREQ(TIFF_DEFF(tif)->exam_info[0], "ID");
}

TEST_F(Tiff_Private_Dirs, PlainFileHasNoRecordsAndTheLibraryStaysQuiet) {
  Tiff_Builder b = Base();
  // Tags the library does not know are passed over without a word; the
  // unused private ones too.
  b.Short(33856, {1}).Short(33857, {1});
  TIFF* tif = Open(b);
  ASSERT_NE(tif, nullptr);
  // A file with neither private tag set gets neither record.
  EXPECT_EQ(TIFF_DSR(tif), nullptr);
  EXPECT_EQ(TIFF_DEFF(tif), nullptr);
  EXPECT_EQ(Count("Unknown field"), 0);
  // A handle the library opened by itself carries nothing of ours.
  TIFF* other = TIFFOpen((dir_ / "us.tif").c_str(), "r");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(TIFF_DSR(other), nullptr);
  // On a plain library handle the private read returns 0.
  EXPECT_EQ(TIFF_Private_Read_Directory(other), 0);
  TIFFClose(other);
}

TEST_F(Tiff_Private_Dirs, DsrImageDirectoryTags) {
  // The private tags here are stored big-endian.
  Tiff_Builder b = Base(1, SWAB_BIG);
  // Three frames: (duration, start, first field lo/hi, second field lo/hi).
  b.Short(33781, {0})
      .Short(33782, {3})
      .Short(33783, {40, 0, 0x1000, 0, 0xFFFF, 0xFFFF,  //
                     42, 40, 0x2000, 1, 0x3000, 1,      //
                     44, 82, 0xFFFF, 0xFFFF, 0x4000, 0})
      .Short(33784, {4})
      .Raw(33787, 2, 6, "app  \x01")
      .Raw(33789, 1, 3, "\x05\xCA\x07")
      .Long(33790, {18})
      .Short(33791, {3});
  TIFF* tif = Open(b);
  ASSERT_NE(tif, nullptr);
  const DSR_Header* dsr = TIFF_DSR(tif);
  ASSERT_NE(dsr, nullptr);
  ASSERT_EQ(dsr->nb_frame, 3);
  ASSERT_NE(dsr->frame_info, nullptr);
  EXPECT_EQ(dsr->frame_info[0].duration, 40);
  EXPECT_EQ(dsr->frame_info[0].first_field_offset, 0x1000u);
  EXPECT_EQ(dsr->frame_info[0].second_field_offset, kDsrNoField);
  EXPECT_EQ(dsr->frame_info[1].start, 40);
  // An offset joins its two halves, so 0x2000 with high half 1 gives 0x12000, and 0xFFFF 0xFFFF
  // becomes kDsrNoField.
  EXPECT_EQ(dsr->frame_info[1].first_field_offset, 0x12000u);
  EXPECT_EQ(dsr->frame_info[1].second_field_offset, 0x13000u);
  EXPECT_EQ(dsr->frame_info[2].first_field_offset, kDsrNoField);
  EXPECT_EQ(dsr->screen_format, 4);
  EXPECT_STREQ(dsr->app_description, "app  ");  // the last byte forced to NUL
  EXPECT_EQ(dsr->color_baseline, 18);
  EXPECT_EQ(dsr->data_type, 3);
  // Three bytes of colour map: the rest stays 0xFF.
  const uint8_t map[11] = {5, 0xCA, 7, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(std::vector<uint8_t>(dsr->color_map, dsr->color_map + 11), std::vector<uint8_t>(map, map + 11));
}

TEST_F(Tiff_Private_Dirs, DsrTagsOutOfRoomAreBounded) {
  Tiff_Builder b = Base();
  // A frame table for one of three frames, a description of one byte, and a
  // colour map longer than its 11 bytes.
  b.Short(33781, {0})
      .Short(33782, {3})
      .Short(33783, {40, 0, 0x100, 0, 0x200, 0, 7})
      .Raw(33787, 2, 1, std::string(1, '\0'))
      .Raw(33789, 1, 16, std::string(16, '\x09'));
  TIFF* tif = Open(b);
  ASSERT_NE(tif, nullptr);
  const DSR_Header* dsr = TIFF_DSR(tif);
  ASSERT_NE(dsr, nullptr);
  ASSERT_NE(dsr->frame_info, nullptr);
  EXPECT_EQ(dsr->frame_info[0].second_field_offset, 0x200u);
  // Frame 0 has all six values, frame 1 only its duration 7 and frame 2 nothing, so both later
  // frames get kDsrNoField for either field.
  for (int k = 1; k < 3; ++k) {
    EXPECT_EQ(dsr->frame_info[k].first_field_offset, kDsrNoField) << k;
    EXPECT_EQ(dsr->frame_info[k].second_field_offset, kDsrNoField) << k;
  }
  // A one-byte description has its only byte forced to NUL, leaves nothing, and is stored as null.
  EXPECT_EQ(dsr->app_description, nullptr);
  // Only the first 11 of the 16 colour-map bytes are taken.
  EXPECT_EQ(dsr->color_map[10], 9);
}

TEST_F(Tiff_Private_Dirs, DsrSubDirectory) {
  Tiff_Builder b = Base();
  const std::string calibration("\x01\x00\x00\x00\x00\x00\x00\x00", 8);
  // The entries hold, by tag: 256 patient lines, 257 the statistics, 258 the timer count, 259
  // timer lines, 260 protocol lines, 261 protocol numbers, 262 colour-map bytes, 263 the study ID,
  // 265 one frame angle, and 266 the raw calibration table.
  const uint32_t sub = b.Private_Dir({
      {256, 2, 21, std::string("ID42\nDoe\nJane\n", 14) + std::string(7, '\0')},
      {257, 3, 10, b.Shorts({30, 0, 70, 0, 154, 0, 60, 2, 99, 99})},  // 8 kept
      {258, 4, 1, b.Longs({2})},
      {259, 2, 9, std::string("T1\n\nT2\n\0", 9)},
      {260, 2, 20, std::string("Study\n\nStage\nView\nX", 19) + '\0'},
      {261, 3, 4, b.Shorts({3, 1, 2, 2})},
      {262, 1, 2, "\x21\x22"},
      {263, 2, 6, std::string("S-001", 5) + '\0'},
      {265, 3, 1, b.Shorts({32})},
      {266, 7, 8, calibration},
  });
  b.Short(33781, {0}).Short(33782, {3}).Raw(33789, 1, 3, "\x05\x06\x07").Field(33799, 4, 1, sub);
  TIFF* tif = Open(b);
  ASSERT_NE(tif, nullptr);
  const DSR_Header* dsr = TIFF_DSR(tif);
  ASSERT_NE(dsr, nullptr);
  // Two lines ended by a line feed and an empty third line.
  EXPECT_STREQ(dsr->patient_info[0], "ID42");
  EXPECT_STREQ(dsr->patient_info[2], "Jane");
  EXPECT_STREQ(dsr->patient_info[3], "");
  // The empty text after the last line feed becomes an empty slot 3, and slot 4 stays null.
  EXPECT_EQ(dsr->patient_info[4], nullptr);
  EXPECT_EQ(dsr->patient_stats[7], 2);
  ASSERT_EQ(dsr->nb_timer, 2);
  EXPECT_STREQ(dsr->timers[0], "T1");
  // Empty lines are skipped: the blank between T1 and T2 takes no timer, and the blank second
  // protocol line takes no protocol slot.
  EXPECT_STREQ(dsr->timers[1], "T2");
  EXPECT_STREQ(dsr->protocol[0], "Study");
  EXPECT_STREQ(dsr->protocol[1], "Stage");
  EXPECT_STREQ(dsr->protocol[2], "View");
  EXPECT_EQ(dsr->protocol_numbers[3], 2);
  // The sub-directory's two bytes change bytes 0 and 1 only.
  EXPECT_EQ(dsr->color_map[0], 0x21);
  EXPECT_EQ(dsr->color_map[1], 0x22);
  EXPECT_EQ(dsr->color_map[2], 7);
  EXPECT_EQ(dsr->color_map[3], 0xFF);
  EXPECT_STREQ(dsr->study_id, "S-001");
  ASSERT_NE(dsr->frame_angle, nullptr);
  // The single angle value is given to each of the three frames.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(dsr->frame_angle[k], 32) << k;
  ASSERT_EQ(dsr->calibration_size, 8u);
  // The calibration bytes are copied unchanged, together with their size.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dsr->calibration), 8), calibration);
}

TEST_F(Tiff_Private_Dirs, PatientLinesBeyondFifteenAreDropped) {
  std::string text;
  // Writes twenty lines, L0 to L19.
  for (int k = 0; k < 20; ++k) text += "L" + std::to_string(k) + "\n";
  DSR_Header* dsr = Dsr_With({{256, 2, static_cast<uint32_t>(text.size() + 1), text + '\0'}});
  ASSERT_NE(dsr, nullptr);
  EXPECT_STREQ(dsr->patient_info[0], "L0");
  EXPECT_STREQ(dsr->patient_info[14], "L14");
}

TEST_F(Tiff_Private_Dirs, ExtraTimerLinesDoNotEndTheSubDirectory) {
  // Three timer lines for two timers: the third is passed over and the
  // entries after it are still read.
  DSR_Header* dsr = Dsr_With({{258, 4, 1, std::string("\x02\x00\x00\x00", 4)},
                              {259, 2, 10, std::string("A\nB\nC\n\0\0\0", 10)},
                              {263, 2, 4, std::string("SID\0", 4)},
                              {266, 1, 4, std::string("\0\0\0\0", 4)}});
  ASSERT_NE(dsr, nullptr);
  // nb_timer comes from entry 258 and caps the timer lines kept.
  ASSERT_EQ(dsr->nb_timer, 2);
  EXPECT_STREQ(dsr->timers[1], "B");
  EXPECT_STREQ(dsr->study_id, "SID");
  EXPECT_NE(dsr->calibration, nullptr);
}

TEST_F(Tiff_Private_Dirs, SubDirectoryOutsideTheFile) {
  Tiff_Builder b = Base();
  // 33799 points far beyond the end of the file.
  b.Short(33781, {0}).Field(33799, 4, 1, 0x7FFFFFF0);
  TIFF* tif = Open(b);
  ASSERT_NE(tif, nullptr);
  ASSERT_NE(TIFF_DSR(tif), nullptr);  // the image directory's tags stay
  // The library reports the failed seek once, while the record built from the image directory
  // remains, with no patient lines.
  EXPECT_EQ(Count_Raw(MK_ERROR "Seek error accessing TIFF directory."), 1);
  EXPECT_EQ(TIFF_DSR(tif)->patient_info[0], nullptr);
}

// --- DEFF ---

class Tiff_Deff_Dir : public Tiff_Private_Dirs {
 protected:
  // Points 33858 at a private directory built from entries, opens the file and returns its DEFF
  // record, or null if it did not open.
  const DEFF_Header* Deff_With(Tiff_Builder& b, const std::vector<Tiff_Dir_Entry>& entries) {
    const uint32_t at = b.Private_Dir(entries);
    b.Field(33858, 4, 1, at);
    return Open(b) ? TIFF_DEFF(tif_) : nullptr;
  }
  // One region's 31 values (and the unread 32nd).
  static std::vector<uint32_t> Region_Values(uint32_t base) {
    std::vector<uint32_t> v(32);
    for (uint32_t k = 0; k < 32; ++k) v[k] = base + k;
    v[21] = 3, v[22] = 4;      // physical delta x 0.75
    v[27] = 3500000;           // 3.5 MHz
    v[29] = 1, v[30] = 0;      // a zero denominator gives 0
    return v;
  }
};

TEST_F(Tiff_Deff_Dir, FieldsOfTheDirectory) {
  Tiff_Builder b = Base();
  std::string exam(448, '\0');
  exam.replace(0, 4, "P-07");
  exam.replace(64, 3, "Doe");
  exam.replace(128, 64, std::string(64, 'J'));  // no NUL in its slot: 63 characters kept
  std::string machine(96, '\0');
  machine.replace(0, 5, "Maker");
  machine.replace(32, 3, "M-1");
  // The machine entry is accepted with type 7 as well as type 1. 0x401C gives the version, 0x401D
  // image_subclass, 0x401F age, weight and height from the first three of its four values, 0x9000
  // the strip values, and 0x9101 interlaced.
  const DEFF_Header* deff = Deff_With(b, {{0x400A, 1, 448, exam},
                                          {0x400E, 7, 96, machine},
                                          {0x401C, 4, 1, b.Longs({11})},
                                          {0x401D, 3, 1, b.Shorts({2})},
                                          {0x401F, 4, 4, b.Longs({40, 70, 180, 9})},
                                          {0x9000, 4, 6, b.Longs({100, 10, 110, 10, 120, 10})},
                                          {0x9101, 3, 1, b.Shorts({1})}});
  ASSERT_NE(deff, nullptr);
  EXPECT_EQ(deff->subclass, 1);
  EXPECT_EQ(deff->version, 11);
  EXPECT_EQ(deff->image_subclass, 2);
  EXPECT_STREQ(deff->exam_info[0], "P-07");
  EXPECT_STREQ(deff->exam_info[1], "Doe");
  EXPECT_EQ(std::string(deff->exam_info[2]), std::string(63, 'J'));
  EXPECT_STREQ(deff->original_machine[0], "Maker");
  EXPECT_STREQ(deff->original_machine[1], "M-1");
  EXPECT_EQ(deff->patient_age, 40);
  EXPECT_EQ(deff->patient_weight, 70);
  EXPECT_EQ(deff->patient_height, 180);
  ASSERT_EQ(deff->nb_strip_value, 6);
  EXPECT_EQ(deff->strip_array[2], 110u);
  EXPECT_EQ(deff->interlaced, 1);
}

TEST_F(Tiff_Deff_Dir, RegionsOfTheSpatialCalibration) {
  // 62 values make two regions by count, while the second run would need
  // values 32 to 62: only the first is built. 63 values hold both.
  for (uint32_t values : {62u, 63u}) {
    Tiff_Builder b = Base();
    std::vector<uint32_t> v = Region_Values(0);
    const std::vector<uint32_t> second = Region_Values(1000);
    v.insert(v.end(), second.begin(), second.end());
    v.resize(values);
    const DEFF_Header* deff = Deff_With(b, {{0x9002, 4, values, b.Longs(v)}});
    ASSERT_NE(deff, nullptr);
    ASSERT_EQ(deff->nb_region, 2) << values;
    const DEFF_Region& r = deff->region[0];
    EXPECT_EQ(r.spatial_format, 0u);
    EXPECT_EQ(r.region_max_x, 6u);
    EXPECT_FLOAT_EQ(r.ref_value_x, 15.0f / 16);
    EXPECT_FLOAT_EQ(r.physical_delta_x, 0.75f);
    // 3500000 is divided by 1000.
    EXPECT_EQ(r.transducer_frequency, 3500u);
    EXPECT_EQ(r.pulse_repetition_frequency, 28u);
    EXPECT_EQ(r.region_specific_data, 0.0f);
    // With 62 values the second region is counted but stays zero-filled.
    EXPECT_EQ(deff->region[1].spatial_format, values == 63 ? 1000u : 0u);
  }
}

TEST_F(Tiff_Deff_Dir, RefusedEntriesStopTheDirectory) {
  // The exam and machine blocks must be exactly 448 and 96 bytes, and with 0x400C set to 3 before
  // it, a calibration of 62 values is refused. Each refusal stops the reading of later entries, so
  // the version from 0x401C and interlaced from 0x9101 stay 0 and no region is built.
  const struct {
    std::vector<Tiff_Dir_Entry> entries;
    std::string message;
  } cases[] = {
      {{{0x400A, 1, 447, std::string(447, 'x')}, {0x401C, 4, 1, std::string("\x05\0\0\0", 4)}},
       "Exam Information (Tag:0x400A) should has 447 bytes, should be 448"},
      {{{0x400E, 1, 95, std::string(95, 'x')}, {0x401C, 4, 1, std::string("\x05\0\0\0", 4)}},
       "Original Machine (Tag:0x400E) should has 95 bytes, should be 96"},
      {{{0x400C, 3, 1, std::string("\x03\0", 2)},
        {0x9002, 4, 62, std::string(62 * 4, '\0')},
        {0x9101, 3, 1, std::string("\x01\0", 2)}},
       "Spatial calibration (Tag:0x9002) bad number of regions"},
  };
  for (const auto& c : cases) {
    Log().clear();
    Tiff_Builder b = Base();
    const DEFF_Header* deff = Deff_With(b, c.entries);
    ASSERT_NE(deff, nullptr);
    // The message is logged once, with the MK_ERROR prefix and a closing full stop.
    EXPECT_EQ(Count_Raw(MK_ERROR + c.message + "."), 1) << c.message;
    EXPECT_EQ(deff->version, 0) << c.message;
    EXPECT_EQ(deff->interlaced, 0) << c.message;
    EXPECT_EQ(deff->region, nullptr) << c.message;
  }
}

}  // namespace
