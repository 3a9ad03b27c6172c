// The striped quarter turns give exactly the pixels of the one-thread turns.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "imagecore/rotate.h"
#include "pipeline8k/quarter_turn.h"

namespace {

TEST(QuarterTurn, SamePixelsAsTheOneThreadTurns) {
    struct Case {
        int rows, cols, type;
    };
    for (const Case& c : {Case{333, 8000, CV_8UC3}, Case{1, 257, CV_8UC3}, Case{130, 1, CV_8UC1},
                          Case{77, 129, CV_32FC2}, Case{65, 70, CV_8UC4}, Case{64, 200, CV_16UC3}}) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        cv::Mat picture(c.rows, c.cols, c.type);
        cv::randu(picture, 0, 255);
        for (bool clockwise : {false, true}) {
            cv::Mat expected = picture.clone(), turned = picture.clone();
            if (clockwise) {
                matRotateClockWise90(expected);
                turnClockwiseParallel(turned);
            } else {
                myRotateAntiClockWise90(expected);
                turnAnticlockwiseParallel(turned);
            }
            ASSERT_EQ(turned.size(), expected.size());
            ASSERT_EQ(turned.type(), expected.type());
            EXPECT_EQ(cv::norm(turned, expected, cv::NORM_INF), 0) << clockwise;
        }
    }
    cv::Mat empty;
    turnAnticlockwiseParallel(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(QuarterTurn, TurningAViewLeavesThePictureItViews) {
    cv::Mat picture(40, 90, CV_8UC3);
    cv::randu(picture, 0, 255);
    const cv::Mat before = picture.clone();
    cv::Mat view = picture.rowRange(5, 25).colRange(10, 80);
    cv::Mat expected = view.clone();
    myRotateAntiClockWise90(expected);
    turnAnticlockwiseParallel(view);
    EXPECT_EQ(cv::norm(view, expected, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0);
}

}  // namespace
