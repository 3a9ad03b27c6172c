#include "imagecore/pano_view.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "imagecore/rotation_matrix.h"
#include "tests/imagecore/view_request.h"
#include "testsupport/synthetic_scene.h"

namespace {

// One smooth panorama for every test (the views only read it).
cv::Mat& smoothPanorama() {
    static cv::Mat pano = [] {
        pwtest::SceneOptions options;
        options.width = 1024;
        options.height = 512;
        options.detailPeriod = 16;
        options.blurSigma = 2;
        return pwtest::makeEquirectScene(options);
    }();
    return pano;
}

// The view's turn, built from rotation vectors: yaw about y, then pitch about
// x, then roll about z, each turning the frame (so the point by -angle).
cv::Matx33d viewTurn(double yaw, double pitch, double roll) {
    auto about = [](cv::Vec3d axis, double angle) {
        cv::Matx33d R;
        cv::Rodrigues(axis * -angle, R);
        return R;
    };
    return about({0, 1, 0}, yaw) * about({1, 0, 0}, pitch) * about({0, 0, 1}, roll);
}

/* Gnomonic rendering: the ray through view pixel (j, i) is (j - cx, i - cy,
 * f), turned into the panorama's frame; longitude is the angle of (x, z),
 * latitude the angle from +y; the panorama is sampled bilinearly. */
cv::Mat gnomonicView(const cv::Mat& pano, cv::Size size, double fx, double fy, const cv::Matx33d& R) {
    cv::Mat mapX(size, CV_32FC1), mapY(size, CV_32FC1);
    for (int i = 0; i < size.height; ++i) {
        for (int j = 0; j < size.width; ++j) {
            const cv::Vec3d ray = R * cv::Vec3d((j - size.width / 2) / fx, (i - size.height / 2) / fy, 1.0);
            const cv::Vec3d q = ray / cv::norm(ray);
            double longitude = std::atan2(q[2], q[0]);
            if (longitude <= 0) longitude += 2 * CV_PI;
            const double latitude = std::acos(q[1]);
            mapX.at<float>(i, j) = static_cast<float>((pano.cols - 1) * (1 - longitude / (2 * CV_PI)));
            mapY.at<float>(i, j) = static_cast<float>((pano.rows - 1) * (1 - latitude / CV_PI));
        }
    }
    cv::Mat view;
    cv::remap(pano, view, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    return view;
}

struct Direction {
    double yaw, pitch, roll;
};

const Direction kDirections[] = {
    {0, 0, 0}, {CV_PI / 2, 0.2, 0}, {-2.0, -0.5, 0.3}, {3.0, 1.2, -0.4}, {0.7, -1.3, 1.0},
};

TEST(ScalerViewsPanoView, ViewMatchesAGnomonicRendering) {
    cv::Mat& pano = smoothPanorama();
    for (const Direction& d : kDirections) {
        _ViewDirection v = viewRequest(pano, 90, 60, d.yaw, d.pitch, d.roll);
        ASSERT_EQ(GetImageWithViewDirection(&v), 0);
        const double focal = pano.cols / (2 * CV_PI);
        // Each side: twice the tangent plane's half extent plus 3, down to a multiple of 4.
        EXPECT_EQ(v.outWidth, (static_cast<int>(2 * focal * std::tan(CV_PI / 4)) + 3) / 4 * 4);
        EXPECT_EQ(v.outHeight, (static_cast<int>(2 * focal * std::tan(CV_PI / 6)) + 3) / 4 * 4);
        EXPECT_EQ(v.outData, v.outMat.data);
        const cv::Mat truth = gnomonicView(pano, v.outMat.size(), focal, focal, viewTurn(d.yaw, d.pitch, d.roll));
        const double psnr = cv::PSNR(v.outMat, truth);
        EXPECT_GT(psnr, 35.0) << d.yaw << " " << d.pitch << " " << d.roll;
    }
}

TEST(ScalerViewsPanoView, ZoomScalesTheView) {
    cv::Mat& pano = smoothPanorama();
    _ViewDirection v = viewRequest(pano, 60, 40, 1.0, 0.1, 0);
    v.zoom = 2.5;
    ASSERT_EQ(GetImageWithViewDirection(&v), 0);
    const double focal = pano.cols / (2 * CV_PI) * 2.5;
    EXPECT_EQ(v.outWidth, (static_cast<int>(2 * focal * std::tan(CV_PI / 6)) + 3) / 4 * 4);
    const cv::Mat truth = gnomonicView(pano, v.outMat.size(), focal, focal, viewTurn(1.0, 0.1, 0));
    EXPECT_GT(cv::PSNR(v.outMat, truth), 35.0);
}

TEST(ScalerViewsPanoView, CallerSizedViewMatchesAGnomonicRendering) {
    cv::Mat& pano = smoothPanorama();
    for (const Direction& d : kDirections) {
        _ViewDirection v = viewRequest(pano, 100, 70, d.yaw, d.pitch, d.roll);
        v.outWidth = 321;
        v.outHeight = 200;
        ASSERT_EQ(GetImageWithViewDirection_model_2(&v), 0);
        ASSERT_NE(v.outData, nullptr);
        const cv::Mat view(v.outHeight, v.outWidth, CV_8UC3, v.outData);
        const double fx = v.outWidth / (2 * std::tan(50 * CV_PI / 180)),
                     fy = v.outHeight / (2 * std::tan(35 * CV_PI / 180));
        const cv::Mat truth = gnomonicView(pano, view.size(), fx, fy, viewTurn(d.yaw, d.pitch, d.roll));
        EXPECT_GT(cv::PSNR(view, truth), 35.0) << d.yaw << " " << d.pitch << " " << d.roll;
        std::free(v.outData);
    }
}

TEST(ScalerViewsPanoView, RefusedRequestsMakeNoPicture) {
    cv::Mat& pano = smoothPanorama();
    struct Case {
        const char* why;
        void (*spoil)(_ViewDirection&);
    };
    const Case cases[] = {
        {"horizontal field of view 0", [](_ViewDirection& v) { v.hFovDeg = 0; }},
        {"horizontal field of view 180", [](_ViewDirection& v) { v.hFovDeg = 180; }},
        {"vertical field of view 0", [](_ViewDirection& v) { v.vFovDeg = 0; }},
        {"vertical field of view 180", [](_ViewDirection& v) { v.vFovDeg = 180; }},
        {"negative field of view", [](_ViewDirection& v) { v.hFovDeg = -30; }},
        {"no panorama", [](_ViewDirection& v) { v.panoData = nullptr; }},
        {"rows shorter than the width", [](_ViewDirection& v) { v.panoStep = v.panoWidth; }},
        {"a one-row panorama", [](_ViewDirection& v) { v.panoHeight = 1; }},
        {"an angle that is not a number", [](_ViewDirection& v) { v.pitch = std::nan(""); }},
    };
    for (const Case& c : cases) {
        _ViewDirection v = viewRequest(pano, 90, 60, 0, 0, 0);
        c.spoil(v);
        EXPECT_EQ(GetImageWithViewDirection(&v), -1) << c.why;
        EXPECT_TRUE(v.outMat.empty()) << c.why;
        EXPECT_EQ(v.outData, nullptr) << c.why;
        EXPECT_EQ(v.outWidth, 0) << c.why;
        v.outWidth = v.outHeight = 32;
        EXPECT_EQ(GetImageWithViewDirection_model_2(&v), -1) << c.why;
        EXPECT_EQ(v.outData, nullptr) << c.why;
    }
    for (double zoom : {0.0, -1.0, 1e9}) {  // no view, or one too large to make
        _ViewDirection v = viewRequest(pano, 90, 60, 0, 0, 0);
        v.zoom = zoom;
        EXPECT_EQ(GetImageWithViewDirection(&v), -1) << zoom;
        EXPECT_TRUE(v.outMat.empty()) << zoom;
    }
    _ViewDirection v = viewRequest(pano, 90, 60, 0, 0, 0);
    v.outWidth = 0;
    v.outHeight = 10;
    EXPECT_EQ(GetImageWithViewDirection_model_2(&v), -1);
    EXPECT_EQ(GetImageWithViewDirection(nullptr), -1);
}

TEST(ScalerViewsPanoView, ViewRowsDoNotDependOnTheStripes) {
    cv::Mat& pano = smoothPanorama();
    _ViewDirection v = viewRequest(pano, 80, 50, 0.4, -0.3, 0.2);
    ASSERT_EQ(GetImageWithViewDirection(&v), 0);
    const cv::Mat pooled = v.outMat.clone();
    v.outMat.setTo(0);
    // The same rows in two calls on this thread.
    double M[9];
    GenerateMatrix_yaw_pitch_roll_Player(M, 0.4, -0.3, 0.2);
    const double focal = pano.cols / (2 * CV_PI);
    GetImageWithViewDirection_core(&v, M, focal, 0, v.outHeight / 3);
    GetImageWithViewDirection_core(&v, M, focal, v.outHeight / 3, v.outHeight + 5);
    EXPECT_EQ(cv::norm(pooled, v.outMat, cv::NORM_INF), 0.0);
}

// A fisheye of radius 0.8 focal per radian: a plane point at angle theta
// from the axis lands 0.8 * focal * theta from the centre.
TEST(ScalerViewsPanoView, PanTiltZoomChartFollowsTheLens) {
    const int width = 9, height = 7;
    std::vector<float> out(width * height * 2, -1);
    eptz_t e{};
    e.focal = 500;
    e.centerX = 1000;
    e.centerY = 800;
    e.step = 40;
    e.width = width;
    e.height = height;
    e.out = out.data();
    EPTZ(&e);
    auto at = [&](int i, int j) { return cv::Point2f(out[2 * (i * width + j)], out[2 * (i * width + j) + 1]); };
    EXPECT_EQ(at(height / 2, width / 2), cv::Point2f(1000, 800));
    for (int k = 1; k <= 4; ++k) {
        const float rho = static_cast<float>(0.8 * 500 * std::atan(k * 40 / 500.0));
        EXPECT_NEAR(at(height / 2, width / 2 + k).x, 1000 + rho, 1e-2) << k;
        EXPECT_NEAR(at(height / 2, width / 2 + k).y, 800, 1e-2) << k;
        if (k <= 3) EXPECT_NEAR(at(height / 2 - k, width / 2).y, 800 - rho, 1e-2) << k;  // up the plane, up the lens
    }
    // Turned half round, the plane lies behind the lens.
    e.yaw = CV_PI;
    EPTZ(&e);
    EXPECT_EQ(at(0, 0), cv::Point2f(1000 - 1e7f, 800 + 1e7f));
    EPTZ(nullptr);
}

TEST(ScalerViewsPanoView, TurnedPanoramaChartStaysInsideTheSource) {
    const int srcW = 400, srcH = 300, outW = 64, outH = 32;
    std::vector<float> map(outW * outH * 2, -5);
    EXPECT_EQ(GenHengWei2ShuWei(srcW, srcH, outW, outH, map.data()), outH);
    for (size_t k = 0; k < map.size(); k += 2) {
        ASSERT_GE(map[k], 0);
        ASSERT_LE(map[k], srcW - 1);
        ASSERT_GE(map[k + 1], 0);
        ASSERT_LE(map[k + 1], srcH - 1);
    }
    // The first output row (the pole) is the middle of the turned source.
    EXPECT_NEAR(map[0], (srcW - 1) / 2.0, 1e-3);
    EXPECT_NEAR(map[1], (srcH - 1) / 2.0, 1e-3);
    // Too small an output has no angles between its rows: nothing is written.
    std::vector<float> untouched(8, -5);
    EXPECT_EQ(GenHengWei2ShuWei(srcW, srcH, 4, 1, untouched.data()), 0);
    EXPECT_EQ(GenHengWei2ShuWei(srcW, srcH, 1, 4, untouched.data()), 0);
    for (float f : untouched) EXPECT_EQ(f, -5);
}

}  // namespace
