// Pictures for the tests of the calibration choosers and movement tools.
#ifndef PANOWEAVE_TESTS_CALIBRATION_CALIBRATION_PICTURES_H
#define PANOWEAVE_TESTS_CALIBRATION_CALIBRATION_PICTURES_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Blurred colour noise: texture everywhere, corners for ORB.
inline cv::Mat texturedPicture(int width, int height, uint64_t seed, int blurSide = 5, double blurSigma = 1.5) {
    cv::Mat noise(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(noise, noise, cv::Size(blurSide, blurSide), blurSigma);
    return noise;
}

}  // namespace

#endif
