// The zenith record, the zenith plane geometry and the map that carries the
// plane onto the cap of the panorama.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstring>

#include "pipeline8k/zenith.h"
#include "testsupport/lens_renderer.h"

namespace {

// The record is zeroed first, so every field not set below reads 0.
_ForDingBu2MuPinjie capRecord(int halfSize) {
    _ForDingBu2MuPinjie record;
    std::memset(static_cast<void*>(&record), 0, sizeof(record));
    record.angleSpan = record.angleSpan2 = 30;
    record.mapWidth = 8000;
    // Per the geometry test this is 668 rows for a 30-degree span on an 8000-wide map.
    record.mapHeight = zenithCapRows(30, 8000);
    record.planeHalfSize = halfSize;
    record.headingOffsetDeg = 135;
    return record;
}

TEST(ZenithMap, NullRecordLeavesTheMapAlone) {
    cv::Mat map(3, 4, CV_32FC2, cv::Scalar(5, 6));
    Plane2Spherical(nullptr, map);
    ASSERT_EQ(map.size(), cv::Size(4, 3));
    EXPECT_EQ(map.at<cv::Vec2f>(2, 3), cv::Vec2f(5, 6));
}

TEST(ZenithMap, CapSizeZenithRowAndBorderMarkers) {
    const _ForDingBu2MuPinjie record = capRecord(578);
    cv::Mat map;
    Plane2Spherical(&record, map);
    ASSERT_EQ(map.size(), cv::Size(8000, 668));
    ASSERT_EQ(map.type(), CV_32FC2);
    // Row 0 is the zenith: every column looks at the plane centre.
    for (int x = 0; x < 8000; x += 997) EXPECT_EQ(map.at<cv::Vec2f>(0, x), cv::Vec2f(578, 578)) << x;
    // The last row lies at the span's angle, on the plane's inscribed
    // circle: its points near the axes fall within a pixel of the border.
    const int last = map.rows - 1;
    // (-1, -1) marks a column whose point falls outside the plane. The last row must have some
    // such columns, but not all of them.
    int markers = 0;
    for (int x = 0; x < 8000; ++x) {
        const cv::Vec2f p = map.at<cv::Vec2f>(last, x);
        if (p == cv::Vec2f(-1, -1)) {
            ++markers;
            continue;
        }
        // With halfSize 578 the plane is 1156 pixels wide, so 1..1154 keeps every point off the
        // outermost pixel on each side.
        EXPECT_TRUE(p[0] >= 1 && p[0] <= 1154 && p[1] >= 1 && p[1] <= 1154) << x;
    }
    EXPECT_GT(markers, 0);
    EXPECT_LT(markers, 8000);
    // Rows above the last stay inside the plane everywhere.
    for (int x = 0; x < 8000; x += 7) EXPECT_NE(map.at<cv::Vec2f>(last / 2, x), cv::Vec2f(-1, -1));
}

TEST(ZenithGeometry, PlaneAndSeamSizesAtTheCameraSize) {
    const ZenithPlaneGeometry g = zenithPlaneGeometry(4000, 195);
    EXPECT_DOUBLE_EQ(g.focal, 1000);
    EXPECT_EQ(g.side, 1156);
    EXPECT_EQ(g.halfSize, 578);
    EXPECT_EQ(g.seamHalfBand, 120);
    EXPECT_EQ(g.seamMargin, 340);
    EXPECT_EQ(g.keepWidth(), 118);
    EXPECT_EQ(zenithCapRows(30, 8000), 668);
}

TEST(ZenithGeometry, ColumnAnglesAtTheEdgesOfTheLensPicture) {
    struct Case {
        int column, expected;
    };
    // Over a 4311-column lens picture at 195 degrees, the first column gives 187, the last gives
    // -7 and the middle gives 90. The edges are 194 whole degrees apart.
    for (const Case& c : {Case{0, 187}, Case{4310, -7}, Case{2155, 90}})
        EXPECT_EQ(zenithColumnAngleDeg(c.column, 4311, 195), c.expected) << c.column;
    // The fractional form of the same mapping, checked at column 1156.
    EXPECT_NEAR(zenithColumnAngle(1156, 4311, 195), 134.967, 1e-3);
}

TEST(ZenithImage, PlaneViewsAndRecordFromTheLensPictures) {
    const pwtest::LenPara para = pwtest::makeLenPara(195);
    fisheyeC_t lens{};
    lens.srcWidth = 756;
    lens.srcHeight = 1008;
    lens.width = 1078;
    lens.height = 1000;
    lens.centerX = 378;
    lens.centerY = 504;
    lens.radius = 504;
    const SeamPair seams[4] = {{788, 289}, {788, 289}, {788, 289}, {788, 289}};
    const cv::Mat source(1008, 756, CV_8UC3, cv::Scalar(40, 90, 160));
    _ForDingBu2MuPinjie record;
    // Filling the record with 0xAB bytes shows which fields each call leaves alone; a field still
    // reading 0xABABABAB was never written.
    std::memset(static_cast<void*>(&record), 0xAB, sizeof(record));
    cv::Mat plane0, plane1;
    MakeDingbuImage(0, &lens, para.data(), 195, source, plane0, seams, &record, 8000);
    EXPECT_EQ(record.cameraCount, static_cast<int32_t>(0xABABABAB));  // lens 0 leaves the record alone
    MakeDingbuImage(1, &lens, para.data(), 195, source, plane1, seams, &record, 8000);
    // The geometry uses lens.height 1000, the value the planes should be sized from.
    const ZenithPlaneGeometry g = zenithPlaneGeometry(1000, 195);
    for (const cv::Mat& plane : {plane0, plane1}) {
        ASSERT_EQ(plane.size(), cv::Size(g.side, g.side));
        EXPECT_EQ(plane.type(), CV_8UC3);
        // The source is one flat colour, so the plane centre must show exactly that colour if the
        // zenith falls inside the lens picture.
        EXPECT_EQ(plane.at<cv::Vec3b>(g.halfSize, g.halfSize), cv::Vec3b(40, 90, 160));  // the zenith is seen
    }
    EXPECT_EQ(record.cameraCount, 2);
    EXPECT_EQ(record.angleSpan, 30);
    EXPECT_EQ(record.angleSpan2, 30);
    EXPECT_EQ(record.srcWidth, 756);
    EXPECT_EQ(record.srcHeight, 1008);
    // The heading comes from seam column 289 over the lens width 1078, not over the 756-pixel
    // source.
    EXPECT_EQ(record.headingOffset, zenithColumnAngleDeg(289, 1078, 195));
    EXPECT_EQ(record.mapWidth, 8000);
    EXPECT_EQ(record.mapHeight, 668);
    EXPECT_EQ(record.planeHalfSize, g.halfSize);
    EXPECT_EQ(record.seamHalfBand, g.seamHalfBand);
    EXPECT_EQ(record.seamMargin, g.seamMargin);
    EXPECT_EQ(record.planeImage, nullptr);
    EXPECT_EQ(record.opened, 0);
}

}  // namespace
