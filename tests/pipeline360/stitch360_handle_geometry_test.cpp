// Panorama column geometry on the synthetic rig's cylinder (band widths,
// one position per camera, the column of an angle, the anti-shake start)
// and the coarse lens-to-panorama map, checked against the lens model of
// the test lens renderer.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "imagecore/rotation_matrix.h"
#include "pipeline360/pipeline360_api.h"
#include "stitch360_fixtures.h"
#include "testsupport/lens_renderer.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;
using pwtest::ChartFolderBuilder;

// A cylinder handle opened on a rig folder, closed at the end.
class OpenedRig {
public:
    explicit OpenedRig(const pwtest::SyntheticRig& rig, const ZenithHead* zenith = nullptr) {
        rig.writeChartFolder(dir_.folder());
        if (zenith != nullptr) ChartFolderBuilder(dir_.folder()).file("IF_DB.if", zenithHeadBytes(*zenith));
        EXPECT_EQ(open360Stitching_BiLinear(&h, dir_.folder().c_str(), 1, 0), 0);
    }
    ~OpenedRig() { close360Stitching_BiLinear(&h); }
    Stitching360 h{};

private:
    pwtest::TempDir dir_;
};

TEST(Stitch360HandleGeometry, BandWidthsAddUpToThePanorama) {
    for (int cameras : {2, 3, 4, 16}) {
        const pwtest::SyntheticRig rig = smallRig(cameras);
        OpenedRig opened(rig);
        std::array<int, 16> widths;
        widths.fill(-5);
        Get_PartImg_width(&opened.h, widths.data());
        EXPECT_EQ(std::accumulate(widths.begin(), widths.begin() + cameras, 0), rig.head.width) << cameras;
        for (int i = 0; i < cameras; ++i) EXPECT_EQ(widths[i], rig.options.bandWidth);
        for (int i = cameras; i < 16; ++i) EXPECT_EQ(widths[i], -5) << "one width per camera";
    }
}

struct PositionCase {
    int lastSeamA;  // seamA of the last pair, which sets the row turn
    std::array<int, 3> columns;
};

void PrintTo(const PositionCase& c, std::ostream* os) { *os << "last seamA " << c.lastSeamA; }

class Stitch360HandleEvery90 : public ::testing::TestWithParam<PositionCase> {};

/* Three cameras, W = 192, chart width 112, bands of 64 starting at chart
 * column 24: camera i's chart centre lies 32 columns into its band, at
 * 64 i + 32, and the rows turn left by 96 - (lastSeamA - 56). lastSeamA 88
 * gives 160, 32, 96; 56 puts camera 1 on column 0 and 57 on column 1 (both
 * reported as 1); 312 puts every camera at or beyond W (reported as W). */
TEST_P(Stitch360HandleEvery90, ChartCentresInTurnedColumns) {
    const PositionCase& c = GetParam();
    pwtest::SyntheticRig rig = smallRig(3);
    rig.head.seams[2].seamA = c.lastSeamA;
    OpenedRig opened(rig);
    unsigned short pos[16][2];
    std::memset(pos, 0xAB, sizeof pos);
    Get_EVERY90_pos(&opened.h, pos);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pos[i][0], c.columns[i]) << "camera " << i;
        EXPECT_EQ(pos[i][1], 12) << "the middle row";
        EXPECT_NE(pos[i][0], 0) << "never column 0";
    }
    for (int i = 3; i < 16; ++i) EXPECT_EQ(pos[i][0], 0xABAB) << "one position per camera";
}

INSTANTIATE_TEST_SUITE_P(, Stitch360HandleEvery90,
                         ::testing::Values(PositionCase{88, {160, 32, 96}}, PositionCase{56, {128, 1, 64}},
                                           PositionCase{57, {129, 1, 65}}, PositionCase{312, {192, 192, 192}}));

TEST(Stitch360HandleGeometry, ColumnOfNinetyDegrees) {
    pwtest::SyntheticRig rig = smallRig(3);
    OpenedRig plain(rig);
    // Camera 1: band start 64, B = 24, Wc = 112. fov 195: t1 = -7.5 and
    // t2 = 187.5 degrees, t = 187.5 - 195 x 24 / 111 = 145.3 -> 145; the
    // column is trunc(64 + 55 x 112 / 195) = 95.
    EXPECT_EQ(Calc_lie_of_90(&plain.h, 1, 195), 95);
    // Camera 0 starts the bands: trunc(0 + 55 x 112 / 195) = 31.
    EXPECT_EQ(Calc_lie_of_90(&plain.h, 0, 195), 31);
    for (int camera : {-1, 3, 16}) EXPECT_EQ(Calc_lie_of_90(&plain.h, camera, 195), -1) << camera;
    for (double fov : {0.0, -10.0, std::nan("")}) EXPECT_EQ(Calc_lie_of_90(&plain.h, 1, fov), -1) << fov;

    // B = 0 at fov 180: t = pi, d = 180 and start + 90 x Wc / 180; camera 1's
    // band starts at 64 (camera 0's width), so 64 + 56 = 120.
    rig.head.seams[0].seamB = 0;
    OpenedRig zeroB(rig);
    EXPECT_EQ(Calc_lie_of_90(&zeroB.h, 1, 180), 120);
}

