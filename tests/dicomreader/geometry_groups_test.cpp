// Acquisition (0018), relationship and geometry (0020) and nuclear-medicine
// (0054) elements read from small data sets into the records, including
// sequences whose counts disagree with their items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "dicom/nema_value.h"
#include "reader_helpers.h"

namespace {

constexpr const char* kExplicitLE = "1.2.840.10008.1.2.1";

void Binary(Dicom_Writer& w, uint16_t g, uint16_t e, const char* vr, const void* value, size_t n) {
  const auto* p = static_cast<const uint8_t*>(value);
  w.Bytes(g, e, vr, std::vector<uint8_t>(p, p + n));
}
void UL(Dicom_Writer& w, uint16_t g, uint16_t e, uint32_t v) { Binary(w, g, e, "UL", &v, 4); }
void SL(Dicom_Writer& w, uint16_t g, uint16_t e, int32_t v) { Binary(w, g, e, "SL", &v, 4); }
void FD(Dicom_Writer& w, uint16_t g, uint16_t e, double v) { Binary(w, g, e, "FD", &v, 8); }

// Part-10 start in explicit little-endian.
Dicom_Writer Start() {
  Dicom_Writer w;
  w.Preamble();
  w.Meta(kExplicitLE);
  return w;
}

// One sequence of items, each written by `item(k)`.
void Sequence(Dicom_Writer& w, uint16_t g, uint16_t e, int items, const std::function<void(int)>& item) {
  w.Undefined(g, e, "SQ");
  for (int k = 0; k < items; ++k) {
    w.Item(0xFFFFFFFFu);
    item(k);
    w.Item_End();
  }
  w.Sequence_End();
}

// The pixel module of `frames` 2 x 2 16-bit images and a per-frame sequence
// whose item f is written by `item(f)`, then the pixels.
void Frames(Dicom_Writer& w, int frames, const std::function<void(int)>& item) {
  w.US(0x0028, 0x0002, 1);
  w.Text(0x0028, 0x0008, "IS", std::to_string(frames));
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 16);
  w.US(0x0028, 0x0101, 16);
  Sequence(w, 0x5200, 0x9230, frames, item);
  w.Bytes(0x7FE0, 0x0010, "OW", std::vector<uint8_t>(8 * (size_t)frames, 1));
}

class Geometry : public Message_Capture {
 protected:
  void TearDown() override {
    Drop();
    Message_Capture::TearDown();
  }
  void Drop() {
    if (list_) Vald_Image_Header_Free_List(nullptr, list_);
    list_ = nullptr;
    if (!path_.empty()) Dicom_Remove_Temp(path_);
    path_.clear();
  }
  Image_Header* Read(const Dicom_Writer& w, int format = 25) {
    Drop();
    path_ = Dicom_Write_Temp(w.bytes);
    list_ = NEMA_Read_Header(nullptr, Record_List(path_, format));
    return list_ ? list_[0] : nullptr;
  }
  // A data set of one element (with the pixel module of one image after it).
  Image_Header* Read_One(uint16_t g, uint16_t e, const char* vr, const std::string& value) {
    Dicom_Writer w = Start();
    w.Text(g, e, vr, value);
    return Read(w);
  }
  // The record deep-copied and freed again: the copy reads every array by
  // the record's own counts and lengths (checked by the sanitizer build).
  static void Copy_And_Free(Image_Header* ima) {
    auto* copy = static_cast<Image_Header*>(calloc(1, sizeof(Image_Header)));
    EXPECT_EQ(Vald_Image_Copy_Header(nullptr, copy, ima), 1);
    Vald_Image_Free_Header(nullptr, copy);
  }
  Image_Header_List list_ = nullptr;
  std::string path_;
};

