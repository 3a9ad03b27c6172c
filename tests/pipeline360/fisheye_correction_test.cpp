// The fisheye-correction handle: the span its open keeps, the codes of a
// missing or unusable chart, the per-pixel sum against its definition and
// against cv::remap, pictures sampled at their last column and row, and the
// record after close.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "pipeline360/pipeline360_api.h"
#include "tables/chart_records.h"
#include "testsupport/temp_dir.h"
#include "fisheye_chart_fixture.h"

namespace {

bool isCleared(const _FisheyeCorrect& fc) {
    const _FisheyeCorrect zero{};
    return std::memcmp(&fc, &zero, sizeof fc) == 0;
}

class FisheyePreviewCorrection : public ::testing::Test {
protected:
    void TearDown() override { CloseFCHandle_rr(&fc_); }

    int open(const TestChart& chart) {
        writeFirstChart(dir_.folder(), chart);
        return OpenFCHandle_rr(&fc_, dir_.folder().c_str());
    }

    // Corrects src into a dst of the handle's size filled with `fill`.
    cv::Mat correct(cv::Mat src, unsigned char fill = 0) {
        cv::Mat dst(fc_.outHeight, fc_.outWidth, CV_8UC3, cv::Scalar::all(fill));
        doFC_rr(&fc_, src.data, static_cast<int>(src.step), dst.data, static_cast<int>(dst.step));
        return dst;
    }

    pwtest::TempDir dir_;
    _FisheyeCorrect fc_{};
};

// Valid entries on columns first..last of every row (source column = chart column).
TestChart spanChart(int first, int last) {
    TestChart chart = pwtest::emptyTestChart(1200, 8, 1000, 3);
    for (int r = 0; r < chart.height; ++r)
        for (int c = first; c >= 0 && c <= last; ++c) chart.at(r, c) = {c, 1, 0, 0};
    return chart;
}

struct SpanCase {
    const char* name;
    int first, last;  // valid columns of the middle row
    int code;
    int outWidth;
};

class FisheyePreviewCorrectionSpan : public FisheyePreviewCorrection, public ::testing::WithParamInterface<SpanCase> {};

TEST_P(FisheyePreviewCorrectionSpan, KeepsTheSpanAroundTheMiddle) {
    const SpanCase& c = GetParam();
    ASSERT_EQ(open(spanChart(c.first, c.last)), c.code);
    if (c.code != 0) {
        EXPECT_EQ(fc_.outWidth, 0);
        ASSERT_NE(fc_.pChart, nullptr);  // the empty chart record, for the close
        EXPECT_EQ(fc_.pChart->entries, nullptr);
        return;
    }
    EXPECT_EQ(fc_.outWidth, c.outWidth);
    EXPECT_EQ(fc_.outHeight, 3);
    EXPECT_EQ(fc_.srcWidth, 1200);
    EXPECT_EQ(fc_.srcHeight, 8);
    const _FinalChartXiShuAndZuoBiao_t& chart = *fc_.pChart;
    EXPECT_EQ(chart.width_origin, 1200);
    EXPECT_EQ(chart.height_origin, 8);
    EXPECT_EQ(chart.width_out, c.outWidth);
    EXPECT_EQ(chart.height_out, 3);
    const int firstKept = 500 - c.outWidth / 2;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < c.outWidth; ++k)
            ASSERT_EQ(chart.entries[r * c.outWidth + k].x, firstKept + k) << "row " << r << " column " << k;
}

