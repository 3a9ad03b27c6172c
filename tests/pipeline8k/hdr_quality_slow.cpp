// End-to-end quality of an HDR shot: a 12-picture shot of a synthetic
// high-dynamic-range scene (a sky brighter than the middle exposure can
// hold, a shaded ground) stitches to a panorama with fewer clipped pixels
// than the middle exposure's own stitch, whose structure follows the scene.
// Two small-size stitches: labelled slow.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>

#include "pipeline8k/Parvex_w9k.h"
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

// Gradient magnitude of a grey picture (CV_32F).
cv::Mat gradientMagnitude(const cv::Mat& grey) {
    cv::Mat gx, gy, magnitude;
    cv::Sobel(grey, gx, CV_32F, 1, 0);
    cv::Sobel(grey, gy, CV_32F, 0, 1);
    cv::magnitude(gx, gy, magnitude);
    return magnitude;
}

// Correlation of the gradient magnitudes of the panorama (at the scene's
// size) and of the scene's log radiance, over the rows between 60 degrees
// above and below the horizon: structure, whatever the tone curve.
double structureCorrelation(const cv::Mat& panorama, const cv::Mat& radiance) {
    cv::Mat small, grey, sceneGrey, logScene;
    cv::resize(panorama, small, radiance.size(), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F, 1.0 / 255);
    cv::cvtColor(radiance, sceneGrey, cv::COLOR_BGR2GRAY);
    cv::log(sceneGrey + 0.02, logScene);
    const cv::Range rows(radiance.rows / 6, radiance.rows * 5 / 6);
    const cv::Mat a = gradientMagnitude(grey).rowRange(rows), b = gradientMagnitude(logScene).rowRange(rows);
    cv::Mat result;
    cv::matchTemplate(a, b, result, cv::TM_CCOEFF_NORMED);
    return result.at<float>(0, 0);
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
    const double fusedStructure = structureCorrelation(fused, shot.radiance);
    const double middleStructure = structureCorrelation(middle, shot.radiance);
    RecordProperty("clipped_fused", std::to_string(fusedClipped));
    RecordProperty("clipped_middle", std::to_string(middleClipped));
    RecordProperty("structure_fused", std::to_string(fusedStructure));
    RecordProperty("structure_middle", std::to_string(middleStructure));
    EXPECT_LT(fusedClipped, middleClipped * 0.5);
    EXPECT_GT(fusedStructure, middleStructure);
    EXPECT_GT(fusedStructure, 0.75);
}

}  // namespace
