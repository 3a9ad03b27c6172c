// Fixed-point pyramid blending of YUV frames: kernels, masks, REDUCE and
// EXPAND against OpenCV's pyramids, blend quality across a seam band, and
// the colour normalisation.
#include "blending/frame_pyramid_blend.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "frame_fixtures.h"

using namespace frametest;

namespace {

// Wraps releaseMasks so that every mask set built in a test is released on any exit, including a
// failed ASSERT that returns early.
struct MaskDeleter {
    void operator()(blendmask_t* m) const { releaseMasks(m); }
};
using MasksPtr = std::unique_ptr<blendmask_t, MaskDeleter>;
// Same ownership for pyramids: releasePyamidFrames runs when the PyramidPtr leaves scope.
struct PyramidDeleter {
    void operator()(pyamid_t* p) const { releasePyamidFrames(p); }
};
using PyramidPtr = std::unique_ptr<pyamid_t, PyramidDeleter>;

// Copies one mask row as ints, reading the levels as row-major with a stride equal to the width;
// for width 96 and y = 2 it reads data[192] up to data[288].
std::vector<int> row(const mastfrm_t* m, int y) {
    return std::vector<int>(m->data + y * m->width, m->data + (y + 1) * m->width);
}

// ---- Kernels ----

struct KernelCase {
    // Becomes the suffix of the generated test name through the lambda given to
    // INSTANTIATE_TEST_SUITE_P.
    std::string name;
    // The value handed to generateKernal to build the five double taps.
    double a;
    // The expected fixed-point taps, whose sum is 256 in every case.
    std::array<int, 5> bytes;
};

// Runs the same check once for each KernelCase row.
class FrameBlendKernels : public ::testing::TestWithParam<KernelCase> {};

TEST_P(FrameBlendKernels, FixedPointCoefficientsSumTo256) {
    double kernel[5];
    uint8_t bytes[5];
    // fixedPointCoeff returns the sum of the bytes it wrote; every case expects 256, whether or
    // not plain rounding already reached it.
    EXPECT_EQ(fixedPointCoeff(generateKernal(kernel, GetParam().a), bytes, 5, 256), 256);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bytes[i], GetParam().bytes[i]) << "tap " << i;
}

// With a = 0.3 the rounded bytes 26, 64, 77, 64, 26 would sum to 257, so the table expects 25
// first; with a = 0.2 the bytes 38, 64, 51, 64, 38 sum to 255, so the middle is raised to 52.
INSTANTIATE_TEST_SUITE_P(FrameBlendKernelTable, FrameBlendKernels,
                         ::testing::Values(KernelCase{"StitcherKernelNeedsNoCorrection", 0.375, {16, 64, 96, 64, 16}},
                                           KernelCase{"RoundedSum257LowersTheFirstTap", 0.3, {25, 64, 77, 64, 26}},
                                           KernelCase{"RoundedSum255RaisesTheMiddleTap", 0.2, {38, 64, 52, 64, 38}}),
                         [](const auto& info) { return info.param.name; });

TEST(FrameBlendMaskKernel, ThirtyOneTapsOfSigma15SumTo256AsRounded) {
    double kernel[31];
    // The return value is the number of taps written.
    ASSERT_EQ(generateGaussianKernal1D(kernel, 31, 15.0), 31);
    const int expected[31] = {6,  6,  7,  7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10,
                              10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 7, 7, 7,  6,  6};
    int roundedSum = 0;
    for (int i = 0; i < 31; ++i) {
        // 2 × 15² = 450, so this is the unnormalised Gaussian; dividing both sides by the centre
        // tap removes whatever scale the kernel was normalised to.
        const double reference = std::exp(-(i - 15.0) * (i - 15.0) / 450.0);
        EXPECT_GT(kernel[i], 0.0);
        EXPECT_NEAR(kernel[i] / kernel[15], reference, 1e-12);
        // Half-up rounding of each tap times 256; a total of exactly 256 means no byte has to be
        // corrected afterwards.
        roundedSum += static_cast<int>(kernel[i] * 256 + 0.5);
    }
    EXPECT_EQ(roundedSum, 256);
    uint8_t bytes[31];
    // The conversion must therefore give the plain rounded bytes listed in expected.
    EXPECT_EQ(fixedPointCoeff(kernel, bytes, 31, 256), 256);
    for (int i = 0; i < 31; ++i) EXPECT_EQ(bytes[i], expected[i]) << "tap " << i;
}

