// Brightness adjusters: the spread against OpenCV's, each adjuster against
// its formula computed here sample by sample, the flat band, the bytes
// outside the block left alone.
#include "stitchers/brightness_adjust.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A 40 x 30 block inside a 64-byte-stride plane of random samples; the
// bytes right of the block and below it must never change.
struct Plane {
    static constexpr int kStride = 64, kRows = 34, kWidth = 40, kHeight = 30;
    cv::Mat whole = cv::Mat(kRows, kStride, CV_8U);
    Plane() { cv::randu(whole, 0, 256); }
    unsigned char* block() { return whole.data; }
    cv::Mat blockView() const { return whole(cv::Rect(0, 0, kWidth, kHeight)); }
};

// Runs adjust on the block and checks every sample against expected(v)
// computed from the original sample, and that nothing outside changed.
void expectSampleMap(const std::function<void(Plane&)>& adjust, const std::function<int(int)>& expected) {
    Plane plane;
    const cv::Mat before = plane.whole.clone();
    adjust(plane);
    for (int y = 0; y < Plane::kRows; ++y)
        for (int x = 0; x < Plane::kStride; ++x) {
            const int v = before.at<uint8_t>(y, x);
            const bool inside = x < Plane::kWidth && y < Plane::kHeight;
            ASSERT_EQ(plane.whole.at<uint8_t>(y, x), inside ? expected(v) : v) << "at " << x << "," << y;
        }
}

int clamp255(double v) { return static_cast<int>(std::clamp(v, 0.0, 255.0)); }

TEST(CylinderPanoBrightness, SpreadAboutTheBlockMeanIsOpenCvs) {
    Plane plane;
    cv::Scalar mean, sd;
    cv::meanStdDev(plane.blockView(), mean, sd);
    const int m = static_cast<int>(std::lround(mean[0]));
    // About the rounded mean the spread grows by the rounding only.
    const double expected = std::sqrt(sd[0] * sd[0] + (m - mean[0]) * (m - mean[0]));
    EXPECT_EQ(getStdYuv(plane.block(), Plane::kWidth, Plane::kHeight, Plane::kStride, m), static_cast<int>(expected));
}

TEST(CylinderPanoBrightness, SpreadOfAFlatBlockIsItsDistanceFromTheMean) {
    cv::Mat flat(8, 8, CV_8U, cv::Scalar(100));
    EXPECT_EQ(getStdYuv(flat.data, 8, 8, 8, 100), 0);
    EXPECT_EQ(getStdYuv(flat.data, 8, 8, 8, 37), 63);
    EXPECT_EQ(getStdYuv(flat.data, 0, 8, 8, 37), 0);
}

TEST(CylinderPanoBrightness, OffsetClampsBothWays) {
    for (int delta : {-300, -40, 0, 17, 300}) {
        SCOPED_TRACE(delta);
        expectSampleMap([&](Plane& p) { AdjustYuv(p.block(), Plane::kWidth, Plane::kHeight, Plane::kStride, delta); },
                        [&](int v) { return clamp255(v - delta); });
    }
}

TEST(CylinderPanoBrightness, MeanAndSpreadMapping) {
    struct Case {
        int meanFrom, stdFrom, meanTo, stdTo;
    };
    for (const Case c : {Case{120, 30, 100, 20}, Case{80, 10, 140, 45}, Case{128, 7, 128, 7}}) {
        SCOPED_TRACE(c.meanFrom);
        expectSampleMap(
            [&](Plane& p) {
                AdjustYuv_std(p.block(), Plane::kWidth, Plane::kHeight, Plane::kStride, c.meanFrom, c.stdFrom, c.meanTo,
                              c.stdTo);
            },
            [&](int v) { return clamp255(static_cast<double>((v - c.meanFrom) * c.stdTo) / c.stdFrom + c.meanTo); });
    }
}

TEST(CylinderPanoBrightness, MeanAndSpreadMappingLeavesAFlatBandUnchanged) {
    expectSampleMap(
        [](Plane& p) { AdjustYuv_std(p.block(), Plane::kWidth, Plane::kHeight, Plane::kStride, 90, 0, 120, 15); },
        [](int v) { return v; });
}

TEST(CylinderPanoBrightness, GainStopsAtStudioWhite) {
    for (float factor : {0.5f, 0.93f, 1.0f, 1.2f}) {
        SCOPED_TRACE(factor);
        expectSampleMap(
            [&](Plane& p) { AdjustYuv_Multi(p.block(), Plane::kWidth, Plane::kHeight, Plane::kStride, factor); },
            [&](int v) {
                if (v >= 230) return 235;
                return std::min(static_cast<int>(static_cast<float>(v) * factor), 235);
            });
    }
}

}  // namespace