INSTANTIATE_TEST_SUITE_P(
    FisheyePreview, FisheyePreviewCorrectionSpan,
    ::testing::Values(SpanCase{"From100To900", 100, 900, 0, 796},        // left 100, right 899: half 399
                      SpanCase{"WholeRow", 0, 999, 0, 996},              // left 0, right 998: half 498
                      SpanCase{"From460To540", 460, 540, -123, 0},       // right 539 is not above left + 80
                      SpanCase{"LeftHalfOnly", 100, 499, -123, 0},       // no right end above the middle
                      SpanCase{"NoSource", -1, -1, -123, 0},             //
                      SpanCase{"SpanOfTwoColumns", 499, 582, -123, 0}),  // half 1: no whole group of 4 columns
    [](const ::testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

TEST_F(FisheyePreviewCorrection, MissingChartFilesGiveTheReadersCodes) {
    EXPECT_EQ(OpenFCHandle_rr(&fc_, dir_.folder().c_str()), 2221);
    pwtest::ChartFolderBuilder(dir_.folder())
        .file(pwtest::chartFileName(pwtest::TestChartForm::kBilinear, 0, false),
              pwtest::chartHeaderBytes(spanChart(0, 999)));
    EXPECT_EQ(OpenFCHandle_rr(&fc_, dir_.folder().c_str()), 2222);
    EXPECT_EQ(OpenFCHandle_rr(nullptr, dir_.folder().c_str()), 2221);
}

TEST_F(FisheyePreviewCorrection, CloseAfterAFailedOpenClearsTheRecord) {
    ASSERT_EQ(open(spanChart(460, 540)), -123);
    CloseFCHandle_rr(&fc_);
    EXPECT_TRUE(isCleared(fc_));
    CloseFCHandle_rr(&fc_);  // a second close frees nothing
    CloseFCHandle_rr(nullptr);
}

TEST_F(FisheyePreviewCorrection, OpenOnAnOpenRecordReplacesItsChart) {
    ASSERT_EQ(open(spanChart(0, 999)), 0);
    ASSERT_EQ(open(spanChart(100, 900)), 0);
    EXPECT_EQ(fc_.outWidth, 796);
}

// Every entry (c + 5, r + 2) with the same fractions; the open keeps chart
// columns 2..97.
TestChart uniformFractionChart(int xfrac, int yfrac) {
    TestChart chart = pwtest::emptyTestChart(120, 12, 100, 8);
    for (int r = 0; r < chart.height; ++r)
        for (int c = 0; c < chart.width; ++c) chart.at(r, c) = {c + 5, r + 2, xfrac, yfrac};
    return chart;
}

TEST_F(FisheyePreviewCorrection, FractionsWeighTheFourNeighbours) {
    const cv::Mat src = smoothPicture(120, 12);
    const struct {
        int xfrac, yfrac, dx, dy;  // the neighbour copied whole, when the fractions pick one
    } cases[] = {{0, 0, 0, 0}, {15, 15, 1, 1}, {15, 0, 1, 0}, {7, 3, -1, -1}};
    for (const auto& f : cases) {
        const TestChart chart = uniformFractionChart(f.xfrac, f.yfrac);
        ASSERT_EQ(open(chart), 0);
        ASSERT_EQ(fc_.outWidth, 96);
        const cv::Mat dst = correct(src);
        for (int r = 0; r < fc_.outHeight; ++r)
            for (int k = 0; k < fc_.outWidth; ++k) {
                const TestChartEntry& e = chart.at(r, k + 2);
                for (int ch = 0; ch < 3; ++ch) {
                    const int expected =
                        f.dx < 0 ? correctedValue(src, e, ch) : src.at<cv::Vec3b>(e.y + f.dy, e.x + f.dx)[ch];
                    ASSERT_EQ(dst.at<cv::Vec3b>(r, k)[ch], expected)
                        << "fractions " << f.xfrac << "/" << f.yfrac << " at " << r << "," << k;
                }
            }
    }
}

TEST_F(FisheyePreviewCorrection, EqualsRemapThroughTheChartsPositions) {
    const TestChart chart = smoothChart(200, 150, 160, 120);
    ASSERT_EQ(open(chart), 0);
    ASSERT_EQ(fc_.outWidth, 156);  // left 0, right 158: half 78, from column 2
    const cv::Mat src = smoothPicture(200, 150);
    cv::Mat mapX(fc_.outHeight, fc_.outWidth, CV_32F), mapY(fc_.outHeight, fc_.outWidth, CV_32F);
    for (int r = 0; r < fc_.outHeight; ++r)
        for (int k = 0; k < fc_.outWidth; ++k) {
            const TestChartEntry& e = chart.at(r, k + 2);
            mapX.at<float>(r, k) = static_cast<float>(e.x + e.xfrac / 15.0);
            mapY.at<float>(r, k) = static_cast<float>(e.y + e.yfrac / 15.0);
        }
    cv::Mat expected;
    cv::remap(src, expected, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const cv::Mat dst = correct(src);
    cv::Mat difference;
    cv::absdiff(dst, expected, difference);
    double largest = 0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &largest);
    EXPECT_LE(largest, 1.0);
}

// Entry kinds by column: the last pixel with full fractions, the last column
// with a fraction, a column past the picture, a row past it, a row above it.
TEST_F(FisheyePreviewCorrection, SamplesClampAtTheLastColumnAndRowAndSkipOutsideEntries) {
    constexpr int kSrcWidth = 40, kSrcHeight = 6;
    TestChart chart = pwtest::emptyTestChart(kSrcWidth, kSrcHeight, 100, 4);
    const TestChartEntry kinds[] = {{39, 5, 15, 15}, {39, 2, 7, 0}, {40, 1, 3, 3}, {3, 6, 0, 0}, {3, -2, 0, 0}};
    for (int r = 0; r < chart.height; ++r)
        for (int c = 0; c < chart.width; ++c) chart.at(r, c) = kinds[c % 5];
    ASSERT_EQ(open(chart), 0);
    const cv::Mat src = smoothPicture(kSrcWidth, kSrcHeight);  // rows of exactly 3 x width bytes
    ASSERT_TRUE(src.isContinuous());
    const cv::Mat dst = correct(src, 77);
    const int firstKept = 50 - fc_.outWidth / 2;
    for (int r = 0; r < fc_.outHeight; ++r)
        for (int k = 0; k < fc_.outWidth; ++k) {
            const TestChartEntry& e = chart.at(r, k + firstKept);
            const bool inside = e.x < kSrcWidth && e.y >= 0 && e.y < kSrcHeight;
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_EQ(dst.at<cv::Vec3b>(r, k)[ch], inside ? correctedValue(src, e, ch) : 77) << r << "," << k;
        }
}

TEST_F(FisheyePreviewCorrection, RefusedCallsLeaveTheOutputAlone) {
    const cv::Mat src = smoothPicture(120, 12);
    cv::Mat dst(8, 96, CV_8UC3, cv::Scalar::all(9));
    const cv::Mat before = dst.clone();
    doFC_rr(&fc_, src.data, static_cast<int>(src.step), dst.data, static_cast<int>(dst.step));  // not open
    ASSERT_EQ(open(uniformFractionChart(0, 0)), 0);
    doFC_rr(&fc_, src.data, static_cast<int>(src.step) - 3, dst.data, static_cast<int>(dst.step));
    doFC_rr(&fc_, src.data, static_cast<int>(src.step), dst.data, static_cast<int>(dst.step) - 1);
    doFC_rr(&fc_, nullptr, static_cast<int>(src.step), dst.data, static_cast<int>(dst.step));
    doFC_rr(nullptr, src.data, static_cast<int>(src.step), dst.data, static_cast<int>(dst.step));
    EXPECT_EQ(cv::norm(dst, before, cv::NORM_INF), 0);
}

}  // namespace
