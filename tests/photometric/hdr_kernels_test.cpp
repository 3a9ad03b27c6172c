/*
 * Checks HDR_buildPyramid and HDR_PyrUp against double-precision reductions and expansions written
 * straight from the 1-4-6-4-1 kernel, for every depth, several channel counts and odd shapes, at 1
 * and 8 threads. In these references, columns wrap around and rows reflect-101. Rows past the top
 * or bottom are read with their columns rotated by about half the width. Integer results are
 * rounded as castSum defines, and float results are compared within 1e-3. Further tests cover
 * constant pictures, level sizes, level-0 sharing and the exceptions thrown for bad input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "photometric/hdr_kernels.h"

namespace {

// The taps sum to 16, so a 2D reduction sums to 256 (shift 8). Expansion weights each output by 64
// in total (shift 6).
const int kKernel[5] = {1, 4, 6, 4, 1};

// This handles one reflection only: -1 maps to 1 and len maps to len - 2, and a length of 1 always
// gives 0.
int reflect101(int p, int len) {
    if (len == 1) return 0;
    if (p < 0) return -p;
    if (p >= len) return 2 * len - 2 - p;
    return p;
}
// Wraps negative positions too, for example wrap(-1, W) = W - 1 and wrap(-2, W) = W - 2.
int wrap(int p, int len) { return ((p % len) + len) % len; }

// The default branch reads CV_64F; the tests use no other remaining depth here.
double sample(const cv::Mat& m, int y, int x, int c) {
    const int cn = m.channels();
    switch (m.depth()) {
        case CV_8U:
            return m.ptr<uchar>(y)[x * cn + c];
        case CV_16S:
            return m.ptr<short>(y)[x * cn + c];
        case CV_16U:
            return m.ptr<ushort>(y)[x * cn + c];
        case CV_32F:
            return m.ptr<float>(y)[x * cn + c];
        default:
            return m.ptr<double>(y)[x * cn + c];
    }
}

/* Division of a kernel sum by 2^shift as the depth defines it. */
double castSum(double v, int depth, int shift) {
    // For integer depths it adds half and shifts right arithmetically, which floors. So 300 with
    // shift 8 gives (300 + 128) >> 8 = 1, and -300 gives -172 >> 8 = -1.
    if (depth == CV_32F || depth == CV_64F) return v / (1 << shift);
    const long long s = static_cast<long long>(v);
    return static_cast<double>((s + (1 << (shift - 1))) >> shift);
}

/* Reduction written out from the kernel's definition: wrapped 5-tap rows,
 * rows beyond the poles stored turned by (w' + 1) / 2. */
cv::Mat referenceReduce(const cv::Mat& src) {
    const int W = src.cols, H = src.rows, cn = src.channels();
    // Output is rounded up, so 125 x 63 becomes 63 x 32.
    const int dw = (W + 1) / 2, dh = (H + 1) / 2;
    auto row = [&](int sy) {
        std::vector<double> out(dw * cn);
        const int ry = reflect101(sy, H);
        const int s = (dw + 1) / 2;
        for (int X = 0; X < dw; ++X) {
            int pos = X;
            // For dw = 5, s = 3: X = 0 and 1 go to 3 and 4, X = 2 stays at 2, and X = 3 and 4 go
            // to 0 and 1. For even dw this is a plain rotation by dw / 2. Each slot is written
            // exactly once.
            if (sy < 0 || sy >= H) pos = X < dw - s ? X + s : (X < s ? X : X - s);
            for (int c = 0; c < cn; ++c) {
                double v = 0;
                // Column 2X + k - 2 wraps, so X = 0 reads columns W - 2, W - 1, 0, 1 and 2.
                for (int k = 0; k < 5; ++k) v += kKernel[k] * sample(src, ry, wrap(2 * X + k - 2, W), c);
                out[pos * cn + c] = v;
            }
        }
        return out;
    };
    // A double destination keeps castSum's rounded integers exact for comparison.
    cv::Mat dst(dh, dw, CV_64FC(cn));
    for (int y = 0; y < dh; ++y) {
        std::vector<std::vector<double>> rows;
        // Output row y combines source rows 2y - 2 to 2y + 2, each reflected or rotated by row().
        for (int j = 0; j < 5; ++j) rows.push_back(row(2 * y - 2 + j));
        for (int i = 0; i < dw * cn; ++i) {
            double v = 0;
            for (int j = 0; j < 5; ++j) v += kKernel[j] * rows[j][i];
            dst.ptr<double>(y)[i] = castSum(v, src.depth(), 8);
        }
    }
    return dst;
}

