// Index-chart layers: the upper layer cut from the synthetic rig's charts
// at its cylinder seams against the rig's own index chart, seams outside
// the charts, the renderers, the lower-layer surgery and the merges.
#include "tables/chart_layers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "chart_fixtures.h"
#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/temp_dir.h"

namespace {

using charttest::FramePtr;
using charttest::IndexChart;

// A cylinder handle whose element j carries the seam pair (a, b).
struct Handle {
    std::vector<perspectiveTrans_t> elements;
    CyclinderPanorama_t pano{};

    Handle(const std::vector<std::pair<int, int>>& seams, int width, int height) : elements(seams.size()) {
        for (size_t j = 0; j < seams.size(); ++j) {
            elements[j].seams[0][0] = seams[j].first;
            elements[j].seams[1][0] = seams[j].second;
            elements[j].next = j + 1 < seams.size() ? &elements[j + 1] : nullptr;
        }
        pano.count = static_cast<int>(seams.size());
        pano.trans = elements.data();
        pano.outWidth = width;
        pano.outHeight = height;
    }
};

struct RigCharts {
    pwtest::SyntheticRig rig = pwtest::makeSyntheticRig();
    std::vector<_FinalChart_t> charts;
    RigCharts() {
        pwtest::TempDir dir;
        rig.writeChartFolder(dir.folder());
        charts.resize(rig.options.cameras);
        for (int i = 0; i < rig.options.cameras; ++i)
            EXPECT_EQ(read_pfinalChart(&charts[i], dir.folder().c_str(), i), 0);
    }
    ~RigCharts() { FreefinalChart(charts.data(), static_cast<int>(charts.size())); }
    Handle handle() const {
        std::vector<std::pair<int, int>> seams;
        for (const pwtest::TestSeam& s : rig.head.seams) seams.emplace_back(s.seamA, s.seamB);
        return Handle(seams, rig.panorama.cols, rig.panorama.rows);
    }
};

// The upper layer starts with camera 0's band, which the rig's panorama
// places overlap / 2 columns further right: layer column c is panorama
// column c + overlap / 2 (round the ring).
TEST(ChartBuildLayers, UpperLayerFromTheCylinderSeamsIsTheRigsIndexChart) {
    RigCharts rc;
    Handle h = rc.handle();
    IndexChart layer;
    ASSERT_TRUE(makeShangCengSphere(&h.pano, rc.charts.data(), &layer.chart));
    const pwtest::TestIndexChart want = rc.rig.indexChart();
    ASSERT_EQ(layer.chart.width, want.width);
    ASSERT_EQ(layer.chart.height, want.height);
    EXPECT_EQ(layer.chart.cameraCount, rc.rig.options.cameras);
    EXPECT_EQ(layer.chart.srcWidth, rc.rig.lensPictures[0].cols);
    const int turn = rc.rig.options.overlap / 2;
    int mismatches = 0;
    for (int r = 0; r < want.height; ++r)
        for (int c = 0; c < want.width; ++c) {
            const pwtest::TestIndexEntry& e =
                want.entries[static_cast<size_t>(r) * want.width + (c + turn) % want.width];
            mismatches += layer.x(r, c) != e.x || layer.y(r, c) != e.y || layer.camera(r, c) != e.camera;
        }
    EXPECT_EQ(mismatches, 0);

    // Rendering the lens pictures' luma through it gives the panorama's.
    std::vector<FramePtr> lenses;
    std::vector<frame_t*> frames;
    for (const cv::Mat& lens : rc.rig.lensPictures) {
        cv::Mat grey;
        cv::cvtColor(lens, grey, cv::COLOR_BGR2GRAY);
        lenses.push_back(charttest::frameOf(grey, cv::Mat(grey.rows / 2, grey.cols / 2, CV_8U, cv::Scalar(90)),
                                            cv::Mat(grey.rows / 2, grey.cols / 2, CV_8U, cv::Scalar(160))));
        frames.push_back(lenses.back().get());
    }
    FramePtr out(allocframe(want.width, want.height, 1));
    ASSERT_TRUE(processShangCengSphere(&layer.chart, frames.data(), out.get()));
    cv::Mat pano;
    cv::cvtColor(rc.rig.panorama, pano, cv::COLOR_BGR2GRAY);
    cv::Mat turned;
    cv::hconcat(pano.colRange(turn, pano.cols), pano.colRange(0, turn), turned);
    EXPECT_EQ(cv::norm(charttest::lumaOf(out.get()), turned, cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(charttest::cbOf(out.get()) != 90), 0);
}

// Seams beyond the charts and the panorama: the parts of bands that fall
// outside have no source, the rest are copied (sanitizer-clean).
TEST(ChartBuildLayers, SeamsOutsideTheChartsLeaveTheirEntriesWithoutSource) {
    RigCharts rc;
    const int width = rc.rig.panorama.cols, chartW = rc.rig.chartWidth();
    Handle h({{chartW + 40, -30}, {50, 20}, {-5, 1 << 30}, {100, 80}}, width, rc.rig.panorama.rows);
    IndexChart layer;
    ASSERT_TRUE(makeShangCengSphere(&h.pano, rc.charts.data(), &layer.chart));
    // Camera 0: chart columns 80 .. chartW + 39 to layer columns 0 ..; those
    // past the chart's last column have none.
    const int copied = chartW - 80;
    EXPECT_EQ(layer.x(3, 0), rc.charts[0].entries[2 * (3 * chartW + 80)]);
    EXPECT_EQ(layer.camera(3, copied - 1), 0);
    EXPECT_EQ(layer.x(3, copied), -1);
    EXPECT_EQ(layer.x(3, copied + 39), -1);
    // Camera 1: from column -30 of chart 1: the 30 columns before 0 none.
    const int at1 = chartW + 40 - 80;
    EXPECT_EQ(layer.x(3, at1 + 29), -1);
    EXPECT_EQ(layer.x(3, at1 + 30), rc.charts[1].entries[2 * (3 * chartW)]);
    EXPECT_EQ(layer.camera(3, at1 + 30), 1);
    // Camera 2 has a negative width and camera 3 starts at column 2^30:
    // nothing of theirs; the layer's remaining columns have no source.
    int lastCopied = -1;
    for (int c = 0; c < width; ++c)
        if (layer.x(5, c) >= 0) lastCopied = c;
    EXPECT_LT(lastCopied, at1 + 30 + 50);
    EXPECT_EQ(layer.x(5, width - 1), -1);

    // A chain shorter than the count, or no charts: refused.
    h.elements[1].next = nullptr;
    _FinalChartImgIndex_t untouched{};
    EXPECT_FALSE(makeShangCengSphere(&h.pano, rc.charts.data(), &untouched));
    EXPECT_FALSE(makeShangCengSphere(&h.pano, nullptr, &untouched));
    EXPECT_EQ(untouched.coordinates, nullptr);
}

// A 6 x 4 picture with luma 10 r + c and chroma 100 + 10 r + c.
FramePtr smallPicture() {
    cv::Mat y(4, 6, CV_8U), u(2, 3, CV_8U), v(2, 3, CV_8U);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) y.at<uint8_t>(r, c) = static_cast<uint8_t>(10 * r + c);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) u.at<uint8_t>(r, c) = v.at<uint8_t>(r, c) = static_cast<uint8_t>(100 + 10 * r + c);
    return charttest::frameOf(y, u, v);
}

