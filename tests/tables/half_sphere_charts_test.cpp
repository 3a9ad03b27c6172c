// Half-sphere tools: a band of rows of a sphere index chart with and without
// the flip, the polar view of an equirectangular picture, and the band
// charts of a small warped rig with the mean columns of the areas camera
// pairs share.
#include "tables/half_sphere_charts.h"

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart_fixtures.h"
#include "tables/chart_tools_api.h"

namespace {

using charttest::IndexChart;

// An index chart whose entry (r, c) is (x = c, y = r) of camera r % 5.
void fillIndexChart(IndexChart& chart) {
    for (int r = 0; r < chart.chart.height; ++r)
        for (int c = 0; c < chart.chart.width; ++c) chart.set(r, c, c, r, r % 5);
}

struct ClipCase {
    const char* name;
    bool flip;
};

class ChartSetHalfSphereClip : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ChartSetHalfSphereClip, RowsTenToNineteenMoveWithBothPlanes) {
    IndexChart src(640, 480, 6, 30, 5), dst;
    fillIndexChart(src);
    ASSERT_TRUE(ClipTopBottomChart5CamAndFlip(&src.chart, &dst.chart, GetParam().flip, 10, 19));
    EXPECT_EQ(dst.chart.srcWidth, 640);
    EXPECT_EQ(dst.chart.srcHeight, 480);
    EXPECT_EQ(dst.chart.width, 6);
    EXPECT_EQ(dst.chart.height, 10);
    EXPECT_EQ(dst.chart.cameraCount, 5);
    for (int j = 0; j < 10; ++j) {
        const int from = GetParam().flip ? 19 - j : 10 + j;
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(dst.x(j, c), c);
            EXPECT_EQ(dst.y(j, c), from) << j;
            EXPECT_EQ(dst.camera(j, c), from % 5) << j;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ChartSetHalfSphere, ChartSetHalfSphereClip,
                         ::testing::Values(ClipCase{"Straight", false}, ClipCase{"Flipped", true}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

TEST(ChartSetHalfSphere, BadRowRangeLeavesTheDestinationUntouched) {
    IndexChart src(640, 480, 6, 30, 5), dst(1, 2, 3, 4, 1);
    fillIndexChart(src);
    const _FinalChartImgIndex_t before = dst.chart;
    for (const auto& rows : {std::pair<int, int>{-1, 5}, {5, 4}, {10, 30}, {30, 30}}) {
        EXPECT_FALSE(ClipTopBottomChart5CamAndFlip(&src.chart, &dst.chart, true, rows.first, rows.second));
        EXPECT_EQ(std::memcmp(&dst.chart, &before, sizeof before), 0) << rows.first << ".." << rows.second;
    }
    EXPECT_FALSE(ClipTopBottomChart5CamAndFlip(nullptr, &dst.chart, false, 0, 0));
    EXPECT_FALSE(ClipTopBottomChart5CamAndFlip(&src.chart, nullptr, false, 0, 0));
    EXPECT_EQ(std::memcmp(&dst.chart, &before, sizeof before), 0);
}

TEST(ChartSetHalfSphere, FlippingTwiceRestoresAndOneRowStays) {
    IndexChart chart(640, 480, 7, 9, 5), copy(640, 480, 7, 9, 5);
    fillIndexChart(chart);
    fillIndexChart(copy);
    FlipChart5Cam(&chart.chart);
    EXPECT_EQ(chart.y(0, 3), 8);
    EXPECT_EQ(chart.camera(0, 3), 3);
    EXPECT_EQ(chart.y(4, 3), 4);
    FlipChart5Cam(&chart.chart);
    EXPECT_EQ(std::memcmp(chart.chart.coordinates, copy.chart.coordinates, 7 * 9 * 4), 0);
    EXPECT_EQ(std::memcmp(chart.chart.cameras, copy.chart.cameras, 7 * 9), 0);

    IndexChart row(640, 480, 7, 1, 5);
    fillIndexChart(row);
    row.set(0, 2, 33, 44, 3);
    FlipChart5Cam(&row.chart);
    EXPECT_EQ(row.x(0, 2), 33);
    EXPECT_EQ(row.y(0, 2), 44);
    EXPECT_EQ(row.camera(0, 2), 3);
}

// ---- Polar view ------------------------------------------------------------

struct ImageDeleter {
    void operator()(IplImage* image) const { cvReleaseImage(&image); }
};
using ImagePtr = std::unique_ptr<IplImage, ImageDeleter>;

cv::Vec3b pixelOf(const IplImage* image, int row, int column) {
    return cv::cvarrToMat(image).at<cv::Vec3b>(row, column);
}

// Each source row and column has its own colour: (row % 256, row / 256 + 1, column % 256).
ImagePtr rowCodedPicture(int width, int height) {
    ImagePtr image(cvCreateImage(cvSize(width, height), IPL_DEPTH_8U, 3));
    cv::Mat m = cv::cvarrToMat(image.get());
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) m.at<cv::Vec3b>(r, c) = cv::Vec3b(r % 256, r / 256 + 1, c % 256);
    return image;
}

int sourceRowOf(const cv::Vec3b& pixel) { return pixel[0] + 256 * (pixel[1] - 1); }

TEST(ChartSetHalfSphere, PolarViewOfAnEquirectangularPicture) {
    const ImagePtr src = rowCodedPicture(4000, 2000);
    const ImagePtr view(DoFisheyeThroughJINGWEIImage(src.get(), 0));
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->width, 1272);  // 2 trunc(4000 / 2 pi) = 2 x 636
    ASSERT_EQ(view->height, 1272);
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(1271, 0), cv::Point(0, 1271), cv::Point(1271, 1271)})
        EXPECT_EQ(pixelOf(view.get(), corner.y, corner.x), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(pixelOf(view.get(), 636, 636), cv::Vec3b(0, 0, 0));  // the centre: v = 0
    // Right of the centre: source row H - 3, the last column (polar angle 2 pi).
    EXPECT_EQ(pixelOf(view.get(), 636, 637), pixelOf(src.get(), 1997, 3999));
    // Along a ray the rows climb from the bottom of the picture towards row
    // H - 1 - trunc(0.35 (W - 1)) = 600 at the rim; the column follows the
    // polar angle (straight down from the centre: a quarter turn).
    int previous = 2000;
    for (int d = 1; d < 636; d += 5) {
        const int row = sourceRowOf(pixelOf(view.get(), 636, 636 + d));
        EXPECT_LT(row, previous) << d;
        EXPECT_GE(row, 600);
        previous = row;
    }
    EXPECT_LE(previous, 610);
    EXPECT_EQ(pixelOf(view.get(), 636 + 300, 636)[2], static_cast<int>(0.25 * 3999) % 256);
    // Tilted by a right angle every v is negative: all black.
    const ImagePtr tilted(DoFisheyeThroughJINGWEIImage(src.get(), 90));
    ASSERT_NE(tilted, nullptr);
    EXPECT_EQ(cv::countNonZero(cv::cvarrToMat(tilted.get()).reshape(1)), 0);
}

