// Repeatable stitches: with the vignetting dither's seed fixed, the stitch
// core gives byte-identical panoramas of one shot whatever ran before it in
// the process and however many threads OpenCV uses.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <string>
#include <vector>

#include "photometric/VM_HDR_V20.h"
#include "photometric/vignetting.h"
#include "stitch_runs.h"
#include "testsupport/stitch_work_folder.h"
#include "tests/photometric/hdr_v20_raw_frames.h"
#include "tests/stitchers/six_shot.h"

namespace {

using pwtest::StitchRun;
using pwtest::StitchWorkFolder;

constexpr uint64_t kDitherSeed = 20261213;

class StitchRepeat : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        static StitchWorkFolder shot(pwtest::kSmallShot);
        shot_ = &shot;
    }

protected:
    void SetUp() override { fixVignettingDitherSeed(kDitherSeed); }
    void TearDown() override {
        seedVignettingDitherWithTime();
        cv::setNumThreads(threadsBefore_);
    }

    // The panorama of the shot (vignetting on, multiband on).
    static cv::Mat stitchShot() {
        StitchRun run;
        pwtest::stitch(run, shot_->folder());
        EXPECT_EQ(run.result, kStitchOk);
        return run.out;
    }

    static StitchWorkFolder* shot_;
    const int threadsBefore_ = cv::getNumThreads();
};
StitchWorkFolder* StitchRepeat::shot_ = nullptr;

bool identical(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Other picture work of the library in the same process: the six-picture
// spherical stitch and a second-generation exposure fusion.
void otherPictureWork() {
    const sixtest::ShotSize& size = sixtest::kSmallShot;
    sixtest::SixShot six(size, sixtest::smoothScene(size));
    EXPECT_EQ(six.stitch(), 0);
    cv::Mat normal(120, 160, CV_8UC3), dark;
    cv::randu(normal, cv::Scalar::all(0), cv::Scalar::all(256));
    normal.convertTo(dark, CV_8UC3, 0.25);
    hdrtest::RawFrames files({normal, dark});
    HDRParameters_v20 request;
    request.paths = files.table();
    request.frameSize = normal.size();
    cv::Mat fused;
    EXPECT_EQ(HDR_Process_v20(&request, fused, nullptr), 0);
}

TEST_F(StitchRepeat, SameShotTwiceAroundOtherPictureWorkIsByteIdentical) {
    const cv::Mat first = stitchShot();
    otherPictureWork();
    const cv::Mat second = stitchShot();
    EXPECT_TRUE(identical(first, second));
}

TEST_F(StitchRepeat, OneTwoAndEightOpenCvThreadsGiveOnePanorama) {
    cv::setNumThreads(1);
    const cv::Mat single = stitchShot();
    for (int threads : {2, 8}) {
        cv::setNumThreads(threads);
        EXPECT_TRUE(identical(stitchShot(), single)) << threads << " threads";
    }
}

// The seed is what made stitches differ: another seed moves pixels.
TEST_F(StitchRepeat, AnotherDitherSeedChangesThePanorama) {
    const cv::Mat first = stitchShot();
    fixVignettingDitherSeed(kDitherSeed + 1);
    EXPECT_FALSE(identical(stitchShot(), first));
}

}  // namespace