TEST(ChartBuildLayers, RenderersTakeTheSourcePixelAndPaintTheRestBlack) {
    FramePtr src = smallPicture();
    IndexChart lower(6, 4, 4, 2, 1);
    charttest::NearestChart nearest(6, 4, 4, 2);
    const std::array<std::array<int, 2>, 8> entries = {
        {{5, 3}, {0, 0}, {-1, -1}, {6, 0}, {2, 1}, {4, 2}, {3, 4}, {1, 1}}};
    for (int k = 0; k < 8; ++k) {
        lower.set(k / 4, k % 4, entries[k][0], entries[k][1], 0);
        nearest.set(k / 4, k % 4, static_cast<uint16_t>(entries[k][0]), static_cast<uint16_t>(entries[k][1]));
    }
    for (int form = 0; form < 2; ++form) {
        FramePtr out(allocframe(4, 2, 0));
        ASSERT_TRUE(form == 0 ? processXiaCengSphere(&lower.chart, src.get(), out.get())
                              : CalcTransformImage(&nearest.chart, src.get(), out.get()));
        const cv::Mat luma = charttest::lumaOf(out.get());
        const std::array<int, 8> want = {35, 0, 0, 0, 12, 24, 0, 11};  // (6, 0) and (3, 4) lie outside
        for (int k = 0; k < 8; ++k) EXPECT_EQ(luma.at<uint8_t>(k / 4, k % 4), want[k]) << form << " " << k;
        EXPECT_EQ(charttest::cbOf(out.get()).at<uint8_t>(0, 0), 112);  // (5, 3): chroma (1, 2)
        EXPECT_EQ(charttest::cbOf(out.get()).at<uint8_t>(0, 1), 128);  // (-1, -1): black
    }
    // The upper layer's camera byte picks the frame; a camera without frame is black.
    FramePtr other = smallPicture();
    cv::Mat(charttest::lumaOf(other.get()) + 100).copyTo(charttest::lumaOf(other.get()));
    IndexChart upper(6, 4, 3, 1, 2);
    upper.set(0, 0, 1, 1, 0);
    upper.set(0, 1, 1, 1, 1);
    upper.set(0, 2, 1, 1, 7);
    frame_t* frames[2] = {src.get(), other.get()};
    FramePtr out(allocframe(4, 2, 0));
    ASSERT_TRUE(processShangCengSphere(&upper.chart, frames, out.get()));
    EXPECT_EQ(charttest::lumaOf(out.get()).at<uint8_t>(0, 0), 11);
    EXPECT_EQ(charttest::lumaOf(out.get()).at<uint8_t>(0, 1), 111);
    EXPECT_EQ(charttest::lumaOf(out.get()).at<uint8_t>(0, 2), 0);
    // A destination smaller than the chart is refused.
    FramePtr tiny(allocframe(2, 2, 0));
    EXPECT_FALSE(processXiaCengSphere(&lower.chart, src.get(), tiny.get()));
}

