// The second fusion generation's pyramid expansion on the cases that show its
// borders: constants, one-pixel-wide sources, the extra last row, the pole
// rows and the uniform first and last rows, and misfitting targets.
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>

#include "photometric/hdr_kernels.h"

namespace {

cv::Mat randomPictureOfType(cv::Size size, int type, uint64_t seed) {
    cv::Mat m(size, type);
    // Values fall in 0 to 255 for every depth, so the same fill serves the 8-bit, 16-bit and
    // floating-point pictures.
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

/* Largest difference of a row's pixels from its first pixel, over channels. */
double spread(const cv::Mat& row) {
    cv::Mat first;
    // The first column repeated across the row, so the infinity norm gives the largest channel
    // difference from it.
    cv::repeat(row.col(0), 1, row.cols, first);
    return cv::norm(row, first, cv::NORM_INF);
}

struct ConstantCase {
    int type;
    double value;
    cv::Size source, target;
};
void PrintTo(const ConstantCase& c, std::ostream* os) {
    *os << "type " << c.type << " value " << c.value << " " << c.source << " to " << c.target;
}

class HdrV20PyrUpConstant : public ::testing::TestWithParam<ConstantCase> {};

TEST_P(HdrV20PyrUpConstant, StaysConstantBordersIncluded) {
    const ConstantCase& c = GetParam();
    // A constant source must expand into the same constant, border pixels included, at every depth
    // and channel count.
    const cv::Mat src(c.source, c.type, cv::Scalar::all(c.value));
    cv::Mat up;
    HDR_PyrUp_v20(src, up, c.target);
    ASSERT_EQ(up.size(), c.target);
    ASSERT_EQ(up.type(), c.type);
    cv::Mat diff;
    cv::absdiff(up, cv::Scalar::all(c.value), diff);
    EXPECT_LE(cv::norm(diff.reshape(1), cv::NORM_INF), 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    HdrV20Depths, HdrV20PyrUpConstant,
    ::testing::Values(ConstantCase{CV_8UC1, 255, {21, 9}, {41, 17}},  // (255 * 64 + 32) >> 6
                      ConstantCase{CV_8UC3, 77, {8, 5}, {16, 10}}, ConstantCase{CV_16SC1, -1234, {13, 6}, {26, 11}},
                      ConstantCase{CV_16SC3, 32767, {6, 4}, {12, 8}}, ConstantCase{CV_16UC2, 65535, {5, 7}, {9, 14}},
                      ConstantCase{CV_32FC1, 0.375, {9, 9}, {18, 18}}, ConstantCase{CV_64FC3, -2.5, {4, 3}, {8, 6}}));

TEST(HdrV20PyrUp, OnePixelWideSourceGivesTwoEqualPixelsPerRow) {
    const cv::Mat src = randomPictureOfType(cv::Size(1, 6), CV_8UC3, 3);
    cv::Mat up;
    HDR_PyrUp_v20(src, up, cv::Size(2, 12));
    ASSERT_EQ(up.size(), cv::Size(2, 12));
    // Both output columns come from the single source column, so they must be equal in every row.
    for (int y = 0; y < up.rows; ++y) EXPECT_EQ(up.at<cv::Vec3b>(y, 0), up.at<cv::Vec3b>(y, 1)) << "row " << y;
}

TEST(HdrV20PyrUp, ThreeRowsIntoSevenCopiesRowFourIntoRowSix) {
    const cv::Mat src = randomPictureOfType(cv::Size(6, 3), CV_8UC1, 4);
    cv::Mat up;
    HDR_PyrUp_v20(src, up, cv::Size(12, 7));
    // The extra seventh row copies row 4, not its neighbour row 5.
    EXPECT_EQ(cv::norm(up.row(6), up.row(4), cv::NORM_INF), 0.0);
    EXPECT_GT(cv::norm(up.row(6), up.row(5), cv::NORM_INF), 0.0);
    // Seven rows: the first and last rows stay as computed.
    EXPECT_GT(spread(up.row(0)), 0.0);
    EXPECT_GT(spread(up.row(6)), 0.0);
}

struct PoleRowCase {
    int sourceRows, targetRows;
    bool uniform;
};
void PrintTo(const PoleRowCase& c, std::ostream* os) { *os << c.sourceRows << " rows into " << c.targetRows; }

class HdrV20PyrUpPoleRows : public ::testing::TestWithParam<PoleRowCase> {};

TEST_P(HdrV20PyrUpPoleRows, UniformFromNineRowsUp) {
    const PoleRowCase& c = GetParam();
    const cv::Mat src = randomPictureOfType(cv::Size(7, c.sourceRows), CV_16SC2, 10 + c.targetRows);
    cv::Mat up;
    HDR_PyrUp_v20(src, up, cv::Size(14, c.targetRows));
    // Only the first and last rows are checked: sources of 4 rows leave them uneven, while 5 rows
    // and up make them uniform.
    for (int y : {0, c.targetRows - 1}) {
        if (c.uniform)
            EXPECT_EQ(spread(up.row(y)), 0.0) << "row " << y;
        else
            EXPECT_GT(spread(up.row(y)), 0.0) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(HdrV20Heights, HdrV20PyrUpPoleRows,
                         ::testing::Values(PoleRowCase{4, 7, false}, PoleRowCase{4, 8, false}, PoleRowCase{5, 9, true},
                                           PoleRowCase{5, 10, true}, PoleRowCase{32, 63, true}));

TEST(HdrV20PyrUp, RowsAcrossThePoleAreTheNeighbourTurnedByHalfAWidth) {
    // A 4-pixel-wide source: the row above row 0 is row 1 turned by 2 pixels.
    // Expanding it equals expanding, away from the pole, the picture whose
    // rows are [row 1 turned, row 0, row 1].
    const cv::Mat src = randomPictureOfType(cv::Size(4, 3), CV_8UC1, 21);
    cv::Mat turned(3, 4, CV_8UC1);
    // Rotating row 1 by 2 of 4 pixels builds the row that the expansion takes from across the top
    // edge.
    for (int x = 0; x < 4; ++x) turned.at<uchar>(0, x) = src.at<uchar>(1, (x + 2) % 4);
    src.row(0).copyTo(turned.row(1));
    src.row(1).copyTo(turned.row(2));
    cv::Mat up, inner;
    HDR_PyrUp_v20(src, up, cv::Size(8, 6));
    HDR_PyrUp_v20(turned, inner, cv::Size(8, 6));
    // Row 2 of the inner picture's expansion sits at source row 0 with the turned row above it,
    // the same neighbourhood as row 0 of the direct expansion.
    EXPECT_EQ(cv::norm(up.row(0), inner.row(2), cv::NORM_INF), 0.0);
}

struct MisfitCase {
    const char* name;
    cv::Size target;
};
void PrintTo(const MisfitCase& c, std::ostream* os) { *os << c.name; }

class HdrV20PyrUpMisfit : public ::testing::TestWithParam<MisfitCase> {};

TEST_P(HdrV20PyrUpMisfit, RaisesTheAssertionCode) {
    const cv::Mat src = randomPictureOfType(cv::Size(10, 8), CV_8UC3, 5);
    cv::Mat up;
    try {
        HDR_PyrUp_v20(src, up, GetParam().target);
        ADD_FAILURE() << "no error";
    } catch (const cv::Exception& e) {
        // -215 is the value of StsAssert, and checking both pins the code as a number and as a
        // name.
        EXPECT_EQ(e.code, -215);
        EXPECT_EQ(e.code, cv::Error::StsAssert);
    }
}

// From a 10 x 8 source, targets two pixels too wide, narrow, high or low are all refused.
INSTANTIATE_TEST_SUITE_P(HdrV20Targets, HdrV20PyrUpMisfit,
                         ::testing::Values(MisfitCase{"two_wider", {22, 16}}, MisfitCase{"two_narrower", {18, 16}},
                                           MisfitCase{"two_higher", {20, 18}}, MisfitCase{"two_lower", {20, 14}}),
                         [](const ::testing::TestParamInfo<MisfitCase>& info) { return std::string(info.param.name); });

TEST(HdrV20PyrUp, TargetHoldingDataKeepsItsSizeAndMustFit) {
    const cv::Mat src = randomPictureOfType(cv::Size(10, 8), CV_16SC1, 6);
    cv::Mat kept(15, 19, CV_16SC1, cv::Scalar(0));
    const uchar* data = kept.data;
    // The non-empty 19 x 15 target keeps its size and buffer over the 20 x 16 asked for, and must
    // equal a fresh expansion to 19 x 15.
    HDR_PyrUp_v20(src, kept, cv::Size(20, 16));  // the target's own size, 2w - 1 by 2h - 1, is used
    EXPECT_EQ(kept.size(), cv::Size(19, 15));
    EXPECT_EQ(kept.data, data);
    cv::Mat expected;
    HDR_PyrUp_v20(src, expected, cv::Size(19, 15));
    EXPECT_EQ(cv::norm(kept, expected, cv::NORM_INF), 0.0);

    // A target of another type is refused rather than written past its end.
    cv::Mat bytes(16, 20, CV_8UC1, cv::Scalar(0));
    EXPECT_THROW(HDR_PyrUp_v20(src, bytes, cv::Size(20, 16)), cv::Exception);
}

}  // namespace
