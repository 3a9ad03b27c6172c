// Frames for the frame-blending tests: frames filled from planes or one
// value per plane, seeded smooth pictures, and plane-by-plane comparison.
#ifndef PANOWEAVE_TESTS_BLENDING_FRAME_FIXTURES_H
#define PANOWEAVE_TESTS_BLENDING_FRAME_FIXTURES_H

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "imagecore/frame.h"
#include "testsupport/frame_planes.h"

namespace frametest {

using pwtest::cbOf;
using pwtest::crOf;
using pwtest::FramePtr;
using pwtest::lumaOf;

// A new frame whose Y, U and V planes are copies of the given planes (U and V
// of half the size).
inline FramePtr frameOf(const cv::Mat& y, const cv::Mat& u, const cv::Mat& v) {
    FramePtr f(allocframe(y.cols, y.rows, 1));
    y.copyTo(lumaOf(f.get()));
    u.copyTo(cbOf(f.get()));
    v.copyTo(crOf(f.get()));
    return f;
}

// A frame of one value per plane.
inline FramePtr flatFrame(int width, int height, int y, int u, int v) {
    return frameOf(cv::Mat(height, width, CV_8U, cv::Scalar(y)), cv::Mat(height / 2, width / 2, CV_8U, cv::Scalar(u)),
                   cv::Mat(height / 2, width / 2, CV_8U, cv::Scalar(v)));
}

// A seeded smooth plane: noise of a quarter of the size, enlarged and
// blurred, spread over lo .. hi.
inline cv::Mat smoothPlane(int width, int height, uint64_t seed, int lo = 40, int hi = 215) {
    cv::RNG rng(seed);
    cv::Mat small(std::max(height / 4, 2), std::max(width / 4, 2), CV_8U), plane;
    rng.fill(small, cv::RNG::UNIFORM, 0, 256);
    cv::resize(small, plane, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::GaussianBlur(plane, plane, cv::Size(0, 0), 1.5);
    cv::normalize(plane, plane, lo, hi, cv::NORM_MINMAX);
    return plane;
}

inline FramePtr smoothFrame(int width, int height, uint64_t seed) {
    return frameOf(smoothPlane(width, height, seed), smoothPlane(width / 2, height / 2, seed + 1),
                   smoothPlane(width / 2, height / 2, seed + 2));
}

inline bool samePlanes(const frame_t* a, const frame_t* b) {
    return cv::norm(lumaOf(a), lumaOf(b), cv::NORM_INF) == 0 && cv::norm(cbOf(a), cbOf(b), cv::NORM_INF) == 0 &&
           cv::norm(crOf(a), crOf(b), cv::NORM_INF) == 0;
}

}  // namespace frametest

#endif
