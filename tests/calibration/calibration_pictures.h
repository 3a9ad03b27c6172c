// Pictures for the tests of the calibration choosers and movement tools.
#ifndef PANOWEAVE_TESTS_CALIBRATION_CALIBRATION_PICTURES_H
#define PANOWEAVE_TESTS_CALIBRATION_CALIBRATION_PICTURES_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace {

// Blurred colour noise: texture everywhere, corners for ORB.
inline cv::Mat texturedPicture(int width, int height, uint64_t seed, int blurSide = 5, double blurSigma = 1.5) {
    cv::Mat noise(height, width, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 255);
    cv::GaussianBlur(noise, noise, cv::Size(blurSide, blurSide), blurSigma);
    return noise;
}

// The shift from a to b that OpenCV's phase correlation finds on their grey
// copies: the independent reference of the shift estimates.
inline cv::Point2d phaseCorrelationShift(const cv::Mat& a, const cv::Mat& b) {
    cv::Mat greyA, greyB;
    cv::cvtColor(a, greyA, cv::COLOR_BGR2GRAY);
    cv::cvtColor(b, greyB, cv::COLOR_BGR2GRAY);
    greyA.convertTo(greyA, CV_64F);
    greyB.convertTo(greyB, CV_64F);
    return cv::phaseCorrelate(greyA, greyB);
}

}  // namespace

#endif