/* Expansion written out from the kernel's definition (source width >= 4). */
cv::Mat referenceExpand(const cv::Mat& src, cv::Size dsize) {
    const int w = src.cols, h = src.rows, cn = src.channels();
    const int dw = dsize.width, dh = dsize.height;
    auto row = [&](int sy) {
        // There is one spare slot because 2w can exceed dw by one, for example w = 63 with dw =
        // 125.
        std::vector<double> R((dw + 1) * cn, 0.0);
        // In the doubled grid, sy = -1 reads row 1 and sy = h reads row h - 1.
        const int ry = reflect101(2 * sy, 2 * h) / 2;
        const bool pole = sy < 0 || sy >= h;
        const int s = (w + 1) / 2;
        // Pole indices past the end fold back by 2s, clamped at 0. With w = 4, s = 2, X = 1 reads
        // 2, 3 and 0, the same rotation by s as the end cases.
        auto at = [&](int i) { return i >= w ? std::max(i - 2 * s, 0) : i; };
        for (int X = 0; X < w; ++X) {
            int l = wrap(X - 1, w), m = X, r = wrap(X + 1, w);
            if (pole) {
                if (X == 0) {
                    l = w - 1 - s;
                    m = s;
                    r = s + 1;
                } else if (X == w - 1) {
                    l = w - 2 - s;
                    m = w - 1 - s;
                    r = s;
                } else {
                    l = at(X - 1 + s);
                    m = at(X + s);
                    r = at(X + 1 + s);
                }
            }
            for (int c = 0; c < cn; ++c) {
                // Even columns take l + 6m + r, and odd columns 4(m + r), so each sums to 8 times
                // the source.
                R[2 * X * cn + c] = sample(src, ry, l, c) + 6 * sample(src, ry, m, c) + sample(src, ry, r, c);
                R[(2 * X + 1) * cn + c] = 4 * (sample(src, ry, m, c) + sample(src, ry, r, c));
            }
        }
        // When dw = 2w + 1, the extra last column repeats the last odd column: with w = 4, column
        // 8 copies column 7.
        if (dw > 2 * w)
            for (int c = 0; c < cn; ++c) R[(dw - 1) * cn + c] = R[(2 * (w - 1) + 1) * cn + c];
        return R;
    };
    cv::Mat dst(dh, dw, CV_64FC(cn), cv::Scalar::all(0));
    for (int y = 0; y < h; ++y) {
        const std::vector<double> r0 = row(y - 1), r1 = row(y), r2 = row(y + 1);
        // Clamping folds the last odd row onto dh - 1 when dh < 2h. Because the even row is
        // written afterwards, the even value wins there.
        double* odd = dst.ptr<double>(std::min(2 * y + 1, dh - 1));
        double* even = dst.ptr<double>(2 * y);
        for (int i = 0; i < dw * cn; ++i) odd[i] = castSum(4 * (r1[i] + r2[i]), src.depth(), 6);
        for (int i = 0; i < dw * cn; ++i) even[i] = castSum(r0[i] + 6 * r1[i] + r2[i], src.depth(), 6);
    }
    // When dh = 2h + 1 the extra row copies row 2h - 2: with h = 3, row 6 equals row 4.
    if (dh > 2 * h) dst.row(2 * h - 2).copyTo(dst.row(2 * h));
    // Above 8 rows, the first and last rows are filled with their first pixel, so they become
    // uniform.
    if (dh > 8)
        for (int y : {0, dh - 1})
            for (int x = 1; x < dw; ++x)
                for (int c = 0; c < cn; ++c) dst.ptr<double>(y)[x * cn + c] = dst.ptr<double>(y)[c];
    return dst;
}

cv::Mat randomMat(cv::Size size, int type, uint64_t seed) {
    cv::Mat m(size, type);
    const int depth = CV_MAT_DEPTH(type);
    // 16S values span ±3000 and other non-8-bit depths 0 to 3000. Even multiplied by 256, the sums
    // stay far inside int and exact in float.
    const double lo = depth == CV_16S ? -3000 : 0, hi = depth == CV_8U ? 256 : 3000;
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, lo, hi);
    return m;
}

