/*
 * Runs the shared fusion quality check at 8000 by 4000 pixels.
 */
#include <gtest/gtest.h>

#include "tests/photometric/hdr_v20_quality.h"

namespace {

TEST(HdrV20QualitySlow, FullSizePanorama) { hdrtest::checkV20FusionQuality(cv::Size(8000, 4000)); }

}  // namespace
