// The chart remap workers of the four-picture stitch against OpenCV's remap:
// integer bilinear weights 0..15, the edge reuse of the last column and
// row, black where a record has no source, and the workers' reader codes.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <iterator>
#include <random>

#include "pipeline360/chart_remap_workers.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::TestChart;
using pwtest::TestChartEntry;
using pwtest::TestChartForm;

cv::Mat randomPicture(int width, int height, uint32_t seed) {
    cv::Mat picture(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

// A smooth picture: random values blurred wide, so neighbours differ little.
cv::Mat smoothPicture(int width, int height, uint32_t seed) {
    cv::Mat picture = randomPicture(width, height, seed);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 4.0);
    cv::normalize(picture, picture, 0, 255, cv::NORM_MINMAX);
    return picture;
}

TestChart chartOf(int srcWidth, int srcHeight, int width, int height) {
    TestChart chart;
    chart.srcWidth = srcWidth;
    chart.srcHeight = srcHeight;
    chart.width = width;
    chart.height = height;
    chart.entries.resize(static_cast<size_t>(width) * height);
    return chart;
}

TestChart identityChart(int width, int height) {
    TestChart chart = chartOf(width, height, width, height);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) chart.at(r, c) = TestChartEntry{c, r, 0, 0};
    return chart;
}

// Remaps picture through a lens chart written as chart 0 of a new folder.
cv::Mat remapThrough(const TestChart& chart, const cv::Mat& picture) {
    pwtest::TempDir dir;
    pwtest::ChartFolderBuilder(dir.folder()).chart(TestChartForm::kBilinear, 0, chart);
    // The clone gives the worker its own buffer to replace in place, so the caller's picture stays
    // as it was for the comparison afterwards.
    cv::Mat images[1] = {picture.clone()};
    // EXPECT rather than ASSERT, so the picture is still returned on failure; each caller's size
    // assert then catches a failed remap.
    EXPECT_EQ(FisheyeToSpherical_Chart_Thread(0, images, dir.folder().c_str()), 0);
    return images[0];
}

TEST(FourPictureStitchRemap, IdentityChartCopiesExactly) {
    const cv::Mat picture = randomPicture(37, 23, 1);
    // Odd sizes, so no row or column count can line up with a block or stride by chance.
    const cv::Mat out = remapThrough(identityChart(37, 23), picture);
    ASSERT_EQ(out.size(), picture.size());
    EXPECT_EQ(cv::norm(out, picture, cv::NORM_INF), 0.0);
}

// One record at a time: where it samples, and what it must give.
struct RecordCase {
    const char* name;
    TestChartEntry entry;
    cv::Point expectedFrom;  // x < 0: black
};

