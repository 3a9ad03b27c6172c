// The five-camera sphere stitch on a chart folder made from the synthetic
// rig: index and blend passes, and both exposure compensations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>

#include "pipeline360/handle_state.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/sphere_exposure_stitch.h"
#include "stitch360_fixtures.h"
#include "tables/chart_tools_api.h"
#include "tables/sphere_blend_table.h"
#include "testsupport/temp_dir.h"

namespace {

// The stitch handle is opened with the five-camera call, so every record, region and chain built
// below indexes cameras 0 to 4 and wraps with % kCameras.
constexpr int kCameras = 5;
// The output is filled with this byte before each stitch, so any pixel still holding it in all
// three channels was never written by the pass.
constexpr unsigned char kUntouchedByte = 7;
// Frames after which the 25-entry gain history holds only the new gains.
constexpr int kHistoryFrames = 25;

// A sample of camera `camera`'s lens picture at chart column c, row r.
_SphereRHSlot lensSample(const pwtest::SyntheticRig& rig, int camera, int c, int r, int weight) {
    // Slots hold lens-picture positions, so chart positions are shifted by the rig's margin on
    // both axes; the weight is narrowed to int8, which is why the tests use values such as 64, 40
    // and -127.
    const int m = rig.options.margin;
    return {static_cast<int16_t>(c + m), static_cast<int16_t>(r + m), static_cast<uint8_t>(camera),
            static_cast<int8_t>(weight)};
}

// Chart columns of the two cameras of seam s showing the first column of
// camera s + 1's band.
struct SeamColumns {
    int left;   // in camera s's chart
    int right;  // in camera s + 1's chart
    int panorama;
};

SeamColumns seamColumns(const pwtest::SyntheticRig& rig, int s) {
    // The seam between camera s and s + 1 sits at the start of camera s + 1's band; for s = 4 the
    // modulo makes it camera 0's band, closing the ring.
    const int right = rig.bandStart((s + 1) % kCameras);
    // Camera s's chart reaches one band width past camera s + 1's band start; with bandWidth 64, a
    // band starting at chart column 24 gives left 88 and right 24.
    return {right + rig.options.bandWidth, right, rig.panoramaColumn((s + 1) % kCameras, right)};
}

// Records mixing the two cameras of every seam half and half over the first
// column of each band.
std::vector<_SphereRH> halfAndHalfSeams(const pwtest::SyntheticRig& rig, int weightLeft = 64) {
    std::vector<_SphereRH> records;
    // This builds one record per row per seam, so smallRig's 24 rows give 5 x 24 = 120 records,
    // each with two slots.
    for (int s = 0; s < kCameras; ++s) {
        const SeamColumns c = seamColumns(rig, s);
        for (int r = 0; r < rig.options.height; ++r) {
            // Each record starts from the library's empty record, and only position, slot count
            // and the two slots are filled in.
            _SphereRH rec = GenEmptySphereRH_t();
            rec.x = static_cast<int16_t>(c.panorama);
            rec.y = static_cast<int16_t>(r);
            rec.n = 2;
            rec.slots[0] = lensSample(rig, s, c.left, r, weightLeft);
            // The right slot always weighs 64, so the default weightLeft of 64 mixes the cameras
            // equally, while 40 and -127 skew or invert the mix.
            rec.slots[1] = lensSample(rig, (s + 1) % kCameras, c.right, r, 64);
            records.push_back(rec);
        }
    }
    return records;
}

// The overlap of seam s as two facing regions, and the ring's chain.
_ExposureCompesate_sphere ringRegions(const pwtest::SyntheticRig& rig) {
    _ExposureCompesate_sphere ecs;
    const int overlap = rig.options.overlap;
    for (int s = 0; s < kCameras; ++s) {
        // Side 0 is camera s's part of the overlap, starting one band width into its chart; side 1
        // is camera s + 1's part, starting at chart column 0.
        for (int side = 0; side < 2; ++side) {
            const int first = side == 0 ? rig.options.bandWidth : 0;
            // Each region is one row of (x, y) pairs, overlap x height long: 48 x 24 = 1152
            // elements with smallRig.
            cv::Mat map(1, overlap * rig.options.height, CV_16SC2);
            int k = 0;
            for (int r = 0; r < rig.options.height; ++r)
                for (int c = first; c < first + overlap; ++c) {
                    // lensSample is called only for its margin shift, so the camera and weight
                    // passed here do not matter.
                    const _SphereRHSlot p = lensSample(rig, 0, c, r, 0);
                    map.at<cv::Vec2s>(k++) = cv::Vec2s(p.x, p.y);
                }
            // Regions come in pairs, 2s for camera s and 2s + 1 for camera s + 1, and the chain
            // visits seams 0 to 4 in order.
            ecs.regionCamera.push_back(static_cast<unsigned char>((s + side) % kCameras));
            ecs.regionMaps.push_back(map);
        }
        ecs.chainOrder.push_back(static_cast<unsigned char>(s));
    }
    return ecs;
}

// An opened five-camera handle on a folder holding the rig's index and the
// given blend records, its pictures and an output filled with kUntouchedByte.
class SphereStitch {
public:
    explicit SphereStitch(const std::vector<_SphereRH>& records = {}) {
        // The folder has to be complete before open5Cameras_360Stitching runs, because the open
        // call reads the index and the blend table from it.
        pwtest::ChartFolderBuilder(dir_.folder()).indexChartSet(rig.indexChart());
        // The table takes a non-const pointer, so the caller's records are copied first; with no
        // records nothing is written and only the index is present.
        std::vector<_SphereRH> copy = records;
        const _SphereRHAndInt table{copy.data(), static_cast<int32_t>(copy.size())};
        if (!copy.empty()) WriteSphereRHAndInt_t(&table, dir_.folder().c_str());
        open5Cameras_360Stitching(&handle_, dir_.folder().c_str());
        setPictures(rig.lensPictures);
        clearOutput();
    }
    // The handle is closed here, and copying is deleted below so that two objects never close the
    // same handle.
    ~SphereStitch() { close5Cameras_360Stitching(&handle_); }
    SphereStitch(const SphereStitch&) = delete;
    SphereStitch& operator=(const SphereStitch&) = delete;

