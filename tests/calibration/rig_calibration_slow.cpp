// The stored-match ring calibration of a four-lens shot at the camera's size.
#include <gtest/gtest.h>

#include "ring_shot_check.h"

namespace {

TEST(CalibRigShotSlow, StoredMatchChartsJoinTheCamerasLensPictures) { checkStoredMatchRing(pwtest::kRealShot); }

}  // namespace
