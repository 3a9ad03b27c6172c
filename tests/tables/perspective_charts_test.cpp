// Perspective charts: output size and overlap, the coordinate tables that
// blend from the identity into H, the three renderers, refusals, the plane
// panorama accessors and the cylinder heads written from a handle.
#include "tables/perspective_charts.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "chart_fixtures.h"
#include "tables/interface_heads.h"
#include "tables/stitch_handles.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/temp_dir.h"

namespace {

using Matrix = std::array<double, 9>;

constexpr Matrix kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};
// A mild perspective that moves the picture left by about 150 columns.
constexpr Matrix kPerspective{1.02, 0.01, -150, 0.004, 1.01, 2, 2e-5, 3e-6, 1};

// One contiguous I420 picture, as the coordinate pass reads and writes it.
struct I420 {
    int width, height;
    std::vector<uint8_t> bytes;

    I420(int w, int h, uint8_t fill = 0) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 3 / 2, fill) {}
    uint8_t* y() { return bytes.data(); }
    uint8_t* u() { return bytes.data() + static_cast<size_t>(width) * height; }
    uint8_t* v() { return u() + static_cast<size_t>(width / 2) * (height / 2); }
    cv::Mat luma() { return cv::Mat(height, width, CV_8U, y()); }
    cv::Mat cb() { return cv::Mat(height / 2, width / 2, CV_8U, u()); }
    cv::Mat cr() { return cv::Mat(height / 2, width / 2, CV_8U, v()); }
    std::array<uint8_t*, 3> planes() { return {y(), u(), v()}; }
};

I420 texturedSource(int w, int h) {
    I420 src(w, h);
    charttest::bandLimitedPicture(w, h, CV_8U, 3).copyTo(src.luma());
    charttest::bandLimitedPicture(w / 2, h / 2, CV_8U, 4).copyTo(src.cb());
    charttest::bandLimitedPicture(w / 2, h / 2, CV_8U, 5).copyTo(src.cr());
    return src;
}

// A record made by InitPerspectiveTrans and released at the end.
struct Record {
    perspectiveTrans_t pt{};
    ~Record() { releasePerspectiveTrans(&pt); }
};

cv::Point2f floatAt(const perspectiveTrans_t& pt, int x, int y) {
    const size_t k = (static_cast<size_t>(y) * pt.outWidth + x) * 2;
    return {pt.floatCoordinates[k], pt.floatCoordinates[k + 1]};
}