TEST_F(Geometry, PatientPositionScanTypeAndFieldStrength) {
  struct Position_Case {
    const char* value;
    uint8_t position, entry;
  };
  const Position_Case positions[] = {{"HFS", 1, 0x10}, {"FFDR", 4, 0x20}, {"PRONE", 2, 0},
                                     {"HF", 0, 0},     {"HFSX", 0, 0},      {"FFP ", 2, 0x20}};
  for (const Position_Case& c : positions) {
    SCOPED_TRACE(c.value);
    Image_Header* ima = Read_One(0x0018, 0x5100, "CS", c.value);
    ASSERT_NE(ima, nullptr);
    EXPECT_EQ(ima->g3.patient_position, c.position);
    EXPECT_EQ(ima->g3.patient_entry, c.entry);
  }

  struct Scan_Case {
    const char* value;
    uint16_t bits;
  };
  const Scan_Case scans[] = {{"SCANOSCOPE", 16}, {"SCAN", 1}, {"TOPO", 16}, {"TSE", 1}, {"GR", 0}};
  for (const Scan_Case& c : scans) {
    SCOPED_TRACE(c.value);
    Image_Header* ima = Read_One(0x0018, 0x0020, "CS", c.value);
    ASSERT_NE(ima, nullptr);
    EXPECT_EQ(ima->scan_type & 0x11, c.bits);
    EXPECT_STREQ(ima->g4.scanning_sequence, c.value);
  }

  EXPECT_FLOAT_EQ(Read_One(0x0018, 0x0087, "DS", "15000")->g4.mr.field_strength, 1.5f);
  EXPECT_FLOAT_EQ(Read_One(0x0018, 0x0087, "DS", "3.0")->g4.mr.field_strength, 3.0f);

  // One pixel spacing value stands for both, with the 0x100 state bit.
  Image_Header* ima = Read_One(0x0018, 0x1164, "DS", "0.139");
  EXPECT_FLOAT_EQ(ima->g4.cr.imager_pixel_spacing[0], 0.139f);
  EXPECT_FLOAT_EQ(ima->g4.cr.imager_pixel_spacing[1], 0.139f);
}

TEST_F(Geometry, FrameTimesRunOnThePositions) {
  Image_Header* ima = Read_One(0x0018, 0x1065, "DS", "33\\33\\34");
  ASSERT_NE(ima, nullptr);
  ASSERT_NE(ima->g1.org_vect, nullptr);
  ASSERT_EQ(ima->g1.nb_org_vect, 3u);
  const float expected[] = {0.033f, 0.066f, 0.100f};
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(ima->g1.org_vect[i].t, expected[i], 1e-6) << i;

  // A frame-delay vector longer than the positions made before it changes
  // only the positions there are.
  Dicom_Writer w = Start();
  w.Text(0x0018, 0x1065, "DS", "10\\10");
  w.Text(0x0018, 0x1066, "DS", "1\\1\\1\\1\\1\\1\\1\\1");
  ima = Read(w);
  ASSERT_NE(ima, nullptr);
  ASSERT_EQ(ima->g1.nb_org_vect, 2u);
  EXPECT_NEAR(ima->g1.org_vect[0].t, 0.011f, 1e-6);
  EXPECT_NEAR(ima->g1.org_vect[1].t, 0.022f, 1e-6);
  Copy_And_Free(ima);
}

TEST_F(Geometry, PerFrameValuesLandInTheirFrames) {
  Dicom_Writer w = Start();
  Frames(w, 3, [&](int f) {
    Sequence(w, 0x0018, 0x9112, 1, [&](int) { w.Text(0x0018, 0x0080, "DS", std::to_string(100 * (f + 1))); });
    Sequence(w, 0x0020, 0x9113, 1, [&](int) { w.Text(0x0020, 0x0032, "DS", "1\\2\\" + std::to_string(10 * f)); });
  });
  ASSERT_NE(Read(w), nullptr);
  ASSERT_EQ(List_Size(list_), 3);
  for (int f = 0; f < 3; ++f) {
    EXPECT_FLOAT_EQ(list_[f]->g4.mr.tr, 100.0f * (f + 1)) << f;
    EXPECT_FLOAT_EQ(list_[f]->g1.org.z, 10.0f * f) << f;
  }
}

// Per-frame slice locations and stack positions rewrite the top-level
// elements of each frame's own tree, the first frame's (the tree being
// walked) included.
TEST_F(Geometry, PerFrameRewritesTheFramesTree) {
  Dicom_Writer w = Start();
  w.Text(0x0020, 0x0013, "IS", "99");
  w.Text(0x0020, 0x1041, "DS", "-1");
  Frames(w, 3, [&](int f) {
    Sequence(w, 0x0020, 0x9111, 1, [&](int) {
      w.Text(0x0020, 0x1041, "DS", std::to_string(5 * f));
    });
  });
  ASSERT_NE(Read(w), nullptr);
  ASSERT_EQ(List_Size(list_), 3);
  for (int f = 0; f < 3; ++f) {
    SCOPED_TRACE(f);
    EXPECT_FLOAT_EQ(list_[f]->g4.slice_location, 5.0f * f);
    DICOM_Attribute* location = nullptr;
    int count = 0;
    for (DICOM_Attribute* e = list_[f]->attribute_list; e; e = e->next)
      if (e->group == 0x0020 && e->element == 0x1041) location = e, ++count;
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(count, 1);
    float* v = NEMA_Read_Value_Float(nullptr, location, 0);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v[0], 5.0f * f);
  }
}

