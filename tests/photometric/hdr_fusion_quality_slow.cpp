/*
 * Runs the shared fusion quality check at full 8000x4000 panorama size.
 */
#include <gtest/gtest.h>

#include "tests/photometric/hdr_fusion_quality.h"

namespace {

TEST(HdrFusionQualitySlow, FullSizePanorama) { hdrtest::checkFusionQuality(cv::Size(8000, 4000)); }

}  // namespace
