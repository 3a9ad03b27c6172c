/*
 * Runs the shared fusion quality check at 2000 by 1000 pixels.
 */
#include <gtest/gtest.h>

#include "tests/photometric/hdr_v20_quality.h"

namespace {

TEST(HdrV20Quality, SyntheticSceneAtTwoExposures) { hdrtest::checkV20FusionQuality(cv::Size(2000, 1000)); }

}  // namespace
