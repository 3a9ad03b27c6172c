// The real-time YUV cylinder mosaic on chart folders of the synthetic rig:
// lens pictures cut from a known panorama come back as that panorama.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <functional>
#include <memory>
#include <vector>

#include "stitchers/realtime_mosaic.h"
#include "stitchers/stitchers_api.h"
#include "tests/stitchers/stitcher_fixtures.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/temp_dir.h"

namespace {

using stitchtest::FramePtr;

using stitchtest::flatFrame;

// The rig's lens pictures as frames, and the array the processes take.
struct RigPictures {
    std::vector<FramePtr> frames;
    std::vector<frame_t*> pointers;
    explicit RigPictures(const pwtest::SyntheticRig& rig) {
        for (const cv::Mat& lens : rig.lensPictures) frames.push_back(stitchtest::frameFromBgr(lens));
        for (const FramePtr& f : frames) pointers.push_back(f.get());
    }
};

double maxDifference(const frame_t* f, const frame_t* truth) {
    const double y = cv::norm(stitchtest::lumaOf(f), stitchtest::lumaOf(truth), cv::NORM_INF);
    const double u = cv::norm(stitchtest::cbOf(f), stitchtest::cbOf(truth), cv::NORM_INF);
    const double v = cv::norm(stitchtest::crOf(f), stitchtest::crOf(truth), cv::NORM_INF);
    return std::max({y, u, v});
}

pwtest::SyntheticRig stripRig(int cameras) {
    pwtest::RigOptions o;
    o.cameras = cameras;
    o.ring = false;
    o.bandWidth = 96;
    o.overlap = 64;
    o.height = 64;
    return pwtest::makeSyntheticRig(o);
}

// A strip rig's chart folder and the mosaic handle opened on it (after the
// folder has been changed by `edit`, when given).
struct RigMosaic {
    pwtest::SyntheticRig rig;
    pwtest::TempDir dir;
    std::unique_ptr<interFaceCyc_> h = std::make_unique<interFaceCyc_>();

