// Sphere-from-plane chart: a pinhole picture of a synthetic sky, mapped onto
// the latitude/longitude grid, against the sky sampled straight at the
// grid's directions; sizes, empty pixels and clipping.
#include "imagecore/sphere_from_plane.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

#include "testsupport/synthetic_scene.h"
#include "testsupport/yuv_frames.h"

namespace {

using pwtest::FramePtr;

/* The test's own sky: scene row v looks at the polar angle pi v / rows from
 * the zenith (+z), column u at the azimuth 2 pi u / columns from +x. */
cv::Point2f skyPoint(const cv::Vec3d& d, cv::Size scene) {
    const double n = cv::norm(d);
    const double polar = std::acos(std::clamp(d[2] / n, -1.0, 1.0));
    double azimuth = std::atan2(d[1], d[0]);
    if (azimuth < 0) azimuth += 2 * CV_PI;
    return cv::Point2f(static_cast<float>(azimuth * scene.width / (2 * CV_PI)),
                       static_cast<float>(polar * scene.height / CV_PI));
}

cv::Mat sampleSky(const cv::Mat& sky, const cv::Mat& points) {
    cv::Mat out;
    cv::remap(sky, out, points, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    return out;
}

/* A pinhole camera of focal f looking along +z (x right, y up in the
 * picture), turned upwards by tilt about x: world = X(tilt) camera, X(a) =
 * [1 0 0; 0 cos a sin a; 0 -sin a cos a]. */
cv::Mat pinholePicture(const cv::Mat& sky, cv::Size size, double f, double tilt) {
    const cv::Matx33d X(1, 0, 0, 0, std::cos(tilt), std::sin(tilt), 0, -std::sin(tilt), std::cos(tilt));
    cv::Mat points(size, CV_32FC2);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            points.at<cv::Point2f>(y, x) =
                skyPoint(X * cv::Vec3d(x - size.width / 2, -(y - size.height / 2), f), sky.size());
    return sampleSky(sky, points);
}

/* The sky at the grid's own directions: row i at pi/2 - pi i / (2 rows)
 * from the zenith, column j at the azimuth span - span j / columns. */
cv::Mat skyOnGrid(const cv::Mat& sky, const Circle2PlanTrans& h, double span) {
    cv::Mat points(h.height, h.width, CV_32FC2);
    for (int i = 0; i < h.height; ++i) {
        const double polar = CV_PI / 2 - CV_PI * i / (2.0 * h.height);
        for (int j = 0; j < h.width; ++j) {
            const double azimuth = span - span * j / h.width;
            const cv::Vec3d d(std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth),
                              std::cos(polar));
            points.at<cv::Point2f>(i, j) = skyPoint(d, sky.size());
        }
    }
    return sampleSky(sky, points);
}

cv::Mat coveredMask(const Circle2PlanTrans& h) {
    cv::Mat mask(h.height, h.width, CV_8U);
    for (int k = 0; k < h.width * h.height; ++k)
        mask.at<uint8_t>(k / h.width, k % h.width) = h.map[2 * k] >= 0 ? 255 : 0;
    return mask;
}

double psnrOver(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    diff.convertTo(diff, CV_64F);
    diff = diff.mul(diff);
    const double mse = cv::mean(diff, mask)[0] / 3 + cv::mean(diff, mask)[1] / 3 + cv::mean(diff, mask)[2] / 3;
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

struct GridCase {
    const char* name;
    cv::Size picture;
    int fovDeg, tiltDeg;
    bool allAround;  // the untilted 360-degree grid
    int width, height;
};

void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }

class ProjectionsSphereFromPlane : public ::testing::TestWithParam<GridCase> {
protected:
    // One sky for every case, coarser than the pictures so that neither
    // road aliases it.
    static const cv::Mat& sky() {
        static const cv::Mat scene = pwtest::makeEquirectScene(pwtest::SceneOptions{1200, 600, 5, 10, 1.2});
        return scene;
    }
    void TearDown() override { closeCircleToPlan(&h_); }
    void open(const GridCase& c, bool clip) {
        if (c.allAround)
            openCircleToPlan_ZeroAngle(&h_, c.picture.width, c.picture.height, c.fovDeg, clip);
        else
            openCircleToPlan(&h_, c.picture.width, c.picture.height, c.fovDeg, c.tiltDeg, clip);
    }
    Circle2PlanTrans h_{};
};

TEST_P(ProjectionsSphereFromPlane, MatchesTheSkyOnTheGrid) {
    const GridCase c = GetParam();
    open(c, false);
    ASSERT_NE(h_.map, nullptr);
    EXPECT_EQ(h_.width, c.width);
    EXPECT_EQ(h_.height, c.height);
    const cv::Mat& sky = this->sky();
    const double f = c.picture.width / (2 * std::tan(c.fovDeg * CV_PI / 360));
    const FramePtr src = pwtest::frameFromBgr(pinholePicture(sky, c.picture, f, c.tiltDeg * CV_PI / 180));
    FramePtr dst(allocframe(h_.width, h_.height, 0));
    ASSERT_EQ(processSphereToPlan(&h_, src.get(), dst.get()), 0);

    const cv::Mat mask = coveredMask(h_);
    EXPECT_GT(cv::countNonZero(mask), h_.width * h_.height / 20);
    const cv::Mat expected = skyOnGrid(sky, h_, c.allAround ? 2 * CV_PI : CV_PI);
    EXPECT_GT(psnrOver(pwtest::bgrFromFrame(dst.get()), expected, mask), 30);

    // Row 0 lies 90 degrees from the axis: no source, painted (200, 95, 13).
    EXPECT_EQ(h_.map[0], -1);
    EXPECT_EQ(h_.floatMap[0], -1.f);
    EXPECT_EQ(dst->Y[0], 200);
    EXPECT_EQ(dst->U[0], 95);
    EXPECT_EQ(dst->V[0], 13);
}

// Clipping keeps a rectangle of multiples of 8 that is exactly that part of
// the unclipped tables, and records where it lies.
TEST_P(ProjectionsSphereFromPlane, ClippingKeepsThePartWithContent) {
    const GridCase c = GetParam();
    open(c, false);
    Circle2PlanTrans clipped{};
    if (c.allAround)
        openCircleToPlan_ZeroAngle(&clipped, c.picture.width, c.picture.height, c.fovDeg, true);
    else
        openCircleToPlan(&clipped, c.picture.width, c.picture.height, c.fovDeg, c.tiltDeg, true);
    const ReldRect r = clipped.clip;
    EXPECT_EQ(clipped.width, r.width);
    EXPECT_EQ(clipped.height, r.height);
    EXPECT_GT(r.width, 0);
    EXPECT_GT(r.height, 0);
    EXPECT_EQ(r.width % 8, 0);
    EXPECT_EQ(r.height % 8, 0);
    ASSERT_LE(r.x + r.width, h_.width);
    ASSERT_LE(r.y + r.height, h_.height);
    for (int row = 0; row < r.height; ++row) {
        const size_t from = (static_cast<size_t>(r.y + row) * h_.width + r.x) * 2,
                     to = static_cast<size_t>(row) * r.width * 2;
        ASSERT_EQ(std::memcmp(clipped.map + to, h_.map + from, r.width * 4), 0) << row;
        ASSERT_EQ(std::memcmp(clipped.floatMap + to, h_.floatMap + from, r.width * 8), 0) << row;
        ASSERT_EQ(std::memcmp(clipped.fractions + to, h_.fractions + from, r.width * 2), 0) << row;
    }
    EXPECT_NEAR(clipped.latTop, CV_PI / 2 - CV_PI * r.y / (2.0 * h_.height), 1e-12);
    EXPECT_NEAR(clipped.latBottomDeg, (CV_PI / 2 - CV_PI * (r.y + r.height) / (2.0 * h_.height)) * 180 / CV_PI, 1e-9);
    if (c.allAround) {
        EXPECT_EQ(r.y + r.height, h_.height);  // the kept rows end at the bottom
        EXPECT_EQ(r.width, h_.width);
        EXPECT_EQ(clipped.lonLeft, 2 * CV_PI);
        EXPECT_EQ(clipped.lonRight, 0);
    } else {
        EXPECT_NEAR(clipped.lonLeft, CV_PI - CV_PI * r.x / h_.width, 1e-12);
    }
    closeCircleToPlan(&clipped);
}

const GridCase kGrids[] = {
    {"Upright90", cv::Size(960, 540), 90, 0, false, 1512, 760},
    {"Tilted30", cv::Size(640, 480), 70, 30, false, 1440, 720},
    {"AllAround", cv::Size(640, 480), 100, 0, true, 1688, 424},
};

// w = 1920 at 90 degrees: f = 960, trunc(pi f) + 7 = 3022 down to 3016
// columns, 3016 / 2 + 7 = 1515 down to 1512 rows.
TEST(ProjectionsSphereFromPlaneEdges, FullHdPictureAtNinetyDegrees) {
    Circle2PlanTrans h{};
    openCircleToPlan(&h, 1920, 1080, 90, 0, false);
    EXPECT_EQ(h.width, 3016);
    EXPECT_EQ(h.height, 1512);
    EXPECT_NEAR(h.focal, 960, 1e-9);
    closeCircleToPlan(&h);
}

INSTANTIATE_TEST_SUITE_P(ProjectionsGrids, ProjectionsSphereFromPlane, ::testing::ValuesIn(kGrids),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProjectionsSphereFromPlaneEdges, FieldOfViewOutsideTheOpenRangeLeavesItEmpty) {
    for (int fov : {0, 180, -5, 190}) {
        Circle2PlanTrans h{};
        openCircleToPlan(&h, 1920, 1080, fov, 0, true);
        EXPECT_EQ(h.width, 0) << fov;
        EXPECT_EQ(h.map, nullptr) << fov;
        openCircleToPlan_ZeroAngle(&h, 1920, 1080, fov, false);
        EXPECT_EQ(h.width, 0) << fov;
        EXPECT_EQ(h.floatMap, nullptr) << fov;
        FramePtr f(allocframe(64, 64, 1));
        EXPECT_EQ(processSphereToPlan(&h, f.get(), f.get()), -1);
    }
}

TEST(ProjectionsSphereFromPlaneEdges, ClippingAnEmptyCentreColumnChangesNothing) {
    Circle2PlanTrans h{};
    openCircleToPlan(&h, 320, 240, 90, 0, false);
    ASSERT_NE(h.map, nullptr);
    const int width = h.width, height = h.height;
    for (int i = 0; i < height; ++i) h.map[(static_cast<size_t>(i) * width + width / 2) * 2] = -1;
    int16_t* map = h.map;
    clipsmall_circle2plan(&h);
    EXPECT_EQ(h.width, width);
    EXPECT_EQ(h.height, height);
    EXPECT_EQ(h.map, map);
    EXPECT_EQ(h.clip.width, 0);
    EXPECT_EQ(clip_chart(&h, ReldRect{0, 0, width + 8, 8}), -1);
    EXPECT_EQ(h.map, map);
    closeCircleToPlan(&h);
    closeCircleToPlan(&h);  // a second close frees nothing
}

TEST(ProjectionsSphereFromPlaneEdges, FramesTooSmallAreRefused) {
    Circle2PlanTrans h{};
    openCircleToPlan(&h, 320, 240, 90, 0, true);
    FramePtr src(allocframe(318, 240, 1)), dst(allocframe(h.width, h.height, 1));
    EXPECT_EQ(processSphereToPlan(&h, src.get(), dst.get()), -1);
    EXPECT_EQ(dst->Y[0], 0);
    closeCircleToPlan(&h);
}

}  // namespace
