// Gyro levelling internals: direction-cosine matrices and the rotation
// sequence table shared by the levelling, unlevelling and nadir queries.
// The entry points themselves are declared in gyro_correct_api.h.
#ifndef PANOWEAVE_IMAGECORE_GYRO_LEVEL_H
#define PANOWEAVE_IMAGECORE_GYRO_LEVEL_H

#include "imagecore/gyro_correct_api.h"

// Result codes of levelling.
enum GyroLevelResult {
    GYRO_NOTHING_TO_LEVEL = 5601,
    GYRO_NO_ANGLES = 5602,
    GYRO_BAD_PICTURE = 5603,
    GYRO_BAD_SEQUENCE = 5604,
    GYRO_BAD_LOGO_SEQUENCE = 5605,
    GYRO_FILE_ACCESS = 5606,
    GYRO_STATE_FORBIDS = 5607
};

// Gyro-correction state values of a panorama's maker note.
enum GyroCorrectState { GYRO_STATE_NOT_LEVELLED = 0, GYRO_STATE_LEVELLED = 1 };

// The angle constants of the levelling mapping (deliberately not the
// full-precision values: the mapping is defined with these).
constexpr double kGyroPi = 3.14159265;
constexpr double kGyroTwoPi = 6.2831853;
constexpr double kGyroHalfPi = 1.570796325;

// Fills the nine doubles (row-major 3 x 3) of the frame rotation that applies
// the elementary rotations in the order named by seq; the angles are bound
// to their axes whatever the order. Returns false, leaving dcm untouched,
// for a sequence that is not one of the six.
bool angle2dcm(double* dcm, double angleZ, double angleY, double angleX, enumRotSeq seq);

// out = transpose of the n x n matrix in (the inverse of a rotation).
void DcmInv(const double* in, double* out, int n);

// a <- b * a * c (3 x 3).
void DcmMult(double* a, const double* b, const double* c);
// a <- b * a (3 x 3).
void DcmLeftMult(double* a, const double* b);
// a <- a * b (3 x 3).
void DcmRightMult(double* a, const double* b);

// min with high first, then max with low.
double Saturation(double value, double high, double low);

// The sequence that undoes seq when the angles are negated; any value that
// is not one of the six is read as ZYX and gives XYZ.
enumRotSeq ReverseRotSeq(int seq);

#endif
