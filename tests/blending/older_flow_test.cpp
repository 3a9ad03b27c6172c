// The older flow road: the steadied flow estimator, the seam and zenith-strip
// warps with their state slots and flow files, and the flow text dump.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "blending/flow_estimator_stages.h"
#include "blending/older_flow.h"
#include "testsupport/picture_difference.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "test_pictures.h"
#include "testsupport/temp_dir.h"
#include "testsupport/working_folder.h"

namespace {

// The two mode numberings are distinct types: neither a main-road FlowMode
// nor a plain number is taken where an older mode is expected.
static_assert(!std::is_convertible<FlowMode, OlderFlowMode>::value, "FlowMode taken as an older mode");
static_assert(!std::is_convertible<int, OlderFlowMode>::value, "a number taken as an older mode");

// Sets the process-wide flow scale for one test and puts the default back.
class ScopedFlowScale {
public:
    explicit ScopedFlowScale(float factor) : previous_(g_downscaleFactor) { Set_g_downscaleFactor(factor); }
    ~ScopedFlowScale() { Set_g_downscaleFactor(previous_); }

private:
    float previous_;
};

// The two BGRA strips of a seam pair, as the older warps hand them to the
// estimator (right strip first).
struct Strips {
    cv::Mat first, second;
    SeamGeometry g;
};

Strips seamStrips(const SeamPair& pair, int w2, int w3) {
    Strips s;
    s.g = seamGeometry(pair.left.rows, w2, w3);
    buildSeamStrips(pair.left, pair.right, s.g, s.second, s.first);
    return s;
}

// Median distance of the flow in the overlap (away from the top and bottom
// rows) to the known shift.
double medianShiftError(const cv::Mat& flow, const SeamGeometry& g, float dx, float dy) {
    std::vector<double> errors;
    for (int y = 10; y < flow.rows - 10; ++y)
        for (int x = g.ext; x < g.ext + g.w3; ++x) {
            const cv::Vec2f f = flow.at<cv::Vec2f>(y, x);
            errors.push_back(std::hypot(f[0] - dx, f[1] - dy));
        }
    return median(errors);
}

TEST(OlderFlowTemporal, WithoutPreviousFlowEqualsTheSeamEstimatorAndHandsBackItsState) {
    const Strips s = seamStrips(makeSeamPair(160, 50, 40, 2.f, 1.f, 21), 50, 40);
    cv::Mat prevFlow, prevI0, prevI1, flow;
    computeOpticalFlow(s.first, s.second, prevFlow, prevI0, prevI1, flow, DIRECTION_DOWN);
    cv::Mat first = s.first.clone(), second = s.second.clone(), reference;
    computeOpticalFlow_simplify(first, second, reference, DIRECTION_DOWN, 0, 1);
    EXPECT_TRUE(sameBits(flow, reference));
    EXPECT_EQ(prevFlow.data, flow.data);
    EXPECT_EQ(prevI0.data, s.first.data);
    EXPECT_EQ(prevI1.data, s.second.data);
    EXPECT_FALSE(s.first.empty());  // the inputs are kept
}

// Two BGRA pictures of one textured scene, the second shifted by (1.5, 0.5).
struct ShiftedPictures {
    cv::Mat first, second;
};

ShiftedPictures shiftedPictures(uint64_t seed) {
    const int rows = 160, cols = 120;
    const cv::Mat scene = blurredNoise(rows + 32, cols + 32, seed);
    ShiftedPictures p;
    cv::cvtColor(sampleScene(scene, rows, cols, 16.f, 16.f), p.first, cv::COLOR_BGR2BGRA);
    cv::cvtColor(sampleScene(scene, rows, cols, 17.5f, 16.5f), p.second, cv::COLOR_BGR2BGRA);
    return p;
}

using pwtest::largestDifference;

// The previous flow reaches each level through a bicubic reduction of the
// smoothed full-size flow, so the second call sees a slightly smoother copy
// of the first call's flow. Where the flow is smooth that changes nothing
// visible; along the picture's outer pixels, where the flow bends sharply,
// it moves the flow by up to about a tenth of a pixel more.
TEST(OlderFlowTemporal, SecondCallWithTheSamePicturesKeepsTheFlow) {
    for (uint64_t seed : {22, 23, 24}) {
        const ShiftedPictures p = shiftedPictures(seed);
        cv::Mat prevFlow, prevI0, prevI1, flow1, flow2;
        computeOpticalFlow(p.first, p.second, prevFlow, prevI0, prevI1, flow1, DIRECTION_DOWN);
        const cv::Mat firstFlow = flow1.clone();
        computeOpticalFlow(p.first, p.second, prevFlow, prevI0, prevI1, flow2, DIRECTION_DOWN);
        const cv::Rect inner(8, 8, flow2.cols - 16, flow2.rows - 16);
        EXPECT_LT(largestDifference(flow2(inner), firstFlow(inner)), 0.1) << seed;
        EXPECT_LT(largestDifference(flow2, firstFlow), 0.3) << seed;
        EXPECT_EQ(prevFlow.data, flow2.data);
    }
}

// A second picture with faint noise: the pull keeps the flow of the first
// call far better than a fresh estimate does.
TEST(OlderFlowTemporal, PullKeepsTheFlowWhereThePictureBarelyChanged) {
    const ShiftedPictures p = shiftedPictures(25);
    cv::Mat prevFlow, prevI0, prevI1, flow1;
    computeOpticalFlow(p.first, p.second, prevFlow, prevI0, prevI1, flow1, DIRECTION_DOWN);
    const cv::Mat firstFlow = flow1.clone();
    cv::Mat noise(p.second.size(), CV_16SC4), noisy;
    cv::randn(noise, 0, 4);
    noise.forEach<cv::Vec4s>([](cv::Vec4s& n, const int*) { n[3] = 0; });
    cv::add(p.second, noise, noisy, cv::noArray(), CV_8UC4);
    cv::Mat pulled, none, noneI0, noneI1, fresh;
    computeOpticalFlow(p.first, noisy, prevFlow, prevI0, prevI1, pulled, DIRECTION_DOWN);
    computeOpticalFlow(p.first, noisy, none, noneI0, noneI1, fresh, DIRECTION_DOWN);
    const double pulledChange = cv::norm(pulled, firstFlow, cv::NORM_L1);
    const double freshChange = cv::norm(fresh, firstFlow, cv::NORM_L1);
    EXPECT_LT(pulledChange, 0.25 * freshChange);
}

// A changed second picture: the flow is not pulled at all. At scale 1 both
// reductions are plain copies, so the change map is exactly 1.
TEST(OlderFlowTemporal, FullyChangedSecondPictureIgnoresThePreviousFlow) {
    const ScopedFlowScale scale(1.0f);
    const Strips s = seamStrips(makeSeamPair(64, 30, 24, 1.f, 0.f, 23), 30, 24);
    cv::Mat second = s.second.clone();
    second.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) {
        for (int c = 0; c < 3; ++c) p[c] = p[c] >= 128 ? 255 : 0;
    });
    cv::Mat inverted = second.clone();
    inverted.forEach<cv::Vec4b>([](cv::Vec4b& p, const int*) {
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uchar>(255 - p[c]);
    });
    cv::Mat none, noneI0, noneI1, reference;
    computeOpticalFlow(s.first, second, none, noneI0, noneI1, reference, DIRECTION_DOWN);
    cv::Mat prevFlow(s.first.size(), CV_32FC2, cv::Scalar(4.f, -3.f)), prevI0 = s.first, prevI1 = inverted, flow;
    computeOpticalFlow(s.first, second, prevFlow, prevI0, prevI1, flow, DIRECTION_DOWN);
    EXPECT_TRUE(sameBits(flow, reference));
}