void expectMatches(const cv::Mat& actual, const cv::Mat& reference) {
    ASSERT_EQ(actual.size(), reference.size());
    cv::Mat a;
    actual.convertTo(a, CV_64F);
    // Integer depths must match exactly; float depths may differ by 1e-3. reshape(1) makes the
    // norm compare every channel.
    const double tolerance = actual.depth() >= CV_32F ? 1e-3 : 0.0;
    EXPECT_LE(cv::norm(a.reshape(1), reference.reshape(1), cv::NORM_INF), tolerance);
}

struct ShapeCase {
    int w, h, cn, depth;
};
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.w << "x" << c.h << "x" << c.cn << " depth " << c.depth; }

class HdrReduction : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(HdrReduction, MatchesTheKernelDefinitionWithAnyStripes) {
    const ShapeCase& c = GetParam();
    cv::Mat src = randomMat(cv::Size(c.w, c.h), CV_MAKETYPE(c.depth, c.cn), c.w * 31 + c.h);
    const cv::Mat reference = referenceReduce(src);
    for (int threads : {1, 8}) {
        const int saved = cv::getNumThreads();
        cv::setNumThreads(threads);
        std::vector<cv::Mat> pyr;
        // Thread counts 1 and 8 split the work into different stripes, and the reduction must
        // match the reference either way. The saved count is restored before any assertion can
        // return.
        HDR_buildPyramid(src, pyr, 1);
        cv::setNumThreads(saved);
        ASSERT_EQ(pyr.size(), 2u);
        EXPECT_EQ(pyr[1].type(), src.type());
        expectMatches(pyr[1], reference);
    }
}

// The shapes cover odd sizes (125 -> 63), heights of 1 and 3, and widths of 8 and 9, at each
// depth.
INSTANTIATE_TEST_SUITE_P(Shapes, HdrReduction,
                         ::testing::Values(ShapeCase{125, 63, 1, CV_8U}, ShapeCase{64, 32, 3, CV_8U},
                                           ShapeCase{17, 9, 2, CV_16S}, ShapeCase{33, 20, 1, CV_16U},
                                           ShapeCase{40, 24, 3, CV_32F}, ShapeCase{10, 9, 1, CV_64F},
                                           ShapeCase{8, 3, 1, CV_8U}, ShapeCase{9, 1, 1, CV_16S}));

struct ExpandCase {
    int w, h, dw, dh, cn, depth;
};
void PrintTo(const ExpandCase& c, std::ostream* os) {
    *os << c.w << "x" << c.h << " to " << c.dw << "x" << c.dh << "x" << c.cn << " depth " << c.depth;
}

class HdrExpansion : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(HdrExpansion, MatchesTheKernelDefinitionWithAnyStripes) {
    const ExpandCase& c = GetParam();
    const cv::Mat src = randomMat(cv::Size(c.w, c.h), CV_MAKETYPE(c.depth, c.cn), c.w * 17 + c.dh);
    const cv::Mat reference = referenceExpand(src, cv::Size(c.dw, c.dh));
    for (int threads : {1, 8}) {
        const int saved = cv::getNumThreads();
        cv::setNumThreads(threads);
        cv::Mat dst;
        HDR_PyrUp(src, dst, cv::Size(c.dw, c.dh));
        cv::setNumThreads(saved);
        EXPECT_EQ(dst.type(), src.type());
        expectMatches(dst, reference);
    }
}

// Destinations are 2w - 1, 2w or 2w + 1 wide and similarly high, which exercises the spare column,
// the spare row and the folded odd row.
INSTANTIATE_TEST_SUITE_P(Shapes, HdrExpansion,
                         ::testing::Values(ExpandCase{63, 32, 125, 63, 1, CV_8U}, ExpandCase{4, 3, 9, 7, 1, CV_8U},
                                           ExpandCase{16, 5, 32, 10, 3, CV_16S}, ExpandCase{7, 9, 13, 18, 2, CV_16U},
                                           ExpandCase{6, 4, 12, 8, 1, CV_32F}, ExpandCase{5, 5, 11, 9, 1, CV_64F},
                                           ExpandCase{8, 6, 16, 12, 1, CV_16S}));

