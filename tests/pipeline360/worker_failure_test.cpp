// A seam or zenith worker that fails makes the stitching driver that started
// it return the internal-failure code instead of 0: one worker of each
// lens-row, stereo and top-strip driver, and each pass of the four-lens
// zenith, made to fail through the worker hook, on the synthetic ring.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "imagecore/array_image.h"
#include "lens_row_driver_cases.h"
#include "pipeline360/worker_failures.h"
#include "stitch360_fixtures.h"

namespace {

// Flow slots of the failing workers: seam 1 of a lens row (its left lens
// for the common buffer and the low-memory road), the only seam of the top
// strip, and the two passes of the zenith.
constexpr int kSecondSeam = 1;
constexpr int kTopStripSeam = 0;
constexpr int kZenithPlane = 12;
constexpr int kZenithStrip = 11;

// Every job of the slot fails while this lives.
class FailingWorkers {
public:
    explicit FailingWorkers(int slot) { failWorkersOfFlowSlot(slot); }
    ~FailingWorkers() { failWorkersOfFlowSlot(-1); }
    FailingWorkers(const FailingWorkers&) = delete;
    FailingWorkers& operator=(const FailingWorkers&) = delete;
};

using Panorama = std::unique_ptr<unsigned char, decltype(&std::free)>;

/* The rig's lens pictures in the low-memory road's temp folder (the road
 * reads its charts from the folder the handle's open remembered). */
class ParkedPictures {
public:
    explicit ParkedPictures(pwtest::SyntheticRig& rig) : count_(rig.head.count) {
        OfferAFolderForProgramUse_LIMITMEMORY(temp_.folder().c_str());
        for (int i = 0; i < count_; ++i) {
            const cv::Mat& picture = rig.lensPictures[i];
            const _ArrayImage image{picture.cols, picture.rows, picture.data};
            WriteArrayImage_core_LIMITMEMORY(&image, i);
        }
    }
    ~ParkedPictures() {
        DeleteTempFileInHardDisk_LIMITMEMORY(count_);
        OfferAFolderForProgramUse_LIMITMEMORY("");
    }
    ParkedPictures(const ParkedPictures&) = delete;
    ParkedPictures& operator=(const ParkedPictures&) = delete;

private:
    pwtest::TempDir temp_;
    int count_;
};

// The low-memory driver's code: 0 with a panorama, else its error.
int lowMemory(RigHandle& r) {
    int error = 0;
    const Panorama pano(
        do360Stitching_BaseOpticalFlow_LIMITMEMORY(r.handle(), kHalfWidth, kMargin, &error, nullptr, 0, nullptr),
        &std::free);
    return pano != nullptr ? 0 : error;
}

struct FailingLensRowCase {
    const char* name;
    LensRowDriver run;
    // The common buffer runs on a taller rig (its seams need rows).
    bool tallRig;
};

std::vector<FailingLensRowCase> failingLensRowCases() {
    return {
        {"ReldRHWayPartition", [](RigHandle& r, cv::Mat& out) { return reldRHWay(r, out, 1); }, false},
        {"ReldRHWayLinear", [](RigHandle& r, cv::Mat& out) { return reldRHWay(r, out, 0); }, false},
        {"AllWay1", [](RigHandle& r, cv::Mat& out) { return opticalFlowAll(r, out, 1); }, false},
        {"FourLensOnly", [](RigHandle& r, cv::Mat& out) { return fourLensOnly(r, out); }, false},
        {"LowMemory", [](RigHandle& r, cv::Mat&) { return lowMemory(r); }, false},
        {"CommonBuffer", commonBuffer, true},
        {"AllWay2", [](RigHandle& r, cv::Mat& out) { return opticalFlowAll(r, out, 2); }, true},
    };
}

TEST(WorkerFailureLensRow, FailedSeamWorkerGivesTheInternalCodeAndTheNextCallSucceeds) {
    for (const bool tall : {false, true}) {
        pwtest::SyntheticRig rig = overlappingRing(4, 96, tall ? 192 : 48);
        RigHandle handle(rig);
        ASSERT_EQ(handle.openCode(), 0);
        const ParkedPictures parked(rig);
        for (const FailingLensRowCase& c : failingLensRowCases()) {
            if (c.tallRig != tall) continue;
            cv::Mat out = handle.blankOutput();
            {
                const FailingWorkers seam(kSecondSeam);
                EXPECT_EQ(c.run(handle, out), kWorkerFailed) << c.name;
            }
            out = handle.blankOutput();
            EXPECT_EQ(c.run(handle, out), 0) << c.name << ": the handle stays usable";
        }
    }
}

// ---- Stereo -------------------------------------------------------------------

class WorkerFailureStereo : public ::testing::Test {
protected:
    void SetUp() override {
        writeStereoFolder(folder_.folder(), eye_, eye_);
        ASSERT_EQ(open360Stitching3D(&h_, folder_.folder().c_str(), 1), 0);
        for (int k = 0; k < 4; ++k) {
            imgs_.push_back(eye_.lensPictures[k % 2].data);
            strides_.push_back(stepOf(eye_.lensPictures[k % 2]));
        }
    }
    void TearDown() override { close360Stitching3D(&h_); }

