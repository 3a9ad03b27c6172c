/*
 * Checks the imagecore picture helpers against small synthetic inputs whose pixel values reveal
 * where each pixel came from. It covers in-place quarter turns of cv::Mat, arbitrary-angle
 * IplImage rotation onto a grown canvas, load-turn-save with its result codes, and side-by-side
 * and stacked joins. It also covers NV21 conversions with clamping, a gradient sharpness measure,
 * a bar gauge drawing, and file savers. Corner and row checks after each call pin down the
 * direction of every turn, not just the resulting size.
 */
#include "imagecore/rotate.h"

#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "imagecore/iplimage_frame_conv.h"
#include "testsupport/temp_dir.h"

namespace {

/* 16-bit gradient whose every pixel is unique: value = row * W + column. */
cv::Mat gradient(int width, int height) {
    // Signed 32-bit cells hold values up to 3000 * 4000 - 1 = 11,999,999, so every pixel of the
    // large test picture keeps a distinct value and any moved pixel can be traced back to its
    // source cell.
    cv::Mat g(height, width, CV_32SC1);
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) g.at<int>(r, c) = r * width + c;
    }
    return g;
}

TEST(QuarterTurns, LargeGradientSwapsSizesAndKeepsCorners) {
    const int W = 4000, H = 3000;
    const cv::Mat original = gradient(W, H);
    // Expected corners are read from the untouched original, so each case table entry names the
    // old cell that must land in each new corner.
    const auto at = [&](int r, int c) { return original.at<int>(r, c); };
    struct Case {
        void (*turn)(cv::Mat&);
        int width, height;
        int topLeft, topRight, bottomLeft, bottomRight;
    };
    // Anticlockwise 90 and clockwise 270 must agree. For example, the new top-left is the old
    // top-right at (0, 3999), value 3999, while clockwise 90 brings the old bottom-left at (2999,
    // 0), value 11,996,000, to the top-left. 180 keeps the 4000 x 3000 size, and the two quarter
    // turns swap it.
    const Case cases[] = {
        {myRotateAntiClockWise90, H, W, at(0, W - 1), at(H - 1, W - 1), at(0, 0), at(H - 1, 0)},
        {matRotateClockWise270, H, W, at(0, W - 1), at(H - 1, W - 1), at(0, 0), at(H - 1, 0)},
        {matRotateClockWise90, H, W, at(H - 1, 0), at(0, 0), at(H - 1, W - 1), at(0, W - 1)},
        {matRotateClockWise180, W, H, at(H - 1, W - 1), at(H - 1, 0), at(0, W - 1), at(0, 0)},
    };
    for (const Case& c : cases) {
        // The turn functions work in place on a cv::Mat reference, so each case starts from a
        // fresh copy of the unturned gradient.
        cv::Mat picture = original.clone();
        c.turn(picture);
        // ASSERT rather than EXPECT: after a wrong size the corner reads below would index outside
        // the picture.
        ASSERT_EQ(picture.cols, c.width);
        ASSERT_EQ(picture.rows, c.height);
        EXPECT_EQ(picture.at<int>(0, 0), c.topLeft);
        EXPECT_EQ(picture.at<int>(0, c.width - 1), c.topRight);
        EXPECT_EQ(picture.at<int>(c.height - 1, 0), c.bottomLeft);
        EXPECT_EQ(picture.at<int>(c.height - 1, c.width - 1), c.bottomRight);
    }
    // Anticlockwise: the top row is the old right column read top to bottom.
    cv::Mat turned = original.clone();
    myRotateAntiClockWise90(turned);
    // The old right column is 3000 x 1. Transposing it to 1 x 3000 lets it be compared with the
    // first row of the turned picture, and an infinity norm of 0 means every value matches
    // exactly.
    cv::Mat rightColumn = original.col(W - 1).t();
    EXPECT_EQ(cv::norm(turned.row(0), rightColumn, cv::NORM_INF), 0.0);
    // A turn and its inverse give the original back.
    matRotateClockWise90(turned);
    EXPECT_EQ(cv::norm(turned, original, cv::NORM_INF), 0.0);
}

TEST(QuarterTurns, EmptyPictureIsHarmless) {
    // Each of the four turns must accept a default-constructed Mat without touching it.
    for (auto turn : {myRotateAntiClockWise90, matRotateClockWise90, matRotateClockWise180, matRotateClockWise270}) {
        cv::Mat empty;
        turn(empty);
        EXPECT_TRUE(empty.empty());
    }
}

