// The lens-row drivers of the cylinder handle as data: each driver called
// on a RigHandle with the band widths of these tests, the drivers that read
// charts on demand, and the frame and the columns in which each gives the
// synthetic ring's known panorama back.
#ifndef PANOWEAVE_TESTS_PIPELINE360_LENS_ROW_DRIVER_CASES_H
#define PANOWEAVE_TESTS_PIPELINE360_LENS_ROW_DRIVER_CASES_H

#include <opencv2/core.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "handle_driver_fixtures.h"
#include "testsupport/progress_log.h"

namespace {

// Four lenses, a panorama `width` columns wide and `height` rows high.
pwtest::SyntheticRig ringOfWidth(int width, int height) { return overlappingRing(4, width / 4, height); }

using LensRowDriver = std::function<int(RigHandle&, cv::Mat&)>;

int fenCi(RigHandle& r, cv::Mat& out) {
    return do360Stitching_FenCi_BiLinear(r.handle(), r.imgs(), r.strides(), out.data, stepOf(out));
}

int reldRHWay(RigHandle& r, cv::Mat& out, unsigned char partitionWay) {
    return do360Stitching_BiLinear_ReldRHWay(r.handle(), r.imgs(), r.strides(), out.data, stepOf(out), partitionWay,
                                             kHalfWidth, kMargin);
}

int commonBuffer(RigHandle& r, cv::Mat& out) {
    return Proc_A360_OpticalF_GongRH_addMemoryCtrl(r.handle(), r.imgs(), r.strides(), out.data, stepOf(out), 0, 0,
                                                   kHalfWidth, kMargin, nullptr, 0);
}

int opticalFlowAll(RigHandle& r, cv::Mat& out, int way) {
    return do360StitchingBaseOpticalFlow_All(r.handle(), r.imgs(), r.strides(), out.data, stepOf(out), 0, kHalfWidth,
                                             kMargin, way, nullptr);
}

using pwtest::progressLog;
using pwtest::recordProgress;

int fourLensOnly(RigHandle& r, cv::Mat& out, unsigned char colourOn = 0) {
    return do360StitchingBaseOpticalFlow_K4Only(r.handle(), r.imgs(), r.strides(), out.data, stepOf(out), colourOn,
                                                kHalfWidth, kMargin, recordProgress);
}

/* The ring with its zenith and a four-lens handle opened on its folder. The
 * progress log is cleared before each case. */
class RingWithZenithHandle : public ::testing::Test {
protected:
    void SetUp() override {
        zenith_ = ringWithZenith(&rig_);
        handle_ = std::make_unique<RigHandle>(rig_, 1, &zenith_);
        ASSERT_EQ(handle_->openCode(), 0);
        ASSERT_EQ(handle_->cylinder().topRepair.opened, 1) << "the zenith fits the cylinder";
        progressLog().clear();
    }

    // The four-lens driver's panorama with the zenith closed (the top the
    // lens row makes); the progress log is cleared after it.
    cv::Mat withoutZenith(unsigned char colourOn = 0) {
        _ForDingBu2MuPinjie saved = handle_->cylinder().topRepair;
        handle_->cylinder().topRepair.opened = 0;
        cv::Mat out = handle_->blankOutput();
        EXPECT_EQ(fourLensOnly(*handle_, out, colourOn), 0);
        handle_->cylinder().topRepair = saved;
        progressLog().clear();
        return out;
    }

    pwtest::SyntheticRig rig_;
    pwtest::RigZenith zenith_;
    std::unique_ptr<RigHandle> handle_;
};

struct OnDemandDriver {
    const char* name;
    LensRowDriver run;
};

// The drivers that read the charts of a wide panorama for the call.
std::vector<OnDemandDriver> onDemandDrivers() {
    return {{"ReldRHWay", [](RigHandle& r, cv::Mat& out) { return reldRHWay(r, out, 1); }},
            {"FenCi", fenCi},
            {"CommonBuffer", commonBuffer},
            {"FourLensOnly", [](RigHandle& r, cv::Mat& out) { return fourLensOnly(r, out); }}};
}

// Columns of the common-buffer seams that the flow fusion softens.
constexpr int kCommonBufferSeamReach = 36;

struct TruthCase {
    const char* name;
    LensRowDriver run;
    // Out column x shows wrap-seam frame column x + turn.
    std::function<int(const pwtest::SyntheticRig&)> turn;
    std::function<SkippedColumns(const pwtest::SyntheticRig&)> skip;
    // The common buffer samples rows near the poles from its inner frame,
    // 30 rows in: it runs on a taller rig and is compared away from them.
    bool commonBuffer;
    // The driver reads the charts of a wide panorama for the call.
    bool chartsOnDemand;
};

int noTurn(const pwtest::SyntheticRig&) { return 0; }
SkippedColumns linearEndBands(const pwtest::SyntheticRig& rig) { return skipLinearEndBands(rig, kHalfWidth, kMargin); }
SkippedColumns commonBufferSeams(const pwtest::SyntheticRig& rig) {
    return skipAroundSeams(rig, -kCommonBufferSeamReach, kCommonBufferSeamReach);
}

std::vector<TruthCase> truthCases() {
    return {
        {"ReldRHWayPartition", [](RigHandle& r, cv::Mat& out) { return reldRHWay(r, out, 1); }, noTurn, linearEndBands,
         false, true},
        {"ReldRHWayLinear", [](RigHandle& r, cv::Mat& out) { return reldRHWay(r, out, 0); },
         [](const pwtest::SyntheticRig&) { return kHalfWidth + kMargin; }, linearEndBands, false, true},
        {"FenCi", fenCi, noTurn, skipNothing, false, true},
        {"CommonBuffer", commonBuffer, frontTurnOf, commonBufferSeams, true, true},
        {"AllWay1", [](RigHandle& r, cv::Mat& out) { return opticalFlowAll(r, out, 1); }, noTurn, skipNothing, false,
         false},
        {"AllWay2", [](RigHandle& r, cv::Mat& out) { return opticalFlowAll(r, out, 2); }, noTurn, commonBufferSeams,
         true, false},
        {"FourLensOnly", [](RigHandle& r, cv::Mat& out) { return fourLensOnly(r, out); }, frontTurnOf, skipNothing,
         false, true},
    };
}

}  // namespace

#endif
