// Reference arithmetic of the plane geometry tests: plane points as complex
// numbers, and integer points with exact orientation tests.
#ifndef PANOWEAVE_TESTS_GEOMETRY_PLANE_REFERENCE_H
#define PANOWEAVE_TESTS_GEOMETRY_PLANE_REFERENCE_H

#include <complex>
#include <cstdint>

#include "geometry/plane_geometry.h"

namespace geometrytest {

inline std::complex<double> asComplex(POINT2D p) { return {p.x, p.y}; }

// A point of the plane with exact integer coordinates.
struct IntPoint {
    int64_t x, y;
};

// Twice the signed area of the triangle o, a, b: positive when b lies left
// of the way from o to a, zero when the three are on one line.
inline int64_t cross(IntPoint o, IntPoint a, IntPoint b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

inline int sign(int64_t v) { return (v > 0) - (v < 0); }

}  // namespace geometrytest

#endif
