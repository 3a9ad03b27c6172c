/*
 * Tests the second generation's per-row weight stages, each run through cv::parallel_for_: pixel
 * weights from a 256-entry table and a contrast map, summing and normalising weights across
 * frames, adding weighted level samples into a 16-bit accumulator, and extracting one channel.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "photometric/hdr_weights_v20.h"

namespace {

// Hands the body the row range [0, rows), split over OpenCV's current thread count.
void forAllRows(int rows, const cv::ParallelLoopBody& body) {
    cv::parallel_for_(cv::Range(0, rows), body, cv::getNumThreads());
}

struct PixelCase {
    cv::Vec3b bgr;
    short contrast;
    uchar expected;
};

TEST(HdrWeightsV20, PixelWeights) {
    float table[256];
    Util_ExpLUT4Exp_v20(table);
    EXPECT_NEAR(table[0], 0.0429f, 1e-4f);
    const PixelCase cases[] = {
        {{128, 128, 128}, 0, 202},                                // flat mid-grey: (0 + 1 + 0) * 200 + 1.5
        {{0, 0, 0}, 0, 2},                                        // black: 0.0429^3 is negligible
        {{255, 255, 255}, 0, 2},     {{128, 128, 128}, 51, 242},  // + 51/255 * 200 = 40
        {{128, 128, 128}, 300, 255},                              // saturated
    };
    // The weight map starts at 77 so that a pixel the body skipped shows up as a wrong value.
    cv::Mat picture(1, 5, CV_8UC3), contrast(1, 5, CV_16SC1), weight(1, 5, CV_8UC1, cv::Scalar(77));
    for (int i = 0; i < 5; ++i) {
        picture.at<cv::Vec3b>(0, i) = cases[i].bgr;
        contrast.at<short>(0, i) = cases[i].contrast;
    }
    forAllRows(1, WeightCalcInvoker_v20(picture, contrast, weight, 200, table));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(weight.at<uchar>(0, i), cases[i].expected) << i;
}

TEST(HdrWeightsV20, NormalisationOfIdenticalFrames) {
    const cv::Size size(16, 8);
    std::vector<cv::Mat> weights(3, cv::Mat());
    for (cv::Mat& w : weights) w = cv::Mat(size, CV_8UC1, cv::Scalar(202));
    cv::Mat sum = cv::Mat::zeros(size, CV_16UC1);
    for (cv::Mat& w : weights) forAllRows(size.height, WeightSumInvoker_v20(w, sum));
    // Three frames of 202 sum to 606, more than a byte holds, hence the 16-bit sum.
    EXPECT_EQ(sum.at<ushort>(3, 3), 606);
    for (cv::Mat& w : weights) forAllRows(size.height, WeightNormInvoker_v20(w, sum, 200));
    // Each weight becomes 202 x 200 / 606 = 66.67, stored as 67, so identical frames share the
    // scale evenly.
    for (const cv::Mat& w : weights) EXPECT_EQ(cv::countNonZero(w != 67), 0);
}

TEST(HdrWeightsV20, WeightedLevelsSaturateThenWrap) {
    cv::Mat level(1, 3, CV_8UC1), expanded(1, 3, CV_8UC1), weight(1, 3, CV_8UC1, cv::Scalar(200));
    level.at<uchar>(0, 0) = 200, expanded.at<uchar>(0, 0) = 100;  // +100 * 100 = 10000 (+0.5 -> 10000)
    level.at<uchar>(0, 1) = 10, expanded.at<uchar>(0, 1) = 11;    // -100 + 0.5 -> -100 (ties to even)
    level.at<uchar>(0, 2) = 255, expanded.at<uchar>(0, 2) = 0;    // 25500
    cv::Mat acc(1, 3, CV_16SC1);
    acc.at<short>(0, 0) = 0, acc.at<short>(0, 1) = 0, acc.at<short>(0, 2) = 10000;
    // Weight 200 over the 200 passed here counts as 1, so each pixel adds (level - expanded) x 100
    // to acc.
    forAllRows(1, WeightMulImg_v20(level, expanded, weight, acc, 200, 100, true));
    EXPECT_EQ(acc.at<short>(0, 0), 10000);
    EXPECT_EQ(acc.at<short>(0, 1), -100);
    EXPECT_EQ(acc.at<short>(0, 2), static_cast<short>(10000 + 25500));  // the 16-bit sum wraps

    cv::Mat top = cv::Mat::zeros(1, 3, CV_16SC1);
    // With false, the empty expanded image is left unread and the level alone is weighted: 200 x
    // 100 = 20000.
    forAllRows(1, WeightMulImg_v20(level, cv::Mat(), weight, top, 200, 100, false));
    EXPECT_EQ(top.at<short>(0, 0), 20000);
}

TEST(HdrWeightsV20, ChannelExtraction) {
    cv::Mat picture(2, 3, CV_8UC3);
    // Each byte equals its offset, so channel 2 of pixel (r, c) holds (r x 3 + c) x 3 + 2.
    for (int i = 0; i < 18; ++i) picture.data[i] = static_cast<uchar>(i);
    cv::Mat plane(2, 3, CV_8UC1);
    forAllRows(2, ExtractImgChannel_v20(picture, plane, 2));
    EXPECT_EQ(plane.at<uchar>(0, 0), 2);
    EXPECT_EQ(plane.at<uchar>(1, 2), 17);
}

}  // namespace
