/*
 * Works out a record's orientation in patient coordinates. Image_Orientation fills the caller's
 * row (H), column (V) and normal (N) vectors in one of three ways: from given directions, from
 * axis codes, or by guessing a plane from the scan type and patient position. The last two also
 * rotate the vectors for gantry tilt. Image_Header_Orient then works on the record's own g1
 * vectors. It applies the mode and flag flips, recomputes the normal and moves the origin, then
 * builds the matrices and takes the slice position. Later steps read what earlier ones wrote, so
 * this order has to be kept.
 */
#include "convert/core/orientation.h"

#include <cmath>

#include "util/message.h"

namespace {

constexpr float kDegree = 0.017453292f;

// A field counts as set unless it holds UNDEFINED_VALUE; unset spacings and origin coordinates are
// skipped rather than used.
bool Given(float v) { return v != UNDEFINED_VALUE; }
bool Non_Zero(const Vect& a) { return a.x != 0 || a.y != 0 || a.z != 0; }
Vect Direction(float x, float y, float z) {
  Vect v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

// Unit vector of an Axis_Direction code; other codes leave the vector alone.
void Axis_Vector(uint8_t code, Vect& v) {
  // Only the low four bits of the code are read, so higher bits do not change the result; an
  // unknown code leaves v as it was, still zero if the caller passed zero.
  switch (code & 0x0F) {
    case AXIS_RIGHT: v = Direction(-1, 0, 0); break;
    case AXIS_LEFT: v = Direction(1, 0, 0); break;
    case AXIS_ANTERIOR: v = Direction(0, -1, 0); break;
    case AXIS_POSTERIOR: v = Direction(0, 1, 0); break;
    case AXIS_FEET: v = Direction(0, 0, -1); break;
    case AXIS_HEAD: v = Direction(0, 0, 1); break;
    default: break;
  }
}

void Gantry_Rule(const Image_Header* ima, Vect& h, Vect& v, Vect& n) {
  // With neither tilt nor slew the vectors come back untouched; otherwise all three turn by the
  // same rotation, the negative tilt about the row direction h.
  if (ima->g4.gantry_tilt == 0 && ima->g4.gantry_slew == 0) return;
  Matrix m;
  Matrix_Identity(m);
  Matrix_Rotate_Axis(m, -ima->g4.gantry_tilt * kDegree, h, 2);
  h = Vect_Transform(h, m);
  v = Vect_Transform(v, m);
  n = Vect_Transform(n, m);
}

void Trace_Directions(HWND owner, const Vect& h, const Vect& v) {
  Error_Fct(owner, KIND_TRACE4, "--> H: %.2f %.2f %.2f ", h.x, h.y, h.z);
  Error_Fct(owner, KIND_TRACE4, "--> V: %.2f %.2f %.2f ", v.x, v.y, v.z);
}

// H and V of a plane by patient entry and position (1 supine, 2 prone,
// 3 decubitus left, 4 decubitus right; anything else counts as supine).
void Plane_Directions(int plane, bool head_first, int position, Vect& h, Vect& v) {
  // Each entry holds the row and column directions for one patient position.
  struct HV {
    float h[3], v[3];
  };
  static constexpr HV kAxialHead[4] = {
      {{1, 0, 0}, {0, 1, 0}}, {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {-1, 0, 0}}, {{0, -1, 0}, {1, 0, 0}}};
  static constexpr HV kAxialFeet[4] = {
      {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, -1, 0}}, {{0, -1, 0}, {-1, 0, 0}}, {{0, 1, 0}, {1, 0, 0}}};
  static constexpr HV kSagittalHead[4] = {
      {{0, 0, 1}, {0, -1, 0}}, {{0, 0, 1}, {0, -1, 0}}, {{0, 0, 1}, {1, 0, 0}}, {{0, 0, 1}, {-1, 0, 0}}};
  static constexpr HV kSagittalFeet[4] = {
      {{0, 0, -1}, {0, -1, 0}}, {{0, 0, -1}, {0, -1, 0}}, {{0, 0, -1}, {1, 0, 0}}, {{0, 0, -1}, {-1, 0, 0}}};
  static constexpr HV kCoronalHead[4] = {
      {{-1, 0, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {0, 0, -1}}, {{0, 1, 0}, {0, 0, -1}}};
  static constexpr HV kCoronalFeet[4] = {
      {{-1, 0, 0}, {0, 0, -1}}, {{1, 0, 0}, {0, 0, -1}}, {{0, 1, 0}, {0, 0, -1}}, {{0, -1, 0}, {0, 0, -1}}};
  // Positions 2 to 4 pick entries 1 to 3; 1 and any other value pick entry 0, so position 7 reads
  // as supine.
  const int p = (position >= 2 && position <= 4) ? position - 1 : 0;
  // Plane 1 picks the axial tables, 2 the sagittal, and any other value the coronal ones.
  const HV* table = plane == 1   ? (head_first ? kAxialHead : kAxialFeet)
                    : plane == 2 ? (head_first ? kSagittalHead : kSagittalFeet)
                                 : (head_first ? kCoronalHead : kCoronalFeet);
  const HV& e = table[p];
  h = Direction(e.h[0], e.h[1], e.h[2]);
  v = Direction(e.v[0], e.v[1], e.v[2]);
}

void Move_Origin(HWND owner, Image_Header* ima, const char* name, const Vect& d, const Vect* org_only) {
  // The shift d comes off the shared origin and off each of the z x t per-image origins; org_only
  // comes off the shared origin alone.
  Vect& org = ima->g1.org;
  Error_Fct(owner, KIND_TRACE3, "%s from: %f %f %f", name, org.x, org.y, org.z);
  org.x -= d.x;
  org.y -= d.y;
  org.z -= d.z;
  if (org_only) {
    org.x -= org_only->x;
    org.y -= org_only->y;
    org.z -= org_only->z;
  }
  if (ima->g1.org_vect) {
    const int images = ima->z * ima->t;
    for (int i = 0; i < images; ++i) {
      ima->g1.org_vect[i].x -= d.x;
      ima->g1.org_vect[i].y -= d.y;
      ima->g1.org_vect[i].z -= d.z;
    }
  }
  Error_Fct(owner, KIND_TRACE3, "%s to  : %f %f %f", name, org.x, org.y, org.z);
}

}  // namespace

float Image_Slice_Position(const Vect& p, const Vect& n) {
  // Dividing by the squared length gives the signed distance for a unit normal and a scaled one
  // otherwise: p = (0, 0, 5), n = (0, 0, 2) gives 10 / 4 = 2.5.
  const float nn = n.x * n.x + n.y * n.y + n.z * n.z;
  if (nn == 0) return 0;
  return (p.x * n.x + p.y * n.y + p.z * n.z) / nn;
}

int Image_Orientation(HWND owner, Image_Header* ima, Vect& h, Vect& v, Vect& n) {
  Error_Fct(owner, KIND_TRACE4, "in Image_Orientation()");
  // A nonzero t in orient_n marks a normal given by the record; no branch then overwrites the
  // caller's N.
  const bool normal_given = ima->g1.orient_n.t != 0;
  // The caller's own H and V win: only a missing N is filled, with no gantry rotation and
  // orient_mode left as it is.
  if (Non_Zero(h) && Non_Zero(v)) {
    if (!Non_Zero(n) && !normal_given) n = Vect_Cross(h, v);
    return 1;
  }
  // Both codes must be nonzero; the result counts as given (1) even when an unknown code left a
  // vector unchanged.
  if (ima->g1.axis_x_dir && ima->g1.axis_y_dir) {
    Axis_Vector(ima->g1.axis_x_dir, h);
    Axis_Vector(ima->g1.axis_y_dir, v);
    if (!normal_given) n = Vect_Cross(h, v);
    Gantry_Rule(ima, h, v, n);
    ima->g1.orient_mode = 0;
    Trace_Directions(owner, h, v);
    return 1;
  }
  const uint16_t scan = ima->scan_type;
  const Vect& rn = ima->g1.orient_n;
  int plane = 0;  // 1 axial, 2 sagittal, 3 coronal
  // Coronal is tested first, so a scan type with both coronal and axial bits, or a normal with |y|
  // above 0.8, becomes coronal; a scan type equal to SCAN_SCOUT alone counts as sagittal.
  if ((scan & SCAN_CORONAL) || std::fabs(rn.y) > 0.8f) plane = 3;
  else if ((scan & SCAN_SAGITTAL) || scan == SCAN_SCOUT || std::fabs(rn.x) > 0.8f) plane = 2;
  else if ((scan & SCAN_AXIAL) || std::fabs(rn.z) > 0.8f) plane = 1;
  if (plane) {
    // Head-first needs entry 0x10 or, for axial planes only, the IMA_AXIAL_HEAD_FIRST flag;
    // otherwise the feet-first tables are used.
    bool head_first = ima->g3.patient_entry == 0x10 || (plane == 1 && (ima->flags & IMA_AXIAL_HEAD_FIRST));
    Plane_Directions(plane, head_first, ima->g3.patient_position, h, v);
    ima->g1.orient_mode = 0;
  } else {
    // No plane found: H and V fall back to the x and y axes, and orient_mode keeps its value.
    h = Direction(1, 0, 0);
    v = Direction(0, 1, 0);
  }
  if (!normal_given) n = Vect_Cross(h, v);
  Gantry_Rule(ima, h, v, n);
  Trace_Directions(owner, h, v);
  // 2 for every guessed result, the fallback axes included.
  return 2;
}

void Image_Build_Matrices(HWND owner, Image_Header* ima) {
  Image_Group_1& g1 = ima->g1;
  // Spacing is used only when both x and y are set, and a missing z spacing then stays 1; with x
  // or y missing all three stay 1.
  float sx = 1, sy = 1, sz = 1;
  if (Given(g1.spacing.x) && Given(g1.spacing.y)) {
    sx = g1.spacing.x;
    sy = g1.spacing.y;
    if (Given(g1.spacing.z)) sz = g1.spacing.z;
  }
  Matrix& m = g1.matrix;
  Matrix_Identity(m);
  const Vect* cols[3] = {&g1.orient_h, &g1.orient_v, &g1.orient_n};
  const float scale[3] = {sx, sy, sz};
  // Each column is a direction times its spacing, with 0 in the fourth row; translation comes only
  // from Matrix_Translate, and only when every origin coordinate is set.
  for (int c = 0; c < 3; ++c) {
    double* col = Matrix_Column(m, c);
    col[0] = cols[c]->x * scale[c];
    col[1] = cols[c]->y * scale[c];
    col[2] = cols[c]->z * scale[c];
    col[3] = 0;
  }
  if (Given(g1.org.x) && Given(g1.org.y) && Given(g1.org.z)) Matrix_Translate(m, g1.org.x, g1.org.y, g1.org.z, 2);
  // A degenerate frame (row and column directions parallel, or a zero
  // spacing) has no inverse: keep the identity rather than NaNs.
  const double* a = Matrix_Column(m, 0);
  const double* b = Matrix_Column(m, 1);
  const double* c = Matrix_Column(m, 2);
  // Determinant of the upper 3x3 part: h = v = (1, 0, 0) gives two equal columns and 0, so the
  // identity branch is taken.
  const double det = a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
                     c[0] * (a[1] * b[2] - a[2] * b[1]);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) {
    Error_Fct(owner, KIND_TRACE1, "--> degenerate orientation: identity used as inverse matrix");
    Matrix_Identity(g1.matrix_inv);
    return;
  }
  Matrix_Inverse(m, g1.matrix_inv);
}