    // Pictures are cloned so tests can edit their own copies, and pointers_ points into the
    // clones' data, so it stays valid until the next setPictures call.
    void setPictures(const std::vector<cv::Mat>& pictures) {
        pictures_.clear();
        pointers_.clear();
        for (const cv::Mat& p : pictures) pictures_.push_back(p.clone());
        for (cv::Mat& p : pictures_) pointers_.push_back(p.data);
    }
    // Every byte of the panorama-sized output is reset to kUntouchedByte, so a later pass can be
    // checked for pixels it skipped.
    void clearOutput() { output = cv::Mat(rig.panorama.size(), CV_8UC3, cv::Scalar::all(kUntouchedByte)); }

    // The handle counts as opened only when it has a sphere index and its valid flag is exactly 1.
    bool opened() const { return index() != nullptr && handle_.pValid != nullptr && *handle_.pValid == 1; }
    _FinalChartImgIndex_t* index() const { return sphereIndexOf(&handle_); }

    void process(int threads, void* tablesPresent = nullptr) {
        // The thread count is narrowed to unsigned char, which is why the thread test stops at
        // 255.
        SHITI_5Cameras_360Process(handle_.pSphereRH, *handle_.pValid, index(), pointers_.data(), output.data,
                                  static_cast<unsigned char>(threads), tablesPresent);
    }
    void chainCompensated(_ExposureCompesate_sphere* ecs) {
        SHITI_5Cameras_360ProcessWithExpoCompesate(index(), pointers_.data(), output.data, 2, ecs, *handle_.pValid,
                                                   handle_.pSphereRH);
    }
    void solveCompensated(_ExposureCompesate_sphere* ecs) {
        SHITI_5Cameras_360ProcessWithExpoCompesateAllOver(index(), pointers_.data(), output.data, 4, ecs,
                                                          *handle_.pValid, handle_.pSphereRH, 1.0);
    }