TEST(ChartBuildPerspective, IdentityKeepsEveryPixelAndRoundsTheWidthUpToEight) {
    I420 src = texturedSource(100, 60);
    Record r;
    auto planes = src.planes();
    ASSERT_TRUE(InitPerspectiveTrans(&r.pt, 100, 60, planes.data(), kIdentity.data(), 1));
    EXPECT_EQ(r.pt.outWidth, 104);
    EXPECT_EQ(r.pt.outHeight, 60);
    EXPECT_DOUBLE_EQ(GetOverlapWidth(kIdentity.data(), 100, 60, 1), 100);
    EXPECT_DOUBLE_EQ(GetOverlapWidth(kIdentity.data(), 100, 60, 0), 100);
    I420 out(104, 60, 9);
    auto outPlanes = out.planes();
    ASSERT_TRUE(CalcXishu_PerspectiveTransform(&r.pt, outPlanes.data()));
    EXPECT_DOUBLE_EQ(r.pt.overlapWidth, 100);
    EXPECT_EQ(r.pt.outY, out.y());
    int moved = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 104; ++x) moved += floatAt(r.pt, x, y) != cv::Point2f(x, y);
    EXPECT_EQ(moved, 0);
    // Columns 0..99 show the source (the bicubic kernel's weight of 128 is
    // stored as 127 and 1: within a level), column 100 (ix = srcW) the
    // clamped last column, columns 101.. (ix > srcW) are black.
    EXPECT_LE(cv::norm(out.luma().colRange(0, 100), src.luma(), cv::NORM_INF), 1);
    EXPECT_EQ(cv::norm(out.luma().col(100), src.luma().col(99), cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(out.luma().colRange(101, 104)), 0);
    EXPECT_EQ(cv::norm(out.cb().colRange(0, 50), src.cb(), cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(out.cb().col(50), src.cb().col(49), cv::NORM_INF), 0);
    EXPECT_EQ(cv::countNonZero(out.cr().col(51) != 128), 0);
}

// Left of the blend zone every column maps to itself; right of it through
// the inverse of H with the shift removed, as OpenCV computes it.
TEST(ChartBuildPerspective, ColumnsLeftOfTheBlendZoneMapToThemselvesRightOfItThroughTheInverse) {
    {
        Record r;
        ASSERT_TRUE(InitPerspectiveTrans(&r.pt, 400, 300, nullptr, kPerspective.data(), 1));
        ASSERT_TRUE(CalcXishu_PerspectiveTransform(&r.pt, nullptr));
        EXPECT_EQ(r.pt.coordinates, nullptr);
        const int start = static_cast<int>(r.pt.overlapWidth / 2 + 48);
        const int end = static_cast<int>(std::fabs(r.pt.shift) + r.pt.overlapWidth / 2 - 48);
        ASSERT_GT(start, 0);
        ASSERT_LT(end, r.pt.outWidth);
        ASSERT_LT(start, end);
        for (int y = 0; y < 300; y += 7) {
            EXPECT_EQ(floatAt(r.pt, start - 1, y), cv::Point2f(start - 1, y));
            EXPECT_EQ(floatAt(r.pt, 0, y), cv::Point2f(0, y));
        }
        cv::Mat H(3, 3, CV_64F, const_cast<double*>(kPerspective.data())), inverse = H.inv();
        std::vector<cv::Point2d> outputs, sources;
        for (int y = 0; y < 300; y += 13)
            for (int x = end; x < r.pt.outWidth; x += 11) outputs.emplace_back(x - r.pt.shift, y);
        cv::perspectiveTransform(outputs, sources, inverse);
        for (size_t i = 0; i < outputs.size(); ++i) {
            const cv::Point2f got =
                floatAt(r.pt, static_cast<int>(outputs[i].x + r.pt.shift + 0.5), static_cast<int>(outputs[i].y));
            EXPECT_NEAR(got.x, sources[i].x, 1e-3);
            EXPECT_NEAR(got.y, sources[i].y, 1e-3);
        }
        EXPECT_GE(r.pt.overlapRows[0], 0);
        EXPECT_LE(r.pt.overlapRows[1], 300);
    }
    // The transposed reading of the identity is the identity too.
    Record r;
    ASSERT_TRUE(InitPerspectiveTrans(&r.pt, 64, 40, nullptr, kIdentity.data(), 0));
    ASSERT_TRUE(CalcXishu_PerspectiveTransform(&r.pt, nullptr));
    EXPECT_EQ(floatAt(r.pt, 63, 39), cv::Point2f(63, 39));
    EXPECT_EQ(floatAt(r.pt, 17, 5), cv::Point2f(17, 5));
}

// Sixty columns left and three quarters of a row up: right of the blend
// start each pixel maps to (x, y + 0.75). The integer table, its 7-bit
// fractions, and the bilinear renderer over them against a computation in
// the test (within 2 levels: the kernel truncates each of its products).
TEST(ChartBuildPerspective, FractionTableFeedsTheBilinearRenderer) {
    const Matrix down{1, 0, -60, 0, 1, -0.75, 0, 0, 1};
    I420 src = texturedSource(96, 64);
    Record r;
    auto planes = src.planes();
    ASSERT_TRUE(InitPerspectiveTrans(&r.pt, 96, 64, planes.data(), down.data(), 1));
    I420 first(r.pt.outWidth, 64), second(r.pt.outWidth, 64, 50);
    auto firstPlanes = first.planes();
    ASSERT_TRUE(CalcXishu_PerspectiveTransform(&r.pt, firstPlanes.data()));
    // No blend zone (end before start): columns past start use F, y + 0.75.
    const int start = static_cast<int>(r.pt.overlapWidth / 2 + 48);
    ASSERT_LT(start, 90);
    const size_t k = (static_cast<size_t>(10) * r.pt.outWidth + start) * 2;
    EXPECT_EQ(r.pt.coordinates[k], start);
    EXPECT_EQ(r.pt.coordinates[k + 1], 10);
    EXPECT_EQ(r.pt.fractions[k], 0);
    EXPECT_EQ(r.pt.fractions[k + 1], 96);

    r.pt.outY = second.y();
    r.pt.outU = second.u();
    r.pt.outV = second.v();
    PerspectiveTransform_Process(&r.pt, 0);
    const cv::Mat luma = src.luma();
    for (int y = 2; y < 60; ++y)
        for (int x = start; x < 92; ++x) {
            const double want = luma.at<uint8_t>(y, x) * 0.25 + luma.at<uint8_t>(y + 1, x) * 0.75;
            ASSERT_NEAR(second.luma().at<uint8_t>(y, x), want, 2) << x << " " << y;
        }
    // Left of start the identity: the source itself.
    EXPECT_EQ(cv::norm(second.luma()(cv::Rect(0, 0, start, 64)), luma(cv::Rect(0, 0, start, 64)), cv::NORM_INF), 0);
}

// The renderer through the composed table: entries without source are
// painted Y 128, U = V = 0; the others agree with OpenCV's remap of the
// positions with their fractions cut to 4 bits.
TEST(ChartBuildPerspective, ComposedRendererMarksEntriesWithoutSource) {
    I420 src = texturedSource(120, 80);
    Record r;
    ASSERT_TRUE(InitPerspectiveTrans(&r.pt, 120, 80, nullptr, kIdentity.data(), 1));
    const int w = 40, h = 30;
    r.pt.composedSrcWidth = 120;
    r.pt.composedSrcHeight = 80;
    r.pt.composedWidth = w;
    r.pt.composedHeight = h;
    r.pt.composedCoordinates = static_cast<uint16_t*>(allocateChartTable(chartTableBytes(w, h, 4)));
    r.pt.composedFractions = static_cast<uint8_t*>(allocateChartTable(chartTableBytes(w, h, 2)));
    cv::Mat mapX(h, w, CV_32F), mapY(h, w, CV_32F);
    cv::RNG rng(21);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t k = (static_cast<size_t>(y) * w + x) * 2;
            const bool none = (x * 7 + y * 3) % 11 == 0;
            const int sx = 20 + x * 2, sy = 10 + y * 2, fx = rng.uniform(0, 128), fy = rng.uniform(0, 128);
            r.pt.composedCoordinates[k] = none ? 0xFFFF : sx;
            r.pt.composedCoordinates[k + 1] = none ? 0xFFFF : sy;
            r.pt.composedFractions[k] = static_cast<uint8_t>(fx);
            r.pt.composedFractions[k + 1] = static_cast<uint8_t>(fy);
            mapX.at<float>(y, x) = none ? -100.f : sx + ((fx * 15) >> 7) / 15.f;
            mapY.at<float>(y, x) = none ? -100.f : sy + ((fy * 15) >> 7) / 15.f;
        }
    I420 out(w, h, 9);
    r.pt.srcY = src.y();
    r.pt.srcU = src.u();
    r.pt.srcV = src.v();
    r.pt.outY = out.y();
    r.pt.outU = out.u();
    r.pt.outV = out.v();
    PerspectiveTransform_Process_3To1(&r.pt, 0);
    cv::Mat reference;
    cv::remap(src.luma(), reference, mapX, mapY, cv::INTER_LINEAR);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool none = mapX.at<float>(y, x) < 0;
            if (none) {
                EXPECT_EQ(out.luma().at<uint8_t>(y, x), 128);
                if (x % 2 == 0 && y % 2 == 0) {
                    EXPECT_EQ(out.cb().at<uint8_t>(y / 2, x / 2), 0);
                    EXPECT_EQ(out.cr().at<uint8_t>(y / 2, x / 2), 0);
                }
                continue;
            }
            // The 4-bit kernel truncates each of its four products: up to
            // four levels below OpenCV's rounded value.
            const int d = out.luma().at<uint8_t>(y, x) - reference.at<uint8_t>(y, x);
            EXPECT_TRUE(d >= -4 && d <= 1) << x << " " << y << ": " << d;
            if (x % 2 == 0 && y % 2 == 0)
                EXPECT_EQ(out.cb().at<uint8_t>(y / 2, x / 2), src.cb().at<uint8_t>((10 + y * 2) / 2, (20 + x * 2) / 2));
        }
}

