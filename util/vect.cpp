/*
 * Implements the Vect and Matrix operations, reaching matrix entries only through at(), so entry
 * (r, c) is v[4c + r] and a point is multiplied as a column. The transform builders fill a fresh
 * identity Matrix with their entries and hand it to compose(). compose() either replaces the
 * target or multiplies it through Matrix_Mult, whose r := b x a order decides which transform acts
 * first. Matrix_Mult, the transposes and Matrix_Inverse finish their result in locals before
 * writing it, so the output may also be an input.
 */
#include "util/vect.h"

#include <cmath>

#include "util/message.h"

namespace {

// M[r][c]
inline double& at(Matrix& m, int r, int c) { return m.v[4 * c + r]; }
inline double at(const Matrix& m, int r, int c) { return m.v[4 * c + r]; }

Vect make(float x, float y, float z, float t) {
  Vect v;
  v.x = x;
  v.y = y;
  v.z = z;
  v.t = t;
  return v;
}

// Scales all four components, t included.
Vect scaled(const Vect& a, float s) { return make(a.x * s, a.y * s, a.z * s, a.t * s); }

// The reciprocal used by the scalar divisions: 0 for divisors near zero.
float safe_reciprocal(float s) { return (s >= -1e-6f && s <= 1e-6f) ? 0.0f : 1.0f / s; }

// Combines the transform t with m as the builders' mode says.
Matrix& compose(Matrix& m, const Matrix& t, Matrix_Compose mode) {
  Matrix r;
  // With m a translation and t a rotation, mode 1 rotates points first and then translates them.
  if (mode == 0) {
    r = t;
  } else if (mode == 1) {
    Matrix_Mult(r, t, m);  // m x t
  } else {
    Matrix_Mult(r, m, t);  // t x m
  }
  m = r;
  return m;
}

// Rotation turning axis a towards axis b: T[a][a] = T[b][b] = c, T[a][b] = -s,
// T[b][a] = s.
Matrix& plane_rotation(Matrix& m, float angle, int a, int b, Matrix_Compose mode) {
  double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
  Matrix t;
  // T starts as the identity, so the third axis and row and column 3 keep their identity values.
  at(t, a, a) = c;
  at(t, a, b) = -s;
  at(t, b, a) = s;
  at(t, b, b) = c;
  return compose(m, t, mode);
}

}  // namespace

// Vect{} zeroes all four components, t included, so the result is a direction.
Vect& Vect_Zero(Vect& v) { return v = Vect{}; }
Vect& Vect_Make(Vect& v, float x, float y, float z, float t) { return v = make(x, y, z, t); }
Vect& Vect_Set(Vect& v, float x, float y, float z, float t) { return v = make(x, y, z, t); }
Vect& Vect_Make_Int(Vect& v, int x, int y, int z, int t) {
  return v = make(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), static_cast<float>(t));
}
Vect& Vect_Fill(Vect& v, float s) { return v = make(s, s, s, s); }
Vect& Vect_Set_All(Vect& v, float s) { return v = make(s, s, s, s); }
Vect& Vect_Copy(Vect& dst, const Vect& src) { return dst = src; }
Vect& Vect_Assign(Vect& dst, const Vect& src) { return dst = src; }
Vect& Vect_Set_Vect(Vect& dst, const Vect& src) { return dst = src; }
Vect& Vect_Make_Direction(Vect& dst, const Vect& src) { return dst = make(src.x, src.y, src.z, 0.0f); }
Vect& Vect_Set_Direction(Vect& dst, const Vect& src) { return Vect_Make_Direction(dst, src); }

float* Vect_Component(Vect& v, int k) {
  switch (k) {
    case 1: return &v.y;
    case 2: return &v.z;
    case 3: return &v.t;
    default: return &v.x;
  }
}

