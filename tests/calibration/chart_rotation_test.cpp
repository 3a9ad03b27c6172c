// Quarter turns of charts: single entries, and pictures rendered with
// cv::remap through the turned charts against cv::rotate.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "tables/calibration_r.h"
#include "tests/tables/chart_fixtures.h"

namespace {

using charttest::BilinearChart;
using charttest::NearestChart;

// Selects which fixture a case builds: a nearest chart stores each entry as two consecutive signed
// 16-bit positions, a bilinear chart as one _Int16_2_uint8 whose weight byte packs both fractions.
enum class Kind { kNearest, kBilinear };
// kGrid runs NiRotate90, which moves the entries around the output grid; kSource runs
// NiImageRotate90, which keeps each entry in its cell and rewrites its position for a source
// turned a quarter.
enum class Turn { kGrid, kSource };

// One entry of a chart: position and fractions (0 for a nearest chart).
struct Entry {
    // Fractions are 0..15, read from the high and low four bits of a bilinear weight byte.
    int x, y, xfrac, yfrac;
};

// Sizes of a chart: source width and height, width and height.
struct Sizes {
    int srcWidth, srcHeight, width, height;
};

// An entry at a place of a chart.
struct Cell {
    int row, col;
    Entry entry;
};

// from is written into an otherwise untouched input chart; to gives the cell where the turned
// chart must hold it and the values expected there; out is the expected header after the turn.
struct EntryCase {
    const char* name;
    Kind kind;
    Turn turn;
    Sizes in;
    Cell from;  // set in the input
    Cell to;    // where it lands
    Sizes out;
};

// Turns a chart of either kind as the case says and returns the entry.
template <class Chart>
Entry turnedEntry(const EntryCase& c, Chart& in) {
    // Value-initialised so the header and the entries pointer start at zero; decltype picks the
    // chart struct that matches the fixture's kind.
    decltype(in.chart) out{};
    const bool ok = c.turn == Turn::kGrid ? CCalibration_r::NiRotate90(&in.chart, &out)
                                          : CCalibration_r::NiImageRotate90(&in.chart, &out);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out.width_out, c.out.width);
    EXPECT_EQ(out.height_out, c.out.height);
    EXPECT_EQ(out.width_origin, c.out.srcWidth);
    EXPECT_EQ(out.height_origin, c.out.srcHeight);
    Entry e{};
    // Entry k = row * width_out + col sits at values 2k and 2k + 1. The int16_t cast keeps a
    // source-less -1 negative. For GridLastRow, cell (3, 1) of the 2-wide turned chart gives k =
    // 7, so values 14 and 15 are read.
    if constexpr (std::is_same_v<Chart, NearestChart>) {
        const size_t k = static_cast<size_t>(c.to.row) * out.width_out + c.to.col;
        e = {static_cast<int16_t>(out.entries[2 * k]), static_cast<int16_t>(out.entries[2 * k + 1]), 0, 0};
    } else {
        // The high four bits are xfrac and the low four are yfrac. A weight byte of 187 gives 11
        // and 11, as SourceBilinearFractions expects.
        const _Int16_2_uint8 r = out.entries[static_cast<size_t>(c.to.row) * out.width_out + c.to.col];
        e = {r.x, r.y, r.weight >> 4, r.weight & 15};
    }
    // out owns the table the rotation allocated. The entry has already been copied into e, so the
    // table can be freed before returning.
    FreefinalChart(&out, 1);
    return e;
}

class CalibChartFilesRotationEntries : public ::testing::TestWithParam<EntryCase> {};

// Only one cell is set, so each case follows a single entry through the turn.
TEST_P(CalibChartFilesRotationEntries, EntryLandsTurned) {
    const EntryCase& c = GetParam();
    Entry got{};
    if (c.kind == Kind::kNearest) {
        NearestChart in(c.in.srcWidth, c.in.srcHeight, c.in.width, c.in.height);
        in.set(c.from.row, c.from.col, c.from.entry.x, c.from.entry.y);
        got = turnedEntry(c, in);
    } else {
        BilinearChart in(c.in.srcWidth, c.in.srcHeight, c.in.width, c.in.height);
        in.set(c.from.row, c.from.col, c.from.entry.x, c.from.entry.y, c.from.entry.xfrac, c.from.entry.yfrac);
        got = turnedEntry(c, in);
    }
    EXPECT_EQ(got.x, c.to.entry.x);
    EXPECT_EQ(got.y, c.to.entry.y);
    EXPECT_EQ(got.xfrac, c.to.entry.xfrac);
    EXPECT_EQ(got.yfrac, c.to.entry.yfrac);
}

