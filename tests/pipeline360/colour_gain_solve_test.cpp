// Gain solves, chain equalisation, gain tables and the gain-pair search.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>

#include "pipeline360/exposure_gain_solve.h"
#include "pipeline360/pipeline360_api.h"

namespace {

// A ring of cameras seen through pairs of facing regions: pair i lies
// between camera i (region 2i) and camera i + 1 (region 2i + 1).
struct GainRing {
    std::vector<unsigned char> regionCamera;
    std::vector<float> means;
};

// Region means of a scene of one brightness per seam, seen by cameras
// whose pictures are scaled by 1 / gains: the gains bring them back.
GainRing ringSeenThroughGains(const std::vector<double>& gains) {
    GainRing ring;
    const int m = static_cast<int>(gains.size());
    for (int i = 0; i < m; ++i) {
        const int left = i;
        const int right = (i + 1) % m;
        const double scene = 80.0 + 20.0 * i;
        ring.regionCamera.push_back(static_cast<unsigned char>(left));
        ring.regionCamera.push_back(static_cast<unsigned char>(right));
        ring.means.push_back(static_cast<float>(scene / gains[left]));
        ring.means.push_back(static_cast<float>(scene / gains[right]));
    }
    return ring;
}

// The pair rows of a ring, built independently of the library, with
// rowCount rows (extra rows zero).
cv::Mat pairRows(const GainRing& ring, int cameraCount, int rowCount) {
    cv::Mat a = cv::Mat::zeros(rowCount, cameraCount, CV_64F);
    for (size_t i = 0; i < ring.regionCamera.size() / 2; ++i) {
        a.at<double>(static_cast<int>(i), ring.regionCamera[2 * i]) = ring.means[2 * i];
        a.at<double>(static_cast<int>(i), ring.regionCamera[2 * i + 1]) = -ring.means[2 * i + 1];
    }
    return a;
}

TEST(ColourGainsSolve, RatiosOfTheSolvedGainsAreTheCameraGains) {
    const std::vector<double> gains = {1.0, 1.2, 0.8, 1.1, 0.9};
    GainRing ring = ringSeenThroughGains(gains);
    std::vector<double> solved(gains.size(), 0.0);
    lowe_color_2(ring.means.data(), ring.regionCamera, static_cast<int>(gains.size()), solved.data());
    for (size_t k = 1; k < gains.size(); ++k)
        EXPECT_NEAR(solved[k] / solved[0], gains[k] / gains[0], 1e-3) << "camera " << k;
}

TEST(ColourGainsSolve, EqualsOpenCvSvdOfThePairRows) {
    const std::vector<double> gains = {1.0, 0.7, 1.3, 1.05};
    GainRing ring = ringSeenThroughGains(gains);
    const int m = static_cast<int>(gains.size());
    const int pairs = m;
    cv::Mat a = pairRows(ring, m, pairs + 1);
    cv::Mat b = cv::Mat::zeros(pairs + 1, 1, CV_64F);
    for (int i = 0; i < pairs; ++i) b.at<double>(i) = 0.1 + 0.0001 * i;
    a.row(pairs).setTo(0.9999);
    b.at<double>(pairs) = m - 0.0001;
    cv::Mat expected;
    cv::solve(a, b, expected, cv::DECOMP_SVD);
    std::vector<double> solved(m, 0.0);
    lowe_color_2(ring.means.data(), ring.regionCamera, m, solved.data());
    for (int k = 0; k < m; ++k) EXPECT_NEAR(solved[k], expected.at<double>(k), 1e-9) << "camera " << k;
}

TEST(ColourGainsSolve, WithoutTheSumRowEachPairAsksAPowerOfATenth) {
    const std::vector<double> gains = {1.0, 1.2, 0.9};
    GainRing ring = ringSeenThroughGains(gains);
    const cv::Mat a = pairRows(ring, 3, 3);
    const cv::Mat b = (cv::Mat_<double>(3, 1) << 0.1, 0.01, 0.001);
    cv::Mat expected;
    cv::solve(a, b, expected, cv::DECOMP_SVD);
    std::vector<double> solved(3, 0.0);
    lowe_color_1(ring.means.data(), ring.regionCamera, 3, solved.data());
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved[k], expected.at<double>(k), 1e-9) << "camera " << k;
}

TEST(ColourGainsSolve, FewerPairsThanCamerasStillSolve) {
    // One pair of cameras 0 and 1 among three: camera 2 only meets the sum row.
    std::vector<unsigned char> regionCamera = {0, 1};
    float means[2] = {100.0f, 100.0f};
    std::vector<double> solved(3, 7.0);
    lowe_color_2(means, regionCamera, 3, solved.data());
    const cv::Mat a = (cv::Mat_<double>(3, 3) << 100, -100, 0, 0.9999, 0.9999, 0.9999, 0, 0, 0);
    const cv::Mat b = (cv::Mat_<double>(3, 1) << 0.1, 3 - 0.0001, 0);
    cv::Mat expected;
    cv::solve(a, b, expected, cv::DECOMP_SVD);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(solved[k], expected.at<double>(k), 1e-9) << "camera " << k;
    EXPECT_NEAR(solved[0] - solved[1], 0.001, 1e-9);
}

