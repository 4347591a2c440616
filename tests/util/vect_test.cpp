/*
 * Checks the vector and 4×4 matrix helpers. A Vect holds x, y, z and t as floats. A Matrix holds
 * sixteen values stored column by column, so v[4*c + r] is row r of column c, and Matrix_Column
 * points at one column. Operations either return a result or update their first argument. Matrix
 * builders take a last argument: 0 replaces the matrix, and 1 or 2 compose the new step before or
 * after it. Printing goes out line by line through Error_Callback.
 */
#include "util/vect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "util/message.h"

namespace {

// Vect_Make fills v and returns it, so a vector can be built in one expression.
Vect V(float x, float y, float z, float t) {
  Vect v;
  return Vect_Make(v, x, y, z, t);
}

void ExpectVect(const Vect& v, float x, float y, float z, float t, float tol = 1e-6f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
  EXPECT_NEAR(v.t, t, tol);
}

// Walks columns then rows; index 4*c + r is row r of column c.
void ExpectIdentity(const Matrix& m, double tol) {
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) EXPECT_NEAR(m.v[4 * c + r], r == c ? 1.0 : 0.0, tol) << "row " << r << " col " << c;
}

TEST(Vect, FreshValuesAndSetters) {
  Vect v;
  // A default-constructed Vect is exactly zero and a Matrix exactly identity, so the tolerance is
  // 0.
  ExpectVect(v, 0, 0, 0, 0, 0);
  Matrix m;
  ExpectIdentity(m, 0);

  Vect_Make_Int(v, 1, -2, 3, 4);
  ExpectVect(v, 1, -2, 3, 4, 0);
  *Vect_Component(v, 2) = 9;
  *Vect_Component(v, 7) = 5;  // any other index is x
  // Index 2 reached z, so indexes run from 0 for x through 3 for t.
  ExpectVect(v, 5, -2, 9, 4, 0);
  Vect d;
  // Direction copies x, y and z and sets t to 0.
  ExpectVect(Vect_Make_Direction(d, v), 5, -2, 9, 0, 0);
  ExpectVect(Vect_Fill(v, 2.5f), 2.5f, 2.5f, 2.5f, 2.5f, 0);
}

