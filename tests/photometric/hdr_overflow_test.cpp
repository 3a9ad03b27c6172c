/*
 * Tests the overflow correction of fused CV_16S luminance, stored at kScale units per grey level.
 * The dark pass lifts the picture when enough samples lie low, and the bright pass compresses
 * samples above 255 grey levels. HDR_MSFHistOpti must equal running both passes in either order,
 * at any thread count. The file also tests the exposure weight table and the BT.601 grey
 * conversion.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "photometric/hdr_overflow.h"

namespace {

// 100 units per grey level, so 25500 is grey 255 and 15000 is grey 150.
const int kScale = 100;

TEST(HdrExposureTable, CentreAndRange) {
    float table[256];
    for (float& v : table) v = -7.0f;
    // Centres outside 0..255 must leave every entry at its fill value of -7.
    HDR_ExpLUT4Exp(table, -1);
    HDR_ExpLUT4Exp(table, 256);
    for (float v : table) EXPECT_EQ(v, -7.0f);
    HDR_ExpLUT4Exp(table, 128);
    EXPECT_FLOAT_EQ(table[128], 1.0f);
    // The weight falls off as exp(-(i - 128)^2 / 5202), which gives about 0.0429 at index 0.
    EXPECT_NEAR(table[0], std::exp(-128.0 * 128.0 / 5202.0), 1e-6);
    EXPECT_NEAR(table[0], 0.0429, 1e-4);
}

/* A fused luminance of `n` samples: `count` at value `v`, the rest at `rest`. */
cv::Mat luminance(int rows, int cols, int count, short v, short rest) {
    cv::Mat m(rows, cols, CV_16SC1, cv::Scalar(rest));
    // Samples are filled in row-major order from the top-left, so sample (0, 0) always has value
    // v.
    for (int i = 0; i < count; ++i) m.at<short>(i / cols, i % cols) = v;
    return m;
}

struct DarkCase {
    const char* name;
    int count;
    short value;
    short expectedValue;  // what a sample of `value` becomes
};
void PrintTo(const DarkCase& c, std::ostream* os) { *os << c.name; }

class HdrDarkPass : public ::testing::TestWithParam<DarkCase> {};

TEST_P(HdrDarkPass, LiftsOnlyWhenManySamplesLieLow) {
    const DarkCase& c = GetParam();
    // 300 x 200 = 60000 samples; the rest sit at grey 150, above the range the pass changes.
    cv::Mat fused = luminance(300, 200, c.count, c.value, 15000);
    HDR_NegOverflowEliminate(fused, fused, 80, kScale);
    EXPECT_EQ(fused.at<short>(0, 0), c.expectedValue);
    EXPECT_EQ(fused.at<short>(299, 199), 15000);  // at or above top: untouched
}

// Exactly 20000 low samples do not trigger the lift; only more than 20000 do. In the lifted case
// 380.95 rounds to 381.
INSTANTIATE_TEST_SUITE_P(
    Table, HdrDarkPass,
    ::testing::Values(
        // More than 20000 samples at 0: the walk stops in the bin of 0, floor -400, 0 -> 8000 * 400 / 8400.
        DarkCase{"many_zeros", 20001, 0, 381}, DarkCase{"just_enough_zeros", 20000, 0, 0},
        // The 20001st darkest sample at 4 grey levels: floor 0, nothing changes.
        DarkCase{"floor_at_zero", 25000, 400, 400}),
    [](const ::testing::TestParamInfo<DarkCase>& info) { return std::string(info.param.name); });

TEST(HdrDarkPassValues, NegativeSamplesMapToZero) {
    // 25000 samples at -2000 (bin 56): floor = (56 - 80) * 100 = -2400, k = 8000 / 10400.
    cv::Mat fused = luminance(300, 200, 25000, -2000, 15000);
    HDR_NegOverflowEliminate(fused, fused, 80, kScale);
    // The lift is linear and sends the floor to 0 and 8000 to 8000: (-2000 + 2400) * 8000 / 10400
    // = 307.7, which saturate_cast rounds to 308.
    EXPECT_EQ(fused.at<short>(0, 0), cv::saturate_cast<short>(8000.0f / 10400.0f * 400.0f));
}

/* Bright-pass picture: `over` pixels above 255 grey levels, spread over a
 * range, with the reference exposure's grey `ref` under them. */
struct BrightScene {
    cv::Mat fused, reference;
};
// 200 x 200 samples: `over` samples lie at 25600..31999 (uniform excludes the top), the next 3000
// at 20000..25499, and the rest at 12000 with reference grey 100.
BrightScene brightScene(int over, uchar ref, uint64_t seed) {
    BrightScene s;
    s.fused = cv::Mat(200, 200, CV_16SC1, cv::Scalar(12000));
    s.reference = cv::Mat(200, 200, CV_8UC1, cv::Scalar(100));
    cv::RNG rng(seed);
    for (int i = 0; i < over; ++i) {
        s.fused.at<short>(i / 200, i % 200) = static_cast<short>(rng.uniform(25600, 32000));
        s.reference.at<uchar>(i / 200, i % 200) = ref;
    }
    for (int i = over; i < over + 3000; ++i) {
        s.fused.at<short>(i / 200, i % 200) = static_cast<short>(rng.uniform(20000, 25500));
        s.reference.at<uchar>(i / 200, i % 200) = ref;
    }
    return s;
}