TEST_F(Geometry, DimensionIndexValuesMatchThePointers) {
  Dicom_Writer w = Start();
  Sequence(w, 0x0020, 0x9222, 2, [&](int k) {
    const uint16_t at[2] = {0x0020, (uint16_t)(k ? 0x9128 : 0x9057)};
    Binary(w, 0x0020, 0x9165, "AT", at, 4);
  });
  Frames(w, 2, [&](int f) {
    Sequence(w, 0x0020, 0x9111, 1, [&](int) {
      const uint32_t three[3] = {1, 2, 3}, two[2] = {4, 5};
      if (f == 0) Binary(w, 0x0020, 0x9157, "UL", three, 12);
      else Binary(w, 0x0020, 0x9157, "UL", two, 8);
    });
  });
  ASSERT_NE(Read(w), nullptr);
  ASSERT_EQ(List_Size(list_), 2);
  EXPECT_EQ(list_[0]->g1.nb_dimension_index, 2u);
  EXPECT_EQ(list_[0]->g1.dimension_index_val, nullptr) << "three values for two pointers";
  ASSERT_NE(list_[1]->g1.dimension_index_val, nullptr);
  EXPECT_EQ(list_[1]->g1.dimension_index_val[0], 4);
  EXPECT_EQ(list_[1]->g1.dimension_index_val[1], 5);
  Copy_And_Free(list_[1]);
}

TEST_F(Geometry, UltrasoundRegionGivesPixelSizeAndOrigin) {
  Dicom_Writer w = Start();
  Sequence(w, 0x0018, 0x6011, 1, [&](int) {
    w.US(0x0018, 0x6012, 1);
    w.US(0x0018, 0x6014, 1);
    UL(w, 0x0018, 0x6018, 100);
    UL(w, 0x0018, 0x601A, 50);
    UL(w, 0x0018, 0x601C, 400);
    UL(w, 0x0018, 0x601E, 300);
    SL(w, 0x0018, 0x6020, 0);
    SL(w, 0x0018, 0x6022, 0);
    w.US(0x0018, 0x6024, 3);
    w.US(0x0018, 0x6026, 3);
    FD(w, 0x0018, 0x6028, 0);
    FD(w, 0x0018, 0x602A, 0);
    FD(w, 0x0018, 0x602C, 0.02);
    FD(w, 0x0018, 0x602E, 0.02);
  });
  Image_Header* ima = Read(w);
  ASSERT_NE(ima, nullptr);
  ASSERT_EQ(ima->g4.us.nb_us_region, 1);
  EXPECT_EQ(ima->g4.us.region[0].x1, 400);
  EXPECT_FLOAT_EQ(ima->g1.size.x, 0.2f);
  EXPECT_FLOAT_EQ(ima->g1.size.y, 0.2f);
  EXPECT_FLOAT_EQ(ima->g1.org.x, -20.0f);
  EXPECT_FLOAT_EQ(ima->g1.org.y, -10.0f);
  EXPECT_TRUE(ima->flags & IMA_ORIENTATION_KNOWN);
  Copy_And_Free(ima);
}

TEST_F(Geometry, GatedItemsBeyondTheIntervalCount) {
  Dicom_Writer w = Start();
  w.US(0x0054, 0x0061, 2);
  Sequence(w, 0x0054, 0x0062, 3, [&](int k) { w.Text(0x0018, 0x1081, "IS", std::to_string(500 + k)); });
  Image_Header* ima = Read(w);
  ASSERT_NE(ima, nullptr);
  ASSERT_NE(ima->g4.nm.low_RR_value, nullptr);
  EXPECT_EQ(ima->g4.nm.low_RR_value[0], 500);
  EXPECT_EQ(ima->g4.nm.low_RR_value[1], 501);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 (\x01" "0018\x02,\x01" "1081\x02) Mismatch with (0054,0061)"), 1);
}