    // The rig is built before the constructor body runs and describes five bands of 64 columns and
    // 24 rows; tests read its panorama as the expected output.
    const pwtest::SyntheticRig rig = smallRig(kCameras);
    cv::Mat output;

private:
    pwtest::TempDir dir_;
    Stitching360 handle_{};
    std::vector<cv::Mat> pictures_;
    std::vector<unsigned char*> pointers_;
};

// The compensation state is global, so each test resets the counter and pending flag to keep
// earlier tests from moving the frame on which a solve happens.
void setRecalcPeriod(int period) {
    BuLianXuCalcSphereExpoComp.recalcNow = 0;
    BuLianXuCalcSphereExpoComp.frameCount = 0;
    BuLianXuCalcSphereExpoComp.recalcPeriod = period;
}

TEST(ColourGainsSphere, IdentityTablesReproduceTheSources) {
    // Equal weights at matching columns should mix two copies of the same panorama pixel and leave
    // every output pixel equal to the truth.
    SphereStitch stitch(halfAndHalfSeams(smallRig(kCameras)));
    ASSERT_TRUE(stitch.opened());
    for (int s = 0; s < kCameras; ++s)
        ASSERT_EQ(seamColumns(stitch.rig, s).panorama, stitch.rig.panoramaColumn(s, seamColumns(stitch.rig, s).left));
    stitch.process(4);
    EXPECT_EQ(cv::norm(stitch.output, stitch.rig.panorama, cv::NORM_INF), 0.0);
}

TEST(ColourGainsSphere, ThreadCountsGiveIdenticalOutput) {
    // A 40 against 64 mix makes the seam values depend on rounding, so any split of the rows
    // across threads that changed the arithmetic would show here.
    SphereStitch stitch(halfAndHalfSeams(smallRig(kCameras), 40));
    ASSERT_TRUE(stitch.opened());
    stitch.process(1);
    const cv::Mat reference = stitch.output.clone();
    // Zero, 16, 17 and 255 threads are compared against the single-thread reference.
    for (int threads : {0, 16, 17, 255}) {
        stitch.clearOutput();
        stitch.process(threads);
        EXPECT_EQ(cv::norm(stitch.output, reference, cv::NORM_INF), 0.0) << threads << " threads";
    }
}

TEST(ColourGainsSphere, NegativeBlendSumGivesBlack) {
    SphereStitch stitch(halfAndHalfSeams(smallRig(kCameras), -127));
    ASSERT_TRUE(stitch.opened());
    stitch.process(2);
    const SeamColumns c = seamColumns(stitch.rig, 0);
    // -127 a + 64 b is negative wherever a > b / 2.
    int checked = 0;
    for (int r = 0; r < stitch.rig.options.height; ++r) {
        const cv::Vec3b truth = stitch.rig.panorama.at<cv::Vec3b>(r, c.panorama);
        const cv::Vec3b got = stitch.output.at<cv::Vec3b>(r, c.panorama);
        for (int ch = 0; ch < 3; ++ch) {
            // A channel whose true value is 0 cannot tell a clamped result from a correct one, so
            // only non-zero channels are counted.
            if (truth[ch] == 0) continue;
            EXPECT_EQ(got[ch], 0) << "row " << r << " channel " << ch;
            ++checked;
        }
    }
    // This makes sure the loop actually checked something rather than passing on an all-black
    // seam.
    EXPECT_GT(checked, 0);
}

TEST(ColourGainsSphere, CameraByteAboveTheCountIsSkipped) {
    SphereStitch stitch;
    ASSERT_TRUE(stitch.opened());
    _FinalChartImgIndex_t* idx = stitch.index();
    // The index is row-major, so panorama pixel (row 5, column 17) is entry 5 x width + 17.
    const int pixel = 5 * idx->width + 17;
    // Camera 9 is above the five opened cameras.
    idx->cameras[pixel] = 9;
    stitch.process(3);
    const cv::Vec3b skipped = stitch.output.at<cv::Vec3b>(5, 17);
    EXPECT_EQ(skipped, cv::Vec3b(kUntouchedByte, kUntouchedByte, kUntouchedByte));
    // After the skipped pixel is patched with the truth, the panorama must match everywhere, which
    // proves that only that one pixel was left out.
    stitch.output.at<cv::Vec3b>(5, 17) = stitch.rig.panorama.at<cv::Vec3b>(5, 17);
    EXPECT_EQ(cv::norm(stitch.output, stitch.rig.panorama, cv::NORM_INF), 0.0);
}

TEST(ColourGainsSphere, SourcePositionOutsideThePictureIsSkipped) {
    SphereStitch stitch;
    ASSERT_TRUE(stitch.opened());
    _FinalChartImgIndex_t* idx = stitch.index();
    const int64_t pixel = 3 * idx->width + 40;
    // Coordinates hold an (x, y) pair per pixel: pixel (3, 40) gets x one past the last picture
    // column, and pixel (3, 41) gets y one past the last row.
    idx->coordinates[2 * pixel] = static_cast<int16_t>(idx->srcWidth);
    idx->coordinates[2 * pixel + 2] = 0;
    idx->coordinates[2 * pixel + 3] = static_cast<int16_t>(idx->srcHeight);
    stitch.process(1);
    EXPECT_EQ(stitch.output.at<cv::Vec3b>(3, 40), cv::Vec3b(kUntouchedByte, kUntouchedByte, kUntouchedByte));
    EXPECT_EQ(stitch.output.at<cv::Vec3b>(3, 41), cv::Vec3b(kUntouchedByte, kUntouchedByte, kUntouchedByte));
}

struct RegionDamage {
    const char* name;
    bool chain;  // damage the chain order, else a region's camera
};

TEST(ColourGainsSphere, CamerasAboveTheCountLeaveTheOutputUntouched) {
    for (const RegionDamage& d : {RegionDamage{"region camera", false}, RegionDamage{"chain position", true}}) {
        SphereStitch stitch;
        ASSERT_TRUE(stitch.opened());
        _ExposureCompesate_sphere ecs = ringRegions(stitch.rig);
        (d.chain ? ecs.chainOrder[2] : ecs.regionCamera[3]) = kCameras;
        stitch.chainCompensated(&ecs);
        // reshape(1) views the three channels as one plane, so a single count covers every byte of
        // the output.
        EXPECT_EQ(cv::countNonZero(stitch.output.reshape(1) != kUntouchedByte), 0) << d.name;
        if (!d.chain) {
            // The solve pass is checked only for a damaged region camera, not for a damaged chain
            // position.
            stitch.solveCompensated(&ecs);
            EXPECT_EQ(cv::countNonZero(stitch.output.reshape(1) != kUntouchedByte), 0) << d.name;
        }
    }
}

TEST(ColourGainsSphere, PeriodThreeSolvesOnEveryThirdCall) {
    SphereStitch stitch;
    ASSERT_TRUE(stitch.opened());
    _ExposureCompesate_sphere ecs = ringRegions(stitch.rig);
    setRecalcPeriod(3);
    // The gains are preset to 0.5 so that any solve overwrites them, and they are reset after each
    // solve for the next period.
    for (auto& channel : Global_OldDiffNew)
        for (float& g : channel) g = 0.5f;
    for (int call = 1; call <= 6; ++call) {
        stitch.solveCompensated(&ecs);
        const bool solved = call % 3 == 0;
        // Gains are indexed [channel][camera], and channel 1 of camera 2 has to change on calls 3
        // and 6 only.
        EXPECT_EQ(Global_OldDiffNew[1][2] != 0.5f, solved) << "call " << call;
        if (solved)
            for (auto& channel : Global_OldDiffNew)
                for (float& g : channel) g = 0.5f;
    }
}

// One-element regions of cameras 0 and 1 at row 5: pair 0 sees 10 against
// 250, pair 1 a black element of camera 1 against 100. The second pair's
// row drives camera 0, the reference of the worst pair, below zero.
_ExposureCompesate_sphere negativeReferenceRegions(std::vector<cv::Mat>& pictures) {
    const int values[4] = {10, 250, 0, 100};
    _ExposureCompesate_sphere ecs;
    ecs.regionCamera = {0, 1, 1, 0};
    // Region r samples one pixel of camera regionCamera[r] at row 5 and column 5 + r, so the four
    // regions never share a pixel.
    for (int r = 0; r < 4; ++r) {
        const int column = 5 + r;
        pictures[ecs.regionCamera[r]].at<cv::Vec3b>(5, column) = cv::Vec3b::all(static_cast<uchar>(values[r]));
        ecs.regionMaps.push_back(cv::Mat_<cv::Vec2s>(1, 1, cv::Vec2s(static_cast<short>(column), 5)));
    }
    return ecs;
}

TEST(ColourGainsSphere, NonPositiveReferenceSolutionLeavesUnitGains) {
    SphereStitch stitch;
    ASSERT_TRUE(stitch.opened());
    std::vector<cv::Mat> pictures = stitch.rig.lensPictures;
    for (cv::Mat& p : pictures) p = p.clone();
    _ExposureCompesate_sphere ecs = negativeReferenceRegions(pictures);
    stitch.setPictures(pictures);
    setRecalcPeriod(1);
    stitch.solveCompensated(&ecs);
    for (int ch = 0; ch < 3; ++ch)
        for (int c = 0; c < kCameras; ++c) EXPECT_EQ(Global_OldDiffNew[ch][c], 1.0f) << "camera " << c;
}

/* One pair of one-element regions: camera 0 sees 100, camera 1 sees 60.
 * The reference is camera 0, the left side of the worst pair, and both
 * sides meet at the pair's average 80: camera 0 gets 0.8 and camera 1
 * about 80 / 60 (the pair's row asks 0.1 of difference, not 0). */
TEST(ColourGainsSphere, TheWorstPairMeetsAtItsAverage) {
    SphereStitch stitch;
    ASSERT_TRUE(stitch.opened());
    std::vector<cv::Mat> pictures = stitch.rig.lensPictures;
    for (cv::Mat& p : pictures) p = p.clone();
    _ExposureCompesate_sphere ecs;
    ecs.regionCamera = {0, 1};
    const int values[2] = {100, 60};
    for (int r = 0; r < 2; ++r) {
        // Both cameras get a flat value at (row 5, column 5), and each map element (5, 5) points
        // at that pixel.
        pictures[r].at<cv::Vec3b>(5, 5) = cv::Vec3b::all(static_cast<uchar>(values[r]));
        ecs.regionMaps.push_back(cv::Mat_<cv::Vec2s>(1, 1, cv::Vec2s(5, 5)));
    }
    stitch.setPictures(pictures);
    setRecalcPeriod(1);
    stitch.solveCompensated(&ecs);
    for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(Global_OldDiffNew[ch][0], 0.8, 1e-5) << "channel " << ch;
        // Multiplying by 60 compares camera 1's corrected level with the target of 80 to within
        // half a level.
        EXPECT_NEAR(Global_OldDiffNew[ch][1] * 60, 80, 0.5) << "channel " << ch;
    }
}

