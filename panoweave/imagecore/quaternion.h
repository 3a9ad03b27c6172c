/* Quaternion arithmetic for view rotations: (x, y, z) the vector part, w the
 * scalar part; passed and returned by value. */
#ifndef PANOWEAVE_IMAGECORE_QUATERNION_H
#define PANOWEAVE_IMAGECORE_QUATERNION_H

struct quaternion_t {
    double x;
    double y;
    double z;
    double w;
};

double getLength(quaternion_t q);
/* q divided by its length; a length of 0 or less gives (0, 0, 0, 1). */
quaternion_t normalize(quaternion_t q);
quaternion_t conjugate(quaternion_t q);
/* The Hamilton product a * b. */
quaternion_t mult(quaternion_t a, quaternion_t b);
/* Rotation by angle (radians) about the axis (three doubles, used as given,
 * not normalised). */
quaternion_t SetToRotateAboutAxis(const double* axis, double angle);
/* Rotations about one axis, computed in single precision. */
quaternion_t setRotateAboutX(float angle);
quaternion_t setRotateAboutY(float angle);
quaternion_t setRotateAboutZ(float angle);
/* out = the vector part of q * (in, 0) * conjugate(q); out may be in. */
void RotateAPoint(const double* in, double* out, quaternion_t q);

#endif
