// Stage-by-stage fidelity of the exposure stitch on the small shot (lossless
// lens pictures, exact calibration, thin lines across the seams): every
// stage against the scene and against the same stage made the plain way,
// and the thin lines through the seam warps.
#include <gtest/gtest.h>

#include <string>

#include "stitch_fidelity.h"

namespace {

using pwtest::FidelityRun;

class StitchFidelity : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        const pwtest::StitchWorkFolder work(pwtest::kSmallShot, pwtest::ShotOptions(), 0,
                                            pwtest::thinLinesAcrossSeams(pwtest::kSmallShot.sceneWidth));
        pwtest::FidelityRequest request;
        request.panoramaStep = 4;  // the small shot's band has a quarter of the panorama's resolution
        run_ = pwtest::measureStitch(work, request);
    }
    static FidelityRun run_;
};
FidelityRun StitchFidelity::run_;

// The stitch's PSNR at every stage as measured when the stage table was
// made, less 0.4 dB: a stage that loses half a decibel more fails.
TEST_F(StitchFidelity, EveryStageKeepsItsDetail) {
    const std::vector<pwtest::StageFloor> kFloors = {{"lens remap", 33.59},  {"seam warps", 30.93},
                                                     {"strip joins", 33.68}, {"band resize", 33.03},
                                                     {"cap join", 32.94},    {"finishing", 25.30}};
    pwtest::expectStagesAtLeast(run_.stages, kFloors);
}

TEST_F(StitchFidelity, SeamWarpsMoveNoThinLineByAPixel) {
    pwtest::printLineShifts(run_.lineShifts);
    ASSERT_EQ(run_.lineShifts.size(), 4u);
    for (size_t j = 0; j < run_.lineShifts.size(); ++j) {
        EXPECT_LE(run_.lineShifts[j].verticalMax, 1.0) << "seam " << j;
        EXPECT_LE(run_.lineShifts[j].horizontalMax, 1.0) << "seam " << j;
    }
}

}  // namespace
