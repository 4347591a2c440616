// Toshiba private elements: CT patient position and scout flag, NM frame
// organisation from frame ranges, rotations and angular steps, and CT
// raw-data files.
#include <gtest/gtest.h>

#include <vector>

#include "private_helpers.h"

namespace {

// Feeds one Toshiba element at a time to Private_Parse_TOSHIBA_MEC_1 in group 0x6B01, always
// against the same record ima_. State from one call stays in the record for the next call.
class Toshiba_Parse : public One_Element_Parse<> {
 protected:
  // Returns the flags the parser left on the element, so callers test TAG_USED in the result to
  // see whether the value was taken.
  uint16_t Nm(uint16_t element, uint16_t vr, const std::string& value) {
    return Parse_With(Private_Parse_TOSHIBA_MEC_1, 0x6B01, element, vr, value);
  }
  // The frame count goes in as IS text through element 0x1001 and sets ima_->t. The range parses
  // below size their per-frame vectors from it, so it must come first.
  void Frames(int n) { Nm(0x1001, VR_IS, std::to_string(n)); }
  // Writes the scanning sequence straight into the record. The tests below show "EQULIB" makes
  // frame ranges gated, and "SPECT ECG" makes rotation ranges gated tomo.
  void Sequence(const char* name) {
    ASSERT_TRUE(NEMA_Take_Text(nullptr, "test", &ima_->g4.scanning_sequence, name, "sequence"));
  }
};

// Dash, space and trailing-backslash spellings must all give the same split. Frames 1-10 are phase
// 1 and frames 11-30 are phase 2. The time slice restarts per phase, so index 10 (frame 11) holds
// 1 and index 29 holds 20.
TEST_F(Toshiba_Parse, DynamicRangesGivePhasesAndTimeSlices) {
  for (const char* ranges : {"1-10\\11-30", "1 10\\11 30", "1-10\\11-30\\"}) {
    SCOPED_TRACE(ranges);
    Frames(30);
    ASSERT_EQ(ima_->t, 30);
    EXPECT_TRUE(Nm(0x1011, VR_LO, ranges) & TAG_USED);
    const Image_NM& nm = ima_->g4.nm;
    EXPECT_STREQ(nm.image_type_3, "DYNAMIC");
    ASSERT_EQ(nm.nb_phases, 2);
    EXPECT_EQ(nm.nb_time_slices, 30);
    ASSERT_NE(nm.nb_frame_in_phases, nullptr);
    EXPECT_EQ(nm.nb_frame_in_phases[0], 10);
    EXPECT_EQ(nm.nb_frame_in_phases[1], 20);
    for (int k : {0, 9}) EXPECT_EQ(nm.phase_vector[k], 1) << k;
    for (int k : {10, 29}) EXPECT_EQ(nm.phase_vector[k], 2) << k;
    EXPECT_EQ(nm.time_slice_vector[9], 10);
    EXPECT_EQ(nm.time_slice_vector[10], 1);
    EXPECT_EQ(nm.time_slice_vector[29], 20);
  }
}

// Overlapping ranges, reversed ranges, and a range reaching past the frame count each keep one
// phase. With 6 frames, "1-4\\5-6\\7-40" keeps two phases, since the third range starts after the
// last frame.
TEST_F(Toshiba_Parse, RangesOutOfOrderOrPastTheFramesStayInBounds) {
  struct Case {
    const char* ranges;
    int frames;
    int phases;
  } cases[] = {{"1-10\\5-8", 30, 1}, {"11-30\\1-10", 30, 1}, {"1-50", 8, 1}, {"1-4\\5-6\\7-40", 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ranges);
    // Nothing resets the record between cases, so each case also reparses over the vectors the
    // previous case left.
    Frames(c.frames);
    Nm(0x1011, VR_LO, c.ranges);
    EXPECT_EQ(ima_->g4.nm.nb_phases, c.phases);
  }
}

// A record without images (a frame count of 0) keeps no per-image vector.
TEST_F(Toshiba_Parse, NoImagesLeaveNoVectors) {
  // A parse with frames first builds the vectors. The nulls checked below therefore come from the
  // reparse with no frames, not from vectors that were never built.
  Frames(30);
  Nm(0x1011, VR_LO, "1-10\\11-30");
  ASSERT_NE(ima_->g4.nm.phase_vector, nullptr);
  Frames(0);
  ASSERT_EQ(ima_->z * ima_->t, 0);
  Nm(0x1011, VR_LO, "1-10\\11-30");
  const Image_NM& nm = ima_->g4.nm;
  EXPECT_STREQ(nm.image_type_3, "DYNAMIC");
  for (const uint16_t* v : {nm.energy_window_vector, nm.detector_vector, nm.phase_vector, nm.time_slice_vector})
    EXPECT_EQ(v, nullptr);
  // Rotation ranges with no frames likewise leave every per-image vector unset.
  Nm(0x1013, VR_LO, "1-64");
  for (const uint16_t* v : {nm.energy_window_vector, nm.detector_vector, nm.rotation_vector, nm.angular_view_vector})
    EXPECT_EQ(v, nullptr);
}

// "1-64" over 64 frames is one tomo rotation with views numbered 1 to 64. A step of 2.8125 degrees
// times 64 frames gives the 180 degree arc, with a start angle of 225 and a rotation direction of
// 1.
TEST_F(Toshiba_Parse, RotationsAndAngularSteps) {
  Frames(64);
  Nm(0x1013, VR_LO, "1-64");
  const Image_NM& nm = ima_->g4.nm;
  EXPECT_STREQ(nm.image_type_3, "TOMO");
  ASSERT_EQ(nm.nb_rotations, 1);
  EXPECT_EQ(nm.nb_frame_in_rotation[0], 64);
  EXPECT_EQ(nm.angular_view_vector[63], 64);
  EXPECT_TRUE(Nm(0x1014, VR_LO, "2.8125") & TAG_USED);
  ASSERT_NE(nm.scan_arc, nullptr);
  EXPECT_FLOAT_EQ(nm.scan_arc[0], 180.0f);
  ASSERT_NE(nm.start_angle, nullptr);
  EXPECT_FLOAT_EQ(nm.start_angle[0], 225.0f);
  EXPECT_EQ(ima_->g4.rotation_direction, 1);

  // Two rotations and one step: the warning, and no step or arc arrays.
  Nm(0x1015, VR_LO, "1-32\\33-64");
  // The step array from the one-rotation parse is freed and cleared by hand. That way the null
  // checked after the mismatch shows this parse built nothing.
  ASSERT_EQ(nm.nb_rotations, 2);
  free(ima_->g4.nm.angular_step);
  ima_->g4.nm.angular_step = nullptr;
  // "5.625\\" holds one step against two rotations, so the element is not marked used.
  EXPECT_FALSE(Nm(0x1016, VR_LO, "5.625\\") & TAG_USED);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 tag(6b01,1016) mismatched with the number of rotations in this file!"),
            1);
  EXPECT_EQ(nm.angular_step, nullptr);

