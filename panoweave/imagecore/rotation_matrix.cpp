/*
 * Builds 3 x 3 rotation matrices, stored as nine row-major doubles, from single-axis rotations and
 * composes them in the orders that the angle conventions need. Most Generate functions build three
 * axis matrices and multiply them left to right through productOfAxes. multiply3 and Rotation
 * compute into a temporary first, so their output may be one of their inputs. matrixMul1 is a
 * general product of any sizes with optional transposes.
 */
#include "imagecore/rotation_matrix.h"

#include <cmath>

// The sine terms sit above the diagonal for X and Z and below it for Y, which is the transpose of
// the usual active rotation. An axis outside the three cases leaves M unchanged. Example: kAxisZ
// with a = pi/2 gives the rows (0,1,0), (-1,0,0), (0,0,1).
void axisMatrix(double* M, RotationAxis axis, double a) {
    const double c = std::cos(a), s = std::sin(a);
    switch (axis) {
        case kAxisX: {
            const double m[9] = {1, 0, 0, 0, c, s, 0, -s, c};
            for (int i = 0; i < 9; ++i) M[i] = m[i];
            break;
        }
        case kAxisY: {
            const double m[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
            for (int i = 0; i < 9; ++i) M[i] = m[i];
            break;
        }
        case kAxisZ: {
            const double m[9] = {c, s, 0, -s, c, 0, 0, 0, 1};
            for (int i = 0; i < 9; ++i) M[i] = m[i];
            break;
        }
    }
}

void multiply3(const double* A, const double* B, double* out) {
    // The product is collected in t before it is copied, so out may alias A or B.
    double t[9];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t[r * 3 + c] = A[r * 3] * B[c] + A[r * 3 + 1] * B[3 + c] + A[r * 3 + 2] * B[6 + c];
    for (int i = 0; i < 9; ++i) out[i] = t[i];
}

namespace {

// M = first(a1)·second(a2)·third(a3)
void productOfAxes(double* M, RotationAxis first, double a1, RotationAxis second, double a2, RotationAxis third,
                   double a3) {
    double A[9], B[9], C[9];
    axisMatrix(A, first, a1);
    axisMatrix(B, second, a2);
    axisMatrix(C, third, a3);
    multiply3(A, B, M);
    // M is both an input and the output here; this works only because multiply3 buffers its
    // result.
    multiply3(M, C, M);
}

}  // namespace

void GenerateMatrix(double* M, double a, double b, double c) { productOfAxes(M, kAxisX, a, kAxisY, b, kAxisZ, c); }

// Each axis matrix is inverted by negating its angle, so reversing the order and negating all
// three angles inverts GenerateMatrix.
void GenerateMatrix_inv(double* M, double a, double b, double c) { productOfAxes(M, kAxisZ, c, kAxisY, b, kAxisX, a); }

void GenerateMatrix_yaw_pitch_roll_TuoLuoYi(double* M, double a, double b, double c) {
    productOfAxes(M, kAxisZ, c, kAxisX, b, kAxisY, a);
}

void GenerateMatrix_yaw_pitch_roll_TuoLuoYi_phone(double* M, double a, double b, double c) {
    productOfAxes(M, kAxisY, c, kAxisX, b, kAxisZ, a);
}

void GenerateMatrix_yaw_pitch_roll_Player(double* M, double a, double b, double c) {
    productOfAxes(M, kAxisY, a, kAxisX, b, kAxisZ, c);
}

void GenerateMatrix_upAlpha(double* M, double a) { axisMatrix(M, kAxisX, a); }

double* Rotation(const double* M, const double* in, double* out) {
    double t[3];
    // Computes out[k] = sum of in[i]·M[i][k]. Example: with M = axisMatrix(kAxisZ, pi/2) and in =
    // (1,0,0), out is M's first row (0,1,0).
    for (int k = 0; k < 3; ++k) t[k] = in[0] * M[k] + in[1] * M[3 + k] + in[2] * M[6 + k];
    for (int k = 0; k < 3; ++k) out[k] = t[k];
    return out;
}

// Element (r,k) of op(A) is read from A[k][r] when transA is set. The inner length comes from A
// alone, and B's matching side is never checked. out is written as the loop runs, so it must not
// overlap A or B.
int matrixMul1(double* out, const double* A, int rowsA, int colsA, bool transA, const double* B, int rowsB, int colsB,
               bool transB) {
    const int rows = transA ? colsA : rowsA;
    const int inner = transA ? rowsA : colsA;
    const int cols = transB ? rowsB : colsB;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            double sum = 0;
            for (int k = 0; k < inner; ++k) {
                const double a = transA ? A[k * colsA + r] : A[r * colsA + k];
                const double b = transB ? B[c * colsB + k] : B[k * colsB + c];
                sum += a * b;
            }
            out[r * cols + c] = sum;
        }
    }
    return rows;
}
