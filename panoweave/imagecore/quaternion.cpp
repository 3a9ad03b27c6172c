// Quaternion arithmetic (see quaternion.h).
#include "imagecore/quaternion.h"

#include <cmath>

double getLength(quaternion_t q) { return std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w); }

quaternion_t normalize(quaternion_t q) {
    const double length = getLength(q);
    // The test !(length > 0) also catches a NaN length, returning the identity rotation.
    if (!(length > 0)) return {0, 0, 0, 1};
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

quaternion_t conjugate(quaternion_t q) { return {-q.x, -q.y, -q.z, q.w}; }

// The product is not commutative, so the order of the factors in RotateAPoint matters.
quaternion_t mult(quaternion_t a, quaternion_t b) {
    quaternion_t r;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
    r.z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
    return r;
}

// The result is a unit quaternion only when the axis has length 1.
quaternion_t SetToRotateAboutAxis(const double* axis, double angle) {
    const double s = std::sin(angle / 2);
    return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(angle / 2)};
}

quaternion_t setRotateAboutX(float angle) { return {std::sin(angle / 2.0f), 0, 0, std::cos(angle / 2.0f)}; }

quaternion_t setRotateAboutY(float angle) { return {0, std::sin(angle / 2.0f), 0, std::cos(angle / 2.0f)}; }

quaternion_t setRotateAboutZ(float angle) { return {0, 0, std::sin(angle / 2.0f), std::cos(angle / 2.0f)}; }

void RotateAPoint(const double* in, double* out, quaternion_t q) {
    // The conjugate acts as the inverse only for a unit q. A q of any other length scales the
    // point by |q|^2.
    const quaternion_t turned = mult(mult(q, {in[0], in[1], in[2], 0}), conjugate(q));
    out[0] = turned.x;
    out[1] = turned.y;
    out[2] = turned.z;
}
