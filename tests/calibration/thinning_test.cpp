// Skeleton thinning against OpenCV's Zhang-Suen thinning (ximgproc), its
// properties on random blobs, the pass limit and the early stop.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <functional>
#include <string>

#include "calibration/calibration_api.h"

namespace {

// 0/1 masks, drawn on a 60 x 60 canvas and kept one pixel clear of its
// border (OpenCV's thinning leaves the border pixels alone).
struct Stroke {
    const char* name;
    std::function<void(cv::Mat&)> draw;
};

const Stroke kStrokes[] = {
    {"horizontal bar", [](cv::Mat& m) { m(cv::Rect(5, 20, 40, 5)).setTo(1); }},
    {"vertical bar", [](cv::Mat& m) { m(cv::Rect(25, 3, 6, 50)).setTo(1); }},
    {"filled square", [](cv::Mat& m) { m(cv::Rect(10, 10, 21, 21)).setTo(1); }},
    {"thick L",
     [](cv::Mat& m) {
         m(cv::Rect(8, 8, 5, 40)).setTo(1);
         m(cv::Rect(8, 43, 35, 5)).setTo(1);
     }},
    {"plus",
     [](cv::Mat& m) {
         m(cv::Rect(27, 5, 5, 50)).setTo(1);
         m(cv::Rect(5, 27, 50, 5)).setTo(1);
     }},
    {"thick diagonal",
     [](cv::Mat& m) {
         cv::line(m, {8, 8}, {50, 45}, cv::Scalar(1), 4);
     }},
    {"ring",
     [](cv::Mat& m) {
         cv::circle(m, {30, 30}, 18, cv::Scalar(1), 4);
     }},
    {"disc",
     [](cv::Mat& m) {
         cv::circle(m, {30, 30}, 12, cv::Scalar(1), -1);
     }},
    {"ellipse arc",
     [](cv::Mat& m) {
         cv::ellipse(m, {30, 30}, {22, 12}, 30, 0, 250, cv::Scalar(1), 5);
     }},
};

cv::Mat strokeMask(const Stroke& stroke) {
    cv::Mat mask(60, 60, CV_8UC1, cv::Scalar(0));
    stroke.draw(mask);
    return mask;
}

cv::Mat openCvThinning(const cv::Mat& mask01) {
    cv::Mat thinned;
    cv::ximgproc::thinning(mask01 * 255, thinned, cv::ximgproc::THINNING_ZHANGSUEN);
    return thinned / 255;
}

bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(CalibImageToolsThinning, StrokesEqualOpenCvZhangSuen) {
    for (const Stroke& stroke : kStrokes) {
        const cv::Mat mask = strokeMask(stroke);
        const cv::Mat thinned = thinImage(mask, -1);
        EXPECT_TRUE(samePixels(thinned, openCvThinning(mask))) << stroke.name;
        EXPECT_LT(cv::countNonZero(thinned), cv::countNonZero(mask)) << stroke.name;
    }
}

int components8(const cv::Mat& mask01) {
    cv::Mat labels;
    return cv::connectedComponents(mask01, labels, 8, CV_32S) - 1;
}

bool holdsFull2x2Block(const cv::Mat& mask01) {
    for (int r = 0; r + 1 < mask01.rows; ++r)
        for (int c = 0; c + 1 < mask01.cols; ++c)
            if (mask01.at<uchar>(r, c) && mask01.at<uchar>(r, c + 1) && mask01.at<uchar>(r + 1, c) &&
                mask01.at<uchar>(r + 1, c + 1))
                return true;
    return false;
}

// Filled ellipses of random sizes; with apart, each is kept at least two
// pixels from the others, else thick strokes cross them.
cv::Mat randomBlobs(uint64_t seed, bool apart) {
    cv::RNG rng(seed);
    cv::Mat mask(120, 160, CV_8UC1, cv::Scalar(0));
    for (int i = rng.uniform(1, 6); i > 0; --i) {
        const cv::Point centre(rng.uniform(15, 145), rng.uniform(15, 105));
        if (!apart && rng.uniform(0, 2)) {
            cv::line(mask, centre, {rng.uniform(5, 155), rng.uniform(5, 115)}, cv::Scalar(1), rng.uniform(3, 8));
            continue;
        }
        cv::Mat blob(mask.size(), CV_8UC1, cv::Scalar(0)), grown;
        cv::ellipse(blob, centre, cv::Size(rng.uniform(3, 14), rng.uniform(3, 14)), rng.uniform(0, 180), 0, 360,
                    cv::Scalar(1), -1);
        cv::dilate(blob, grown, cv::Mat(), cv::Point(-1, -1), 2);
        if (!apart || cv::countNonZero(grown & mask) == 0) mask |= blob;
    }
    return mask;
}

void expectThinnedInsideWithItsComponents(const cv::Mat& mask, const cv::Mat& thinned) {
    ASSERT_EQ(thinned.type(), CV_8UC1);
    EXPECT_EQ(cv::countNonZero(thinned & ~mask), 0) << "pixels outside the input";
    EXPECT_EQ(cv::countNonZero(thinned > 1), 0);
    EXPECT_EQ(components8(thinned), components8(mask));
}

TEST(CalibImageToolsThinning, SeparateBlobsThinToLinesInsideThemselves) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const cv::Mat mask = randomBlobs(seed, true);
        const cv::Mat thinned = thinImage(mask, -1);
        expectThinnedInsideWithItsComponents(mask, thinned);
        EXPECT_FALSE(holdsFull2x2Block(thinned));
    }
}