// Still flat pictures: every level takes the previous flow, scaled to the
// level, so the result shows the scale applied to it: the reduced height
// over the full height (50 / 101), then the reduction undone (x 2).
TEST(OlderFlowTemporal, PreviousFlowIsScaledByTheTruncatedReducedHeight) {
    const ScopedFlowScale scale(0.5f);
    const cv::Mat picture(101, 60, CV_8UC4, cv::Scalar(90, 120, 150, 255));
    cv::Mat prevFlow(picture.size(), CV_32FC2, cv::Scalar(10.f, -6.f)), prevI0 = picture, prevI1 = picture, flow;
    computeOpticalFlow(picture, picture, prevFlow, prevI0, prevI1, flow, DIRECTION_DOWN);
    const float ratio = 2.f * 50.f / 101.f;
    for (int y = 0; y < flow.rows; ++y)
        for (int x = 0; x < flow.cols; ++x) {
            ASSERT_NEAR(flow.at<cv::Vec2f>(y, x)[0], 10.f * ratio, 1e-3) << x << "," << y;
            ASSERT_NEAR(flow.at<cv::Vec2f>(y, x)[1], -6.f * ratio, 1e-3) << x << "," << y;
        }
}

// The flow of a still flat scene, where the estimator finds nothing to move,
// when each level mixes its flow with the previous flow in that level's
// pixels under a change m: from the coarsest level down the flow becomes
// m x flow + (1 - m) x previous, and is enlarged by 1 / 0.9 to the next finer
// level; at the end the reduction is undone. The previous flow, given in
// full-size pixels, is in the pixels of a level once multiplied by the
// level's height over the full height.
cv::Vec2f pulledFlowOfAStillScene(cv::Vec2f previous, float change, cv::Size full) {
    const cv::Size reduced(static_cast<int>(static_cast<float>(full.width) * g_downscaleFactor),
                           static_cast<int>(static_cast<float>(full.height) * g_downscaleFactor));
    const std::vector<cv::Mat> levels = buildPyramid(cv::Mat(reduced, CV_32F, cv::Scalar(0.f)));
    cv::Vec2f flow(0.f, 0.f);
    for (int l = static_cast<int>(levels.size()) - 1; l >= 0; --l) {
        const cv::Vec2f previousOfLevel =
            previous * (static_cast<float>(levels[l].rows) / static_cast<float>(full.height));
        flow = flow * change + previousOfLevel * (1.f - change);
        if (l > 0) flow *= 1.f / 0.9f;
    }
    return flow / g_downscaleFactor;
}

