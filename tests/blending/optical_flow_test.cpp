// Flow quality of the seam estimator on seam pairs with known sub-pixel shifts.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blending/OpticalFlowWarp.h"
#include "blending/flow_estimator_stages.h"
#include "test_pictures.h"
#include "testsupport/serial_opencv_under_tsan.h"

namespace {

struct ShiftCase {
    float dx, dy;
};

class FlowQuality : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(FlowQuality, RecoversShiftAndWarpAlignsOverlap) {
    const ShiftCase shift = GetParam();
    const int rows = 400, w2 = 60, w3 = 60;
    const SeamPair pair = makeSeamPair(rows, w2, w3, shift.dx, shift.dy, 1234);
    const SeamGeometry g = seamGeometry(rows, w2, w3);

    cv::Mat leftStrip, rightStrip, flow;
    buildSeamStrips(pair.left, pair.right, g, leftStrip, rightStrip);
    computeOpticalFlow_simplify(rightStrip, leftStrip, flow, DIRECTION_DOWN, 1, 1);
    ASSERT_EQ(flow.size(), cv::Size(g.stripWidth, rows));

    std::vector<double> errors;
    for (int y = 10; y < rows - 10; ++y)
        for (int x = g.ext; x < g.ext + w3; ++x) {
            const cv::Vec2f f = flow.at<cv::Vec2f>(y, x);
            errors.push_back(std::hypot(f[0] - shift.dx, f[1] - shift.dy));
        }
    EXPECT_LT(median(errors), 0.5) << "shift " << shift.dx << ", " << shift.dy;

