// GE ultrasound movie and volume groups read through the header read: one
// record per image-data element with the geometry and timing of the named
// parameters, and centred volume records.
#include <gtest/gtest.h>

#include <cmath>

#include "us_sets.h"

namespace {

constexpr double kDeg = 57.2957763671875;

// A movie group: one start-marker item holding the dataset type, the
// resolution, the named parameters and the image-data items.
struct Movie {
  const char* type = "2D";
  int x = 4, y = 3, frames = 5, images = 1;
  std::vector<std::pair<std::string, double>> floats;
  std::vector<std::pair<std::string, int32_t>> ints;
  std::vector<std::pair<std::string, std::string>> texts;
  double first_id = 1;                // the named parameters' IDs count on from it
  std::vector<size_t> image_offsets;  // file positions of the image values written

  US_Set Write() {
    US_Set w;
    w.Pixel_Module();
    Write_Group(w);
    return w;
  }
  void Write_Group(US_Set& w) {
    const char* creator = "GEMS_Ultrasound_MovieGroup";
    w.Text(0x7FE1, 0x0010, "LO", creator);
    image_offsets.clear();
    w.Seq(0x7FE1, 0x1001, 1, [&](int) {
      w.Text(0x7FE1, 0x0010, "LO", creator);
      w.Text(0x7FE1, 0x1012, "LO", type);
      w.Seq(0x7FE1, 0x1018, 1, [&](int) {
        w.Text(0x7FE1, 0x0010, "LO", creator);
        w.SL(0x7FE1, 0x1086, {x, y, frames, 0});
      });
      const int n = (int)(floats.size() + ints.size() + texts.size());
      w.Seq(0x7FE1, 0x1020, n + 1, [&](int k) {
        w.Text(0x7FE1, 0x0010, "LO", creator);
        if (k == n) {  // a reference to an ID that no node carries
          w.SL(0x7FE1, 0x1071, {99});
          w.Text(0x7FE1, 0x1072, "LO", "Lost");
          return;
        }
        w.FD(0x7FE1, 0x1048, {first_id + k});
        std::string name;
        if (k < (int)floats.size()) {
          w.FD(0x7FE1, 0x1052, {floats[k].second});
          name = floats[k].first;
        } else if (k < (int)(floats.size() + ints.size())) {
          w.SL(0x7FE1, 0x1054, {ints[k - floats.size()].second});
          name = ints[k - floats.size()].first;
        } else {
          const auto& t = texts[k - floats.size() - ints.size()];
          w.Text(0x7FE1, 0x1057, "LO", t.second);
          name = t.first;
        }
        w.Text(0x7FE1, 0x1072, name.size() > 64 ? "LT" : "LO", name);
      });
      w.Seq(0x7FE1, 0x1026, images, [&](int) {
        w.Text(0x7FE1, 0x0010, "LO", creator);
        image_offsets.push_back(w.Size() + kLongHeader);
        w.OB(0x7FE1, 0x1060, std::string((size_t)(x * y * frames), '\x20'));
      });
    });
  }
};

// Depth 20..50 mm over x = 4 samples with a focus of 10 mm; a cine loop of 1 s.
Movie Plain_Movie(const char* type) {
  Movie m;
  m.type = type;
  m.floats = {{"Focus ", 0.01}, {"DepthStart", 0.02}, {"DepthEnd", 0.05}, {"CineStart ", 0.0}, {"CineEnd ", 1.0}};
  return m;
}

class GE_Movie : public US_Read {};

TEST_F(GE_Movie, DatasetTypeGivesFramesOrSlices) {
  struct Row {
    const char* type;
    int z, t;
    uint16_t orient;
  } rows[] = {{"2D", 1, 5, 0x3544}, {"3D", 5, 1, 0x6548}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    Movie m = Plain_Movie(r.type);
    US_Set w = m.Write();
    ASSERT_TRUE(Read(w));
    ASSERT_EQ(Size(), 2);
    const Image_Header* ima = list_[1];
    EXPECT_EQ(ima->x, 4);
    EXPECT_EQ(ima->y, 3);
    EXPECT_EQ(ima->z, r.z);
    EXPECT_EQ(ima->t, r.t);
    EXPECT_EQ(ima->g1.orient_mode, r.orient);
    EXPECT_EQ(ima->modality, Modality_Letters('S', 'C'));
    EXPECT_EQ(ima->ima_offset, (int32_t)m.image_offsets[0]);
    EXPECT_EQ(ima->g1.image_num, 1u);
    EXPECT_EQ(ima->g1.acquisition_num, 2u);  // the list position after it
    EXPECT_EQ(ima->g1.series_num, list_[0]->g1.series_num + 1);
    EXPECT_FLOAT_EQ(ima->g1.org.x, 30.0f);       // (focus + depth start) in mm
    EXPECT_FLOAT_EQ(ima->g1.spacing.x, 10.0f);   // 30 mm over 3 steps
    EXPECT_FLOAT_EQ(ima->g1.spacing.t, 0.2f);    // 1 s over 5 frames
    EXPECT_FLOAT_EQ(ima->g1.frame_time, 200.0f);
    EXPECT_FLOAT_EQ(ima->g1.org.t, 0.2f);
    EXPECT_FLOAT_EQ(ima->g4.scan_time, 1.0f);
  }
  EXPECT_EQ(Count_Raw("\xF1\x05WARNING:\x02 The 3D dataset will not be saved in a"), 2);
}

TEST_F(GE_Movie, EachReadStartsAfresh) {
  Movie m = Plain_Movie("2D");
  US_Set movie = m.Write();
  US_Set plain;
  plain.Pixel_Module();
  ASSERT_TRUE(Read(movie));
  EXPECT_EQ(Size(), 2);
  ASSERT_TRUE(Read(plain));
  EXPECT_EQ(Size(), 1);
  ASSERT_TRUE(Read(movie));
  ASSERT_EQ(Size(), 2);
  EXPECT_EQ(list_[1]->g1.image_num, 1u);
  EXPECT_EQ(list_[1]->g1.acquisition_num, 2u);
  EXPECT_EQ(list_[1]->ima_offset, (int32_t)m.image_offsets[0]);
  EXPECT_FLOAT_EQ(list_[1]->g1.spacing.t, 0.2f);
}

TEST_F(GE_Movie, ConvexTypeSetsTheYAxis) {
  struct Row {
    const char* convex;
    double width;
    uint16_t field;  // bits 8..10 of the orientation
    float org_y, spacing_y, radius;
  } rows[] = {
      {"CurvedSurface", 0.4, 5, (float)(0.1 * kDeg - 0.4 * kDeg * 0.5 + 90), (float)(0.4 * kDeg / 2), 30.0f},
      {"FlatSurface", 0.4, 1, 100.0f - 200.0f, 200.0f, 0.0f},
      {"CurvedSurface", 0.0, 5, 0.0f, 1.0f, 0.0f},  // no width: y as the new record had it
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.convex) + " width " + std::to_string(r.width));
    Movie m = Plain_Movie("2D");
    m.floats.push_back({"Tilt", 0.1});
    m.floats.push_back({"#Width", r.width});
    m.floats.push_back({"#TiltOrigo", 0.03});
    m.texts = {{"#VirtualConvexType", r.convex}};
    ASSERT_TRUE(Read(m.Write()));
    ASSERT_EQ(Size(), 2);
    const Image_Header* ima = list_[1];
    EXPECT_EQ((ima->g1.orient_mode >> 8) & 7, r.field);
    EXPECT_NEAR(ima->g1.org.y, r.org_y, 1e-3);
    EXPECT_NEAR(ima->g1.spacing.y, r.spacing_y, 1e-3);
    EXPECT_NEAR(ima->g1.us_radius, r.radius, 1e-4);
  }
}