// Counts met again inside items resize the arrays they count, so items up to
// the new count are stored and nothing is written past an array.
TEST_F(Geometry, CountsRaisedAndLoweredInsideItems) {
  Dicom_Writer w = Start();
  w.US(0x0054, 0x0031, 2);
  Sequence(w, 0x0054, 0x0032, 3, [&](int k) {
    w.Text(0x0018, 0x1242, "IS", std::to_string(1000 * (k + 1)));
    if (k == 1) w.US(0x0054, 0x0031, 3);
    w.Text(0x0054, 0x0036, "IS", std::to_string(10 * (k + 1)));
  });
  w.US(0x0054, 0x0051, 1);
  Sequence(w, 0x0054, 0x0052, 4, [&](int k) {
    w.Text(0x0018, 0x1242, "IS", "7");  // durations are counted by the 3 phases
    if (k == 1) w.US(0x0054, 0x0051, 4);
    if (k == 3) w.US(0x0054, 0x0051, 3);
    w.Text(0x0054, 0x0200, "DS", std::to_string(90 * k));
  });
  Image_Header* ima = Read(w);
  ASSERT_NE(ima, nullptr);
  const Image_NM& nm = ima->g4.nm;
  // Phase item 2 comes after item 1 raised the count to 3.
  ASSERT_EQ(nm.nb_phases, 3);
  ASSERT_NE(nm.phase_delay, nullptr);
  EXPECT_EQ(nm.phase_delay[0], 10);
  EXPECT_EQ(nm.phase_delay[1], 20);
  EXPECT_EQ(nm.phase_delay[2], 30);
  // Rotation item 1's duration comes before its count rose to 4; item 3's
  // lies past the 3 phases; item 3's angle after the count fell to 3.
  ASSERT_NE(nm.frame_duration, nullptr);
  EXPECT_EQ(nm.frame_duration[0], 7);
  EXPECT_EQ(nm.frame_duration[1], 2000);
  EXPECT_EQ(nm.frame_duration[2], 7);
  ASSERT_EQ(nm.nb_rotations, 3);
  ASSERT_NE(nm.start_angle, nullptr);
  EXPECT_FLOAT_EQ(nm.start_angle[0], 0.0f);
  EXPECT_FLOAT_EQ(nm.start_angle[1], 90.0f);
  EXPECT_FLOAT_EQ(nm.start_angle[2], 180.0f);
  EXPECT_EQ(Count("Mismatch with (0054,0031)"), 1);
  EXPECT_EQ(Count("Mismatch with (0054,0051)"), 2);
  Copy_And_Free(ima);
}

TEST_F(Geometry, EnergyWindowsPhasesAndRotations) {
  Dicom_Writer w = Start();
  std::vector<uint8_t> values;  // 64 frames over 2 windows
  for (int k = 0; k < 64; ++k) {
    values.push_back((uint8_t)(k % 2 + 1));
    values.push_back(0);
  }
  w.Bytes(0x0054, 0x0010, "US", values);
  w.US(0x0054, 0x0011, 2);
  Sequence(w, 0x0054, 0x0012, 2, [&](int k) {
    Sequence(w, 0x0054, 0x0013, 1, [&](int) {
      w.Text(0x0054, 0x0014, "DS", std::to_string(100 + k));
      w.Text(0x0054, 0x0015, "DS", std::to_string(200 + k));
    });
    w.Text(0x0054, 0x0018, "SH", k ? "SCATTER" : "PHOTOPEAK");
  });
  w.US(0x0054, 0x0031, 2);
  Sequence(w, 0x0054, 0x0032, 3, [&](int k) { w.US(0x0054, 0x0033, (uint16_t)(5 + k)); });
  w.US(0x0054, 0x0051, 2);
  Sequence(w, 0x0054, 0x0052, 2, [&](int k) {
    w.US(0x0054, 0x0053, 32);
    if (k == 1) w.Text(0x0054, 0x0200, "DS", "180");
  });
  Image_Header* ima = Read(w);
  ASSERT_NE(ima, nullptr);
  const Image_NM& nm = ima->g4.nm;
  ASSERT_NE(nm.energy_window_vector, nullptr);
  EXPECT_EQ(nm.energy_window_vector[63], 2);
  EXPECT_EQ(nm.nb_energy_windows, 2);
  // The range items sit in the window items; the names beside them are not
  // in a range item and are passed over.
  ASSERT_NE(nm.energy_window_lower_limit, nullptr);
  EXPECT_FLOAT_EQ(nm.energy_window_lower_limit[1], 101.0f);
  EXPECT_FLOAT_EQ(nm.energy_window_upper_limit[0], 200.0f);
  EXPECT_EQ(nm.energy_window_name, nullptr);
  ASSERT_NE(nm.nb_frame_in_phases, nullptr);
  EXPECT_EQ(nm.nb_frame_in_phases[1], 6);
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 (\x01" "0054\x02,\x01" "0033\x02) Mismatch with (0054,0031)"), 1);
  ASSERT_NE(nm.start_angle, nullptr);
  EXPECT_FLOAT_EQ(nm.start_angle[0], 0.0f);
  EXPECT_FLOAT_EQ(nm.start_angle[1], 180.0f);
  Copy_And_Free(ima);
}

