// Cylinder and radial-distortion handles against OpenCV's undistortion map,
// its cylindrical warper and its remap.
#include "imagecore/cylinder_distortion.h"

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include <cmath>
#include <cstring>

#include "testsupport/yuv_frames.h"

namespace {

using pwtest::FramePtr;

cv::Mat floatChart(const float* floatMap, int width, int height) {
    return cv::Mat(height, width, CV_32FC2, const_cast<float*>(floatMap)).clone();
}

FramePtr texturedFrame(int width, int height, uint64_t seed) {
    cv::Mat picture(height, width, CV_8UC3);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(picture, picture, cv::Size(0, 0), 1.5);
    return pwtest::frameFromBgr(picture);
}

struct LumaDifference {
    double largest = 0, mean = 0;
};

// Bilinear sample of an 8-bit plane at (x, y), in double precision.
double bilinearAt(const cv::Mat& plane, double x, double y) {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const double fx = x - x0, fy = y - y0;
    const auto p = [&](int r, int c) { return double(plane.at<uint8_t>(r, c)); };
    return (1 - fy) * ((1 - fx) * p(y0, x0) + fx * p(y0, x0 + 1)) +
           fy * ((1 - fx) * p(y0 + 1, x0) + fx * p(y0 + 1, x0 + 1));
}

// Luma rendered by the handle against an exact bilinear sample of the
// source at the float chart's position, at pixels with a source. The
// fixed-point kernel truncates the fractions to 1/128 and each of its four
// products, so it lies up to 4 below the exact value.
constexpr double kFixedPointLoss = 4.5;
LumaDifference lumaDifference(const cv::Mat& chart, const uint16_t* map, const frame_t* src, const frame_t* dst) {
    const cv::Mat source = pwtest::lumaOf(src), out = pwtest::lumaOf(dst);
    LumaDifference d;
    int compared = 0;
    for (int i = 0; i < chart.rows; ++i)
        for (int j = 0; j < chart.cols; ++j)
            if (map[2 * (static_cast<size_t>(i) * chart.cols + j)] != 65535) {
                const cv::Vec2f at = chart.at<cv::Vec2f>(i, j);
                const double e = std::fabs(out.at<uint8_t>(i, j) - bilinearAt(source, at[0], at[1]));
                d.largest = std::max(d.largest, e);
                d.mean += e;
                ++compared;
            }
    d.mean /= std::max(compared, 1);
    return d;
}

class ProjectionsDistortion : public ::testing::Test {
protected:
    void TearDown() override { closeDistronTrans(&h_); }
    Distortion_Trans h_{};
};

struct SameSizeCase {
    int w, hgt;
    double k1, k2;
};

class ProjectionsDistortionSameSize : public ::testing::TestWithParam<SameSizeCase> {
protected:
    void TearDown() override { closeDistronTrans(&h_); }
    Distortion_Trans h_{};
};

// The same-size chart is OpenCV's undistortion map of a unit-focal camera
// centred at (w >> 1, hgt >> 1) with coefficients (k1, k2, 0, 0).
TEST_P(ProjectionsDistortionSameSize, MatchesOpenCvUndistortionMap) {
    const SameSizeCase c = GetParam();
    openDistronTrans(&h_, c.w, c.hgt, c.k1, c.k2);
    ASSERT_NE(h_.floatMap, nullptr);
    ASSERT_EQ(h_.width, c.w);
    ASSERT_EQ(h_.height, c.hgt);
    const cv::Matx33d camera(1, 0, c.w >> 1, 0, 1, c.hgt >> 1, 0, 0, 1);
    cv::Mat mapX, mapY;
    cv::initUndistortRectifyMap(camera, cv::Vec4d(c.k1, c.k2, 0, 0), cv::noArray(), camera, cv::Size(c.w, c.hgt),
                                CV_32FC1, mapX, mapY);
    double worst = 0;
    for (int i = 0; i < c.hgt; ++i) {
        for (int j = 0; j < c.w; ++j) {
            const float* e = h_.floatMap + 2 * (static_cast<size_t>(i) * c.w + j);
            worst = std::max({worst, std::fabs(e[0] - double(mapX.at<float>(i, j))),
                              std::fabs(e[1] - double(mapY.at<float>(i, j)))});
        }
    }
    EXPECT_LT(worst, 1e-3);

    const FramePtr src = texturedFrame(c.w & ~1, c.hgt & ~1, 7);
    FramePtr dst(allocframe(c.w & ~1, c.hgt & ~1, 1));
    if (src->width < c.w || src->height < c.hgt) return;  // odd sizes: the frame is smaller than the chart
    ASSERT_EQ(processDistronTrans(&h_, src.get(), dst.get(), 1, 128), 0);
    EXPECT_LE(lumaDifference(floatChart(h_.floatMap, c.w, c.hgt), h_.map, src.get(), dst.get()).largest,
              kFixedPointLoss);
}

INSTANTIATE_TEST_SUITE_P(ProjectionsCoefficients, ProjectionsDistortionSameSize,
                         ::testing::Values(SameSizeCase{320, 240, 1.5e-6, 2e-12}, SameSizeCase{321, 239, -2e-6, 0},
                                           SameSizeCase{200, 160, 0, -3e-11}));

// k1 = k2 = 0: the identity inside the 4-pixel border, no source outside;
// both modes give the source back and paint the border black with the
// given chroma.
TEST_F(ProjectionsDistortion, ZeroCoefficientsGiveTheIdentity) {
    const int w = 64, hgt = 48;
    openDistronTrans(&h_, w, hgt, 0, 0);
    ASSERT_NE(h_.map, nullptr);
    for (int i = 0; i < hgt; ++i) {
        for (int j = 0; j < w; ++j) {
            const size_t k = static_cast<size_t>(i) * w + j;
            const bool inside = i >= 4 && j >= 4 && i < hgt - 4 && j < w - 4;
            EXPECT_EQ(h_.map[2 * k], inside ? j : 65535) << i << "," << j;
            EXPECT_EQ(h_.map[2 * k + 1], inside ? i : 65535) << i << "," << j;
        }
    }
    const FramePtr src = texturedFrame(w, hgt, 3);
    for (uint8_t mode : {1, 2}) {
        FramePtr dst(allocframe(w, hgt, 0));
        ASSERT_EQ(processDistronTrans(&h_, src.get(), dst.get(), mode, 128), 0);
        const cv::Rect inner(4, 4, w - 8, hgt - 8);
        // Bilinear is exact; the bicubic kernel's weight 128 is stored as 127 + 1.
        EXPECT_LE(cv::norm(pwtest::lumaOf(dst.get())(inner), pwtest::lumaOf(src.get())(inner), cv::NORM_INF),
                  mode == 1 ? 0 : 1);
        EXPECT_EQ(cv::norm(pwtest::cbOf(dst.get())(cv::Rect(2, 2, w / 2 - 4, hgt / 2 - 4)),
                           pwtest::cbOf(src.get())(cv::Rect(2, 2, w / 2 - 4, hgt / 2 - 4)), cv::NORM_INF),
                  0);
        EXPECT_EQ(dst->Y[0], 0);
        EXPECT_EQ(dst->U[0], 128);
        EXPECT_EQ(dst->V[0], 128);
    }
}

// Non-negative coefficients: the scale search stops at its first step
// (sigma = cx0 / (cx0 + 1)), and the scaled chart is the distortion of the
// output point divided by sigma.
TEST_F(ProjectionsDistortion, ScaledChartWithNonNegativeCoefficients) {
    const int w = 320, hgt = 240, cx0 = w >> 1, cy0 = hgt >> 1;
    const double k1 = 2e-7, k2 = 1e-13, sigma = cx0 / (cx0 + 1.0);
    openDistronTrans_FZ(&h_, w, hgt, k1, k2);
    ASSERT_NE(h_.floatMap, nullptr);
    EXPECT_EQ(h_.width, w);
    EXPECT_EQ(h_.srcWidth, w);
    EXPECT_EQ(h_.srcHeight, hgt);
    int u = 1;  // first whole half-height whose distorted radius reaches cy0 - 4
    while (u / sigma * (1 + k1 * std::pow(u / sigma, 2) + k2 * std::pow(u / sigma, 4)) < cy0 - 4 && 2 * u < hgt) ++u;
    EXPECT_EQ(h_.height, std::min(2 * u, hgt));
    const int cx = h_.width >> 1, cy = h_.height >> 1;
    for (int i = 0; i < h_.height; i += 7) {
        for (int j = 0; j < h_.width; j += 5) {
            const double du = (j - cx) / sigma, dv = (i - cy) / sigma, r2 = du * du + dv * dv;
            const double s = 1 + k1 * r2 + k2 * r2 * r2, x = du * s + cx0, y = dv * s + cy0;
            const float* e = h_.floatMap + 2 * (static_cast<size_t>(i) * h_.width + j);
            if (x >= 4 && y >= 4 && x < w - 4 && y < hgt - 4) {
                EXPECT_NEAR(e[0], x, 1e-3);
                EXPECT_NEAR(e[1], y, 1e-3);
            } else {
                EXPECT_EQ(e[0], 1e35f);
            }
        }
    }
}

// Barrel removal widens the QM chart past the picture width.
TEST_F(ProjectionsDistortion, WidenedChartReachesTheDistortedExtent) {
    openDistronTrans_FZ(&h_, 320, 240, -1.2e-6, 0);
    ASSERT_NE(h_.floatMap, nullptr);
    const int fullWidthHeight = h_.height;
    openDistronTransQM(&h_, 320, 240, -1.2e-6, 0);
    ASSERT_NE(h_.floatMap, nullptr);
    EXPECT_EQ(h_.height, fullWidthHeight);
    EXPECT_GT(h_.width, 320);
    EXPECT_EQ(h_.width % 2, 0);
}

// Coefficients whose distorted radius never reaches the border: the search
// stops and the handle is empty.
TEST_F(ProjectionsDistortion, UnreachableBorderLeavesAnEmptyHandle) {
    for (auto open : {openDistronTrans_FZ, openDistronTransQM}) {
        open(&h_, 640, 480, -1e-4, 0);
        EXPECT_EQ(h_.width, 0);
        EXPECT_EQ(h_.height, 0);
        EXPECT_EQ(h_.map, nullptr);
        EXPECT_EQ(h_.floatMap, nullptr);
        open(&h_, 640, 480, std::nan(""), 0);
        EXPECT_EQ(h_.map, nullptr);
    }
}

TEST_F(ProjectionsDistortion, FramesTooSmallAreRefusedAndLeftAlone) {
    openDistronTrans(&h_, 64, 48, 1e-5, 0);
    const FramePtr src = texturedFrame(64, 48, 1), smallSrc = texturedFrame(62, 48, 1);
    FramePtr dst(allocframe(64, 48, 1)), smallDst(allocframe(64, 46, 1));
    EXPECT_EQ(processDistronTrans(&h_, smallSrc.get(), dst.get(), 1, 128), -1);
    EXPECT_EQ(processDistronTrans(&h_, src.get(), smallDst.get(), 1, 128), -1);
    EXPECT_EQ(dst->Y[100], 0);
    EXPECT_EQ(smallDst->Y[100], 0);
    closeDistronTrans(&h_);
    closeDistronTrans(&h_);  // a second close frees nothing
    EXPECT_EQ(processDistronTrans(&h_, src.get(), dst.get(), 1, 128), -1);
}

class ProjectionsCylinder : public ::testing::Test {
protected:
    void TearDown() override { closeCyclinderTrans(&h_); }
    CyclinderTrans h_{};
};

// Every chart pixel's source, sent through OpenCV's cylindrical warper of
// scale f, lands on the chart pixel itself once the corners are aligned.
TEST_F(ProjectionsCylinder, AgreesWithOpenCvCylindricalWarper) {
    for (const cv::Size size : {cv::Size(640, 480), cv::Size(641, 361)}) {
        const int fovDeg = 70;
        openCyclinderTrans(&h_, size.width, size.height, fovDeg);
        ASSERT_NE(h_.floatMap, nullptr);
        const double fovRad = fovDeg * CV_PI / 180, f = size.width / (2 * std::tan(fovRad / 2));
        EXPECT_EQ(h_.width, static_cast<int>(std::trunc(f * fovRad) + 7) / 8 * 8);
        EXPECT_EQ(h_.height, size.height);
        cv::detail::CylindricalWarper warper(static_cast<float>(f));
        const cv::Mat K = (cv::Mat_<float>(3, 3) << f, 0, size.width / 2.0, 0, f, size.height / 2.0, 0, 0, 1);
        const cv::Mat R = cv::Mat::eye(3, 3, CV_32F);
        const auto warped = [&](int i, int j) {
            const float* e = h_.floatMap + 2 * (static_cast<size_t>(i) * h_.width + j);
            return warper.warpPoint(cv::Point2f(e[0], e[1]), K, R);
        };
        const cv::Point2f corner = warped(0, 0);
        EXPECT_NEAR(corner.x, -f * fovRad / 2, 0.5);
        double worst = 0;
        for (int i = 0; i < h_.height; i += 3)
            for (int j = 0; j < h_.width; j += 3) {
                const cv::Point2f p = warped(i, j);
                worst = std::max({worst, double(std::fabs(p.x - corner.x - j)), double(std::fabs(p.y - corner.y - i))});
            }
        EXPECT_LT(worst, 0.5) << size;
    }
}

// The cylinder picture against OpenCV's bilinear remap through the same
// chart; pixels without source are black with zero chroma.
TEST_F(ProjectionsCylinder, RendersLikeOpenCvRemap) {
    openCyclinderTrans(&h_, 320, 240, 80);
    ASSERT_NE(h_.map, nullptr);
    const FramePtr src = texturedFrame(320, 240, 11);
    FramePtr dst(allocframe(h_.width, h_.height, 1));
    ASSERT_EQ(processCyclinderTrans(&h_, src.get(), dst.get(), 1), 0);
    const cv::Mat chart = floatChart(h_.floatMap, h_.width, h_.height);
    EXPECT_LE(lumaDifference(chart, h_.map, src.get(), dst.get()).largest, kFixedPointLoss);
    ASSERT_EQ(h_.map[0], 65535);  // the top corner bows out of the picture
    EXPECT_EQ(dst->Y[0], 0);
    EXPECT_EQ(dst->U[0], 0);
    EXPECT_EQ(dst->V[0], 0);
    FramePtr bicubic(allocframe(h_.width, h_.height, 1));
    ASSERT_EQ(processCyclinderTrans(&h_, src.get(), bicubic.get(), 0), 0);
    EXPECT_LT(lumaDifference(chart, h_.map, src.get(), bicubic.get()).mean, 2);
}

TEST_F(ProjectionsCylinder, FieldOfViewOutsideTheOpenRangeLeavesItEmpty) {
    for (int fov : {0, 180, -10, 200}) {
        openCyclinderTrans(&h_, 320, 240, fov);
        EXPECT_EQ(h_.width, 0) << fov;
        EXPECT_EQ(h_.map, nullptr) << fov;
        EXPECT_EQ(h_.floatMap, nullptr) << fov;
    }
}

}  // namespace
