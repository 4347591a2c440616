// 4-component vectors and 4x4 matrices.
//
// Vect: four single-precision components; t is 0 for a direction and 1 for a
// point, and most operations carry it along. Vector arithmetic is done in
// single precision; every product with a Matrix sums in double and rounds each
// result component once to float.
//
// Matrix: 16 doubles stored as four columns of four (value 4c + r is row r of
// column c). A point (x, y, z) maps to x col0 + y col1 + z col2 + col3.
//
// Operations that make a new value return it; operations that set or change
// a record in place return that record. No operation checks its arguments.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

struct Vect {
  float x = 0, y = 0, z = 0, t = 0;
};

struct Matrix {
  double v[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// How a transform builder combines its transform T with the matrix M it is
// given: 0 replaces M by T, 1 makes M x T (T applied first), any other value
// T x M (T applied last).
typedef int Matrix_Compose;

// Setting a Vect.
Vect& Vect_Zero(Vect& v);
Vect& Vect_Make(Vect& v, float x, float y, float z, float t);
Vect& Vect_Set(Vect& v, float x, float y, float z, float t);
Vect& Vect_Make_Int(Vect& v, int x, int y, int z, int t);
Vect& Vect_Fill(Vect& v, float s);
Vect& Vect_Set_All(Vect& v, float s);
Vect& Vect_Copy(Vect& dst, const Vect& src);
Vect& Vect_Assign(Vect& dst, const Vect& src);
Vect& Vect_Set_Vect(Vect& dst, const Vect& src);
Vect& Vect_Make_Direction(Vect& dst, const Vect& src);  // x, y, z copied, t := 0
Vect& Vect_Set_Direction(Vect& dst, const Vect& src);
float* Vect_Component(Vect& v, int k);  // 1 y, 2 z, 3 t, any other x

// Arithmetic on all four components, giving a new Vect.
Vect Vect_Add(const Vect& a, const Vect& b);
Vect Vect_Sub(const Vect& a, const Vect& b);
Vect Vect_Negate(const Vect& a);
Vect Vect_Mult_Scalar(const Vect& a, float s);
Vect Vect_Scalar_Mult(float s, const Vect& a);
Vect Vect_Add_Scalar(const Vect& a, float s);
Vect Vect_Add_Scalar(float s, const Vect& a);
Vect Vect_Sub_Scalar(const Vect& a, float s);
Vect Vect_Scalar_Sub(float s, const Vect& a);
Vect Vect_Div_Scalar(const Vect& a, float s);  // zero vector when |s| <= 1e-6
Vect Vect_Cross(const Vect& a, const Vect& b);  // of x, y, z; t := 1
Vect Vect_Normalize(const Vect& a);             // all four / length of x, y, z

// In place: the first vector changes and a copy of its new value is returned.
Vect Vect_Add_Self(Vect& a, const Vect& b);
Vect Vect_Sub_Self(Vect& a, const Vect& b);
Vect Vect_Add_Scalar_Self(Vect& a, float s);
Vect Vect_Sub_Scalar_Self(Vect& a, float s);
Vect Vect_Mult_Scalar_Self(Vect& a, float s);
Vect Vect_Div_Scalar_Self(Vect& a, float s);
Vect Vect_Transform_Self(Vect& a, const Matrix& m);

// Measures.
float Vect_Dot(const Vect& a, const Vect& b);  // all four components
float Vect_Length(const Vect& a);              // of x, y, z
float Vect_Distance(const Vect& a, const Vect& b);
float Vect_Distance_Squared(const Vect& a, const Vect& b);
int Vect_Equal(const Vect& a, const Vect& b);  // each difference below 1e-10
int Vect_Main_Axis(const Vect& a);             // 1, 2 or 3; ties x before y before z
void Vect_Print(const Vect& a, HWND window, uint32_t kind, const char* title);

// Vect with Matrix.
Vect Vect_Transform(const Vect& a, const Matrix& m);  // as a point, homogeneous divide, t kept
Vect Vect_Rotate(const Vect& a, const Matrix& m);     // as a direction, 3x3 part, t kept
Vect Vect_Matrix_Mult(const Vect& a, const Matrix& m);
Vect Matrix_Vect_Mult(const Matrix& m, const Vect& a);

// Setting and reading a Matrix.
Matrix& Matrix_Identity(Matrix& m);
Matrix& Matrix_Set_Identity(Matrix& m);
Matrix& Matrix_Make(Matrix& m, float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7,
                    float v8, float v9, float v10, float v11, float v12, float v13, float v14, float v15);
Matrix& Matrix_Set(Matrix& m, float v0, float v1, float v2, float v3, float v4, float v5, float v6, float v7,
                   float v8, float v9, float v10, float v11, float v12, float v13, float v14, float v15);
Matrix& Matrix_Set_Floats(Matrix& m, const float* values);       // storage order
Matrix& Matrix_Make_Transposed(Matrix& m, const float* values);  // row by row
Matrix& Matrix_Set_Transposed(Matrix& m, const float* values);
Matrix& Matrix_Copy(Matrix& dst, const Matrix& src);
Matrix& Matrix_Set_Matrix(Matrix& dst, const Matrix& src);
double* Matrix_Get_Values(double* values, const Matrix& m);
float* Matrix_Get_Floats(const Matrix& m);  // one static array, overwritten by the next call
double* Matrix_Column(Matrix& m, int k);
const double* Matrix_Column(const Matrix& m, int k);
void Matrix_Print(const Matrix& m, HWND window, uint32_t kind, const char* title);

// Matrix arithmetic.
Matrix& Matrix_Mult(Matrix& r, const Matrix& a, const Matrix& b);  // r := b x a
Matrix& Matrix_Mult_Self(Matrix& a, const Matrix& b);              // a := b x a
Matrix& Matrix_Add(Matrix& a, const Matrix& b);
Matrix& Matrix_Sub(Matrix& a, const Matrix& b);
Matrix& Matrix_Transpose(const Matrix& a, Matrix& r);
Matrix& Matrix_Negated_Transpose(const Matrix& a, Matrix& r);
Matrix& Matrix_Inverse(const Matrix& a, Matrix& r);  // r may be a; no test for a singular matrix
int Matrix_Equal(const Matrix& a, const Matrix& b);  // each difference at most 1e-10

// Transform builders (angles in radians).
Matrix& Matrix_Rotate_X(Matrix& m, float angle, Matrix_Compose mode);
Matrix& Matrix_Rotate_Y(Matrix& m, float angle, Matrix_Compose mode);
Matrix& Matrix_Rotate_Z(Matrix& m, float angle, Matrix_Compose mode);
Matrix& Matrix_Rotate_Axis(Matrix& m, float angle, const Vect& axis, Matrix_Compose mode);
Matrix& Matrix_Rotate_Quaternion(Matrix& m, float x, float y, float z, float w, Matrix_Compose mode);
Matrix& Matrix_Scale(Matrix& m, float sx, float sy, float sz, Matrix_Compose mode);
Matrix& Matrix_Translate(Matrix& m, float tx, float ty, float tz, Matrix_Compose mode);
