// Index-chart repair and composition, and the masks of remap handles.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "calibration/index_chart_repair.h"
#include "imagecore/cylinder_distortion.h"
#include "imagecore/fisheye_view.h"
#include "tables/calibration_r.h"
#include "tables/float_chart_union.h"

namespace {

// A float index chart over vectors: every pixel with source (x = column,
// y = row), camera = column, warp position (0, 0).
struct FloatIndex {
    // Two floats per pixel, the warp position as x then y. The constructor leaves every pair at
    // (0, 0), and the composition tests overwrite them.
    std::vector<float> warp;
    // Source coordinates interleaved per pixel, x first, as 16-bit values; (-1, -1) marks a pixel
    // without a source.
    std::vector<int16_t> coordinates;
    std::vector<uint8_t> cameras;
    // Holds raw pointers into the three vectors above. A copied FloatIndex would still point at
    // the original's buffers, and anything that reallocates a vector leaves these pointers
    // dangling.
    _FinalChartImgIndex_f_t chart{};

    FloatIndex(int width, int height)
        : warp(2 * width * height), coordinates(2 * width * height), cameras(width * height) {
        // Both size pairs get the chart's own size, so the source size equals the chart size until
        // a test overrides srcWidth and srcHeight.
        chart = {width, height, width, height, warp.data(), coordinates.data(), cameras.data()};
        // Identity fill: pixel (r, c) reads source (c, r) from camera c. The camera is stored in a
        // byte, so only widths up to 256 keep camera equal to column.
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) set(r, c, c, r, c);
    }
    // Row-major offset of a pixel; coordinates and warp hold two values per pixel, so callers
    // double it. The cast comes before the multiply so large charts do not overflow int.
    size_t at(int row, int col) const { return static_cast<size_t>(row) * chart.width + col; }
    void set(int row, int col, int x, int y, int camera) {
        coordinates[2 * at(row, col)] = static_cast<int16_t>(x);
        coordinates[2 * at(row, col) + 1] = static_cast<int16_t>(y);
        cameras[at(row, col)] = static_cast<uint8_t>(camera);
    }
    // The no-source marker the repair code looks for: (-1, -1) with camera 0.
    void clear(int row, int col) { set(row, col, -1, -1, 0); }
    cv::Point2i source(int row, int col) const {
        return {coordinates[2 * at(row, col)], coordinates[2 * at(row, col) + 1]};
    }
};

TEST(CalibChartFilesIndexRepair, ListsColumnsWithoutSourceInHalfTheRows) {
    // A 6 x 5 chart. Column 3 loses its source in three rows and column 1 in one, so only column 3
    // reaches the half-rows count.
    FloatIndex index(6, 5);
    for (int row : {0, 1, 4}) index.clear(row, 3);  // 3 of 5 rows >= trunc(5 / 2)
    index.clear(0, 1);                              // 1 row: kept
    cv::Mat view(2, 2, CV_32F);                     // another size and type: made anew
    // The stale 99 shows that the call replaces the list rather than appending to it.
    std::vector<int> bad{99};
    CCalibration_r::ViewNoUsePoints(&index.chart, view, bad);
    EXPECT_EQ(bad, std::vector<int>{3});
    ASSERT_EQ(view.type(), CV_8UC1);
    ASSERT_EQ(view.size(), cv::Size(6, 5));
    // The view is 0 where a pixel has no source and 255 elsewhere.
    EXPECT_EQ(view.at<uchar>(0, 3), 0);
    EXPECT_EQ(view.at<uchar>(2, 3), 255);
    EXPECT_EQ(view.at<uchar>(0, 1), 0);
    // Of the 6 x 5 = 30 pixels, four are cleared: three in column 3 and one in column 1.
    EXPECT_EQ(cv::countNonZero(view), 30 - 4);
}

// Two empty rows out of four equal trunc(4 / 2) = 2, so reaching half the rows is enough to list a
// column.
TEST(CalibChartFilesIndexRepair, TwoRowsWithoutSourceListAColumnOfHeightFour) {
    FloatIndex index(3, 4);
    index.clear(1, 2);
    index.clear(3, 2);
    cv::Mat view;
    std::vector<int> bad;
    CCalibration_r::ViewNoUsePoints(&index.chart, view, bad);
    EXPECT_EQ(bad, std::vector<int>{2});
}

