// The second fusion generation's stages around the merge: luminance, dark and
// bright overflow, highlight dimming, scaling back to 8 bits and the
// brightening curve.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

#include "photometric/hdr_overflow.h"
#include "photometric/hdr_overflow_v20.h"
#include "photometric/hdr_tone_v20.h"

namespace {

const int kLuminanceScale = 100;
const cv::Size kToneSize(200, 150);  // 30000 pixels

/* A grey fused picture (every channel `rest`) whose first `count` pixels in
 * row order are (v, v, v); its luminance map holds the same values. */
struct Fused {
    cv::Mat picture, luminance;
};
Fused greyFused(int count, short v, short rest) {
    Fused f{cv::Mat(kToneSize, CV_16SC3, cv::Scalar::all(rest)), cv::Mat(kToneSize, CV_16SC1, cv::Scalar(rest))};
    for (int i = 0; i < count; ++i) {
        f.picture.at<cv::Vec3s>(i / kToneSize.width, i % kToneSize.width) = cv::Vec3s(v, v, v);
        f.luminance.at<short>(i / kToneSize.width, i % kToneSize.width) = v;
    }
    return f;
}

short sampleAt(const cv::Mat& picture, int pixel, int channel = 0) {
    return picture.at<cv::Vec3s>(pixel / picture.cols, pixel % picture.cols)[channel];
}

TEST(HdrV20Luminance, Bt709WeightsOnBlueGreenRed) {
    cv::Mat picture(1, 4, CV_16SC3);
    picture.at<cv::Vec3s>(0, 0) = cv::Vec3s(1000, 2000, 3000);  // 72.2 + 1430.4 + 637.8 = 2140.4
    picture.at<cv::Vec3s>(0, 1) = cv::Vec3s(3000, 2000, 1000);  // 216.6 + 1430.4 + 212.6 = 1859.6
    picture.at<cv::Vec3s>(0, 2) = cv::Vec3s(32767, 32767, 32767);
    picture.at<cv::Vec3s>(0, 3) = cv::Vec3s(-20000, -10, -10);  // -1444 - 7.152 - 2.126 = -1453.278
    cv::Mat luminance;
    Util_Lum_v20(picture, luminance);
    ASSERT_EQ(luminance.type(), CV_16SC1);
    EXPECT_EQ(luminance.at<short>(0, 0), 2141);  // 2140.4 + 0.5 rounds up
    EXPECT_EQ(luminance.at<short>(0, 1), 1860);
    EXPECT_EQ(luminance.at<short>(0, 2), 32767);
    EXPECT_EQ(luminance.at<short>(0, 3), -1453);  // -1452.778 rounds to -1453
}

struct ToneDarkCase {
    const char* name;
    int count;
    short value;     // luminance and samples of the first `count` pixels
    short expected;  // what such a sample becomes
};
void PrintTo(const ToneDarkCase& c, std::ostream* os) { *os << c.name; }

class HdrV20DarkSide : public ::testing::TestWithParam<ToneDarkCase> {};

TEST_P(HdrV20DarkSide, StretchesOnlyBelowANegativeThreshold) {
    const ToneDarkCase& c = GetParam();
    Fused f = greyFused(c.count, c.value, 15000);
    NegOverflowEliminate_v20(f.picture, f.luminance, 80, kLuminanceScale);
    EXPECT_EQ(sampleAt(f.picture, 0), c.expected);
    EXPECT_EQ(sampleAt(f.picture, kToneSize.area() - 1), 15000);  // at or above band x scale: untouched
}

INSTANTIATE_TEST_SUITE_P(HdrV20Table, HdrV20DarkSide,
                         ::testing::Values(
                             // 25000 samples at -2000 (bin 56): t = (56 - 80) x 100 = -2400, gain 8000 / 10400.
                             ToneDarkCase{"threshold_below_zero", 25000, -2000, 308},
                             // Luminance 0 to 99 share bin 76: t = -400, gain 8000 / 8400, 0 -> 380.95 + 0.5 -> 381.
                             ToneDarkCase{"many_zeros", 20001, 0, 381}, ToneDarkCase{"just_too_few_zeros", 20000, 0, 0},
                             // The 20001st darkest sample at 5 grey levels: t = 100, nothing changes.
                             ToneDarkCase{"threshold_not_negative", 25000, 500, 500},
                             // Bins 0 to 3 (-7600 to -7201) are never added, whatever they hold.
                             ToneDarkCase{"only_the_unwalked_bins", 25000, -7300, -7300},
                             // Below -7600 counts before the walk: t = (4 - 80) x 100 = -7600.
                             // Gain 8000 / 15600: -7700 -> -51.28 + 0.5, truncated toward zero.
                             ToneDarkCase{"below_the_band", 20001, -7700, -50}),
                         [](const ::testing::TestParamInfo<ToneDarkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HdrV20DarkSideValues, EverySampleBelowTheLimitTruncatedTowardZero) {
    // t = -2400, gain k = 8000 / 10400 (as float).
    Fused f = greyFused(25000, -2000, 15000);
    const short samples[] = {-2500, -1, 7999, 8000, 5000};
    for (int i = 0; i < 5; ++i) f.picture.at<cv::Vec3s>(kToneSize.height - 1, i) = cv::Vec3s(samples[i], 20000, 20000);
    NegOverflowEliminate_v20(f.picture, f.luminance, 80, kLuminanceScale);
    const float k = 8000.0f / 10400.0f;
    auto stretched = [k](int v) { return static_cast<short>(std::trunc(double(k * float(v + 2400)) + 0.5)); };
    for (int i = 0; i < 5; ++i) {
        const cv::Vec3s p = f.picture.at<cv::Vec3s>(kToneSize.height - 1, i);
        EXPECT_EQ(p[0], samples[i] < 8000 ? stretched(samples[i]) : samples[i]) << samples[i];
        EXPECT_EQ(p[1], 20000);  // a bright pixel's bright samples stay; its dark ones are stretched
    }
    EXPECT_EQ(f.picture.at<cv::Vec3s>(kToneSize.height - 1, 0)[0], -76);  // -76.9 + 0.5 = -76.4 toward zero
    EXPECT_EQ(f.picture.at<cv::Vec3s>(kToneSize.height - 1, 2)[0], 7999);
}

/* Bright-side picture: `over` pixels at luminance `overValue` with reference
 * pixels `overRef`, `middle` pixels at 26000 (between 240 and 270 grey
 * levels) with reference `middleRef`, the rest at 15000 over a dark
 * reference. The luminance map holds the grey values. */
struct ToneBrightScene {
    Fused fused;
    cv::Mat reference;
};
ToneBrightScene toneBrightScene(int over, short overValue, cv::Vec3b overRef, int middle, cv::Vec3b middleRef) {
    ToneBrightScene s{greyFused(over, overValue, 15000), cv::Mat(kToneSize, CV_8UC3, cv::Scalar::all(60))};
    for (int i = 0; i < over; ++i) s.reference.at<cv::Vec3b>(i / kToneSize.width, i % kToneSize.width) = overRef;
    for (int i = over; i < over + middle; ++i) {
        const int y = i / kToneSize.width, x = i % kToneSize.width;
        s.fused.picture.at<cv::Vec3s>(y, x) = cv::Vec3s(26000, 26000, 26000);
        s.fused.luminance.at<short>(y, x) = 26000;
        s.reference.at<cv::Vec3b>(y, x) = middleRef;
    }
    return s;
}

struct BrightRefusal {
    const char* name;
    int over;
    short overValue;
    cv::Vec3b overRef;
    int middle;
    cv::Vec3b middleRef;
};
void PrintTo(const BrightRefusal& c, std::ostream* os) { *os << c.name; }

class HdrV20BrightSideUnchanged : public ::testing::TestWithParam<BrightRefusal> {};

TEST_P(HdrV20BrightSideUnchanged, LeavesThePictureAlone) {
    const BrightRefusal& c = GetParam();
    ToneBrightScene s = toneBrightScene(c.over, c.overValue, c.overRef, c.middle, c.middleRef);
    const cv::Mat before = s.fused.picture.clone();
    PosOverflowEliminate_v20(s.fused.picture, s.fused.luminance, s.reference, kLuminanceScale);
    EXPECT_EQ(cv::norm(s.fused.picture, before, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(HdrV20Table, HdrV20BrightSideUnchanged,
                         ::testing::Values(
                             // 1999 pixels above 255 grey levels (the 26000 ones are over too: 1000 + 999).
                             BrightRefusal{"too_few_over", 999, 30000, {100, 100, 100}, 1000, {100, 100, 100}},
                             // The reference under the 240..270 group averages 251 (252 x 3000 / 3001).
                             BrightRefusal{"bright_reference", 3000, 30000, {255, 255, 255}, 3000, {252, 252, 252}},
                             // The 240..270 group's reference is brighter than the group above.
                             BrightRefusal{"reference_darker_above", 3000, 30000, {90, 90, 90}, 3000, {120, 120, 120}}),
                         [](const ::testing::TestParamInfo<BrightRefusal>& info) {
                             return std::string(info.param.name);
                         });

TEST(HdrV20BrightSide, PacksTheOverflowAndKeepsTheReferenceLevel) {
    // 6000 pixels at 30000 over a white reference, 6000 at 30000 over a grey
    // one, 3000 at 26000: all land in 200..255 grey levels, except that a
    // pixel whose reference is brighter than its mapped level takes the
    // reference's level (255.5 grey levels x 100 for white).
    ToneBrightScene s = toneBrightScene(12000, 30000, {120, 120, 120}, 3000, {110, 110, 110});
    for (int i = 0; i < 6000; ++i)
        s.reference.at<cv::Vec3b>(i / kToneSize.width, i % kToneSize.width) = {255, 255, 255};
    s.fused.picture.at<cv::Vec3s>(0, 0) = cv::Vec3s(20000, 30000, 32000);  // luminance map says 30000
    PosOverflowEliminate_v20(s.fused.picture, s.fused.luminance, s.reference, kLuminanceScale);
    EXPECT_NEAR(sampleAt(s.fused.picture, 1), 25550, 1);     // white reference: 100 x 255.5
    EXPECT_NEAR(sampleAt(s.fused.picture, 6000), 25500, 1);  // grey reference: the top output level
    const short middle = sampleAt(s.fused.picture, 12000);
    EXPECT_GE(middle, 20000);
    EXPECT_LT(middle, 25500);
    EXPECT_EQ(sampleAt(s.fused.picture, kToneSize.area() - 1), 15000);  // below 200 grey levels: untouched
    // Channel ratios are kept: every channel of pixel 0 scaled by 25550 / 30000.
    const cv::Vec3s p = s.fused.picture.at<cv::Vec3s>(0, 0);
    EXPECT_NEAR(p[0], 20000 * 25550.0 / 30000, 1.0);
    EXPECT_NEAR(p[1], 25550, 1.0);
    EXPECT_NEAR(p[2], 32000 * 25550.0 / 30000, 1.0);
}

/* Sets the pixels [from, to) in row order to grey `value` over reference
 * grey `ref`. */
void fillPixels(cv::Mat& fused, cv::Mat& reference, int from, int to, short value, uchar ref) {
    for (int i = from; i < to; ++i) {
        fused.at<cv::Vec3s>(i / fused.cols, i % fused.cols) = cv::Vec3s(value, value, value);
        reference.at<cv::Vec3b>(i / fused.cols, i % fused.cols) = cv::Vec3b(ref, ref, ref);
    }
}

struct VariantCase {
    const char* name;
    std::vector<std::tuple<int, short, uchar>> groups;  // pixel count, grey value, reference grey
    bool mergeChanges, variantChanges;
};
void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class HdrV20BrightSideVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(HdrV20BrightSideVariant, NeedsMoreThan260GreyLevelsInATenthOfTheBrightPixels) {
    const VariantCase& c = GetParam();
    cv::Mat fused(kToneSize, CV_16SC3, cv::Scalar::all(15000)), reference(kToneSize, CV_8UC3, cv::Scalar::all(60));
    int from = 0;
    for (const auto& [count, value, ref] : c.groups) {
        fillPixels(fused, reference, from, from + count, value, ref);
        from += count;
    }
    cv::Mat merge = fused.clone(), variant = fused.clone(), luminance;
    Util_Lum_v20(merge, luminance);
    PosOverflowEliminate_v20(merge, luminance, reference, kLuminanceScale);
    HDR_HistOpti_MSF_v20(variant, reference, kLuminanceScale);
    EXPECT_EQ(cv::norm(merge, fused, cv::NORM_INF) > 0, c.mergeChanges);
    EXPECT_EQ(cv::norm(variant, fused, cv::NORM_INF) > 0, c.variantChanges);
}

INSTANTIATE_TEST_SUITE_P(HdrV20Table, HdrV20BrightSideVariant,
                         ::testing::Values(
                             // Over 255 grey levels but not over 260.
                             VariantCase{"over_255_only", {{2500, 25800, 0}}, true, false},
                             // 2000 over 260 among 27000 at or above 200: fewer than a tenth.
                             VariantCase{"under_a_tenth", {{2000, 30000, 90}, {25000, 20500, 0}}, true, false},
                             VariantCase{"enough_over_260", {{2000, 30000, 90}, {2500, 20500, 0}}, true, true}),
                         [](const ::testing::TestParamInfo<VariantCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(HdrV20SharedLevelMap, FirstGenerationPacksASingleCrowdedLevelToo) {
    // All 5000 overflowing samples share one luminance: the group cap works
    // out at 0, and each group still takes at least one luminance, so they
    // land on 255 grey levels instead of being dropped to the reference grey.
    cv::Mat fused(kToneSize, CV_16SC1, cv::Scalar(15000));
    cv::Mat grey(kToneSize, CV_8UC1, cv::Scalar(100));
    for (int i = 0; i < 5000; ++i) fused.at<short>(i / kToneSize.width, i % kToneSize.width) = 30000;
    HDR_PosOverflowEliminate(&fused, &fused, &grey, kLuminanceScale);
    EXPECT_EQ(fused.at<short>(0, 0), 25500);
}

struct DimCase {
    const char* name;
    cv::Vec3s pixel;
    bool dimmed;
};
void PrintTo(const DimCase& c, std::ostream* os) { *os << c.name; }

class HdrV20Dimming : public ::testing::TestWithParam<DimCase> {};

TEST_P(HdrV20Dimming, OnlyBetween140And255GreyLevels) {
    const DimCase& c = GetParam();
    cv::Mat fused(24, 24, CV_16SC3, cv::Scalar(c.pixel[0], c.pixel[1], c.pixel[2]));
    const cv::Mat before = fused.clone();
    HDR_BrightnessOpti_v20(fused, kLuminanceScale, 0);
    if (!c.dimmed) {
        EXPECT_EQ(cv::norm(fused, before, cv::NORM_INF), 0.0);
        return;
    }
    const cv::Vec3s p = fused.at<cv::Vec3s>(12, 12);
    const double ratio = double(p[1]) / c.pixel[1];
    EXPECT_LT(ratio, 1.0);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], c.pixel[ch] * ratio, 1.0) << "channel " << ch;

    cv::Mat untouched = before.clone();
    HDR_BrightnessOpti_v20(untouched, kLuminanceScale, 1);  // mode 1: no dimming
    EXPECT_EQ(cv::norm(untouched, before, cv::NORM_INF), 0.0);
}

INSTANTIATE_TEST_SUITE_P(HdrV20Table, HdrV20Dimming,
                         ::testing::Values(DimCase{"at_140", {14000, 14000, 14000}, false},
                                           DimCase{"below_140", {9000, 9000, 9000}, false},
                                           DimCase{"at_255", {25500, 25500, 25500}, false},
                                           DimCase{"above_255", {30000, 28000, 26000}, false},
                                           DimCase{"just_above_140", {14500, 14500, 14500}, true},
                                           DimCase{"grey_200", {20000, 20000, 20000}, true},
                                           DimCase{"colour_215", {12000, 20000, 30000}, true}),
                         [](const ::testing::TestParamInfo<DimCase>& info) { return std::string(info.param.name); });

TEST(HdrV20DimmingValues, Luminance20000ScaledByAbout0907) {
    // (l / M)^g M / l with M = 25500 and g = 2.2^((l - 14000) / 14000).
    const double l = 20000, M = 25500, g = std::pow(2.2, (l - 14000) / 14000);
    const double expected = std::pow(l / M, g) * M / l;
    EXPECT_NEAR(expected, 0.907, 0.0005);
    cv::Mat fused(24, 24, CV_16SC3, cv::Scalar(20000, 20000, 20000));
    HDR_BrightnessOpti_v20(fused, kLuminanceScale, 0);
    // The luminance of (20000, 20000, 20000) is 20000 or 20001 after rounding.
    EXPECT_NEAR(fused.at<cv::Vec3s>(5, 5)[0], 20000 * expected, 2.0);
}

TEST(HdrV20Scaling, RoundsHalfUpWithTiesToEvenAndSaturates) {
    const short in[] = {12700, 12750, 12800, -50, 26000, 25499, 0, 149};
    const uchar expected[] = {128, 128, 128, 0, 255, 255, 0, 2};  // 127 + 0.5 -> 128; 1.49 + 0.5 -> 2
    cv::Mat source(1, 8, CV_16SC1);
    for (int i = 0; i < 8; ++i) source.at<short>(0, i) = in[i];
    cv::Mat out;
    Util_ImgScale_v20(source, out, kLuminanceScale);
    ASSERT_EQ(out.type(), CV_8UC1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out.at<uchar>(0, i), expected[i]) << in[i];
}

TEST(HdrV20Curve, BrighteningCurveValues) {
    cv::Mat source(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v) source.at<cv::Vec3b>(0, v) = cv::Vec3b(v, v, v);
    cv::Mat out;
    CurveCorrect_v20(source, out);
    ASSERT_EQ(out.type(), CV_8UC3);
    const std::pair<int, int> points[] = {{0, 0}, {1, 14}, {16, 89}, {128, 250}, {148, 254}};
    for (auto [in, value] : points) EXPECT_EQ(out.at<cv::Vec3b>(0, in), cv::Vec3b(value, value, value)) << in;
    for (int v = 149; v < 256; ++v) EXPECT_EQ(out.at<cv::Vec3b>(0, v)[2], 255) << v;
}

/* A fused picture with both overflow sides and the dimming band in play. */
cv::Mat busyFused(cv::Mat& reference) {
    cv::Mat fused(300, 400, CV_16SC3);
    cv::RNG rng(9);
    rng.fill(fused, cv::RNG::UNIFORM, -3000, 32000);
    reference = cv::Mat(300, 400, CV_8UC3);
    rng.fill(reference, cv::RNG::UNIFORM, 0, 200);
    return fused;
}

TEST(HdrV20Threads, ThreadedEqualsSequential) {
    auto run = [](int threads) {
        const int saved = cv::getNumThreads();
        cv::setNumThreads(threads);
        cv::Mat reference;
        cv::Mat fused = busyFused(reference);
        MSFHistOpti_v20(fused, reference, kLuminanceScale);
        HDR_BrightnessOpti_v20(fused, kLuminanceScale, 0);
        cv::Mat out;
        Util_ImgScale_v20(fused, out, kLuminanceScale);
        cv::setNumThreads(saved);
        return std::make_pair(fused, out);
    };
    const auto one = run(1), many = run(8);
    cv::Mat reference;
    EXPECT_GT(cv::norm(one.first, busyFused(reference), cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(one.first, many.first, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(one.second, many.second, cv::NORM_INF), 0.0);
}

}  // namespace