TEST(ColourGainsSphere, RegionMeansCountOnlyFilledElements) {
    const pwtest::SyntheticRig rig = smallRig(kCameras);
    std::vector<cv::Mat> pictures = rig.lensPictures;
    std::vector<unsigned char*> pointers;
    for (cv::Mat& p : pictures) pointers.push_back(p.data);
    _ExposureCompesate_sphere ecs;
    ecs.regionCamera = {1, 2};
    // Region 0 has an element at (-1, 0) between two real pixels, and region 1 has only elements
    // of (-1, -1).
    ecs.regionMaps = {(cv::Mat_<cv::Vec2s>(1, 3) << cv::Vec2s(5, 6), cv::Vec2s(-1, 0), cv::Vec2s(7, 6)),
                      cv::Mat_<cv::Vec2s>(1, 2, cv::Vec2s(-1, -1))};
    // The means start at -1 so that a call which writes nothing is caught.
    int m[3] = {-1, -1, -1};
    Get_RGB_mean(pictures[1].cols, pointers.data(), &ecs, 0, &m[0], &m[1], &m[2]);
    for (int ch = 0; ch < 3; ++ch)
        EXPECT_EQ(m[ch], (pictures[1].at<cv::Vec3b>(6, 5)[ch] + pictures[1].at<cv::Vec3b>(6, 7)[ch]) / 2);
    Get_RGB_mean(pictures[1].cols, pointers.data(), &ecs, 1, &m[0], &m[1], &m[2]);
    EXPECT_EQ(m[0] | m[1] | m[2], 0) << "a region without elements has mean 0";
}