    explicit RigMosaic(int cameras, const std::function<void(const RigMosaic&)>& edit = nullptr)
        : rig(stripRig(cameras)) {
        rig.writeChartFolder(dir.folder());
        if (edit) edit(*this);
        OpenCylinderRTMosaic(h.get(), dir.folder().c_str());
    }
    ~RigMosaic() { CloseCylinderRTMosaic(h.get()); }
    pwtest::ChartFolderBuilder folder() const { return pwtest::ChartFolderBuilder(dir.folder()); }
    frame_t* panorama() const { return h->panoFrame; }
};

// A strip of one camera: the first chart of a two-camera rig under a head
// of count 1 as wide as the chart.
void makeOneCameraHead(const RigMosaic& m) {
    pwtest::TestCylinderHead head;
    head.count = 1;
    head.width = m.rig.chartWidth();
    head.height = m.rig.panorama.rows;
    m.folder().cylinderHead(head);
}

TEST(RealTimeYuvMosaic, ReproducesTheTruthPanoramaWithMatchingOff) {
    for (int cameras : {2, 4, 16}) {
        RigMosaic m(cameras);
        ASSERT_NE(m.panorama(), nullptr) << cameras;
        RigPictures pictures(m.rig);
        const FramePtr truth = stitchtest::frameFromBgr(m.rig.panorama);
        ProcessCylinderRTMosaic(m.h.get(), pictures.pointers.data(), false, false, false);
        EXPECT_LE(maxDifference(m.panorama(), truth.get()), 2) << cameras;
        ProcessCylinderRTMosaic_old(m.h.get(), pictures.pointers.data(), false, false, false);
        EXPECT_LE(maxDifference(m.panorama(), truth.get()), 2) << cameras;
    }
}

TEST(RealTimeYuvMosaic, OneCameraIsItsChartsPicture) {
    RigMosaic m(2, makeOneCameraHead);
    ASSERT_NE(m.panorama(), nullptr);
    RigPictures pictures(m.rig);
    const FramePtr truth = stitchtest::frameFromBgr(m.rig.panorama.colRange(0, m.rig.chartWidth()).clone());
    for (bool match : {false, true}) {
        ProcessCylinderRTMosaic(m.h.get(), pictures.pointers.data(), match, false, false);
        EXPECT_LE(maxDifference(m.panorama(), truth.get()), 2) << match;
        ProcessCylinderRTMosaic_old(m.h.get(), pictures.pointers.data(), match, match, match);
        EXPECT_LE(maxDifference(m.panorama(), truth.get()), 2) << match;
    }
}

// Two cameras whose seam bands read 100 and 120 meet at 110: gains of about
// 1.1 and 0.917, and no step left at the seam.
TEST(RealTimeYuvMosaic, GainMatchingEvensTheSeamMeans) {
    RigMosaic m(2);
    const pwtest::SyntheticRig& rig = m.rig;
    ASSERT_NE(m.panorama(), nullptr);
    const int w = rig.lensPictures[0].cols, ht = rig.lensPictures[0].rows;
    FramePtr dark = flatFrame(w, ht, 100), bright = flatFrame(w, ht, 120);
    frame_t* pictures[] = {dark.get(), bright.get()};
    ProcessCylinderRTMosaic(m.h.get(), pictures, true, false, false);
    EXPECT_NEAR(m_DataForThreadYColor[0].gain, 1.1f, 1e-4);
    EXPECT_NEAR(m_DataForThreadYColor[1].gain, 110.0f / 120.0f, 1e-4);
    EXPECT_EQ(m_DataForThreadYColor[0].done, 1);
    const cv::Mat y = stitchtest::lumaOf(m.h->panoFrame);
    EXPECT_NEAR(y.at<uchar>(10, 0), 110, 1);
    EXPECT_NEAR(y.at<uchar>(10, y.cols - 1), 110, 1);
    double low, high;
    cv::minMaxLoc(y, &low, &high);
    EXPECT_GE(low, 109);
    EXPECT_LE(high, 110);
}

TEST(RealTimeYuvMosaic, TheEarlierFormEvensSeamsByOffsetOrSpread) {
    RigMosaic m(3);
    const pwtest::SyntheticRig& rig = m.rig;
    ASSERT_NE(m.panorama(), nullptr);
    for (bool spread : {false, true}) {
        RigPictures pictures(rig);
        // Camera 1 twenty levels brighter (in luma and in one chroma plane).
        stitchtest::lumaOf(pictures.frames[1].get()) += 20;
        stitchtest::cbOf(pictures.frames[1].get()) += 20;
        const FramePtr truth = stitchtest::frameFromBgr(rig.panorama);
        ProcessCylinderRTMosaic_old(m.h.get(), pictures.pointers.data(), true, true, spread);
        // Each seam's two bands now agree; the brightening is shared out
        // rather than left as a 20-level step.
        const double meanStep =
            cv::mean(stitchtest::lumaOf(m.h->panoFrame))[0] - cv::mean(stitchtest::lumaOf(truth.get()))[0];
        EXPECT_GT(meanStep, 2) << spread;
        EXPECT_LT(meanStep, 18) << spread;
        for (int i = 0; i < 2; ++i) {
            const CylinderSeam s = m.h->head.seams[i];
            const BandRows rows = seamBandRows(m.h->head.height);
            const cv::Rect a(s.seamA - 24, rows.first, 48, rows.count), b(s.seamB - 24, rows.first, 48, rows.count);
            for (int p = 0; p < 2; ++p) {
                const cv::Mat left =
                    p == 0 ? stitchtest::lumaOf(m.h->cameraFrames[i]) : stitchtest::cbOf(m.h->cameraFrames[i]);
                const cv::Mat right =
                    p == 0 ? stitchtest::lumaOf(m.h->cameraFrames[i + 1]) : stitchtest::cbOf(m.h->cameraFrames[i + 1]);
                const cv::Rect ra = p == 0 ? a : cv::Rect(a.x / 2, a.y / 2, 24, a.height / 2);
                const cv::Rect rb = p == 0 ? b : cv::Rect(b.x / 2, b.y / 2, 24, b.height / 2);
                EXPECT_NEAR(cv::mean(left(ra))[0], cv::mean(right(rb))[0], 1.5)
                    << spread << " seam " << i << " plane " << p;
            }
        }
    }
}

TEST(RealTimeYuvMosaic, BandRowsOfAThousandRowPanoramaAre99To898) {
    const BandRows rows = seamBandRows(1000);
    EXPECT_EQ(rows.first, 99);
    EXPECT_EQ(rows.first + rows.count - 1, 898);
}

// Handles opened on folders that cannot make a mosaic are unusable: their
// processes do nothing and their close is harmless.
TEST(RealTimeYuvMosaic, AHandleOnAnUnusableFolderDoesNothing) {
    const auto noHead = [](const RigMosaic& m) { std::remove(m.folder().path("IF.if").c_str()); };
    const auto noChart = [](const RigMosaic& m) {
        std::remove(m.folder().path(pwtest::chartFileName(pwtest::TestChartForm::kNearest, 2, true)).c_str());
    };
    const auto seamOutside = [](const RigMosaic& m) {
        pwtest::TestCylinderHead head = m.rig.head;
        head.seams[1].seamA = m.rig.chartWidth() - 10;  // its band would leave the chart
        m.folder().cylinderHead(head);
    };
    const auto tallerPanorama = [](const RigMosaic& m) {
        pwtest::TestCylinderHead head = m.rig.head;
        head.height += 2;
        m.folder().cylinderHead(head);
    };
    for (const auto& damage :
         std::vector<std::function<void(const RigMosaic&)>>{noHead, noChart, seamOutside, tallerPanorama}) {
        RigMosaic m(3, damage);
        EXPECT_EQ(m.h->head.count, 0);
        EXPECT_EQ(m.panorama(), nullptr);
        EXPECT_EQ(m.h->charts[0].entries, nullptr);
        RigPictures pictures(m.rig);
        ProcessCylinderRTMosaic(m.h.get(), pictures.pointers.data(), true, false, false);
        ProcessCylinderRTMosaic_old(m.h.get(), pictures.pointers.data(), true, true, true);
        EXPECT_EQ(m.panorama(), nullptr);
    }
}

TEST(RealTimeYuvMosaic, MissingPicturesAndTheCallersWeightsAreHandled) {
    RigMosaic m(2);
    const pwtest::SyntheticRig& rig = m.rig;
    ASSERT_NE(m.panorama(), nullptr);
    const int w = rig.lensPictures[0].cols, ht = rig.lensPictures[0].rows;
    FramePtr black = flatFrame(w, ht, 0), white = flatFrame(w, ht, 200);
    frame_t* withGap[] = {black.get(), nullptr};
    ProcessCylinderRTMosaic(m.h.get(), withGap, false, false, false);
    EXPECT_EQ(cv::countNonZero(stitchtest::lumaOf(m.h->panoFrame)), 0);  // nothing done: still cleared
    ProcessCylinderRTMosaic(m.h.get(), nullptr, false, false, false);

    // The caller's weights: all 128 take the right band throughout.
    uint8_t rightOnly[48];
    std::fill(std::begin(rightOnly), std::end(rightOnly), 128);
    m.h->blendWeights = rightOnly;
    frame_t* pictures[] = {black.get(), white.get()};
    ProcessCylinderRTMosaic(m.h.get(), pictures, false, false, false);
    const int bandStart = rig.head.seams[0].seamA - 24;
    const cv::Mat y = stitchtest::lumaOf(m.h->panoFrame);
    EXPECT_EQ(y.at<uchar>(5, bandStart - 1), 0);
    EXPECT_EQ(y.at<uchar>(5, bandStart), 200);
    // Unset weights: a linear ramp from the left band to the right.
    m.h->blendWeights = nullptr;
    ProcessCylinderRTMosaic(m.h.get(), pictures, false, false, false);
    EXPECT_EQ(y.at<uchar>(5, bandStart), 0);
    EXPECT_EQ(y.at<uchar>(5, bandStart + 47), 200);
    EXPECT_NEAR(y.at<uchar>(5, bandStart + 24), 100 + 4, 6);
}

}  // namespace