// The canvas is the truncated bounding box of the turned source. At -30 degrees the width is 640
// cos 30 + 480 sin 30 = 794.3 → 794 and the height is 640 sin 30 + 480 cos 30 = 735.7 → 735. At 45
// degrees both sides are (640 + 480) * 0.7071 = 791.96 → 791.
TEST(ReldRotate, CanvasSizesAndContent) {
    struct Case {
        double angle;
        int width, height;
    };
    for (const Case c : {Case{90, 480, 640}, Case{45, 791, 791}, Case{0, 640, 480}, Case{-30, 794, 735}}) {
        // A new source is made on each pass because the call below releases it.
        IplImage* src = cvCreateImage(cvSize(640, 480), IPL_DEPTH_8U, 3);
        cvSet(src, cvScalar(90, 160, 250));
        IplImage* turned = _ReldRotate(src, c.angle);  // src is released
        ASSERT_NE(turned, nullptr);
        EXPECT_EQ(turned->width, c.width) << c.angle;
        EXPECT_EQ(turned->height, c.height) << c.angle;
        EXPECT_EQ(turned->nChannels, 3);
        const cv::Mat m = cv::cvarrToMat(turned);
        // The centre of the canvas always falls inside the source, so it keeps the uniform fill
        // colour.
        EXPECT_EQ(m.at<cv::Vec3b>(m.rows / 2, m.cols / 2), cv::Vec3b(90, 160, 250));
        if (c.angle == 45) EXPECT_EQ(m.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0));  // outside the source
        cvReleaseImage(&turned);
    }
    // A null source yields null instead of a canvas.
    EXPECT_EQ(_ReldRotate(nullptr, 10), nullptr);
}

TEST(ReldRotate, PositiveAngleTurnsAnticlockwise) {
    // A bright mark at the right edge ends at the top after +90 degrees.
    IplImage* src = cvCreateImage(cvSize(64, 48), IPL_DEPTH_8U, 1);
    cvZero(src);
    cv::Mat s = cv::cvarrToMat(src);
    // An 8 x 8 mark at columns 56-63 sits against the right edge of the 64-wide picture.
    s(cv::Rect(56, 20, 8, 8)).setTo(255);
    IplImage* turned = _ReldRotate(src, 90);
    const cv::Mat t = cv::cvarrToMat(turned);
    // If the whole mark lands in the top band, 64 pixels of 255 spread over 10 x 48 pixels average
    // 34. The threshold of 20 leaves room for interpolation softening at the mark's edges.
    EXPECT_GT(cv::mean(t.rowRange(0, 10))[0], 20.0);
    EXPECT_EQ(cv::mean(t.rowRange(t.rows - 10, t.rows))[0], 0.0);
    cvReleaseImage(&turned);
}

TEST(LoadRotateSave, TurnTableAndCodes) {
    pwtest::TempDir dir;
    // The blue channel holds r * 3 + c, giving values 0 to 5 that identify each source cell after
    // the turn.
    const cv::Mat picture = [] {
        cv::Mat p(2, 3, CV_8UC3);
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c) p.at<cv::Vec3b>(r, c) = cv::Vec3b(r * 3 + c, 0, 0);
        return p;
    }();
    const std::string in = dir.file("in.png"), out = dir.file("out.png");
    // PNG is lossless, so the reloaded values below match exactly.
    ASSERT_TRUE(cv::imwrite(in, picture));
    struct Case {
        int angle, mirrored;
        int topLeftValue;
    };
    // old (r, c) values: 0 1 2 / 3 4 5. Transpose: 0 3 / 1 4 / 2 5.
    for (const Case c : {Case{90, 1, 0}, Case{270, 1, 5}, Case{90, 0, 3}, Case{270, 0, 2}}) {
        ASSERT_EQ(R_LoadRotateSave(in.c_str(), out.c_str(), c.angle, c.mirrored), kRotateSaved);
        const cv::Mat back = cv::imread(out, cv::IMREAD_COLOR);
        // cv::Size is (width, height), so the 3-wide, 2-tall picture must come back 2 wide and 3
        // tall.
        ASSERT_EQ(back.size(), cv::Size(2, 3));
        EXPECT_EQ(back.at<cv::Vec3b>(0, 0)[0], c.topLeftValue) << c.angle << "/" << c.mirrored;
    }
    // The output from the loop is deleted first, so the exists check proves the refused 180
    // request wrote nothing.
    std::filesystem::remove(out);
    EXPECT_EQ(R_LoadRotateSave(in.c_str(), out.c_str(), 180, 0), kRotateUnknownTurn);
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(R_LoadRotateSave(dir.file("missing.png").c_str(), out.c_str(), 90, 0), kRotateInputNotLoaded);
    // The output folder does not exist, so loading succeeds but writing fails, giving a code
    // distinct from the input failure.
    EXPECT_EQ(R_LoadRotateSave(in.c_str(), dir.file("no/dir/out.png").c_str(), 90, 0), kRotateOutputNotWritten);
}