    pwtest::SyntheticRig eye_ = overlappingRing(2, 96, 48);
    std::vector<unsigned char*> imgs_;
    std::vector<int> strides_;
    pwtest::TempDir folder_;
    Stitching360_3D h_{};
};

// Seam 1 of both eyes fails: each driver gives the internal code either way.
TEST_F(WorkerFailureStereo, FailedSeamWorkerOfEitherWayGivesTheInternalCode) {
    const FailingWorkers seam(kSecondSeam);
    for (int way : {0, 1}) {
        cv::Mat out(h_.panoHeightAll, h_.panoWidth, CV_8UC3, cv::Scalar::all(kUntouched));
        EXPECT_EQ(do360Stitching3D(way, &h_, imgs_.data(), strides_.data(), out.data, stepOf(out), kHalfWidth, kMargin,
                                   nullptr, 0),
                  kWorkerFailed)
            << "way " << way;
        EXPECT_EQ(do360Stitching3D_shengji_(way, &h_, imgs_.data(), strides_.data(), out.data, stepOf(out), kHalfWidth,
                                            kMargin, nullptr, 0, 1),
                  kWorkerFailed)
            << "one set, way " << way;
    }
}

// ---- Top strip ----------------------------------------------------------------

TEST(WorkerFailureTopStrip, FailedSeamLeavesTheOutputAndGivesTheInternalCode) {
    pwtest::SyntheticRig rig = smallRig(2);
    DriverPictures pictures(rig.lensPictures);
    pwtest::TempDir folder;
    writeTopStripFolder(folder.folder(), rig);
    Stitching360 h{};
    ASSERT_EQ(open360Stitching_DingBu_BiLinear(&h, folder.folder().c_str(), 1), 0);
    for (const auto driver :
         {do360Stitching_BiLinearBaseFastWay_DingBu, do360Stitching_BiLinearBaseOpticalFlow_DingBu}) {
        const FailingWorkers seam(kTopStripSeam);
        cv::Mat out(h.panoHeight, h.panoWidth, CV_8UC3, cv::Scalar::all(kUntouched));
        EXPECT_EQ(driver(&h, pictures.imgs(), pictures.strides(), out.data, stepOf(out), 1, 0, kHalfWidth, kMargin),
                  kWorkerFailed);
        EXPECT_TRUE(untouched(out));
    }
    close360Stitching_BiLinearDingBu(&h);
}

// ---- The four-lens zenith -------------------------------------------------------

// The ring with its zenith, a handle opened on its folder and its pictures parked.
class WorkerFailureZenith : public RingWithZenithHandle {
protected:
    void SetUp() override {
        RingWithZenithHandle::SetUp();
        parked_ = std::make_unique<ParkedPictures>(rig_);
    }

    std::unique_ptr<ParkedPictures> parked_;
};

struct FailingZenithPass {
    const char* name;
    int slot;
    std::vector<int> progress;
};

TEST_F(WorkerFailureZenith, FailedPassKeepsTheLensRowTopAndGivesTheInternalCode) {
    const cv::Mat lensRow = withoutZenith();
    for (const FailingZenithPass& pass : {FailingZenithPass{"plane", kZenithPlane, {35, 50, 51, 69}},
                                          FailingZenithPass{"strip", kZenithStrip, {35, 50, 51, 56, 69}}}) {
        const FailingWorkers zenith(pass.slot);
        progressLog().clear();
        cv::Mat out = handle_->blankOutput();
        EXPECT_EQ(fourLensOnly(*handle_, out), kWorkerFailed) << pass.name;
        EXPECT_EQ(progressLog(), pass.progress) << pass.name;
        EXPECT_EQ(maxDifference(out, lensRow), 0) << pass.name << ": the top as the lens row made it";
        const _ForDingBu2MuPinjie& top = handle_->cylinder().topRepair;
        EXPECT_EQ(top.sphereMapX, nullptr) << pass.name << ": the zenith's tables are freed";
        EXPECT_EQ(top.topCharts[0].entries, nullptr) << pass.name;
    }
    cv::Mat out = handle_->blankOutput();
    EXPECT_EQ(fourLensOnly(*handle_, out), 0) << "the handle stays usable";
}

TEST_F(WorkerFailureZenith, LensRowWithAFailedSeamGetsNoZenith) {
    const FailingWorkers seam(kSecondSeam);
    progressLog().clear();
    cv::Mat out = handle_->blankOutput();
    EXPECT_EQ(fourLensOnly(*handle_, out), kWorkerFailed);
    EXPECT_EQ(progressLog(), (std::vector<int>{35, 50, 51, 69}));
}

TEST_F(WorkerFailureZenith, FailedPassOfTheLowMemoryRoadGivesNoPanorama) {
    for (const int slot : {kZenithPlane, kZenithStrip}) {
        const FailingWorkers zenith(slot);
        EXPECT_EQ(lowMemory(*handle_), kWorkerFailed) << "slot " << slot;
    }
    EXPECT_EQ(lowMemory(*handle_), 0) << "the handle stays usable";
}

}  // namespace
