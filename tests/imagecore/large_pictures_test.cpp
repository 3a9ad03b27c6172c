#include "imagecore/large_pictures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "imagecore/memory.h"

namespace {

constexpr int kMiB = 1 << 20;

cv::Mat filledPicture(int mebibytes, uchar value) {
    cv::Mat picture;
    createLargePicture(picture, cv::Size(kMiB, mebibytes), CV_8UC1);
    picture.setTo(value);
    return picture;
}

bool holdsOnly(const cv::Mat& picture, uchar value) { return cv::countNonZero(picture != value) == 0; }

uchar* filledTable(size_t bytes, uchar value) {
    auto* table = static_cast<uchar*>(allocateLargeTable(bytes));
    if (table != nullptr) std::memset(table, value, bytes);
    return table;
}

bool tableHoldsOnly(const uchar* table, size_t bytes, uchar value) {
    return holdsOnly(cv::Mat(1, static_cast<int>(bytes), CV_8UC1, const_cast<uchar*>(table)), value);
}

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

// Large tables share the job's kept buffers with pictures: a table freed
// during the job hands its pages on, tables outlive the job, and small
// tables or tables made outside a job come from the heap; mem_free takes
// every kind, and no live table or picture shares bytes with another.
TEST(LargePictures, TablesShareTheKeptBuffers) {
    const size_t small = 1000, large = size_t(5) * kMiB + 3;
    uchar* outside = filledTable(large, 1);
    uchar* kept = nullptr;
    {
        LargePictureReuse reuse;
        uchar* released = filledTable(large, 2);
        kept = filledTable(large, 3);
        uchar* tiny = filledTable(small, 4);
        ASSERT_TRUE(released != nullptr && kept != nullptr && tiny != nullptr);
        mem_free(released);
        const cv::Mat picture = filledPicture(5, 5);
        uchar* next = filledTable(2 * large, 6);
        ASSERT_NE(next, nullptr);
        EXPECT_TRUE(holdsOnly(picture, 5));
        EXPECT_TRUE(tableHoldsOnly(kept, large, 3));
        EXPECT_TRUE(tableHoldsOnly(tiny, small, 4));
        EXPECT_TRUE(tableHoldsOnly(next, 2 * large, 6));
        mem_free(tiny);
        mem_free(next);
    }
    EXPECT_TRUE(tableHoldsOnly(kept, large, 3));
    EXPECT_TRUE(tableHoldsOnly(outside, large, 1));
    mem_free(kept);
    mem_free(outside);
    EXPECT_EQ(allocateLargeTable(0), nullptr);
}

}  // namespace
