// Two-strip linear fusion on small in-memory charts: the ends of a band,
// the colour tables, the fade limit of the end bands, the agreement of the
// two variants, the bilinear samples against OpenCV's remap, and the
// refusal of rectangles outside their charts.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pipeline360/pipeline360_api.h"
#include "pipeline360/two_strip_fusion.h"
#include "tables/chart_colour_remap.h"
#include "lens_row_record_fixture.h"

namespace {

// A bilinear chart over an in-memory entry table.
struct MemoryChart {
    std::vector<_Int16_2_uint8> entries;
    _FinalChartXiShuAndZuoBiao_t head{};

    // Every entry starts as {-1, -1} with zero fractions, which the fade test at 674 uses for an
    // entry with no source pixel; head takes the source size first, then the output size.
    MemoryChart(int srcWidth, int srcHeight, int width, int height)
        : entries(static_cast<size_t>(width) * height, _Int16_2_uint8{-1, -1, 0, 0}),
          head{srcWidth, srcHeight, width, height, nullptr} {
        // Pointed at the buffer only once the vector is filled; entries is declared before head,
        // so it is built first.
        head.entries = entries.data();
    }
    // Row-major lookup, row × width_out + column, with no bounds check.
    _Int16_2_uint8& at(int row, int column) { return entries[static_cast<size_t>(row) * head.width_out + column]; }
};

/* Chart column c, row r shows source (c + 1, r + 1) with the given
 * fractions, or random ones when fx < 0. */
MemoryChart shiftChart(int columns, int rows, int fx = 0, int fy = 0) {
    // The source is three pixels wider and taller than the chart, so the shifted sample (c + 1, r
    // + 1) and its right and lower neighbours stay inside: with 40 columns, the last entry reads x
    // = 40 and its neighbour 41, both below 43.
    MemoryChart chart(columns + 3, rows + 3, columns, rows);
    // A fixed seed, so two charts built with the same arguments get the same random fractions; the
    // V2/V3 comparison relies on that for its two sides.
    cv::RNG rng(7);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Only a negative argument is randomised: shiftChart(n, r, -1) gets random x fractions
            // in 0..15 but y fraction 0, because fy keeps its default of 0.
            const int wx = fx < 0 ? rng.uniform(0, 16) : fx, wy = fy < 0 ? rng.uniform(0, 16) : fy;
            // The x fraction goes in the high nibble and the y fraction in the low one, the
            // packing remapThroughChart unpacks.
            chart.at(r, c) = {static_cast<int16_t>(c + 1), static_cast<int16_t>(r + 1),
                              static_cast<uint8_t>(wx << 4 | wy), 0};
        }
    return chart;
}

cv::Mat randomPicture(const MemoryChart& chart, int low = 0, int high = 256, uint64_t seed = 3) {
    cv::Mat picture(chart.head.height_origin, chart.head.width_origin, CV_8UC3);
    cv::RNG rng(seed);
    // Uniform in [low, high), so the default covers every byte value; tests pass different seeds
    // so the two sides differ.
    rng.fill(picture, cv::RNG::UNIFORM, low, high);
    return picture;
}

/* A picture that changes by a few levels a pixel: OpenCV's remap weighs
 * with 1/32 steps, so only on gentle slopes does it agree with the 1/15
 * fractions of a chart to within a level. */
cv::Mat gentlePicture(const MemoryChart& chart) {
    // Sized to the chart's source, height_origin rows by width_origin columns.
    cv::Mat picture(chart.head.height_origin, chart.head.width_origin, CV_8UC3);
    for (int y = 0; y < picture.rows; ++y)
        for (int x = 0; x < picture.cols; ++x)
            picture.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(std::abs((3 * x + 5 * y) % 510 - 255)),
                                                    static_cast<uchar>(128 + 100 * std::sin(x * 0.05 + y * 0.3)),
                                                    static_cast<uchar>(std::abs((7 * y + x) % 400 - 200)));
    return picture;
}

// One band's inputs: both sides, margin, sampling, gains.
struct Band {
    MemoryChart* chartA;
    cv::Mat pictureA;
    // Fields run y, x, width, height; the width of rectA is the band's W and sets the columns side
    // B reads too.
    ReldRect rectA;
    MemoryChart* chartB;
    cv::Mat pictureB;
    // Only the position is read: side B spans rectA.width columns from rectB.x, starting at out
    // column margin.
    ReldRect rectB;
    // The end-band margin e: out columns [0, e) come from A alone and [W, W + e) from B alone, as
    // the V2/V3 comparison checks.
    int margin = 0;
    // Each gain is passed for all three channels of its side.
    float gainA = 1.0f, gainB = 1.0f;
    // Picks which rows of the shared colour tables side A reads when they are on.
    int lensA = 0;

