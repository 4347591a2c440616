/*
 * Checks how Image_Orientation finds a slice's horizontal, vertical and normal directions from
 * given vectors, axis codes or scan and patient clues, and what Image_Header_Orient then derives:
 * origin, matrix and its inverse, and scan type. In the cases shown, given vectors and axis codes
 * return 1, while clue-based or default directions return 2. A gantry tilt bends the vertical, and
 * a degenerate frame must leave finite values.
 */
#include <gtest/gtest.h>

#include "convert/core/header_copy.h"
#include "convert/core/orientation.h"

#include <cmath>

namespace {

Vect V(float x, float y, float z) {
  Vect v;
  v.x = x, v.y = y, v.z = z;
  return v;
}

// The 1e-5 tolerance absorbs float rounding from trigonometry and normalisation.
void Expect_Vect(const Vect& v, float x, float y, float z, const char* what) {
  EXPECT_NEAR(v.x, x, 1e-5) << what;
  EXPECT_NEAR(v.y, y, 1e-5) << what;
  EXPECT_NEAR(v.z, z, 1e-5) << what;
}

// Owns one header and frees it at scope end, so each case starts from a fresh default header.
struct Record {
  Image_Header* ima = Vald_Image_New_Header(nullptr);
  ~Record() { Vald_Image_Free_Header(nullptr, ima); }
};

}  // namespace

TEST(Orientation, DirectionsByClue) {
  struct Case {
    const char* label;
    Vect h, v;
    uint8_t axis_x, axis_y;
    uint16_t scan;
    uint8_t entry, position;
    int result;
    Vect eh, ev, en;
  } cases[] = {
      {"given", V(1, 0, 0), V(0, 1, 0), 0, 0, 0, 0, 0, 1, V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)},
      {"axis codes", V(0, 0, 0), V(0, 0, 0), 2, 5, 0, 0, 0, 1, V(1, 0, 0), V(0, 0, -1), V(0, 1, 0)},
      {"axial feet first prone", V(0, 0, 0), V(0, 0, 0), 0, 0, 1, 0x20, 2, 2, V(1, 0, 0), V(0, -1, 0), V(0, 0, -1)},
      {"axial head first supine", V(0, 0, 0), V(0, 0, 0), 0, 0, 1, 0x10, 1, 2, V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)},
      {"sagittal scout", V(0, 0, 0), V(0, 0, 0), 0, 0, 16, 0x10, 1, 2, V(0, 0, 1), V(0, -1, 0), V(1, 0, 0)},
      {"coronal feet first decubitus left", V(0, 0, 0), V(0, 0, 0), 0, 0, 4, 0x20, 3, 2, V(0, 1, 0), V(0, 0, -1),
       V(-1, 0, 0)},
      {"no clue", V(0, 0, 0), V(0, 0, 0), 0, 0, 0, 0, 0, 2, V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)},
  };
  for (const Case& c : cases) {
    Record r;
    r.ima->g1.axis_x_dir = c.axis_x;
    r.ima->g1.axis_y_dir = c.axis_y;
    r.ima->scan_type = c.scan;
    r.ima->g3.patient_entry = c.entry;
    r.ima->g3.patient_position = c.position;
    // The normal starts at zero, so the expected normal can only come from the call.
    Vect h = c.h, v = c.v, n = V(0, 0, 0);
    EXPECT_EQ(Image_Orientation(nullptr, r.ima, h, v, n), c.result) << c.label;
    Expect_Vect(h, c.eh.x, c.eh.y, c.eh.z, c.label);
    Expect_Vect(v, c.ev.x, c.ev.y, c.ev.z, c.label);
    Expect_Vect(n, c.en.x, c.en.y, c.en.z, c.label);
  }
}

TEST(Orientation, GantryTiltFollowedByTheNormal) {
  Record r;
  r.ima->scan_type = SCAN_AXIAL;
  r.ima->g3.patient_entry = 0x10;
  r.ima->g4.gantry_tilt = 20;
  Image_Header& ima = *r.ima;
  // The header's own orientation fields are passed as the outputs, so the results land in the
  // record that Image_Header_Orient reads next.
  EXPECT_EQ(Image_Orientation(nullptr, &ima, ima.g1.orient_h, ima.g1.orient_v, ima.g1.orient_n), 2);
  Expect_Vect(ima.g1.orient_h, 1, 0, 0, "H");
  // Only the magnitude is checked: a 20 degree tilt gives |v.z| = sin(20°) ≈ 0.342, whatever its
  // sign.
  EXPECT_NEAR(std::fabs(ima.g1.orient_v.z), std::sin(20 * 0.017453292), 1e-5);
  Image_Header_Orient(nullptr, &ima);
  Expect_Vect(ima.g1.orient_n, 0, 0, 1, "normal after orient");
}

TEST(Orientation, OriginMatrixAndScanType) {
  Record r;
  Image_Header& ima = *r.ima;
  ima.x = ima.y = 512;
  ima.flags = SLICE_ORG_CENTER_HORIZ;
  ima.modality = MODALITY_CT;
  ima.g1.orient_h = V(1, 0, 0);
  ima.g1.orient_v = V(0, 1, 0);
  ima.g1.spacing.x = ima.g1.spacing.y = 0.5f;  // z not given: the normal stays unscaled
  EXPECT_EQ(Image_Header_Orient(nullptr, &ima), 1);
  // Centred horizontally: -(512 - 1) / 2 × 0.5 = -127.75.
  EXPECT_FLOAT_EQ(ima.g1.org.x, -127.75f);
  // The diagonal holds the spacings, v[12] holds the x translation, and the inverse's 2.0 is 1 /
  // 0.5.
  EXPECT_EQ(ima.g1.matrix.v[0], 0.5);
  EXPECT_EQ(ima.g1.matrix.v[10], 1.0);
  EXPECT_EQ(ima.g1.matrix.v[12], -127.75);
  EXPECT_EQ(ima.g1.matrix_inv.v[0], 2.0);
  EXPECT_EQ(ima.scan_type, SCAN_AXIAL);

  Record ct;
  ct.ima->modality = MODALITY_CT;
  ct.ima->g1.orient_h = V(1, 0, 0);
  ct.ima->g1.orient_v = V(0, 0.3f, -0.95f);
  Image_Header_Orient(nullptr, ct.ima);
  EXPECT_EQ(ct.ima->scan_type, SCAN_SCOUT | SCAN_CORONAL);
}

TEST(Orientation, DegenerateFrameHasNoNaN) {
  Record r;
  Image_Header& ima = *r.ima;
  ima.g1.orient_h = V(1, 0, 0);
  // Parallel h and v have no cross product, so the frame is degenerate.
  ima.g1.orient_v = V(1, 0, 0);
  ima.g1.org = V(5, 6, 7);
  Image_Header_Orient(nullptr, &ima);
  EXPECT_EQ(ima.g1.slice_pos, 0.0f);
  // Indices 0, 5, 10 and 15 are the diagonal, so the inverse must be the identity.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ima.g1.matrix_inv.v[i], (i % 5 == 0) ? 1.0 : 0.0) << i;
  // The normal has length 2 and is not taken as a unit vector: the expected position is 5.
  EXPECT_EQ(Image_Slice_Position(V(0, 0, 10), V(0, 0, 2)), 5.0f);
}