Vect Vect_Add(const Vect& a, const Vect& b) { return make(a.x + b.x, a.y + b.y, a.z + b.z, a.t + b.t); }
Vect Vect_Sub(const Vect& a, const Vect& b) { return make(a.x - b.x, a.y - b.y, a.z - b.z, a.t - b.t); }
Vect Vect_Negate(const Vect& a) { return make(-a.x, -a.y, -a.z, -a.t); }
Vect Vect_Mult_Scalar(const Vect& a, float s) { return scaled(a, s); }
Vect Vect_Scalar_Mult(float s, const Vect& a) { return scaled(a, s); }
Vect Vect_Add_Scalar(const Vect& a, float s) { return make(a.x + s, a.y + s, a.z + s, a.t + s); }
Vect Vect_Add_Scalar(float s, const Vect& a) { return Vect_Add_Scalar(a, s); }
Vect Vect_Sub_Scalar(const Vect& a, float s) { return make(a.x - s, a.y - s, a.z - s, a.t - s); }
Vect Vect_Scalar_Sub(float s, const Vect& a) { return make(s - a.x, s - a.y, s - a.z, s - a.t); }

// The bound is inclusive: s = 1e-7 or s = 0 gives the zero vector, while s = 2e-6 divides.
Vect Vect_Div_Scalar(const Vect& a, float s) {
  if (s >= -1e-6f && s <= 1e-6f) return Vect{};
  return scaled(a, 1.0f / s);
}

Vect Vect_Cross(const Vect& a, const Vect& b) {
  return make(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 1.0f);
}

// Only an exactly zero length gives the zero vector; t is divided by the same length, so the point
// (3, 0, 4, 1) becomes (0.6, 0, 0.8, 0.2).
Vect Vect_Normalize(const Vect& a) {
  float length = Vect_Length(a);
  if (length == 0.0f) return Vect{};
  return scaled(a, 1.0f / length);
}

Vect Vect_Add_Self(Vect& a, const Vect& b) { return a = Vect_Add(a, b); }
Vect Vect_Sub_Self(Vect& a, const Vect& b) { return a = Vect_Sub(a, b); }
Vect Vect_Add_Scalar_Self(Vect& a, float s) { return a = Vect_Add_Scalar(a, s); }
Vect Vect_Sub_Scalar_Self(Vect& a, float s) { return a = Vect_Sub_Scalar(a, s); }
Vect Vect_Mult_Scalar_Self(Vect& a, float s) { return a = scaled(a, s); }
// Multiplies by safe_reciprocal(s), so a divisor within 1e-6 of zero scales a finite vector to
// zeros, as Vect_Div_Scalar does.
Vect Vect_Div_Scalar_Self(Vect& a, float s) { return a = scaled(a, safe_reciprocal(s)); }
Vect Vect_Transform_Self(Vect& a, const Matrix& m) { return a = Vect_Transform(a, m); }