TEST(ChartBuildLayers, EntryLookupOutsideTheChartGivesNothing) {
    IndexChart idx(6, 4, 5, 3, 2);
    idx.set(2, 4, 3, 2, 1);
    short x = 9, y = 9;
    int8_t camera = 9;
    EXPECT_EQ(GetShangAndXiaCeng_u_v_index(&x, &y, &camera, 2, 4, &idx.chart), 1);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(camera, 1);
    for (const std::array<int, 2>& at : {std::array<int, 2>{3, 0}, {-1, 0}, {0, 5}, {0, -1}, {0, 0}}) {
        x = y = 9;
        camera = 9;
        EXPECT_EQ(GetShangAndXiaCeng_u_v_index(&x, &y, &camera, at[0], at[1], &idx.chart), 0);
        EXPECT_EQ(x, -1);
        EXPECT_EQ(y, -1);
        EXPECT_EQ(camera, 0);
    }
    EXPECT_EQ(GetShangAndXiaCeng_u_v_index(&x, &y, &camera, 0, 0, nullptr), 0);
}

TEST(ChartBuildLayers, LowerLayerSurgery) {
    IndexChart idx(6, 4, 3, 2, 1);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) idx.set(r, c, 10 + c, 20 + r, 4);
    // New grid 2 x 2 pointing into idx: (2, 1), none, (3, 0) beyond, (0, 5) beyond.
    auto* table = static_cast<short*>(mem_alloc(2 * 2 * 4, 16));
    const short pairs[8] = {2, 1, -1, -1, 3, 0, 0, 5};
    std::copy(pairs, pairs + 8, table);
    ASSERT_EQ(HeBingAndEnlargeXiaCeng(&idx.chart, 2, 2, table), &idx.chart);
    EXPECT_EQ(idx.chart.coordinates, table);
    EXPECT_EQ(idx.chart.width, 2);
    EXPECT_EQ(idx.x(0, 0), 12);
    EXPECT_EQ(idx.y(0, 0), 21);
    EXPECT_EQ(idx.x(0, 1), -1);
    EXPECT_EQ(idx.x(1, 0), -1);
    EXPECT_EQ(idx.x(1, 1), -1);
    EXPECT_EQ(idx.camera(1, 1), 4);

    // Enlarging keeps the old rows and adds rows without source.
    ASSERT_EQ(EnLargeTheShangCeng(&idx.chart, 4, 2), &idx.chart);
    EXPECT_EQ(idx.x(0, 0), 12);
    EXPECT_EQ(idx.x(3, 1), -1);
    EXPECT_EQ(idx.camera(3, 1), 0);
    // Shrinking keeps what fits.
    ASSERT_EQ(EnLargeTheShangCeng(&idx.chart, 1, 1), &idx.chart);
    EXPECT_EQ(idx.x(0, 0), 12);
    EXPECT_EQ(EnLargeTheShangCeng(&idx.chart, 0, 3), nullptr);

    for (const std::array<int, 2>& shiftAndFirst : {std::array<int, 2>{2, 2}, {-1, 4}, {12, 2}, {0, 0}}) {
        IndexChart t(6, 4, 5, 2, 1);
        for (int c = 0; c < 5; ++c) t.set(1, c, c, 1, c);
        horizonAdjustXiaCeng(&t.chart, shiftAndFirst[0]);
        EXPECT_EQ(t.x(1, 0), shiftAndFirst[1]) << shiftAndFirst[0];
        EXPECT_EQ(t.x(1, 4), (shiftAndFirst[1] + 4) % 5) << shiftAndFirst[0];
        EXPECT_EQ(t.camera(1, 1), 1);  // the INDEX plane stays
    }
}