// With a change between 0 and 1 every level's own pull is visible in the
// result: the coarser levels' share reaches level 0 through the enlargements,
// so a previous flow left in the pixels of another level shows at once. The
// pictures are flat, and the previous second picture is of another flat
// colour, so the change map holds one value on every level.
TEST(OlderFlowTemporal, PartlyChangedPictureIsPulledOnEveryLevelInItsOwnPixels) {
    struct Case {
        const char* name;
        cv::Scalar now, before;
    };
    const Case cases[] = {
        {"a fifth", cv::Scalar(100, 110, 120, 255), cv::Scalar(151, 161, 171, 255)},
        {"about half", cv::Scalar(100, 110, 120, 255), cv::Scalar(228, 238, 0, 255)},
        {"mostly", cv::Scalar(30, 40, 50, 255), cv::Scalar(255, 255, 255, 255)},
    };
    const cv::Vec2f previous(10.f, -6.f);
    for (const Case& c : cases) {
        const cv::Mat picture(160, 120, CV_8UC4, c.now), before(picture.size(), CV_8UC4, c.before);
        float changed = 0.f;
        for (int k = 0; k < 3; ++k) changed += static_cast<float>(std::abs(c.now[k] - c.before[k]));
        const float change = changed / 765.f;
        ASSERT_GT(change, 0.1f) << c.name;
        ASSERT_LT(change, 0.9f) << c.name;
        cv::Mat prevFlow(picture.size(), CV_32FC2, cv::Scalar(previous[0], previous[1]));
        cv::Mat prevI0 = picture, prevI1 = before, flow;
        computeOpticalFlow(picture, picture, prevFlow, prevI0, prevI1, flow, DIRECTION_DOWN);
        const cv::Vec2f expected = pulledFlowOfAStillScene(previous, change, picture.size());
        const cv::Mat expectedFlow(flow.size(), CV_32FC2, cv::Scalar(expected[0], expected[1]));
        EXPECT_LT(cv::norm(flow, expectedFlow, cv::NORM_INF), 0.05) << c.name << ": expected " << expected;
    }
}