// Unlike Vect_Length, t takes part: two points (1, 0, 0, 1) have a dot product of 2 though each
// has length 1.
float Vect_Dot(const Vect& a, const Vect& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.t * b.t; }
float Vect_Length(const Vect& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float Vect_Distance(const Vect& a, const Vect& b) { return Vect_Length(Vect_Sub(a, b)); }
float Vect_Distance_Squared(const Vect& a, const Vect& b) {
  float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// For components near 1 the float spacing (about 1.2e-7) exceeds this tolerance, so there it
// amounts to exact equality.
int Vect_Equal(const Vect& a, const Vect& b) {
  return std::fabs(a.x - b.x) < 1e-10f && std::fabs(a.y - b.y) < 1e-10f && std::fabs(a.z - b.z) < 1e-10f &&
         std::fabs(a.t - b.t) < 1e-10f;
}

// Compares magnitudes: (2, -2, 1) gives 1 by the tie rule, and (0, 3, -3) gives 2.
int Vect_Main_Axis(const Vect& a) {
  float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
  if (ax >= ay && ax >= az) return 1;
  return ay >= az ? 2 : 3;
}

void Vect_Print(const Vect& a, HWND window, uint32_t kind, const char* title) {
  Error_Fct(window, kind, "%s   x:%8.4f y:%8.4f z:%8.4f t:%8.4f", title, a.x, a.y, a.z, a.t);
}

// Rows 0 to 2 give x, y and z with column 3 added as translation, and row 3 gives w. A translation
// by (1, 2, 3) maps (1, 1, 1) to (2, 3, 4) with w = 1, so nothing is divided.
Vect Vect_Transform(const Vect& a, const Matrix& m) {
  double x = a.x, y = a.y, z = a.z;
  float r[3];
  for (int i = 0; i < 3; ++i)
    r[i] = static_cast<float>(at(m, i, 0) * x + at(m, i, 1) * y + at(m, i, 2) * z + at(m, i, 3));
  float w = static_cast<float>(at(m, 3, 0) * x + at(m, 3, 1) * y + at(m, 3, 2) * z + at(m, 3, 3));
  // Division happens only when w differs from 1, and the result keeps a's t, not w.
  if (w != 1.0f) {
    float inv = 1.0f / w;
    for (float& c : r) c *= inv;
  }
  return make(r[0], r[1], r[2], a.t);
}

// Uses only the 3x3 part, so translation and row 3 are ignored and nothing is divided.
Vect Vect_Rotate(const Vect& a, const Matrix& m) {
  double x = a.x, y = a.y, z = a.z;
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = static_cast<float>(at(m, i, 0) * x + at(m, i, 1) * y + at(m, i, 2) * z);
  return make(r[0], r[1], r[2], a.t);
}

// a's t is the fourth coordinate, so a direction with t = 0 is not translated, and row 3 gives the
// new t.
Vect Vect_Matrix_Mult(const Vect& a, const Matrix& m) {
  double x = a.x, y = a.y, z = a.z, t = a.t;
  float r[4];
  for (int i = 0; i < 4; ++i)
    r[i] = static_cast<float>(at(m, i, 0) * x + at(m, i, 1) * y + at(m, i, 2) * z + at(m, i, 3) * t);
  return make(r[0], r[1], r[2], r[3]);
}

Vect Matrix_Vect_Mult(const Matrix& m, const Vect& a) { return Vect_Matrix_Mult(a, m); }

Matrix& Matrix_Identity(Matrix& m) { return m = Matrix{}; }
Matrix& Matrix_Set_Identity(Matrix& m) { return m = Matrix{}; }

// Values are taken in storage order, so v0 to v3 form column 0 and v12 to v14 the translation.
Matrix& Matrix_Make(Matrix& m, float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7,
                    float v8, float v9, float v10, float v11, float v12, float v13, float v14, float v15) {
  const float values[16] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15};
  return Matrix_Set_Floats(m, values);
}

Matrix& Matrix_Set(Matrix& m, float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7,
                   float v8, float v9, float v10, float v11, float v12, float v13, float v14, float v15) {
  return Matrix_Make(m, v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15);
}

Matrix& Matrix_Set_Floats(Matrix& m, const float* values) {
  for (int k = 0; k < 16; ++k) m.v[k] = values[k];
  return m;
}

// values[4r + c] goes to row r, column c, so values[3] lands in v[12], the x translation.
Matrix& Matrix_Make_Transposed(Matrix& m, const float* values) {
  for (int k = 0; k < 16; ++k) at(m, k / 4, k % 4) = values[k];
  return m;
}

Matrix& Matrix_Set_Transposed(Matrix& m, const float* values) { return Matrix_Make_Transposed(m, values); }
Matrix& Matrix_Copy(Matrix& dst, const Matrix& src) { return dst = src; }
Matrix& Matrix_Set_Matrix(Matrix& dst, const Matrix& src) { return dst = src; }

double* Matrix_Get_Values(double* values, const Matrix& m) {
  for (int k = 0; k < 16; ++k) values[k] = m.v[k];
  return values;
}

float* Matrix_Get_Floats(const Matrix& m) {
  static float values[16];
  for (int k = 0; k < 16; ++k) values[k] = static_cast<float>(m.v[k]);
  return values;
}

double* Matrix_Column(Matrix& m, int k) { return m.v + 4 * k; }
const double* Matrix_Column(const Matrix& m, int k) { return m.v + 4 * k; }

// Each printed line is one stored column, so the translation shows as the last line rather than
// the last column.
void Matrix_Print(const Matrix& m, HWND window, uint32_t kind, const char* title) {
  Error_Fct(window, kind, "%s", title);
  for (int c = 0; c < 4; ++c) {
    const double* col = Matrix_Column(m, c);
    Error_Fct(window, kind, "    %8.4f  %8.4f  %8.4f  %8.4f", col[0], col[1], col[2], col[3]);
  }
}

Matrix& Matrix_Mult(Matrix& r, const Matrix& a, const Matrix& b) {
  // Computed apart, so that r may also be a or b.
  Matrix p;
  for (int row = 0; row < 4; ++row)
    for (int k = 0; k < 4; ++k) {
      double sum = 0;
      // Entry (row, k) of p is row 'row' of b times column k of a, so r = b x a and a acts on
      // points first.
      for (int j = 0; j < 4; ++j) sum += at(b, row, j) * at(a, j, k);
      at(p, row, k) = sum;
    }
  return r = p;
}

Matrix& Matrix_Mult_Self(Matrix& a, const Matrix& b) { return Matrix_Mult(a, a, b); }

Matrix& Matrix_Add(Matrix& a, const Matrix& b) {
  for (int k = 0; k < 16; ++k) a.v[k] += b.v[k];
  return a;
}

Matrix& Matrix_Sub(Matrix& a, const Matrix& b) {
  for (int k = 0; k < 16; ++k) a.v[k] -= b.v[k];
  return a;
}

Matrix& Matrix_Transpose(const Matrix& a, Matrix& r) {
  Matrix t;
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) at(t, row, c) = at(a, c, row);
  return r = t;
}