// One replacement lookup. The chart has `width` columns; `bad` lists the columns without a source;
// `column` is the one asked about; `found` and `replacement` are the expected answer.
struct ReplacementCase {
    const char* name;
    int width;
    std::vector<int> bad;
    int column;
    bool found;
    int replacement;
};

class CalibChartFilesReplacement : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(CalibChartFilesReplacement, PrefersTheColumnTwoToTheLeft) {
    const ReplacementCase& c = GetParam();
    FloatIndex index(c.width, 3);
    // The -77 sentinel shows that the output is left alone when no replacement is found.
    int replacement = -77;
    EXPECT_EQ(return_a_exchange_lie(c.column, &replacement, &index.chart, c.bad), c.found);
    EXPECT_EQ(replacement, c.found ? c.replacement : -77);
}

// Column 4 gets 2 and column 5 gets 3, two to the left and not listed. Column 0 has nothing to its
// left and takes 1. An unlisted column answers itself. A single listed column, or a chart whose
// columns are all listed, finds nothing.
INSTANTIATE_TEST_SUITE_P(CalibChartFiles, CalibChartFilesReplacement,
                         ::testing::Values(ReplacementCase{"FourFromTwo", 10, {4, 5}, 4, true, 2},
                                           ReplacementCase{"FiveFromThree", 10, {4, 5}, 5, true, 3},
                                           ReplacementCase{"ZeroFromOne", 10, {0}, 0, true, 1},
                                           ReplacementCase{"ItselfWhenNotListed", 10, {0, 1, 3}, 2, true, 2},
                                           ReplacementCase{"OnlyColumnListed", 1, {0}, 0, false, 0},
                                           ReplacementCase{"AllNeighboursListed", 5, {0, 1, 2, 3, 4}, 2, false, 0}),
                         [](const ::testing::TestParamInfo<ReplacementCase>& info) {
                             return std::string(info.param.name);
                         });

// Columns 4 and 5 lose their sources in every row. The list also carries 42, past the 10 columns,
// and -3; only columns 4 and 5 are checked.
TEST(CalibChartFilesIndexRepair, RepairCopiesCoordinatesAndCameras) {
    FloatIndex index(10, 3);
    for (int row = 0; row < 3; ++row) {
        index.clear(row, 4);
        index.clear(row, 5);
    }
    CCalibration_r::FixNoUsePoints(&index.chart, {4, 5, 42, -3});
    for (int row = 0; row < 3; ++row) {
        // The repaired columns copy sources from columns 2 and 3. The identity fill also makes
        // their cameras 2 and 3.
        EXPECT_EQ(index.source(row, 4), cv::Point2i(2, row));
        EXPECT_EQ(index.source(row, 5), cv::Point2i(3, row));
        EXPECT_EQ(index.cameras[index.at(row, 4)], 2);
        EXPECT_EQ(index.cameras[index.at(row, 5)], 3);
    }
}

// A chart one column wide has no neighbour to copy from: the cleared pixel stays (-1, -1) and the
// other row is unchanged.
TEST(CalibChartFilesIndexRepair, ChartOfOneColumnIsNotRepaired) {
    FloatIndex index(1, 2);
    index.clear(0, 0);
    CCalibration_r::FixNoUsePoints(&index.chart, {0});
    EXPECT_EQ(index.source(0, 0), cv::Point2i(-1, -1));
    EXPECT_EQ(index.source(1, 0), cv::Point2i(0, 1));
}

// A float chart of mapWidth x mapHeight over a source of the given size,
// its map given per pixel.
struct FloatChart {
    // Two floats per map pixel, source x then y, row-major over mapWidth x mapHeight.
    std::vector<float> map;
    commYSChart chart{};