// The variant without blend zone maps every column through F and leaves the
// luma inside the source less its border as it was.
TEST(ChartBuildPerspective, SimpleVariantLeavesInnerLumaAndWritesChroma) {
    const Matrix left{1, 0, -30, 0, 1, 0, 0, 0, 1};
    I420 src = texturedSource(96, 64);
    Record r;
    auto planes = src.planes();
    ASSERT_TRUE(InitPerspectiveTrans(&r.pt, 96, 64, planes.data(), left.data(), 1));
    I420 out(r.pt.outWidth, 64, 77);
    auto outPlanes = out.planes();
    EXPECT_FALSE(CalcXishu_PerspectiveTransform_simple(&r.pt, nullptr));
    ASSERT_TRUE(CalcXishu_PerspectiveTransform_simple(&r.pt, outPlanes.data()));
    // F = Hinv(x + s) with s = -30: every column maps to itself.
    EXPECT_EQ(floatAt(r.pt, 5, 3), cv::Point2f(5, 3));
    EXPECT_EQ(out.luma().at<uint8_t>(10, 10), 77);
    EXPECT_EQ(out.cb().at<uint8_t>(5, 5), src.cb().at<uint8_t>(5, 5));
    EXPECT_EQ(out.luma().at<uint8_t>(0, 0), src.luma().at<uint8_t>(0, 0));  // border: the source pixel
}

