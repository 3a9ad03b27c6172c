// The striped quarter turns give exactly the pixels of the one-thread turns.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "imagecore/rotate.h"
#include "pipeline8k/quarter_turn.h"

namespace {

// Each case fills a picture with random values, turns it both ways with the striped turn and with
// the one-thread turn from identical clones, and demands equal size, equal type and a largest
// absolute difference of zero. The cases cover a one-row picture, a one-column picture and 8-bit,
// 16-bit and float element types.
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
            // NORM_INF is the largest absolute difference over every element and channel, so zero
            // means no pixel differs at all.
            EXPECT_EQ(cv::norm(turned, expected, cv::NORM_INF), 0) << clockwise;
        }
    }
    // An empty matrix must come back still empty from the striped turn.
    cv::Mat empty;
    turnAnticlockwiseParallel(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(QuarterTurn, TurningAViewLeavesThePictureItViews) {
    cv::Mat picture(40, 90, CV_8UC3);
    cv::randu(picture, 0, 255);
    const cv::Mat before = picture.clone();
    // The view is 20x70 inside a 40x90 picture. Its turn is 70x20, which cannot reuse the view's
    // own memory, so the test also checks that the picture behind the view is unchanged.
    cv::Mat view = picture.rowRange(5, 25).colRange(10, 80);
    cv::Mat expected = view.clone();
    myRotateAntiClockWise90(expected);
    turnAnticlockwiseParallel(view);
    EXPECT_EQ(cv::norm(view, expected, cv::NORM_INF), 0);
    EXPECT_EQ(cv::norm(picture, before, cv::NORM_INF), 0);
}

TEST(QuarterTurn, TurnIntoAViewFillsOnlyThatView) {
    cv::Mat picture(30, 70, CV_8UC3);
    cv::randu(picture, 0, 255);
    for (bool clockwise : {false, true}) {
        cv::Mat expected = picture.clone();
        if (clockwise)
            turnClockwiseParallel(expected);
        else
            turnAnticlockwiseParallel(expected);
        // The view spans rows 10 to 80 and columns 15 to 45 of a 90x50 target, giving 70x30: the
        // turned size of the 30x70 picture.
        cv::Mat target(90, 50, CV_8UC3, cv::Scalar(1, 2, 3));
        cv::Mat view = target.rowRange(10, 80).colRange(15, 45);
        EXPECT_TRUE(clockwise ? turnClockwiseInto(picture, view) : turnAnticlockwiseInto(picture, view));
        EXPECT_EQ(cv::norm(view, expected, cv::NORM_INF), 0) << clockwise;
        // Nothing outside the view was written.
        view.setTo(cv::Scalar(1, 2, 3));
        // The view is first painted back to the fill colour, so any difference left in the whole
        // target must lie outside the view.
        EXPECT_EQ(cv::norm(target, cv::Mat(target.size(), CV_8UC3, cv::Scalar(1, 2, 3)), cv::NORM_INF), 0);

        // A target of the unturned size or of another type is left alone.
        cv::Mat unturned(30, 70, CV_8UC3, cv::Scalar::all(9)), grey(70, 30, CV_8UC1, cv::Scalar::all(9));
        EXPECT_FALSE(clockwise ? turnClockwiseInto(picture, unturned) : turnAnticlockwiseInto(picture, unturned));
        EXPECT_FALSE(clockwise ? turnClockwiseInto(picture, grey) : turnAnticlockwiseInto(picture, grey));
        // reshape(1) turns the three-channel matrix into one channel, because countNonZero only
        // accepts single-channel input.
        EXPECT_EQ(cv::countNonZero(unturned.reshape(1) != 9), 0);
        EXPECT_EQ(cv::countNonZero(grey != 9), 0);
    }
}

}  // namespace