TEST(FourPictureStitchRemap, SingleRecordsLandWhereTheirWeightsSay) {
    // Adding one saturates, turning 0..254 into 1..255 and leaving 255 as 255, so black output can
    // only come from the no-source path.
    const cv::Mat picture = randomPicture(8, 6, 2) + cv::Scalar::all(1);  // no black source pixel
    // With fractions 15/15 all weight falls on the pixel below right, giving {4, 3}; at column 7
    // of an 8-wide picture the missing right neighbour is replaced by column 7 itself, so the
    // result equals that pixel exactly.
    const RecordCase cases[] = {
        {"fractions 0/0 copy the pixel", {3, 2, 0, 0}, {3, 2}},
        {"fractions 15/15 take the pixel below right", {3, 2, 15, 15}, {4, 3}},
        {"last column is reused at the edge", {7, 2, 15, 0}, {7, 2}},
        {"last row is reused at the edge", {2, 5, 0, 15}, {2, 5}},
        {"no source gives black", {-1, 2, 0, 0}, {-1, -1}},
        {"a row outside the picture gives black", {2, 6, 0, 0}, {-1, -1}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestChart chart = chartOf(8, 6, 1, 1);
        chart.at(0, 0) = c.entry;
        const cv::Mat out = remapThrough(chart, picture);
        ASSERT_EQ(out.size(), cv::Size(1, 1));
        // A negative expected x marks the cases that must give black.
        const cv::Vec3b expected = c.expectedFrom.x < 0 ? cv::Vec3b(0, 0, 0) : picture.at<cv::Vec3b>(c.expectedFrom);
        EXPECT_EQ(out.at<cv::Vec3b>(0, 0), expected);
    }
}

/* The weighted sum of the four neighbours is divided by 225 and truncated:
 * every record below has a channel whose exact value has a fraction of a
 * half or more, so rounding would give one level more. */
TEST(FourPictureStitchRemap, WeightedSumsAreTruncatedNotRounded) {
    cv::Mat picture(2, 2, CV_8UC3);
    picture.at<cv::Vec3b>(0, 0) = {10, 200, 0};
    picture.at<cv::Vec3b>(0, 1) = {20, 100, 255};
    picture.at<cv::Vec3b>(1, 0) = {30, 50, 254};
    picture.at<cv::Vec3b>(1, 1) = {250, 0, 97};
    const struct {
        int fx, fy;
        cv::Vec3b expected;  // sums by hand: channel sum / 225
    } cases[] = {
        {1, 0, {10, 193, 17}},     // 2400 / 225 = 10.67
        {7, 4, {46, 119, 135}},    // 26900 / 225 = 119.56
        {14, 13, {206, 17, 124}},  // 46470 / 225 = 206.53, 28096 / 225 = 124.87
        {3, 11, {57, 77, 176}},    // 39789 / 225 = 176.84
    };
    // One output row with a column per case; every record samples at (0, 0) and differs only in
    // its fractions.
    TestChart chart = chartOf(2, 2, static_cast<int>(std::size(cases)), 1);
    // The weights are (15-fx)(15-fy), fx(15-fy), (15-fx)fy and fx·fy, summing to 225; for 1/0 the
    // first channel is 10·210 + 20·15 = 2400, and 2400 / 225 = 10.67, which truncates to 10.
    for (int c = 0; c < chart.width; ++c) chart.at(0, c) = TestChartEntry{0, 0, cases[c].fx, cases[c].fy};
    const cv::Mat out = remapThrough(chart, picture);
    ASSERT_EQ(out.size(), cv::Size(chart.width, 1));
    for (int c = 0; c < chart.width; ++c)
        EXPECT_EQ(out.at<cv::Vec3b>(0, c), cases[c].expected) << "fractions " << cases[c].fx << "/" << cases[c].fy;
}

// The worker truncates, while cv::remap uses its own fixed-point interpolation, so one level of
// difference is allowed; the smooth picture keeps neighbour differences small enough that the two
// stay within that level.
TEST(FourPictureStitchRemap, RandomSmoothChartsAgreeWithOpenCvRemap) {
    const int srcWidth = 96, srcHeight = 64, width = 80, height = 50;
    const cv::Mat picture = smoothPicture(srcWidth, srcHeight, 3);
    TestChart chart = chartOf(srcWidth, srcHeight, width, height);
    cv::Mat mapX(height, width, CV_32F), mapY(height, width, CV_32F);
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> fraction(0, 15);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // A smooth warp: a slow wave over a shifted, slightly scaled grid.
            const double x = 3 + 1.05 * c + 4 * std::sin(r * 0.1);
            const double y = 2 + 1.1 * r + 3 * std::cos(c * 0.07);
            // The int cast drops the warp's fraction; random fractions take its place, and the
            // float maps are built from the same record, so both sides sample the same points.
            TestChartEntry e{static_cast<int>(x), static_cast<int>(y), fraction(rng), fraction(rng)};
            chart.at(r, c) = e;
            // Fractions are fifteenths, e.g. x 10 with xfrac 6 maps to 10.4.
            mapX.at<float>(r, c) = static_cast<float>(e.x + e.xfrac / 15.0);
            mapY.at<float>(r, c) = static_cast<float>(e.y + e.yfrac / 15.0);
        }
    }
    cv::Mat reference;
    // Replicating the border matches the worker's reuse of the last column and row when a fraction
    // reaches past the edge.
    cv::remap(picture, reference, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    const cv::Mat out = remapThrough(chart, picture);
    ASSERT_EQ(out.size(), reference.size());
    EXPECT_LE(cv::norm(out, reference, cv::NORM_INF), 1.0);
}

