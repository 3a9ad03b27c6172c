// Seeded points of the plane for the geometry tests.
#ifndef PANOWEAVE_TESTS_GEOMETRY_RANDOM_PLANE_POINT_H
#define PANOWEAVE_TESTS_GEOMETRY_RANDOM_PLANE_POINT_H

#include <random>

#include "geometry/plane_geometry.h"

namespace geometrytest {

// Both coordinates uniform in [-range, range], x drawn first.
inline POINT2D randomPoint(std::mt19937& random, double range) {
    std::uniform_real_distribution<double> coordinate(-range, range);
    const double x = coordinate(random);
    return POINT2D(x, coordinate(random));
}

}  // namespace geometrytest

#endif
