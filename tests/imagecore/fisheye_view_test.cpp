// Perspective view of a fisheye lens: a lens picture of a synthetic scene,
// rendered through the main road's lens model, viewed as a pinhole camera
// against a pinhole rendering of the same scene computed here.
#include "imagecore/fisheye_view.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstring>

#include "testsupport/lens_renderer.h"
#include "testsupport/synthetic_scene.h"
#include "testsupport/yuv_frames.h"

namespace {

using pwtest::FramePtr;

// An untilted lens whose image circle of radius R is centred in a square
// picture (as the stitch sees it).
fisheyeC_t centredLens(int radius, int side) {
    fisheyeC_t lens{};
    lens.srcWidth = lens.srcHeight = side;
    lens.centerX = lens.centerY = side / 2;
    lens.radius = radius;
    lens.width = lens.height = 64;  // band size, not used by the view
    return lens;
}

/* What a pinhole camera of focal F on the lens axis sees, view pixel (dx,
 * dy) from the centre looking along (dx, dy, F) in the lens frame (x right,
 * y down, z on the axis), which for an untilted lens is the band direction
 * (sin t cos f, cos t, sin t sin f) of the scene convention of
 * lens_renderer.h. */
cv::Mat pinholeView(const cv::Mat& scene, cv::Size view, double F) {
    cv::Mat points(view, CV_32FC2);
    for (int i = 0; i < view.height; ++i) {
        for (int j = 0; j < view.width; ++j) {
            const cv::Vec3d p = cv::normalize(cv::Vec3d(j - view.width / 2, i - view.height / 2, F));
            const double t = std::acos(p[1]), f = std::atan2(p[2], p[0]);
            const double u = scene.cols / 2.0 + (CV_PI / 2 - f) * scene.cols / (2 * CV_PI);
            const double v = (CV_PI - t) * scene.rows / CV_PI;
            points.at<cv::Point2f>(i, j) = cv::Point2f(static_cast<float>(u), static_cast<float>(v));
        }
    }
    cv::Mat out;
    cv::remap(scene, out, points, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    return out;
}

double psnr(const cv::Mat& a, const cv::Mat& b) { return cv::PSNR(a, b); }

class ProjectionsFisheyeView : public ::testing::Test {
protected:
    void TearDown() override { closeFisheye2CommonImage(&h_); }
    _fisheye2CommonImage_t h_{};
};

// The view of the lens picture is the pinhole picture of the scene, in both
// sampling modes.
TEST_F(ProjectionsFisheyeView, MatchesAPinholeRenderingOfTheScene) {
    const int R = 500;
    fisheyeC_t lens = centredLens(R, 1024);
    pwtest::LenPara para = pwtest::makeLenPara(190);
    // Coarser than both roads' sampling, so neither aliases it.
    const cv::Mat scene = pwtest::makeEquirectScene(pwtest::SceneOptions{1200, 600, 9, 10, 1.2});
    pwtest::RenderOptions once;
    once.supersample = 1;
    const cv::Mat lensPicture = pwtest::storedToStitchOrientation(pwtest::renderLensPicture(scene, lens, para, once));
    ASSERT_EQ(lensPicture.size(), cv::Size(1024, 1024));

    h_.hFovDeg = h_.vFovDeg = 90;
    ASSERT_EQ(openFisheye2CommonImage_non180(1.0, &lens, &h_, 1, para.data()), 1000);
    ASSERT_EQ(h_.width, 1000);
    const cv::Mat expected = pinholeView(scene, cv::Size(h_.width, h_.height), R);
    const FramePtr src = pwtest::frameFromBgr(lensPicture);
    for (bool bicubic : {true, false}) {
        FramePtr dst(allocframe(h_.width, h_.height, 1));
        ASSERT_EQ(processFisheye2CommonImage(&h_, src.get(), dst.get(), bicubic), 0);
        EXPECT_GT(psnr(pwtest::bgrFromFrame(dst.get()), expected), 30) << (bicubic ? "bicubic" : "nearest");
    }
}

// R = 1000, 90 x 90 degrees at scale 1: trunc(2000 tan 45) + 1 = 2001 with
// the lowest bit cleared; the centre pixel looks at the circle centre.
TEST_F(ProjectionsFisheyeView, ViewSizeAndCentre) {
    fisheyeC_t lens = centredLens(1000, 2100);
    lens.centerX = 1037;
    lens.centerY = 1011;
    lens.extra = 2.5;
    h_.hFovDeg = h_.vFovDeg = 90;
    EXPECT_EQ(openFisheye2CommonImage(1.0, &lens, &h_, kLensEquidistant, nullptr), 2000);
    EXPECT_EQ(h_.width, 2000);
    EXPECT_EQ(h_.height, 2000);
    EXPECT_EQ(h_.srcWidth, 2100);
    EXPECT_EQ(h_.extra, 2.5);
    const size_t centre = static_cast<size_t>(h_.height / 2) * h_.width + h_.width / 2;
    EXPECT_EQ(h_.floatMap[2 * centre], 1037.f);
    EXPECT_EQ(h_.floatMap[2 * centre + 1], 1011.f);
    EXPECT_EQ(h_.map[2 * centre], 1037);
    EXPECT_EQ(h_.map[2 * centre + 1], 1011);
    // An equidistant lens: the ray 45 degrees off the axis at half the radius.
    const size_t right = static_cast<size_t>(h_.height / 2) * h_.width + h_.width - 1;
    EXPECT_NEAR(h_.floatMap[2 * right] - 1037, 1000 * std::atan(999.0 / 1000) / (CV_PI / 2), 1e-3);
}

// Rays that leave the lens picture's 4-pixel border have no source, and
// their view pixels keep what the destination held.
TEST_F(ProjectionsFisheyeView, PixelsWithoutSourceKeepTheDestination) {
    h_.hFovDeg = h_.vFovDeg = 150;
    ASSERT_GT(openFisheye2CommonImage(1.0, 120, 120, 100, &h_, kLensEquidistant, nullptr), 0);
    ASSERT_EQ(h_.map[0], 65535);
    EXPECT_EQ(h_.floatMap[0], 1e35f);
    cv::Mat picture(120, 120, CV_8UC3, cv::Scalar(30, 160, 90));
    const FramePtr src = pwtest::frameFromBgr(picture);
    FramePtr dst(allocframe(h_.width, h_.height, 0));
    std::memset(dst->Y, 77, frameBytes(h_.width, h_.height));
    ASSERT_EQ(processFisheye2CommonImage(&h_, src.get(), dst.get(), true), 0);
    EXPECT_EQ(dst->Y[0], 77);
    EXPECT_EQ(dst->U[0], 77);
    const size_t centre = static_cast<size_t>(h_.height / 2) * dst->strideY + h_.width / 2;
    EXPECT_EQ(dst->Y[centre], src->Y[60 * src->strideY + 60]);
}

// Fields of view of 0 and 180 degrees (and a scale that is not positive)
// leave the handle empty; its remap refuses.
TEST_F(ProjectionsFisheyeView, RefusedViewsLeaveTheHandleEmpty) {
    fisheyeC_t lens = centredLens(500, 1024);
    pwtest::LenPara para = pwtest::makeLenPara(190);
    const struct {
        int hFov, vFov;
        double scale;
    } refused[] = {{0, 90, 1}, {180, 90, 1}, {90, 0, 1}, {90, 180, 1}, {90, 90, 0}, {90, 90, -1}, {179, 179, 1e6}};
    for (const auto& r : refused) {
        h_.hFovDeg = r.hFov;
        h_.vFovDeg = r.vFov;
        EXPECT_EQ(openFisheye2CommonImage_non180(r.scale, &lens, &h_, 5, para.data()), 0) << r.hFov << " " << r.vFov;
        EXPECT_EQ(h_.width, 0);
        EXPECT_EQ(h_.map, nullptr);
        EXPECT_EQ(h_.floatMap, nullptr);
    }
    h_.hFovDeg = h_.vFovDeg = 60;
    EXPECT_EQ(openFisheye2CommonImage(1.0, &lens, &h_, kLensPolynomial, nullptr), 0);
    EXPECT_EQ(openFisheye2CommonImage(1.0, &lens, &h_, 9, nullptr), 0);
    FramePtr f(allocframe(64, 64, 1));
    EXPECT_EQ(processFisheye2CommonImage(&h_, f.get(), f.get(), true), -1);
}

}  // namespace