TEST_F(GE_Movie, FramesPerVolumeStacksRecordsInZ) {
  Movie m = Plain_Movie("2D");
  m.images = 2;
  m.floats.push_back({"#ElevationWidth ", 0.5});
  m.floats.push_back({"#ElevationTilt", 0.1});
  m.ints = {{"#FramesPrVolume ", 150}};
  m.texts = {{"#3DScan ", "Tilt"}};
  ASSERT_TRUE(Read(m.Write()));
  ASSERT_EQ(Size(), 3);
  const Image_Header* a = list_[1];
  const Image_Header* b = list_[2];
  EXPECT_EQ(a->g1.orient_mode, 0x6544);
  EXPECT_EQ(a->z, 5);  // frames of a tilt sweep are slices
  EXPECT_EQ(a->t, 1);
  EXPECT_NEAR(a->g1.org.z, 0.5 * kDeg * 0.5 - 0.1 * kDeg, 1e-3);
  EXPECT_NEAR(a->g1.spacing.z, -(0.5 * kDeg) / 149, 1e-4);
  EXPECT_EQ(b->g1.orient_mode, a->g1.orient_mode);
  EXPECT_EQ(b->z, 5);
  EXPECT_FLOAT_EQ(b->g1.spacing.z, a->g1.spacing.z);
  EXPECT_NEAR(b->g1.org.z, a->g1.org.z + 5 * a->g1.spacing.z, 1e-3);
  EXPECT_EQ(b->g1.image_num, 6u);  // after the 5 frames of the first
  EXPECT_EQ(b->g1.acquisition_num, 3u);
}