  // Steps without frames per rotation give no arcs.
  free(ima_->g4.nm.nb_frame_in_rotation);
  ima_->g4.nm.nb_frame_in_rotation = nullptr;
  free(ima_->g4.nm.scan_arc);
  ima_->g4.nm.scan_arc = nullptr;
  // Two steps match two rotations and are kept. The arc stays null because the frames per rotation
  // were cleared above.
  Nm(0x1016, VR_LO, "5.625\\5.625");
  ASSERT_NE(nm.angular_step, nullptr);
  EXPECT_FLOAT_EQ(nm.angular_step[1], 5.625f);
  EXPECT_EQ(nm.scan_arc, nullptr);
}

// Under "EQULIB" the ranges 1-8 and 9-16 become two R-R intervals over 16 time slots. Index 8
// (frame 9) is interval 2, slot 1. Element 0x1012 then gives 125 ms per frame, which sets both
// frame_time and each slot's time.
TEST_F(Toshiba_Parse, GatedStudies) {
  Sequence("EQULIB");
  Frames(16);
  Nm(0x1011, VR_LO, "1-8\\9-16");
  const Image_NM& nm = ima_->g4.nm;
  EXPECT_STREQ(nm.image_type_3, "GATED");
  EXPECT_EQ(nm.nb_RR_intervals, 2);
  EXPECT_EQ(nm.nb_time_slots, 16);
  EXPECT_EQ(nm.RR_interval_vector[8], 2);
  EXPECT_EQ(nm.time_slot_vector[8], 1);
  Nm(0x1012, VR_LO, "125\\125");
  EXPECT_FLOAT_EQ(ima_->g1.frame_time, 125.0f);
  EXPECT_FLOAT_EQ(nm.time_slot_time[15], 125.0f);

  // Switching to "SPECT ECG" with rotation ranges gives one rotation of 8 frames and two time
  // slots. It also clears the phases the earlier dynamic-style state might hold.
  Sequence("SPECT ECG");
  Nm(0x1013, VR_LO, "1-8\\9-16");
  EXPECT_STREQ(nm.image_type_3, "GATED TOMO");
  EXPECT_EQ(nm.nb_rotations, 1);
  EXPECT_EQ(nm.nb_time_slots, 2);
  EXPECT_EQ(nm.nb_phases, 0);
  EXPECT_EQ(nm.phase_vector, nullptr);
  EXPECT_EQ(nm.time_slot_vector[9], 2);
  EXPECT_EQ(nm.nb_frame_in_rotation[0], 8);
}

