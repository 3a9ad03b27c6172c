#include "imagecore/large_pictures.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kMiB = 1 << 20;

cv::Mat filledPicture(int mebibytes, uchar value) {
    cv::Mat picture;
    createLargePicture(picture, cv::Size(kMiB, mebibytes), CV_8UC1);
    picture.setTo(value);
    return picture;
}

bool holdsOnly(const cv::Mat& picture, uchar value) { return cv::countNonZero(picture != value) == 0; }

// While a job reuses released buffers, a smaller picture takes part of a
// released one and a larger one gets the spare buffers moved into a new
// block; no live picture may share bytes with another.
TEST(LargePictures, ReusedBuffersNeverOverlapLivePictures) {
    LargePictureReuse reuse;
    cv::Mat first = filledPicture(9, 1), second = filledPicture(5, 2), third = filledPicture(3, 3);
    first.release();
    cv::Mat fromFirst = filledPicture(3, 4), fromFirstTail = filledPicture(4, 5);
    second.release();
    fromFirst.release();
    cv::Mat movedIn = filledPicture(17, 6);  // more than any spare block holds
    cv::Mat last = filledPicture(2, 7);
    EXPECT_TRUE(holdsOnly(third, 3));
    EXPECT_TRUE(holdsOnly(fromFirstTail, 5));
    EXPECT_TRUE(holdsOnly(movedIn, 6));
    EXPECT_TRUE(holdsOnly(last, 7));
}

// Pictures outlive the job that made them, and nested jobs keep the spare
// buffers until the outer one ends.
TEST(LargePictures, PicturesOutliveTheReuseSpan) {
    cv::Mat kept;
    {
        LargePictureReuse outer;
        std::optional<LargePictureReuse> inner;
        inner.emplace();
        kept = filledPicture(6, 8);
        cv::Mat dropped = filledPicture(4, 9);
        dropped.release();
        inner.reset();
        cv::Mat reused = filledPicture(4, 10);
        EXPECT_TRUE(holdsOnly(kept, 8));
        EXPECT_TRUE(holdsOnly(reused, 10));
    }
    EXPECT_TRUE(holdsOnly(kept, 8));
    cv::Mat afterwards = filledPicture(6, 11);
    EXPECT_TRUE(holdsOnly(kept, 8));
    EXPECT_TRUE(holdsOnly(afterwards, 11));
}

}  // namespace
