#include "six_shot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

#include "stitchers/six_picture_stitch.h"
#include "tables/lens_distortion_files.h"
#include "testsupport/synthetic_scene.h"

namespace sixtest {
namespace {

// Scene position (column, row) of a direction: longitude atan2(x, z) over
// the width, angle from straight up over the height.
cv::Point2f scenePosition(const cv::Vec3d& d, const cv::Size& scene) {
    const double lon = std::atan2(d[0], d[2]);
    const double fromUp = CV_PI - std::acos(std::clamp(d[1] / cv::norm(d), -1.0, 1.0));
    return {static_cast<float>((lon + CV_PI) / (2 * CV_PI) * scene.width - 0.5),
            static_cast<float>(fromUp / CV_PI * scene.height - 0.5)};
}

// Camera rotation of each slot (world from camera; y points down, z ahead):
// slots 4, 2, 0, 3 look back, left, ahead and right, slot 1 up, slot 5 down.
// The top and bottom pictures are tilted a little off the poles, as on a
// real rig: OpenCV's spherical warper finds a pole inside a picture only
// when the picture's axis is not exactly vertical.
cv::Mat slotRotation(int slot) {
    const double half = CV_PI / 2, tilt = 0.1;
    const cv::Vec3d turns[6] = {{0, 0, 0},    {half + tilt, 0, 0}, {0, -half, 0},
                                {0, half, 0}, {0, CV_PI, 0},       {-half + tilt, 0, 0}};
    cv::Mat r;
    cv::Rodrigues(cv::Mat(turns[slot]), r);
    return r;
}

// Camera matrix of the working-size pictures, centred.
cv::Matx33d workCamera(const ShotSize& size) {
    const cv::Size work = size.workSize();
    const double cx = (work.width - 1) / 2.0, cy = (work.height - 1) / 2.0;
    return {size.workFocal, 0, cx, 0, size.workFocal, cy, 0, 0, 1};
}

// The picture of a slot. The stitch shrinks it with bilinear sampling, so
// working pixel w sees picture pixel (w + 0.5) shrink - 0.5.
cv::Mat renderSlot(const ShotSize& size, const cv::Mat& scene, int slot) {
    const cv::Matx33d k = workCamera(size);
    const cv::Matx33d r = cv::Matx33d(slotRotation(slot));
    const double f = size.shrink();
    cv::Mat map(size.pictureHeight, size.pictureWidth, CV_32FC2);
    for (int y = 0; y < map.rows; ++y)
        for (int x = 0; x < map.cols; ++x) {
            const double wx = (x + 0.5) / f - 0.5, wy = (y + 0.5) / f - 0.5;
            const cv::Vec3d ray((wx - k(0, 2)) / k(0, 0), (wy - k(1, 2)) / k(1, 1), 1);
            map.at<cv::Point2f>(y, x) = scenePosition(r * ray, scene.size());
        }
    cv::Mat picture;
    cv::remap(scene, picture, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    return picture;
}

// The scene as the stitch should show it: output pixel to panorama pixel
// as the levelling with the identity does, panorama pixel to direction as
// OpenCV's spherical warper at the working scale places it.
cv::Mat expectedPanorama(const ShotSize& size, const cv::Mat& scene) {
    const float scale = static_cast<float>(size.workFocal);
    cv::detail::SphericalWarper warper(scale);
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    const cv::Mat k = cv::Mat(cv::Matx33f(workCamera(size)));
    for (int slot = 0; slot < 6; ++slot) {
        cv::Mat r;
        slotRotation(slot).convertTo(r, CV_32F);
        const cv::Rect roi = warper.warpRoi(size.workSize(), k, r);
        corners.push_back(roi.tl());
        sizes.push_back(roi.size());
    }
    const cv::Rect roi = cv::detail::resultRoi(corners, sizes);
    const int w = size.outWidth, h = size.outWidth / 2;
    cv::Mat map(h, w, CV_32FC2);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) {
            const double u = roi.x + (roi.width - 1.0) * c / (w - 1), v = roi.y + (roi.height - 1.0) * r / h;
            const double lon = u / scale, fromUp = v / scale;
            const cv::Vec3d d(std::sin(fromUp) * std::sin(lon), -std::cos(fromUp), std::sin(fromUp) * std::cos(lon));
            map.at<cv::Point2f>(r, c) = scenePosition(d, scene.size());
        }
    cv::Mat expected;
    cv::remap(scene, expected, map, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_WRAP);
    return expected;
}

double maskedPsnr(const cv::Mat& a, const cv::Mat& b, const cv::Mat& mask) {
    cv::Mat diff, masked;
    cv::absdiff(a, b, diff);
    diff.convertTo(diff, CV_64F);
    cv::Mat(diff.mul(diff)).copyTo(masked, mask);
    const cv::Scalar sums = cv::sum(masked);
    const double mse = (sums[0] + sums[1] + sums[2]) / (3.0 * cv::countNonZero(mask));
    return 10 * std::log10(255.0 * 255.0 / std::max(mse, 1e-12));
}

}  // namespace

cv::Mat smoothScene(const ShotSize& size) {
    pwtest::SceneOptions options;
    options.width = size.sceneDetailWidth;
    options.height = size.sceneDetailWidth / 2;
    options.seed = 7;
    options.blurSigma = 1.2;
    cv::Mat scene = pwtest::makeEquirectScene(options), big;
    cv::resize(scene, big, cv::Size(size.outWidth, size.outWidth / 2), 0, 0, cv::INTER_CUBIC);
    return big;
}

void writeBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

SixShot::SixShot(const ShotSize& shotSize, const cv::Mat& scene) : size(shotSize) {
    const int w = size.pictureWidth, h = size.pictureHeight;
    cv::imwrite(calib.file("mask_removeDistor.jpg"), cv::Mat(h, w, CV_8UC1, 255));
    const double workScale = std::min(1.0, std::sqrt(600000.0 / (double(w) * h)));
    const double toFile = workScale * size.shrink();
    const cv::Matx33d k = workCamera(size);
    for (int slot = 0; slot < 6; ++slot) {
        cv::detail::CameraParams camera;
        camera.focal = k(0, 0) * toFile;
        camera.aspect = 1;
        camera.ppx = k(0, 2) * toFile;
        camera.ppy = k(1, 2) * toFile;
        slotRotation(slot).convertTo(camera.R, CV_32F);
        std::string folder = calib.folder();
        EXPECT_EQ(Write_a_cameraPara(&camera, slot, folder.data()), 0);
        cv::imwrite(pictures.file(kPictureFiles[slot]), renderSlot(size, scene, slot));
    }
    const int32_t header[4] = {w, h, w, h};
    writeBytes(calib.file("YSChartDistor.hdr"), header, sizeof header);
    std::vector<float> chart;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) chart.insert(chart.end(), {float(x), float(y)});
    writeBytes(calib.file("YSChartDistorFloat.raw"), chart.data(), chart.size() * sizeof(float));
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    writeBytes(calib.file("IMAGE_HORIZON_CORRECT.pa"), identity, sizeof identity);
}

