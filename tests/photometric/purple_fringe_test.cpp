// Purple-fringe removal: which pixels change and how, and the several-picture
// form on threads.
#include "photometric/purple_fringe.h"

#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

namespace {

const cv::Vec3b kPurple(200, 60, 150);  // blue, green, red
const cv::Vec3b kWhite(255, 255, 255);

cv::Vec3b at(const cv::Mat& picture, int x, int y) { return picture.at<cv::Vec3b>(y, x); }

// Dark grey picture with a white block at columns 20..29 and test pixels
// beside it (inside a neighbourhood of 20) and far away.
cv::Mat sceneWithBrightBlock() {
    cv::Mat picture(40, 120, CV_8UC3, cv::Scalar::all(40));
    picture(cv::Rect(20, 10, 10, 20)).setTo(cv::Scalar(kWhite));
    picture.at<cv::Vec3b>(15, 31) = kPurple;               // fringe next to the bright area
    picture.at<cv::Vec3b>(16, 31) = cv::Vec3b(0, 200, 0);  // green fringe
    picture.at<cv::Vec3b>(17, 31) = cv::Vec3b(0, 0, 0);    // black
    picture.at<cv::Vec3b>(18, 31) = cv::Vec3b(255, 0, 0);  // pure blue
    picture.at<cv::Vec3b>(19, 31) = cv::Vec3b(128, 128, 128);
    picture.at<cv::Vec3b>(15, 100) = kPurple;  // purple far from bright areas
    return picture;
}

TEST(PurpleFringe, FringeNextToBrightAreaTurnsNeutral) {
    cv::Mat picture = sceneWithBrightBlock();
    const cv::Mat before = picture.clone();
    vemoRemovePurpleFringing(picture, 20);

    const cv::Vec3b fringe = at(picture, 31, 15);
    // 20 % of itself and 80 % of green, truncated.
    EXPECT_EQ(fringe, cv::Vec3b(88, 60, 78));
    EXPECT_EQ(at(picture, 31, 18), cv::Vec3b(51, 0, 0));  // pure blue
    EXPECT_EQ(at(picture, 31, 16), at(before, 31, 16));   // green untouched
    EXPECT_EQ(at(picture, 31, 17), at(before, 31, 17));   // black has no chromaticity
    EXPECT_EQ(at(picture, 31, 19), at(before, 31, 19));   // neutral grey
    EXPECT_EQ(at(picture, 100, 15), kPurple);             // outside the neighbourhood
    EXPECT_EQ(at(picture, 25, 15), kWhite);
    // Green never changes anywhere; only the fringe and the blue pixel change.
    std::vector<cv::Mat> in, out;
    cv::split(before, in);
    cv::split(picture, out);
    EXPECT_EQ(cv::norm(in[1], out[1], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::countNonZero(picture.reshape(1) != before.reshape(1)), 3);
}

TEST(PurpleFringe, BrightThresholdAndNeighbourhoodSize) {
    struct Case {
        uchar brightGrey;
        int size;
        bool changes;
    };
    const Case cases[] = {
        {230, 20, false},                   // grey 230 is not bright
        {231, 20, true},  {231, 1, false},  // size 1: only the bright pixels themselves
        {231, 3, true},   {231, 0, false},  // below 1 counts as 1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << int(k.brightGrey) << " size " << k.size);
        cv::Mat picture(9, 9, CV_8UC3, cv::Scalar::all(30));
        picture.at<cv::Vec3b>(4, 4) = cv::Vec3b::all(k.brightGrey);
        picture.at<cv::Vec3b>(4, 5) = kPurple;
        vemoRemovePurpleFringing(picture, k.size);
        EXPECT_EQ(at(picture, 5, 4) != kPurple, k.changes);
        EXPECT_EQ(at(picture, 4, 4), cv::Vec3b::all(k.brightGrey));
    }
}

TEST(PurpleFringe, CopyFormLeavesSourceAndMatchesInPlace) {
    cv::Mat src = sceneWithBrightBlock();
    const cv::Mat original = src.clone();
    cv::Mat dst;
    vemoRemovePurpleFringing_kvx(src, dst, 20);
    EXPECT_EQ(cv::norm(src, original, cv::NORM_INF), 0.0);
    cv::Mat inPlace = original.clone();
    vemoRemovePurpleFringing(inPlace, 20);
    EXPECT_EQ(cv::norm(dst, inPlace, cv::NORM_INF), 0.0);
    // Into itself: the same result.
    vemoRemovePurpleFringing_kvx(src, src, 20);
    EXPECT_EQ(cv::norm(src, inPlace, cv::NORM_INF), 0.0);
}

// Picture i: random colours and a bright block at a place of its own, in a
// buffer whose rows are padded beyond width * 3.
cv::Mat paddedPicture(int i, int width, int height) {
    cv::Mat buffer(height, width + 5 + i % 3, CV_8UC3);
    cv::RNG(100 + i).fill(buffer, cv::RNG::UNIFORM, 0, 256);
    cv::Mat picture = buffer.colRange(0, width);
    picture(cv::Rect(3 * i % (width - 8), 5, 8, 8)).setTo(cv::Scalar(kWhite));
    return picture;
}

TEST(PurpleFringe, SeveralPicturesEqualSerialCallsAlsoBeyondSixteen) {
    const int width = 64, height = 32;
    for (int count : {1, 4, 20}) {
        SCOPED_TRACE(count);
        std::vector<cv::Mat> pictures, serial;
        std::vector<unsigned char*> data;
        std::vector<int> steps;
        for (int i = 0; i < count; ++i) {
            pictures.push_back(paddedPicture(i, width, height));
            serial.push_back(pictures.back().clone());
            vemoRemovePurpleFringing(serial.back(), 20);
            data.push_back(pictures.back().data);
            steps.push_back(static_cast<int>(pictures.back().step));
        }
        EXPECT_EQ(RemoveZibian_MultiImg_core(data.data(), steps.data(), count, width, height, 20), 0);
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(cv::norm(pictures[i], serial[i], cv::NORM_INF), 0.0) << "picture " << i;
    }
}

TEST(PurpleFringe, InvalidBuffersAreReportedAndOthersStillProcessed) {
    EXPECT_EQ(RemoveZibian(nullptr, 30, 10, 10, 20), 1);
    unsigned char pixels[10 * 30] = {};
    EXPECT_EQ(RemoveZibian(pixels, 29, 10, 10, 20), 1);  // row stride shorter than a row
    EXPECT_EQ(RemoveZibian(pixels, 30, 0, 10, 20), 1);
    EXPECT_EQ(RemoveZibian(pixels, 30, 10, 10, 20), 0);

    cv::Mat good = paddedPicture(1, 64, 32);
    cv::Mat expected = good.clone();
    vemoRemovePurpleFringing(expected, 20);
    unsigned char* images[] = {nullptr, good.data};
    int steps[] = {static_cast<int>(good.step), static_cast<int>(good.step)};
    EXPECT_EQ(RemoveZibian_MultiImg_core(images, steps, 2, 64, 32, 20), 1);
    EXPECT_EQ(cv::norm(good, expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(RemoveZibian_MultiImg_core(nullptr, nullptr, 0, 64, 32, 20), 0);
    EXPECT_EQ(RemoveZibian_MultiImg_core(nullptr, steps, 2, 64, 32, 20), 1);
}

}  // namespace