TEST(Vect, ScalarDivisionGuardsNearZero) {
  const Vect a = V(2, 4, 6, 8);
  // A divisor within 1e-6 of zero, both signs included, gives the zero vector instead of dividing.
  // 2e-6 is past the guard and divides normally, a factor of 500000.
  struct Case {
    float s;
    float k;  // expected factor
  } cases[] = {{1e-6f, 0}, {-1e-6f, 0}, {0, 0}, {0.5f, 2}, {-0.5f, -2}, {2e-6f, 5e5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    // The tolerance grows with the largest expected component, 8k, because float error is relative
    // to magnitude.
    ExpectVect(Vect_Div_Scalar(a, c.s), 2 * c.k, 4 * c.k, 6 * c.k, 8 * c.k, 1e-6f * std::max(1.0f, c.k * 8));
    Vect b = a;
    Vect copy = Vect_Div_Scalar_Self(b, c.s);
    ExpectVect(b, 2 * c.k, 4 * c.k, 6 * c.k, 8 * c.k, 1e-6f * std::max(1.0f, c.k * 8));
    // The self form also returns a copy equal to the updated vector.
    ExpectVect(copy, b.x, b.y, b.z, b.t, 0);
  }
}

TEST(Vect, NormalizeCrossAndMeasures) {
  // The length comes from x, y and z only (5 here), but all four components are divided, so t 1
  // becomes 0.2.
  ExpectVect(Vect_Normalize(V(3, 0, 4, 1)), 0.6f, 0, 0.8f, 0.2f);
  // A zero spatial part yields the zero vector, t included, instead of dividing by zero.
  ExpectVect(Vect_Normalize(V(0, 0, 0, 5)), 0, 0, 0, 0, 0);
  // The cross product sets t to 1; swapping the operands flips z.
  ExpectVect(Vect_Cross(V(1, 0, 0, 0), V(0, 1, 0, 0)), 0, 0, 1, 1, 0);
  ExpectVect(Vect_Cross(V(0, 1, 0, 0), V(1, 0, 0, 0)), 0, 0, -1, 1, 0);
  // Length ignores t: sqrt(9 + 16 + 144) = 13.
  EXPECT_FLOAT_EQ(Vect_Length(V(3, 4, 12, 100)), 13);
  // Dot includes t: 1 + 2 + 3 + 4 = 10.
  EXPECT_FLOAT_EQ(Vect_Dot(V(1, 2, 3, 4), V(1, 1, 1, 1)), 10);
  // Distance ignores t: the offsets 3 and 4 give 5, and its square is 25.
  EXPECT_FLOAT_EQ(Vect_Distance(V(1, 1, 1, 0), V(4, 5, 1, 9)), 5);
  EXPECT_FLOAT_EQ(Vect_Distance_Squared(V(1, 1, 1, 0), V(4, 5, 1, 9)), 25);

  // Returns 1, 2 or 3 for the largest absolute value among x, y and z. On a tie the earlier axis
  // wins, and all zeros give 1.
  EXPECT_EQ(Vect_Main_Axis(V(-3, 3, 1, 0)), 1);
  EXPECT_EQ(Vect_Main_Axis(V(1, -2, 2, 0)), 2);
  EXPECT_EQ(Vect_Main_Axis(V(0, 0, 0, 0)), 1);
  EXPECT_EQ(Vect_Main_Axis(V(0, 1, -7, 0)), 3);

  EXPECT_EQ(Vect_Equal(V(1, 2, 3, 4), V(1, 2, 3, 4)), 1);
  // Vect_Equal's per-component tolerance lies between 5e-11 and 1e-10.
  EXPECT_EQ(Vect_Equal(V(0, 0, 0, 0), V(0, 0, 0, 1e-10f)), 0);
  EXPECT_EQ(Vect_Equal(V(0, 0, 0, 0), V(0, 0, 0, 5e-11f)), 1);
}

TEST(Vect, ArithmeticAndSelfForms) {
  const Vect a = V(1, 2, 3, 4), b = V(10, 20, 30, 40);
  ExpectVect(Vect_Add(a, b), 11, 22, 33, 44, 0);
  ExpectVect(Vect_Sub(a, b), -9, -18, -27, -36, 0);
  ExpectVect(Vect_Negate(a), -1, -2, -3, -4, 0);
  ExpectVect(Vect_Scalar_Mult(2, a), 2, 4, 6, 8, 0);
  // Scalar_Sub computes the scalar minus each component.
  ExpectVect(Vect_Scalar_Sub(10, a), 9, 8, 7, 6, 0);
  ExpectVect(Vect_Add_Scalar(1, a), 2, 3, 4, 5, 0);
  Vect c = a;
  Vect r = Vect_Add_Self(c, b);
  ExpectVect(c, 11, 22, 33, 44, 0);
  ExpectVect(r, 11, 22, 33, 44, 0);
  Vect_Sub_Scalar_Self(c, 1);
  ExpectVect(c, 10, 21, 32, 43, 0);
}

TEST(Vect, PrintGoesThroughTheMessageFunction) {
  static std::vector<std::string> seen;
  seen.clear();
  // A captureless lambda converts to Error_Callback's function pointer type, which is why the
  // recorded lines go into a static vector.
  Error_Callback = [](HWND, uint32_t, const char* text) -> int32_t {
    seen.emplace_back(text);
    return 1;
  };
  Vect_Print(V(1, -2, 0.5f, 1), nullptr, KIND_REPORT, "org");
  Matrix m;
  Matrix_Translate(m, 7, 8, 9, 0);
  Matrix_Print(m, nullptr, KIND_REPORT, "M");
  Error_Callback = nullptr;
  // One line for the vector, then the title and four lines for the matrix, each printed line
  // holding one stored column.
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "org   x:  1.0000 y: -2.0000 z:  0.5000 t:  1.0000");
  EXPECT_EQ(seen[1], "M");
  EXPECT_EQ(seen[2], "      1.0000    0.0000    0.0000    0.0000");
  EXPECT_EQ(seen[5], "      7.0000    8.0000    9.0000    1.0000");  // column 3: the translation
}