TEST(FrameBlendMaskKernel, KernelNotSummingTo256GivesNoMasksAndTheProcessGoesOn) {
    // 1/201 × 256 ≈ 1.27 rounds to 1 for each tap, and the sum stays 201 rather than being
    // corrected to 256.
    std::vector<double> box(201, 1.0 / 201);  // 201 bytes of 1: a sum of 201
    uint8_t bytes[201];
    EXPECT_EQ(fixedPointCoeff(box.data(), bytes, 201, 256), 201);
    // One split column per row: 16 rows, each split at column 24.
    const std::vector<int> splits(16, 24);
    // Width 48, height 16, two levels: a kernel whose bytes do not sum to 256 gives a null mask
    // set instead of a failure that stops the test.
    EXPECT_EQ(generateMasksSmoothedBy(box.data(), 201, 48, 16, splits.data(), 2), nullptr);
    // A kernel that sums to 256 through the same entry builds masks.
    double gauss[31];
    generateGaussianKernal1D(gauss, 31, 15.0);
    // The same call with the Gaussian taps succeeds, so the null above comes from the kernel sum
    // alone.
    MasksPtr masks(generateMasksSmoothedBy(gauss, 31, 48, 16, splits.data(), 2));
    EXPECT_NE(masks, nullptr);
}

// ---- Masks and sizes ----

// The hard split smoothed by the 31 mask bytes with repeated ends, as an
// independent computation.
std::vector<int> smoothedSplitRow(int width, int split) {
    // The same bytes that the 31-tap Gaussian kernel is expected to produce.
    const int taps[31] = {6,  6,  7,  7, 7, 8, 8, 8, 9, 9, 9, 9, 10, 10, 10, 10,
                          10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 7, 7, 7,  6,  6};
    std::vector<int> out(width);
    for (int x = 0; x < width; ++x) {
        // Starting at 128 makes the final >> 8 round to nearest.
        int sum = 128;
        for (int k = 0; k < 31; ++k) {
            // Indices outside the row are clamped to column 0 or width − 1, so the end values
            // repeat.
            const int at = std::min(std::max(x - 15 + k, 0), width - 1);
            // Columns left of the split give the first picture full weight 128, the rest 0.
            sum += taps[k] * (at < split ? 128 : 0);
        }
        // At x = split the taps 0 .. 14 fall left of it: they sum to 123, and (128 + 123 × 128) >>
        // 8 = 62; at split − 1 one more tap of 10 gives (128 + 133 × 128) >> 8 = 67.
        out[x] = sum >> 8;
    }
    return out;
}

TEST(FrameBlendMasks, LevelZeroIsTheSmoothedSplit) {
    const int split = 40;
    // Arguments as used here: width 96, height 6, the split column, and one level.
    MasksPtr masks(generateMasks(96, 6, split, 1));
    ASSERT_NE(masks, nullptr);
    const mastfrm_t* first = masks->firstLevels[0];
    const mastfrm_t* second = masks->secondLevels[0];
    for (int y = 0; y < 6; ++y) {
        const std::vector<int> r = row(first, y);
        EXPECT_EQ(r, smoothedSplitRow(96, split));
        // From split − 16 leftwards the whole 31-column window lies left of the split, so all 256
        // of the tap weight gives 128.
        for (int x = 0; x <= split - 16; ++x) EXPECT_EQ(r[x], 128) << x;
        EXPECT_EQ(r[split - 1], 67);
        EXPECT_EQ(r[split], 62);
        // From split + 15 on, the window starts at the split, so nothing is taken from the first
        // picture.
        for (int x = split + 15; x < 96; ++x) EXPECT_EQ(r[x], 0) << x;
        // Just inside both window edges the weight is not yet saturated, which pins the band to
        // the 31 taps.
        EXPECT_LT(r[split + 14], 128);
        EXPECT_GT(r[split - 15], 0);
        // The second mask is the complement, so at each pixel the two weights sum to 128.
        for (int x = 0; x < 96; ++x) EXPECT_EQ(second->data[y * 96 + x], 128 - r[x]);
    }
}

