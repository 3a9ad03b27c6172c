/* Rotation matrices of the lens models (three axis rotations and their
 * products), the row-vector rotation of a point and a small matrix product.
 * Matrices are nine doubles, row-major. */
#ifndef PANOWEAVE_IMAGECORE_ROTATION_MATRIX_H
#define PANOWEAVE_IMAGECORE_ROTATION_MATRIX_H

enum RotationAxis { kAxisX, kAxisY, kAxisZ };

// One frame rotation about an axis by angle a (radians).
void axisMatrix(double* M, RotationAxis axis, double a);
// out = A·B (3 x 3); out may be A or B.
void multiply3(const double* A, const double* B, double* out);

// X(a)·Y(b)·Z(c)
void GenerateMatrix(double* M, double a, double b, double c);
// Z(c)·Y(b)·X(a); with negated angles the inverse of GenerateMatrix.
void GenerateMatrix_inv(double* M, double a, double b, double c);
// Z(c)·X(b)·Y(a)
void GenerateMatrix_yaw_pitch_roll_TuoLuoYi(double* M, double a, double b, double c);
// Y(c)·X(b)·Z(a)
void GenerateMatrix_yaw_pitch_roll_TuoLuoYi_phone(double* M, double a, double b, double c);
// Y(a)·X(b)·Z(c)
void GenerateMatrix_yaw_pitch_roll_Player(double* M, double a, double b, double c);
// X(a)
void GenerateMatrix_upAlpha(double* M, double a);

// out = Mᵀ·in (the row vector `in` times M); returns out.
double* Rotation(const double* M, const double* in, double* out);

// out = op(A)·op(B), op = transpose when the flag is set; returns the number
// of output rows.
int matrixMul1(double* out, const double* A, int rowsA, int colsA, bool transA, const double* B, int rowsB, int colsB,
               bool transB);

#endif