// ---- Compensation of scaled cameras (whole stitches of many frames) --------

const double kCameraGains[kCameras] = {1.0, 0.7, 1.0, 1.3, 0.9};

// Flat pictures of (110, 120, 130) scaled by each camera's gain.
std::vector<cv::Mat> scaledFlatPictures(const pwtest::SyntheticRig& rig) {
    std::vector<cv::Mat> pictures;
    for (int i = 0; i < kCameras; ++i) {
        // Flat values times the gains stay within 0 to 255: for camera 3 at 1.3, 130 becomes 169.
        cv::Mat p(rig.lensPictures[i].size(), CV_8UC3, cv::Scalar(110, 120, 130));
        p.convertTo(p, CV_8UC3, kCameraGains[i]);
        pictures.push_back(p);
    }
    return pictures;
}

// Largest mean step across the first column of a band at the chain's seams.
double largestSeamStep(const SphereStitch& stitch) {
    double largest = 0.0;
    // Only seams 0 to 3 are measured; the ring's closing seam from camera 4 back to camera 0 is
    // left out.
    for (int s = 0; s + 1 < kCameras; ++s) {
        const int p = seamColumns(stitch.rig, s).panorama;
        cv::Mat left, right;
        stitch.output.col(p - 1).convertTo(left, CV_32F);
        stitch.output.col(p).convertTo(right, CV_32F);
        // The step is the mean absolute difference between the last column of one band and the
        // first column of the next; uncompensated at seam 0, 110 against 77 (gain 0.7) gives 33.
        const cv::Scalar step = cv::mean(cv::abs(right - left));
        largest = std::max({largest, step[0], step[1], step[2]});
    }
    return largest;
}

