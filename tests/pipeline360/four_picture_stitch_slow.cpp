// The four-picture stitch at the panorama's full size, 8000 x 4000, against
// the known panorama of the rig made at that size.
#include <gtest/gtest.h>

#include "four_picture_rig.h"

namespace {

TEST(FourPictureStitchFull, EightThousandWideGivesTheKnownPanoramaBack) {
    StitchRig r(rigOptions(2000, 800, 4000), zenithOptions(1280, 64, 64));
    expectKnownPanoramaBack(r, true);
}

}  // namespace
