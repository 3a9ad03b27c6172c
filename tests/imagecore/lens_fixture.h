/* A fixture lens for the inverse-mapping and zenith-patch tests. */
#ifndef PANOWEAVE_TESTS_IMAGECORE_LENS_FIXTURE_H
#define PANOWEAVE_TESTS_IMAGECORE_LENS_FIXTURE_H

#include <cstring>

#include "imagecore/defisheye.h"

inline fisheyeC_t fixtureLens(int chartWidth, int chartHeight) {
    fisheyeC_t fc;
    std::memset(&fc, 0, sizeof fc);
    fc.srcWidth = 1200;
    fc.srcHeight = 1000;
    fc.width = chartWidth;
    fc.height = chartHeight;
    fc.centerX = 603;
    fc.centerY = 497;
    fc.radius = 480;
    fc.yaw = 0.12;
    fc.pitch = -0.2;
    fc.roll = 0.07;
    return fc;
}

/* Float chart pair k of the record. */
inline const float* chartPair(const fisheyeC_t& fc, int row, int column) {
    return fc.floatMap + (static_cast<size_t>(row) * fc.width + column) * 2;
}

#endif
