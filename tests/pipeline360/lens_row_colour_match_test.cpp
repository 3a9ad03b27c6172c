// Colour matching of a lens row on the synthetic ring's seam bands: seam
// gain propagation, mean/deviation tables, searched gain tables and luma
// gains.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <vector>

#include "lens_row_record_fixture.h"
#include "pipeline360/lens_row_colour_match.h"

namespace {

constexpr int kColourMatchHalfWidth = 8;

pwtest::SyntheticRig colourMatchRing(int cameras) { return overlappingRing(cameras, 96, 20); }

// Flat lens pictures of the given colour, lens `scaled` multiplied by factor.
void makeFlat(pwtest::SyntheticRig& rig, cv::Scalar colour, int scaled, double factor) {
    for (size_t i = 0; i < rig.lensPictures.size(); ++i) {
        rig.lensPictures[i].setTo(colour);
        if (static_cast<int>(i) == scaled) rig.lensPictures[i].convertTo(rig.lensPictures[i], -1, factor);
    }
}

LensRowMeasure measureOf(RigRecord& r) { return {r.record(), r.pictures(), r.strides(), kColourMatchHalfWidth}; }

using Tables = unsigned char[kColourTableRows][256];

bool identity(const Tables& t) {
    for (int row = 0; row < kColourTableRows; ++row)
        for (int v = 0; v < 256; ++v)
            if (t[row][v] != v) return false;
    return true;
}

TEST(ColourGainsLensRow, MeasureBandCoversTheMiddleEightyPercent) {
    const ReldRect band = lensRowMeasureBand(1000, 300, 12);
    EXPECT_EQ(band.y, 99);
    EXPECT_EQ(band.height, 800);
    EXPECT_EQ(band.x, 288);
    EXPECT_EQ(band.width, 24);
}

TEST(ColourGainsLensRow, IdenticalBandsGiveUnitGainsAndIdentityTables) {
    const pwtest::SyntheticRig rig = colourMatchRing(2);
    RigRecord record(rig);
    LensRowGains gains;
    seamPropagatedGains(measureOf(record), &gains);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(gains.gain[c][i], 1.0f, 1e-4) << "lens " << i;
    Tables tables;
    meanDeviationTables(measureOf(record), tables);
    EXPECT_TRUE(identity(tables));
    searchedGainTables(measureOf(record), tables);
    EXPECT_TRUE(identity(tables));
}

TEST(ColourGainsLensRow, PropagationLiftsADarkenedLens) {
    pwtest::SyntheticRig rig = colourMatchRing(3);
    makeFlat(rig, cv::Scalar(100, 120, 140), 1, 0.8);
    RigRecord record(rig);
    LensRowGains gains;
    seamPropagatedGains(measureOf(record), &gains);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(gains.gain[c][1] / gains.gain[c][0], 1.25, 0.02) << "channel " << c;
        EXPECT_NEAR(gains.gain[c][2], gains.gain[c][0], 0.01) << "channel " << c;
    }
}

struct ThresholdCase {
    const char* name;
    int sumDifference;
    bool tablesMade;
};

// Channel 0 of lens 1 raised by the difference (both sides flat).
TEST(ColourGainsLensRow, ChannelSumDifferenceOfTwentyFourTriggersTheTables) {
    for (const ThresholdCase& c : {ThresholdCase{"23", 23, false}, ThresholdCase{"24", 24, true}}) {
        pwtest::SyntheticRig rig = colourMatchRing(2);
        makeFlat(rig, cv::Scalar(100, 120, 140), -1, 1.0);
        rig.lensPictures[1].setTo(cv::Scalar(100 + c.sumDifference, 120, 140));
        RigRecord record(rig);
        Tables tables;
        meanDeviationTables(measureOf(record), tables);
        EXPECT_EQ(!identity(tables), c.tablesMade) << "mean/deviation, difference " << c.name;
        searchedGainTables(measureOf(record), tables);
        EXPECT_EQ(!identity(tables), c.tablesMade) << "searched gains, difference " << c.name;
    }
}

TEST(ColourGainsLensRow, SearchedTablesBringBothLensesTogether) {
    pwtest::SyntheticRig rig = colourMatchRing(2);
    makeFlat(rig, cv::Scalar(100, 120, 140), 1, 0.8);
    RigRecord record(rig);
    Tables tables;
    searchedGainTables(measureOf(record), tables);
    const int lens0[3] = {100, 120, 140}, lens1[3] = {80, 96, 112};
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(tables[c][lens0[c]], tables[3 + c][lens1[c]], 2) << "channel " << c;
}