TEST(ChartBuildLayers, MergedLayersTakeTheLowerEntryWhereItHasOne) {
    IndexChart upper(6, 4, 3, 4, 2), lower(8, 8, 3, 3, 1);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) upper.set(r, c, c, r, 1);
    lower.set(0, 0, 5, 5, 0);
    lower.set(2, 2, 6, 6, 0);
    EXPECT_EQ(HuanSuanHang_1T02(5, 2, 1), 4);
    EXPECT_EQ(HuanSuanHang_2T01(4, 2, 1), 5);
    // Lower rows 0..2 become merged rows 1..3 (a = 1, b = 0): 4 rows.
    IndexChart merged;
    ASSERT_TRUE(makeTotalceng(&upper.chart, &lower.chart, 1, 0, &merged.chart));
    EXPECT_EQ(merged.chart.height, 4);
    EXPECT_EQ(merged.chart.width, 3);
    EXPECT_EQ(merged.chart.srcWidth, 6);
    EXPECT_EQ(merged.chart.cameraCount, 3);
    EXPECT_EQ(merged.x(1, 0), 5);
    EXPECT_EQ(merged.camera(1, 0), 0);
    EXPECT_EQ(merged.x(3, 2), 6);
    EXPECT_EQ(merged.x(0, 0), 0);  // row 0 converts to lower row -1: upper's
    EXPECT_EQ(merged.camera(0, 0), 1);
    EXPECT_EQ(merged.x(2, 1), 1);

    IndexChart same;
    ASSERT_TRUE(makeTotalceng(&upper.chart, &lower.chart, &same.chart));
    EXPECT_EQ(same.chart.height, 4);
    EXPECT_EQ(same.x(0, 0), 5);
    EXPECT_EQ(same.x(2, 2), 6);
    EXPECT_EQ(same.x(3, 2), 2);  // beyond the lower layer: upper's

    // Conversions that would give no rows, or overflow, are refused.
    _FinalChartImgIndex_t none{};
    EXPECT_FALSE(makeTotalceng(&upper.chart, &lower.chart, 0, 10, &none));
    EXPECT_FALSE(makeTotalceng(&upper.chart, &lower.chart, INT32_MAX, -INT32_MAX, &none));
    EXPECT_EQ(none.coordinates, nullptr);
}

}  // namespace