Matrix& Matrix_Negated_Transpose(const Matrix& a, Matrix& r) {
  Matrix t;
  for (int row = 0; row < 4; ++row)
    for (int c = 0; c < 4; ++c) at(t, row, c) = -at(a, c, row);
  return r = t;
}

// Gaussian elimination with partial pivoting over the stored columns (each
// taken as one equation), then back substitution.
Matrix& Matrix_Inverse(const Matrix& a, Matrix& r) {
  // Each stored column becomes a row of the system, so the elimination runs on the transpose. w
  // starts as the identity and ends as the transpose's inverse, whose rows are the columns of a's
  // inverse.
  double e[4][4], w[4][4];  // e[c][i]: element i of stored column c
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) {
      e[c][i] = a.v[4 * c + i];
      w[c][i] = (c == i) ? 1.0 : 0.0;
    }
  // p records the row order chosen by pivoting; rows are swapped by index, not moved.
  int p[4] = {0, 1, 2, 3};

  for (int i = 0; i < 4; ++i) {
    int best = i;
    for (int j = i + 1; j < 4; ++j)
      if (std::fabs(e[p[j]][i]) > std::fabs(e[p[best]][i])) best = j;
    int tmp = p[i];
    p[i] = p[best];
    p[best] = tmp;

    double* pivot = e[p[i]];
    double* pivot_w = w[p[i]];
    double d = pivot[i];
    // pivot[i] itself is not set to 1, because later steps only read the entries past i.
    for (int m = i + 1; m < 4; ++m) pivot[m] /= d;
    for (int m = 0; m < 4; ++m) pivot_w[m] /= d;

    for (int j = i + 1; j < 4; ++j) {
      double* col = e[p[j]];
      double* col_w = w[p[j]];
      double f = col[i];
      for (int m = i + 1; m < 4; ++m) col[m] -= f * pivot[m];
      for (int m = 0; m < 4; ++m) col_w[m] -= f * pivot_w[m];
    }
  }

  // Back substitution runs from the last row up, so each w[p[m]] it reads is already finished.
  // Example: diag(2, 4, 1, 1) leaves 0.5, 0.25, 1 and 1 on the diagonal of w.
  for (int i = 3; i >= 0; --i)
    for (int m = i + 1; m < 4; ++m)
      for (int k = 0; k < 4; ++k) w[p[i]][k] -= e[p[i]][m] * w[p[m]][k];

  // Row k of the solved system, kept at p[k], becomes stored column k of r.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 4; ++i) r.v[4 * k + i] = w[p[k]][i];
  return r;
}