// The CT parser in group 0x0019 maps entry "HF" to 0x10 and "FF" to 0x20, while "HFS" sets
// nothing. Element 0x110A "DR" gives position 4. Element 0x110C gives scan type 1 when empty and
// 16 for "SCOUT".
TEST_F(Toshiba_Parse, CtPatientPositionAndScout) {
  struct Case {
    uint16_t element;
    const char* value;
    uint8_t entry, position;
    uint16_t scan_type;
  } cases[] = {
      {0x1108, "HF", 0x10, 0, 0}, {0x1108, "FF", 0x20, 0, 0}, {0x1108, "HFS", 0, 0, 0},
      {0x110A, "DR", 0, 4, 0},    {0x110C, "", 0, 0, 1},      {0x110C, "SCOUT", 0, 0, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The record is shared by all cases, so the three checked fields are zeroed first. Any nonzero
    // value then comes from this case's parse.
    ima_->g3.patient_entry = ima_->g3.patient_position = 0;
    ima_->scan_type = 0;
    Parse_With(Private_Parse_TOSHIBA_MEC_CT, 0x0019, c.element, VR_CS, c.value);
    EXPECT_EQ(ima_->g3.patient_entry, c.entry);
    EXPECT_EQ(ima_->g3.patient_position, c.position);
    EXPECT_EQ(ima_->scan_type, c.scan_type);
  }
}

TEST_F(Toshiba_Parse, RawCtDataIsRefused) {
  // x is zeroed so that the 1024 checked below can only come from the raw-data parse.
  ima_->x = 0;
  Parse_With(Private_Parse_TOSHIBA_MEC_1, 0x7FF1, 0x1004, VR_LO, "RAW DATA");
  EXPECT_EQ(Count_Raw("    \xF1\x04""ERROR:\x02 This is not an image!  This file contains the raw CT data."), 1);
  EXPECT_EQ(ima_->format, 26);
  EXPECT_EQ(ima_->x, 1024);
  EXPECT_STREQ(ima_->g1.series_comment, "RAW DATA (not an image)");
}

}  // namespace
