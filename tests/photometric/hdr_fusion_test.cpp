/*
 * Tests HDR_Process from the outside: refused requests must return their error code before any
 * progress report, output or change to the frames, while accepted ones must report a fixed
 * sequence of stages. It also pins the request defaults, the colour variant's codes and flag, the
 * brightening curve, the pyramid depth rule, thread-independent output, unsharp masking, and the
 * default-size quality check. Each call's progress reports are collected in one global vector that
 * the tests clear first.
 */
#include <gtest/gtest.h>

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/VM_HDR.h"
#include "photometric/enhance.h"
#include "tests/photometric/hdr_fusion_quality.h"
#include "testsupport/hdr_synthetic_scene.h"

namespace {

// Every test clears this before calling HDR_Process, so it holds only that call's reports.
std::vector<int> g_progress;
void recordProgress(int p) { g_progress.push_back(p); }

// Seeded uniform noise blurred with sigma 1.5 gives reproducible frames with some spatial
// structure.
cv::Mat randomPicture(cv::Size size, uint64_t seed, int type = CV_8UC3) {
    cv::Mat m(size, type);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(m, m, cv::Size(0, 0), 1.5);
    return m;
}

// vectorSize is how many frames are really in the vector, and frameCount is what the request
// claims, so mismatches can be tested.
struct RequestCase {
    const char* name;
    int mode, frameCount, vectorSize, channels, method;
    int expected;
};
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

class HdrRequestCodes : public ::testing::TestWithParam<RequestCase> {};

// After a refusal, no callback may have fired, out must stay empty, and every frame must still be
// present and byte-identical to its clone.
TEST_P(HdrRequestCodes, RefusedBeforeAnyWork) {
    const RequestCase& c = GetParam();
    std::vector<cv::Mat> frames;
    for (int i = 0; i < c.vectorSize; ++i) frames.push_back(randomPicture(cv::Size(64, 32), i));
    std::vector<cv::Mat> before;
    for (auto& f : frames) before.push_back(f.clone());
    HDRParameters req;
    req.frames = &frames;
    req.fusionMode = c.mode;
    req.frameCount = c.frameCount;
    req.channels = c.channels;
    req.method = c.method;
    cv::Mat out;
    g_progress.clear();
    EXPECT_EQ(HDR_Process(&req, out, recordProgress), c.expected);
    EXPECT_TRUE(g_progress.empty());
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(frames.size(), before.size());
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(cv::norm(frames[i], before[i], cv::NORM_INF), 0.0);
}

// From the table, mode 3 needs exactly 2 frames, 3 channels and method 1. Mode 4 also accepts 3
// frames, but the vector size must equal frameCount. A bad frame or vector count returns 5002, a
// bad channel count 5004, a bad method 5007 and an unknown mode 5006.
INSTANTIATE_TEST_SUITE_P(
    Table, HdrRequestCodes,
    ::testing::Values(
        RequestCase{"mode3_count3", 3, 3, 3, 3, 1, 5002}, RequestCase{"mode3_vector3", 3, 2, 3, 3, 1, 5002},
        RequestCase{"mode3_channels4", 3, 2, 2, 4, 1, 5004}, RequestCase{"mode3_method0", 3, 2, 2, 3, 0, 5007},
        RequestCase{"mode3_method2", 3, 2, 2, 3, 2, 5007}, RequestCase{"mode4_count1", 4, 1, 1, 3, 1, 5002},
        RequestCase{"mode4_count3_vector2", 4, 3, 2, 3, 1, 5002}, RequestCase{"mode4_channels1", 4, 2, 2, 1, 1, 5004},
        RequestCase{"mode4_method0", 4, 2, 2, 3, 0, 5007}, RequestCase{"mode5", 5, 2, 2, 3, 1, 5006}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

// A null request gives 5000. A request whose frames pointer is left at its default gives 5002.
TEST(HdrRequest, NullRequestAndMissingVector) {
    cv::Mat out;
    g_progress.clear();
    EXPECT_EQ(HDR_Process(nullptr, out, recordProgress), 5000);
    HDRParameters req;
    req.fusionMode = 4;
    EXPECT_EQ(HDR_Process(&req, out, recordProgress), 5002);
    EXPECT_TRUE(g_progress.empty());
}

// Other tests set only frames and fusionMode, so they rely on these defaults: two frames, 3
// channels and method 1.
TEST(HdrRequest, ConstructorDefaults) {
    HDRParameters req;
    EXPECT_EQ(req.frameCount, 2);
    EXPECT_EQ(req.frameSize, cv::Size(0, 0));
    EXPECT_EQ(req.channels, 3);
    EXPECT_EQ(req.spare, 1);
    EXPECT_EQ(req.pyramidDepthOption, 0);
    EXPECT_EQ(req.fusionMode, 3);
    EXPECT_EQ(req.method, 1);
    EXPECT_EQ(req.exposureTime, 0.0f);
}

// Frame 0 is always a valid 8UC3 picture of size0; only frame 1 varies.
struct FrameCase {
    const char* name;
    cv::Size size1;
    int type1;
    bool emptyFrame1;
    cv::Size size0;
    int expected;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class HdrFrameValidation : public ::testing::TestWithParam<FrameCase> {};

// Each case must give the same code in modes 3 and 4. exposureTime is set to 1.0, and both frames
// must remain in the vector after a refusal.
TEST_P(HdrFrameValidation, CheckedBeforeAnyWork) {
    const FrameCase& c = GetParam();
    for (int mode : {3, 4}) {
        std::vector<cv::Mat> frames{randomPicture(c.size0, 1),
                                    c.emptyFrame1 ? cv::Mat() : randomPicture(c.size1, 2, c.type1)};
        HDRParameters req;
        req.frames = &frames;
        req.fusionMode = mode;
        req.exposureTime = 1.0f;
        cv::Mat out;
        g_progress.clear();
        EXPECT_EQ(HDR_Process(&req, out, recordProgress), c.expected) << "mode " << mode;
        EXPECT_TRUE(g_progress.empty());
        EXPECT_EQ(frames.size(), 2u);
    }
}

// An empty frame, a size mismatch, or a width below 8 (even with both frames matching) gives 5002.
// A frame that is not 8-bit three-channel gives 5004.
INSTANTIATE_TEST_SUITE_P(Table, HdrFrameValidation,
                         ::testing::Values(FrameCase{"empty", {64, 32}, CV_8UC3, true, {64, 32}, 5002},
                                           FrameCase{"size_mismatch", {64, 30}, CV_8UC3, false, {64, 32}, 5002},
                                           FrameCase{"grey_frame", {64, 32}, CV_8UC1, false, {64, 32}, 5004},
                                           FrameCase{"float_frame", {64, 32}, CV_32FC3, false, {64, 32}, 5004},
                                           FrameCase{"below_8x8", {7, 16}, CV_8UC3, false, {7, 16}, 5002}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

struct ProgressCase {
    const char* name;
    int mode, frames;
    float exposureTime;
    std::vector<int> expected;
};
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

class HdrProgress : public ::testing::TestWithParam<ProgressCase> {};

// On success the reports must match exactly, the output must keep the input size as 8UC3, and the
// frame vector is left empty.
TEST_P(HdrProgress, ReportsTheStages) {
    const ProgressCase& c = GetParam();
    std::vector<cv::Mat> frames;
    for (int i = 0; i < c.frames; ++i) frames.push_back(randomPicture(cv::Size(96, 48), 10 + i));
    HDRParameters req;
    req.frames = &frames;
    req.fusionMode = c.mode;
    req.frameCount = c.frames;
    req.exposureTime = c.exposureTime;
    cv::Mat out;
    g_progress.clear();
    ASSERT_EQ(HDR_Process(&req, out, recordProgress), 0);
    EXPECT_EQ(g_progress, c.expected);
    EXPECT_EQ(out.size(), cv::Size(96, 48));
    EXPECT_EQ(out.type(), CV_8UC3);
    EXPECT_TRUE(frames.empty());
}

// Two-frame fusion reports 52 between 30 and 75, where three-frame fusion reports 45 and 60. A
// mode 3 sequence therefore shows whether a third exposure was fused.
INSTANTIATE_TEST_SUITE_P(
    Table, HdrProgress,
    ::testing::Values(ProgressCase{"mode4_two", 4, 2, 0.0f, {5, 20, 30, 52, 75, 85, 100}},
                      ProgressCase{"mode4_three", 4, 3, 0.0f, {5, 20, 30, 45, 60, 75, 85, 100}},
                      // 0.05 s is never a night scene: a brightened third exposure is added.
                      ProgressCase{"mode3_short_exposure", 3, 2, 0.05f, {5, 20, 30, 45, 60, 75, 85, 100}},
                      // 5 s is always a night scene: the two exposures alone.
                      ProgressCase{"mode3_long_exposure", 3, 2, 5.0f, {5, 20, 30, 52, 75, 85, 100}}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// The colour variant returns the same codes as HDR_Process for success (0) and an unknown mode
// (5006), and leaves bParvex false after both.
TEST(HdrRequest, ColourVariantReturnsTheSameCodeAndClearsTheFlag) {
    std::vector<cv::Mat> frames{randomPicture(cv::Size(64, 32), 1), randomPicture(cv::Size(64, 32), 2)};
    HDRParameters req;
    req.frames = &frames;
    req.fusionMode = 4;
    cv::Mat out;
    EXPECT_EQ(HDR_Process4Parvex(&req, out, nullptr), 0);
    EXPECT_FALSE(bParvex.load());
    req.fusionMode = 5;
    EXPECT_EQ(HDR_Process4Parvex(&req, out, nullptr), 5006);
    EXPECT_FALSE(bParvex.load());
}

// Every channel goes through lut4LightUp: 0 stays 0, 1 becomes 14, 148 becomes 254, and 149 and
// above saturate at 255, with the type kept.
TEST(HdrCurveCorrect, BrighteningCurve) {
    cv::Mat src(1, 6, CV_8UC3);
    const uchar in[6] = {0, 1, 148, 149, 200, 255};
    for (int i = 0; i < 6; ++i) src.at<cv::Vec3b>(0, i) = cv::Vec3b(in[i], in[i], in[i]);
    cv::Mat dst;
    HDR_CurveCorrect(src, dst, lut4LightUp);
    const uchar expected[6] = {0, 14, 254, 255, 255, 255};
    ASSERT_EQ(dst.type(), CV_8UC3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst.at<cv::Vec3b>(0, i), cv::Vec3b(expected[i], expected[i], expected[i]));
}

// Option 0 counts halvings of the shorter side, rounding up, while the result stays at least 4
// pixels. So 4000 halves down to 4 in 10 steps, 16 -> 8 -> 4 gives 2, and 9 -> 5 gives 1. Option 1
// gives 11 for the panorama and 1 for 8x8.
TEST(HdrPyramidDepth, LevelsFollowTheShorterSideAndStayFourPixelsWide) {
    EXPECT_EQ(HDR_PyramidTopLevel(cv::Size(8000, 4000), 0), 10);
    EXPECT_EQ(HDR_PyramidTopLevel(cv::Size(8000, 4000), 1), 11);
    EXPECT_EQ(HDR_PyramidTopLevel(cv::Size(8, 8), 1), 1);
    EXPECT_EQ(HDR_PyramidTopLevel(cv::Size(9, 1000), 0), 1);
    EXPECT_EQ(HDR_PyramidTopLevel(cv::Size(16, 16), 0), 2);
}

// Width 8 is the smallest size validation accepts; odd, tall and wide shapes must also fuse with
// depth option 1 and keep their size.
TEST(HdrFusion, SmallFramesFuse) {
    for (cv::Size size : {cv::Size(8, 8), cv::Size(9, 33), cv::Size(33, 9), cv::Size(15, 15)}) {
        std::vector<cv::Mat> frames{randomPicture(size, 1), randomPicture(size, 2), randomPicture(size, 3)};
        HDRParameters req;
        req.frames = &frames;
        req.fusionMode = 4;
        req.frameCount = 3;
        req.pyramidDepthOption = 1;
        cv::Mat out;
        EXPECT_EQ(HDR_Process(&req, out, nullptr), 0) << size;
        EXPECT_EQ(out.size(), size);
    }
}

// Output must be bit-identical at 1 and 8 OpenCV threads for both entry points. The lambda
// restores the saved thread count even when its EXPECT fails.
TEST(HdrFusion, ThreadedEqualsSequential) {
    const cv::Mat logRadiance = hdrtest::radianceMap(cv::Size(400, 200), 7);
    auto fuse = [&](int threads, bool parvex) {
        const int saved = cv::getNumThreads();
        cv::setNumThreads(threads);
        std::vector<cv::Mat> frames{hdrtest::renderExposure(logRadiance, 0), hdrtest::renderExposure(logRadiance, -2),
                                    hdrtest::renderExposure(logRadiance, 2)};
        HDRParameters req;
        req.frames = &frames;
        req.fusionMode = 4;
        req.frameCount = 3;
        cv::Mat out;
        EXPECT_EQ(parvex ? HDR_Process4Parvex(&req, out, nullptr) : HDR_Process(&req, out, nullptr), 0);
        cv::setNumThreads(saved);
        return out;
    };
    for (bool parvex : {false, true}) {
        const cv::Mat one = fuse(1, parvex), many = fuse(8, parvex);
        EXPECT_EQ(cv::norm(one, many, cv::NORM_INF), 0.0) << "parvex " << parvex;
    }
}

// A flat picture has nothing above the threshold, so it must come back unchanged.
TEST(HdrUnsharpMasking, SoftThreshold) {
    cv::Mat flat(40, 40, CV_8UC3, cv::Scalar(90, 120, 200));
    cv::Mat copy = flat.clone();
    En_UnsharpMasking(copy, 20.0f, 0.5f);
    EXPECT_EQ(cv::norm(copy, flat, cv::NORM_INF), 0.0);

    // Each byte moves by k * amount * (p - blurred), truncated toward zero.
    const cv::Mat src = randomPicture(cv::Size(50, 30), 3);
    cv::Mat blurred;
    // The expected values assume each byte is compared with this sigma-3, reflect-101 blur.
    cv::GaussianBlur(src, blurred, cv::Size(0, 0), 3.0, 3.0, cv::BORDER_REFLECT_101);
    cv::Mat sharp = src.clone();
    EXPECT_EQ(En_UnsharpMasking(sharp, 20.0f, 0.5f), 0);
    int checked = 0;
    // Only differences whose result the test pins are checked: |d| >= 20 moves by the full 0.5 *
    // d, and d = ±10 uses the soft factor. Requiring over 100 checked bytes stops the loop passing
    // vacuously.
    for (int i = 0; i < static_cast<int>(src.total() * 3); ++i) {
        const int p = src.data[i], d = p - blurred.data[i];
        int expected = p;
        if (d >= 20 || d <= -20) expected = static_cast<int>(p + 0.5f * d);
        if (d == 10) expected = p;       // p + 0.3125 truncates to p
        if (d == -10) expected = p - 1;  // p - 0.3125 truncates to p - 1
        if (d >= 20 || d <= -20 || d == 10 || d == -10) {
            EXPECT_EQ(sharp.data[i], cv::saturate_cast<uchar>(expected)) << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);

    // Single-channel and empty pictures are accepted and return 0.
    cv::Mat grey(10, 10, CV_8UC1, cv::Scalar(7));
    EXPECT_EQ(En_UnsharpMasking(grey, 20.0f, 0.5f), 0);
    cv::Mat empty;
    EXPECT_EQ(En_UnsharpMasking(empty, 20.0f, 0.5f), 0);
}

TEST(HdrFusionQuality, SyntheticSceneAtThreeExposures) { hdrtest::checkFusionQuality(cv::Size(2000, 1000)); }

}  // namespace