    // position(c, r) gives the source point stored at map column c, row r.
    template <class F>
    FloatChart(int srcWidth, int srcHeight, int mapWidth, int mapHeight, F position) : map(2 * mapWidth * mapHeight) {
        // Points into `map` like FloatIndex::chart, so the object must not be copied or have its
        // map resized.
        chart = {srcWidth, srcHeight, mapWidth, mapHeight, map.data()};
        for (int r = 0; r < mapHeight; ++r)
            for (int c = 0; c < mapWidth; ++c) {
                const cv::Point2f p = position(c, r);
                map[2 * (r * mapWidth + c)] = p.x;
                map[2 * (r * mapWidth + c) + 1] = p.y;
            }
    }
};

TEST(CalibChartFilesComposition, EdgesGiveNoSourceAndInteriorRoundsHalfUp) {
    // A 20 x 20 identity map over a 20 x 20 source.
    const FloatChart identity(20, 20, 20, 20, [](int c, int r) { return cv::Point2f(c, r); });
    FloatIndex index(2, 1);
    // The index's source size must match the float chart's map size for the composition to run
    // (see SizeMismatchChangesNothing).
    index.chart.srcWidth = index.chart.srcHeight = 20;
    // Warp pairs per pixel: pixel 0 at (0.5, 3.0), which lies on the edge and gets no source, and
    // pixel 1 at (10.5, 7.49), which rounds to (11, 7).
    index.warp = {0.5f, 3.0f, 10.5f, 7.49f};
    CCalibration_r::UsedIn_OptimalMosaic2ChartUnion(&identity.chart, &index.chart);
    EXPECT_EQ(index.source(0, 0), cv::Point2i(-1, -1));
    EXPECT_EQ(index.source(0, 1), cv::Point2i(11, 7));
    // Camera 1 comes from the identity fill, untouched by the composition.
    EXPECT_EQ(index.cameras[1], 1);  // cameras and warp untouched
    EXPECT_EQ(index.warp[2], 10.5f);
}

TEST(CalibChartFilesComposition, SizeMismatchChangesNothing) {
    // The map is 21 rows high against the index's source height of 20, so the call does nothing.
    const FloatChart identity(20, 20, 20, 21, [](int c, int r) { return cv::Point2f(c, r); });
    FloatIndex index(2, 1);
    index.chart.srcWidth = index.chart.srcHeight = 20;
    index.warp = {5.f, 5.f, 6.f, 6.f};
    CCalibration_r::UsedIn_OptimalMosaic2ChartUnion(&identity.chart, &index.chart);
    // Pixel 1 keeps its identity source (1, 0), and the source width is not rewritten.
    EXPECT_EQ(index.source(0, 1), cv::Point2i(1, 0));
    EXPECT_EQ(index.chart.srcWidth, 20);
}

// Over a smooth float chart the composition is cv::remap (bilinear) of the
// chart's map at the warp positions, rounded. Positions lie on remap's
// 1/32 grid; values within 1e-3 of a half are left out (both roundings
// are right there).
TEST(CalibChartFilesComposition, EqualsBilinearRemapOfTheMapRounded) {
    // A 64 x 48 map over a 300 x 200 source.
    const int mapW = 64, mapH = 48, srcW = 300, srcH = 200;
    FloatChart smooth(srcW, srcH, mapW, mapH, [](int c, int r) {
        return cv::Point2f(20.f + 3.7f * c + 4.f * std::sin(r * 0.21f), 15.f + 2.9f * r + 3.f * std::cos(c * 0.17f));
    });
    const int width = 50, height = 40;
    FloatIndex index(width, height);
    // The index's source size is set to the map size. A successful composition then rewrites it to
    // the float chart's source size, 300, as checked below.
    index.chart.srcWidth = mapW;
    index.chart.srcHeight = mapH;
    // A fixed seed keeps the positions the same on every run.
    cv::RNG rng(39);
    cv::Mat positions(height, width, CV_32FC2);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            // RNG::uniform(a, b) returns values in [a, b). Dividing by 32 gives positions from 1
            // up to mapW - 2 - 1/32 in steps of 1/32, so every position stays at least a pixel
            // from each edge.
            const cv::Vec2f p(rng.uniform(32, 32 * (mapW - 2)) / 32.f, rng.uniform(32, 32 * (mapH - 2)) / 32.f);
            positions.at<cv::Vec2f>(r, c) = p;
            index.warp[2 * index.at(r, c)] = p[0];
            index.warp[2 * index.at(r, c) + 1] = p[1];
        }
    CCalibration_r::UsedIn_OptimalMosaic2ChartUnion(&smooth.chart, &index.chart);
    EXPECT_EQ(index.chart.srcWidth, srcW);

    // Wraps the float map as a two-channel image without copying; interleaved x, y floats match
    // CV_32FC2.
    const cv::Mat map(mapH, mapW, CV_32FC2, smooth.map.data());
    cv::Mat expected;
    // `positions` serves as the single CV_32FC2 map, so each output pixel is the bilinear sample
    // of the map at its warp position.
    cv::remap(map, expected, positions, cv::noArray(), cv::INTER_LINEAR);
    int compared = 0;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) {
            const cv::Vec2f e = expected.at<cv::Vec2f>(r, c);
            // Values within 1e-3 of a half could round either way, so these pixels are skipped.
            if (std::abs(e[0] - std::floor(e[0]) - 0.5f) < 1e-3f || std::abs(e[1] - std::floor(e[1]) - 0.5f) < 1e-3f)
                continue;
            ++compared;
            EXPECT_EQ(index.source(r, c), cv::Point2i(std::lround(e[0]), std::lround(e[1]))) << r << ", " << c;
        }
    // At least 1800 of the 2000 pixels must be compared, so the skips cannot hollow out the test.
    EXPECT_GT(compared, width * height * 9 / 10);
}