// A previous state that does not fit the pictures is ignored as a whole.
TEST(OlderFlowTemporal, PreviousStateThatDoesNotFitIsIgnored) {
    const Strips s = seamStrips(makeSeamPair(120, 40, 30, 2.f, 0.f, 24), 40, 30);
    cv::Mat none, noneI0, noneI1, reference;
    computeOpticalFlow(s.first, s.second, none, noneI0, noneI1, reference, DIRECTION_DOWN);
    const cv::Size size = s.first.size();
    struct Case {
        const char* name;
        cv::Mat prevFlow, prevI1;
    };
    const Case cases[] = {
        {"FewerRows", cv::Mat(size.height - 1, size.width, CV_32FC2, cv::Scalar(3.f, 3.f)), s.second},
        {"MoreColumns", cv::Mat(size.height, size.width + 7, CV_32FC2, cv::Scalar(3.f, 3.f)), s.second},
        {"OneChannel", cv::Mat(size, CV_32FC1, cv::Scalar(3.f)), s.second},
        {"NoPreviousPicture", cv::Mat(size, CV_32FC2, cv::Scalar(3.f, 3.f)), cv::Mat()},
        {"GreyPreviousPicture", cv::Mat(size, CV_32FC2, cv::Scalar(3.f, 3.f)), cv::Mat(size, CV_8UC1)},
    };
    for (const Case& c : cases) {
        cv::Mat prevFlow = c.prevFlow.clone(), prevI0, prevI1 = c.prevI1, flow;
        computeOpticalFlow(s.first, s.second, prevFlow, prevI0, prevI1, flow, DIRECTION_DOWN);
        EXPECT_TRUE(sameBits(flow, reference)) << c.name;
        EXPECT_EQ(prevFlow.data, flow.data) << c.name;
    }
}

// The two older warps as one interface, so the seam tests run on both.
enum class OlderWarp { kSeam, kZenith };

struct WarpOutputs {
    cv::Mat out, leftWarped, rightWarped;
    int result = -1;
};

struct WarpCall {
    OlderWarp warp = OlderWarp::kSeam;
    int slot = 0;
    OlderFlowMode mode = OLDFLOW_COMPUTE;
    const char* folder = nullptr;
    int keepState = 0, twoPictures = 1, dump = 0;
};

WarpOutputs runWarp(const WarpCall& c, const SeamPair& pair, int w2, int w3) {
    WarpOutputs o;
    if (c.warp == OlderWarp::kSeam)
        o.result = kaOpticalFlowWarp_Base_useAllGL(c.slot, pair.left, pair.right, w2, w3, o.out, o.leftWarped,
                                                   o.rightWarped, c.dump, c.twoPictures, c.keepState, c.mode, c.folder);
    else
        o.result = kaOpticalFlowWarp_top(c.slot, pair.left, pair.right, w2, w3, o.out, o.leftWarped, o.rightWarped,
                                         c.dump, c.mode, c.folder);
    return o;
}

const char* warpName(OlderWarp w) { return w == OlderWarp::kSeam ? "Seam" : "Zenith"; }

struct QualityCase {
    OlderWarp warp;
    float dx, dy;
};

class OlderFlowSeamQuality : public ::testing::TestWithParam<QualityCase> {
protected:
    void TearDown() override { init_mem(); }
};

