// Pictures for the benchmarks: seeded colour noise blurred into a texture
// that the flow estimator can follow.
#ifndef PANOWEAVE_BENCH_BENCH_PICTURES_H
#define PANOWEAVE_BENCH_BENCH_PICTURES_H

#include <cstdint>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

inline cv::Mat texture(int rows, int cols, uint64_t seed) {
    cv::Mat noise(rows, cols, CV_8UC3);
    cv::RNG(seed).fill(noise, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 2.0);
    return noise;
}

#endif
