// Pyramid kernels with cyclic rows against OpenCV's pyramids and the wrap rule.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blending/multiband_blend.h"
#include "test_pictures.h"

namespace {

struct KernelPicture {
    int depth, channels, rows, cols;
};

// Integer-valued samples in a range every depth holds without overflow of the
// fixed-point sums, so float results are exact too.
cv::Mat randomPicture(const KernelPicture& c, uint64_t seed) {
    cv::Mat values(c.rows, c.cols, CV_MAKETYPE(CV_32S, c.channels));
    cv::RNG rng(seed);
    const bool isSigned = c.depth == CV_16S;
    const int high = c.depth == CV_16U ? 60000 : (isSigned ? 4000 : 256);
    rng.fill(values, cv::RNG::UNIFORM, isSigned ? -4000 : 0, high);
    cv::Mat picture;
    values.convertTo(picture, CV_MAKETYPE(c.depth, c.channels));
    return picture;
}

class KernelsMatchOpenCV : public ::testing::TestWithParam<KernelPicture> {};

TEST_P(KernelsMatchOpenCV, OnRowsWhoseTapsStayInside) {
    const KernelPicture c = GetParam();
    const cv::Mat src = randomPicture(c, 42 + c.depth);
    for (int e : {0, 2}) {
        cv::Mat down, reference;
        pyrDown2(src, down, e);
        cv::pyrDown(src, reference);
        ASSERT_EQ(down.size(), reference.size());
        ASSERT_EQ(down.type(), src.type());
        for (int y = 1; 2 * y + 2 <= src.rows - 1; ++y)
            EXPECT_TRUE(sameBits(down.row(y), reference.row(y))) << "down row " << y << " e " << e;

        for (cv::Size size : {cv::Size(2 * src.cols, 2 * src.rows), cv::Size(2 * src.cols - 1, 2 * src.rows - 1)}) {
            cv::Mat up, upReference;
            pyrUp2(src, up, size, e);
            cv::pyrUp(src, upReference, size);
            ASSERT_EQ(up.size(), size);
            for (int y = 1; y + 1 <= src.rows - 1; ++y)
                EXPECT_TRUE(sameBits(up.rowRange(2 * y, 2 * y + 2), upReference.rowRange(2 * y, 2 * y + 2)))
                    << "up rows of source row " << y << " e " << e;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, KernelsMatchOpenCV,
                         ::testing::Values(KernelPicture{CV_8U, 1, 16, 21}, KernelPicture{CV_8U, 3, 15, 20},
                                           KernelPicture{CV_16S, 1, 12, 9}, KernelPicture{CV_16S, 3, 13, 14},
                                           KernelPicture{CV_16U, 1, 10, 11}, KernelPicture{CV_16U, 3, 11, 8},
                                           KernelPicture{CV_32F, 1, 14, 13}, KernelPicture{CV_32F, 3, 9, 10},
                                           KernelPicture{CV_64F, 1, 12, 5}, KernelPicture{CV_64F, 4, 11, 12}));

// A cyclic picture reduces and expands like the middle copy of three stacked
// copies of it, and its wrap rows only repeat the cycle.
TEST(CyclicRows, WrapAroundTheCycle) {
    const KernelPicture c{CV_8U, 3, 8, 13};
    const cv::Mat cycle = randomPicture(c, 9);
    cv::Mat tiled;
    cv::vconcat(std::vector<cv::Mat>{cycle, cycle, cycle}, tiled);

    cv::Mat down, tiledDown;
    pyrDown2(cycle, down, 0);
    cv::pyrDown(tiled, tiledDown);
    EXPECT_TRUE(sameBits(down, tiledDown.rowRange(4, 8)));

    cv::Mat up, tiledUp;
    pyrUp2(cycle, up, cv::Size(), 0);
    cv::pyrUp(tiled, tiledUp);
    EXPECT_TRUE(sameBits(up, tiledUp.rowRange(16, 32)));

    // The same cycle stored with two wrap rows.
    cv::Mat withWrap;
    cv::vconcat(cycle, cycle.rowRange(0, 2), withWrap);
    cv::Mat wrapDown, wrapUp;
    pyrDown2(withWrap, wrapDown, 2);
    EXPECT_TRUE(sameBits(wrapDown.rowRange(0, 4), down));
    pyrUp2(withWrap, wrapUp, cv::Size(), 2);
    EXPECT_TRUE(sameBits(wrapUp.rowRange(0, 16), up));
}

TEST(CyclicRows, ConstantPictureStaysConstant) {
    for (int depth : {CV_8U, CV_16S, CV_16U, CV_32F, CV_64F}) {
        const cv::Mat flat(9, 7, CV_MAKETYPE(depth, 3), cv::Scalar::all(77));
        cv::Mat down, up, upOdd;
        pyrDown2(flat, down, 1);
        pyrUp2(flat, up, cv::Size(), 1);
        pyrUp2(flat, upOdd, cv::Size(13, 17), 1);
        for (const cv::Mat* m : {&down, &up, &upOdd})
            EXPECT_EQ(cv::norm(*m, cv::Mat(m->size(), m->type(), cv::Scalar::all(77)), cv::NORM_INF), 0) << depth;
        EXPECT_EQ(down.size(), cv::Size(4, 5));
        EXPECT_EQ(upOdd.size(), cv::Size(13, 17));
    }
}

TEST(CyclicRows, FirstElementMirrorsWithoutRepeatingTheEdge) {
    cv::Mat rows = (cv::Mat_<uchar>(2, 8) << 10, 20, 30, 40, 50, 60, 70, 80, 10, 20, 30, 40, 50, 60, 70, 80);
    cv::Mat down;
    pyrDown2(rows, down, 0);
    // Columns 2, 1, 0, 1, 2 with weights 1, 4, 6, 4, 1 give 280; the equal rows
    // add the vertical weight 16; fixed point rounds (sum + 128) >> 8.
    EXPECT_EQ(down.at<uchar>(0, 0), (280 * 16 + 128) >> 8);
}

// Collapsing a pyramid adds each expanded level into the next finer one; the
// fused form must equal expansion followed by a saturating add.
TEST(CyclicRows, ExpandAndAddEqualsExpansionThenSaturatingAdd) {
    const cv::Mat coarse = randomPicture(KernelPicture{CV_16S, 1, 9, 11}, 5) * 8;  // sums beyond 16 bits saturate
    for (cv::Size size : {cv::Size(22, 18), cv::Size(21, 17)}) {
        cv::Mat fine = randomPicture(KernelPicture{CV_16S, 1, size.height, size.width}, 6) * 8;
        cv::Mat expanded, expected;
        pyrUp2(coarse, expanded, size, 1);
        cv::add(fine, expanded, expected);
        pyrUp2Add(coarse, fine, 1);
        EXPECT_TRUE(sameBits(fine, expected));
    }
}

TEST(CyclicRows, RefusesWhatWouldReadOutsideTheSource) {
    cv::Mat dst;
    EXPECT_THROW(pyrDown2(cv::Mat(), dst, 0), cv::Exception);
    EXPECT_THROW(pyrDown2(cv::Mat(8, 8, CV_8U), dst, 7), cv::Exception);  // one distinct row
    EXPECT_THROW(pyrUp2(cv::Mat(8, 8, CV_8U), dst, cv::Size(), 8), cv::Exception);
    cv::Mat wrongType(4, 4, CV_32F);
    EXPECT_THROW(pyrDown2(cv::Mat(8, 8, CV_8U), wrongType, 0), cv::Exception);
    cv::Mat wrongSize(2, 4, CV_8U);
    EXPECT_THROW(pyrDown2(cv::Mat(8, 8, CV_8U, cv::Scalar(1)), wrongSize, 0), cv::Exception);
}

}  // namespace