TEST_P(OlderFlowSeamQuality, WarpAlignsTheOverlapAndRecoversTheShift) {
    const QualityCase q = GetParam();
    const int rows = 400, w2 = 60, w3 = 60;
    const SeamPair pair = makeSeamPair(rows, w2, w3, q.dx, q.dy, 1234);
    const SeamGeometry g = seamGeometry(rows, w2, w3);
    WarpCall call;
    call.warp = q.warp;
    call.slot = 5;
    call.keepState = 1;
    const WarpOutputs warped = runWarp(call, pair, w2, w3);
    ASSERT_EQ(warped.result, SEAMWARP_OK);
    EXPECT_LT(medianShiftError(myMemory[5].prevFlow, g, q.dx, q.dy), 0.5);

    call.slot = 6;  // nothing stored: the zero flow
    call.mode = OLDFLOW_READ;
    const WarpOutputs plain = runWarp(call, pair, w2, w3);
    ASSERT_EQ(plain.result, SEAMWARP_OK);
    // The zenith warp moves only the centred band of the overlap.
    const int from = q.warp == OlderWarp::kSeam ? w2 : g.bandStart;
    const int width = q.warp == OlderWarp::kSeam ? w3 : g.bandWidth;
    auto mismatch = [&](const WarpOutputs& o) {
        return overlapMismatch(o.leftWarped, o.rightWarped.colRange(from, g.pairWidth), from, width);
    };
    if (q.dx != 0.f || q.dy != 0.f)
        EXPECT_LT(mismatch(warped), mismatch(plain));
    else
        EXPECT_LE(mismatch(warped), mismatch(plain) + 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    OlderFlowShifts, OlderFlowSeamQuality,
    ::testing::Values(QualityCase{OlderWarp::kSeam, 0.f, 0.f}, QualityCase{OlderWarp::kSeam, 1.5f, 0.f},
                      QualityCase{OlderWarp::kSeam, 3.f, 0.f}, QualityCase{OlderWarp::kSeam, 1.5f, 1.5f},
                      QualityCase{OlderWarp::kSeam, 3.f, -1.5f}, QualityCase{OlderWarp::kZenith, 0.f, 0.f},
                      QualityCase{OlderWarp::kZenith, 1.5f, 0.f}, QualityCase{OlderWarp::kZenith, 3.f, 0.f},
                      QualityCase{OlderWarp::kZenith, 1.5f, 1.5f}, QualityCase{OlderWarp::kZenith, 3.f, -1.5f}),
    [](const auto& info) {
        const QualityCase& q = info.param;
        return std::string(warpName(q.warp)) + "Dx" + std::to_string(int(q.dx * 10)) + "Dy" +
               (q.dy < 0 ? "Minus" : "") + std::to_string(int(std::fabs(q.dy) * 10));
    });

class OlderFlowWarpForms : public ::testing::TestWithParam<OlderWarp> {
protected:
    void TearDown() override {
        ReleaseGL_resources(temp.folder().c_str());
        init_mem();
    }
    pwtest::TempDir temp;
};

TEST_P(OlderFlowWarpForms, StoredFlowReplaysTheStoringWarp) {
    const std::string folder = temp.folder();
    const int w2 = 40, w3 = 30;
    const SeamPair pair = makeSeamPair(120, w2, w3, 2.5f, 0.5f, 31);
    WarpCall call{GetParam(), 3, OLDFLOW_SAVE, folder.c_str()};
    const WarpOutputs stored = runWarp(call, pair, w2, w3);
    ASSERT_EQ(stored.result, SEAMWARP_OK);
    EXPECT_TRUE(std::filesystem::exists(temp.file("FLOWTEMP_3.datatemp")));
    call.mode = OLDFLOW_READ;
    const WarpOutputs replayed = runWarp(call, pair, w2, w3);
    ASSERT_EQ(replayed.result, SEAMWARP_OK);
    EXPECT_TRUE(sameBits(replayed.out, stored.out));
    EXPECT_TRUE(sameBits(replayed.leftWarped, stored.leftWarped));
    EXPECT_TRUE(sameBits(replayed.rightWarped, stored.rightWarped));
    // The flow moved the pictures: not the plain cross-fade.
    EXPECT_FALSE(sameBits(stored.out, expectedCrossFade(pair.left, pair.right, w2, w3)));
}

// Without a usable flow file the pictures are used unwarped: each warped
// picture is its mirrored extension to the pair width, and the pair is the
// plain cross-fade.
TEST_P(OlderFlowWarpForms, MissingOrWrongLengthFlowFileGivesThePlainCrossFade) {
    const std::string folder = temp.folder();
    const int w2 = 36, w3 = 20, rows = 48;
    const SeamPair pair = makeSeamPair(rows, w2, w3, 2.f, 1.f, 32);
    const SeamGeometry g = seamGeometry(rows, w2, w3);
    cv::Mat leftExtended, rightExtended;
    cv::copyMakeBorder(pair.left, leftExtended, 0, 0, 0, w2, cv::BORDER_REFLECT_101);
    cv::copyMakeBorder(pair.right, rightExtended, 0, 0, w2, 0, cv::BORDER_REFLECT_101);
    const cv::Mat fade = expectedCrossFade(pair.left, pair.right, w2, w3);
    const long flowBytes = static_cast<long>(rows) * g.stripWidth * 8;
    struct Case {
        const char* name;
        long bytes;  // -1: no file
    };
    for (const Case& c :
         {Case{"Missing", -1}, Case{"Short", flowBytes - 8}, Case{"Long", flowBytes + 8}, Case{"Empty", 0}}) {
        std::filesystem::remove(temp.file("FLOWTEMP_9.datatemp"));
        if (c.bytes >= 0) {
            std::vector<char> bytes(static_cast<size_t>(c.bytes), 1);
            std::ofstream(temp.file("FLOWTEMP_9.datatemp"), std::ios::binary).write(bytes.data(), c.bytes);
        }
        const WarpOutputs o = runWarp(WarpCall{GetParam(), 9, OLDFLOW_READ, folder.c_str()}, pair, w2, w3);
        ASSERT_EQ(o.result, SEAMWARP_OK) << c.name;
        EXPECT_TRUE(sameBits(o.out, fade)) << c.name;
        EXPECT_TRUE(sameBits(o.leftWarped, leftExtended)) << c.name;
        EXPECT_TRUE(sameBits(o.rightWarped, rightExtended)) << c.name;
    }
}

TEST_P(OlderFlowWarpForms, RefusedCallsChangeNothing) {
    const int w2 = 30, w3 = 20;
    const SeamPair pair = makeSeamPair(40, w2, w3, 1.f, 0.f, 33);
    const cv::Mat sentinel(3, 3, CV_8UC1, cv::Scalar(7));
    struct Case {
        const char* name;
        int slot, w2, w3;
        OlderFlowMode mode;
        cv::Mat left, right;
    };
    cv::Mat grey;
    cv::cvtColor(pair.left, grey, cv::COLOR_BGR2GRAY);
    const Case cases[] = {
        {"Slot16", 16, w2, w3, OLDFLOW_COMPUTE, pair.left, pair.right},
        {"NegativeSlot", -1, w2, w3, OLDFLOW_COMPUTE, pair.left, pair.right},
        {"UnknownMode", 0, w2, w3, static_cast<OlderFlowMode>(3), pair.left, pair.right},
        {"GreyLeft", 0, w2, w3, OLDFLOW_COMPUTE, grey, pair.right},
        {"ColumnSum", 0, w2 + 1, w3, OLDFLOW_COMPUTE, pair.left, pair.right},
        {"ZeroOverlap", 0, w2 + w3, 0, OLDFLOW_COMPUTE, pair.left, pair.right},
        {"UnequalRows", 0, w2, w3, OLDFLOW_COMPUTE, pair.left, pair.right.rowRange(0, 39)},
        {"EmptyPictures", 0, 0, 0, OLDFLOW_COMPUTE, cv::Mat(), cv::Mat()},
    };
    for (const Case& c : cases) {
        init_mem();
        const cv::Mat leftBefore = c.left.clone(), rightBefore = c.right.clone();
        cv::Mat out = sentinel.clone(), leftWarped = sentinel.clone(), rightWarped = sentinel.clone();
        const SeamPair input{c.left, c.right};
        int result;
        if (GetParam() == OlderWarp::kSeam)
            result = kaOpticalFlowWarp_Base_useAllGL(c.slot, input.left, input.right, c.w2, c.w3, out, leftWarped,
                                                     rightWarped, 0, 1, 1, c.mode, nullptr);
        else
            result = kaOpticalFlowWarp_top(c.slot, input.left, input.right, c.w2, c.w3, out, leftWarped, rightWarped, 0,
                                           c.mode, nullptr);
        EXPECT_EQ(result, SEAMWARP_BAD_INPUT) << c.name;
        EXPECT_TRUE(sameBits(out, sentinel) && sameBits(leftWarped, sentinel) && sameBits(rightWarped, sentinel))
            << c.name;
        EXPECT_TRUE(sameBits(c.left, leftBefore) && sameBits(c.right, rightBefore)) << c.name;
        for (int slot = 0; slot < FLOW_STATE_SLOT_COUNT; ++slot) EXPECT_TRUE(myMemory[slot].prevFlow.empty()) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(OlderFlowBothWarps, OlderFlowWarpForms,
                         ::testing::Values(OlderWarp::kSeam, OlderWarp::kZenith),
                         [](const auto& info) { return warpName(info.param); });

class OlderFlowState : public ::testing::Test {
protected:
    void TearDown() override { init_mem(); }
};

TEST_F(OlderFlowState, KeepStateLeavesFlowAndStripsInTheSlotOtherwiseItIsEmptied) {
    const int w2 = 40, w3 = 30, rows = 80;
    const SeamPair pair = makeSeamPair(rows, w2, w3, 2.f, 0.f, 41);
    const SeamGeometry g = seamGeometry(rows, w2, w3);
    const cv::Size strip(g.stripWidth, rows);
    struct Case {
        OlderWarp warp;
        int keepState;
        bool kept;
    };
    for (const Case& c : {Case{OlderWarp::kSeam, 1, true}, Case{OlderWarp::kSeam, 0, false},
                          Case{OlderWarp::kSeam, 2, false}, Case{OlderWarp::kZenith, 0, true}}) {
        init_mem();
        WarpCall call;
        call.warp = c.warp;
        call.slot = 15;
        call.keepState = c.keepState;
        ASSERT_EQ(runWarp(call, pair, w2, w3).result, SEAMWARP_OK);
        const _MyStructMemory& state = myMemory[15];
        if (c.kept) {
            EXPECT_EQ(state.prevFlow.size(), strip);
            EXPECT_EQ(state.prevFlow.type(), CV_32FC2);
            EXPECT_EQ(state.prevI0.size(), strip);  // the right strip
            EXPECT_EQ(state.prevI1.size(), strip);  // the left strip
            EXPECT_EQ(state.prevI0.type(), CV_8UC4);
        } else {
            EXPECT_TRUE(state.prevFlow.empty() && state.prevI0.empty() && state.prevI1.empty());
        }
        for (int slot = 0; slot < 15; ++slot) EXPECT_TRUE(myMemory[slot].prevFlow.empty());
    }
}

// A kept state steadies the next call: the same pictures warp the same way.
TEST_F(OlderFlowState, KeptStateGivesAStillSeamTheSameWarp) {
    const int w2 = 50, w3 = 40;
    const SeamPair pair = makeSeamPair(160, w2, w3, 2.f, 1.f, 42);
    WarpCall call;
    call.slot = 2;
    call.keepState = 1;
    const WarpOutputs first = runWarp(call, pair, w2, w3);
    const WarpOutputs second = runWarp(call, pair, w2, w3);
    cv::Mat difference;
    cv::absdiff(first.out, second.out, difference);
    EXPECT_LE(cv::norm(difference, cv::NORM_INF), 2.0);
}

TEST_F(OlderFlowState, WithoutTwoPicturesTheWarpedOutputsAreEmptied) {
    const int w2 = 30, w3 = 24;
    const SeamPair pair = makeSeamPair(48, w2, w3, 1.f, 0.f, 43);
    cv::Mat out, leftWarped(5, 5, CV_8UC3), rightWarped(5, 5, CV_8UC3);
    ASSERT_EQ(kaOpticalFlowWarp_Base_useAllGL(0, pair.left, pair.right, w2, w3, out, leftWarped, rightWarped, 0, 0, 0,
                                              OLDFLOW_COMPUTE, nullptr),
              SEAMWARP_OK);
    EXPECT_EQ(out.size(), cv::Size(2 * w2 + w3, 48));
    EXPECT_EQ(out.type(), CV_8UC3);
    EXPECT_TRUE(leftWarped.empty() && rightWarped.empty());
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(OlderFlowState, DumpWritesTheFlowAsTextIntoTheDebugFolder) {
    const pwtest::ScopedWorkingFolder working;
    const std::filesystem::path dump = std::filesystem::path(working.reldLib()) / kFlowDumpFolderName;
    std::filesystem::create_directory(dump);
    const int w2 = 30, w3 = 20, rows = 40;
    const SeamPair pair = makeSeamPair(rows, w2, w3, 1.5f, 0.f, 51);
    WarpCall call;
    call.slot = 1;
    call.keepState = 1;
    call.dump = 1;
    ASSERT_EQ(runWarp(call, pair, w2, w3).result, SEAMWARP_OK);
    const cv::Mat flow = myMemory[1].prevFlow;
    EXPECT_EQ(fileText(dump / kFlowDumpSizeFileName),
              "\xBF\xED" + std::to_string(flow.cols) + "  \xB8\xDF" + std::to_string(flow.rows));
    std::istringstream xs(fileText(dump / "weiyi_x.txt")), ys(fileText(dump / "weiyi_y.txt"));
    std::string xLine, yLine;
    int lines = 0;
    char expected[32];
    for (; std::getline(xs, xLine) && std::getline(ys, yLine); ++lines) {
        const cv::Vec2f f = flow.at<cv::Vec2f>(lines / flow.cols, lines % flow.cols);
        std::snprintf(expected, sizeof expected, "%.2f", f[0]);
        ASSERT_EQ(xLine, expected) << lines;
        std::snprintf(expected, sizeof expected, "%.2f", f[1]);
        ASSERT_EQ(yLine, expected) << lines;
    }
    EXPECT_EQ(lines, flow.rows * flow.cols);
}

TEST_F(OlderFlowState, DumpWithoutTheDebugFolderStillWarps) {
    const pwtest::ScopedWorkingFolder working;
    const int w2 = 30, w3 = 20;
    const SeamPair pair = makeSeamPair(40, w2, w3, 1.5f, 0.f, 52);
    for (OlderWarp warp : {OlderWarp::kSeam, OlderWarp::kZenith}) {
        WarpCall call;
        call.warp = warp;
        const WarpOutputs plain = runWarp(call, pair, w2, w3);
        init_mem();
        call.dump = 1;
        const WarpOutputs dumped = runWarp(call, pair, w2, w3);
        init_mem();
        ASSERT_EQ(dumped.result, SEAMWARP_OK);
        EXPECT_TRUE(sameBits(dumped.out, plain.out));
        EXPECT_TRUE(sameBits(dumped.leftWarped, plain.leftWarped));
    }
    EXPECT_TRUE(std::filesystem::is_empty(working.reldLib()));
}

}  // namespace