int Matrix_Equal(const Matrix& a, const Matrix& b) {
  for (int k = 0; k < 16; ++k)
    if (!(std::fabs(a.v[k] - b.v[k]) <= 1e-10)) return 0;
  return 1;
}

// Rotate_X turns y towards z, Rotate_Y turns z towards x and Rotate_Z turns x towards y, each for
// a positive angle.
Matrix& Matrix_Rotate_X(Matrix& m, float angle, Matrix_Compose mode) { return plane_rotation(m, angle, 1, 2, mode); }
Matrix& Matrix_Rotate_Y(Matrix& m, float angle, Matrix_Compose mode) { return plane_rotation(m, angle, 2, 0, mode); }
Matrix& Matrix_Rotate_Z(Matrix& m, float angle, Matrix_Compose mode) { return plane_rotation(m, angle, 0, 1, mode); }

Matrix& Matrix_Rotate_Axis(Matrix& m, float angle, const Vect& axis, Matrix_Compose mode) {
  double c = std::cos(static_cast<double>(angle)), s = std::sin(static_cast<double>(angle));
  // A zero axis normalizes to zeros, leaving only c on the diagonal, which is a uniform scale by
  // cos(angle).
  Vect n = Vect_Normalize(axis);
  double x = n.x, y = n.y, z = n.z, d = 1.0 - c;
  Matrix t;
  at(t, 0, 0) = x * x * d + c;
  at(t, 0, 1) = x * y * d - z * s;
  at(t, 0, 2) = x * z * d + y * s;
  at(t, 1, 0) = x * y * d + z * s;
  at(t, 1, 1) = y * y * d + c;
  at(t, 1, 2) = y * z * d - x * s;
  at(t, 2, 0) = x * z * d - y * s;
  at(t, 2, 1) = y * z * d + x * s;
  at(t, 2, 2) = z * z * d + c;
  return compose(m, t, mode);
}

Matrix& Matrix_Rotate_Quaternion(Matrix& m, float x, float y, float z, float w, Matrix_Compose mode) {
  // Squares in single precision, the rest in double.
  const double xx = x * x, yy = y * y, zz = z * z, ww = w * w;
  // The quaternion is not normalized: (0, 0, 0, 2) gives 4 on the diagonal, which is a scale by 4.
  const double dx = x, dy = y, dz = z, dw = w;
  Matrix t;
  at(t, 0, 0) = ww + xx - yy - zz;
  // For (0, 0, sin h, cos h), T[0][1] is sin 2h and T[0][0] is cos 2h, which is the transpose of
  // Matrix_Rotate_Z at angle 2h.
  at(t, 0, 1) = 2 * dx * dy + 2 * dz * dw;
  at(t, 0, 2) = 2 * dx * dz - 2 * dy * dw;
  at(t, 1, 0) = 2 * dx * dy - 2 * dz * dw;
  at(t, 1, 1) = ww - xx + yy - zz;
  at(t, 1, 2) = 2 * dy * dz + 2 * dx * dw;
  at(t, 2, 0) = 2 * dx * dz + 2 * dy * dw;
  at(t, 2, 1) = 2 * dy * dz - 2 * dx * dw;
  at(t, 2, 2) = ww - xx - yy + zz;
  return compose(m, t, mode);
}

Matrix& Matrix_Scale(Matrix& m, float sx, float sy, float sz, Matrix_Compose mode) {
  Matrix t;
  at(t, 0, 0) = sx;
  at(t, 1, 1) = sy;
  at(t, 2, 2) = sz;
  return compose(m, t, mode);
}

// Writes column 3, rows 0 to 2, which Vect_Transform adds to each point.
Matrix& Matrix_Translate(Matrix& m, float tx, float ty, float tz, Matrix_Compose mode) {
  Matrix t;
  at(t, 0, 3) = tx;
  at(t, 1, 3) = ty;
  at(t, 2, 3) = tz;
  return compose(m, t, mode);
}