TEST(FrameBlendMasks, LevelsHalveAndEveryLevelCrossesOverAtTheSplit) {
    // Three levels of a 48 × 1080 band split at column 24.
    MasksPtr masks(generateMasks(48, 1080, 24, 3));
    ASSERT_NE(masks, nullptr);
    const int sizes[3][2] = {{48, 1080}, {24, 540}, {12, 270}};
    // Walks the levels both through the next links and through the firstLevels array, and checks
    // that the two agree.
    const mastfrm_t* m = masks->first;
    for (int k = 0; k < 3; ++k, m = m->next) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(masks->firstLevels[k], m);
        EXPECT_EQ(m->width, sizes[k][0]);
        EXPECT_EQ(m->height, sizes[k][1]);
        EXPECT_EQ(masks->secondLevels[k]->width, sizes[k][0]);
        const std::vector<int> r = row(m, m->height / 2);
        // In every level the left end favours the first picture (above 96 of 128) and the right
        // end the second.
        EXPECT_GT(r.front(), 96) << "level " << k;
        EXPECT_LT(r.back(), 32) << "level " << k;
        for (int x = 0; x < m->width; ++x) EXPECT_LE(r[x], 128);
    }
    // The list holds exactly three levels.
    EXPECT_EQ(m, nullptr);
    // 48 → 24 → 12 → 6 columns: a request for four levels gives null.
    EXPECT_EQ(MasksPtr(generateMasks(48, 1080, 24, 4)), nullptr) << "a fourth level of 6 columns cannot be scaled";
}

// Each level is (n + 1) >> 1 of the one before: 25 → 13 → 7 and 13 → 7 → 4.
TEST(FrameBlendMasks, PyramidLevelsHalveRoundingUp) {
    PyramidPtr band(allocPyamidFrames(48, 1080, 3));
    ASSERT_NE(band, nullptr);
    PyramidPtr odd(allocPyamidFrames(25, 13, 3));
    ASSERT_NE(odd, nullptr);
    const int expected[2][3][2] = {{{48, 1080}, {24, 540}, {12, 270}}, {{25, 13}, {13, 7}, {7, 4}}};
    const pyamid_t* pyramids[2] = {band.get(), odd.get()};
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(pyramids[p]->levelCount, 3);
        const frame_t* f = pyramids[p]->first;
        for (int k = 0; k < 3; ++k, f = f->next) {
            ASSERT_EQ(f, pyramids[p]->level[k]);
            EXPECT_EQ(f->width, expected[p][k][0]);
            EXPECT_EQ(f->height, expected[p][k][1]);
            // Luma starts at 0 and chroma at 128, so untouched samples are recognisable.
            EXPECT_EQ(f->Y[0], 0);
            EXPECT_EQ(f->U[0], 128) << "levels start cleared";
        }
        EXPECT_EQ(f, nullptr);
    }
    // A zero width or a zero level count gives null.
    EXPECT_EQ(allocPyamidFrames(0, 10, 2), nullptr);
    EXPECT_EQ(allocPyamidFrames(10, 10, 0), nullptr);
}

// ---- Sample arithmetic ----

TEST(FrameBlendSamples, SignedBlendClampsToTheByteRange) {
    struct Case {
        int base, laplacian, expected;
    };
    for (const Case& c : {Case{250, 20, 255}, Case{5, -20, 0}, Case{100, -20, 80}, Case{100, 27, 127}}) {
        uint8_t dst = static_cast<uint8_t>(c.base);
        // The signed Laplacian is passed as the bit pattern of an int8_t stored in a uint8_t.
        const uint8_t lap = static_cast<uint8_t>(static_cast<int8_t>(c.laplacian));
        // Weight 128 takes the first Laplacian entirely and 0 takes none of the second.
        const uint8_t full = 128, none = 0;
        // Each expected value is base plus Laplacian clamped to 0 .. 255: 250 + 20 gives 255, 5 −
        // 20 gives 0.
        blend_s(&dst, &lap, &lap, 1, 1, 1, 1, 1, &full, &none, 1, 1);
        EXPECT_EQ(dst, c.expected) << c.base << " + " << c.laplacian;
    }
    // These three cases put the rounding at half of 128: 64 becomes 1, −64 becomes −1 and 63
    // becomes 0.
    EXPECT_EQ(blend_pix_s(64), 1);
    EXPECT_EQ(blend_pix_s(-64), -1);
    EXPECT_EQ(blend_pix_s(63), 0);
}