TEST(ChartSetHalfSphere, PolarViewNeedsThreeChannelsOfEightBits) {
    const ImagePtr grey(cvCreateImage(cvSize(400, 200), IPL_DEPTH_8U, 1));
    EXPECT_EQ(DoFisheyeThroughJINGWEIImage(grey.get(), 0), nullptr);
    const ImagePtr wide(cvCreateImage(cvSize(400, 200), IPL_DEPTH_16U, 3));
    EXPECT_EQ(DoFisheyeThroughJINGWEIImage(wide.get(), 0), nullptr);
    const ImagePtr narrow(cvCreateImage(cvSize(6, 3), IPL_DEPTH_8U, 3));
    EXPECT_EQ(DoFisheyeThroughJINGWEIImage(narrow.get(), 0), nullptr);
    EXPECT_EQ(DoFisheyeThroughJINGWEIImage(nullptr, 0), nullptr);
}

// ---- Band charts of a warped rig -------------------------------------------

/* Two cameras over a 80 x 40 panorama: camera 0 at (0, 0), camera 1 at
 * (30, 5), both 40 x 30; they share panorama columns 30 .. 39. Camera 0's
 * maps give the intermediate position (c + 2, r + 3), camera 1's (c + 4, r +
 * 1); the float chart maps the intermediate (x, y) to the lens (x + 10, y +
 * 5). */
struct SmallRig {
    std::vector<cv::Point> corners{{0, 0}, {30, 5}};
    std::vector<cv::Size> sizes{{40, 30}, {40, 30}};
    std::vector<cv::Mat> masks, xmaps, ymaps;
    cv::Rect roi{0, 0, 80, 40};
    std::vector<float> map;
    commYSChart chart{100, 80, 60, 50, nullptr};

