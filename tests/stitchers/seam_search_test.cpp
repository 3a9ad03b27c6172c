// Template search near a seam: the corner order of SearchRect, the
// corresponding points of two pictures cut from a known panorama, the
// point-count refusal, and areas clipped at the right and bottom edges.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <climits>
#include <vector>

#include "stitcher_fixtures.h"
#include "stitchers/stitchers_api.h"
#include "testsupport/synthetic_rig.h"

namespace {

using namespace stitchtest;

cv::Mat noise(int width, int height, int seed) {
    cv::Mat m(height, width, CV_8U);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

rect_t rectOf(cv::Mat& m, int x, int y, int w, int h) { return {m.data, static_cast<int32_t>(m.step), x, y, w, h}; }

TEST(CylinderPanoSearchRect, FindsAnExactCopy) {
    cv::Mat plane = noise(60, 40, 1), source = noise(7, 9, 2);
    source.copyTo(plane(cv::Rect(23, 17, 7, 9)));
    rect_t templ = rectOf(source, 0, 0, 7, 9), area = rectOf(plane, 0, 0, 54, 32);
    std::vector<short> work(63);
    int pos[2] = {-1, -1};
    EXPECT_EQ(SearchRect(&templ, &area, work.data(), pos), 0);
    EXPECT_EQ(pos[0], 23);
    EXPECT_EQ(pos[1], 17);
}

TEST(CylinderPanoSearchRect, TiesGoToTheUpperThenTheLeftCorner) {
    cv::Mat source = noise(7, 9, 2);
    std::vector<short> work(63);
    rect_t templ = rectOf(source, 0, 0, 7, 9);
    struct Case {
        cv::Point first, second, expected;
    };
    for (const Case c : {Case{{30, 5}, {3, 8}, {30, 5}},   // the upper one, though further right
                         Case{{20, 5}, {10, 5}, {10, 5}},  // same row: the left one
                         Case{{10, 20}, {40, 2}, {40, 2}}}) {
        cv::Mat plane = noise(60, 40, 3);
        source.copyTo(plane(cv::Rect(c.first.x, c.first.y, 7, 9)));
        source.copyTo(plane(cv::Rect(c.second.x, c.second.y, 7, 9)));
        rect_t area = rectOf(plane, 0, 0, 54, 32);
        int pos[2];
        EXPECT_EQ(SearchRect(&templ, &area, work.data(), pos), 0);
        EXPECT_EQ(cv::Point(pos[0], pos[1]), c.expected);
    }
    // A flat plane: every corner ties, the first one wins.
    cv::Mat flat(40, 60, CV_8U, cv::Scalar(50));
    rect_t area = rectOf(flat, 4, 6, 10, 10);
    int pos[2];
    SearchRect(&templ, &area, work.data(), pos);
    EXPECT_EQ(cv::Point(pos[0], pos[1]), cv::Point(4, 6));
    rect_t empty = rectOf(flat, 4, 6, 0, 10);
    pos[0] = pos[1] = -7;
    EXPECT_EQ(SearchRect(&templ, &empty, work.data(), pos), INT_MAX);
    EXPECT_EQ(pos[0], -7);
}

// Two neighbouring lens pictures of the synthetic rig: the right one shows
// the left one's column x at x - 128.
struct LensPair {
    pwtest::SyntheticRig rig;
    cv::Mat left, right;
    explicit LensPair(int height) {
        pwtest::RigOptions o;
        o.cameras = 3;
        o.ring = false;
        o.bandWidth = 128;
        o.overlap = 64;
        o.height = height;
        o.seed = 9;
        rig = pwtest::makeSyntheticRig(o);
        cv::cvtColor(rig.lensPictures[0], left, cv::COLOR_BGR2GRAY);
        cv::cvtColor(rig.lensPictures[1], right, cv::COLOR_BGR2GRAY);
    }
};

TEST(CylinderPanoMosaicMatch, FindsTheShiftBetweenNeighbours) {
    LensPair pair(96);
    perspectiveTrans_t element{};
    const Matrix h = translation(-128);
    ASSERT_TRUE(InitPerspectiveTrans(&element, pair.left.cols, pair.left.rows, nullptr, h.data(), 1));
    ASSERT_TRUE(CalcXishu_PerspectiveTransform(&element, nullptr));
    // The template is 3/4 of the overlap's rows high and its search area
    // 63 rows from row 0: the area is clipped at the bottom of the picture.
    int leftPos[2] = {-1, -1}, rightPos[2] = {-1, -1};
    const int energy = GetMosaicMatchPos(&element, pair.left.data, pair.left.cols, pair.left.rows,
                                         static_cast<int>(pair.left.step), leftPos, pair.right.data, pair.right.cols,
                                         pair.right.rows, static_cast<int>(pair.right.step), rightPos);
    EXPECT_EQ(energy, 0);
    EXPECT_EQ(leftPos[0] - rightPos[0], 128);
    EXPECT_EQ(leftPos[1], rightPos[1]);
    EXPECT_GE(leftPos[0] - 5, static_cast<int>(element.shift + element.overlapWidth / 2) - 8);
    releasePerspectiveTrans(&element);
}

TEST(CylinderPanoMosaicMatch, NothingToTryLeavesThePositions) {
    LensPair pair(96);
    perspectiveTrans_t element{};
    element.shift = 5000;  // the template columns lie right of the left picture
    element.overlapWidth = 40;
    element.overlapRows[1] = 96;
    int leftPos[2] = {-3, -3}, rightPos[2] = {-3, -3};
    EXPECT_EQ(GetMosaicMatchPos(&element, pair.left.data, pair.left.cols, pair.left.rows,
                                static_cast<int>(pair.left.step), leftPos, pair.right.data, pair.right.cols,
                                pair.right.rows, static_cast<int>(pair.right.step), rightPos),
              INT_MAX);
    EXPECT_EQ(leftPos[0], -3);
    EXPECT_EQ(rightPos[1], -3);
}

class CylinderPanoMosaicLine : public testing::Test {
protected:
    LensPair pair{200};
    match_t match{};
    int leftPos[2] = {-9, -9}, rightPos[2] = {-9, -9};

    void setPoints(int count, double column) {
        match.pointCount = count;
        for (int k = 0; k < count; ++k) match.points[k][2] = column + (k % 2 == 0 ? -3 : 3);
    }
    int run(int firstColumn) {
        return GetMosaicLine_x(&match, pair.left.data, pair.left.cols, pair.left.rows, static_cast<int>(pair.left.step),
                               leftPos, pair.right.data, pair.right.cols, pair.right.rows,
                               static_cast<int>(pair.right.step), rightPos, firstColumn);
    }
};

TEST_F(CylinderPanoMosaicLine, FindsTheRightTemplateInTheLeftPicture) {
    setPoints(4, 40);
    ASSERT_EQ(run(0), 0);
    // The right picture's block at (40, 30) is the left one's at (168, 30).
    EXPECT_EQ(leftPos[0], 168);
    EXPECT_EQ(leftPos[1], 30);
    EXPECT_EQ(rightPos[0], 40) << "the fine search finds nothing better than the exact match";
    EXPECT_EQ(rightPos[1], 30);
}

TEST_F(CylinderPanoMosaicLine, ThreePointsAreRefused) {
    setPoints(3, 40);
    EXPECT_EQ(run(0), -1);
    EXPECT_EQ(leftPos[0], -9);
    EXPECT_EQ(leftPos[1], -9);
    EXPECT_EQ(rightPos[0], -9);
    EXPECT_EQ(rightPos[1], -9);
}

TEST_F(CylinderPanoMosaicLine, AreasAtTheEdgesAreClipped) {
    // The fine search near column 3 would start at column -7; a search from
    // near the right edge has almost no columns left.
    setPoints(4, 3);
    EXPECT_EQ(run(0), 0);
    EXPECT_GE(rightPos[0], 0);
    setPoints(4, 40);
    EXPECT_EQ(run(pair.left.cols - 8), 0);
    EXPECT_EQ(leftPos[0], pair.left.cols - 8);
    // A template that would reach past the right picture's right edge.
    setPoints(4, pair.right.cols - 3);
    EXPECT_EQ(run(0), -1);
    EXPECT_EQ(match_imgs(nullptr, nullptr, &match, 0), 0);
}

}  // namespace