// Masks. Maps of a 3 x 2 handle: pixel 1 has no source in the 16-bit map,
// pixel 2 none in the float map.
struct MaskCase {
    // `mode` is passed straight to DistortionMaskQM. map16 and mapFloat say which maps the handle
    // carries, and `expected` holds the six mask bytes in row order.
    const char* name;
    int mode;
    bool map16, mapFloat;
    std::vector<uchar> expected;
};

// Pairs per pixel: pixel 1 reads (0xFFFF, 0xFFFF), the no-source value of the 16-bit map.
std::vector<uint16_t> map16() { return {0, 0, 0xFFFF, 0xFFFF, 4, 4, 9, 9, 1, 1, 2, 2}; }
// Pixel 2 reads (100000, 1), the pair the masks treat as having no source in the float map.
std::vector<float> mapFloat() { return {0, 0, 5, 5, 100000.f, 1, 9, 9, 1, 1, 2, 2}; }

class CalibChartFilesMasks : public ::testing::TestWithParam<MaskCase> {};

TEST_P(CalibChartFilesMasks, DistortionHandle) {
    const MaskCase& c = GetParam();
    // Fresh copies per test, so the handle's pointers refer to mutable storage that lives for the
    // whole call.
    std::vector<uint16_t> m16 = map16();
    std::vector<float> mf = mapFloat();
    Distortion_Trans handle{};
    handle.width = 3;
    handle.height = 2;
    // A null pointer stands for a map the handle does not have.
    handle.map = c.map16 ? m16.data() : nullptr;
    handle.floatMap = c.mapFloat ? mf.data() : nullptr;
    const cv::Mat mask = CCalibration_r::DistortionMaskQM(c.mode, &handle);
    ASSERT_EQ(mask.type(), CV_8UC1);
    ASSERT_EQ(mask.size(), cv::Size(3, 2));
    EXPECT_EQ(std::vector<uchar>(mask.begin<uchar>(), mask.end<uchar>()), c.expected);
}