TEST(Stitch360HandleGeometry, NoColumnForAChartUnderTwoColumns) {
    pwtest::SyntheticRig rig = smallRig(3);
    rig.charts[2] = pwtest::emptyTestChart(rig.charts[2].srcWidth, rig.charts[2].srcHeight, 1, rig.charts[2].height);
    OpenedRig opened(rig);
    EXPECT_EQ(Calc_lie_of_90(&opened.h, 2, 195), -1);
    EXPECT_NE(Calc_lie_of_90(&opened.h, 1, 195), -1);
}

TEST(Stitch360HandleGeometry, AntiShakeStartFromTheZenithHeading) {
    const pwtest::SyntheticRig rig = smallRig(3);
    // W = 192, s = 88 - 56 = 32: heading 15 gives 192 - 165 x 192 / 360 = 104,
    // then 104 + 32 - 96 = 40; without a zenith heading 0 gives 96 - 64 = 32.
    ZenithHead zenith = fittingZenith(rig);
    OpenedRig withZenith(rig, &zenith);
    EXPECT_EQ(FirstLieOfFirstCam(&withZenith.h), 40);
    OpenedRig without(rig);
    EXPECT_EQ(FirstLieOfFirstCam(&without.h), 32);
    zenith.heading = -170;  // 192 - 350 x 192 / 360 = 6 -> 6 - 64 < 0 wraps to 134
    OpenedRig wrapped(rig, &zenith);
    EXPECT_EQ(FirstLieOfFirstCam(&wrapped.h), 134);
}

TEST(Stitch360HandleGeometry, OtherKindsGiveNothing) {
    pwtest::TempDir dir;
    writeTopStripFolder(dir.folder(), smallRig());
    Stitching360 h{};
    ASSERT_EQ(open360Stitching_DingBu_BiLinear(&h, dir.folder().c_str(), 1), 0);
    int widths[16] = {7};
    unsigned short pos[16][2] = {{7, 7}};
    Get_PartImg_width(&h, widths);
    Get_EVERY90_pos(&h, pos);
    EXPECT_EQ(widths[0], 7);
    EXPECT_EQ(pos[0][0], 7);
    EXPECT_EQ(Calc_lie_of_90(&h, 0, 180), -1);
    EXPECT_EQ(FirstLieOfFirstCam(&h), -1);
    close360Stitching_BiLinear(&h);
    EXPECT_EQ(Calc_lie_of_90(&h, 0, 180), -1);
}

// ---- The coarse lens-to-panorama map ------------------------------------------

constexpr int kPanoW = 8000, kPanoH = 4000;

fisheyeC_t geometryLensRecord() {
    fisheyeC_t lens{};
    lens.srcWidth = 4000;
    lens.srcHeight = 3000;
    lens.centerX = 2000;
    lens.centerY = 1500;
    lens.radius = 1450;
    lens.yaw = 0.03;
    lens.pitch = -0.02;
    lens.roll = 0.05;
    return lens;
}

Bytes lensFileBytes(const fisheyeC_t& lens) {
    Bytes out(72);
    std::memcpy(out.data(), &lens, out.size());
    return out;
}

Bytes lenParaBytes(const pwtest::LenPara& para, size_t size = 104) {
    Bytes out(size);
    std::memcpy(out.data(), para.data(), std::min(size, sizeof(double) * para.size()));
    return out;
}

// Angle from the axis of a radius fraction, by Newton on the forward polynomial.
double axisAngle(const pwtest::LenPara& p, double fraction) {
    double t = fraction / p[0];
    for (int k = 0; k < 30; ++k) {
        const double f = p[0] * t + p[1] * t * t + p[2] * t * t * t + p[3] * std::pow(t, 4) + p[4] * std::pow(t, 5) +
                         p[5] - fraction;
        const double slope =
            p[0] + 2 * p[1] * t + 3 * p[2] * t * t + 4 * p[3] * std::pow(t, 3) + 5 * p[4] * std::pow(t, 4);
        t -= f / slope;
        if (std::abs(f) < 1e-13) break;
    }
    return t;
}

/* The panorama point of lens pixel (x, y) by the renderer's lens model: the
 * lens direction q from the forward polynomial, the world direction
 * p = M q (M = GenerateMatrix(yaw, pitch, roll)), longitude atan2(p.z, p.x)
 * in [0, 2 pi) across the width from the right, polar angle from straight
 * down (+y) across the height from the bottom. */
