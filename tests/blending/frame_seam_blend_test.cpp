// Seam blending of YUV frames: cross-fades, the greedy seam search, the band
// joins along a seam, the optimal-seam join and block templates.
#include "blending/frame_seam_blend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "frame_fixtures.h"

using namespace frametest;

namespace {

// An energy frame from rows of values.
FramePtr energyOf(const std::vector<std::vector<int>>& rows) {
    // The first row gives the width, so there must be at least one row; chroma is neutral so only
    // luma carries the energy.
    cv::Mat y(static_cast<int>(rows.size()), static_cast<int>(rows[0].size()), CV_8U);
    for (int r = 0; r < y.rows; ++r)
        for (int x = 0; x < y.cols; ++x) y.at<uint8_t>(r, x) = static_cast<uint8_t>(rows[r][x]);
    return frameOf(y, cv::Mat(y.rows / 2, y.cols / 2, CV_8U, cv::Scalar(128)),
                   cv::Mat(y.rows / 2, y.cols / 2, CV_8U, cv::Scalar(128)));
}

// ---- Tables and cross-fades ----

TEST(FrameBlendSeamTables, BandTablesFollowTheirFormulas) {
    for (int j = 0; j < kSeamBandWidth; ++j) {
        // The linear band is j / 24 of 128, truncated: j = 12 gives 64.
        EXPECT_EQ(kSeamLinearBand[j], static_cast<int>(static_cast<float>(j) / 24.0f * 128)) << j;
        const double s = std::sqrt(2.0);
        double f;
        // The nonlinear band falls from 1 along a sine up to j = 5, linearly up to j = 18, and
        // along a sine to 0 after that; at j = 12 the middle formula gives 0.5, or 64.
        if (j <= 5)
            f = 1 - 0.5 * std::sin(j * M_PI / 24);
        else if (j <= 18)
            f = (static_cast<float>(j) / 24.0f) * (s - 2) + (3 - s) / 2;
        else
            f = 0.5 * std::sin(j * M_PI / 24);
        // Clamped to 0 .. 1 before scaling, then truncated like the linear table.
        EXPECT_EQ(kSeamNonlinearBand[j], static_cast<int>(std::min(1.0, std::max(0.0, f)) * 128)) << j;
    }
}

TEST(FrameBlendSeamTables, NonlinearCrossFadeOf25ColumnsUsesTheBandTable) {
    // 128 x t truncated is the table entry.
    FramePtr a = flatFrame(25, 4, 128, 128, 128);
    FramePtr b = flatFrame(25, 4, 0, 0, 0);
    // Returns a new frame, or null when the inputs do not match.
    FramePtr out(RongHeLinerReld_nonlinear(a.get(), b.get()));
    ASSERT_NE(out, nullptr);
    for (int x = 0; x < 25; ++x) EXPECT_EQ(out->Y[x], kSeamNonlinearBand[x]) << x;
    // Chroma column c uses the weight of luma column 2c.
    for (int x = 0; x < 24; x += 2) EXPECT_EQ(out->U[x / 2], kSeamNonlinearBand[x]) << x;
    FramePtr other = flatFrame(24, 4, 0, 0, 0);
    // Widths of 25 and 24 do not match, so no frame is made.
    EXPECT_EQ(RongHeLinerReld_nonlinear(a.get(), other.get()), nullptr);
}

TEST(FrameBlendCrossFade, WeightedColumnsBlendWithoutRounding) {
    FramePtr a = flatFrame(4, 2, 100, 100, 100);
    FramePtr b = flatFrame(4, 2, 201, 201, 201);
    FramePtr out = flatFrame(4, 2, 0, 0, 0);
    const uint8_t weights[4] = {64, 0, 128, 200};
    ASSERT_EQ(RongHeLinerReld(a.get(), b.get(), out.get(), weights), 0);
    EXPECT_EQ(out->Y[0], 150) << "(100 x 64 + 201 x 64) >> 7";
    // A weight is the second picture's share out of 128: weight 0 leaves the first picture's
    // value.
    EXPECT_EQ(out->Y[1], 100);
    EXPECT_EQ(out->Y[2], 201);
    EXPECT_EQ(out->Y[3], 201) << "weights above 128 count as 128";
    // Chroma column c takes the weight of luma column 2c: U[0] uses 64 and V[1] uses 128.
    EXPECT_EQ(out->U[0], 150);
    EXPECT_EQ(out->V[1], 201);

    const uint8_t rgbA[6] = {100, 100, 100, 10, 20, 30}, rgbB[6] = {201, 201, 201, 30, 20, 10};
    uint8_t rgbOut[6];
    const uint8_t two[2] = {64, 128};
    // Two RGB pixels of three bytes each, one weight for each pixel.
    EXPECT_EQ(RongHeLinerReld_RGB(rgbA, rgbB, rgbOut, two, 2, 1), 1);
    EXPECT_EQ(std::vector<int>(rgbOut, rgbOut + 6), (std::vector<int>{150, 150, 150, 30, 20, 10}));

    FramePtr small = flatFrame(2, 2, 0, 0, 0);
    // An output smaller than the inputs is refused.
    EXPECT_EQ(RongHeLinerReld(a.get(), b.get(), small.get(), weights), -1);
}

// ---- Greedy seam ----

TEST(FrameBlendSeamSearch, EqualEnergiesKeepColumnZeroAndAStraightPath) {
    FramePtr energy = energyOf(std::vector<std::vector<int>>(6, std::vector<int>(8, 3)));
    std::vector<int> scratch(6), best(6, -1);
    // Tries every start column and keeps the cheapest path; when totals are equal, the first
    // start, column 0, stays.
    search_all_column(scratch.data(), best.data(), energy.get());
    EXPECT_EQ(best, std::vector<int>(6, 0));
    std::vector<int> path(6);
    // Returns the path's total energy, six rows of 3 giving 18, and writes one column for each
    // row.
    EXPECT_EQ(search_use_column(5, energy.get(), path.data()), 18);
    EXPECT_EQ(path, std::vector<int>(6, 5));
}

TEST(FrameBlendSeamSearch, TiesGoToTheCentreThenLeft) {
    struct Case {
        const char* name;
        // The second row's values in columns 0 .. 4; column 5 is always 9.
        std::vector<int> below;  // columns 0..4 of the second row
        int expected;            // column taken from column 2
    };
    const Case cases[] = {{"centre ties a side", {9, 9, 1, 1, 9}, 2},
                          {"centre ties both", {9, 1, 1, 1, 9}, 2},
                          {"left ties right", {9, 1, 5, 1, 9}, 1},
                          {"right lowest", {9, 3, 5, 1, 9}, 3}};
    for (const Case& c : cases) {
        FramePtr energy =
            energyOf({{9, 9, 0, 9, 9, 9}, {c.below[0], c.below[1], c.below[2], c.below[3], c.below[4], 9}});
        int path[2];
        search_use_column(2, energy.get(), path);
        EXPECT_EQ(path[1], c.expected) << c.name;
    }
    // At the edges only one neighbour is looked at, the same column on a tie.
    FramePtr edges = energyOf({{0, 9, 9, 0}, {4, 4, 4, 4}});
    int path[2];
    // At column 0 only columns 0 and 1 are compared, and on a tie the path stays in column 0.
    search_use_column(0, edges.get(), path);
    EXPECT_EQ(path[1], 0);
    search_use_column(3, edges.get(), path);
    EXPECT_EQ(path[1], 3);
}

TEST(FrameBlendSeamSearch, LowestTotalWinsAndTheFirstStartOnATie) {
    // Starts at columns 2 and 3 both total 3; the earlier start, 2, is kept.
    FramePtr energy = energyOf({{5, 5, 1, 1, 5}, {5, 5, 1, 1, 5}, {5, 5, 1, 1, 5}});
    std::vector<int> scratch(3), best(3);
    search_all_column(scratch.data(), best.data(), energy.get());
    EXPECT_EQ(best, (std::vector<int>{2, 2, 2}));
}

// ---- Joins along a seam ----

TEST(FrameBlendSeamJoins, BandJoinsFollowTheirTables) {
    FramePtr a = flatFrame(48, 4, 100, 60, 100);
    FramePtr b = flatFrame(48, 4, 201, 180, 20);
    const std::vector<int> seam(4, 24);
    FramePtr linear = flatFrame(48, 4, 0, 0, 0), nonlinear = flatFrame(48, 4, 0, 0, 0),
             marked = flatFrame(48, 4, 0, 0, 0), hard = flatFrame(48, 4, 0, 0, 0);
    // Each join returns the number of rows it processed, 4.
    EXPECT_EQ(zuoyou_add_linear(a.get(), b.get(), seam.data(), linear.get()), 4);
    EXPECT_EQ(zuoyou_add_nonlinear(a.get(), b.get(), seam.data(), nonlinear.get()), 4);
    EXPECT_EQ(zuoyou_add_linear_UVNoCahnge(a.get(), b.get(), seam.data(), marked.get()), 4);
    EXPECT_EQ(zuoyou_add_simple(a.get(), b.get(), seam.data(), hard.get()), 4);
    for (int x = 0; x < 48; ++x) {
        // The 25-column band runs from seam − 12 to seam + 12, so j is the position within it.
        const int j = x - 12;
        const bool inBand = j >= 0 && j <= 24;
        // The linear table is the second picture's share, rounded with +64 before >> 7.
        const int linearY =
            inBand ? (100 * (128 - kSeamLinearBand[j]) + 201 * kSeamLinearBand[j] + 64) >> 7 : (j < 0 ? 100 : 201);
        // The nonlinear table is the first picture's share.
        const int nonlinearY = inBand ? (100 * kSeamNonlinearBand[j] + 201 * (128 - kSeamNonlinearBand[j]) + 64) >> 7
                                      : (j < 0 ? 100 : 201);
        EXPECT_EQ(linear->Y[x], linearY) << x;
        EXPECT_EQ(nonlinear->Y[x], nonlinearY) << x;
        // This variant writes 0 to the luma inside the band.
        EXPECT_EQ(marked->Y[x], inBand ? 0 : linearY) << x;
        EXPECT_EQ(hard->Y[x], x < 24 ? 100 : 201) << x;
        if (x % 2 == 0) {
            // Its U switches at the seam with no blend: columns up to 24 come from the first
            // picture.
            EXPECT_EQ(marked->U[x / 2], x <= 24 ? 60 : 180) << x;
            const int linearV =
                inBand ? (100 * (128 - kSeamLinearBand[j]) + 20 * kSeamLinearBand[j] + 64) >> 7 : (j < 0 ? 100 : 20);
            EXPECT_EQ(marked->V[x / 2], linearV) << x;
            EXPECT_EQ(linear->V[x / 2], linearV) << x;
        }
    }
    // (100 × 64 + 201 × 64 + 64) >> 7 = 151, the same as (100 + 201 + 1) >> 1.
    EXPECT_EQ(linear->Y[24], (100 + 201 + 1) >> 1) << "j = 12 averages the two";
}

TEST(FrameBlendSeamJoins, SeamsNearTheEdgesAreClampedInsideThePicture) {
    // A guard row below the output would catch a write past it.
    const int width = 40;
    FramePtr a = smoothFrame(width, 4, 1), b = smoothFrame(width, 4, 2);
    std::vector<int> nearEdges = {5, width - 5, 0, width + 30};
    // Seams are kept in 12 .. width − 13 so the whole band lies in the picture: 5 and 0 become 12,
    // while width − 5 and width + 30 become 27.
    std::vector<int> clamped = {12, width - 13, 12, width - 13};
    for (auto join : {zuoyou_add_linear, zuoyou_add_nonlinear, zuoyou_add_linear_UVNoCahnge}) {
        FramePtr out = flatFrame(width, 4, 0, 0, 0), reference = flatFrame(width, 4, 0, 0, 0);
        ASSERT_EQ(join(a.get(), b.get(), nearEdges.data(), out.get()), 4);
        ASSERT_EQ(join(a.get(), b.get(), clamped.data(), reference.get()), 4);
        EXPECT_TRUE(samePlanes(out.get(), reference.get()));
    }
    FramePtr hard = flatFrame(width, 4, 0, 0, 0);
    // The hard join takes seams beyond the width; row 3's seam at width + 30 leaves its last
    // column to the first picture.
    EXPECT_EQ(zuoyou_add_simple(a.get(), b.get(), nearEdges.data(), hard.get()), 4);
    EXPECT_EQ(lumaOf(hard.get()).at<uint8_t>(3, width - 1), lumaOf(a.get()).at<uint8_t>(3, width - 1));
}

// ---- Optimal seam ----

TEST(FrameBlendOptimalSeam, SeamOfA48ColumnStripLiesInItsInnerColumns) {
    FramePtr a = smoothFrame(48, 64, 7), b = smoothFrame(48, 64, 8);
    std::vector<int> path(64);
    ASSERT_EQ(findOptimalSeam(a.get(), b.get(), path.data()), 0);
    for (int column : path) {
        // A 48-column strip leaves room for the 25-column band only with seams in 12 .. 35.
        EXPECT_GE(column, 12);
        EXPECT_LE(column, 35);
    }
    // A null third argument is accepted, and the result must equal the nonlinear join along the
    // seam found above.
    FramePtr joined(OptimalSeamImage(a.get(), b.get(), nullptr));
    ASSERT_NE(joined, nullptr);
    FramePtr reference = flatFrame(48, 64, 0, 0, 0);
    zuoyou_add_nonlinear(a.get(), b.get(), path.data(), reference.get());
    EXPECT_TRUE(samePlanes(joined.get(), reference.get())) << "the band 0 .. 47 follows the seam";
}

TEST(FrameBlendOptimalSeam, SeamAvoidsColumnsWhereThePicturesDiffer) {
    FramePtr a = smoothFrame(48, 64, 21);
    cv::Mat yB = lumaOf(a.get()).clone();
    // Columns 12 .. 23 differ between the pictures, so the seam keeps to 24 .. 35, where they
    // agree.
    smoothPlane(12, 64, 99).copyTo(yB.colRange(12, 24));  // another texture in columns 12 .. 23
    FramePtr b = frameOf(yB, cbOf(a.get()), crOf(a.get()));
    std::vector<int> path(64);
    ASSERT_EQ(findOptimalSeam(a.get(), b.get(), path.data()), 0);
    for (int column : path) {
        EXPECT_GE(column, 24);
        EXPECT_LE(column, 35);
    }
}

TEST(FrameBlendOptimalSeam, FramesOfDifferentSizesOrTooNarrowGiveNull) {
    FramePtr a = smoothFrame(48, 16, 1), b = smoothFrame(48, 18, 1), narrow = smoothFrame(24, 16, 1);
    // Different heights, a strip too narrow for the band, and a null input each give null.
    EXPECT_EQ(OptimalSeamImage(a.get(), b.get(), nullptr), nullptr);
    EXPECT_EQ(OptimalSeamImage(narrow.get(), narrow.get(), nullptr), nullptr);
    EXPECT_EQ(OptimalSeamImage(nullptr, a.get(), nullptr), nullptr);
}

// ---- Templates ----

TEST(FrameBlendTemplates, EnergyAgainstItselfAndItselfPlusAConstantIsZero) {
    const cv::Mat block = smoothPlane(16, 12, 3);
    std::vector<int16_t> templ(16 * 12);
    // Arguments: samples, width, height, row stride, and the int16 template that is written.
    GenerateTemplate(block.data, 16, 12, static_cast<int>(block.step), templ.data());
    EXPECT_EQ(GetTemplateEnergy(block.data, 16, 12, static_cast<int>(block.step), templ.data()), 0u);
    // smoothPlane spans 40 .. 215, so adding 17 does not saturate; the shift is exactly constant,
    // and taking out the means cancels it.
    const cv::Mat brighter = block + 17;
    EXPECT_EQ(GetTemplateEnergy(brighter.data, 16, 12, static_cast<int>(brighter.step), templ.data()), 0u);
    // A stride of 16 is enough because a freshly made 16-column Mat is continuous.
    EXPECT_GT(GetTemplateEnergy(smoothPlane(16, 12, 4).data, 16, 12, 16, templ.data()), 0u);
    // A zero width gives energy 0.
    EXPECT_EQ(GetTemplateEnergy(block.data, 0, 12, 16, templ.data()), 0u) << "an empty block";
}

// The template energy computed here in 64 bits, saturated to 32.
uint32_t referenceEnergy(const cv::Mat& block, const cv::Mat& templateBlock) {
    auto roundedMean = [](const cv::Mat& m) {
        const int64_t area = static_cast<int64_t>(m.total());
        // Rounds the mean to nearest by adding half the area before dividing.
        return static_cast<int64_t>((static_cast<int64_t>(cv::sum(m)[0]) + area / 2) / area);
    };
    const int64_t mean = roundedMean(block), templateMean = roundedMean(templateBlock);
    uint64_t sum = 0;
    for (int y = 0; y < block.rows; ++y)
        for (int x = 0; x < block.cols; ++x) {
            // Compares samples after each block's own mean has been taken out, as the template
            // does.
            const int64_t d = (block.at<uint8_t>(y, x) - mean) - (templateBlock.at<uint8_t>(y, x) - templateMean);
            sum += static_cast<uint64_t>(d * d);
        }
    // Saturates at the largest uint32_t instead of wrapping.
    return static_cast<uint32_t>(std::min<uint64_t>(sum, std::numeric_limits<uint32_t>::max()));
}

TEST(FrameBlendTemplates, LargeBlockEnergiesAreSummedIn64Bits) {
    // Noise against its inverse: about 1.4e10, past 32 bits. Noise against
    // other noise: about 2.8e9, within them.
    cv::Mat noise(512, 512, CV_8U), other(512, 512, CV_8U);
    cv::RNG rng(5);
    rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
    rng.fill(other, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat inverse = 255 - noise;
    // One sum beyond 32 bits and one within them: both must match the 64-bit reference.
    for (const cv::Mat* against : {&inverse, static_cast<const cv::Mat*>(&other)}) {
        std::vector<int16_t> templ(512 * 512);
        GenerateTemplate(against->data, 512, 512, 512, templ.data());
        EXPECT_EQ(GetTemplateEnergy(noise.data, 512, 512, 512, templ.data()), referenceEnergy(noise, *against));
    }
    std::vector<int16_t> templ(512 * 512);
    GenerateTemplate(inverse.data, 512, 512, 512, templ.data());
    // Against the inverse, the true sum does not fit in 32 bits, so the result is the saturated
    // maximum.
    EXPECT_EQ(GetTemplateEnergy(noise.data, 512, 512, 512, templ.data()), std::numeric_limits<uint32_t>::max());
}

}  // namespace
