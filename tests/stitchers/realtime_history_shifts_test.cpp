// The colour-gain history of the real-time processes and the wrap-around
// row shifts of packed panoramas.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "stitchers/colour_gain_history.h"
#include "stitchers/row_shifts.h"
#include "stitchers/stitchers_api.h"

namespace {

// ---- Colour-gain history --------------------------------------------------

float floatGainsOf(float (*gains)[16], int channel, int camera) { return gains[channel][camera]; }

TEST(RealTimeGainHistory, AfterAResetTheSmoothedGainsAreOneAndZero) {
    initm_ColorSuanFaArray();
    float gains[3][16];
    int intGains[3][16];
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 16; ++k) {
            gains[c][k] = 7.0f;
            intGains[c][k] = 7;
        }
    lvbo_Multi(gains, 16);
    lvbo(intGains, 16);
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 16; ++k) {
            EXPECT_FLOAT_EQ(floatGainsOf(gains, c, k), 1.0f) << c << " " << k;
            EXPECT_EQ(intGains[c][k], 0) << c << " " << k;
        }
}

// The float history keeps 25 entries per camera and channel, indexed as [camera][channel][slot],
// while the gain arrays are [channel][camera]. Each refresh puts the newest gain in slot 24. With
// 24 reset entries of 1 and one entry of 2, the mean is (24 + 2) / 25 = 1.04.
TEST(RealTimeGainHistory, TheMeanRunsOverTheLast25Gains) {
    initm_ColorSuanFaArray();
    float gains[3][16] = {};
    gains[1][3] = 2.0f;
    Refreshm_ColorSuanFaArray_Multi(gains, 4);
    EXPECT_FLOAT_EQ(m_f_ColorSuanFaArray[3][1][24], 2.0f);
    float smoothed[3][16] = {};
    lvbo_Multi(smoothed, 4);
    EXPECT_FLOAT_EQ(smoothed[1][3], (24 * 1.0f + 2.0f) / 25.0f);
    EXPECT_FLOAT_EQ(smoothed[0][3], 24.0f / 25.0f);  // its channel 0 gain was 0
    // Twenty-five more refreshes of 2 push every reset 1 out of the window, so the mean becomes
    // exactly 2.
    for (int k = 0; k < 25; ++k) Refreshm_ColorSuanFaArray_Multi(gains, 4);
    lvbo_Multi(smoothed, 4);
    EXPECT_FLOAT_EQ(smoothed[1][3], 2.0f);
    // Camera 4 lies beyond the count: its history stayed as reset.
    EXPECT_FLOAT_EQ(m_f_ColorSuanFaArray[4][1][24], 1.0f);
}

// The integer history starts from 0 after a reset. A single refresh of 49 averages with 24 zeros
// to 49 / 25 = 1 under integer division. A count above 16 is still accepted and covers every
// camera.
TEST(RealTimeGainHistory, IntegerMeansDivideBy25AndCountsAreBounded) {
    initm_ColorSuanFaArray();
    int gains[3][16] = {};
    for (int k = 0; k < 16; ++k) gains[2][k] = 49;
    Refreshm_ColorSuanFaArray(gains, 40);  // taken as 16 cameras
    int smoothed[3][16] = {};
    lvbo(smoothed, 40);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(smoothed[2][k], 1) << k;  // 49 / 25
    // Null gain arrays must return without touching anything; the test passes as long as these
    // calls come back.
    Refreshm_ColorSuanFaArray(nullptr, 4);
    lvbo(nullptr, 4);
}

// ---- Row shifts -----------------------------------------------------------

// Every pixel different: (column, row, column + row).
cv::Mat numberedPixels(int width, int height) {
    cv::Mat m(height, width, CV_8UC3);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c) m.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(c), uchar(r), uchar(c + r));
    return m;
}

// The picture rotated left by s (0 <= s < width), built by OpenCV.
cv::Mat rotatedLeft(const cv::Mat& m, int s) {
    // A shift of zero is handled on its own, so hconcat never gets an empty column range.
    if (s == 0) return m.clone();
    cv::Mat out;
    cv::hconcat(m.colRange(s, m.cols), m.colRange(0, s), out);
    return out;
}

// An infinity norm of zero means every channel of every pixel matches.
bool same(const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; }

// On a 17-wide picture, a shift of 17 wraps a full row and must leave the picture as it was.
TEST(RealTimeRowShifts, ShiftsByNothingOrByTheWidthChangeNothing) {
    const cv::Mat original = numberedPixels(17, 5);
    for (int s : {0, 17}) {
        cv::Mat m = original.clone();
        LeftMoveAImg(m.data, static_cast<int>(m.step[0]), m.cols, m.rows, s);
        EXPECT_TRUE(same(m, original)) << s;
    }
}

TEST(RealTimeRowShifts, ALeftShiftByOneMovesTheFirstPixelToTheEnd) {
    const cv::Mat original = numberedPixels(17, 5);
    cv::Mat m = original.clone();
    LeftMoveAImg(m.data, static_cast<int>(m.step[0]), m.cols, m.rows, 1);
    for (int r = 0; r < m.rows; ++r) EXPECT_EQ(m.at<cv::Vec3b>(r, 16), original.at<cv::Vec3b>(r, 0)) << r;
    EXPECT_TRUE(same(m, rotatedLeft(original, 1)));
}

