// Stage-by-stage fidelity of the exposure stitch at the camera's size
// (4032 x 3024 lossless lens pictures, exact calibration), the thin lines
// through the seam warps, and where the seam flow's displacements come from.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "blending/OpticalFlowWarp.h"
#include "imagecore/sphere_remap.h"
#include "stitch_fidelity.h"

namespace {

using pwtest::kRealShot;
using pwtest::StitchWorkFolder;

constexpr int kLossless = 0;

// The stitch's PSNR at every stage as measured when the stage table was
// made, less 0.4 dB: a stage that loses half a decibel more fails.
TEST(StitchFidelityFullSize, EveryStageKeepsItsDetail) {
    const std::vector<pwtest::StageFloor> kFloors = {{"lens remap", 35.02},  {"seam warps", 31.65},
                                                     {"strip joins", 33.71}, {"band resize", 33.05},
                                                     {"cap join", 32.88},    {"finishing", 24.37}};
    const StitchWorkFolder work(kRealShot, pwtest::ShotOptions(), kLossless);
    const pwtest::FidelityRun run = pwtest::measureStitch(work);
    pwtest::expectStagesAtLeast(run.stages, kFloors);
}

class StitchFidelityLines : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        work_ = new StitchWorkFolder(kRealShot, pwtest::ShotOptions(), kLossless,
                                     pwtest::thinLinesAcrossSeams(kRealShot.sceneWidth));
    }
    static void TearDownTestSuite() {
        delete work_;
        work_ = nullptr;
    }
    static std::vector<pwtest::SeamLineShift> lineShifts(pwtest::SeamFlow flow) {
        pwtest::FidelityRequest request;
        request.flow = flow;
        request.stages = false;
        const std::vector<pwtest::SeamLineShift> shifts = pwtest::measureStitch(*work_, request).lineShifts;
        pwtest::printLineShifts(shifts);
        return shifts;
    }
    static StitchWorkFolder* work_;
};
StitchWorkFolder* StitchFidelityLines::work_ = nullptr;

// Without flow the seams are cross-fades of the two lenses as the
// calibration places them: the geometry, the cuts and the warp itself move
// no line.
TEST_F(StitchFidelityLines, SeamsWithoutFlowMoveNoThinLineByAPixel) {
    const std::vector<pwtest::SeamLineShift> shifts = lineShifts(pwtest::SeamFlow::kNone);
    ASSERT_EQ(shifts.size(), 4u);
    for (size_t j = 0; j < shifts.size(); ++j) {
        EXPECT_LE(shifts[j].verticalMax, 1.0) << "seam " << j;
        EXPECT_LE(shifts[j].horizontalMax, 1.0) << "seam " << j;
    }
}

// With the estimated flow, lines near the ends of the blended band move by
// up to about 1.6 px (measured 1.10 to 1.60, 99th percentile 1.00 to 1.45):
// the flow estimator itself puts those displacements there (see the next
// test). Bounds at the measured figures, so that a worse flow shows.
TEST_F(StitchFidelityLines, EstimatedSeamFlowMovesThinLinesByLessThanTwoPixels) {
    const std::vector<pwtest::SeamLineShift> shifts = lineShifts(pwtest::SeamFlow::kEstimated);
    ASSERT_EQ(shifts.size(), 4u);
    for (size_t j = 0; j < shifts.size(); ++j) {
        EXPECT_LE(shifts[j].verticalMax, 2.0) << "seam " << j;
        EXPECT_LE(shifts[j].verticalP99, 1.6) << "seam " << j;
        EXPECT_LE(shifts[j].horizontalP99, 0.5) << "seam " << j;
    }
}