    int columns() const { return rectA.width + margin; }
};

enum class Variant { kV2, kV3Bilinear, kV3Nearest, kV3OtherMode };

cv::Mat fuse(Band& b, Variant v) {
    // One spare column past the band, left at kUntouched, shows whether anything is written beyond
    // W + e columns.
    cv::Mat out(b.rectA.height, b.columns() + 1, CV_8UC3, cv::Scalar::all(kUntouched));
    const ReldRect outRect{0, 0, b.columns(), b.rectA.height};
    if (v == Variant::kV2) {
        Fusion_with_TwoRect_Multi_Linear_biliner_V2(
            &b.chartA->head, b.pictureA.data, static_cast<int>(b.pictureA.step), b.rectA, &b.chartB->head,
            b.pictureB.data, static_cast<int>(b.pictureB.step), b.rectB, out.data, static_cast<int>(out.step), outRect,
            b.gainA, b.gainA, b.gainA, b.gainB, b.gainB, b.gainB, b.lensA, 1, b.margin);
    } else {
        // Sampling mode of the V3 job: 0 nearest, 1 bilinear, 5 an arbitrary other value.
        const int mode = v == Variant::kV3Nearest ? 0 : v == Variant::kV3Bilinear ? 1 : 5;
        _RH_Data_struct_bilinear job{&b.chartA->head,
                                     b.pictureA.data,
                                     static_cast<int>(b.pictureA.step),
                                     b.rectA,
                                     &b.chartB->head,
                                     b.pictureB.data,
                                     static_cast<int>(b.pictureB.step),
                                     b.rectB,
                                     out.data,
                                     static_cast<int>(out.step),
                                     outRect,
                                     b.gainA,
                                     b.gainA,
                                     b.gainA,
                                     b.gainB,
                                     b.gainB,
                                     b.gainB,
                                     b.lensA,
                                     1,
                                     b.margin,
                                     mode,
                                     0};
        // The job runs on the calling thread.
        ThreadProc_RH_Part_Img_Multi_Bilinear(&job);
    }
    return out;
}

// The picture's pixel that chart entry (row, column) points at.
cv::Vec3b entryPixel(MemoryChart& chart, const cv::Mat& picture, int row, int column) {
    // Ignores the fractions, so it equals a sample only where they are 0.
    const _Int16_2_uint8& e = chart.at(row, column);
    return picture.at<cv::Vec3b>(e.y, e.x);
}