enum class Compensation { kNone, kChain, kSolve };

struct CompensationCase {
    const char* name;
    Compensation way;
    // True expects every measured step under 2 levels, and false expects some step over 20.
    bool smallSteps;
};

void PrintTo(const CompensationCase& c, std::ostream* os) { *os << c.name; }

class ColourGainsSphereStitch : public ::testing::TestWithParam<CompensationCase> {};

TEST_P(ColourGainsSphereStitch, SeamStepsOfScaledCameras) {
    const CompensationCase& c = GetParam();
    SphereStitch stitch;
    ASSERT_TRUE(stitch.opened());
    stitch.setPictures(scaledFlatPictures(stitch.rig));
    _ExposureCompesate_sphere ecs = ringRegions(stitch.rig);
    setRecalcPeriod(1);
    // Running kHistoryFrames frames lets the 25-entry gain history hold only gains solved from
    // these pictures before the seams are measured.
    for (int frame = 0; frame < kHistoryFrames; ++frame) {
        if (c.way == Compensation::kChain) stitch.chainCompensated(&ecs);
        if (c.way == Compensation::kSolve) stitch.solveCompensated(&ecs);
        // The uncompensated case runs the plain blend pass on the same pictures as a baseline.
        if (c.way == Compensation::kNone) stitch.process(2);
    }
    if (c.smallSteps)
        EXPECT_LT(largestSeamStep(stitch), 2.0);
    else
        EXPECT_GT(largestSeamStep(stitch), 20.0);
}

// Each case is named by its name field, so failures read as uncompensated, chainEqualised or
// leastSquares.
INSTANTIATE_TEST_SUITE_P(, ColourGainsSphereStitch,
                         ::testing::Values(CompensationCase{"uncompensated", Compensation::kNone, false},
                                           CompensationCase{"chainEqualised", Compensation::kChain, true},
                                           CompensationCase{"leastSquares", Compensation::kSolve, true}),
                         [](const ::testing::TestParamInfo<CompensationCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