int SixShot::stitch(bool park, void (*progress)(int)) {
    std::string c = calib.folder(), p = pictures.folder();
    return OptimalSphere_ForGlOutputXinxi(progress, c.data(), p.data(), size.outWidth, park);
}

SceneMatch compareWithScene(const SixShot& shot, const cv::Mat& scene) {
    const cv::Mat mosaic = cv::imread(shot.pictures.file("mosaic.jpg"), cv::IMREAD_COLOR);
    EXPECT_EQ(mosaic.size(), cv::Size(shot.size.outWidth, shot.size.outWidth / 2));
    if (mosaic.empty()) return {0, 0, {1e9, 1e9}};
    const cv::Mat expected = expectedPanorama(shot.size, scene);
    cv::Mat a, b;
    cv::cvtColor(mosaic, a, cv::COLOR_BGR2GRAY);
    cv::cvtColor(expected, b, cv::COLOR_BGR2GRAY);
    const cv::Mat covered = a > 0;
    SceneMatch match;
    match.coveredShare = double(cv::countNonZero(covered)) / double(covered.total());
    match.psnr = maskedPsnr(mosaic, expected, covered);
    a.convertTo(a, CV_32F);
    b.convertTo(b, CV_32F);
    match.shift = cv::phaseCorrelate(a, b);
    return match;
}

}  // namespace sixtest
