// The second fusion generation's driver and merge on raw frames written by the
// tests: request checks, progress, every failure before, during and after the
// merge, the modes, and the merge against a plain channel-by-channel one.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "photometric/VM_HDR_V20.h"
#include "photometric/hdr_kernels.h"
#include "photometric/hdr_merge_v20.h"
#include "photometric/hdr_overflow_v20.h"
#include "photometric/hdr_tone_v20.h"
#include "photometric/hdr_weights_v20.h"
#include "testsupport/hdr_synthetic_scene.h"
#include "tests/photometric/hdr_v20_raw_frames.h"

namespace {

// Frame size for most tests; one tightly packed 3-channel 8-bit frame of it is 96 x 64 x 3 = 18432
// bytes.
const cv::Size kSize(96, 64);

/* Progress values seen, and an action run on one of them. */
struct Progress {
    // Every percent passed to record, in call order. The members are static so that record can be
    // handed over as a bare callback, and they carry over between tests until reset is called,
    // which is why each test calls reset before running.
    static std::vector<int> seen;
    // The default of -1 matches no percent the stages report, so no action runs.
    static int actAt;
    static std::function<void()> action;
    static void reset(int at = -1, std::function<void()> act = nullptr) {
        seen.clear();
        actAt = at;
        action = std::move(act);
    }
    static void record(int percent) {
        seen.push_back(percent);
        // The percent is stored before the action runs, so a throwing action still leaves that
        // percent in seen, as the exception cases expect.
        if (percent == actAt && action) action();
    }
};
std::vector<int> Progress::seen;
int Progress::actAt = -1;
std::function<void()> Progress::action;

// The full sequence from a successful driver run: the merge's own 20 to 75, plus 5 before it and
// 85 and 100 after it.
const std::vector<int> kAllProgress{5, 20, 35, 50, 65, 70, 75, 85, 100};

/* The normal and the 2 EV darker exposure of a synthetic scene. */
std::vector<cv::Mat> twoExposures(cv::Size size, uint64_t seed = 3) {
    // The same seed gives the same radiance map, so the two exposures show one scene 2 EV apart.
    const cv::Mat logRadiance = hdrtest::radianceMap(size, seed);
    return {hdrtest::renderExposure(logRadiance, 0), hdrtest::renderExposure(logRadiance, -2)};
}

/* A request for the frames of `files`, everything else at its default. */
HDRParameters_v20 requestFor(const hdrtest::RawFrames& files, cv::Size size = kSize) {
    HDRParameters_v20 request;
    // The request points at the table owned by files, so files must outlive every use of the
    // request.
    request.paths = files.table();
    request.frameSize = size;
    return request;
}

/* A picture the driver must leave alone, and the check that it did. */
cv::Mat untouchedMarker() { return cv::Mat(3, 5, CV_8UC1, cv::Scalar(42)); }
// Checks that the buffer pointer, the 5 x 3 size and every value of 42 are unchanged, so the
// driver neither reallocated out nor wrote into it.
void expectUntouched(const cv::Mat& out, const uchar* data) {
    EXPECT_EQ(out.data, data);
    EXPECT_EQ(out.size(), cv::Size(5, 3));
    EXPECT_EQ(cv::countNonZero(out != 42), 0);
}

TEST(HdrV20Request, ConstructorDefaults) {
    HDRParameters_v20 request;
    EXPECT_EQ(request.paths, nullptr);
    EXPECT_EQ(request.frameCount, 2);
    EXPECT_EQ(request.frameSize, cv::Size(0, 0));
    EXPECT_EQ(request.channels, 3);
    EXPECT_EQ(request.referenceIndex, 1);
    EXPECT_EQ(request.mode, 0);
}

TEST(HdrV20Request, NullRequest) {
    cv::Mat out = untouchedMarker();
    const uchar* data = out.data;
    Progress::reset();
    // A null request is refused with 5000 before the callback is called at all.
    EXPECT_EQ(HDR_Process_v20(nullptr, out, Progress::record), 5000);
    EXPECT_TRUE(Progress::seen.empty());
    expectUntouched(out, data);
}

struct RefusalCase {
    const char* name;
    // Runs after the frames are written and corrupts either the request or the files, so each case
    // starts from a valid request.
    std::function<void(HDRParameters_v20&, hdrtest::RawFrames&)> damage;
    int expected;
};
// Lets gtest print the case name instead of the struct's raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class HdrV20Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal must come before the first progress report of 5 and leave out as it was.
TEST_P(HdrV20Refusals, RefusedBeforeAnyProgress) {
    hdrtest::RawFrames files(twoExposures(kSize));
    HDRParameters_v20 request = requestFor(files);
    GetParam().damage(request, files);
    cv::Mat out = untouchedMarker();
    const uchar* data = out.data;
    Progress::reset();
    EXPECT_EQ(HDR_Process_v20(&request, out, Progress::record), GetParam().expected);
    EXPECT_TRUE(Progress::seen.empty());
    expectUntouched(out, data);
}

// Used to cut a frame's file one byte short or in half.
const size_t kFrameBytes = static_cast<size_t>(kSize.area()) * 3;

INSTANTIATE_TEST_SUITE_P(
    HdrV20Table, HdrV20Refusals,
    ::testing::Values(
        RefusalCase{"null_path_table", [](auto& r, auto&) { r.paths = nullptr; }, 5001},
        // Checked before any file is opened: a missing file does not change the code.
        RefusalCase{"reference_5",
                    [](auto& r, auto& f) {
                        r.referenceIndex = 5;
                        f.remove(0);
                    },
                    5001},
        RefusalCase{"reference_minus_1", [](auto& r, auto&) { r.referenceIndex = -1; }, 5001},
        RefusalCase{"reference_2", [](auto& r, auto&) { r.referenceIndex = 2; }, 5001},
        RefusalCase{"width_0", [](auto& r, auto&) { r.frameSize.width = 0; }, 5001},
        RefusalCase{"height_negative", [](auto& r, auto&) { r.frameSize.height = -64; }, 5001},
        RefusalCase{"rows_too_long", [](auto& r, auto&) { r.frameSize.width = 1 << 30; }, 5001},
        RefusalCase{"missing_entry_0", [](auto&, auto& f) { f.remove(0); }, 5003},
        RefusalCase{"missing_entry_1", [](auto&, auto& f) { f.remove(1); }, 5003},
        RefusalCase{"short_entry_0", [](auto&, auto& f) { f.truncate(0, kFrameBytes - 1); }, 5003},
        RefusalCase{"short_entry_1", [](auto&, auto& f) { f.truncate(1, kFrameBytes / 2); }, 5003},
        RefusalCase{"empty_entry_1", [](auto&, auto& f) { f.truncate(1, 0); }, 5003},
        // A frame size larger than the files: refused before a buffer is made.
        RefusalCase{"size_beyond_the_files", [](auto& r, auto&) { r.frameSize = cv::Size(40000, 40000); }, 5003},
        RefusalCase{"unterminated_entry", [](auto&, auto& f) { std::memset(f.entry(0), 'a', 512); }, 5003},
        RefusalCase{"folder_as_entry", [](auto&, auto& f) { std::snprintf(f.entry(1), 512, "/tmp"); }, 5003}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Besides the result, this pins the full progress sequence and the 8-bit 3-channel output at the
// request's frame size.
TEST(HdrV20Process, ReportsEveryStageAndFusesIntoOut) {
    hdrtest::RawFrames files(twoExposures(kSize));
    HDRParameters_v20 request = requestFor(files);
    request.frameCount = 7;  // not consulted
    request.channels = 1;    // not consulted
    cv::Mat out;
    Progress::reset();
    ASSERT_EQ(HDR_Process_v20(&request, out, Progress::record), 0);
    EXPECT_EQ(Progress::seen, kAllProgress);
    EXPECT_EQ(out.size(), kSize);
    EXPECT_EQ(out.type(), CV_8UC3);

    // The raw files are only read, and a null callback is never called.
    EXPECT_EQ(pwtest::readFileBytes(files.path(0)).size(), kFrameBytes);
    cv::Mat again;
    // The same request with a null callback must give bit-identical output, so a run is
    // deterministic and the callback has no effect on the result.
    ASSERT_EQ(HDR_Process_v20(&request, again, nullptr), 0);
    EXPECT_EQ(cv::norm(out, again, cv::NORM_INF), 0.0);
}

// Frame 1's file gets 1000 bytes of value 7 appended; equal outputs show that only the first
// frame-sized bytes are read.
TEST(HdrV20Process, ExtraBytesAfterTheFrameAreIgnored) {
    const std::vector<cv::Mat> frames = twoExposures(kSize);
    hdrtest::RawFrames files(frames), longer(frames);
    pwtest::Bytes bytes = pwtest::readFileBytes(longer.path(1));
    bytes.resize(bytes.size() + 1000, 7);
    longer.writeBytes(1, bytes);
    HDRParameters_v20 plain = requestFor(files), padded = requestFor(longer);
    cv::Mat a, b;
    ASSERT_EQ(HDR_Process_v20(&plain, a, nullptr), 0);
    ASSERT_EQ(HDR_Process_v20(&padded, b, nullptr), 0);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

// damage runs from inside the callback at atPercent; progress is the exact sequence expected,
// which ends with 100 even though the run fails.
struct MidRunCase {
    const char* name;
    int referenceIndex;
    int atPercent;
    std::function<void(const hdrtest::RawFrames&)> damage;
    std::vector<int> progress;
};
void PrintTo(const MidRunCase& c, std::ostream* os) { *os << c.name; }

class HdrV20MidRunFailures : public ::testing::TestWithParam<MidRunCase> {};

// The frames are valid when the driver starts and are damaged while it runs, so the failure comes
// from a later re-read of a file and not from the up-front checks.
TEST_P(HdrV20MidRunFailures, EndWith5003AfterTheProgressSoFar) {
    const MidRunCase& c = GetParam();
    hdrtest::RawFrames files(twoExposures(kSize));
    HDRParameters_v20 request = requestFor(files);
    request.referenceIndex = c.referenceIndex;
    cv::Mat out = untouchedMarker();
    const uchar* data = out.data;
    // The action captures files by reference, so the damage acts on the very files the running
    // driver reads.
    Progress::reset(c.atPercent, [&] { c.damage(files); });
    EXPECT_EQ(HDR_Process_v20(&request, out, Progress::record), 5003);
    EXPECT_EQ(Progress::seen, c.progress);
    expectUntouched(out, data);
}

INSTANTIATE_TEST_SUITE_P(
    HdrV20Table, HdrV20MidRunFailures,
    ::testing::Values(
        // The merge re-reads frame 1 after the in-memory frame 2 (35), then frame 0 (50).
        MidRunCase{"frame_1_removed", 1, 20, [](const auto& f) { f.remove(1); }, {5, 20, 35, 100}},
        MidRunCase{"frame_1_cut_short", 1, 5, [](const auto& f) { f.truncate(1, 100); }, {5, 20, 35, 100}},
        MidRunCase{"frame_0_removed", 1, 35, [](const auto& f) { f.remove(0); }, {5, 20, 35, 50, 100}},
        // The reference is read once more after the blend (70).
        MidRunCase{"reference_1_removed", 1, 65, [](const auto& f) { f.remove(1); }, {5, 20, 35, 50, 65, 70, 100}},
        MidRunCase{"reference_0_removed", 0, 65, [](const auto& f) { f.remove(0); }, {5, 20, 35, 50, 65, 70, 100}}),
    [](const ::testing::TestParamInfo<MidRunCase>& info) { return std::string(info.param.name); });

// A callback that throws at atPercent, the progress then expected, and the driver's return code.
struct ThrowCase {
    int atPercent;
    std::vector<int> progress;
    int expected;
};
void PrintTo(const ThrowCase& c, std::ostream* os) { *os << "throw at " << c.atPercent; }

class HdrV20Exceptions : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(HdrV20Exceptions, NoExceptionLeavesTheDriver) {
    const ThrowCase& c = GetParam();
    hdrtest::RawFrames files(twoExposures(kSize));
    HDRParameters_v20 request = requestFor(files);
    cv::Mat out = untouchedMarker();
    const uchar* data = out.data;
    // The exception must be caught inside the driver; the cases expect 100 to be reported even
    // after a throw.
    Progress::reset(c.atPercent, [] { throw std::runtime_error("callback failed"); });
    int result = -1;
    EXPECT_NO_THROW(result = HDR_Process_v20(&request, out, Progress::record));
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(Progress::seen, c.progress);
    // A throw at 100 still returns 0 with a filled out, so the marker check applies only to failed
    // runs.
    if (c.expected != 0) expectUntouched(out, data);
}

INSTANTIATE_TEST_SUITE_P(HdrV20Stages, HdrV20Exceptions,
                         ::testing::Values(ThrowCase{5, {5, 100}, 5005}, ThrowCase{35, {5, 20, 35, 100}, 5005},
                                           ThrowCase{85, {5, 20, 35, 50, 65, 70, 75, 85, 100}, 5005},
                                           ThrowCase{100, kAllProgress, 0}));

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const bool kUnderSanitizer = true;  // their shadow memory rules out an address-space limit
#else
const bool kUnderSanitizer = false;
#endif

/* The process's address space in kB. */
long addressSpaceKb() {
    // VmSize in /proc/self/status is given in kB; the function returns -1 when no such line is
    // found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::atol(line.c_str() + 7);
    return -1;
}

/* Fuses 2048 x 1024 frames with 32 MiB of address space to spare: enough to
 * read the frames, too little for the merge. Every large block is mapped
 * afresh (no heap left over from making the frames), so the limit bites.
 * Exit status 0 when the driver returned 5005 after progress 5 and 100 and
 * left out alone. */
int fuseShortOfMemory(const hdrtest::RawFrames& files) {
    // With 0 threads, OpenCV runs parallel loops in the calling thread, so no worker-thread stacks
    // compete for the limited address space.
    cv::setNumThreads(0);
    // Blocks of 128 KiB and more are served by mmap and given back on free; malloc_trim then
    // returns free heap, so the limit is measured against memory actually in use.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    HDRParameters_v20 request = requestFor(files, cv::Size(2048, 1024));
    cv::Mat out = untouchedMarker();
    Progress::reset();
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // The soft limit is the current size plus 32 MiB, converted from kB to bytes: (VmSize + 32768)
    // x 1024. The hard maximum is kept so the old limit can be restored.
    const rlimit lowered{static_cast<rlim_t>(addressSpaceKb() + 32 * 1024) * 1024, limit.rlim_max};
    // Each nonzero return names one failed check: 10 for the limit, 11 for the code, 12 for
    // progress, 13 for out.
    if (setrlimit(RLIMIT_AS, &lowered) != 0) return 10;
    const int r = HDR_Process_v20(&request, out, Progress::record);
    // The limit is lifted before the checks so that they can allocate freely.
    setrlimit(RLIMIT_AS, &limit);
    if (r != 5005) return 11;
    if (Progress::seen.size() < 2 || Progress::seen.front() != 5 || Progress::seen.back() != 100) return 12;
    return out.size() == cv::Size(5, 3) && cv::countNonZero(out != 42) == 0 ? 0 : 13;
}

// The limit is set in the death test's child process, so the test runner itself keeps its address
// space; exit code 0 means every check in fuseShortOfMemory held.
TEST(HdrV20ExceptionsDeathTest, RunningOutOfMemoryInTheMergeGives5005) {
    if (kUnderSanitizer) GTEST_SKIP() << "no address-space limit under a sanitizer";
    // The threadsafe style re-runs the test in a fresh child, so the frames are written there
    // before the limit is set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hdrtest::RawFrames files(twoExposures(cv::Size(2048, 1024)));
    EXPECT_EXIT(_exit(fuseShortOfMemory(files)), ::testing::ExitedWithCode(0), "");
}

/* The driver's stages by hand: the merge of the two frames and the
 * brightened first at the mode's level count, the mode's dimming, scaling. */
cv::Mat fusedByHand(const hdrtest::RawFrames& files, const std::vector<cv::Mat>& frames, int mode) {
    // The third frame starts empty and is filled by CurveCorrect_v20 from frame 0.
    std::vector<cv::Mat> three{frames[0].clone(), frames[1].clone(), cv::Mat()};
    CurveCorrect_v20(frames[0], three[2]);
    cv::Mat fused, out;
    // Mode 1 asks for 11 pyramid levels; any other mode passes -1, which the level-count cases
    // show is derived from the shorter side.
    EXPECT_EQ(HDR_Fusion_v20(three, fused, files.table(), 100, nullptr, mode == 1 ? 11 : -1, 1), 0);
    HDR_BrightnessOpti_v20(fused, 100, mode);
    Util_ImgScale_v20(fused, out, 100);
    return out;
}

TEST(HdrV20Modes, ModeOneHasElevenLevelsAndNoDimming) {
    const std::vector<cv::Mat> frames = twoExposures(kSize, 8);
    hdrtest::RawFrames files(frames);
    cv::Mat outputs[2];
    for (int mode : {0, 1}) {
        HDRParameters_v20 request = requestFor(files);
        request.mode = mode;
        ASSERT_EQ(HDR_Process_v20(&request, outputs[mode], nullptr), 0);
        // Each mode's driver output must equal these stages run one by one, bit for bit.
        EXPECT_EQ(cv::norm(outputs[mode], fusedByHand(files, frames, mode), cv::NORM_INF), 0.0) << "mode " << mode;
    }
    // The two modes must differ somewhere, or the mode would have no effect.
    EXPECT_GT(cv::norm(outputs[0], outputs[1], cv::NORM_INF), 0.0);

    // Mode 0's dimming darkens its own merge: compared with that merge
    // scaled undimmed, many pixels are darker and none brighter beyond the
    // rounding of a fixed-point unit.
    std::vector<cv::Mat> three{frames[0].clone(), frames[1].clone(), cv::Mat()};
    CurveCorrect_v20(frames[0], three[2]);
    cv::Mat fused, undimmed, brighter;
    ASSERT_EQ(HDR_Fusion_v20(three, fused, files.table(), 100, nullptr, -1, 1), 0);
    Util_ImgScale_v20(fused, undimmed, 100);
    // Subtraction on 8-bit values clips negatives to 0, so brighter holds only how far the dimmed
    // output exceeds the undimmed one.
    cv::subtract(outputs[0], undimmed, brighter);
    EXPECT_LE(cv::norm(brighter, cv::NORM_INF), 1.0);
    cv::Mat darker = outputs[0] < undimmed;
    // The mask has three channels, so it is reshaped into one for countNonZero; more than 6144 /
    // 20 = 307 channel values must be darker.
    EXPECT_GT(cv::countNonZero(darker.reshape(1)), kSize.area() / 20);
}

struct LevelCase {
    cv::Size size;
    int levels, expected;
};
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.size << " levels " << c.levels; }

class HdrV20LevelCount : public ::testing::TestWithParam<LevelCase> {};

TEST_P(HdrV20LevelCount, FromTheShorterSideOrAsGiven) {
    EXPECT_EQ(fusionLevelCount_v20(GetParam().size, GetParam().levels), GetParam().expected);
}

// The expected counts follow floor(log2(shorter side)) - 1: a side of 2000 gives 10 - 1 = 9, 4000
// gives 11 - 1 = 10, 1000 gives 9 - 1 = 8, and 2 gives 0. A side of 1 also gives 0, not -1. A
// given count of 11 is used unchanged, even for 64 x 32.
INSTANTIATE_TEST_SUITE_P(HdrV20Sizes, HdrV20LevelCount,
                         ::testing::Values(LevelCase{{4000, 2000}, -1, 9}, LevelCase{{8000, 4000}, -1, 10},
                                           LevelCase{{4000, 4000}, -1, 10}, LevelCase{{2048, 2048}, -1, 10},
                                           LevelCase{{1024, 1024}, -1, 9}, LevelCase{{1000, 1000}, -1, 8},
                                           LevelCase{{2, 2}, -1, 0}, LevelCase{{1, 50}, -1, 0},
                                           LevelCase{{4000, 2000}, 11, 11}, LevelCase{{64, 32}, 11, 11}));

/* The merge as the Part lays it out: weights from the RGB-to-grey contrast,
 * then per frame and per colour channel a Gaussian pyramid of the channel,
 * its weighted Laplacian levels, their collapse and the saturating sum, and
 * at the end the overflow optimisation against the reference. */
cv::Mat plainChannelMerge(const std::vector<cv::Mat>& frames, int levels, int referenceIndex) {
    const int n = static_cast<int>(frames.size());
    const cv::Size size = frames[0].size();
    float table[256];
    Util_ExpLUT4Exp_v20(table);
    std::vector<cv::Mat> weights(n);
    // The 16-bit sum collects every frame's weights before any of them is normalised.
    cv::Mat sum = cv::Mat::zeros(size, CV_16UC1);
    for (int i = 0; i < n; ++i) {
        cv::Mat grey, contrast;
        cv::cvtColor(frames[i], grey, cv::COLOR_RGB2GRAY);
        // An aperture of 1 with scale 1 and delta 0 keeps the raw Laplacian; its absolute value is
        // each pixel's contrast.
        cv::Laplacian(grey, contrast, CV_16S, 1, 1, 0, cv::BORDER_REFLECT_101);
        contrast = cv::abs(contrast);
        weights[i].create(size, CV_8UC1);
        cv::parallel_for_(cv::Range(0, size.height),
                          WeightCalcInvoker_v20(frames[i], contrast, weights[i], 200, table));
        cv::parallel_for_(cv::Range(0, size.height), WeightSumInvoker_v20(weights[i], sum));
    }
    // Normalising can only start after the loop, once sum holds the weights of all frames.
    for (cv::Mat& w : weights) cv::parallel_for_(cv::Range(0, size.height), WeightNormInvoker_v20(w, sum, 200));
    // Same rule as fusionLevelCount_v20; this merge is only run on sizes whose shorter side
    // exceeds 2, where the result is positive.
    const int top = levels == -1 ? static_cast<int>(logf(std::min(size.width, size.height)) / logf(2.0f)) - 1 : levels;
    std::vector<cv::Mat> results(3);
    // Frames are added from the last to the first; with saturating additions the order can change
    // the result once a bound is reached.
    for (int j = n - 1; j >= 0; --j) {
        std::vector<cv::Mat> weightPyr;
        // With a maximum level of top, buildPyramid returns top + 1 levels, one weight map for
        // each Laplacian level.
        cv::buildPyramid(weights[j], weightPyr, top, cv::BORDER_REFLECT_101);
        for (int c = 0; c < 3; ++c) {
            cv::Mat plane(size, CV_8UC1);
            cv::parallel_for_(cv::Range(0, size.height), ExtractImgChannel_v20(frames[j], plane, c));
            std::vector<cv::Mat> g, p(top + 1);
            cv::buildPyramid(plane, g, top, cv::BORDER_REFLECT_101);
            for (int l = 0; l <= top; ++l) {
                cv::Mat up;
                // At the top level, up stays empty and the last argument is false, so that level
                // is weighted from the Gaussian level alone.
                if (l < top) HDR_PyrUp_v20(g[l + 1], up, g[l].size());
                p[l] = cv::Mat::zeros(g[l].size(), CV_16S);
                cv::parallel_for_(cv::Range(0, p[l].rows),
                                  WeightMulImg_v20(g[l], up, weightPyr[l], p[l], 200, 100, l < top));
            }
            // The collapse expands each level to the next finer size and adds it there, so p[0]
            // ends as the full-resolution channel.
            for (int l = top; l >= 1; --l) {
                cv::Mat up;
                HDR_PyrUp_v20(p[l], up, p[l - 1].size());
                cv::add(p[l - 1], up, p[l - 1]);
            }
            if (results[c].empty())
                results[c] = p[0];
            else
                cv::add(results[c], p[0], results[c]);
        }
    }
    cv::Mat out;
    // The three 16-bit signed channel sums become one CV_16SC3 image, the type the merge is
    // checked for.
    cv::merge(results, out);
    cv::Mat reference = frames[referenceIndex].clone();
    MSFHistOpti_v20(out, reference, 100);
    return out;
}

struct MergeCase {
    cv::Size size;
    int levels, referenceIndex, threads;
};
void PrintTo(const MergeCase& c, std::ostream* os) {
    *os << c.size << " levels " << c.levels << " reference " << c.referenceIndex << " threads " << c.threads;
}

class HdrV20MergeEquivalence : public ::testing::TestWithParam<MergeCase> {};

TEST_P(HdrV20MergeEquivalence, EqualsThePlainChannelByChannelMerge) {
    const MergeCase& c = GetParam();
    std::vector<cv::Mat> frames = twoExposures(c.size, 5);
    frames.push_back(cv::Mat());
    CurveCorrect_v20(frames[0], frames[2]);
    const cv::Mat expected = plainChannelMerge(frames, c.levels, c.referenceIndex);
    // Only the two real frames get files; the brightened third exists in memory only.
    hdrtest::RawFrames files({frames[0], frames[1]});
    const int saved = cv::getNumThreads();
    cv::setNumThreads(c.threads);
    std::vector<cv::Mat> given{frames[0].clone(), frames[1].clone(), frames[2].clone()};
    cv::Mat out;
    Progress::reset();
    const int r = HDR_Fusion_v20(given, out, files.table(), 100, Progress::record, c.levels, c.referenceIndex);
    // The thread count is restored before the asserts, so a failure cannot leave it changed for
    // later tests.
    cv::setNumThreads(saved);
    ASSERT_EQ(r, 0);
    // The merge alone reports 20 to 75; the driver's 5, 85 and 100 are absent.
    EXPECT_EQ(Progress::seen, (std::vector<int>{20, 35, 50, 65, 70, 75}));
    ASSERT_EQ(out.type(), CV_16SC3);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0);
    // The merge must release every input frame it is given.
    for (const cv::Mat& f : given) EXPECT_TRUE(f.empty());
}

INSTANTIATE_TEST_SUITE_P(HdrV20Shapes, HdrV20MergeEquivalence,
                         ::testing::Values(MergeCase{{96, 64}, -1, 1, 8}, MergeCase{{67, 35}, -1, 0, 1},
                                           MergeCase{{67, 35}, 11, 1, 8}, MergeCase{{160, 21}, 2, 1, 3}));

TEST(HdrV20Merge, IdenticalFramesGiveAboutAHundredAndAHalfTimesTheFrame) {
    // Three equal frames get normalised weights of 67 each (201 in all), so
    // the merge holds about 100 x 201 / 200 times the frame. Values of 30 to
    // 200 leave the overflow optimisation nothing to do.
    cv::Mat frame(128, 256, CV_8UC3);
    // The upper bound is exclusive, so the values run from 30 to 200; the blur evens out
    // neighbouring pixels.
    cv::RNG(4).fill(frame, cv::RNG::UNIFORM, 30, 201);
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 1.0);
    hdrtest::RawFrames files({frame, frame});
    std::vector<cv::Mat> frames{frame.clone(), frame.clone(), frame.clone()};
    cv::Mat out;
    ASSERT_EQ(HDR_Fusion_v20(frames, out, files.table(), 100, nullptr, -1, 1), 0);
    cv::Mat expected, diff;
    // The expected image is 100.5 times the frame, from 100 x 201 / 200.
    frame.convertTo(expected, CV_32FC3, 100.5);
    out.convertTo(diff, CV_32FC3);
    diff -= expected;
    // The 8-bit expansions round halves up, a few hundredths of a grey level
    // on average, which the collapse carries into every level: the merge
    // sits about a quarter of a grey level (25 units) low. A weight of 66
    // instead of 67 would put it 1.5 grey levels low.
    EXPECT_LT(std::fabs(cv::mean(diff.reshape(1))[0]), 50.0);
    // No single value may be off by more than 250 units, 2.5 grey levels.
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 250.0);
    const double ratio = cv::mean(out.reshape(1))[0] / cv::mean(frame.reshape(1))[0];
    EXPECT_NEAR(ratio, 100.5, 0.5);
}