TEST(Matrix, TransformRotateAndMultiply) {
  Matrix m;
  Matrix_Translate(m, 10, 20, 30, 0);
  // Vect_Transform adds the translation once whatever t is and keeps t, so (1,2,3,7) gives
  // (11,22,33,7).
  ExpectVect(Vect_Transform(V(1, 2, 3, 7), m), 11, 22, 33, 7, 0);
  ExpectVect(Vect_Rotate(V(1, 2, 3, 7), m), 1, 2, 3, 7, 0);  // translation ignored
  ExpectVect(Vect_Matrix_Mult(V(1, 2, 3, 0), m), 1, 2, 3, 0, 0);
  // Vect_Matrix_Mult scales the translation by t: with t 2, (1,2,3) gains 2 × (10,20,30).
  ExpectVect(Vect_Matrix_Mult(V(1, 2, 3, 2), m), 21, 42, 63, 2, 0);
  ExpectVect(Matrix_Vect_Mult(m, V(1, 2, 3, 1)), 11, 22, 33, 1, 0);

  Matrix h;
  // Matrix_Column(h, 3)[3] is the bottom-right element; Vect_Transform then halves x, y and z, so
  // (2,4,6,1) gives (1,2,3,1).
  Matrix_Column(h, 3)[3] = 2;  // row 3 = (0, 0, 0, 2)
  ExpectVect(Vect_Transform(V(2, 4, 6, 1), h), 1, 2, 3, 1, 0);

  Matrix z;
  Matrix_Rotate_Z(z, static_cast<float>(std::numbers::pi / 2), 0);
  // A quarter turn about z carries x to y; the float angle leaves a small error, hence the default
  // tolerance.
  ExpectVect(Vect_Transform(V(1, 0, 0, 1), z), 0, 1, 0, 1);
  Vect p = V(1, 0, 0, 1);
  Vect_Transform_Self(p, z);
  ExpectVect(p, 0, 1, 0, 1);
  Matrix x;
  Matrix_Rotate_X(x, static_cast<float>(std::numbers::pi / 2), 0);
  ExpectVect(Vect_Rotate(V(0, 1, 0, 0), x), 0, 0, 1, 0);
  Matrix y;
  Matrix_Rotate_Y(y, static_cast<float>(std::numbers::pi / 2), 0);
  ExpectVect(Vect_Rotate(V(0, 0, 1, 0), y), 1, 0, 0, 0);

  // Matrix_Mult(R, A, B) is B x A: A is applied first.
  Matrix r;
  // Worked through: (1,0,0) is first translated to (11,20,30), then turned about z to (-20,11,30).
  Matrix_Mult(r, m, z);
  ExpectVect(Vect_Transform(V(1, 0, 0, 1), r), -20, 11, 30, 1, 1e-5f);
  Matrix s = m;
  // The self form gives the same product as Matrix_Mult(r, m, z).
  Matrix_Mult_Self(s, z);
  EXPECT_EQ(Matrix_Equal(s, r), 1);
}

TEST(Matrix, ComposeModes) {
  const float quarter = static_cast<float>(std::numbers::pi / 2);
  Matrix first_translate;
  Matrix_Rotate_Z(first_translate, quarter, 0);
  // Mode 1 puts the new step before the existing rotation: the origin moves to (1,0,0), then turns
  // to (0,1,0).
  Matrix_Translate(first_translate, 1, 0, 0, 1);  // translate, then rotate
  ExpectVect(Vect_Transform(V(0, 0, 0, 1), first_translate), 0, 1, 0, 1);

  Matrix last_translate;
  Matrix_Rotate_Z(last_translate, quarter, 0);
  // Mode 2 puts it after. The origin only moves, to (1,0,0), while (1,0,0) first turns to (0,1,0)
  // and then moves to (1,1,0).
  Matrix_Translate(last_translate, 1, 0, 0, 2);  // rotate, then translate
  ExpectVect(Vect_Transform(V(0, 0, 0, 1), last_translate), 1, 0, 0, 1);
  ExpectVect(Vect_Transform(V(1, 0, 0, 1), last_translate), 1, 1, 0, 1);

  Matrix replaced;
  Matrix_Scale(replaced, 5, 5, 5, 0);
  // Mode 0 replaces the matrix, so the earlier scale by 5 leaves no trace.
  Matrix_Scale(replaced, 2, 3, 4, 0);
  ExpectVect(Vect_Transform(V(1, 1, 1, 1), replaced), 2, 3, 4, 1, 0);
}