TEST(FrameBlendSamples, MeansAndNormalisation) {
    const uint8_t lowBlock[3] = {0, 0, 1}, highBlock[3] = {1, 1, 0};
    // Means round to nearest: {0, 0, 1} averages 1/3 and gives 0, {1, 1, 0} averages 2/3 and gives
    // 1.
    EXPECT_EQ(getAvgYuv(lowBlock, 3, 1, 3), 0);
    EXPECT_EQ(getAvgYuv(highBlock, 3, 1, 3), 1);
    // A zero width or a zero height yields 0 instead of dividing by an empty area.
    EXPECT_EQ(getAvgYuv(lowBlock, 0, 1, 3), 0) << "an empty block has mean 0, no division by zero";
    EXPECT_EQ(getAvgYuv(lowBlock, 3, 0, 3), 0);

    uint8_t block[4] = {100, 0, 255, 120};
    // An offset of 0 leaves every sample as it was.
    normalize(0, 100, block, 4, 1, 4);
    EXPECT_EQ(std::vector<int>(block, block + 4), (std::vector<int>{100, 0, 255, 120}));
    // The shift is (|offset| × w + 128) >> 8, where w is 256 plus the sample's distance from 100
    // when it lies against the direction of the move and minus that distance when it lies with it:
    // 120 lowered uses 276 and loses 11, 0 lowered uses 156 and loses 6.
    normalize(10, 100, block, 4, 1, 4);
    EXPECT_EQ(block[0], 90);
    EXPECT_EQ(block[1], 0) << "0 - 6 clamps to 0";
    EXPECT_EQ(block[3], 120 - ((10 * 276 + 128) >> 8));
    uint8_t darker[2] = {100, 200};
    // A negative offset raises the samples: 100 gains the full 10, while 200, above 100 and so on
    // the side of the move, uses w = 156 and gains 6.
    normalize(-10, 100, darker, 2, 1, 2);
    EXPECT_EQ(darker[0], 110);
    EXPECT_EQ(darker[1], 200 + ((10 * 156 + 128) >> 8));
}

TEST(FrameBlendSamples, NormalColorPullsRegionsToTheirCommonMean) {
    FramePtr dark = flatFrame(16, 8, 80, 120, 130);
    FramePtr bright = flatFrame(16, 8, 120, 140, 130);
    // Value-initialised so that the mean fields start at zero before normalColor fills them.
    colorNormalRegion_t request{};
    request.count = 2;
    // A first field of 16 covers the 16-column pictures; 17, used below, is refused.
    request.regions[0] = {16, 0, 0, 0, 0};
    request.regions[1] = {16, 0, 0, 0, 0};
    request.pictures[0] = dark.get();
    request.pictures[1] = bright.get();
    // Returns 0 and records each region's own means before the pictures are changed.
    ASSERT_EQ(normalColor(&request), 0);
    EXPECT_EQ(request.regions[0].meanY, 80);
    EXPECT_EQ(request.regions[1].meanU, 140);
    // Each region moved by its deviation from the common mean 100 (130 for U).
    EXPECT_EQ(dark->Y[0], 80 + ((20 * 276 + 128) >> 8));
    EXPECT_EQ(bright->Y[0], 120 - ((20 * 276 + 128) >> 8));
    EXPECT_EQ(dark->U[0], 120 + ((10 * 266 + 128) >> 8));
    EXPECT_EQ(dark->V[0], 130) << "equal means stay";

    // Records a pixel so the test can show that the refused request below writes nothing.
    const int darkBefore = dark->Y[0];
    request.count = 0;
    // An empty request succeeds as a no-op.
    EXPECT_EQ(normalColor(&request), 0);
    request.count = 1;
    request.regions[0] = {17, 0, 0, 0, 0};
    // A region that does not fit its picture gives −1 and leaves the picture unchanged.
    EXPECT_EQ(normalColor(&request), -1) << "a region past the picture's edge";
    EXPECT_EQ(dark->Y[0], darkBefore);
}

// ---- REDUCE and EXPAND against OpenCV ----

TEST(FrameBlendPyramid, ReduceAndExpandMatchOpenCvInside) {
    FramePtr picture = smoothFrame(64, 48, 11);
    PyramidPtr gauss(allocPyamidFrames(64, 48, 2));
    uint8_t coeff[5];
    // Fills the five fixed-point REDUCE/EXPAND taps and reports success.
    ASSERT_TRUE(standardFixedKernel(coeff));
    // Builds a two-level Gaussian pyramid of the picture in the preallocated levels.
    ASSERT_EQ(generateGaussPyramid(picture.get(), gauss.get(), coeff, 2), 0);
    cv::Mat down, up;
    cv::pyrDown(lumaOf(picture.get()), down);
    // cv::pyrDown handles edges in its own way, so only the inner 28 × 20 of the 32 × 24 level is
    // compared, allowing 1 for fixed-point rounding.
    const cv::Rect inside(2, 2, 28, 20);
    EXPECT_LE(cv::norm(lumaOf(gauss->level[1])(inside), down(inside), cv::NORM_INF), 1);
    cv::pyrDown(cbOf(picture.get()), down);
    // The 32 × 24 chroma planes reduce to 16 × 12, so here the margin is one sample.
    EXPECT_LE(cv::norm(cbOf(gauss->level[1])(cv::Rect(1, 1, 14, 10)), down(cv::Rect(1, 1, 14, 10)), cv::NORM_INF), 1);

    FramePtr expanded(allocframe(64, 48, 1));
    // EXPAND of level 1 back to full size, compared with pyrUp inside a two-sample margin.
    ASSERT_EQ(expandFrame(expanded.get(), gauss->level[1], coeff), 0);
    cv::pyrUp(lumaOf(gauss->level[1]), up, cv::Size(64, 48));
    EXPECT_LE(cv::norm(lumaOf(expanded.get())(cv::Rect(2, 2, 60, 44)), up(cv::Rect(2, 2, 60, 44)), cv::NORM_INF), 1);
}