cv::Point2d modelProjection(const fisheyeC_t& lens, const pwtest::LenPara& para, double x, double y, double* theta) {
    const double dx = x - lens.centerX, dy = y - lens.centerY, r = std::hypot(dx, dy);
    *theta = axisAngle(para, r / lens.radius);
    const double q[3] = {r > 0 ? std::sin(*theta) * dx / r : 0, r > 0 ? std::sin(*theta) * dy / r : 0,
                         std::cos(*theta)};
    double M[9];
    GenerateMatrix(M, lens.yaw, lens.pitch, lens.roll);
    double p[3];
    for (int i = 0; i < 3; ++i) p[i] = M[3 * i] * q[0] + M[3 * i + 1] * q[1] + M[3 * i + 2] * q[2];
    double longitude = std::atan2(p[2], p[0]);
    if (longitude < 0) longitude += 2 * CV_PI;
    const double polar = std::acos(std::clamp(p[1], -1.0, 1.0));
    return {kPanoW - kPanoW * longitude / (2 * CV_PI), kPanoH - kPanoH * polar / CV_PI};
}

class Stitch360HandleLensMap : public ::testing::Test {
public:
    void SetUp() override {
        builder.file("LenPara.para", lenParaBytes(para));
        builder.file("fc_yh_0.fc", lensFileBytes(lens));
    }
    int run(cv::Mat* map, double* fov) {
        return CalcMapFromJW2OriginImage(map, dir.folder().c_str(), fov, kPanoW, kPanoH);
    }
    pwtest::TempDir dir;
    ChartFolderBuilder builder{dir.folder()};
    fisheyeC_t lens = geometryLensRecord();
    pwtest::LenPara para = pwtest::makeLenPara(195.7);
};

TEST_F(Stitch360HandleLensMap, NodesFollowTheLensModel) {
    cv::Mat map;
    double fov = 0;
    ASSERT_EQ(run(&map, &fov), 0);
    EXPECT_EQ(fov, 195.0);
    ASSERT_EQ(map.rows, 375);
    ASSERT_EQ(map.cols, 500);
    ASSERT_EQ(map.type(), CV_32FC2);
    int inside = 0, outside = 0;
    double worst = 0;
    for (int r = 0; r < map.rows; ++r)
        for (int c = 0; c < map.cols; ++c) {
            const cv::Point2f got = map.at<cv::Point2f>(r, c);
            const double x = 8.0 * c, y = 8.0 * r;
            if (std::hypot(x - lens.centerX, y - lens.centerY) > lens.radius) {
                EXPECT_EQ(got, cv::Point2f(-1, -1)) << r << "," << c;
                ++outside;
                continue;
            }
            double theta = 0;
            const cv::Point2d want = modelProjection(lens, para, x, y, &theta);
            // The map caps the axis angle at 80 degrees; columns on the seam
            // of the longitude wrap and the clamped edges are left out.
            if (theta > 79.5 * CV_PI / 180 || want.x < 2 || want.x > kPanoW - 2 || want.y < 2 || want.y > kPanoH - 2)
                continue;
            worst = std::max(worst, std::hypot(got.x - want.x, got.y - want.y));
            ++inside;
        }
    EXPECT_GT(inside, 10000);
    EXPECT_GT(outside, 10000);
    EXPECT_LE(worst, 1.0);
}

struct LensMapRefusal {
    const char* name;
    std::function<void(Stitch360HandleLensMap&)> damage;
};

TEST_F(Stitch360HandleLensMap, RefusalsGiveMinus17AndLeaveTheMap) {
    const std::vector<LensMapRefusal> cases = {
        {"lenParaMissing", [](Stitch360HandleLensMap& t) { std::remove(t.dir.file("LenPara.para").c_str()); }},
        {"lenPara100Bytes",
         [](Stitch360HandleLensMap& t) { t.builder.file("LenPara.para", lenParaBytes(t.para, 100)); }},
        {"lensRecordMissing", [](Stitch360HandleLensMap& t) { std::remove(t.dir.file("fc_yh_0.fc").c_str()); }},
        {"lensRecordShort", [](Stitch360HandleLensMap& t) { t.builder.file("fc_yh_0.fc", Bytes(40, 1)); }},
        {"lensPictureUnder8", [](Stitch360HandleLensMap& t) {
             fisheyeC_t small = t.lens;
             small.srcWidth = 7;
             t.builder.file("fc_yh_0.fc", lensFileBytes(small));
         }}};
    for (const LensMapRefusal& c : cases) {
        SetUp();
        c.damage(*this);
        cv::Mat map(2, 2, CV_8U, cv::Scalar(9));
        double fov = -3;
        EXPECT_EQ(run(&map, &fov), -17) << c.name;
        EXPECT_EQ(map.rows, 2) << c.name;
        EXPECT_EQ(fov, -3) << c.name;
    }
    SetUp();
    cv::Mat map;
    EXPECT_EQ(CalcMapFromJW2OriginImage(&map, dir.folder().c_str(), nullptr, 0, kPanoH), -17);
    EXPECT_EQ(CalcMapFromJW2OriginImage(nullptr, dir.folder().c_str(), nullptr, kPanoW, kPanoH), -17);
    EXPECT_EQ(CalcMapFromJW2OriginImage(&map, dir.folder().c_str(), nullptr, kPanoW, kPanoH), 0);
}

}  // namespace
