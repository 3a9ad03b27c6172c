// The threaded chart operations: their row bands, the clamping of thread
// counts, failed bands, and results equal byte for byte to the
// single-thread forms. Run by hand under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "chart_fixtures.h"
#include "tables/chart_bands.h"
#include "tables/chart_merging.h"
#include "tables/chart_resize.h"
#include "testsupport/serial_opencv_under_tsan.h"

namespace {

using Bands = std::vector<std::pair<int, int>>;

Bands bandsOf(int height, int n) {
    Bands out;
    // Each band is reduced to its first row and its row count.
    for (const ChartBand& b : chartBands(height, n)) out.emplace_back(b.firstRow, b.rows);
    return out;
}

TEST(ChartBuildThreads, BandsOfFourThreads) {
    // 1000 rows split evenly into 250s. With 1002 rows the last band takes the 2 rows left over.
    // With 1006 rows the first three bands take 252 each and the last takes the remaining 250.
    EXPECT_EQ(bandsOf(1000, 4), (Bands{{0, 250}, {250, 250}, {500, 250}, {750, 250}}));
    EXPECT_EQ(bandsOf(1002, 4), (Bands{{0, 250}, {250, 250}, {500, 250}, {750, 252}}));
    EXPECT_EQ(bandsOf(1006, 4), (Bands{{0, 252}, {252, 252}, {504, 252}, {756, 250}}));
}

// 0 threads is one band, 9 is eight; a short chart never gets a band that
// starts past its end, and every row lies in exactly one band.
TEST(ChartBuildThreads, ThreadCountsAreClampedAndBandsCoverEachRowOnce) {
    EXPECT_EQ(bandsOf(1000, 0), (Bands{{0, 1000}}));
    EXPECT_EQ(bandsOf(1000, -3), (Bands{{0, 1000}}));
    EXPECT_EQ(bandsOf(1000, 9).size(), 8u);
    // Three rows over eight threads give only two bands, {0, 2} and {2, 1}, so no band starts past
    // the last row.
    EXPECT_EQ(bandsOf(3, 8), (Bands{{0, 2}, {2, 1}}));
    EXPECT_TRUE(bandsOf(0, 4).empty());
    // For each height and thread count, the bands must follow each other without gaps or overlaps,
    // never be empty, and end exactly at the height.
    for (int height : {1, 2, 5, 10, 17, 55, 1000, 4001})
        for (int n = 0; n <= 10; ++n) {
            int next = 0;
            const Bands bands = bandsOf(height, n);
            EXPECT_LE(bands.size(), 8u);
            for (const auto& [first, rows] : bands) {
                EXPECT_EQ(first, next) << height << " " << n;
                EXPECT_GT(rows, 0) << height << " " << n;
                next = first + rows;
            }
            EXPECT_EQ(next, height) << n;
        }
}

TEST(ChartBuildThreads, FailedAndThrowingBandsAreReported) {
    std::vector<int> ran(5, 0);
    // Band 1 throws and band 3 returns false, and both are listed as failed. All five bands still
    // run.
    const std::vector<int> failed = runChartBands(5, [&ran](int i) {
        ran[i] = 1;
        if (i == 1) throw std::runtime_error("band");
        return i != 3;
    });
    EXPECT_EQ(failed, (std::vector<int>{1, 3}));
    EXPECT_EQ(std::accumulate(ran.begin(), ran.end(), 0), 5);
}

// Every row is run exactly once, whatever the height; a row that throws
// fails the whole run.
TEST(ChartBuildThreads, RowRunsVisitEachRowOnceAndReportAThrowingRow) {
    for (int height : {0, 1, 3, 17, 1001}) {
        // Atomic counters are used because rows may be visited from several threads at once.
        // Height 0 must still report success.
        std::vector<std::atomic<int>> visits(static_cast<size_t>(height));
        EXPECT_TRUE(forEachChartRow(height, [&visits](int r) { ++visits[r]; })) << height;
        for (int r = 0; r < height; ++r) EXPECT_EQ(visits[r].load(), 1) << height << " " << r;
    }
    // The exception from row 60 must turn into a false result rather than escape the call.
    EXPECT_FALSE(forEachChartRow(100, [](int r) {
        if (r == 60) throw std::runtime_error("row");
    }));
}

// A first step of smooth maps and a perspective table over its size.
struct Merging {
    std::vector<float> lens, projection;
    _Step1_t s{};
    perspectiveTrans_t pt{};

