// The low-memory lens-row road on the synthetic ring: the panorama against
// the in-memory optical-flow road, its progress, the codes of missing temp
// and chart files, an odd lens count, and the clipped copy of a job's
// result into the panorama.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imagecore/array_image.h"
#include "imagecore/stitching_settings.h"
#include "lens_row_record_fixture.h"
#include "pipeline360/low_memory_flow_jobs.h"
#include "pipeline360/pipeline360_api.h"
#include "stitchers/row_shifts.h"
#include "stitchers/zenith_repair.h"
#include "tables/chart_files.h"
#include "testsupport/synthetic_zenith.h"
#include "testsupport/temp_dir.h"
#include "testsupport/progress_log.h"

namespace {

using pwtest::progressLog;
using pwtest::recordProgress;

using Buffer = std::unique_ptr<unsigned char, decltype(&std::free)>;

// The column turn both roads end with: left by W/2 - (seamA[N-1] - chartW[N-1]/2).
void turnToFront(cv::Mat& pano, const _interface_rgb_bilinear& record) {
    const int n = record.head.count;
    int shift = (pano.cols / 2 - (record.head.seams[n - 1].seamA - record.charts[n - 1].width_out / 2)) % pano.cols;
    if (shift < 0) shift += pano.cols;
    LeftMoveAImg(pano.data, static_cast<int>(pano.step), pano.cols, pano.rows, shift);
}

// The ring's lens pictures in the temp folder and its charts in the chart
// folder, and a record that holds the charts' heads only.
class ZenithLowMemoryCore : public ::testing::Test {
protected:
    void prepare(int cameras) {
        rig_ = overlappingRing(cameras, 96, 48);
        holdLensRow();
    }
    // The ring with its zenith, rendered from the known panorama, and the
    // record's zenith opened from the chart folder.
    void prepareWithZenith() {
        const pwtest::RigZenith zenith = ringWithZenith(&rig_);
        pwtest::writeZenithChartFolder(rig_, zenith, charts_.folder());
        holdLensRow();
        ASSERT_EQ(OpenDingBuXiuFu(&record_->topRepair, charts_.folder().c_str()), 0);
    }
    void holdLensRow() {
        const int cameras = rig_.head.count;
        memoryRecord_ = std::make_unique<RigRecord>(rig_);
        OfferAFolderForProgramUse_LIMITMEMORYcore(temp_.folder().c_str());
        caliChartSavePathGlobal_stitch(charts_.folder().c_str());
        record_ = std::make_unique<_interface_rgb_bilinear>(*memoryRecord_->record());
        for (int i = 0; i < cameras; ++i) {
            cv::Mat& picture = rig_.lensPictures[i];
            ASSERT_TRUE(picture.isContinuous());
            const _ArrayImage image{picture.cols, picture.rows, picture.data};
            WriteArrayImage_core_LIMITMEMORY(&image, i);
            ASSERT_TRUE(write_chartXishuDlg(&record_->charts[i], charts_.folder().c_str(), i));
            record_->charts[i].entries = nullptr;
        }
        progressLog().clear();
    }
    void TearDown() override {
        if (record_) {
            FreefinalChart(record_->charts, record_->head.count);
            CloseDingBuXiuFu(&record_->topRepair);
        }
        OfferAFolderForProgramUse_LIMITMEMORYcore("");
        caliChartSavePathGlobal_stitch("");
    }

    Buffer runLowMemory(int* error) {
        return Buffer(do360Stitching_BaseOpticalFlow_LIMITMEMORY_core_Fase(record_.get(), kHalfWidth, kMargin, error,
                                                                           recordProgress, 0, nullptr),
                      &std::free);
    }

    cv::Mat runInMemory() {
        cv::Mat out = memoryRecord_->blankOutput();
        Proc_A360_OpticalF_Bil(memoryRecord_->record(), memoryRecord_->pictures(), memoryRecord_->strides(), out.data,
                               static_cast<int>(out.step), 0, kHalfWidth, kMargin, nullptr, 0, 0, 1, nullptr);
        RightMoveAImg(out.data, static_cast<int>(out.step), out.cols, out.rows, kHalfWidth + kMargin);
        turnToFront(out, *memoryRecord_->record());
        return out;
    }

    cv::Mat wrap(const Buffer& pano) const { return cv::Mat(rig_.head.height, rig_.head.width, CV_8UC3, pano.get()); }

