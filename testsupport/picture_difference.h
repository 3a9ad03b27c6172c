// How far apart two pictures are, for tests that compare a result with the
// picture it should equal.
#ifndef PANOWEAVE_TESTSUPPORT_PICTURE_DIFFERENCE_H
#define PANOWEAVE_TESTSUPPORT_PICTURE_DIFFERENCE_H

#include <opencv2/core.hpp>

namespace pwtest {

// The largest absolute difference of two pictures of one size and type, over
// every sample of every channel.
inline double largestDifference(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF); }

// The mean absolute difference in levels, over every sample of every channel.
inline double meanDifference(const cv::Mat& a, const cv::Mat& b) {
    return cv::norm(a, b, cv::NORM_L1) / (static_cast<double>(a.total()) * a.channels());
}

}  // namespace pwtest

#endif