// Short aliases that keep each case row of the table on one line.
constexpr Kind kN = Kind::kNearest, kB = Kind::kBilinear;
constexpr Turn kGrid = Turn::kGrid, kSource = Turn::kSource;
// A grid turn swaps the chart's width and height (4 x 2 becomes 2 x 4) and leaves the source sizes
// alone. A source turn swaps the source sizes (1920 x 1080 becomes 1080 x 1920) and leaves the 2 x
// 2 grid alone.
constexpr Sizes kSmall{64, 48, 4, 2}, kSmallTurned{64, 48, 2, 4};
constexpr Sizes kWide{1920, 1080, 2, 2}, kWideTurned{1080, 1920, 2, 2};

// Grid: a 4 x 2 chart becomes 2 x 4, (0, 0) from input (0, 3), whole
// entries. Source: (x, y) -> (y, W - 1 - x) in a 1920-wide source, the
// fractions included.
const EntryCase kEntryCases[] = {
    {"GridNearest", kN, kGrid, kSmall, {0, 3, {11, 22, 0, 0}}, {0, 0, {11, 22, 0, 0}}, kSmallTurned},
    {"GridBilinear", kB, kGrid, kSmall, {0, 3, {11, 22, 5, 9}}, {0, 0, {11, 22, 5, 9}}, kSmallTurned},
    {"GridLastRow", kN, kGrid, kSmall, {1, 0, {7, 8, 0, 0}}, {3, 1, {7, 8, 0, 0}}, kSmallTurned},
    {"SourceNearest", kN, kSource, kWide, {0, 0, {0, 0, 0, 0}}, {0, 0, {0, 1919, 0, 0}}, kWideTurned},
    {"SourceBilinear", kB, kSource, kWide, {0, 0, {0, 0, 0, 0}}, {0, 0, {0, 1918, 0, 15}}, kWideTurned},
    {"SourceBilinearFractions", kB, kSource, kWide, {1, 1, {100, 50, 4, 11}}, {1, 1, {50, 1818, 11, 11}}, kWideTurned},
    {"SourceNearestNoSource", kN, kSource, kWide, {0, 0, {-1, 5, 0, 0}}, {0, 0, {-1, -1, 0, 0}}, kWideTurned},
    {"SourceBilinearNoSource", kB, kSource, kWide, {0, 0, {-1, 5, 3, 3}}, {0, 0, {-1, -1, 0, 0}}, kWideTurned},
};