// The shifts are reduced into 0..22 as the expected left rotation: 27 becomes 4 and -3 becomes 20.
// A right move by 23 - left is the same rotation, so -3 is checked as a right move by 3.
TEST(RealTimeRowShifts, EveryFormAgreesWithARotationBuiltByOpenCv) {
    const cv::Mat original = numberedPixels(23, 6);
    // A padded picture: the shifts follow its stride.
    cv::Mat padded(original.rows, original.cols + 5, CV_8UC3, cv::Scalar::all(9));
    for (int s : {1, 5, 22, 23 + 4, -3}) {
        const int left = ((s % 23) + 23) % 23;
        const cv::Mat expected = rotatedLeft(original, left);

        cv::Mat view = padded.colRange(0, original.cols);
        original.copyTo(view);
        LeftMoveAImg(view.data, static_cast<int>(view.step[0]), view.cols, view.rows, s);
        EXPECT_TRUE(same(view, expected)) << "in place " << s;

        cv::Mat right = original.clone();
        RightMoveAImg(right.data, static_cast<int>(right.step[0]), right.cols, right.rows, 23 - left);
        EXPECT_TRUE(same(right, expected)) << "right " << s;

        // In the two-picture form the shifted copy is written into dst and the source picture is
        // only read.
        cv::Mat dst(original.size(), CV_8UC3, cv::Scalar::all(0));
        LeftMoveAImg(dst.data, static_cast<int>(dst.step[0]), dst.cols, dst.rows, original.data,
                     static_cast<int>(original.step[0]), s, 0);
        EXPECT_TRUE(same(dst, expected)) << "two pictures " << s;

        // Two stripes through the thread entry make up the whole picture.
        cv::Mat striped(original.size(), CV_8UC3, cv::Scalar::all(0));
        // The stripe bounds are inclusive: row 2 belongs to the first stripe, and the second
        // stripe's end of 99 is cut to the picture's 6 rows. Together the two stripes cover every
        // row exactly once.
        for (auto rows : {std::pair<int, int>{0, 2}, std::pair<int, int>{3, 99}}) {
            LeftMoveStripeJob job{striped.data,
                                  static_cast<int>(striped.step[0]),
                                  striped.cols,
                                  striped.rows,
                                  original.data,
                                  static_cast<int>(original.step[0]),
                                  s,
                                  rows.first,
                                  rows.second};
            EXPECT_EQ(ThreadProc_leftmove__Img_(&job), nullptr);
        }
        EXPECT_TRUE(same(striped, expected)) << "stripes " << s;

        cv::Mat mat = original.clone();
        LeftMoveAImg_mat(mat, s);
        EXPECT_TRUE(same(mat, expected)) << "matrix " << s;
        // A right matrix move by the same s must undo the left move and give back the original.
        RightMoveAImg_mat(mat, s);
        EXPECT_TRUE(same(mat, original)) << "matrix back " << s;
    }
}

// With s = 6 on a 20-wide picture, the right erasing shift zeroes columns 0..5 and puts original
// columns 0..13 into columns 6..19. The left erasing shift mirrors this: columns 14..19 are zeroed
// and columns 0..13 hold original columns 6..19.
TEST(RealTimeRowShifts, ErasingShiftsLeaveBlackColumnsWhereTheRowCameRound) {
    const cv::Mat original = numberedPixels(20, 4);
    const int s = 6;
    cv::Mat right = original.clone();
    RightMoveAImg_matAndErase(right, s);
    EXPECT_EQ(cv::countNonZero(right.colRange(0, s).reshape(1)), 0);
    EXPECT_TRUE(same(right.colRange(s, 20), original.colRange(0, 20 - s)));

    cv::Mat left = original.clone();
    LeftMoveAImg_matAndErase(left, s);
    EXPECT_EQ(cv::countNonZero(left.colRange(20 - s, 20).reshape(1)), 0);
    EXPECT_TRUE(same(left.colRange(0, 20 - s), original.colRange(s, 20)));

    cv::Mat all = original.clone();
    RightMoveAImg_matAndErase(all, 99);  // more than the width: everything cleared
    EXPECT_EQ(cv::countNonZero(all.reshape(1)), 0);
}

// A one-channel picture is left untouched by the erasing shift, and an empty matrix or null data
// return without writing anything.
TEST(RealTimeRowShifts, PicturesItCannotShiftAreLeftAlone) {
    cv::Mat grey(4, 10, CV_8UC1, cv::Scalar(5));
    LeftMoveAImg_matAndErase(grey, 3);
    EXPECT_EQ(cv::countNonZero(grey != 5), 0);
    cv::Mat empty;
    RightMoveAImg_mat(empty, 2);
    LeftMoveAImg(nullptr, 30, 10, 4, 2);
}

}  // namespace