TEST(HdrV20Merge, FastVariantIsCloseAndLeavesTheLastFrame) {
    std::vector<cv::Mat> frames = twoExposures(cv::Size(128, 64), 6);
    frames.push_back(cv::Mat());
    CurveCorrect_v20(frames[0], frames[2]);
    hdrtest::RawFrames files({frames[0], frames[1]});
    std::vector<cv::Mat> plain{frames[0].clone(), frames[1].clone(), frames[2].clone()};
    // Copying the vector shares buffers with plain, so each matrix is cloned to keep the two
    // merges from touching the same data.
    std::vector<cv::Mat> fast = plain;
    for (cv::Mat& f : fast) f = f.clone();
    cv::Mat a, b;
    Progress::reset();
    ASSERT_EQ(HDR_Fusion_Fast_v20(fast, b, files.table(), 100, Progress::record, -1, 1), 0);
    EXPECT_EQ(Progress::seen, (std::vector<int>{20, 35, 50, 65, 70, 75}));
    ASSERT_EQ(HDR_Fusion_v20(plain, a, files.table(), 100, nullptr, -1, 1), 0);
    // The fast merge releases the two real frames but keeps the third.
    EXPECT_TRUE(fast[0].empty() && fast[1].empty());
    EXPECT_FALSE(fast[2].empty());
    ASSERT_EQ(b.type(), CV_16SC3);
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    EXPECT_LE(cv::norm(diff, cv::NORM_INF), 10.0);  // a tenth of a grey level
}

