// Display copies for the operator windows (shrinking to a box, padding to
// 1000 x 500), the circular column roll in both forms, and the load and
// save names of the calibration tools.
#include <gtest/gtest.h>

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <ostream>

#include "calibration/calibration_api.h"
#include "testsupport/working_folder.h"

namespace {

// Fills every channel uniformly from a fixed seed, so each run and each case sees the same pixels;
// the exclusive bound 256 gives the whole 0..255 byte range.
cv::Mat seededPicture(int rows, int cols, int type, uint64_t seed) {
    cv::Mat picture(rows, cols, type);
    cv::RNG(seed).fill(picture, cv::RNG::UNIFORM, 0, 256);
    return picture;
}

// Exact equality: size and type are compared first so cv::norm only sees matching inputs, and an
// infinity norm of zero means no single element differs.
bool samePixels(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Owns an image made by the code under test.
struct ImageHolder {
    // Takes over the returned image and releases it when the holder leaves scope, so a failed
    // assertion later in a test still frees it; view wraps the pixels without copying them.
    explicit ImageHolder(IplImage* image) : image(image) {}
    ~ImageHolder() { cvReleaseImage(&image); }
    cv::Mat view() const { return cv::cvarrToMat(image); }
    IplImage* image;
};

// A useLimits of zero means maxW and maxH are ignored and the default box applies; clone marks
// pictures that already fit, whose display must equal them pixel for pixel.
struct DisplayCase {
    int width, height;
    int useLimits, maxW, maxH;
    int expectedWidth, expectedHeight;
    bool clone;
};

// Lets gtest name a failing case by picture size and box instead of dumping the struct's raw
// bytes.
void PrintTo(const DisplayCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << (c.useLimits ? " in " : " in default box ");
    if (c.useLimits) *os << c.maxW << "x" << c.maxH;
}

class CalibImageToolsDisplayCopy : public ::testing::TestWithParam<DisplayCase> {};

// The expected picture is the original for clone cases, otherwise a linear resize to the expected
// size, and the display must match it exactly; the data pointer check shows a fresh buffer even
// when it only clones, and the Mat form must give the same pixels.
TEST_P(CalibImageToolsDisplayCopy, ShrinksIntoTheBoxOrClones) {
    const DisplayCase& c = GetParam();
    cv::Mat picture = seededPicture(c.height, c.width, CV_8UC3, 7);
    IplImage header = cvIplImage(picture);
    ImageHolder display(ReldShowImage_same(&header, c.useLimits, c.maxW, c.maxH));
    ASSERT_NE(display.image, nullptr);
    EXPECT_EQ(display.view().size(), cv::Size(c.expectedWidth, c.expectedHeight));
    EXPECT_EQ(display.view().type(), CV_8UC3);
    cv::Mat expected = picture;
    if (!c.clone) cv::resize(picture, expected, cv::Size(c.expectedWidth, c.expectedHeight), 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(samePixels(display.view(), expected));
    EXPECT_NE(display.view().data, picture.data);

    const cv::Mat fromMat = ReldShowImage_mat(picture, c.useLimits, c.maxW, c.maxH);
    EXPECT_TRUE(samePixels(fromMat, expected));
}

INSTANTIATE_TEST_SUITE_P(CalibImageToolsSizes, CalibImageToolsDisplayCopy,
                         ::testing::Values(DisplayCase{2000, 500, 0, 0, 0, 1000, 250, false},
                                           DisplayCase{800, 400, 0, 0, 0, 800, 400, true},
                                           DisplayCase{2000, 500, 1, 1000, 500, 1000, 250, false},
                                           DisplayCase{800, 400, 1, 1000, 500, 800, 400, true},
                                           // Limits change the box: tall pictures touch its height.
                                           DisplayCase{2000, 500, 1, 1280, 768, 1280, 320, false},
                                           DisplayCase{600, 1200, 1, 1280, 768, 384, 768, false},
                                           DisplayCase{1280, 768, 1, 1280, 768, 1280, 768, true},
                                           // A thin strip keeps at least one row.
                                           DisplayCase{5000, 1, 0, 0, 0, 1000, 1, false}));

// A box side of zero or below yields null, as does a null picture; an empty matrix yields an empty
// matrix.
TEST(CalibImageToolsDisplayRefusals, MissingPictureOrBoxWithoutAreaGivesNothing) {
    EXPECT_EQ(ReldShowImage_same(nullptr, 0, 0, 0), nullptr);
    cv::Mat picture = seededPicture(40, 50, CV_8UC1, 1);
    IplImage header = cvIplImage(picture);
    EXPECT_EQ(ReldShowImage_same(&header, 1, 0, 768), nullptr);
    EXPECT_EQ(ReldShowImage_same(&header, 1, 1280, -5), nullptr);
    cv::Mat empty;
    EXPECT_TRUE(ReldShowImage_mat(empty, 0, 0, 0).empty());
    EXPECT_EQ(kuochong_width_height(nullptr), nullptr);
}

// Worked cases: 640 x 480 grows to 1000 x 500, 1200 x 300 keeps its width and grows to 500 rows,
// and 1500 x 900 exceeds both minimums and stays as it is.
TEST(CalibImageToolsPadding, PadsWithBlackRightAndBelowToTheMinimum) {
    struct {
        int width, height, paddedWidth, paddedHeight;
    } cases[] = {{1200, 300, 1200, 500}, {640, 480, 1000, 500}, {1500, 900, 1500, 900}};
    for (const auto& c : cases) {
        cv::Mat picture = seededPicture(c.height, c.width, CV_8UC3, 3);
        IplImage header = cvIplImage(picture);
        ImageHolder padded(kuochong_width_height(&header));
        ASSERT_NE(padded.image, nullptr);
        const cv::Mat view = padded.view();
        ASSERT_EQ(view.size(), cv::Size(c.paddedWidth, c.paddedHeight));
        EXPECT_TRUE(samePixels(view(cv::Rect(0, 0, c.width, c.height)), picture));
        cv::Mat black = view.clone();
        // Zeroing the original region in a copy and counting over a one-channel reshape checks
        // that every padded byte of every channel is black.
        black(cv::Rect(0, 0, c.width, c.height)).setTo(0);
        EXPECT_EQ(cv::countNonZero(black.reshape(1)), 0) << c.width << " x " << c.height;
    }
}

// The picture rolled right by shift columns, built independently.
cv::Mat rolledRight(const cv::Mat& picture, int shift) {
    const int width = picture.cols;
    // The double modulo maps any shift into 0..width-1: with width 9, shift -3 gives ((-3 % 9) +
    // 9) % 9 = 6, a roll right by 6, the same as left by 3.
    const int roll = ((shift % width) + width) % width;
    if (roll == 0) return picture.clone();
    cv::Mat rolled;
    cv::hconcat(picture.colRange(width - roll, width), picture.colRange(0, width - roll), rolled);
    return rolled;
}

TEST(CalibImageToolsHorizonMove, BothFormsEqualAColumnRollForEveryShift) {
    const cv::Mat picture = seededPicture(5, 9, CV_8UC3, 11);
    const int width = picture.cols;
    // Shifts span three widths each way, so zero, exact multiples of the width and wrapped values
    // are all covered.
    for (int shift = -3 * width; shift <= 3 * width; ++shift) {
        const cv::Mat expected = rolledRight(picture, shift);
        cv::Mat source = picture.clone();
        EXPECT_TRUE(samePixels(HorizonMoveImage(source, shift), expected)) << "matrix form, shift " << shift;
        // The matrix form must leave its input unchanged.
        EXPECT_TRUE(samePixels(source, picture));

        cv::Mat target(picture.size(), picture.type(), cv::Scalar::all(0));
        IplImage from = cvIplImage(source), to = cvIplImage(target);
        HorizonMoveImage(&from, &to, shift);
        EXPECT_TRUE(samePixels(target, expected)) << "image form, shift " << shift;

        // Source and target share one header here; the call must still produce the roll, checked
        // through source.
        HorizonMoveImage(&from, &from, shift);
        EXPECT_TRUE(samePixels(source, expected)) << "in place, shift " << shift;
    }
}

// Targets differing in width, height or channel count must stay all zero, and null images or an
// empty matrix must end the call with no result.
TEST(CalibImageToolsHorizonMove, PicturesOfDifferentLayoutsAreLeftAlone) {
    cv::Mat source = seededPicture(5, 9, CV_8UC3, 12);
    const cv::Mat layouts[] = {cv::Mat(5, 8, CV_8UC3, cv::Scalar::all(0)), cv::Mat(6, 9, CV_8UC3, cv::Scalar::all(0)),
                               cv::Mat(5, 9, CV_8UC1, cv::Scalar::all(0))};
    for (cv::Mat target : layouts) {
        IplImage from = cvIplImage(source), to = cvIplImage(target);
        HorizonMoveImage(&from, &to, 2);
        EXPECT_EQ(cv::countNonZero(target.reshape(1)), 0);
    }
    HorizonMoveImage(nullptr, nullptr, 1);
    cv::Mat empty;
    EXPECT_TRUE(HorizonMoveImage(empty, 3).empty());
}

TEST(CalibImageToolsFiles, SavedPngLoadsBackExactly) {
    pwtest::ScopedWorkingFolder folder;
    cv::Mat picture = seededPicture(37, 53, CV_8UC3, 5);
    IplImage header = cvIplImage(picture);
    // PNG is lossless, so the loaded pixels must match exactly; saving returns 0 on success and
    // nonzero when the folder does not exist.
    EXPECT_EQ(cvSaveImageReld("round_trip.png", &header, nullptr), 0);
    ImageHolder loaded(cvLoadImageReld("round_trip.png", cv::IMREAD_UNCHANGED));
    ASSERT_NE(loaded.image, nullptr);
    EXPECT_TRUE(samePixels(loaded.view(), picture));

    EXPECT_EQ(cvLoadImageReld("missing.png", cv::IMREAD_UNCHANGED), nullptr);
    EXPECT_NE(cvSaveImageReld("no_such_folder/x.png", &header, nullptr), 0);
}

}  // namespace