/* Lens 0 shows 100 around its seam with lens 1 and 60 around the wrap
 * seam, lens 1 shows 40 everywhere: lens 0's mean is the average of its two
 * bands, 80, and the search lands exactly where 80 x 1.0 = 40 x 2.0 (no
 * mismatch and no prior): lens 0 keeps its levels, lens 1 doubles them. */
TEST(ColourGainsLensRow, SearchedGainsAverageEachLensOverBothItsSeams) {
    pwtest::SyntheticRig rig = colourMatchRing(2);
    makeFlat(rig, cv::Scalar::all(40), -1, 1.0);
    const int middle = rig.options.margin + rig.chartWidth() / 2;
    rig.lensPictures[0].colRange(0, middle).setTo(cv::Scalar::all(60));
    rig.lensPictures[0].colRange(middle, rig.lensPictures[0].cols).setTo(cv::Scalar::all(100));
    RigRecord record(rig);
    Tables tables;
    searchedGainTables(measureOf(record), tables);
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(tables[c][v], v) << "lens 0, channel " << c;
            ASSERT_EQ(tables[3 + c][v], std::min(2 * v, 255)) << "lens 1, channel " << c;
        }
}

TEST(ColourGainsLensRow, LumaIsTheWeightedSumShifted) {
    const int white[3] = {255, 255, 255};
    EXPECT_EQ(lensRowLuma(white), 255) << "the weights sum to 65536";
    const int red[3] = {0, 0, 200};
    EXPECT_EQ(lensRowLuma(red), (200 * 19595) >> 16);
}

TEST(ColourGainsLensRow, LumaReferenceIsTheLargestStepFirstOnTies) {
    const int left[4] = {50, 60, 70, 80};
    EXPECT_EQ(lumaReferenceSeam(left, left, 4), 0) << "equal lumas everywhere";
    const int right[4] = {50, 70, 60, 90};
    EXPECT_EQ(lumaReferenceSeam(left, right, 4), 1);
}

TEST(ColourGainsLensRow, LumaGainsOfEqualLumasAreOneFromSeamZero) {
    pwtest::SyntheticRig rig = colourMatchRing(4);
    makeFlat(rig, cv::Scalar(100, 120, 140), -1, 1.0);
    RigRecord record(rig);
    for (bool lensZero : {false, true}) {
        LensRowGains gains;
        lumaGains(measureOf(record), LumaGainOptions{lensZero}, &gains);
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(gains.gain[c][i], 1.0f, 1e-4) << "lens " << i;
    }
}

/* Lens 2 darkened to 0.8: lumas 123 (100, 120, 140) and 98 (80, 96, 112).
 * With lens 0 as the reference the other lenses keep gain 1. Otherwise
 * seams 1 and 2 step by 25 and seam 1 comes first: lens 1 is the reference
 * and its side of seam 1 moves to the seam's average luma, gain
 * (123 + 98) / (2 x 123). Lens 2 always gets 123 / 98 of the others. */
TEST(ColourGainsLensRow, LumaGainsLiftADarkenedLens) {
    pwtest::SyntheticRig rig = colourMatchRing(4);
    makeFlat(rig, cv::Scalar(100, 120, 140), 2, 0.8);
    RigRecord record(rig);
    const struct {
        bool lensZero;
        double others;
    } cases[] = {{true, 1.0}, {false, (123.0 + 98.0) / (2 * 123.0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lensZero ? "lens 0 the reference" : "largest step the reference");
        LensRowGains gains;
        lumaGains(measureOf(record), LumaGainOptions{c.lensZero}, &gains);
        if (c.lensZero) EXPECT_FLOAT_EQ(gains.gain[0][0], 1.0f);
        for (int i : {0, 1, 3})
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(gains.gain[ch][i], c.others, 0.01) << "lens " << i;
        EXPECT_NEAR(gains.gain[0][2], c.others * 123.0 / 98.0, 0.01);
        EXPECT_EQ(gains.gain[0][2], gains.gain[2][2]) << "one gain for all channels";
    }
}

}  // namespace