TEST(HdrBrightPass, FewOverflowsOrBrightReferenceLeaveThePictureAlone) {
    // 1999 overflows are too few, and 5000 over a reference grey of 252 are refused too. Either
    // way the result must be bit-identical.
    for (auto [over, ref] : {std::pair<int, uchar>{1999, 120}, std::pair<int, uchar>{5000, 252}}) {
        BrightScene s = brightScene(over, ref, 3);
        const cv::Mat before = s.fused.clone();
        HDR_PosOverflowEliminate(&s.fused, &s.fused, &s.reference, kScale);
        EXPECT_EQ(cv::norm(s.fused, before, cv::NORM_INF), 0.0) << over << " " << int(ref);
    }
}

TEST(HdrBrightPass, CompressesIntoRangeKeepingOrderAndReference) {
    BrightScene s = brightScene(8000, 120, 4);
    const cv::Mat before = s.fused.clone();
    HDR_PosOverflowEliminate(&s.fused, &s.fused, &s.reference, kScale);
    double mn, mx;
    // Every sample that started at or above 20000 must end within 20000..25500, allowing 1 for
    // rounding.
    cv::Mat mask = before >= 20000;
    cv::minMaxLoc(s.fused, &mn, &mx, nullptr, nullptr, mask);
    EXPECT_GE(mn, 20000 - 1);
    EXPECT_LE(mx, 25500 + 1);
    EXPECT_GT(cv::norm(s.fused, before, cv::NORM_INF), 0.0);
    // Never reverses the order of two luminances; never below the reference.
    std::vector<std::pair<short, short>> pairs;
    for (int i = 0; i < before.rows * before.cols; ++i) {
        const short b = before.at<short>(i / 200, i % 200), a = s.fused.at<short>(i / 200, i % 200);
        if (b < 20000) {
            EXPECT_EQ(a, b);
            continue;
        }
        pairs.push_back({b, a});
        EXPECT_GE(a, s.reference.at<uchar>(i / 200, i % 200) * kScale - 1);
    }
    // After sorting by the original value, the new values must never decrease. Ties are ordered by
    // the new value, so they cannot fail this check.
    std::sort(pairs.begin(), pairs.end());
    for (size_t i = 1; i < pairs.size(); ++i) EXPECT_LE(pairs[i - 1].second, pairs[i].second);
}

TEST(HdrOverflow, PassesInEitherOrderGiveTheSameResult) {
    BrightScene s = brightScene(8000, 120, 5);
    // 22000 dark samples of -300..-101 fill rows 199 up to 90, clear of the bright samples in rows
    // 0..54, so both passes have work to do.
    for (int i = 0; i < 22000; ++i) s.fused.at<short>(199 - i / 200, i % 200) = static_cast<short>(-300 + i % 200);
    cv::Mat together = s.fused.clone(), darkFirst = s.fused.clone(), brightFirst = s.fused.clone();
    cv::Mat oneThread = s.fused.clone();
    const int saved = cv::getNumThreads();
    cv::setNumThreads(1);
    HDR_MSFHistOpti(oneThread, s.reference, kScale);
    cv::setNumThreads(saved);
    HDR_MSFHistOpti(together, s.reference, kScale);
    // The combined call must give the same result at one thread as at the default thread count.
    EXPECT_EQ(cv::norm(together, oneThread, cv::NORM_INF), 0.0);
    HDR_NegOverflowEliminate(darkFirst, darkFirst, 80, kScale);
    HDR_PosOverflowEliminate(&darkFirst, &darkFirst, &s.reference, kScale);
    HDR_PosOverflowEliminate(&brightFirst, &brightFirst, &s.reference, kScale);
    HDR_NegOverflowEliminate(brightFirst, brightFirst, 80, kScale);
    EXPECT_GT(cv::norm(together, s.fused, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(together, darkFirst, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(together, brightFirst, cv::NORM_INF), 0.0);
}

TEST(HdrOverflow, ThreeChannelsUseTheGreyAndOtherCountsAreIgnored) {
    // A two-channel picture must be left as it is.
    cv::Mat two(100, 300, CV_16SC2, cv::Scalar(0, 0));
    cv::Mat ref(100, 300, CV_8UC1, cv::Scalar(0));
    const cv::Mat twoBefore = two.clone();
    HDR_MSFHistOpti(two, ref, kScale);
    EXPECT_EQ(cv::norm(two, twoBefore, cv::NORM_INF), 0.0);

    // 30000 black colour pixels: their grey is 0, so they are lifted like a grey picture's.
    cv::Mat colour(100, 300, CV_16SC3, cv::Scalar(0, 0, 0));
    HDR_MSFHistOpti(colour, ref, kScale);
    // Every channel gets the grey's lifted value, the same 381 as the many_zeros case.
    EXPECT_EQ(colour.at<cv::Vec3s>(50, 50), cv::Vec3s(381, 381, 381));

    cv::Mat grey;
    cv::Mat sample(1, 1, CV_16SC3, cv::Scalar(1000, 2000, 3000));
    HDR_Gray_S16(sample, grey);
    // BT.601 grey of B 1000, G 2000, R 3000: 0.114 * 1000 + 0.587 * 2000 + 0.299 * 3000 = 2185.
    EXPECT_EQ(grey.at<short>(0, 0), 2185);
}

}  // namespace