// Mode 1 ignores the maps; the 16-bit map wins over the float map.
INSTANTIATE_TEST_SUITE_P(CalibChartFiles, CalibChartFilesMasks,
                         ::testing::Values(MaskCase{"ModeOne", 1, true, true, std::vector<uchar>(6, 255)},
                                           MaskCase{"ModeOneWithoutMaps", 1, false, false, std::vector<uchar>(6, 255)},
                                           MaskCase{"SixteenBitMap", 0, true, false, {255, 0, 255, 255, 255, 255}},
                                           MaskCase{"FloatMap", 0, false, true, {255, 255, 0, 255, 255, 255}},
                                           MaskCase{"BothMaps", 2, true, true, {255, 0, 255, 255, 255, 255}},
                                           MaskCase{"NoMap", 0, false, false, std::vector<uchar>(6, 0)}),
                         [](const ::testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// The axis view consults only the 16-bit map. With only the float map, mode 0 gives an all-zero
// mask and mode 1 all 255; once the 16-bit map is set, pixel 1 drops out; a null view gives an
// empty Mat.
TEST(CalibChartFilesMaskAxis, SixteenBitMapOnly) {
    std::vector<uint16_t> m16 = map16();
    std::vector<float> mf = mapFloat();
    _fisheye2CommonImage_t view{};
    view.width = 3;
    view.height = 2;
    view.floatMap = mf.data();
    const cv::Mat none = CCalibration_r::DistortionMaskAxis(0, &view);
    ASSERT_EQ(none.size(), cv::Size(3, 2));
    EXPECT_EQ(cv::countNonZero(none), 0);
    EXPECT_EQ(cv::countNonZero(CCalibration_r::DistortionMaskAxis(1, &view)), 6);
    view.map = m16.data();
    const cv::Mat mask = CCalibration_r::DistortionMaskAxis(0, &view);
    EXPECT_EQ(std::vector<uchar>(mask.begin<uchar>(), mask.end<uchar>()),
              (std::vector<uchar>{255, 0, 255, 255, 255, 255}));
    EXPECT_TRUE(CCalibration_r::DistortionMaskAxis(0, nullptr).empty());
}

struct CornerCase {
    const char* name;
    int radius;
    // Zero means no pixel is cleared.
    int cleared;  // side of the square cleared at each lower corner
};

class CalibChartFilesCorners : public ::testing::TestWithParam<CornerCase> {};

TEST_P(CalibChartFilesCorners, ClearsQuarterDiscsAtTheLowerCorners) {
    const CornerCase& c = GetParam();
    // A 7 x 9 mask, all 255 before the call.
    cv::Mat mask(7, 9, CV_8UC1, cv::Scalar(255));
    CCalibration_r::MakeBothSide_0(mask, c.radius);
    cv::Mat expected(7, 9, CV_8UC1, cv::Scalar(255));
    if (c.cleared > 0) {
        // The cleared squares sit in the bottom-left and bottom-right corners, `cleared` pixels on
        // a side.
        expected(cv::Rect(0, 7 - c.cleared, c.cleared, c.cleared)).setTo(0);
        expected(cv::Rect(9 - c.cleared, 7 - c.cleared, c.cleared, c.cleared)).setTo(0);
    }
    EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0);
}

// Radius 2: squared distances 0, 1, 1 and 2 lie below 4; radius 3: up to 8
// below 9 (the whole 3 x 3 block).
INSTANTIATE_TEST_SUITE_P(CalibChartFiles, CalibChartFilesCorners,
                         ::testing::Values(CornerCase{"RadiusZero", 0, 0}, CornerCase{"RadiusOne", 1, 1},
                                           CornerCase{"RadiusTwo", 2, 2}, CornerCase{"RadiusThree", 3, 3}),
                         [](const ::testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

TEST(CalibChartFilesCornersRound, RadiusFourLeavesTheFarCornerOfItsSquare) {
    // Cleared pixels have dx² + dy² below radius², with dx and dy counted from the corner pixel.
    // Radius 4 therefore clears a rounded patch, not the full 4 x 4 square.
    cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(255));
    CCalibration_r::MakeBothSide_0(mask, 4);
    EXPECT_EQ(mask.at<uchar>(9 - 3, 3), 255);  // 9 + 9 = 18 >= 16
    EXPECT_EQ(mask.at<uchar>(9 - 3, 2), 0);    // 4 + 9 = 13 < 16
    // Right corner: dy 2 and dx 3 give 4 + 9 = 13 < 16, so the pixel is cleared.
    EXPECT_EQ(mask.at<uchar>(9 - 2, 9 - 3), 0);
    EXPECT_EQ(mask.at<uchar>(9 - 4, 9), 255);  // 16 is not below 16
}

}  // namespace