TEST(HdrExpansionRows, ExtraRowAndColumnAndPoleRows) {
    const cv::Mat src = randomMat(cv::Size(4, 3), CV_8UC1, 5);
    cv::Mat dst;
    HDR_PyrUp(src, dst, cv::Size(9, 7));
    // 4 x 3 to 9 x 7 uses both extras, and with only 7 rows the first row keeps its variation.
    EXPECT_EQ(cv::norm(dst.row(6), dst.row(4), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(dst.col(8), dst.col(7), cv::NORM_INF), 0.0);
    cv::Mat first = dst.row(0);
    EXPECT_GT(cv::norm(first, cv::Mat(first.size(), first.type(), cv::Scalar(first.at<uchar>(0))), cv::NORM_INF), 0);

    // 8 destination rows keep their first and last rows; from 9 up they are uniform.
    const cv::Mat src4 = randomMat(cv::Size(6, 4), CV_8UC1, 6);
    cv::Mat eight, nine;
    HDR_PyrUp(src4, eight, cv::Size(12, 8));
    double mn, mx;
    cv::minMaxLoc(eight.row(0), &mn, &mx);
    EXPECT_LT(mn, mx);
    const cv::Mat src5 = randomMat(cv::Size(6, 5), CV_8UC1, 7);
    HDR_PyrUp(src5, nine, cv::Size(12, 9));
    for (int y : {0, 8}) {
        cv::minMaxLoc(nine.row(y), &mn, &mx);
        EXPECT_EQ(mn, mx) << "row " << y;
    }
}

TEST(HdrKernels, ConstantPicturesStayConstant) {
    for (int type : {CV_8UC1, CV_8UC3, CV_16SC1, CV_16UC2, CV_32FC1, CV_64FC3}) {
        const double value = CV_MAT_DEPTH(type) == CV_16S ? -1234 : 255;
        cv::Mat src(37, 70, type, cv::Scalar::all(value));
        std::vector<cv::Mat> pyr;
        HDR_buildPyramid(src, pyr, 3);
        ASSERT_EQ(pyr.size(), 4u);
        // 70 x 37 halves, rounding up, to 35 x 19, 18 x 10 and then 9 x 5. Rounding keeps
        // constants exact: for -1234 at 16S, (-315904 + 128) >> 8 = -1234.
        EXPECT_EQ(pyr[3].size(), cv::Size(9, 5));
        cv::Mat up;
        HDR_PyrUp(pyr[1], up, src.size());
        for (const cv::Mat& m : {pyr[1], pyr[2], pyr[3], up}) {
            cv::Mat diff;
            cv::absdiff(m, cv::Scalar::all(value), diff);
            EXPECT_LE(cv::norm(diff.reshape(1), cv::NORM_INF), 1e-9) << "type " << type;
        }
    }
}

TEST(HdrKernels, PyramidSizesAndSharing) {
    cv::Mat src(4000, 8000, CV_8UC1, cv::Scalar(3));
    std::vector<cv::Mat> pyr;
    HDR_buildPyramid(src, pyr, 1);
    EXPECT_EQ(pyr[1].size(), cv::Size(4000, 2000));
    HDR_buildPyramid(src, pyr, 0);
    ASSERT_EQ(pyr.size(), 1u);
    // Depth 0 returns the source itself as level 0, sharing its data without a copy.
    EXPECT_EQ(pyr[0].data, src.data);
    cv::Mat small(63, 125, CV_8UC1, cv::Scalar(1));
    HDR_buildPyramid(small, pyr, 1);
    EXPECT_EQ(pyr[1].size(), cv::Size(63, 32));

    cv::Mat odd(10, 10, CV_8SC1, cv::Scalar(1));  // unsupported depth: level 0 only
    // The vector still gets depth + 1 entries, but with CV_8S only level 0 is filled.
    HDR_buildPyramid(odd, pyr, 2);
    ASSERT_EQ(pyr.size(), 3u);
    EXPECT_TRUE(pyr[1].empty());
}

TEST(HdrKernels, ExpansionIntoMisfittingDestinationThrows) {
    const cv::Mat src(8, 8, CV_16SC1, cv::Scalar(0));
    // The requested size is consistent with this destination, but 20 x 10 does not fit twice an 8
    // x 8 source, so the call throws.
    cv::Mat dst(10, 20, CV_16SC1);
    EXPECT_THROW(HDR_PyrUp(src, dst, cv::Size(20, 10)), cv::Exception);
    cv::Mat wrongType(16, 16, CV_8UC1);
    EXPECT_THROW(HDR_PyrUp(src, wrongType, cv::Size(16, 16)), cv::Exception);
    cv::Mat empty;
    std::vector<cv::Mat> pyr;
    EXPECT_THROW(HDR_buildPyramid(empty, pyr, 1), cv::Exception);
}

}  // namespace
