// Pictures for the blending tests: seeded blurred noise, seam pairs of a left
// and a right picture that overlap with the right one shifted by a known
// sub-pixel amount, and bit-exact comparison.
#ifndef PANOWEAVE_TESTS_BLENDING_TEST_PICTURES_H
#define PANOWEAVE_TESTS_BLENDING_TEST_PICTURES_H

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// Same size, type and every element.
inline bool sameBits(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

// Blurred colour noise (float, 0..255), reproducible from the seed.
inline cv::Mat blurredNoise(int rows, int cols, uint64_t seed, double sigma = 2.0) {
    cv::Mat noise(rows, cols, CV_32FC3);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), sigma);
    cv::Mat stretched;
    cv::normalize(noise, stretched, 20, 235, cv::NORM_MINMAX);
    return stretched;
}

// The scene sampled at (x + offsetX, y + offsetY) as an 8-bit picture.
inline cv::Mat sampleScene(const cv::Mat& scene, int rows, int cols, float offsetX, float offsetY) {
    cv::Mat mapX(rows, cols, CV_32F), mapY(rows, cols, CV_32F);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            mapX.at<float>(y, x) = x + offsetX;
            mapY.at<float>(y, x) = y + offsetY;
        }
    cv::Mat sampled, bytes;
    cv::remap(scene, sampled, mapX, mapY, cv::INTER_CUBIC, cv::BORDER_REFLECT_101);
    sampled.convertTo(bytes, CV_8U);
    return bytes;
}

// A seam pair of rows x (w2 + w3) pictures whose overlaps show the same scene,
// the right picture's content displaced by (dx, dy): right(x, y) shows what
// left(x + w2 + dx, y + dy) would.
struct SeamPair {
    cv::Mat left, right;
};
inline SeamPair makeSeamPair(int rows, int w2, int w3, float dx, float dy, uint64_t seed) {
    const int margin = 16;
    cv::Mat scene = blurredNoise(rows + 2 * margin, 2 * w2 + w3 + 2 * margin, seed);
    SeamPair pair;
    pair.left = sampleScene(scene, rows, w2 + w3, margin, margin);
    pair.right = sampleScene(scene, rows, w2 + w3, margin + w2 + dx, margin + dy);
    return pair;
}

#endif