TEST(ColourGainsSolve, RegionCameraOutsideTheCountLeavesGainsUntouched) {
    GainRing ring = ringSeenThroughGains({1.0, 1.1, 0.9});
    ring.regionCamera[3] = 3;
    std::vector<double> solved(3, 7.0);
    lowe_color_2(ring.means.data(), ring.regionCamera, 3, solved.data());
    EXPECT_EQ(solved, std::vector<double>(3, 7.0));
}

TEST(ColourGainsSolve, BetaIsThePowerOneAboveN) {
    EXPECT_NEAR(beta_i(0.1, 2), 0.001, 1e-15);
    EXPECT_DOUBLE_EQ(beta_i(0.1, 0), 0.1);
    EXPECT_DOUBLE_EQ(beta_i(0.1, -3), 0.1);
    EXPECT_DOUBLE_EQ(beta_i(2.0, 3), 16.0);
}

TEST(ColourGainsChain, TwoCamerasMeetAtTheirAverage) {
    float work[2] = {100.0f, 140.0f};
    const float measured[2] = {100.0f, 140.0f};
    float gains[2] = {};
    propagateSeamGains(work, measured, 2, gains);
    EXPECT_NEAR(work[0], 120.0f, 1e-3);
    EXPECT_NEAR(work[1], 120.0f, 1e-3);
    EXPECT_NEAR(gains[0], work[0] / (0.0001f + measured[0]), 1e-6);
    EXPECT_NEAR(gains[1], work[1] / (0.0001f + measured[1]), 1e-6);
}

TEST(ColourGainsChain, EveryPairOfARowOfCamerasEndsAlike) {
    // Four cameras in a row scaled by known factors: after equalisation the
    // regions of each seam hold equal values.
    const float scale[4] = {1.0f, 0.8f, 1.25f, 0.9f};
    float measured[6];
    for (int s = 0; s < 3; ++s) {
        measured[2 * s] = 100.0f * scale[s];
        measured[2 * s + 1] = 100.0f * scale[s + 1];
    }
    float work[6];
    std::copy(measured, measured + 6, work);
    float gains[4] = {};
    propagateSeamGains(work, measured, 4, gains);
    for (int s = 0; s < 3; ++s) EXPECT_NEAR(work[2 * s], work[2 * s + 1], 1e-2) << "seam " << s;
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(gains[k] * scale[k], gains[0] * scale[0], 1e-3) << "camera " << k;
}

TEST(ColourGainsTable, GainsAreTruncatedAndClamped) {
    unsigned char table[256];
    fillGainColourTable(1.5f, table);
    EXPECT_EQ(table[200], 255);
    EXPECT_EQ(table[100], 150);
    EXPECT_EQ(table[0], 0);
    fillGainColourTable(0.004f, table);
    for (int v = 0; v < 250; ++v) ASSERT_EQ(table[v], 0) << "value " << v;
    EXPECT_EQ(table[250], 1);
    fillGainColourTable(1.0f, table);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(table[v], v);
    // Products with a fraction of a half or more are truncated, not rounded.
    fillGainColourTable(1.3f, table);
    EXPECT_EQ(table[5], 6);  // 6.5
    fillGainColourTable(0.9f, table);
    EXPECT_EQ(table[255], 229);  // 229.5
}

struct SearchCase {
    const char* name;
    int m1;
    int m2;
    float g1;
    float g2;
};

// Each optimum is where m1 g1 = m2 g2 exactly and the mismatch of any
// neighbour outweighs the prior it saves. (A first gain of 2 costs the
// start value in prior alone, so it can never win.)
const SearchCase kSearchCases[] = {
    {"low first gain, high second", 1000, 250, 0.50f, 2.00f},
    {"second gain at the top", 200, 100, 1.00f, 2.00f},
    {"second gain at the bottom", 100, 200, 1.00f, 0.50f},
    {"equal means", 120, 120, 1.00f, 1.00f},
};

TEST(ColourGainsSearch, FindsTheOptimaAtTheEndsOfTheRange) {
    for (const SearchCase& c : kSearchCases) {
        int m1[3] = {c.m1, c.m1, c.m1};
        int m2[3] = {c.m2, c.m2, c.m2};
        float g1[3] = {};
        float g2[3] = {};
        const float last = calcColorChartShun_BeiShuKeTiao(m1, m2, 100, g1, g2, 0.5f, 2.0f);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_FLOAT_EQ(g1[ch], c.g1) << c.name;
            EXPECT_FLOAT_EQ(g2[ch], c.g2) << c.name;
        }
        EXPECT_FLOAT_EQ(last, c.g2) << c.name;
    }
}

TEST(ColourGainsSearch, ABrightnessRatioAboveTwoLeavesNoChannelAtGainZero) {
    // Channel 1 cannot be matched within 0.5..2 at any cost below its start.
    int m1[3] = {1000, 0, 1000};
    int m2[3] = {250, 255, 250};
    float g1[3] = {};
    float g2[3] = {};
    calcColorChartShun_BeiShuKeTiao(m1, m2, 100, g1, g2, 0.5f, 2.0f);
    EXPECT_FLOAT_EQ(g1[1], 1.0f);
    EXPECT_FLOAT_EQ(g2[1], 1.0f);
    EXPECT_FLOAT_EQ(g1[0], 0.5f);
    EXPECT_FLOAT_EQ(g2[2], 2.0f);
}

TEST(ColourGainsSearch, CompatibilityStubReturnsItsFlag) {
    EXPECT_EQ(ProcessCylinderRTMosaic_RGB_UNION_4Thread(nullptr, nullptr, nullptr, 7), 7);
}

}  // namespace
