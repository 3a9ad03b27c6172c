// Edge repair of charts: the copy, mirror and period rules on one column or
// row, columns without any source, the camera byte of index charts, and the
// bottom rule shared with the panorama road's float maps.
#include "tables/chart_edge_repair.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chart_fixtures.h"
#include "imagecore/sphere_remap.h"

namespace {

using charttest::BilinearChart;

// A one-column bilinear chart of `rows` entries with a source from first
// to last (inclusive): entry r names (r + 1, 2 r + 1) with weight r % 256.
struct Column {
    BilinearChart chart;
    Column(int rows, int first, int last) : chart(4000, 4000, 1, rows) {
        for (int r = first; r <= last; ++r) chart.at(r, 0) = ReldInt16_2_uint8_t(r + 1, 2 * r + 1, r % 256);
    }
    // The original row entry r came from (-1 for none).
    int origin(int r) { return chart.at(r, 0).x - 1; }
};

TEST(ChartBuildEdgeRepair, MirrorModeReflectsAShortTopGapAndCopiesALongOne) {
    Column shortGap(300, 40, 299);
    AdjustChart_Up_XiShuAndZuoBiao(&shortGap.chart.chart, 1);
    EXPECT_EQ(shortGap.origin(39), 40);
    EXPECT_EQ(shortGap.origin(0), 79);
    EXPECT_EQ(shortGap.chart.at(0, 0).weight, 79);  // the weight byte travels with the entry
    EXPECT_EQ(shortGap.origin(40), 40);

    Column longGap(300, 100, 299);  // 100 >= 300 / 3
    AdjustChart_Up_XiShuAndZuoBiao(&longGap.chart.chart, 1);
    for (int r = 0; r <= 100; ++r) EXPECT_EQ(longGap.origin(r), 100) << r;

    Column copied(300, 40, 299);
    AdjustChart_Up_XiShuAndZuoBiao(&copied.chart.chart, 0);
    for (int r = 0; r <= 40; ++r) EXPECT_EQ(copied.origin(r), 40) << r;

    Column untouched(300, 40, 299);
    AdjustChart_Up_XiShuAndZuoBiao(&untouched.chart.chart, 2);
    EXPECT_EQ(untouched.origin(0), -2);  // other modes do nothing
}

// Rows 61 .. 69 below the last valid row 60 keep no source; from row 70 on
// each row takes the row 70 above it, rewritten rows included.
TEST(ChartBuildEdgeRepair, PeriodRuleStartsSeventyRowsDown) {
    Column column(200, 0, 60);
    AdjustChart_Down_XiShuAndZuoBiao_FangzhiTuzhang(&column.chart.chart);
    for (int r = 0; r <= 60; ++r) EXPECT_EQ(column.origin(r), r) << r;
    for (int r = 61; r < 70; ++r) EXPECT_EQ(column.origin(r), -2) << r;
    EXPECT_EQ(column.origin(70), 0);
    EXPECT_EQ(column.origin(130), 60);
    EXPECT_EQ(column.origin(131), -2);  // row 61, still without source
    EXPECT_EQ(column.origin(140), 0);   // row 70, rewritten from row 0
    EXPECT_EQ(column.origin(199), 59);
}

// The same column repaired by the panorama road's float-map rule: both
// take every row from the same row.
TEST(ChartBuildEdgeRepair, BottomRulesAgreeWithTheFloatMapRepair) {
    fisheyeC_t lens{};
    lens.srcWidth = 4000;
    lens.srcHeight = 4000;
    for (int last : {60, 150, 199}) {
        Column column(200, 0, last), filled(200, 0, last);
        cv::Mat periodMap(200, 1, CV_32FC2), fillMap(200, 1, CV_32FC2);
        for (int r = 0; r < 200; ++r) {
            const cv::Point2f p = r <= last ? cv::Point2f(r + 1.f, 2.f * r + 1) : cv::Point2f(-1, -1);
            periodMap.at<cv::Point2f>(r, 0) = fillMap.at<cv::Point2f>(r, 0) = p;
        }
        AdjustChart_Down_XiShuAndZuoBiao_FangzhiTuzhang(&column.chart.chart);
        AdjustChart_Down_FangzhiTuzhang_w9k(&periodMap, &lens, 0, 1);
        AdjustChart_Down_XiShuAndZuoBiao(&filled.chart.chart);
        AdjustChart_Down_w9k(&fillMap, &lens);
        for (int r = 0; r < 200; ++r) {
            EXPECT_EQ(column.chart.at(r, 0).x, static_cast<int>(periodMap.at<cv::Point2f>(r, 0).x)) << last << " " << r;
            EXPECT_EQ(filled.chart.at(r, 0).x, static_cast<int>(fillMap.at<cv::Point2f>(r, 0).x)) << last << " " << r;
        }
    }
}

// Every repair leaves a chart without any source as it is, and one whose
// border entries all have a source (its gaps are inside).
TEST(ChartBuildEdgeRepair, LinesWithoutSourceOrWithASourcedBorderStayAsTheyAre) {
    const std::vector<std::pair<std::string, std::function<void(_FinalChartXiShuAndZuoBiao_t*)>>> repairs = {
        {"up mirror", [](_FinalChartXiShuAndZuoBiao_t* c) { AdjustChart_Up_XiShuAndZuoBiao(c, 1); }},
        {"up copy", [](_FinalChartXiShuAndZuoBiao_t* c) { AdjustChart_Up_XiShuAndZuoBiao(c, 0); }},
        {"down", AdjustChart_Down_XiShuAndZuoBiao},
        {"down period", AdjustChart_Down_XiShuAndZuoBiao_FangzhiTuzhang},
        {"left", AdjustChart_Left_XiShuAndZuoBiao},
        {"right", AdjustChart_Righ_XiShuAndZuoBiao},
    };
    const auto framed = [](BilinearChart& c) {
        for (int r = 0; r < 120; ++r)
            for (int k = 0; k < 6; ++k)
                if (r == 0 || r == 119 || k == 0 || k == 5 || (r + k) % 3 == 0) c.set(r, k, 10 + k, r + 2, k, 1);
    };
    for (const auto& [name, repair] : repairs) {
        BilinearChart empty(500, 500, 6, 120), emptyBefore(500, 500, 6, 120);
        repair(&empty.chart);
        EXPECT_TRUE(empty.sameEntries(emptyBefore)) << name;
        BilinearChart chart(500, 500, 6, 120), before(500, 500, 6, 120);
        framed(chart);
        framed(before);
        repair(&chart.chart);
        EXPECT_TRUE(chart.sameEntries(before)) << name;
    }
    _FinalChartXiShuAndZuoBiao_t noTable{10, 10, 4, 4, nullptr};
    AdjustChart_Down_XiShuAndZuoBiao(&noTable);
    AdjustChart_Up_XiShuAndZuoBiao(nullptr, 1);
}

TEST(ChartBuildEdgeRepair, SideRepairsCopyAlongRows) {
    BilinearChart chart(500, 500, 10, 2);
    for (int c = 3; c <= 6; ++c) chart.set(0, c, 100 + c, 5, c, 1);
    ASSERT_EQ(chart.at(1, 0).x, -1);
    AdjustChart_Left_XiShuAndZuoBiao(&chart.chart);
    AdjustChart_Righ_XiShuAndZuoBiao(&chart.chart);
    for (int c = 0; c < 10; ++c) {
        const int from = c < 3 ? 3 : c > 6 ? 6 : c;
        EXPECT_EQ(chart.at(0, c).x, 100 + from) << c;
        EXPECT_EQ(chart.at(0, c).weight, PutInterger2Byte(from, 1)) << c;
        EXPECT_EQ(chart.at(1, c).x, -1) << c;  // a row without source
    }
}

TEST(ChartBuildEdgeRepair, NearestAndIndexChartsFillTopAndBottom) {
    charttest::NearestChart nearest(500, 500, 2, 10);
    charttest::IndexChart index(500, 500, 2, 10, 5);
    for (int r = 3; r <= 6; ++r) {
        nearest.set(r, 0, 10 + r, 20 + r);
        index.set(r, 1, 10 + r, 20 + r, r % 5);
    }
    AdjustChart_Up(&nearest.chart);
    AdjustChart_Down(&nearest.chart);
    AdjustThe5CamsChart_Up(&index.chart);
    AdjustThe5CamsChart_Down(&index.chart);
    for (int r = 0; r < 10; ++r) {
        const int from = r < 3 ? 3 : r > 6 ? 6 : r;
        EXPECT_EQ(nearest.x(r, 0), 10 + from) << r;
        EXPECT_EQ(nearest.y(r, 0), 20 + from) << r;
        EXPECT_EQ(nearest.x(r, 1), -1) << r;
        EXPECT_EQ(index.x(r, 1), 10 + from) << r;
        EXPECT_EQ(index.camera(r, 1), from % 5) << r;
        EXPECT_EQ(index.x(r, 0), -1) << r;
    }
}

}  // namespace