TEST(Matrix, AxisAndQuaternionRotations) {
  const float angle = 0.7f;
  Matrix about_z, axis;
  Matrix_Rotate_Z(about_z, angle, 0);
  Matrix_Rotate_Axis(axis, angle, V(0, 0, 3, 0), 0);  // the axis is normalised
  EXPECT_EQ(Matrix_Equal(about_z, axis), 1);

  Matrix zero_axis;
  // With a zero axis the upper 3×3 comes out as cos(angle) on the diagonal and zero elsewhere.
  Matrix_Rotate_Axis(zero_axis, angle, V(0, 0, 0, 0), 0);
  const double c = std::cos(static_cast<double>(angle));
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(zero_axis.v[4 * k + r], r == k ? c : 0.0, 1e-15);

  // Unit quaternion for a quarter turn about z, in this library's sign convention.
  const float h = static_cast<float>(std::sqrt(0.5));
  Matrix q;
  Matrix_Rotate_Quaternion(q, 0, 0, h, h, 0);
  // With these arguments x is turned to -y.
  ExpectVect(Vect_Rotate(V(1, 0, 0, 0), q), 0, -1, 0, 0);
}

TEST(Matrix, InverseWithPivotingAndEquality) {
  // First stored column (0, 0, 0, 1) forces a pivot exchange.
  Matrix a;
  // Values go in storage order, column after column.
  const float values[16] = {0, 0, 0, 1, 2, 1, 0, 0, 1, 3, 4, 0, 5, -2, 1, 3};
  Matrix_Set_Floats(a, values);
  Matrix inv;
  // Arguments are the source first, then the result.
  Matrix_Inverse(a, inv);
  Matrix prod;
  Matrix_Mult(prod, inv, a);
  // Both products must be within 1e-12 of identity.
  ExpectIdentity(prod, 1e-12);
  Matrix_Mult(prod, a, inv);
  ExpectIdentity(prod, 1e-12);

  Matrix self = a;
  Matrix_Inverse(self, self);  // result may be the source
  EXPECT_EQ(Matrix_Equal(self, inv), 1);

  Matrix rot;
  Matrix_Rotate_Axis(rot, 1.1f, V(1, 2, 3, 0), 0);
  // A translation appended after an arbitrary rotation; the inverse must undo both.
  Matrix_Translate(rot, 4, 5, 6, 2);
  Matrix_Inverse(rot, inv);
  Matrix_Mult(prod, rot, inv);
  ExpectIdentity(prod, 1e-12);

  Matrix b, e;
  // Matrix_Equal treats a difference of 1e-10 as equal and 1.0001e-10 as different.
  Matrix_Column(e, 2)[1] = 1e-10;
  Matrix_Column(b, 2)[1] = 0;
  EXPECT_EQ(Matrix_Equal(b, e), 1);
  Matrix_Column(e, 2)[1] = 1.0001e-10;
  EXPECT_EQ(Matrix_Equal(b, e), 0);
}

TEST(Matrix, SettersTransposeAndArithmetic) {
  float rows[16];
  for (int k = 0; k < 16; ++k) rows[k] = static_cast<float>(k);
  Matrix by_rows, by_storage, t;
  // Make_Transposed reads the array row by row and Set_Floats in storage order, so the two results
  // differ by a transpose.
  Matrix_Make_Transposed(by_rows, rows);
  Matrix_Set_Floats(by_storage, rows);
  EXPECT_EQ(Matrix_Column(by_rows, 0)[1], 4.0);  // row 1, column 0 = element 4
  Matrix_Transpose(by_storage, t);
  EXPECT_EQ(Matrix_Equal(t, by_rows), 1);
  // Negated_Transpose also negates every element, so element 4 reappears as -4.
  Matrix_Negated_Transpose(by_storage, t);
  EXPECT_EQ(Matrix_Column(t, 0)[1], -4.0);

  Matrix sum = by_storage;
  // Add and Sub update their first matrix in place; adding then subtracting the same matrix gives
  // the start back.
  Matrix_Add(sum, by_storage);
  Matrix_Sub(sum, by_storage);
  EXPECT_EQ(Matrix_Equal(sum, by_storage), 1);

  double out[16];
  // Get_Values copies the sixteen values into out and returns out.
  EXPECT_EQ(Matrix_Get_Values(out, by_storage), out);
  EXPECT_EQ(out[13], 13.0);
  float* f = Matrix_Get_Floats(by_storage);
  EXPECT_EQ(f[15], 15.0f);
  // Matrix_Get_Floats returns the same array whichever matrix it is given, so each call overwrites
  // the previous result.
  EXPECT_EQ(Matrix_Get_Floats(by_rows), f);  // one shared array
}

}  // namespace