// The test names come from the name field, so every case needs a distinct name made only of
// identifier characters.
INSTANTIATE_TEST_SUITE_P(CalibChartFiles, CalibChartFilesRotationEntries, ::testing::ValuesIn(kEntryCases),
                         [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

// Rendering: every entry with a source maps to its position (x + xfrac /
// 15, y + yfrac / 15); cv::remap does the sampling, 0 where none.
cv::Mat render(const _FinalChart_t& chart, const cv::Mat& source) {
    // One float map per axis, with one pixel per chart cell, in the form cv::remap takes.
    cv::Mat mapX(chart.height_out, chart.width_out, CV_32F), mapY(mapX.size(), CV_32F);
    for (int r = 0; r < mapX.rows; ++r)
        for (int c = 0; c < mapX.cols; ++c) {
            const size_t k = static_cast<size_t>(r) * chart.width_out + c;
            // A negative x marks an entry with no source. -100 lies outside any source, so
            // BORDER_CONSTANT writes 0 there.
            const bool none = static_cast<int16_t>(chart.entries[2 * k]) < 0;
            mapX.at<float>(r, c) = none ? -100.f : chart.entries[2 * k];
            mapY.at<float>(r, c) = none ? -100.f : chart.entries[2 * k + 1];
        }
    cv::Mat out;
    cv::remap(source, out, mapX, mapY, cv::INTER_NEAREST, cv::BORDER_CONSTANT, 0);
    return out;
}

cv::Mat render(const _FinalChartXiShuAndZuoBiao_t& chart, const cv::Mat& source) {
    cv::Mat mapX(chart.height_out, chart.width_out, CV_32F), mapY(mapX.size(), CV_32F);
    for (int r = 0; r < mapX.rows; ++r)
        for (int c = 0; c < mapX.cols; ++c) {
            const _Int16_2_uint8 e = chart.entries[static_cast<size_t>(r) * chart.width_out + c];
            // The position is the integer plus fraction / 15, so an entry (5, 7) with fractions 3
            // and 9 samples at (5.2, 7.6). The x sign also decides y, as it does in the writers.
            mapX.at<float>(r, c) = e.x < 0 ? -100.f : e.x + (e.weight >> 4) / 15.f;
            mapY.at<float>(r, c) = e.x < 0 ? -100.f : e.y + (e.weight & 15) / 15.f;
        }
    cv::Mat out;
    // Linear sampling between neighbours. This is why a bilinear chart rendered from a turned
    // source may differ from the original picture and is only compared within a tolerance.
    cv::remap(source, out, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
    return out;
}

// The source and chart sizes are unequal and mostly odd, so swapping a width with a height would
// change the rendering.
constexpr int kSrcWidth = 40, kSrcHeight = 30, kWidth = 23, kHeight = 17;

// Seeded random entries inside the source (a bilinear entry's neighbours
// too), about one in eight without a source.
void fillRandom(NearestChart& chart, cv::RNG& rng) {
    // uniform(0, 8) != 0 keeps about seven cells in eight. The upper bounds are exclusive, so x
    // falls in 0..39 and y in 0..29.
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            if (rng.uniform(0, 8) != 0) chart.set(r, c, rng.uniform(0, kSrcWidth), rng.uniform(0, kSrcHeight));
}

// Positions 1..37 and 1..27 keep the integer position and the next pixel, which the fraction
// reaches, inside the 40 x 30 source. Fractions cover 0..15.
void fillRandom(BilinearChart& chart, cv::RNG& rng) {
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c)
            if (rng.uniform(0, 8) != 0)
                chart.set(r, c, rng.uniform(1, kSrcWidth - 2), rng.uniform(1, kSrcHeight - 2), rng.uniform(0, 16),
                          rng.uniform(0, 16));
}

template <class Chart>
void expectRenderingsTurn(int tolerance) {
    // A fixed seed makes the chart, and any failure, reproducible.
    cv::RNG rng(20251213);
    const cv::Mat source = charttest::bandLimitedPicture(kSrcWidth, kSrcHeight, CV_8UC1, 7);
    Chart in(kSrcWidth, kSrcHeight, kWidth, kHeight);
    fillRandom(in, rng);
    // The rendering through the unturned chart is the reference for both turns.
    const cv::Mat picture = render(in.chart, source);

    decltype(in.chart) grid{}, turnedSource{};
    // After a grid turn, the same source must give exactly cv::rotate of the reference picture
    // counterclockwise. The entries only change cells, so the norm must be 0 for both kinds.
    ASSERT_TRUE(CCalibration_r::NiRotate90(&in.chart, &grid));
    cv::Mat expected;
    cv::rotate(picture, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
    EXPECT_EQ(cv::norm(render(grid, source), expected, cv::NORM_INF), 0);

    // After a source turn, the new chart must sample the counterclockwise-turned source and give
    // back the reference picture unturned.
    ASSERT_TRUE(CCalibration_r::NiImageRotate90(&in.chart, &turnedSource));
    cv::Mat sourceTurned;
    cv::rotate(source, sourceTurned, cv::ROTATE_90_COUNTERCLOCKWISE);
    EXPECT_LE(cv::norm(render(turnedSource, sourceTurned), picture, cv::NORM_INF), tolerance);
    FreefinalChart(&grid, 1);
    FreefinalChart(&turnedSource, 1);
}

TEST(CalibChartFilesRotationRendering, NearestTurnsExactly) { expectRenderingsTurn<NearestChart>(0); }

TEST(CalibChartFilesRotationRendering, BilinearTurnsWithinOneLevel) { expectRenderingsTurn<BilinearChart>(1); }

TEST(CalibChartFilesRotationRendering, ChartWithoutTableIsRefused) {
    // out is prefilled with 1..4 so the test can see that a refused call leaves it untouched. The
    // field order is source width, source height, width, height, table.
    _FinalChart_t in{64, 48, 4, 2, nullptr}, out{1, 2, 3, 4, nullptr};
    EXPECT_FALSE(CCalibration_r::NiRotate90(&in, &out));
    EXPECT_FALSE(CCalibration_r::NiImageRotate90(&in, &out));
    EXPECT_EQ(out.width_origin, 1);
    // The cast selects the nearest-chart overload for a null input pointer.
    EXPECT_FALSE(CCalibration_r::NiRotate90(static_cast<const _FinalChart_t*>(nullptr), &out));
}

}  // namespace