// Lens charts 0..2 written, then one file of chart 1 removed.
struct ChartFolder {
    pwtest::TempDir dir;
    // Every chart is a 12 x 10 identity over a 12 x 10 source, so each remapped 20 x 16 picture
    // becomes its top-left 12 x 10 corner.
    void write(TestChartForm form, int count) const {
        const pwtest::ChartFolderBuilder builder(dir.folder());
        for (int i = 0; i < count; ++i) builder.chart(form, i, identityChart(12, 10));
    }
    // The data flag picks which of the chart's files goes; the two choices give the codes 2221 and
    // 2222 below.
    void remove(TestChartForm form, int index, bool data) const {
        std::filesystem::remove(dir.file(pwtest::chartFileName(form, index, data)));
    }
};

// Picture 0 is remapped, then the missing chart 1 gives 2221 and pictures 1 and 2 keep their size,
// so the worker stops at the first failing lens.
TEST(FourPictureStitchRemap, MissingSecondLensChartStopsAfterTheFirst) {
    ChartFolder folder;
    folder.write(TestChartForm::kBilinear, 3);
    folder.remove(TestChartForm::kBilinear, 1, false);
    cv::Mat images[3] = {randomPicture(20, 16, 5), randomPicture(20, 16, 6), randomPicture(20, 16, 7)};
    EXPECT_EQ(Fisheye2JinWei_Horital(3, images, folder.dir.folder().c_str()), 2221);
    EXPECT_EQ(images[0].size(), cv::Size(12, 10));
    EXPECT_EQ(images[1].size(), cv::Size(20, 16));
    EXPECT_EQ(images[2].size(), cv::Size(20, 16));
}

// Lens 0 still succeeds and shrinks to 12 x 10; lens 1's picture is emptied and the code tells
// which of its files was missing.
TEST(FourPictureStitchRemap, MissingTopChartEmptiesItsPictureAndReportsTheCode) {
    const struct {
        bool data;
        int code;
    } cases[] = {{false, 2221}, {true, 2222}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        ChartFolder folder;
        folder.write(TestChartForm::kTopView, 2);
        folder.remove(TestChartForm::kTopView, 1, c.data);
        cv::Mat first = randomPicture(20, 16, 8), second = randomPicture(20, 16, 9);
        EXPECT_EQ(TopFisheyeToPlane_Thread(0, &first, folder.dir.folder().c_str()), 0);
        EXPECT_EQ(first.size(), cv::Size(12, 10));
        EXPECT_EQ(TopFisheyeToPlane_Thread(1, &second, folder.dir.folder().c_str()), c.code);
        EXPECT_TRUE(second.empty());
    }
}

TEST(FourPictureStitchRemap, TopChartsRemapEveryPicture) {
    ChartFolder folder;
    folder.write(TestChartForm::kTopView, 2);
    cv::Mat images[2] = {randomPicture(20, 16, 10), randomPicture(20, 16, 11)};
    // Cloned before the call, because the call replaces images[1]; the identity chart must give
    // exactly this top-left corner.
    const cv::Mat expected = images[1](cv::Rect(0, 0, 12, 10)).clone();
    EXPECT_EQ(TopFisheyeToPlane(2, images, folder.dir.folder().c_str()), 0);
    EXPECT_EQ(cv::norm(images[1], expected, cv::NORM_INF), 0.0);
}

}  // namespace