    Merging() {
        const int midW = 300, midH = 200, outW = 240, outH = 180;
        for (int v = 0; v < midH; ++v)
            for (int u = 0; u < midW; ++u) lens.insert(lens.end(), {5 + 1.3f * u + 0.001f * v * v, 4 + 1.4f * v});
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x)
                projection.insert(projection.end(), {3 + 1.2f * x + 2 * std::sin(y * 0.05f), 2 + 1.05f * y});
        EXPECT_TRUE(HeBing_Step1_SpeedUp(&s, 420, 300, midW, midH, lens.data(), outW, outH, projection.data()));
        // The nine perspective values end in 1.
        const double H[9] = {1.01, 0.02, -120, 0.003, 0.99, 1.5, 1e-4, 2e-5, 1};
        EXPECT_TRUE(InitPerspectiveTrans(&pt, outW, outH, nullptr, H, 1));
        EXPECT_TRUE(CalcXishu_PerspectiveTransform(&pt, nullptr));
    }
    // Both the first step and the perspective table own buffers that must be released here.
    ~Merging() {
        close_Step1(&s);
        releasePerspectiveTrans(&pt);
    }
    size_t pixels() const { return static_cast<size_t>(pt.outWidth) * pt.outHeight; }
};

TEST(ChartBuildThreads, ThreadedSecondMergingStepEqualsTheSingleThreadForm) {
    Merging single;
    ASSERT_TRUE(HeBing_Step2_SpeedUp(&single.s, &single.pt));
    // The counts include 0 and 9, which must be clamped, and still give the single-thread result.
    for (int n : {1, 2, 4, 8, 0, 9}) {
        Merging threaded;
        ASSERT_TRUE(HeBing_Step2_SpeedUp_MultiCore(&threaded.s, &threaded.pt, n)) << n;
        // After the threaded run, the float coordinates must be null. The composed coordinates are
        // compared at 4 bytes per pixel and the fractions at 2 bytes per pixel.
        EXPECT_EQ(threaded.pt.floatCoordinates, nullptr);
        EXPECT_EQ(std::memcmp(threaded.pt.composedCoordinates, single.pt.composedCoordinates, single.pixels() * 4), 0)
            << n;
        EXPECT_EQ(std::memcmp(threaded.pt.composedFractions, single.pt.composedFractions, single.pixels() * 2), 0) << n;
    }
}

TEST(ChartBuildThreads, ThreadedOutputResizeEqualsTheSingleThreadForm) {
    charttest::BilinearChart src(1000, 800, 333, 251);
    for (int r = 0; r < 251; ++r)
        for (int c = 0; c < 333; ++c) {
            // Entries where (7r + 3c) % 97 == 0, such as (0, 0), are left without source.
            if ((r * 7 + c * 3) % 97 == 0) continue;  // scattered entries without source
            const double x = 5 + c * 2.9 + 3 * std::sin(r * 0.03), y = 4 + r * 3.1;
            // The x fraction is the fractional part of x scaled by 15, from 0 to 14; the y
            // fraction is always 7.
            src.set(r, c, static_cast<int>(x), static_cast<int>(y), static_cast<int>((x - std::floor(x)) * 15), 7);
        }
    // The output chart, 347 x 262, is larger than the 333 x 251 source, so the resize enlarges it.
    charttest::BilinearChart single(1000, 800, 347, 262);
    ASSERT_TRUE(ResizeBilinearChart_outRe(&src.chart, &single.chart));
    for (int n : {1, 2, 4, 8, 0, 9}) {
        charttest::BilinearChart threaded(1000, 800, 347, 262);
        ASSERT_TRUE(ResizeBilinearChart_outRe_MultiCore(&src.chart, &threaded.chart, n)) << n;
        EXPECT_TRUE(threaded.sameEntries(single)) << n;
    }
}

}  // namespace