// A mask set that takes the first picture everywhere (levels of the halving
// sizes, made directly, so sizes the scaler refuses can be used).
struct AllFirstMasks {
    // Builds the levels at the same (n + 1) >> 1 sizes as the pyramids, without going through
    // generateMasks and its size limits.
    AllFirstMasks(int width, int height, int levels) : firstLevels(levels), secondLevels(levels) {
        for (int k = 0; k < levels; ++k, width = (width + 1) >> 1, height = (height + 1) >> 1) {
            // A split at the right edge gives the first picture weight 128 in every column; a
            // split at 0 gives the second picture none.
            firstLevels[k] = generateMaskFrm(width, height, width, 1);
            secondLevels[k] = generateMaskFrm(width, height, 0, 1);
            // Links each level to the next, so the set can be walked either as a list or through
            // the arrays.
            if (k > 0) firstLevels[k - 1]->next = firstLevels[k], secondLevels[k - 1]->next = secondLevels[k];
        }
        // The record points into the two vectors' storage, so it is valid only while this object
        // exists.
        record = {firstLevels[0], secondLevels[0], firstLevels.data(), secondLevels.data(), levels};
    }
    ~AllFirstMasks() {
        // Each level is freed here one by one; no MasksPtr owns this set.
        for (mastfrm_t* m : firstLevels) std::free(m);
        for (mastfrm_t* m : secondLevels) std::free(m);
    }
    std::vector<mastfrm_t*> firstLevels, secondLevels;
    blendmask_t record;
};

TEST(FrameBlendPyramid, OddSizesCollapseBackToThePicture) {
    // 26 and 27 columns put 13 chroma columns over 6 and over 7 coarse ones.
    for (int width : {25, 26, 27}) {
        for (int height : {13, 14}) {
            // A different seed for each size, so no two cases share a picture.
            FramePtr picture = smoothFrame(width, height, width * height);
            PyramidPtr gauss(allocPyamidFrames(width, height, 3));
            // The Laplacian pyramid has one level fewer than the Gaussian one; the coarsest
            // Gaussian level serves as its top.
            PyramidPtr lap(allocPyamidFrames(width, height, 2));
            PyramidPtr out(allocPyamidFrames(width, height, 3));
            uint8_t coeff[5];
            standardFixedKernel(coeff);
            ASSERT_EQ(generateGaussPyramid(picture.get(), gauss.get(), coeff, 3), 0);
            ASSERT_EQ(generateLaplasPyramid(gauss.get(), lap.get(), coeff), 0);
            // Four mask levels for three pyramid levels: the half-size chroma of the top level
            // uses the next mask level down.
            AllFirstMasks masks(width, height, 4);
            // With all weight on the first input, reconstruction is just collapsing its own
            // Laplacian pyramid, which must give back the picture exactly, not merely within
            // rounding.
            ASSERT_EQ(
                pyamidPicReconstruct(out.get(), lap.get(), lap.get(), gauss.get(), gauss.get(), &masks.record, coeff),
                0);
            EXPECT_TRUE(samePlanes(out->first, picture.get())) << width << " x " << height;
        }
    }
}

