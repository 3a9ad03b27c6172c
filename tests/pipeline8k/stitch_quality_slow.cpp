// Stitch quality at the camera's size: 4032 x 3024 lens pictures with a
// 195-degree circle, against a scene of the panorama's size.
#include <gtest/gtest.h>

#include "stitch_quality.h"

namespace {

TEST(StitchQualityFullSize, MatchesTheScene) { pwtest::expectMatchesScene(pwtest::kRealShot); }

TEST(StitchQualityFullSize, TurnedLensShowsNoGhosts) { pwtest::expectNoGhosts(pwtest::kRealShot); }

}  // namespace