// A singular matrix, one whose overlap is not finite and one whose output
// would be absurdly wide leave the record empty (and allocate nothing: the
// sanitizer build would report a leak).
TEST(ChartBuildPerspective, UnusableMatricesLeaveTheRecordEmpty) {
    const Matrix singular{1, 2, 3, 2, 4, 6, 0, 0, 1};
    const Matrix zero{};
    const Matrix swapped{0, 1, 0, 1, 0, 0, 0, 0, 1};
    const Matrix farAway{1, 0, 1e9, 0, 1, 0, 0, 0, 1};
    const Matrix notANumber{std::nan(""), 0, 0, 0, 1, 0, 0, 0, 1};
    I420 src(64, 48);
    auto planes = src.planes();
    for (const Matrix& H : {singular, zero, swapped, farAway, notANumber}) {
        perspectiveTrans_t pt{};
        EXPECT_FALSE(InitPerspectiveTrans(&pt, 64, 48, planes.data(), H.data(), 1));
        const perspectiveTrans_t empty{};
        EXPECT_EQ(std::memcmp(&pt, &empty, sizeof pt), 0);
        EXPECT_FALSE(CalcXishu_PerspectiveTransform(&pt, nullptr));
        PerspectiveTransform_Process(&pt, 0);
        PerspectiveTransform_Process_3To1(&pt, 0);
    }
    perspectiveTrans_t pt{};
    EXPECT_FALSE(InitPerspectiveTrans(&pt, 1, 48, nullptr, kIdentity.data(), 1));
    EXPECT_FALSE(InitPerspectiveTrans(&pt, 64, 40000, nullptr, kIdentity.data(), 1));
    EXPECT_FALSE(InitPerspectiveTrans(nullptr, 64, 48, nullptr, kIdentity.data(), 1));
    EXPECT_FALSE(InitPerspectiveTrans(&pt, 64, 48, nullptr, nullptr, 1));
}