TEST(FrameBlendPyramid, MismatchedPyramidsAndMasksAreRefused) {
    PyramidPtr gauss(allocPyamidFrames(48, 32, 2));
    PyramidPtr lap(allocPyamidFrames(48, 32, 1));
    PyramidPtr other(allocPyamidFrames(40, 32, 2));
    uint8_t coeff[5];
    standardFixedKernel(coeff);
    FramePtr picture = smoothFrame(40, 32, 3);
    // A 40-column source does not fit a pyramid built for 48.
    EXPECT_EQ(generateGaussPyramid(picture.get(), gauss.get(), coeff, 2), -1) << "source of another size";
    // The pyramid was allocated with two levels, so asking for three fails.
    EXPECT_EQ(generateGaussPyramid(smoothFrame(48, 32, 3).get(), gauss.get(), coeff, 3), -1)
        << "more levels than built";
    // Gaussian and Laplacian pyramids of different widths are refused.
    EXPECT_EQ(generateLaplasPyramid(gauss.get(), other.get(), coeff), -1);
    AllFirstMasks twoLevels(48, 32, 2);
    // An output pyramid of another width is refused even though the masks fit.
    EXPECT_EQ(
        pyamidPicReconstruct(other.get(), lap.get(), lap.get(), gauss.get(), gauss.get(), &twoLevels.record, coeff),
        -1);
    // Every size matches here, yet two mask levels are too few for a two-level pyramid.
    EXPECT_EQ(
        pyamidPicReconstruct(gauss.get(), lap.get(), lap.get(), gauss.get(), gauss.get(), &twoLevels.record, coeff), -1)
        << "the chroma of the top level needs a third mask level";
}

// ---- Blend quality across a band ----

TEST(FrameBlendQuality, FrameBlendedWithItselfComesBackUnchanged) {
    // With both inputs the same, the complementary weights (which sum to 128) reproduce each
    // sample exactly.
    FramePtr picture = smoothFrame(48, 96, 5);
    // A zeroed output, so any sample left unwritten shows up as a mismatch.
    FramePtr out = flatFrame(48, 96, 0, 0, 0);
    const std::vector<int> seams(96, 24);
    ASSERT_EQ(GaussMultiFrequencyBlend(picture.get(), picture.get(), seams.data(), out.get()), 0);
    EXPECT_TRUE(samePlanes(out.get(), picture.get()));
}

TEST(FrameBlendQuality, FlatFramesJoinMonotonicallyWithinTheirValues) {
    FramePtr left = flatFrame(48, 64, 100, 90, 170);
    FramePtr right = flatFrame(48, 64, 140, 170, 90);
    FramePtr out = flatFrame(48, 64, 0, 0, 0);
    std::vector<int> seams(64, 24);
    // Rows 32 .. 63 move the seam between columns 20 and 27, so the second half of the frame
    // crosses a wandering seam.
    for (int y = 32; y < 64; ++y) seams[y] = 20 + (y % 8);  // a wandering seam too
    ASSERT_EQ(GaussMultiFrequencyBlend(left.get(), right.get(), seams.data(), out.get()), 0);
    const cv::Mat y = lumaOf(out.get()), u = cbOf(out.get()), v = crOf(out.get());
    for (int r = 0; r < y.rows; ++r) {
        // The outermost columns keep their own picture's value exactly.
        EXPECT_EQ(y.at<uint8_t>(r, 0), 100);
        EXPECT_EQ(y.at<uint8_t>(r, 47), 140);
        for (int x = 1; x < y.cols; ++x) {
            EXPECT_GE(y.at<uint8_t>(r, x), y.at<uint8_t>(r, x - 1)) << "row " << r << " column " << x;
            EXPECT_LE(y.at<uint8_t>(r, x), 140);
            EXPECT_GE(y.at<uint8_t>(r, x), 100);
        }
    }
    // Chroma is checked the same way at half width: U rises from 90 towards 170 and V falls from
    // 170 towards 90.
    for (int r = 0; r < u.rows; ++r)
        for (int x = 1; x < u.cols; ++x) {
            EXPECT_GE(u.at<uint8_t>(r, x), u.at<uint8_t>(r, x - 1));
            EXPECT_LE(v.at<uint8_t>(r, x), v.at<uint8_t>(r, x - 1));
            EXPECT_GE(u.at<uint8_t>(r, x), 90);
            EXPECT_LE(u.at<uint8_t>(r, x), 170);
        }
}

// The luma of a 48-column band blended with itself across a straight seam
// at column 24 (neutral chroma).
cv::Mat bandBlendedWithItself(const cv::Mat& luma) {
    // Neutral chroma, so only the luma carries the pattern under test.
    const cv::Mat chroma(luma.rows / 2, luma.cols / 2, CV_8U, cv::Scalar(128));
    FramePtr a = frameOf(luma, chroma, chroma);
    FramePtr out = flatFrame(luma.cols, luma.rows, 0, 0, 0);
    const std::vector<int> seams(luma.rows, 24);
    EXPECT_EQ(GaussMultiFrequencyBlend(a.get(), a.get(), seams.data(), out.get()), 0);
    // The clone gives the returned Mat its own data, which remains valid after out is released on
    // return.
    return lumaOf(out.get()).clone();
}