int Image_Header_Orient(HWND owner, Image_Header* ima) {
  Error_Fct(owner, KIND_TRACE3, "in Image_Header_Orient()");
  Image_Group_1& g1 = ima->g1;
  Vect* vs[3] = {&g1.org, &g1.orient_h, &g1.orient_v};
  // With orient_mode & 3 equal to 1, x and y of origin, H and V are negated; with 2, y and z; with
  // 0 or 3, nothing.
  switch (g1.orient_mode & 3) {
    case 1:
      for (Vect* p : vs) p->x = -p->x, p->y = -p->y;
      break;
    case 2:
      for (Vect* p : vs) p->y = -p->y, p->z = -p->z;
      break;
    default: break;
  }
  // Flag flips come after the mode flips and stack with them, so mode 1 together with IMA_NEGATE_X
  // leaves x as it was.
  if (ima->flags & IMA_NEGATE_X)
    for (Vect* p : vs) p->x = -p->x;
  if (ima->flags & IMA_NEGATE_Y)
    for (Vect* p : vs) p->y = -p->y;
  if (ima->flags & IMA_NEGATE_Z)
    for (Vect* p : vs) p->z = -p->z;

  // The normal is always recomputed from the flipped H and V, replacing any normal the record
  // gave, then turned by the positive tilt about H.
  g1.orient_n = Vect_Cross(g1.orient_h, g1.orient_v);
  if (ima->g4.gantry_tilt != 0) {
    Matrix m;
    Matrix_Identity(m);
    Matrix_Rotate_Axis(m, ima->g4.gantry_tilt * kDegree, g1.orient_h, 2);
    g1.orient_n = Vect_Transform(g1.orient_n, m);
  }

  const Vect& h = g1.orient_h;
  const Vect& v = g1.orient_v;
  // The origin moves use the flipped H and V and the new normal, and must come before the matrices
  // and slice position. A width of 512 moves the origin (256 - 0.5) x spacing along H.
  if ((ima->flags & SLICE_ORG_CENTER_HORIZ) && Given(g1.spacing.x))
    Move_Origin(owner, ima, "SLICE_ORG_CENTER_HORIZ", Vect_Mult_Scalar(h, ((ima->x / 2) - 0.5f) * g1.spacing.x),
                nullptr);
  if ((ima->flags & SLICE_ORG_CENTER_VERT) && Given(g1.spacing.y))
    Move_Origin(owner, ima, "SLICE_ORG_CENTER_VERT", Vect_Mult_Scalar(v, ((ima->y / 2) - 0.5f) * g1.spacing.y),
                nullptr);
  // Only the y spacing is checked, though the origin also moves (z - 1) x z spacing along the
  // normal; per-image origins move only along V, since the normal part goes in org_only.
  if ((ima->flags & SLICE_ORG_BOT) && Given(g1.spacing.y)) {
    Vect along_n = Vect_Mult_Scalar(g1.orient_n, (ima->z - 1) * g1.spacing.z);
    Move_Origin(owner, ima, "SLICE_ORG_BOT", Vect_Mult_Scalar(v, (ima->y - 1) * g1.spacing.y), &along_n);
  }
  if ((ima->flags & SLICE_ORG_RIGHT) && Given(g1.spacing.x))
    Move_Origin(owner, ima, "SLICE_ORG_RIGHT", Vect_Mult_Scalar(h, (ima->x - 1) * g1.spacing.x), nullptr);

  Image_Build_Matrices(owner, ima);
  g1.slice_pos = Image_Slice_Position(g1.org, g1.orient_n);
  if (!Non_Zero(g1.orient_n)) Error_Fct(owner, KIND_TRACE1, "--> degenerate orientation: slice position 0");

  // A scan type is guessed only when none is set and the modality is CT or MR. A normal component
  // above 0.9 decides, and CT coronal or sagittal also gets the scout bit. Anything less aligned
  // is oblique.
  if (ima->scan_type == 0) {
    const Vect& n = g1.orient_n;
    const bool ct = ima->modality == MODALITY_CT, mr = ima->modality == MODALITY_MR;
    if (ct || mr) {
      if (std::fabs(n.z) > 0.9f) ima->scan_type = SCAN_AXIAL;
      else if (std::fabs(n.y) > 0.9f) ima->scan_type = ct ? (SCAN_SCOUT | SCAN_CORONAL) : SCAN_CORONAL;
      else if (std::fabs(n.x) > 0.9f) ima->scan_type = ct ? (SCAN_SCOUT | SCAN_SAGITTAL) : SCAN_SAGITTAL;
      else ima->scan_type = SCAN_OBLIQUE;
    }
  }
  // Always 1.
  return 1;
}
