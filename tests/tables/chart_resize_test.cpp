// Bilinear charts for another source size or output size: the re-encoding
// of positions, the no-source rules and a smooth scene rendered through a
// chart and through its half-width form.
#include "tables/chart_resize.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>

#include "chart_fixtures.h"
#include "testsupport/synthetic_scene.h"

namespace {

using charttest::BilinearChart;

TEST(ChartBuildResize, InputResizeScalesAndReencodesEachPosition) {
    BilinearChart src(4000, 3000, 4, 1), dst(2000, 1500, 4, 1);
    src.set(0, 0, 101, 300, 0, 0);     // (101, 300) -> (50.5, 150)
    src.set(0, 1, 3999, 10, 0, 0);     // beyond the new source's inner range
    src.set(0, 2, 1000, 1000, 15, 9);  // (1001, 1000.6) -> (500.5, 500.3)
    dst.set(0, 3, 7, 7, 3, 3);         // no source in src: overwritten
    ASSERT_TRUE(ResizeBilinearChart_inRe(&src.chart, &dst.chart));
    EXPECT_EQ(dst.at(0, 0).x, 50);
    EXPECT_EQ(dst.at(0, 0).y, 150);
    EXPECT_EQ(dst.at(0, 0).weight, PutInterger2Byte(7, 0));
    EXPECT_EQ(dst.at(0, 1).x, -1);
    EXPECT_EQ(dst.at(0, 1).weight, 0);
    EXPECT_EQ(dst.at(0, 2).x, 500);
    EXPECT_EQ(dst.at(0, 2).y, 500);
    EXPECT_EQ(dst.at(0, 2).weight, PutInterger2Byte(7, 4));
    EXPECT_EQ(dst.at(0, 3).x, -1);
    EXPECT_EQ(dst.at(0, 3).y, -1);
    // Charts of different output sizes are refused, the destination kept.
    BilinearChart wider(2000, 1500, 5, 1);
    wider.set(0, 0, 9, 9, 1, 1);
    EXPECT_FALSE(ResizeBilinearChart_inRe(&src.chart, &wider.chart));
    EXPECT_EQ(wider.at(0, 0).x, 9);
}

// Entry (r, c) of the half-height, half-width chart reads the four entries
// around (2r, 2c) clamped into [1, size - 2]; one of them without source
// makes it sourceless.
TEST(ChartBuildResize, OutputResizeInterpolatesFourNeighboursAndNeedsAllOfThem) {
    BilinearChart src(200, 100, 8, 6), dst(200, 100, 4, 3);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) src.set(r, c, 10 + 3 * c, 20 + 2 * r, 5, 0);
    src.set(4, 5, -1, -1, 0, 0);
    ASSERT_TRUE(ResizeBilinearChart_outRe(&src.chart, &dst.chart));
    // Row 1 samples rows 2..3; column 1 samples columns 2..3 at t = 0.
    float x, y;
    ConvertInt16_2_uint8_tFloat(dst.at(1, 1), &x, &y);
    EXPECT_NEAR(x, 10 + 6 + 5 / 15.0, 1.01 / 15);
    EXPECT_NEAR(y, 24, 1.01 / 15);
    // Column 0 is clamped to column 1, row 0 to row 1.
    ConvertInt16_2_uint8_tFloat(dst.at(0, 0), &x, &y);
    EXPECT_NEAR(x, 13 + 5 / 15.0, 1.01 / 15);
    EXPECT_NEAR(y, 22, 1.01 / 15);
    // Row 2 samples rows 4 and 5, column 2 columns 4 and 5: (4, 5) has none.
    EXPECT_EQ(dst.at(2, 2).x, -1);
    EXPECT_EQ(dst.at(2, 2).weight, 0);
    EXPECT_NE(dst.at(2, 1).x, -1);
    // A source too small to interpolate in, or another source size: refused.
    BilinearChart tiny(200, 100, 2, 6), other(300, 100, 4, 3);
    EXPECT_FALSE(ResizeBilinearChart_outRe(&tiny.chart, &dst.chart));
    EXPECT_FALSE(ResizeBilinearChart_outRe(&src.chart, &other.chart));
}

// A smooth scene rendered through a chart and area-reduced to half width,
// against the scene rendered through the chart resized to half width.
TEST(ChartBuildResize, HalfWidthChartRendersTheAreaReducedPicture) {
    pwtest::SceneOptions options;
    options.width = 640;
    options.height = 360;
    options.detailPeriod = 24;
    options.blurSigma = 2.0;
    cv::Mat scene = pwtest::makeEquirectScene(options);
    const int w = 400, h = 240;
    BilinearChart full(640, 360, w, h), half(640, 360, w / 2, h);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double sx = 20 + c * 1.45 + 6 * std::sin(r * 0.02), sy = 15 + r * 1.3 + 4 * std::cos(c * 0.015);
            const int x = static_cast<int>(sx), y = static_cast<int>(sy);
            full.set(r, c, x, y, static_cast<int>((sx - x) * 15), static_cast<int>((sy - y) * 15));
        }
    ASSERT_TRUE(ResizeBilinearChart_outRe(&full.chart, &half.chart));
    charttest::RemapSettings settings(1, 0);
    cv::Mat throughFull(h, w, CV_8UC3, cv::Scalar::all(0)), throughHalf(h, w / 2, CV_8UC3, cv::Scalar::all(0));
    Get_Part_Img_Multi_bilinear(&full.chart, scene.data, static_cast<int>(scene.step), ReldRect{0, 0, w, h},
                                throughFull.data, static_cast<int>(throughFull.step), ReldRect{0, 0, 0, 0}, 1, 1, 1, 0);
    Get_Part_Img_Multi_bilinear(&half.chart, scene.data, static_cast<int>(scene.step), ReldRect{0, 0, w / 2, h},
                                throughHalf.data, static_cast<int>(throughHalf.step), ReldRect{0, 0, 0, 0}, 1, 1, 1, 0);
    cv::Mat reduced;
    cv::resize(throughFull, reduced, throughHalf.size(), 0, 0, cv::INTER_AREA);
    EXPECT_GE(cv::PSNR(reduced, throughHalf), 35);
}

}  // namespace
