// Deterministic synthetic equirectangular scenes for the lens-model and
// stitch tests: sky and ground with a horizon on the middle row, smooth
// multi-scale texture, straight lines (verticals, slanted segments, building
// edges), fine detail (checker patches, dot grids) and coloured shapes.
// The same seed and size give the same picture on every run.
#ifndef PANOWEAVE_TESTSUPPORT_SYNTHETIC_SCENE_H
#define PANOWEAVE_TESTSUPPORT_SYNTHETIC_SCENE_H

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace pwtest {

struct SceneOptions {
    int width = 2000;   // 360 degrees of longitude
    int height = 1000;  // 180 degrees of latitude, top row looking straight up
    uint32_t seed = 1;
    double detailPeriod = 8;  // pixels per cycle of the finest detail
    double blurSigma = 0.8;   // final low-pass, keeps the scene band-limited
    // Thin dark lines drawn over everything before the low-pass, one pixel
    // wide: vertical ones at these columns (rows from 1/8 to 7/8 of the
    // height) and horizontal ones at these rows (the whole width). None by
    // default.
    std::vector<int> thinLineColumns, thinLineRows;
};

// BGR, CV_8UC3.
cv::Mat makeEquirectScene(const SceneOptions& options = SceneOptions());

}  // namespace pwtest

#endif