TEST_F(GE_Movie, DescriptionsAndUnknownReferences) {
  Trace_Mode = 2;
  Movie m = Plain_Movie("2D");
  m.floats.push_back({std::string(300, 'D'), 1.0});
  ASSERT_TRUE(Read(m.Write()));
  EXPECT_EQ(Count(" Unused: ID=99, desc=Lost"), 1);
  EXPECT_GE(Count(std::string(259, 'D')), 1);  // the walk shows the description cut to its field
  EXPECT_EQ(Count(std::string(260, 'D')), 0);
}

// IDs no 32-bit number holds (or no number at all) name no node; the
// parameters are still read by their order.
TEST_F(GE_Movie, IdsBeyondTheIntegerRangeAreNotKept) {
  for (double id : {3e38, -3e9, (double)NAN}) {
    SCOPED_TRACE(id);
    Movie m = Plain_Movie("2D");
    m.first_id = id;
    ASSERT_TRUE(Read(m.Write()));
    ASSERT_EQ(Size(), 2);
    EXPECT_FLOAT_EQ(list_[1]->g1.spacing.x, 10.0f);
    EXPECT_FLOAT_EQ(list_[1]->g1.spacing.t, 0.2f);
  }
}

TEST_F(GE_Movie, OneSampleAlongXKeepsItsSpacing) {
  Movie m = Plain_Movie("2D");
  m.x = 1;
  ASSERT_TRUE(Read(m.Write()));
  ASSERT_EQ(Size(), 2);
  EXPECT_FLOAT_EQ(list_[1]->g1.spacing.x, 1.0f);
  EXPECT_EQ(Count("One sample along x"), 1);
}

TEST_F(GE_Movie, VolumeGroupGivesCentredVolumes) {
  US_Set w;
  w.Pixel_Module();
  w.Text(0x7FE1, 0x0010, "LO", "GEMS_Ultrasound_VolumeGroup");
  w.OB(0x7FE1, 0x1001, "");
  w.SL(0x7FE1, 0x1003, {8, 6, 4});
  w.FD(0x7FE1, 0x1004, {0.0005, 0.001, 0.002});
  w.FD(0x7FE1, 0x1051, {3.5});
  const size_t data = w.Size() + kLongHeader;
  w.OB(0x7FE1, 0x1053, std::string(8 * 6 * 4, '\x11'));
  ASSERT_TRUE(Read(w));
  ASSERT_EQ(Size(), 2);
  const Image_Header* v = list_[1];
  EXPECT_EQ(v->x, 8);
  EXPECT_EQ(v->y, 6);
  EXPECT_EQ(v->z, 4);
  EXPECT_EQ(v->t, 1);
  EXPECT_EQ(v->modality, MODALITY_US);
  EXPECT_EQ(v->g2.compression, 255);
  EXPECT_EQ(v->ima_offset, (int32_t)data);
  EXPECT_EQ(v->g1.series_num, list_[0]->g1.series_num + 1);
  EXPECT_FLOAT_EQ(v->g1.spacing.x, 0.5f);
  EXPECT_FLOAT_EQ(v->g1.spacing.z, 2.0f);
  EXPECT_FLOAT_EQ(v->g1.org.x, -2.0f);
  EXPECT_FLOAT_EQ(v->g1.org.y, -3.0f);
  EXPECT_FLOAT_EQ(v->g1.org.z, -4.0f);
  EXPECT_FLOAT_EQ(v->g1.org.t, 3.5f);
}

}  // namespace