// Percentiles of the horizontal flow over the overlap columns of a strip
// flow, rows between the caps.
struct FlowPercentiles {
    float p1, p10, median, p90, p99;
};
FlowPercentiles overlapFlow(const cv::Mat& flow, const SeamGeometry& g) {
    const cv::Mat overlap = flow(cv::Rect(g.ext, flow.rows / 6, g.w3, flow.rows * 2 / 3));
    std::vector<cv::Mat> parts;
    cv::split(overlap, parts);
    cv::Mat sorted = parts[0].clone().reshape(1, 1);
    cv::sort(sorted, sorted, cv::SORT_ASCENDING);
    const int n = sorted.cols;
    const auto at = [&](int i) { return sorted.at<float>(std::min(i, n - 1)); };
    return {at(n / 100), at(n / 10), at(n / 2), at(n * 9 / 10), at(n * 99 / 100)};
}

// Where the displacements come from. With exact calibration the right lens
// of every seam shows the left lens's content 0.48 columns further on (the
// seam positions are whole columns), so the true flow is about +0.5 px
// everywhere. The seam strips as the warp builds them hold picture only
// where their lens supplies it and black beyond the overlap; the estimator
// compares image gradients, and the edge of that black pulls the flow of
// weakly textured areas near it by several pixels. Given strips filled
// with their lenses' pictures across their whole width, the same estimator
// finds the true flow.
TEST_F(StitchFidelityLines, SeamFlowDisplacementsComeFromTheStripEdges) {
    const pwtest::StitchLayout layout(work_->shot());
    fisheyeC_t record = work_->shot().lens;
    pwtest::LenPara para = work_->shot().lenPara;
    cv::Mat map;
    openFisheyeC_Non180_Forremap(&record, para.data(), work_->shot().halfFovDeg, &map, kRemapBuild);
    cv::Mat bands[4];
    for (int k = 0; k < 4; ++k) {
        LensBandRemap(map).remap(work_->turnedLensPicture(k), bands[k]);
    }
    const int w2 = layout.seamMargin(), w3 = layout.seamBand(), reach = w3 / 2 + w2;
    for (int j = 0; j < 4; ++j) {
        const cv::Mat& left = bands[j];
        const cv::Mat& right = bands[(j + 1) % 4];
        const SeamPair seam = layout.seam(j);
        const SeamGeometry g = seamGeometry(left.rows, w2, w3);
        cv::Mat leftStrip, rightStrip, flow;
        buildSeamStrips(left.colRange(seam.first - reach, seam.first - reach + w2 + w3),
                        right.colRange(seam.second - w3 / 2, seam.second - w3 / 2 + w2 + w3), g, leftStrip, rightStrip);
        computeOpticalFlow_simplify(rightStrip, leftStrip, flow, DIRECTION_DOWN, 1, 1);
        const FlowPercentiles cut = overlapFlow(flow, g);
        const int leftStart = seam.first - reach + g.stripStart, rightStart = seam.second - reach + g.stripStart;
        cv::cvtColor(left.colRange(leftStart, leftStart + g.stripWidth), leftStrip, cv::COLOR_BGR2BGRA);
        cv::cvtColor(right.colRange(rightStart, rightStart + g.stripWidth), rightStrip, cv::COLOR_BGR2BGRA);
        computeOpticalFlow_simplify(rightStrip, leftStrip, flow, DIRECTION_DOWN, 1, 1);
        const FlowPercentiles filled = overlapFlow(flow, g);
        std::printf(
            "seam %d flow dx, strips as cut: %.2f %.2f %.2f %.2f %.2f; filled: %.2f %.2f %.2f %.2f %.2f "
            "(1st, 10th, 50th, 90th, 99th percentile)\n",
            j, cut.p1, cut.p10, cut.median, cut.p90, cut.p99, filled.p1, filled.p10, filled.median, filled.p90,
            filled.p99);
        EXPECT_GE(filled.p1, 0.0) << "seam " << j;
        EXPECT_LE(filled.p99, 1.0) << "seam " << j;
        EXPECT_NEAR(filled.median, 0.48, 0.2) << "seam " << j;
    }
}

}  // namespace