// Single group-0020 elements handed to the parser at the top level.
class Relationship : public One_Element_Parse<> {
 protected:
  void Parse(uint16_t element, uint16_t vr, const std::string& value) {
    Parse_With(NEMA_Parse_0020, 0x0020, element, vr, value);
  }
};

TEST_F(Relationship, OrientationLettersAndContradictions) {
  struct Letters_Case {
    const char* value;
    uint8_t x, y;
  };
  for (const Letters_Case& c : {Letters_Case{"L\\P", 2, 4}, Letters_Case{"RA\\F", 0x31, 5}}) {
    SCOPED_TRACE(c.value);
    ima_->g1.axis_x_dir = ima_->g1.axis_y_dir = 0;
    ima_->flags = 0;
    Parse(0x0020, VR_CS, c.value);
    EXPECT_EQ(ima_->g1.axis_x_dir, c.x);
    EXPECT_EQ(ima_->g1.axis_y_dir, c.y);
    EXPECT_EQ(ima_->flags & IMA_ORIENTATION_KNOWN, IMA_ORIENTATION_KNOWN);
  }
  Parse(0x0020, VR_CS, "A");
  EXPECT_EQ(Count("(0020,0020) Invalid Patient Orientation"), 1);
  EXPECT_EQ(ima_->g1.axis_x_dir, 0x31);
  EXPECT_EQ(ima_->g1.axis_y_dir, 5);

  struct Cosine_Case {
    const char* letters;
    uint32_t bits;
    int reports;
  };
  for (const Cosine_Case& c : {Cosine_Case{"R\\A", IMA_NEGATE_X | IMA_NEGATE_Y, 4}, Cosine_Case{"L\\P", 0, 0}}) {
    SCOPED_TRACE(c.letters);
    ima_->flags = 0;
    Log().clear();
    Parse(0x0020, VR_CS, c.letters);
    Parse(0x0035, VR_DS, "1\\0\\0\\0\\1\\0");
    EXPECT_EQ(ima_->flags & (IMA_NEGATE_X | IMA_NEGATE_Y | IMA_NEGATE_Z), c.bits);
    EXPECT_EQ(Count_Kind(KIND_REPORT), c.reports);
  }
}

// Fewer than six cosines are refused with a warning, the vectors keep their
// values, and the contradiction check or the clearing of the negate bits
// still runs on them.
TEST_F(Relationship, ShortCosinesKeepTheVectorsAndStillCheck) {
  Parse(0x0037, VR_DS, "1\\0\\0\\0\\1\\0");
  Parse(0x0020, VR_CS, "R\\A");
  ima_->flags = IMA_NEGATE_X | IMA_NEGATE_Y | IMA_NEGATE_Z;
  Log().clear();
  Parse(0x0037, VR_DS, "0\\1\\0");
  EXPECT_EQ(Count_Raw("    \xF1\x05WARNING:\x02 (\x01" "0020\x02,\x01" "0037\x02) Invalid image orientation"), 1);
  EXPECT_EQ(ima_->flags & (IMA_NEGATE_X | IMA_NEGATE_Y | IMA_NEGATE_Z), 0u);
  EXPECT_EQ(ima_->flags & IMA_ORIENTATION_KNOWN_2, 0u);
  EXPECT_FLOAT_EQ(ima_->g1.orient_h.x, 1.0f);
  EXPECT_FLOAT_EQ(ima_->g1.orient_v.y, 1.0f);

  Log().clear();
  Parse(0x0035, VR_DS, "0\\1\\0");
  EXPECT_EQ(Count("(0020,0035) Invalid image orientation"), 1);
  EXPECT_EQ(ima_->flags & (IMA_NEGATE_X | IMA_NEGATE_Y), IMA_NEGATE_X | IMA_NEGATE_Y);
  EXPECT_EQ(Count("Contradiction between tags (0020,0020) and (0020,0035)."), 2);
}