TEST(FrameBlendQuality, HardStepInsideTheBandStaysMonotonicAndInRange) {
    struct Case {
        int dark, bright;
    };
    for (const Case& c : {Case{0, 255}, Case{20, 235}}) {
        cv::Mat step(32, 48, CV_8U, cv::Scalar(c.dark));
        // The step at column 21 sits inside the 25-column band around the seam at 24, where the
        // pyramid levels mix.
        step.colRange(21, 48).setTo(c.bright);
        const cv::Mat y = bandBlendedWithItself(step);
        double lo, hi;
        cv::minMaxLoc(y, &lo, &hi);
        EXPECT_GE(lo, c.dark);
        EXPECT_LE(hi, c.bright);
        for (int r = 0; r < y.rows; ++r)
            for (int x = 1; x < y.cols; ++x)
                EXPECT_GE(y.at<uint8_t>(r, x), y.at<uint8_t>(r, x - 1)) << "row " << r << " column " << x;
        // Far from the step, at columns 30 and 10, the flat values come back unchanged.
        EXPECT_EQ(y.at<uint8_t>(5, 30), c.bright);
        EXPECT_EQ(y.at<uint8_t>(5, 10), c.dark);
    }
}

TEST(FrameBlendQuality, ThinBrightLineKeepsItsBrightness) {
    // A one-pixel line of 255 on 0: its Laplacian difference (about 180)
    // does not fit a signed byte. Wrapped, it turned the line black.
    cv::Mat line(32, 48, CV_8U, cv::Scalar(0));
    // The line at column 22 is also inside the band around the seam at 24.
    line.col(22).setTo(255);
    const cv::Mat y = bandBlendedWithItself(line);
    for (int r = 0; r < y.rows; ++r) {
        cv::Point at;
        // The brightest sample in each row must stay on the line's column.
        cv::minMaxLoc(y.row(r), nullptr, nullptr, nullptr, &at);
        EXPECT_EQ(at.x, 22) << "row " << r;
        EXPECT_GE(y.at<uint8_t>(r, 22), 200) << "row " << r;
    }
}

// OpenCV's EXPAND with the ends repeated (pyrUp itself mirrors them): the
// plane grown by one repeated sample on every side, expanded, and cut back.
cv::Mat pyrUpRepeatingEnds(const cv::Mat& coarse, cv::Size fine) {
    cv::Mat padded, up;
    // Replicating one sample on each side makes pyrUp's edge rule act on copies of the end values.
    cv::copyMakeBorder(coarse, padded, 1, 1, 1, 1, cv::BORDER_REPLICATE);
    cv::pyrUp(padded, up, cv::Size(2 * padded.cols, 2 * padded.rows));
    // The padding doubles to two samples, so the window starts at 2; a 12-column plane pads to 14,
    // expands to 28, and is cut to the fine width.
    return up(cv::Rect(2, 2, fine.width, fine.height)).clone();
}

// A mask level as weights of the first picture from 0 to 1.
cv::Mat maskWeights(const mastfrm_t* m) {
    cv::Mat weights;
    // Mask bytes of 0 .. 128 become weights of 0 .. 1.
    cv::Mat(m->height, m->width, CV_8U, m->data).convertTo(weights, CV_32F, 1.0 / 128.0);
    return weights;
}

// The two-level band blend of one chroma plane built from OpenCV pyramids:
// each pyramid level of the chroma blends under the mask level of its own
// size, the chroma of pyramid level k under mask level k + 1.
cv::Mat openCvChromaBlend(const cv::Mat& planeA, const cv::Mat& planeB, const blendmask_t& masks) {
    cv::Mat fineA, fineB, coarseA, coarseB;
    planeA.convertTo(fineA, CV_32F);
    planeB.convertTo(fineB, CV_32F);
    // Float and repeated ends throughout, so the comparison is not affected by OpenCV's byte
    // rounding or its mirrored borders.
    cv::pyrDown(fineA, coarseA, cv::Size(), cv::BORDER_REPLICATE);
    cv::pyrDown(fineB, coarseB, cv::Size(), cv::BORDER_REPLICATE);
    // Each Laplacian is the fine level minus the EXPAND of its REDUCE.
    const cv::Mat lapA = fineA - pyrUpRepeatingEnds(coarseA, fineA.size());
    const cv::Mat lapB = fineB - pyrUpRepeatingEnds(coarseB, fineB.size());
    // The chroma planes are half size, so their fine level matches mask level 1 and their coarse
    // level matches mask level 2.
    const cv::Mat fineMask = maskWeights(masks.firstLevels[1]), coarseMask = maskWeights(masks.firstLevels[2]);
    EXPECT_EQ(fineMask.size(), fineA.size());
    EXPECT_EQ(coarseMask.size(), coarseA.size());
    const cv::Mat top = coarseA.mul(coarseMask) + coarseB.mul(1.0 - coarseMask);
    // Collapses the blended top and adds the blended Laplacians, like the library's two-level
    // reconstruction.
    const cv::Mat blended = pyrUpRepeatingEnds(top, fineA.size()) + lapA.mul(fineMask) + lapB.mul(1.0 - fineMask);
    cv::Mat bytes;
    // convertTo rounds and saturates to 0 .. 255.
    blended.convertTo(bytes, CV_8U);
    return bytes;
}