    pwtest::SyntheticRig rig_;
    std::unique_ptr<RigRecord> memoryRecord_;
    std::unique_ptr<_interface_rgb_bilinear> record_;
    pwtest::TempDir temp_;
    pwtest::TempDir charts_;
};

TEST_F(ZenithLowMemoryCore, EqualsTheInMemoryFlowRoadWithItsProgress) {
    prepare(4);
    int error = 0;
    const Buffer pano = runLowMemory(&error);
    ASSERT_NE(pano, nullptr) << error;
    EXPECT_LE(maxDifference(wrap(pano), runInMemory()), 1);
    EXPECT_EQ(progressLog(), (std::vector<int>{34, 36, 39, 41, 44, 46, 49, 51, 54, 70}));
    // The charts were freed after use; the temp panorama is left for the caller.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record_->charts[i].entries, nullptr);
}

TEST_F(ZenithLowMemoryCore, ThreeLensesFuseEverySeam) {
    prepare(3);
    int error = 0;
    const Buffer pano = runLowMemory(&error);
    ASSERT_NE(pano, nullptr) << error;
    const cv::Mat out = wrap(pano);
    EXPECT_LE(maxDifference(out, runInMemory()), 1);
    cv::Mat columnMax;
    cv::reduce(out.reshape(1, out.rows * out.cols).reshape(3, out.rows), columnMax, 0, cv::REDUCE_MAX);
    std::vector<cv::Mat> channels;
    cv::split(columnMax, channels);
    EXPECT_EQ(cv::countNonZero(channels[0] + channels[1] + channels[2] == 0), 0);
}

TEST_F(ZenithLowMemoryCore, MissingFilesGiveNullWithTheirCodes) {
    struct Case {
        const char* what;
        std::string (*file)(const pwtest::TempDir& temp, const pwtest::TempDir& charts);
        int code;
    };
    const Case cases[] = {
        {"lens 2 temp file", [](const pwtest::TempDir& t, const pwtest::TempDir&) { return t.file("Temp2.arrayData"); },
         1314},
        {"chart 1 head", [](const pwtest::TempDir&, const pwtest::TempDir& c) { return c.file("YSChart_B_001.hdr"); },
         2221},
        {"chart 3 data", [](const pwtest::TempDir&, const pwtest::TempDir& c) { return c.file("YSChart_B_003.raw"); },
         2222},
    };
    for (const Case& k : cases) {
        prepare(4);
        ASSERT_EQ(std::remove(k.file(temp_, charts_).c_str()), 0) << k.what;
        int error = 0;
        EXPECT_EQ(runLowMemory(&error), nullptr) << k.what;
        EXPECT_EQ(error, k.code) << k.what;
        FreefinalChart(record_->charts, record_->head.count);
    }
}

TEST_F(ZenithLowMemoryCore, LensPictureOfAnotherSizeIsRefused) {
    prepare(4);
    cv::Mat small(10, 10, CV_8UC3, cv::Scalar::all(50));
    const _ArrayImage image{small.cols, small.rows, small.data};
    WriteArrayImage_core_LIMITMEMORY(&image, 1);
    int error = 0;
    EXPECT_EQ(runLowMemory(&error), nullptr);
    EXPECT_EQ(error, 1314);
}

TEST_F(ZenithLowMemoryCore, RigZenithFusesBackIntoTheTopRows) {
    prepareWithZenith();
    int error = 0;
    const Buffer pano = runLowMemory(&error);
    ASSERT_NE(pano, nullptr) << error;
    EXPECT_EQ(progressLog(), (std::vector<int>{34, 36, 39, 41, 44, 46, 49, 51, 54, 60, 62, 70}));
    EXPECT_EQ(record_->topRepair.sphereMapX, nullptr);  // the zenith's maps were freed after use
    // Output column q shows panorama column q + shift: the row starts at the
    // last seam's seamB column and the front turn moves it by W/2 - (seamA - chart width / 2).
    const cv::Mat out = wrap(pano);
    const pwtest::TestSeam& last = rig_.head.seams.back();
    const int width = out.cols;
    const int shift = ((width / 2 - (last.seamA - rig_.chartWidth() / 2) + last.seamB) % width + width) % width;
    cv::Mat undone(out.size(), out.type());
    out.colRange(0, width - shift).copyTo(undone.colRange(shift, width));
    if (shift > 0) out.colRange(width - shift, width).copyTo(undone.colRange(0, shift));
    EXPECT_GE(pwtest::psnrAfterColourLookUp(undone, rig_.panorama), 35.0);
    // The cap rows below the pole: the first rows squeeze whole panorama rows
    // into a few plane pixels and cannot show them.
    const cv::Range cap(6, record_->topRepair.mapHeight);
    EXPECT_GE(pwtest::psnrAfterColourLookUp(undone.rowRange(cap), rig_.panorama.rowRange(cap)), 35.0);
}

TEST_F(ZenithLowMemoryCore, ZenithOfOneTopLensGivesNullWith1314) {
    prepareWithZenith();
    record_->topRepair.cameraCount = 1;
    int error = 0;
    EXPECT_EQ(runLowMemory(&error), nullptr);
    EXPECT_EQ(error, 1314);
}

TEST(ZenithLowMemoryCopy, ResultIsClippedToItsRectAndThePanorama) {
    cv::Mat pano(12, 16, CV_8UC3, cv::Scalar::all(7));
    _limit_op_jiasu_ele job;
    job.result = cv::Mat(20, 20, CV_8UC3, cv::Scalar::all(200));
    job.dstStride = static_cast<int>(pano.step);
    job.dstRect = {4, 10, 5, 30};  // first row 4, first column 10, 5 columns, 30 rows
    last_step_copyPano2Big(&job, pano.data, pano.cols, pano.rows);
    EXPECT_TRUE(job.result.empty());
    cv::Mat expected(12, 16, CV_8UC3, cv::Scalar::all(7));
    expected(cv::Rect(10, 4, 5, 8)).setTo(cv::Scalar::all(200));
    EXPECT_EQ(maxDifference(pano, expected), 0);

    last_step_copyPano2Big(&job, pano.data, pano.cols, pano.rows);  // empty result: nothing copied
    EXPECT_EQ(maxDifference(pano, expected), 0);
}

}  // namespace