    SmallRig() {
        const cv::Point2f shifts[2] = {{2, 3}, {4, 1}};
        for (const cv::Point2f& shift : shifts) {
            masks.push_back(cv::Mat(30, 40, CV_8U, cv::Scalar(255)));
            cv::Mat x(30, 40, CV_32F), y(30, 40, CV_32F);
            for (int r = 0; r < 30; ++r)
                for (int c = 0; c < 40; ++c) {
                    x.at<float>(r, c) = c + shift.x;
                    y.at<float>(r, c) = r + shift.y;
                }
            xmaps.push_back(x);
            ymaps.push_back(y);
        }
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 60; ++x) {
                map.push_back(x + 10.f);
                map.push_back(y + 5.f);
            }
        chart.map = map.data();
    }
    HalfSphereBandRequest request(const unsigned char* pairs, int entries, int firstRow, int lastRow) const {
        return {pairs, entries, corners, masks, roi, xmaps, ymaps, &chart, firstRow, lastRow};
    }
};

int16_t entryX(const _FinalChart_t& chart, int r, int c) {
    return static_cast<int16_t>(chart.entries[2 * (r * chart.width_out + c)]);
}
int16_t entryY(const _FinalChart_t& chart, int r, int c) {
    return static_cast<int16_t>(chart.entries[2 * (r * chart.width_out + c) + 1]);
}

TEST(ChartSetHalfSphere, BandChartsComposeEachCamerasWarpAndShareColumns) {
    const SmallRig rig;
    // Pairs (0, 1), (1, 0), (0, 5) (no camera 5: nothing shared), and an
    // entry without a partner.
    const unsigned char pairs[7] = {0, 1, 1, 0, 0, 5, 0};
    HalfSphereBand band;
    ASSERT_TRUE(makeHalfSphereBand(rig.request(pairs, 7, 0, 9), &band));
    // Camera 0 shares its local columns 30 .. 39 (mean 34.5), camera 1 its 0 .. 9.
    EXPECT_EQ(band.columns, (std::vector<int>{34, 4, 4, 34, 0, 0, 0}));
    ASSERT_EQ(band.charts.size(), 2u);
    for (const _FinalChart_t& chart : band.charts) {
        EXPECT_EQ(chart.width_origin, 100);
        EXPECT_EQ(chart.height_origin, 80);
        EXPECT_EQ(chart.width_out, 40);
        EXPECT_EQ(chart.height_out, 10);
    }
    EXPECT_EQ(entryX(band.charts[0], 4, 7), 7 + 2 + 10);
    EXPECT_EQ(entryY(band.charts[0], 4, 7), 4 + 3 + 5);
    // Camera 1 starts 5 rows down: its first 5 band rows have no source.
    for (int c = 0; c < 40; ++c) {
        EXPECT_EQ(entryX(band.charts[1], 4, c), -1);
        EXPECT_EQ(entryY(band.charts[1], 4, c), -1);
    }
    EXPECT_EQ(entryX(band.charts[1], 6, 3), 3 + 4 + 10);
    EXPECT_EQ(entryY(band.charts[1], 6, 3), (6 - 5) + 1 + 5);
    EXPECT_EQ(Make180Chart(pairs, 7, rig.corners, rig.sizes, rig.masks, rig.roi, rig.xmaps, rig.ymaps, &rig.chart, 0, 9,
                           nullptr),
              0);
}

// Seventeen entries, in a buffer of exactly that size, are refused before
// any is read; so are a reversed band and a rig whose maps do not fit.
TEST(ChartSetHalfSphere, RefusedRequestsDoNothing) {
    SmallRig rig;
    const std::unique_ptr<unsigned char[]> pairs(new unsigned char[17]());
    EXPECT_EQ(Make180Chart(pairs.get(), 17, rig.corners, rig.sizes, rig.masks, rig.roi, rig.xmaps, rig.ymaps,
                           &rig.chart, 0, 9, nullptr),
              -1);
    HalfSphereBand band;
    EXPECT_FALSE(makeHalfSphereBand(rig.request(pairs.get(), 17, 0, 9), &band));
    EXPECT_FALSE(makeHalfSphereBand(rig.request(pairs.get(), -1, 0, 9), &band));
    EXPECT_FALSE(makeHalfSphereBand(rig.request(pairs.get(), 2, 9, 0), &band));
    EXPECT_TRUE(band.charts.empty());
    rig.xmaps[1] = cv::Mat(29, 40, CV_32F, cv::Scalar(0));
    EXPECT_FALSE(makeHalfSphereBand(rig.request(pairs.get(), 2, 0, 9), &band));
    rig.xmaps.pop_back();
    EXPECT_FALSE(makeHalfSphereBand(rig.request(pairs.get(), 2, 0, 9), &band));
    EXPECT_TRUE(band.charts.empty());
}

}  // namespace