// Two pictures of clearly different colour, textured in every plane, across
// a straight and a wandering seam: the blend's chroma is the pyramid blend
// under the chroma levels' own masks.
TEST(FrameBlendQuality, ChromaBlendsUnderTheMasksOfItsOwnLevels) {
    const int width = 48, height = 64;
    // Ranges that hardly overlap in each plane, so a chroma plane blended under the wrong mask
    // differs clearly.
    const FramePtr a = frameOf(smoothPlane(width, height, 31, 60, 140), smoothPlane(width / 2, height / 2, 32, 40, 90),
                               smoothPlane(width / 2, height / 2, 33, 160, 220));
    const FramePtr b =
        frameOf(smoothPlane(width, height, 34, 110, 190), smoothPlane(width / 2, height / 2, 35, 160, 215),
                smoothPlane(width / 2, height / 2, 36, 30, 80));
    struct Seam {
        const char* name;
        std::vector<int> columns;
    };
    Seam wandering{"wandering", std::vector<int>(height)};
    // (y × 5) % 13 puts the seam in columns 18 .. 30, a different column on each row.
    for (int y = 0; y < height; ++y) wandering.columns[y] = 18 + (y * 5) % 13;
    for (const Seam& seam : {Seam{"straight", std::vector<int>(height, 24)}, wandering}) {
        const std::vector<int>& seams = seam.columns;
        FramePtr out = flatFrame(width, height, 0, 0, 0);
        ASSERT_EQ(GaussMultiFrequencyBlend(a.get(), b.get(), seams.data(), out.get()), 0);
        // Builds three mask levels for these seams, independently of the blend call above.
        const MasksPtr masks(generateMasks_reld(width, height, seams.data(), 3));
        ASSERT_NE(masks, nullptr);
        const cv::Mat expectedU = openCvChromaBlend(cbOf(a.get()), cbOf(b.get()), *masks);
        const cv::Mat expectedV = openCvChromaBlend(crOf(a.get()), crOf(b.get()), *masks);
        // Up to 2 is allowed for fixed-point rounding across the two levels.
        EXPECT_LE(cv::norm(cbOf(out.get()), expectedU, cv::NORM_INF), 2) << seam.name << " seam";
        EXPECT_LE(cv::norm(crOf(out.get()), expectedV, cv::NORM_INF), 2) << seam.name << " seam";
    }
}

TEST(FrameBlendQuality, MismatchedFramesAreRefused) {
    FramePtr a = flatFrame(48, 32, 1, 2, 3);
    // The heights differ, 32 against 30.
    FramePtr b = flatFrame(48, 30, 1, 2, 3);
    FramePtr out = flatFrame(48, 32, 7, 7, 7);
    const std::vector<int> seams(32, 24);
    EXPECT_EQ(GaussMultiFrequencyBlend(a.get(), b.get(), seams.data(), out.get()), -1);
    // The refused blend has not written to the output.
    EXPECT_EQ(out->Y[0], 7);
    // A null seam array is refused.
    EXPECT_EQ(GaussMultiFrequencyBlend(a.get(), a.get(), nullptr, out.get()), -1);
    FramePtr narrow = flatFrame(8, 32, 1, 2, 3);
    const std::vector<int> narrowSeams(32, 4);
    // The same frame as input and output, refused because of its width before anything is written.
    EXPECT_EQ(GaussMultiFrequencyBlend(narrow.get(), narrow.get(), narrowSeams.data(), narrow.get()), -1)
        << "8 columns are too narrow for three mask levels";
}

}  // namespace
