// Position of a strip in a panorama: the difference histograms against a
// count made here, the similarity against its formula, a strip cut from a
// known panorama found at its column, the band-height limit, and strips
// at the right and bottom edges.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <vector>

#include "stitcher_fixtures.h"
#include "stitchers/stitchers_api.h"

namespace {

using namespace stitchtest;

// A smooth random texture, so that every 64-column strip looks different.
cv::Mat texture(int width, int height, int seed) {
    cv::Mat m(height, width, CV_8U);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 2.0);
    cv::normalize(m, m, 0, 255, cv::NORM_MINMAX);
    return m;
}

TEST(CylinderPanoHistogram, CountsHalvedDifferencesFromTheRoundedMean) {
    // Samples 60 .. 139 around a mean of 100 (rounded from 99.5).
    cv::Mat block(8, 10, CV_8U);
    for (int i = 0; i < 80; ++i) block.at<uint8_t>(i / 10, i % 10) = static_cast<uint8_t>(60 + i);
    std::vector<float> hist(33, -1.0f);
    GetRectHist(hist.data(), 33, block.data, 10, 8, 10);
    std::vector<float> expected(33, 0.0f);
    const int mean = 100;
    for (int v = 60; v < 140; ++v) {
        const int d = v - mean;
        if (std::abs(d) < 32) expected[16 + static_cast<int>(std::floor(d / 2.0))] += 1;
    }
    EXPECT_EQ(hist, expected);
    EXPECT_EQ(hist[32], 0.0f) << "entry 32 is never filled";
    EXPECT_EQ(hist[0], 1.0f) << "d = -32 is left out; -31 alone goes to entry 0";
}

TEST(CylinderPanoHistogram, SimilarityIsTheDivergenceOfTheNormalisedHistograms) {
    std::vector<float> p = {1, 2, 3, 4}, q = {4, 3, 2, 1};
    double expected = 0;
    for (int i = 0; i < 4; ++i) expected += (q[i] / 10.0) * std::log((q[i] / 10.0 + 1e-8) / (p[i] / 10.0 + 1e-8));
    std::vector<float> same = p;
    EXPECT_NEAR(CalculateHistSimilarity(p.data(), same.data(), 4), 0.0f, 1e-6);
    EXPECT_NEAR(CalculateHistSimilarity(p.data(), q.data(), 4), expected, 1e-6);
    EXPECT_NEAR(p[0], 0.1f, 1e-7) << "normalised in place";
    std::vector<float> empty(4, 0.0f);
    EXPECT_TRUE(std::isfinite(CalculateHistSimilarity(empty.data(), q.data(), 4)));
}

// The panorama with a 64-column strip cut from it at column truth placed
// at its right (column reference).
struct StripInPanorama {
    static constexpr int kPanoramaWidth = 600, kHeight = 160, kTruth = 217;
    static constexpr int kReference = kPanoramaWidth + 8;
    cv::Mat plane;
    StripInPanorama() {
        plane = cv::Mat::zeros(kHeight, kReference + 64, CV_8U);
        texture(kPanoramaWidth, kHeight, 5).copyTo(plane(cv::Rect(0, 0, kPanoramaWidth, kHeight)));
        plane(cv::Rect(kTruth, 0, 64, kHeight)).copyTo(plane(cv::Rect(kReference, 0, 64, kHeight)));
    }
    int find(int firstRow, int lastRow) {
        return GetPanoramaPos(plane.data, plane.cols, firstRow, lastRow, kReference, 0, kPanoramaWidth);
    }
};

TEST(CylinderPanoPosition, FindsAStripAtItsTrueColumn) {
    StripInPanorama s;
    EXPECT_EQ(s.find(0, 160), StripInPanorama::kTruth);
    EXPECT_EQ(s.find(16, 150), StripInPanorama::kTruth);
}

TEST(CylinderPanoPosition, BandsBelowEightRowsAreRefused) {
    StripInPanorama s;
    EXPECT_EQ(s.find(10, 10 + 127), -1) << "bands of 7 rows";
    EXPECT_EQ(s.find(10, 10 + 128), StripInPanorama::kTruth) << "bands of 8 rows";
    EXPECT_EQ(GetPanoramaPos(nullptr, 10, 0, 200, 0, 0, 10), -1);
    EXPECT_EQ(GetPanoramaPos(s.plane.data, s.plane.cols, 0, 160, -1, 0, 100), -1);
    EXPECT_EQ(GetPanoramaPos(s.plane.data, s.plane.cols, 0, 160, s.plane.cols, 0, 100), -1);
}

TEST(CylinderPanoPosition, FrameFormClipsRowsAndColumnsToThePicture) {
    StripInPanorama s;
    FramePtr f(allocframe(s.plane.cols, s.plane.rows, 1));
    s.plane.copyTo(lumaOf(f.get()));
    EXPECT_EQ(GetPanoramaPos2(f.get(), 0, 160, StripInPanorama::kReference, 0, StripInPanorama::kPanoramaWidth),
              StripInPanorama::kTruth);
    // Rows past the bottom are cut to the frame's rows: still 10 per band.
    EXPECT_EQ(GetPanoramaPos2(f.get(), 0, 100000, StripInPanorama::kReference, 0, StripInPanorama::kPanoramaWidth),
              StripInPanorama::kTruth);
    EXPECT_EQ(GetPanoramaPos2(nullptr, 0, 160, 0, 0, 10), -1);
}

// A reference strip reaching past the right edge is narrowed to the plane:
// its last 10 columns, all alike, match only the one place where 64 such
// columns stand side by side.
TEST(CylinderPanoPosition, ReferenceNearTheRightEdgeIsNarrowedToThePlane) {
    constexpr int kWidth = 700, kHeight = 160, kAlike = 300;
    cv::Mat plane = texture(kWidth, kHeight, 9);
    cv::Mat column(kHeight, 1, CV_8U);
    cv::RNG(3).fill(column, cv::RNG::UNIFORM, 0, 256);
    cv::Mat alike;
    cv::repeat(column, 1, 64, alike);
    alike.copyTo(plane.colRange(kAlike, kAlike + 64));
    alike.colRange(0, 10).copyTo(plane.colRange(kWidth - 10, kWidth));
    FramePtr f(allocframe(kWidth, kHeight, 1));
    plane.copyTo(lumaOf(f.get()));
    EXPECT_EQ(GetPanoramaPos2(f.get(), 0, kHeight, kWidth - 10, 0, 100000), kAlike);
}

}  // namespace
