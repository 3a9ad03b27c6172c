// Synthetic fisheye frames for the image-circle tests and benchmarks: a bright vignetted
// disc with noise on a dark, noisy border.
#ifndef PANOWEAVE_TESTSUPPORT_DISC_PICTURE_H
#define PANOWEAVE_TESTSUPPORT_DISC_PICTURE_H

#include <opencv2/core.hpp>

#include <cmath>

namespace pwtest {

struct DiscSpec {
    int width = 1920;
    int height = 1920;
    double cx = 960;  // a pixel belongs to the disc when its centre lies inside
    double cy = 960;
    double r = 800;
    double noise = 6;  // standard deviation, grey levels
    unsigned seed = 1;
};

// 8-bit grey: 200 at the centre falling to 120 at the rim, 12 outside.
inline cv::Mat discGray(const DiscSpec& s) {
    cv::Mat gray(s.height, s.width, CV_32F);
    for (int y = 0; y < s.height; ++y)
        for (int x = 0; x < s.width; ++x) {
            const double rho = std::hypot(x - s.cx, y - s.cy) / s.r;
            gray.at<float>(y, x) = rho < 1 ? float(200 - 80 * rho * rho) : 12.f;
        }
    cv::Mat noise(gray.size(), CV_32F);
    cv::RNG rng(s.seed);
    rng.fill(noise, cv::RNG::NORMAL, 0, s.noise);
    const cv::Mat noisy = gray + noise;
    cv::Mat out;
    noisy.convertTo(out, CV_8U);
    return out;
}

// The same disc in three channels of different brightness.
inline cv::Mat discColour(const DiscSpec& s) {
    const cv::Mat gray = discGray(s);
    cv::Mat channels[3] = {gray * 0.8, gray, gray * 0.9};
    cv::Mat bgr;
    cv::merge(channels, 3, bgr);
    return bgr;
}

}  // namespace pwtest

#endif
