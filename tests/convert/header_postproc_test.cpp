/*
 * Checks Image_Header_PostProc, which completes a record after reading: counts, units, trimmed
 * identifiers, spacing and orientation signs, pixel bit depths, nuclear-medicine vectors, frame
 * counts read from a file's head and companion data-file names, along with the age parsing of
 * Image_Set_Patient_Age. The Post_Proc fixture gives each test a 500 x 400, 16-bit record and
 * frees it afterwards, while Message_Capture collects messages so warnings can be counted.
 * Post-processing returns 1 on success and 0 when a companion file cannot be named.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/core/header_copy.h"
#include "convert/core/header_postproc.h"
#include "fixtures/capture.h"
#include "fixtures/temp_dir.h"

namespace {

class Post_Proc : public Message_Capture {
 protected:
  Image_Header* ima_ = nullptr;
  void SetUp() override {
    Message_Capture::SetUp();
    ima_ = Vald_Image_New_Header(nullptr);
    ima_->x = 500;
    ima_->y = 400;
    ima_->g2.pix_store = 16;
  }
  void TearDown() override {
    Vald_Image_Free_Header(nullptr, ima_);
    Message_Capture::TearDown();
  }
};

}  // namespace

// Zero counts become 1, a CT record gets HU units, the ID loses its surrounding spaces and tab,
// and missing geometry is derived from dim and the pixel count.
TEST_F(Post_Proc, CompletesCountsModalityAndGeometry) {
  ima_->z = ima_->t = 0;
  ima_->modality = MODALITY_CT;
  ima_->g3.patient_ID = strdup("  ID7 \t");
  // dim.x of 250 over x = 500 gives a spacing.x of 0.5, and size.x follows it.
  ima_->g1.dim.x = 250;
  // A negative spacing is made positive, and the sign moves to the vertical orientation, which
  // goes from 1 to -1.
  ima_->g1.spacing.y = -0.7f;
  ima_->g1.orient_h.x = 1;
  ima_->g1.orient_v.y = 1;
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima_), 1);
  EXPECT_EQ(ima_->z, 1);
  EXPECT_EQ(ima_->t, 1);
  EXPECT_STREQ(ima_->g2.pix_units, "HU");
  EXPECT_STREQ(ima_->g3.patient_ID, "ID7");
  EXPECT_FLOAT_EQ(ima_->g1.spacing.x, 0.5f);
  EXPECT_FLOAT_EQ(ima_->g1.size.x, 0.5f);
  EXPECT_FLOAT_EQ(ima_->g1.spacing.y, 0.7f);
  EXPECT_FLOAT_EQ(ima_->g1.orient_v.y, -1.0f);
  // dim.y is derived as 400 rows x 0.7 = 280, and matrix.v[0] goes from 0 to the x spacing of 0.5.
  EXPECT_FLOAT_EQ(ima_->g1.dim.y, 280.0f);
  EXPECT_EQ(ima_->g1.matrix.v[0], 0.5);

  // A record with no modality set is given MODALITY_OT and no units.
  Image_Header* other = Vald_Image_New_Header(nullptr);
  other->x = other->y = 1;
  ASSERT_EQ(Image_Header_PostProc(nullptr, other), 1);
  EXPECT_EQ(other->modality, MODALITY_OT);
  EXPECT_EQ(other->g2.pix_units, nullptr);
  Vald_Image_Free_Header(nullptr, other);
}

// Each case gives stored bits, used bits, high bit and file size, then the expected results and
// warning count. For 16/12/16, a high bit of 16 is out of range, warned once and reset to 11 (size
// - 1). For 8/12, the store is raised to 16. For 16/0, the size takes the store. With no bits at
// all, the file size over 100 x 100 pixels picks the depth: 20000 bytes gives 2 bytes per pixel,
// so 16 bits.
TEST_F(Post_Proc, BitsAndHighBit) {
  struct Case {
    uint16_t store, size;
    uint8_t high_bit;
    int32_t file_size;
    uint16_t e_store, e_size;
    uint8_t e_high;
    int warnings;
  } cases[] = {
      {16, 12, 16, 0, 16, 12, 11, 1},
      {8, 12, 0, 0, 16, 12, 11, 0},
      {16, 0, 0, 0, 16, 16, 15, 0},
      {0, 0, 0, 100 * 100 * 2, 16, 16, 15, 0},
      {0, 0, 0, 100 * 100 * 4, 32, 32, 31, 0},
      {0, 0, 0, 100, 8, 8, 7, 0},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so Count sees only that case's warning.
    Log().clear();
    Image_Header* ima = Vald_Image_New_Header(nullptr);
    ima->x = ima->y = 100;
    ima->g2.pix_store = c.store;
    ima->g2.pix_size = c.size;
    ima->g2.pix_high_bit = c.high_bit;
    ima->file_size = c.file_size;
    ASSERT_EQ(Image_Header_PostProc(nullptr, ima), 1);
    EXPECT_EQ(ima->g2.pix_store, c.e_store) << c.store << "/" << c.size;
    EXPECT_EQ(ima->g2.pix_size, c.e_size) << c.store << "/" << c.size;
    EXPECT_EQ(ima->g2.pix_high_bit, c.e_high) << c.store << "/" << c.size;
    EXPECT_EQ(Count("    WARNING: High bit value out or range! (16 /vs/ 0 to 15)"), c.warnings);
    Vald_Image_Free_Header(nullptr, ima);
  }
}

// With frame times, an NM record becomes DYNAMIC and gets a time-slice, energy-window and detector
// value for each image.
TEST_F(Post_Proc, NuclearMedicineDynamicDefaults) {
  ima_->modality = MODALITY_NM;
  ima_->z = 2;
  ima_->t = 3;
  ima_->g1.nb_temporal_pos = 3;
  ima_->g1.frame_time_vector = static_cast<float*>(calloc(3, sizeof(float)));
  // Frame times of 0, 1000 and 2000.
  for (int i = 0; i < 3; ++i) ima_->g1.frame_time_vector[i] = 1000.0f * i;
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima_), 1);
  const Image_NM& nm = ima_->g4.nm;
  EXPECT_STREQ(nm.image_type_3, "DYNAMIC");
  // One value per image (z x t), image k being frame k / z.
  const uint16_t slices[6] = {1, 1, 2, 2, 3, 3};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(nm.time_slice_vector[k], slices[k]) << k;
    EXPECT_EQ(nm.energy_window_vector[k], 1) << k;
    EXPECT_EQ(nm.detector_vector[k], 1) << k;
  }
  EXPECT_EQ(nm.phase_vector[0], 1);
  // The phase count follows z = 2, the time-slice count follows t = 3, and a phase holds 3 frames.
  EXPECT_EQ(nm.nb_phases, 2);
  EXPECT_EQ(nm.nb_time_slices, 3);
  EXPECT_EQ(nm.nb_frame_in_phases[1], 3);
  EXPECT_EQ(nm.frame_duration[0], 1000);  // (frame 2 - frame 0) / 2
  EXPECT_EQ(nm.frame_duration[1], 0);     // beyond the frame times: left 0
  EXPECT_EQ(nm.phase_pause[1], 0);

  // The vectors travel with a copy at their full size.
  Image_Header* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, ima_), 1);
  // Index 5 is the last of the 2 x 3 images, so the copy must hold all six entries.
  EXPECT_EQ(copy->g4.nm.time_slice_vector[5], 3);
  Vald_Image_Free_Header(nullptr, copy);
}

TEST_F(Post_Proc, PhaseTablesGrowWithThePhaseCount) {
  // A reader gave one phase and its tables; the defaults raise the count to
  // the slices, and a copy then reads every table at the new count.
  ima_->modality = MODALITY_NM;
  ima_->z = 4;
  ima_->t = 2;
  Image_NM& nm = ima_->g4.nm;
  nm.nb_phases = 1;
  nm.frame_duration = static_cast<int32_t*>(calloc(1, sizeof(int32_t)));
  nm.frame_duration[0] = 250;
  nm.nb_frame_in_phases = static_cast<uint16_t*>(calloc(1, sizeof(uint16_t)));
  // The one-entry tables grow to the four phases: the reader's 250 is kept first and the new
  // entries are zero.
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima_), 1);
  EXPECT_EQ(nm.nb_phases, 4);
  EXPECT_EQ(nm.frame_duration[0], 250);
  EXPECT_EQ(nm.frame_duration[3], 0);
  Image_Header* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
  ASSERT_EQ(Vald_Image_Copy_Header(nullptr, copy, ima_), 1);
  // Reading index 3 of the copy needs the tables themselves reallocated, not only the count
  // raised.
  EXPECT_EQ(copy->g4.nm.frame_duration[3], 0);
  Vald_Image_Free_Header(nullptr, copy);
}

// Without frame times an NM record is RECON TOMO, and slice_vector numbers the slices 1 to z, so
// index 2 reads 3.
TEST_F(Post_Proc, RecordsWithoutFramesAreReconTomo) {
  ima_->modality = MODALITY_NM;
  ima_->z = 3;
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima_), 1);
  EXPECT_STREQ(ima_->g4.nm.image_type_3, "RECON TOMO");
  EXPECT_EQ(ima_->g4.nm.slice_vector[2], 3);
  EXPECT_EQ(ima_->g4.nm.nb_slices, 3);
}

// For format 21, post-processing reads the head of the input file: a data-offset word of 2 gives
// ima_offset 2048, compression is cleared, and a zero frame count leaves t at 1.
TEST_F(Post_Proc, AcrNema1HeadIgnoresAZeroFrameCount) {
  Temp_Dir dir;
  std::string head(32, '\0');
  head[4] = 2;   // word 2: data offset 2 x 1024
  head[16] = 0;  // word 8: no frame count
  Temp_Dir::Write(dir / "a.acr", head + std::string(3000, '\0'));
  ima_->format = 21;
  ima_->data_set_offset = 64;
  ima_->input_type = INPUT_FILE;
  ima_->input = strdup((dir / "a.acr").c_str());
  ima_->g2.compression = 5;
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima_), 1);
  EXPECT_EQ(ima_->ima_offset, 2048);
  EXPECT_EQ(ima_->g2.compression, 0);
  EXPECT_EQ(ima_->t, 1);

  head[16] = 4;  // four frames
  Temp_Dir::Write(dir / "a.acr", head + std::string(3000, '\0'));
  Image_Header* four = Vald_Image_New_Header(nullptr);
  four->x = four->y = 2;
  four->format = 21;
  four->data_set_offset = 64;
  four->input_type = INPUT_FILE;
  four->input = strdup((dir / "a.acr").c_str());
  four->ima_offset_vect = static_cast<int32_t*>(calloc(1, sizeof(int32_t)));
  four->g1.org_vect = static_cast<Vect*>(calloc(1, sizeof(Vect)));
  // A frame count of 4 sets t to 4 and leaves z at 1.
  ASSERT_EQ(Image_Header_PostProc(nullptr, four), 1);
  EXPECT_EQ(four->t, 4);
  EXPECT_EQ(four->z, 1);
  four->ima_offset_vect[3] = 7;  // resized with the count
  four->g1.org_vect[3].x = 1;
  Vald_Image_Free_Header(nullptr, four);
}

// Format 25 with NEMA_transfert 0x60 takes its pixels from a companion file in the same directory,
// found even from a one-letter name; the record then points file_data at SD.xil, sets compression
// 129 and takes that file's 6 bytes as file_size.
TEST_F(Post_Proc, CompanionNamesFromShortNames) {
  Temp_Dir dir;
  Temp_Dir::Write(dir / "SD.xil", "pixels");
  ima_->format = 25;
  ima_->NEMA_transfert = 0x60;
  ima_->input_type = INPUT_FILE;
  ima_->file_size = 100;
  ima_->path = strdup((dir.path() + "/").c_str());
  ima_->name = strdup("X");  // shorter than the two characters replaced
  ASSERT_EQ(Image_Header_PostProc(nullptr, ima_), 1);
  EXPECT_STREQ(ima_->file_data, (dir / "SD.xil").c_str());
  EXPECT_EQ(ima_->g2.compression, 129);
  EXPECT_EQ(ima_->file_size, 6);

  // With no path or name, no companion can be named, so post-processing warns about the multi-part
  // format and returns 0.
  Image_Header* nameless = Vald_Image_New_Header(nullptr);
  nameless->x = nameless->y = 1;
  nameless->format = 25;
  nameless->NEMA_transfert = 0x20;
  nameless->input_type = INPUT_FILE;
  nameless->file_size = 100;
  EXPECT_EQ(Image_Header_PostProc(nullptr, nameless), 0);
  EXPECT_EQ(Count("WARNING: Multi-part file format"), 1);
  Vald_Image_Free_Header(nullptr, nameless);
}

// Age text is a number with an optional Y, M or D unit letter; no letter counts as years ("45"
// gives 45), and empty text leaves all three fields at 0.
TEST(Patient_Age, UnitLetters) {
  struct Case {
    const char* text;
    uint16_t years, months, days;
  } cases[] = {{"045Y", 45, 0, 0}, {"3M", 0, 3, 0}, {"12D", 0, 0, 12}, {"45", 45, 0, 0}, {"", 0, 0, 0}};
  for (const Case& c : cases) {
    // Value-initialised, so the age fields left unset read 0.
    Image_Header ima{};
    char text[16];
    snprintf(text, sizeof text, "%s", c.text);
    Image_Set_Patient_Age(&ima, text);
    EXPECT_EQ(ima.g3.age_years, c.years) << c.text;
    EXPECT_EQ(ima.g3.age_months, c.months) << c.text;
    EXPECT_EQ(ima.g3.age_days, c.days) << c.text;
  }
}