TEST_F(Relationship, ContradictionTexts) {
  Parse(0x0020, VR_CS, "R\\A");
  Parse(0x0035, VR_DS, "1\\0\\0\\0\\1\\0");
  EXPECT_EQ(Count_Raw("    (0020,0035) \x22Image Horizontal Direction\x22"), 1);
  EXPECT_EQ(Count_Raw("    (0020,0035) \x22Image Vertical Direction\x22"), 1);
  EXPECT_EQ(Count_Raw("    \t\x02" "Contradiction between tags (0020,0020) and (0020,0035)."), 2);
  // The patient cosines clear the negate bits again.
  Parse(0x0037, VR_DS, "1\\0\\0\\0\\1\\0");
  EXPECT_EQ(ima_->flags & (IMA_NEGATE_X | IMA_NEGATE_Y), 0u);
}

TEST_F(Relationship, NumbersAndPositions) {
  ima_->format = 21;
  Parse(0x0013, VR_IS, "12B ");
  EXPECT_EQ(ima_->g1.image_num, 121u);
  ima_->format = 25;
  Parse(0x0013, VR_IS, "42");
  EXPECT_EQ(ima_->g1.image_num, 42u);

  Parse(0x0032, VR_DS, "55.5");
  EXPECT_FLOAT_EQ(ima_->g4.table_position, 55.5f);
  EXPECT_FLOAT_EQ(ima_->g1.org.x, 0.0f);
  EXPECT_EQ(Count("(0020,0032) Invalid image position"), 1);

  // A position added to every entry of a vector made elsewhere stays within it.
  ima_->g1.org_vect = static_cast<Vect*>(calloc(2, sizeof(Vect)));
  ima_->g1.nb_org_vect = 2;
  ima_->z = 40;
  Parse(0x0032, VR_DS, "1\\2\\3");
  EXPECT_FLOAT_EQ(ima_->g1.org_vect[1].z, 3.0f);
  EXPECT_FLOAT_EQ(ima_->g1.org.y, 2.0f);
}

TEST_F(Geometry, TemporalOffsetsStartNewAcquisitions) {
  const double offsets[] = {0, 0, 1500, 1500};
  Dicom_Writer v = Start();
  Frames(v, 4, [&](int f) { Sequence(v, 0x0020, 0x9310, 1, [&](int) { FD(v, 0x0020, 0x930D, offsets[f]); }); });
  const int32_t before = Multiframe_Acquisition_Counter;
  ASSERT_NE(Read(v), nullptr);
  ASSERT_EQ(List_Size(list_), 4);
  EXPECT_EQ(list_[1]->g1.acquisition_num, list_[0]->g1.acquisition_num);
  EXPECT_EQ(list_[2]->g1.acquisition_num, (uint32_t)before + 1);
  EXPECT_EQ(list_[2]->g1.image_num, 0u);
  EXPECT_EQ(list_[3]->g1.acquisition_num, list_[2]->g1.acquisition_num);
}

TEST_F(Geometry, SharedPlanePositionsGrowThePositionVector) {
  // A vendor's per-frame sequence of plane positions outside (5200,9230):
  // each item's position goes to its own entry and z follows.
  Dicom_Writer w = Start();
  w.US(0x0028, 0x0010, 2);
  w.US(0x0028, 0x0011, 2);
  w.US(0x0028, 0x0100, 16);
  Sequence(w, 0x5200, 0x9229, 3, [&](int k) {
    Sequence(w, 0x0020, 0x9113, 1, [&](int) { w.Text(0x0020, 0x0032, "DS", "0\\0\\" + std::to_string(5 * k)); });
  });
  Image_Header* ima = Read(w);
  ASSERT_NE(ima, nullptr);
  ASSERT_EQ(ima->z, 3);
  ASSERT_GE(NEMA_Org_Vect_Length(ima), 3u);
  EXPECT_FLOAT_EQ(ima->g1.org_vect[2].z, 10.0f);
  Copy_And_Free(ima);
}

}  // namespace