    cv::Mat l = pair.left.clone(), r = pair.right.clone(), out, leftOut, rightOut;
    ASSERT_EQ(OpticalFlowWarp_simple(&l, &r, w2, w3, &out, false, 0, FLOW_COMPUTE, nullptr, false, false, &leftOut,
                                     &rightOut),
              SEAMWARP_OK);
    const double warped = overlapMismatch(leftOut, rightOut, w2, w3);
    l = pair.left.clone();
    r = pair.right.clone();
    ReleaseGL_resources(nullptr);  // slot 0 empty: reading it gives the zero flow
    ASSERT_EQ(OpticalFlowWarp_simple(&l, &r, w2, w3, &out, false, 0, FLOW_READ_SAVED, nullptr, false, false, &leftOut,
                                     &rightOut),
              SEAMWARP_OK);
    const double unwarped = overlapMismatch(leftOut, rightOut, w2, w3);
    if (shift.dx != 0.f || shift.dy != 0.f)
        EXPECT_LT(warped, unwarped);
    else
        EXPECT_LE(warped, unwarped + 0.5);
    std::printf("shift (%.1f, %.1f): median error %.3f px, mismatch warped %.2f zero-flow %.2f\n", shift.dx, shift.dy,
                median(errors), warped, unwarped);
}

// Two stripes per sweep: the rows next to the other stripe take their
// candidates from the flow as it stood before the sweep, so the result is
// the same on every run and as good as with one stripe.
TEST(FlowStripes, TwoStripesAreRepeatableAndAccurate) {
    const int rows = 301, w2 = 50, w3 = 50;  // odd reduced height: stripes of unequal size
    const SeamPair pair = makeSeamPair(rows, w2, w3, 2.f, 1.f, 99);
    const SeamGeometry g = seamGeometry(rows, w2, w3);
    std::vector<cv::Mat> flows;
    for (int run = 0; run < 3; ++run) {
        cv::Mat leftStrip, rightStrip, flow;
        buildSeamStrips(pair.left, pair.right, g, leftStrip, rightStrip);
        computeOpticalFlow_simplify(rightStrip, leftStrip, flow, DIRECTION_DOWN, 0, 2);
        EXPECT_FALSE(leftStrip.empty());  // releaseInputs 0 keeps the inputs
        flows.push_back(flow);
    }
    EXPECT_EQ(cv::norm(flows[0], flows[1], cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(flows[0], flows[2], cv::NORM_INF), 0);
    std::vector<double> errors;
    for (int y = 10; y < rows - 10; ++y)
        for (int x = g.ext; x < g.ext + w3; ++x) {
            const cv::Vec2f f = flows[0].at<cv::Vec2f>(y, x);
            errors.push_back(std::hypot(f[0] - 2.f, f[1] - 1.f));
        }
    EXPECT_LT(median(errors), 0.5);
}

// A one-stripe sweep shared by several workers as a wavefront gives the
// flow of a single worker, bit for bit.
TEST(FlowWavefront, WorkerCountDoesNotChangeTheFlow) {
    const LevelImages level = shiftedLevel(240, 90);
    const std::vector<cv::Mat> flows = refinedWithWorkers(level, 1, {1, 2, 3, 4});
    for (size_t i = 1; i < flows.size(); ++i) EXPECT_EQ(cv::norm(flows[0], flows[i], cv::NORM_INF), 0) << i + 1;
}

TEST(FlowEdges, TinyOrEmptyPicturesGiveZeroFlowOfTheInputSize) {
    struct Case {
        int rows, cols, alpha;
    };
    // A reduced side below 2 pixels, and pictures without any content.
    for (const Case& c : {Case{3, 40, 255}, Case{40, 3, 255}, Case{1, 1, 255}, Case{60, 80, 0}}) {
        cv::Mat i0(c.rows, c.cols, CV_8UC4, cv::Scalar(10, 200, 30, c.alpha));
        cv::Mat i1(c.rows, c.cols, CV_8UC4, cv::Scalar(90, 20, 130, c.alpha));
        cv::randu(i0, 0, 255);
        cv::Mat flow;
        i0.forEach<cv::Vec4b>([&c](cv::Vec4b& p, const int*) { p[3] = static_cast<uchar>(c.alpha); });
        computeOpticalFlow_simplify(i0, i1, flow, DIRECTION_DOWN, 1, 1);
        EXPECT_TRUE(i0.empty() && i1.empty());
        ASSERT_EQ(flow.size(), cv::Size(c.cols, c.rows));
        ASSERT_EQ(flow.type(), CV_32FC2);
        EXPECT_EQ(cv::norm(flow, cv::NORM_INF), 0) << c.rows << "x" << c.cols;
    }
}

TEST(FlowPyramid, LevelsShrinkByNineTenthsDownToSidesAbove24) {
    const std::vector<cv::Mat> pyramid = buildPyramid(cv::Mat::zeros(100, 100, CV_32F));
    std::vector<int> sides;
    for (const cv::Mat& level : pyramid) sides.push_back(level.cols);
    EXPECT_EQ(sides, (std::vector<int>{100, 90, 81, 73, 66, 59, 53, 48, 43, 39, 35, 32, 29, 26}));
    EXPECT_EQ(buildPyramid(cv::Mat::zeros(27, 200, CV_32F)).size(), 1u);
}

// Each level is the bilinear reduction of the one above it, and the levels
// are pictures of their own: writing one leaves the others as they were.
TEST(FlowPyramid, LevelsAreReductionsAndDoNotOverlap) {
    cv::Mat image(120, 70, CV_32F);
    cv::randu(image, 0.f, 1.f);
    std::vector<cv::Mat> pyramid = buildPyramid(image);
    ASSERT_GT(pyramid.size(), 3u);
    for (size_t l = 1; l < pyramid.size(); ++l) {
        cv::Mat expected;
        cv::resize(pyramid[l - 1], expected, pyramid[l].size(), 0, 0, cv::INTER_LINEAR);
        EXPECT_EQ(cv::norm(pyramid[l], expected, cv::NORM_INF), 0) << l;
    }
    for (size_t l = 0; l < pyramid.size(); ++l) pyramid[l].setTo(static_cast<float>(l));
    for (size_t l = 0; l < pyramid.size(); ++l) {
        double low = 0, high = 0;
        cv::minMaxLoc(pyramid[l], &low, &high);
        EXPECT_EQ(low, static_cast<double>(l));
        EXPECT_EQ(high, static_cast<double>(l));
    }
}

INSTANTIATE_TEST_SUITE_P(KnownShifts, FlowQuality,
                         ::testing::Values(ShiftCase{0.f, 0.f}, ShiftCase{1.5f, 0.f}, ShiftCase{3.f, 0.f},
                                           ShiftCase{1.5f, 1.5f}, ShiftCase{3.f, -1.5f}, ShiftCase{-3.f, 1.5f},
                                           ShiftCase{6.f, 0.f}, ShiftCase{-6.5f, 2.f}));

}  // namespace

// The refinement of a whole pyramid keeps every level's temporaries in one
// workspace of the flow: it gives bit for bit the flow of refining level by
// level with pictures of their own, also when it runs again on the pages a
// first run left behind.
TEST(FlowWorkspace, WholeRefinementEqualsRefiningLevelByLevel) {
    const LevelImages level = shiftedLevel(150, 110);
    constexpr int kStripes = 2;
    cv::Mat expected;
    {
        FlowPyramids p = flowPyramids(level.G0, level.G1, level.A0, level.A1);
        for (int l = static_cast<int>(p.G0.size()) - 1; l >= 0; --l) {
            refineFlowLevel(p.G0[l], p.G1[l], p.A0[l], p.A1[l], expected, DIRECTION_DOWN, kStripes, 0);
            if (l == 0) break;
            cv::Mat enlarged;
            cv::resize(expected, enlarged, p.G0[l - 1].size(), 0, 0, cv::INTER_LINEAR);
            enlarged.convertTo(expected, CV_32FC2, 1.0f / 0.9f);
        }
    }
    for (int run = 0; run < 2; ++run) {
        FlowPyramids p = flowPyramids(level.G0, level.G1, level.A0, level.A1);
        ASSERT_GT(p.G0.size(), 3u);
        const cv::Mat flow = refineFromCoarsest(p, DIRECTION_DOWN, kStripes, AfterLevel());
        ASSERT_EQ(flow.size(), level.G0.size());
        EXPECT_EQ(cv::norm(flow, expected, cv::NORM_INF), 0) << run;
    }
}
