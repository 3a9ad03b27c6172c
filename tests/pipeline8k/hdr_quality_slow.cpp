// End-to-end quality of an HDR shot: a 12-picture shot of a synthetic
// high-dynamic-range scene (a sky brighter than the middle exposure can
// hold, a shaded ground) stitches to a panorama with fewer clipped pixels
// than the middle exposure's own stitch, whose structure follows the scene.
// Two small-size stitches: labelled slow.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <string>

#include "pipeline8k/Parvex_w9k.h"
#include "stitch_quality.h"
#include "testsupport/job_folder.h"
#include "testsupport/shot_camera_file.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::TempDir;

// Share of pixels with a channel at or above 250.
double clippedShare(const cv::Mat& picture) {
    cv::Mat channelMax;
    cv::Mat channels[3];
    cv::split(picture, channels);
    cv::max(channels[0], channels[1], channelMax);
    cv::max(channelMax, channels[2], channelMax);
    return static_cast<double>(cv::countNonZero(channelMax >= 250)) / picture.total();
}

// The scene as one 8-bit picture that keeps its whole range: log radiance,
// scaled to 0..255. The scene match equalises the tone curve away.
cv::Mat toneMappedScene(const cv::Mat& radiance) {
    cv::Mat logRadiance, scene;
    cv::log(radiance + 0.02, logRadiance);
    cv::normalize(logRadiance, logRadiance, 0, 255, cv::NORM_MINMAX);
    logRadiance.convertTo(scene, CV_8UC3);
    return scene;
}

cv::Mat stitch(const TempDir& dir, const pwtest::CameraFileSpec& spec) {
    pwtest::writeCameraFile(spec, dir.file("HE.jpg"));
    std::string folder = dir.folder();
    EXPECT_EQ(Parvex_mosaic_base(folder.data(), nullptr, 0), PARVEX_OK);
    return cv::imread(dir.file("mosaic.jpg"));
}

TEST(HdrQuality, FusedShotClipsLessThanTheMiddleExposureAndFollowsTheScene) {
    pwtest::ShotFileOptions options;
    options.pictures = 12;
    options.hdrMode = 4;
    options.highDynamicRange = true;
    const pwtest::ShotFile shot = pwtest::makeShotFile(options);
    TempDir fusedDir, middleDir;
    const cv::Mat fused = stitch(fusedDir, shot.spec);
    const cv::Mat middle = stitch(middleDir, pwtest::shotCameraFileSpec(shot.shot));
    ASSERT_EQ(fused.size(), cv::Size(8000, 4000));
    ASSERT_EQ(middle.size(), cv::Size(8000, 4000));
    const double fusedClipped = clippedShare(fused), middleClipped = clippedShare(middle);
    const cv::Mat scene = toneMappedScene(shot.radiance);
    const pwtest::SceneMatch fusedMatch = pwtest::matchScene(fused, scene);
    const pwtest::SceneMatch middleMatch = pwtest::matchScene(middle, scene);
    std::printf("clipped: fused %.4f, middle %.4f; band PSNR: fused %.2f dB, middle %.2f dB; shift (%.3f, %.3f)\n",
                fusedClipped, middleClipped, fusedMatch.bandPsnr, middleMatch.bandPsnr, fusedMatch.shift.x,
                fusedMatch.shift.y);
    EXPECT_LT(fusedClipped, middleClipped * 0.5);
    EXPECT_GT(fusedMatch.bandPsnr, middleMatch.bandPsnr);
    EXPECT_LE(std::hypot(fusedMatch.shift.x, fusedMatch.shift.y), 0.5);
}

}  // namespace
