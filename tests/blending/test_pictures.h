// Pictures for the blending tests: seeded blurred noise, seam pairs of a left
// and a right picture that overlap with the right one shifted by a known
// sub-pixel amount, the plain cross-fade of such a pair, and bit-exact
// comparison.
#ifndef PANOWEAVE_TESTS_BLENDING_TEST_PICTURES_H
#define PANOWEAVE_TESTS_BLENDING_TEST_PICTURES_H

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "blending/OpticalFlowWarp.h"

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

// Left own part | linear cross-fade of the two overlaps | right own part.
inline cv::Mat expectedCrossFade(const cv::Mat& left, const cv::Mat& right, int w2, int w3) {
    cv::Mat out(left.rows, 2 * w2 + w3, CV_8UC3);
    left.colRange(0, w2).copyTo(out.colRange(0, w2));
    right.colRange(w3, w3 + w2).copyTo(out.colRange(w2 + w3, 2 * w2 + w3));
    for (int y = 0; y < left.rows; ++y)
        for (int k = 0; k < w3; ++k) {
            const double a = w3 > 1 ? static_cast<float>(k / (w3 - 1.0)) : 0.0;
            for (int c = 0; c < 3; ++c)
                out.at<cv::Vec3b>(y, w2 + k)[c] = static_cast<uchar>(
                    static_cast<int>(left.at<cv::Vec3b>(y, w2 + k)[c] * (1.0 - a) + right.at<cv::Vec3b>(y, k)[c] * a));
        }
    return out;
}

inline double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Mean absolute difference of the two warped overlaps: columns w2 to
// w2 + w3 - 1 of leftOut and the first w3 columns of rightOut.
inline double overlapMismatch(const cv::Mat& leftOut, const cv::Mat& rightOut, int w2, int w3) {
    cv::Mat diff;
    cv::absdiff(leftOut.colRange(w2, w2 + w3), rightOut.colRange(0, w3), diff);
    const cv::Scalar m = cv::mean(diff);
    return (m[0] + m[1] + m[2]) / 3.0;
}

// One pyramid level's grey and alpha images: a textured grey picture and its
// copy shifted by (1.7, -0.6); invalid columns at the left of the first
// picture and half-weighted ones at the right of the second.
struct LevelImages {
    cv::Mat G0, G1, A0, A1;
};
inline LevelImages shiftedLevel(int rows, int cols) {
    LevelImages level;
    level.G0 = blurredNoise(rows, cols, 3, 1.5);
    cv::extractChannel(level.G0, level.G0, 0);
    level.G0 /= 255.0;
    const cv::Mat shift = (cv::Mat_<double>(2, 3) << 1, 0, 1.7, 0, 1, -0.6);
    cv::warpAffine(level.G0, level.G1, shift, level.G0.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    level.A0 = cv::Mat(rows, cols, CV_32F, cv::Scalar(1.f));
    level.A1 = level.A0.clone();
    level.A0.colRange(0, 20).setTo(0.f);  // invalid columns are skipped
    level.A1.colRange(cols - 20, cols).setTo(0.5f);
    return level;
}

// The level's flow after three rounds of refinement, from one start, once
// per worker count.
inline std::vector<cv::Mat> refinedWithWorkers(const LevelImages& level, int stripes, std::vector<int> workerCounts) {
    std::vector<cv::Mat> flows;
    for (int workers : workerCounts) {
        cv::Mat flow(level.G0.size(), CV_32FC2, cv::Scalar(0.3, -0.2));
        for (int round = 0; round < 3; ++round)
            refineFlowLevel(level.G0, level.G1, level.A0, level.A1, flow, DIRECTION_DOWN, stripes, workers);
        flows.push_back(flow);
    }
    return flows;
}

// The folder, beside the working folder, that flow dumps go to: the words
// "keep the overlap regions" in GBK bytes.
inline const char* const kFlowDumpFolderName = "SaveFusionPath-\xB1\xA3\xB4\xE6\xD6\xD8\xBA\xCF\xC7\xF8\xD3\xF2";
// The dump's file of the flow's size: "width height" in GBK bytes.
inline const char* const kFlowDumpSizeFileName = "weiyi_\xBF\xED\xB8\xDF.txt";

#endif