// OpenCV's bilinear remap of the picture through the chart's columns
// [first, first + columns): x = sx + fx / 15, y = sy + fy / 15.
cv::Mat remapThroughChart(MemoryChart& chart, const cv::Mat& picture, int first, int columns) {
    cv::Mat mapX(chart.head.height_out, columns, CV_32F), mapY(chart.head.height_out, columns, CV_32F);
    for (int r = 0; r < mapX.rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const _Int16_2_uint8& e = chart.at(r, first + c);
            // Fractions are over 15, so fraction 15 lands exactly on the next pixel: weight 0xFF
            // at (3, 2) maps to (4, 3).
            mapX.at<float>(r, c) = static_cast<float>(e.x + (e.weight >> 4) / 15.0);
            mapY.at<float>(r, c) = static_cast<float>(e.y + (e.weight & 15) / 15.0);
        }
    cv::Mat out;
    // Replicated borders supply the right or lower neighbour of samples on the picture's last
    // column or row.
    cv::remap(picture, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return out;
}

const char* nameOf(Variant v) {
    switch (v) {
        case Variant::kV2:
            return "V2";
        case Variant::kV3Bilinear:
            return "V3 bilinear";
        case Variant::kV3Nearest:
            return "V3 nearest";
        case Variant::kV3OtherMode:
            return "V3 mode 5";
    }
    return "";
}

// Fractions 0: every sample is its entry's pixel.
struct EndsCase {
    Variant variant;
    int margin;
};

class LinearLensRowFusionEnds : public testing::TestWithParam<EndsCase> {};

TEST_P(LinearLensRowFusionEnds, FirstColumnIsSideAAndLastSideB) {
    const EndsCase c = GetParam();
    // Default fractions 0, so every sample is exactly its entry's pixel.
    MemoryChart chartA = shiftChart(40, 6), chartB = shiftChart(40, 6);
    // Side A reads chart columns 10 to 25 over 6 rows; side B starts at chart column 4.
    Band b{&chartA, randomPicture(chartA, 0, 256, 1), {0, 10, 16, 6},
           &chartB, randomPicture(chartB, 0, 256, 2), {0, 4, 0, 0},
           c.margin};
    const cv::Mat out = fuse(b, c.variant);
    const int last = b.columns() - 1;
    for (int y = 0; y < 6; ++y) {
        EXPECT_EQ(out.at<cv::Vec3b>(y, 0), entryPixel(chartA, b.pictureA, y, 10)) << nameOf(c.variant);
        // Side B's column for out column k is 4 + k − margin: with margin 5, last is 20 and B
        // reads column 19, the last of its 16.
        EXPECT_EQ(out.at<cv::Vec3b>(y, last), entryPixel(chartB, b.pictureB, y, 4 + last - c.margin))
            << nameOf(c.variant);
        EXPECT_EQ(out.at<cv::Vec3b>(y, last + 1), cv::Vec3b::all(kUntouched)) << "the band has W + e columns";
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, LinearLensRowFusionEnds,
                         testing::Values(EndsCase{Variant::kV2, 0}, EndsCase{Variant::kV3Bilinear, 0},
                                         EndsCase{Variant::kV3Nearest, 0}, EndsCase{Variant::kV2, 5},
                                         EndsCase{Variant::kV3Bilinear, 5}, EndsCase{Variant::kV3Nearest, 5}));

TEST(LinearLensRowFusion, GainsOneGiveIdentityAndZeroGivesBlack) {
    MemoryChart chart = shiftChart(30, 5, -1);
    const cv::Mat picture = gentlePicture(chart);
    // Both sides read the same chart column at each out column, so the cross-fade of equal samples
    // must equal the remap.
    Band b{&chart, picture, {0, 3, 20, 5}, &chart, picture, {0, 3, 0, 0}, 0};
    const cv::Mat reference = remapThroughChart(chart, picture, 3, 20);
    // Within one level, since remap weighs in 1/32 steps against the chart's 1/15 fractions.
    EXPECT_LE(maxDifference(fuse(b, Variant::kV3Bilinear).colRange(0, 20), reference), 1);
    b.gainA = b.gainB = 0.0f;
    for (Variant v : {Variant::kV2, Variant::kV3Bilinear, Variant::kV3Nearest})
        EXPECT_EQ(cv::countNonZero(fuse(b, v).colRange(0, 20).reshape(1)), 0) << nameOf(v);
}

TEST(LinearLensRowFusion, SharedTablesFollowTheLensOfSideA) {
    MemoryChart chart = shiftChart(30, 4);
    const cv::Mat picture = randomPicture(chart);
    Band b{&chart, picture, {0, 3, 20, 4}, &chart, picture, {0, 3, 0, 0}, 0};
    unsigned char saved[kColourTableRows][256];
    // The global tables are saved and restored around the check so later tests see them as before.
    std::memcpy(saved, Global_YanseYS_2Tou_bilinear, sizeof saved);
    std::memset(Global_YanseYS_2Tou_bilinear[0], 10, 3 * 256);
    std::memset(Global_YanseYS_2Tou_bilinear[3], 200, 3 * 256);
    // With the flag at 1 the fusion maps samples through the shared tables instead of the gains,
    // so every output level is a table entry whatever the picture holds.
    YanseNewWay_2Tou_360_biLinear = 1;
    const cv::Vec3b lens0 = fuse(b, Variant::kV3Bilinear).at<cv::Vec3b>(0, 0);
    b.lensA = 2;
    // Lens 2 reads rows 3 to 5, which hold 200.
    const cv::Vec3b lens2 = fuse(b, Variant::kV3Bilinear).at<cv::Vec3b>(0, 0);
    YanseNewWay_2Tou_360_biLinear = 0;
    std::memcpy(Global_YanseYS_2Tou_bilinear, saved, sizeof saved);
    EXPECT_EQ(lens0, cv::Vec3b::all(10));
    EXPECT_EQ(lens2, cv::Vec3b::all(200));
}

// Side A flat at 100, side B flat at `level`; the left band's last column.
cv::Vec3b leftBandEnd(int level, Variant v) {
    MemoryChart chart = shiftChart(40, 3);
    cv::Mat a(chart.head.height_origin, chart.head.width_origin, CV_8UC3, cv::Scalar::all(100));
    cv::Mat b(a.size(), CV_8UC3, cv::Scalar::all(level));
    Band band{&chart, a, {0, 2, 20, 3}, &chart, b, {0, 2, 0, 0}, 10};
    // Row 1, column 9: the last column of the 10-column end band that side A fills alone.
    return fuse(band, v).at<cv::Vec3b>(1, 9);
}

TEST(LinearLensRowFusion, V3EndBandFadesWithinSixtyLevels) {
    // A difference of 60 from side B still fades V3's end band; 61 leaves it at side A's level.
    EXPECT_GT(leftBandEnd(160, Variant::kV3Bilinear)[0], 100);
    EXPECT_EQ(leftBandEnd(161, Variant::kV3Bilinear), cv::Vec3b::all(100));
    EXPECT_GT(leftBandEnd(161, Variant::kV2)[0], 100) << "V2 always fades";
}

TEST(LinearLensRowFusion, ReferenceWithoutSourceFadesTowardBlack) {
    for (int level : {40, 100}) {
        MemoryChart chartA = shiftChart(40, 3), chartB = shiftChart(40, 3);
        // Side B's column 2 is the first one it supplies (out column 10); marking it without
        // source makes it read as dark for the end band's fade.
        for (int r = 0; r < 3; ++r) chartB.at(r, 2) = {-1, -1, 0, 0};
        cv::Mat a(chartA.head.height_origin, chartA.head.width_origin, CV_8UC3, cv::Scalar::all(level));
        Band band{&chartA, a, {0, 2, 20, 3}, &chartB, a, {0, 2, 0, 0}, 10};
        EXPECT_LT(fuse(band, Variant::kV2).at<cv::Vec3b>(1, 9)[1], level) << level;
        const uchar v3 = fuse(band, Variant::kV3Bilinear).at<cv::Vec3b>(1, 9)[1];
        // At 40 the difference from dark is within V3's 60-level limit, so it fades; at 100 it is
        // past it and stays.
        if (level <= 60)
            EXPECT_LT(v3, level);
        else
            EXPECT_EQ(v3, level);
    }
}

TEST(LinearLensRowFusion, V2AndV3DifferOnlyInTheMiddleByOneLevel) {
    MemoryChart chartA = shiftChart(60, 8, -1), chartB = shiftChart(60, 8, -1);
    // Both pictures span 90 to 149, so the sides differ by at most 59 and V3's end bands fade as
    // V2's always do.
    Band b{&chartA, randomPicture(chartA, 90, 150, 4), {0, 5, 30, 8},
           &chartB, randomPicture(chartB, 90, 150, 5), {0, 12, 0, 0},
           6};
    const cv::Mat v2 = fuse(b, Variant::kV2), v3 = fuse(b, Variant::kV3Bilinear);
    // The end bands match exactly; only the blended middle may differ, by one level of rounding.
    EXPECT_EQ(maxDifference(v2.colRange(0, 6), v3.colRange(0, 6)), 0);
    EXPECT_EQ(maxDifference(v2.colRange(30, 36), v3.colRange(30, 36)), 0);
    EXPECT_LE(maxDifference(v2.colRange(6, 30), v3.colRange(6, 30)), 1);
    EXPECT_EQ(maxDifference(fuse(b, Variant::kV3OtherMode), v3), 0) << "another mode samples bilinearly";
}

/* The middle of a band where rounding each side first loses a level: at
 * weight 64 side A's bilinear sum is 2453 (10.90 levels) and side B's 2588
 * (11.50). V3 divides the weighted sum once: (2453 + 2588) x 64 / 28800 =
 * 11.2 gives 11; V2 rounds each side first: (10 + 11) x 64 >> 7 gives 10. */
TEST(LinearLensRowFusion, V3RoundsTheMiddleOnceV2EachSideFirst) {
    // Two-by-two sources under three-column, one-row charts; every entry points at (0, 0) and only
    // column 1, the middle one, has fractions 1/1.
    MemoryChart chartA(2, 2, 3, 1), chartB(2, 2, 3, 1);
    for (MemoryChart* chart : {&chartA, &chartB})
        for (int c = 0; c < 3; ++c) chart->at(0, c) = {0, 0, c == 1 ? uint8_t{0x11} : uint8_t{0}, 0};
    // Neighbour weights at fractions 1/1: 196, 14, 14, 1.
    const auto picture = [](int p00, int p10, int p01, int p11) {
        cv::Mat m(2, 2, CV_8UC3);
        m.at<cv::Vec3b>(0, 0) = cv::Vec3b::all(static_cast<uchar>(p00));
        m.at<cv::Vec3b>(0, 1) = cv::Vec3b::all(static_cast<uchar>(p10));
        m.at<cv::Vec3b>(1, 0) = cv::Vec3b::all(static_cast<uchar>(p01));
        m.at<cv::Vec3b>(1, 1) = cv::Vec3b::all(static_cast<uchar>(p11));
        return m;
    };
    // The lambda takes pixels (0,0), (1,0), (0,1), (1,1) as x, y.
    Band band{&chartA, picture(12, 7, 0, 3), {0, 0, 3, 1}, &chartB, picture(13, 2, 0, 12), {0, 0, 0, 0}, 0};
    EXPECT_EQ(fuse(band, Variant::kV3Bilinear).at<cv::Vec3b>(0, 1), cv::Vec3b::all(11));
    EXPECT_EQ(fuse(band, Variant::kV2).at<cv::Vec3b>(0, 1), cv::Vec3b::all(10));
}

// Both sides the same chart and picture, B placed so that its columns meet
// A's: the cross-fade of equal samples is the remap itself.
TEST(LinearLensRowFusion, SameSidesGiveTheRemapEvenOnA700ColumnBand) {
    // The 700-column band checks that the blend weights still reproduce equal samples over a long
    // band.
    for (int width : {24, 700}) {
        MemoryChart chart = shiftChart(width + 30, 5, -1);
        const cv::Mat picture = gentlePicture(chart);
        const int margin = 20;
        // Side B's x is rectA.x + margin, so both sides read the same chart column at every out
        // column.
        Band b{&chart, picture, {0, 2, width, 5}, &chart, picture, {0, 2 + margin, 0, 0}, margin};
        // The reference covers out columns [margin, width); the B-only columns after them are not
        // compared.
        const cv::Mat reference = remapThroughChart(chart, picture, 2 + margin, width - margin);
        for (Variant v : {Variant::kV2, Variant::kV3Bilinear})
            EXPECT_LE(maxDifference(fuse(b, v).colRange(margin, width), reference), 1) << nameOf(v) << " " << width;
    }
}

TEST(LinearLensRowFusion, BilinearSamplesStayInsideThePicture) {
    // An exactly sized picture: the corner entry's right and lower
    // neighbours are clamped to it.
    MemoryChart chart(4, 3, 2, 1);
    chart.at(0, 0) = {3, 2, 0xFF, 0};
    chart.at(0, 1) = {3, 2, 0xFF, 0};
    std::vector<unsigned char> pixels(4 * 3 * 3, 50);
    // Channel 0 of pixel (3, 2), at offset (2 × 4 + 3) × 3 in the packed rows.
    pixels[(2 * 4 + 3) * 3] = 90;
    cv::Mat picture(3, 4, CV_8UC3, pixels.data());
    Band b{&chart, picture, {0, 0, 2, 1}, &chart, picture, {0, 0, 0, 0}, 0};
    // Full fractions put all the weight on neighbours clamped back to (3, 2), giving its value 90
    // in channel 0 and 50 elsewhere.
    EXPECT_EQ(fuse(b, Variant::kV3Bilinear).at<cv::Vec3b>(0, 1), cv::Vec3b(90, 50, 50));
}

TEST(LinearLensRowFusion, RectanglesPastTheirChartsAreSkipped) {
    MemoryChart chart = shiftChart(30, 4);
    const cv::Mat picture = randomPicture(chart);
    // The chart is 30 columns by 4 rows; each case misses it by exactly one column or row.
    const std::vector<std::pair<ReldRect, ReldRect>> cases = {
        {{0, 11, 20, 4}, {0, 0, 0, 0}},  // A ends one column past its chart
        {{0, 0, 20, 4}, {0, 11, 0, 0}},  // B's 20 columns end one past
        {{0, 0, 20, 5}, {0, 0, 0, 0}},   // one row too many
        {{0, -1, 20, 4}, {0, 0, 0, 0}},  // A starts before the chart
    };
    for (const auto& [rectA, rectB] : cases) {
        Band b{&chart, picture, rectA, &chart, picture, rectB, 0};
        for (Variant v : {Variant::kV2, Variant::kV3Bilinear}) {
            const cv::Mat out = fuse(b, v);
            // A skipped rectangle writes nothing, not even the spare column.
            EXPECT_EQ(cv::countNonZero(out.reshape(1) != kUntouched), 0) << nameOf(v) << " at " << rectA.x;
        }
    }
}

TEST(LinearLensRowFusion, RectangleInChartEndsOnTheLastColumnAndRow) {
    _FinalChart_t chart{50, 50, 10, 8, nullptr};
    struct Case {
        ReldRect r;
        bool inside;
    };
    // The second case ends exactly on the last column 9 and last row 7.
    for (const Case& c : {Case{{0, 0, 10, 8}, true}, Case{{2, 3, 7, 6}, true}, Case{{0, 0, 11, 8}, false},
                          Case{{0, 0, 10, 9}, false}, Case{{-1, 0, 2, 2}, false}, Case{{0, -1, 2, 2}, false}}) {
        ReldRect r = c.r;
        EXPECT_EQ(PanDuanReld_RectIsInChart(&r, &chart, 0, 0), c.inside) << r.y << " " << r.x;
        // With no chart, the two integer arguments act as its width and height.
        EXPECT_EQ(PanDuanReld_RectIsInChart(&r, nullptr, 10, 8), c.inside) << "sizes of the arguments";
    }
    EXPECT_FALSE(PanDuanReld_RectIsInChart(nullptr, &chart, 0, 0));
}

TEST(LinearLensRowFusion, ColourScalingOfAWholePicture) {
    cv::Mat picture(5, 7, CV_8UC3);
    cv::randu(picture, 0, 256);
    const cv::Mat before = picture.clone();
    // With these arguments the call is expected to leave every byte as it was.
    YS_a_ImageMultiCore2019(picture.data, static_cast<int>(picture.step), 7, 5, 0.5f, 2.0f, 0.0f, 4);
    EXPECT_EQ(maxDifference(picture, before), 0);
    // Channel 0 is halved, channel 1 doubled and channel 2 zeroed.
    YS_a_Image(picture.data, static_cast<int>(picture.step), 7, 5, 0.5f, 2.0f, 0.0f);
    cv::Mat expected;
    cv::multiply(before, cv::Scalar(0.5, 2.0, 0.0), expected, 1.0, CV_32FC3);
    expected.convertTo(expected, CV_32FC3);
    cv::Mat truncated;
    cv::min(expected, 255.0, expected);
    // Products are capped at 255 and rounded, so the check allows one level either way.
    expected.convertTo(truncated, CV_32SC3);  // rounds; compare within 1
    cv::Mat actual;
    picture.convertTo(actual, CV_32SC3);
    EXPECT_LE(maxDifference(actual, truncated), 1);
}

TEST(LinearLensRowFusion, NearestFusionClampsNegativeSumsToZero) {
    std::vector<uint16_t> entries(4 * 2 * 2);
    for (int k = 0; k < 8; ++k) {
        // Entry k, stored as an x, y pair, points at (k % 4, k / 4): an identity chart over the 4
        // × 2 source.
        entries[2 * k] = static_cast<uint16_t>(k % 4);
        entries[2 * k + 1] = static_cast<uint16_t>(k / 4);
    }
    _FinalChart_t chart{4, 2, 4, 2, entries.data()};
    cv::Mat a(2, 4, CV_8UC3, cv::Scalar::all(100)), b(2, 4, CV_8UC3, cv::Scalar::all(200));
    // Weight 64 for each of the four columns.
    std::vector<unsigned char> weights(4, 64);
    cv::Mat out(2, 4, CV_8UC3, cv::Scalar::all(kUntouched));
    const auto run = [&](ReldRect rect, int offsetA, int offsetB) {
        Fusion_with_TwoRect(&chart, a.data, rect, &chart, b.data, rect, out.data, static_cast<int>(out.step), rect,
                            offsetA, offsetA, offsetA, offsetB, offsetB, offsetB, weights.data());
    };
    run({0, 0, 4, 2}, 0, 0);
    // (100 × 64 + 200 × 64 + 224) >> 7 = 19424 >> 7 = 151.
    EXPECT_EQ(out.at<cv::Vec3b>(1, 3), cv::Vec3b::all((100 * 64 + 200 * 64 + 224) >> 7));
    // Offsets of 250 take both sides below zero, and the sum is clamped to 0.
    run({0, 0, 4, 2}, 250, 250);
    EXPECT_EQ(out.at<cv::Vec3b>(1, 3), cv::Vec3b::all(0));
    out.setTo(cv::Scalar::all(kUntouched));
    // Starting at x = 1, the four columns end one past the four-column chart.
    run({0, 1, 4, 2}, 0, 0);
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != kUntouched), 0) << "a rectangle past the chart is skipped";
}

}  // namespace