TEST(ChartBuildPerspective, PlanePanoramaAccessors) {
    panorama_t pano{};
    match_t match{};
    perspectiveTrans_t element{};
    for (int i = 0; i < 9; ++i) match.matrix[i] = i + 0.5;
    element.seams[0][0] = 300;
    element.seams[1][0] = 40;
    element.seams[1][1] = 2;
    pano.outWidth = 1600;
    pano.outHeight = 500;
    int w = 0, h = 0;
    panoramaGetOutSize(&pano, &w, &h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 500);
    double m9[9] = {};
    int seams[2][2] = {};
    EXPECT_EQ(getMatchParams(&pano, m9, seams), nullptr);  // no records yet
    pano.matches = &match;
    pano.trans = &element;
    EXPECT_EQ(getMatchParams(&pano, m9, seams), &seams[0][0]);
    EXPECT_EQ(m9[8], 8.5);
    EXPECT_EQ(seams[0][0], 300);
    EXPECT_EQ(seams[1][0], 40);
    EXPECT_EQ(seams[1][1], 2);
    ctrlStitchingNormal(&pano, 0);
    EXPECT_EQ(pano.normalStitching, 0);
    ctrlStitchingNormal(&pano, 1);
    EXPECT_EQ(pano.normalStitching, 1);
    ctrlStitchingNormal(nullptr, 1);
    panoramaGetOutSize(nullptr, &w, &h);
}

// The heads written from a cylinder handle, byte for byte against the
// test's own writer of the format.
TEST(ChartBuildPerspective, CylinderHeadsFromTheHandleSeams) {
    std::array<perspectiveTrans_t, 3> elements{};
    for (int j = 0; j < 3; ++j) {
        elements[j].seams[0][0] = 500 + j;
        elements[j].seams[1][0] = 30 + j;
        elements[j].next = j < 2 ? &elements[j + 1] : nullptr;
    }
    CyclinderPanorama_t pano{};
    pano.count = 3;
    pano.trans = elements.data();
    pano.outWidth = 7681;
    pano.outHeight = 1200;
    pwtest::TempDir dir;
    const std::string head = dir.file("IF.if");
    pwtest::TestCylinderHead want{3, 7681, 1200, {{500, 30}, {501, 31}, {502, 32}}};

    ASSERT_EQ(write_interFaceCyc_360(dir.folder().c_str(), &pano), 0);
    EXPECT_EQ(pwtest::readFileBytes(head), pwtest::cylinderHeadBytes(want));
    ASSERT_EQ(write_interFaceCyc_360_YueSu(dir.folder().c_str(), &pano), 0);
    want.height = 3840;
    EXPECT_EQ(pwtest::readFileBytes(head), pwtest::cylinderHeadBytes(want));
    ASSERT_EQ(write_interFaceCyc_180(dir.folder().c_str(), &pano), 0);
    want.height = 1200;
    want.seams.pop_back();
    EXPECT_EQ(pwtest::readFileBytes(head), pwtest::cylinderHeadBytes(want));

    // A chain shorter than the pairs, or no handle: nothing written.
    elements[1].next = nullptr;
    EXPECT_EQ(write_interFaceCyc_360(dir.folder().c_str(), &pano), kHeadShort);
    EXPECT_EQ(write_interFaceCyc_360(dir.folder().c_str(), nullptr), kHeadShort);
    EXPECT_EQ(pwtest::readFileBytes(head), pwtest::cylinderHeadBytes(want));
    EXPECT_EQ(write_interFaceCyc_180(dir.folder().c_str(), &pano), 0);  // needs two elements only
}

}  // namespace