// Where strokes cross, the thinning may keep a 2 x 2 block at the junction
// (OpenCV's does the same), so crossing shapes are compared with OpenCV.
TEST(CalibImageToolsThinning, CrossingShapesEqualOpenCvAndKeepTheirComponents) {
    for (uint64_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const cv::Mat mask = randomBlobs(seed, false);
        const cv::Mat thinned = thinImage(mask, -1);
        expectThinnedInsideWithItsComponents(mask, thinned);
        EXPECT_TRUE(samePixels(thinned, openCvThinning(mask)));
    }
}

TEST(CalibImageToolsThinning, OnePassPeelsOneLayerOfABlock) {
    cv::Mat mask(20, 20, CV_8UC1, cv::Scalar(0));
    mask(cv::Rect(4, 5, 10, 8)).setTo(1);
    // The first subiteration peels the bottom row, the right column and the
    // top-left corner; the second the top row, the left column and the new
    // bottom-right corner.
    cv::Mat expected(20, 20, CV_8UC1, cv::Scalar(0));
    expected(cv::Rect(5, 6, 8, 6)).setTo(1);
    expected.at<uchar>(11, 12) = 0;
    EXPECT_TRUE(samePixels(thinImage(mask, 1), expected));
    EXPECT_TRUE(samePixels(thinImage(thinImage(mask, 1), 1), thinImage(mask, 2)));
    EXPECT_FALSE(samePixels(thinImage(mask, 2), expected));
}

TEST(CalibImageToolsThinning, StopsWhenTheFirstSubiterationRemovesNothing) {
    // Nothing here may go in the first subiteration, while the second would
    // remove the pixel at row 3, column 4 (OpenCV's thinning does).
    const uchar rows[5][6] = {
        {1, 0, 0, 0, 1, 0}, {0, 1, 1, 1, 0, 0}, {0, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0}};
    cv::Mat mask(9, 10, CV_8UC1, cv::Scalar(0));
    cv::Mat(5, 6, CV_8UC1, const_cast<uchar*>(&rows[0][0])).copyTo(mask(cv::Rect(2, 2, 6, 5)));
    EXPECT_TRUE(samePixels(thinImage(mask, -1), mask));
    EXPECT_FALSE(samePixels(openCvThinning(mask), mask));
}

TEST(CalibImageToolsThinning, OtherInputTypesGiveAnEmptyResult) {
    EXPECT_TRUE(thinImage(cv::Mat(10, 10, CV_8UC3, cv::Scalar::all(1)), -1).empty());
    EXPECT_TRUE(thinImage(cv::Mat(10, 10, CV_16UC1, cv::Scalar(1)), -1).empty());
    EXPECT_TRUE(thinImage(cv::Mat(), -1).empty());
}

}  // namespace
