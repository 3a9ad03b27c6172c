// Stitch quality on small lens pictures: the panorama against the scene it
// was rendered from, and seams without ghosts when one lens is turned from
// what its calibration says.
#include <gtest/gtest.h>

#include "stitch_quality.h"

namespace {

TEST(StitchQuality, SmallShotMatchesTheScene) { pwtest::expectMatchesScene(pwtest::kSmallShot); }

TEST(StitchQuality, SmallShotWithATurnedLensShowsNoGhosts) { pwtest::expectNoGhosts(pwtest::kSmallShot); }

}  // namespace