struct ArgumentCase {
    const char* name;
    // Damages the frames, the path-table pointer, the level count or the reference index, each
    // taken by reference.
    std::function<void(std::vector<cv::Mat>&, const char (*&)[512], int&, int&)> damage;
};
void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }

class HdrV20MergeArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(HdrV20MergeArguments, RefusedWith5001BeforeAnyWork) {
    std::vector<cv::Mat> frames = twoExposures(kSize);
    // The third frame is a plain copy of frame 0, enough for argument checks.
    frames.push_back(frames[0].clone());
    hdrtest::RawFrames files({frames[0], frames[1]});
    const char(*paths)[512] = files.table();
    int levels = -1, reference = 1;
    GetParam().damage(frames, paths, levels, reference);
    cv::Mat out = untouchedMarker();
    const uchar* data = out.data;
    Progress::reset();
    // Each bad argument is refused with 5001 before any progress report or any write to out.
    EXPECT_EQ(HDR_Fusion_v20(frames, out, paths, 100, Progress::record, levels, reference), 5001);
    EXPECT_TRUE(Progress::seen.empty());
    expectUntouched(out, data);
}

INSTANTIATE_TEST_SUITE_P(
    HdrV20Table, HdrV20MergeArguments,
    ::testing::Values(
        ArgumentCase{"one_frame", [](auto& f, auto&, auto&, auto&) { f.resize(1); }},
        ArgumentCase{"sizes_differ", [](auto& f, auto&, auto&, auto&) { f[2] = f[2](cv::Rect(0, 0, 90, 64)).clone(); }},
        ArgumentCase{"grey_frame", [](auto& f, auto&, auto&, auto&) { cv::cvtColor(f[1], f[1], cv::COLOR_BGR2GRAY); }},
        ArgumentCase{"empty_frame", [](auto& f, auto&, auto&, auto&) { f[0].release(); }},
        ArgumentCase{"null_paths", [](auto&, auto& p, auto&, auto&) { p = nullptr; }},
        ArgumentCase{"levels_minus_2", [](auto&, auto&, auto& l, auto&) { l = -2; }},
        ArgumentCase{"reference_past_the_files", [](auto&, auto&, auto&, auto& r) { r = 2; }}),
    [](const ::testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

TEST(HdrV20Process, ThreadedEqualsSequential) {
    hdrtest::RawFrames files(twoExposures(cv::Size(320, 160), 12));
    HDRParameters_v20 request = requestFor(files, cv::Size(320, 160));
    cv::Mat outputs[2];
    const int saved = cv::getNumThreads();
    for (int i = 0; i < 2; ++i) {
        // The first run uses one thread and the second eight; the outputs must match bit for bit.
        cv::setNumThreads(i == 0 ? 1 : 8);
        EXPECT_EQ(HDR_Process_v20(&request, outputs[i], nullptr), 0);
    }
    cv::setNumThreads(saved);
    EXPECT_EQ(cv::norm(outputs[0], outputs[1], cv::NORM_INF), 0.0);
}

}  // namespace