TEST(Joins, SideBySideAndStacked) {
    cv::Mat left;
    const cv::Mat right(2, 3, CV_8UC1, cv::Scalar(7));
    // Joining onto an empty picture takes a copy of the right-hand picture.
    ASSERT_TRUE(PutRight(left, right));
    EXPECT_NE(left.data, right.data);  // a copy, not a shared buffer
    ASSERT_TRUE(PutRight(left, cv::Mat(2, 1, CV_8UC1, cv::Scalar(9))));
    EXPECT_EQ(left.size(), cv::Size(4, 2));
    EXPECT_EQ(left.at<unsigned char>(1, 3), 9);
    // A height mismatch (3 rows against 2) and a channel mismatch are both refused, and the size
    // check after them shows the refused calls left the picture as it was.
    EXPECT_FALSE(PutRight(left, cv::Mat(3, 1, CV_8UC1)));
    EXPECT_FALSE(PutRight(left, cv::Mat(2, 1, CV_8UC3)));
    EXPECT_EQ(left.size(), cv::Size(4, 2));

    cv::Mat top(1, 4, CV_8UC1, cv::Scalar(1));
    ASSERT_TRUE(Put_Down(top, cv::Mat(2, 4, CV_8UC1, cv::Scalar(2))));
    EXPECT_EQ(top.size(), cv::Size(4, 3));
    EXPECT_EQ(top.at<unsigned char>(2, 0), 2);
    // Stacking needs matching widths: 5 columns cannot go under 4.
    EXPECT_FALSE(Put_Down(top, cv::Mat(1, 5, CV_8UC1)));
}

TEST(Nv21, ConversionsClampAndOrderRows) {
    // 2 x 2 picture: pure blue through the NV21 formulas.
    unsigned char yuv[6] = {29, 29, 29, 29, 255, 107};
    unsigned char bgr[12];
    NV21_T_RGB(2, 2, yuv, bgr);
    EXPECT_EQ(bgr[0], 253);  // B
    EXPECT_EQ(bgr[2], 0);    // R clamped (29 - 29 = 0)
    // Bottom-up rows: a luma change in row 0 shows in the last output row.
    unsigned char ramp[6] = {200, 200, 10, 10, 128, 128};
    NV21_T_RGB(2, 2, ramp, bgr);
    // Chroma 128 is neutral, so green equals luma. Offset 7 is green of the first pixel in the
    // second output row, which carries input row 0's luma 200, while the first output row carries
    // row 1's luma 10.
    EXPECT_EQ(bgr[6 + 1], 200);
    EXPECT_EQ(bgr[1], 10);

    cv::Mat picture(2, 2, CV_8UC3, cv::Scalar(0, 0, 255));  // pure red: Cr above 255 unclamped
    picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 255, 255);   // pure yellow at the chroma site: Cb below 0
    // The header points at the Mat's own pixels, so the edit to pixel (0, 0) below is seen by the
    // second conversion without rebuilding the header.
    IplImage header = cvIplImage(picture);
    unsigned char out[6] = {};
    RGB_2_NV21(2, 2, out, &header);
    EXPECT_EQ(out[1], 76);  // luma of pure red: 77/256 (about 0.299) of 255 is 76.7, truncated
    EXPECT_EQ(out[4], 0);   // Cb clamped
    // Restoring red at the chroma site pushes the computed Cr above 255 so its clamp can be
    // checked.
    picture.at<cv::Vec3b>(0, 0) = cv::Vec3b(0, 0, 255);
    RGB_2_NV21(2, 2, out, &header);
    EXPECT_EQ(out[5], 255);  // Cr clamped
}

TEST(Sharpness, GradientMeasures) {
    cv::Mat flat(10, 10, CV_8UC3, cv::Scalar::all(40));
    // Starting from -1 shows the call writes the brightest grey level through the pointer.
    int maxGray = -1;
    EXPECT_EQ(DefRto(flat, &maxGray), 0.0);
    EXPECT_EQ(maxGray, 40);
    cv::Mat edge(10, 10, CV_8UC1, cv::Scalar(0));
    edge.colRange(5, 10).setTo(100);
    cv::Mat edgeBgr;
    cv::cvtColor(edge, edgeBgr, cv::COLOR_GRAY2BGR);
    // 9 rows have the step (columns 4 -> 5): sqrt term 100 + |dx| 100 each; divided by 100 pixels.
    EXPECT_NEAR(DefRto(edgeBgr, nullptr), 9 * 200 / 100.0, 1e-9);
    cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(0));
    EXPECT_EQ(DefRto_mask(edgeBgr, mask), 0.0);  // nothing selected
    mask.col(4).setTo(255);
    EXPECT_NEAR(DefRto_mask(edgeBgr, mask), 100.0, 1e-9);  // rows 0..8 of column 4, 100 each
    // A mask whose size differs from the picture gives 0 rather than a measure.
    EXPECT_EQ(DefRto_mask(edgeBgr, cv::Mat(3, 3, CV_8UC1, cv::Scalar(255))), 0.0);
    EXPECT_EQ(DefRto(cv::Mat(4, 4, CV_32FC3, cv::Scalar::all(1)), nullptr), 0.0);  // not 8-bit
}

TEST(Gauge, BarAndGrid) {
    const cv::Mat zero = ZhuZhuangtu(20, 0, 10, false, cvScalarAll(0), 50, cvScalar(0, 0, 255));
    ASSERT_EQ(zero.size(), cv::Size(20, 10));
    // Reshaping to one channel makes countNonZero count channel values, so 10 means ten pixels
    // with only the red channel lit.
    EXPECT_EQ(cv::countNonZero(zero.reshape(1)), 10);  // a one-pixel bar of 10 columns, one channel lit
    EXPECT_EQ(zero.at<cv::Vec3b>(9, 5), cv::Vec3b(0, 0, 255));
    const cv::Mat full = ZhuZhuangtu(20, 100, 10, true, cvScalar(255, 0, 0), 100, cvScalar(0, 255, 0));
    EXPECT_EQ(full.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0));  // the bar covers the grid
    const cv::Mat half = ZhuZhuangtu(20, 50, 20, true, cvScalar(255, 0, 0), 10, cvScalar(0, 255, 0));
    EXPECT_EQ(half.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0));  // grid row at the top
    EXPECT_EQ(half.at<cv::Vec3b>(1, 0), cv::Vec3b(0, 0, 0));
}

TEST(Savers, FramesVectorsAndRemoval) {
    pwtest::TempDir dir;
    frame_t* frame = allocframe(16, 8, 1);
    const ReldRect rect = cvReld_Rect(2, 3, 5, 4);
    const std::string jpg = dir.file("f.png");
    SaveFrameAsJPG_stitchFile(frame, const_cast<char*>(jpg.c_str()), &rect);
    freeframe(frame);
    const cv::Mat saved = cv::imread(jpg, cv::IMREAD_COLOR);
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.at<cv::Vec3b>(2, 3), cv::Vec3b(0, 255, 0));  // outline corner
    EXPECT_EQ(saved.at<cv::Vec3b>(3, 4), cv::Vec3b(0, 0, 0));    // inside stays black

    // One integer is written per line with a trailing newline, and the call returns 0 on success.
    EXPECT_EQ(SaveIntVector({3, -1, 40}, dir.file("v.txt").c_str()), 0);
    std::ifstream in(dir.file("v.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "3\n-1\n40\n");
    // A missing folder makes the save return -1.
    EXPECT_EQ(SaveIntVector({1}, dir.file("no/dir/v.txt").c_str()), -1);

    const std::string folder = dir.folder();
    // The folder and file name are passed separately and joined by the call.
    RemoveFile_path_name(folder.c_str(), "v.txt");
    EXPECT_FALSE(std::filesystem::exists(dir.file("v.txt")));

    FileStitchSetPara(-7.9);
    // -7.9 is stored as -7, which is truncation toward zero, not rounding down to -8.
    EXPECT_EQ(universal_para_1.load(), -7);
}

}  // namespace
