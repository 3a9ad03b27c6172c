// The colour-matched lens-row processes on the synthetic ring: the panorama
// they give back, the colour gains they choose, the seams they leave
// unfused, the top strip, a rig with parallax at the seams, and the seam
// threads against a serial run.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "blending/flow_store.h"
#include "lens_row_record_fixture.h"
#include "pipeline360/lens_row_colour_match.h"
#include "pipeline360/lens_row_geometry.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/two_strip_fusion.h"
#include "testsupport/seam_ghost_measure.h"
#include "testsupport/serial_opencv_under_tsan.h"
#include "testsupport/synthetic_rig.h"
#include "testsupport/synthetic_scene.h"

namespace {

pwtest::SyntheticRig lensRing(int cameras, int bandWidth = 96, int height = 48) {
    return overlappingRing(cameras, bandWidth, height);
}

// Lens `lens`'s picture scaled by factor per channel.
void darken(pwtest::SyntheticRig& rig, int lens, cv::Scalar factor) {
    cv::multiply(rig.lensPictures[lens], factor, rig.lensPictures[lens]);
}

// The output of a process turned right by w + e, as the drivers turn it.
cv::Mat turned(cv::Mat out, int w, int e) {
    RightMoveAImg(out.data, static_cast<int>(out.step), out.cols, out.rows, w + e);
    return out;
}

LensRowJobs jobsOf(RigRecord& record, cv::Mat& out, int w, int e) {
    LensRowJobs jobs;
    EXPECT_TRUE(buildLensRowJobs(*record.record(), {w, e},
                                 {record.pictures(), record.strides(), out.data, static_cast<int>(out.step)},
                                 LensRowGains(), &jobs));
    return jobs;
}

// Output columns of the seam bands, unturned.
std::vector<cv::Range> seamBands(RigRecord& record, int w, int e) {
    cv::Mat out = record.blankOutput();
    const LensRowJobs jobs = jobsOf(record, out, w, e);
    std::vector<cv::Range> bands;
    for (int i = 0; i < jobs.lensCount; ++i)
        bands.emplace_back(jobs.seams[i].outputRect.x, jobs.seams[i].outputRect.x + jobs.seams[i].outputRect.width);
    return bands;
}

// The end bands of the linear fusion fade toward the other side's edge and
// so differ from the truth by design: the turned columns outside them.
std::vector<bool> outsideEndBands(RigRecord& record, int columns, int w, int e) {
    std::vector<bool> keep(columns, true);
    for (const cv::Range& band : seamBands(record, w, e)) {
        const int first = band.start + w + e;  // turned
        for (int k = 0; k < e; ++k) keep[(first + k) % columns] = keep[(first + 2 * w + e + k) % columns] = false;
    }
    return keep;
}

cv::Mat runLinear(RigRecord& record, unsigned char colourOn, int w = kHalfWidth, int e = kMargin) {
    cv::Mat out = record.blankOutput();
    Process_A360_ReldRHWay(record.record(), record.pictures(), record.strides(), out.data, static_cast<int>(out.step),
                           colourOn, w, e);
    return out;
}

struct FlowRun {
    unsigned char colourOn = 1;
    int group = 0;
    int runSeams = 1;
    int* progress = nullptr;
    int total = 0;
    double* gainsOut = nullptr;
};

cv::Mat runFlow(RigRecord& record, const FlowRun& run, int w = kHalfWidth, int e = kMargin) {
    cv::Mat out = record.blankOutput();
    Proc_A360_OpticalF_Bil(record.record(), record.pictures(), record.strides(), out.data, static_cast<int>(out.step),
                           run.colourOn, w, e, run.progress, run.total, run.group, run.runSeams, run.gainsOut);
    return out;
}

class ColourWay : public testing::Test {
protected:
    void TearDown() override { YanseNewWay_2Tou_360_biLinear = 0; }
};

using FlowLensRowProcess = ColourWay;

TEST_F(FlowLensRowProcess, LinearProcessWithColourGivesTheTruthBack) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord record(rig);
    const cv::Mat out = turned(runLinear(record, 1), kHalfWidth, kMargin);
    const cv::Mat truth = truthFromWrapSeam(rig);
    const std::vector<bool> keep = outsideEndBands(record, out.cols, kHalfWidth, kMargin);
    for (int x = 0; x < out.cols; ++x)
        if (keep[x]) ASSERT_LE(maxDifference(out.col(x), truth.col(x)), 2) << "column " << x;
}

// Colour off: gains of 1 exactly. (Colour on, the gains of identical
// lenses come out a millionth below 1, which takes one level off
// everywhere.)
TEST_F(FlowLensRowProcess, FlowProcessGivesTheTruthBack) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord record(rig);
    FlowRun run;
    run.colourOn = 0;
    const cv::Mat out = turned(runFlow(record, run), kHalfWidth, kMargin);
    EXPECT_LE(maxDifference(out, truthFromWrapSeam(rig)), 2);
}

TEST_F(FlowLensRowProcess, TwoLensesGetGainsPerChannel) {
    pwtest::SyntheticRig rig = lensRing(2);
    darken(rig, 1, cv::Scalar(0.9, 0.8, 0.7));
    RigRecord record(rig);
    double gainsOut[2] = {0, 0};
    FlowRun run;
    run.gainsOut = gainsOut;
    runFlow(record, run);
    LensRowGains expected;
    seamPropagatedGains({record.record(), record.pictures(), record.strides(), kHalfWidth}, &expected);
    EXPECT_NE(expected.gain[0][1], expected.gain[2][1]) << "per channel";
    for (int i = 0; i < 2; ++i) EXPECT_EQ(gainsOut[i], static_cast<double>(expected.gain[0][i])) << "lens " << i;
    EXPECT_NEAR(gainsOut[1] / gainsOut[0], 1 / 0.9, 0.03);
}

TEST_F(FlowLensRowProcess, FourLensesGetOneLumaGainPerLens) {
    pwtest::SyntheticRig rig = lensRing(4);
    darken(rig, 2, cv::Scalar(0.9, 0.8, 0.7));
    RigRecord record(rig);
    double gainsOut[4] = {0, 0, 0, 0};
    FlowRun run;
    run.gainsOut = gainsOut;
    runFlow(record, run);
    LensRowGains expected;
    lumaGains({record.record(), record.pictures(), record.strides(), kHalfWidth}, LumaGainOptions{}, &expected);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(expected.gain[0][i], expected.gain[1][i]) << "lens " << i;
        EXPECT_EQ(expected.gain[0][i], expected.gain[2][i]) << "lens " << i;
        EXPECT_EQ(gainsOut[i], static_cast<double>(expected.gain[0][i])) << "lens " << i;
    }
    EXPECT_GT(gainsOut[2], gainsOut[1] * 1.15) << "the darkened lens is lifted";
}

TEST_F(FlowLensRowProcess, NoSeamRunLeavesTheBandsAndHalfTheProgress) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord record(rig);
    int progress = 0;
    FlowRun run;
    run.runSeams = 0;
    run.progress = &progress;
    run.total = 80;
    const cv::Mat out = runFlow(record, run);
    EXPECT_EQ(progress, 40);
    int start = 0;
    for (const cv::Range& band : seamBands(record, kHalfWidth, kMargin)) {
        EXPECT_TRUE(untouched(out.colRange(band)));
        EXPECT_GT(cv::countNonZero(out.colRange(start, band.start).reshape(1) != kUntouched), 0) << "strips are made";
        start = band.end;
    }
    progress = 0;
    run.runSeams = 1;
    runFlow(record, run);
    EXPECT_EQ(progress, 80);
}

TEST_F(FlowLensRowProcess, SlotsPastTheSeamPoolLeaveTheirSeamsUnfused) {
    const pwtest::SyntheticRig rig = lensRing(9, 64, 48);
    RigRecord record(rig);
    FlowRun run;
    run.colourOn = 0;
    run.group = 1;  // slots 9 .. 17: seams 7 and 8 would pass 15
    const cv::Mat out = runFlow(record, run);
    // Seams 0 .. 6 as their fusion gives them on slots 9 .. 15.
    cv::Mat fused = record.blankOutput();
    LensRowJobs jobs = jobsOf(record, fused, kHalfWidth, kMargin);
    for (int i = 0; i < 7; ++i) {
        jobs.seams[i].flowSlot = 9 + i;
        FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&jobs.seams[i]);
    }
    const std::vector<cv::Range> bands = seamBands(record, kHalfWidth, kMargin);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(maxDifference(out.colRange(bands[i]), fused.colRange(bands[i])), 0) << "seam " << i;
        if (i < 7) EXPECT_FALSE(untouched(out.colRange(bands[i]))) << "seam " << i;
    }
}

TEST_F(FlowLensRowProcess, RecordNotOpenedLeavesOutputAndCounter) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord record(rig);
    record.record()->opened = 0;
    int progress = 3;
    FlowRun run;
    run.progress = &progress;
    run.total = 80;
    EXPECT_TRUE(untouched(runFlow(record, run)));
    EXPECT_EQ(progress, 3);
    EXPECT_TRUE(untouched(runLinear(record, 1)));
}

// The mean step between the strips on either side of lens 1's seams, over
// the three channels, in the turned output.
double meanStepAroundLensOne(RigRecord& record, const cv::Mat& out) {
    const std::vector<cv::Range> bands = seamBands(record, kHalfWidth, kMargin);
    double sum = 0;
    for (int seam : {0, 1}) {
        const cv::Range band = bands[seam];
        const int before = band.start + kHalfWidth + kMargin - 1, after = band.end + kHalfWidth + kMargin;
        const cv::Scalar left = cv::mean(out.col(before % out.cols)), right = cv::mean(out.col(after % out.cols));
        for (int c = 0; c < 3; ++c) sum += std::abs(left[c] - right[c]);
    }
    return sum / 6;
}

// Flat pictures, lens 1 darkened to 0.8. The searched gains step by 0.02
// and so miss 1 / 0.8: these levels are ones where the nearest step meets
// the darkened lens within a level (at most others it leaves 2).
pwtest::SyntheticRig darkenedFlatRing(int cameras) {
    pwtest::SyntheticRig rig = lensRing(cameras);
    for (cv::Mat& picture : rig.lensPictures) picture.setTo(cv::Scalar(158, 173, 188));
    darken(rig, 1, cv::Scalar::all(0.8));
    return rig;
}

class FlowLensRowColour : public ColourWay, public testing::WithParamInterface<int> {};

TEST_P(FlowLensRowColour, LinearWaysCloseTheStepAtTheDarkLens) {
    const pwtest::SyntheticRig rig = darkenedFlatRing(2);
    RigRecord record(rig);
    YanseNewWay_2Tou_360_biLinear = GetParam();
    const double off = meanStepAroundLensOne(record, turned(runLinear(record, 0), kHalfWidth, kMargin));
    const double on = meanStepAroundLensOne(record, turned(runLinear(record, 1), kHalfWidth, kMargin));
    EXPECT_GT(off, 30);
    EXPECT_LT(on, 2) << "way " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Ways, FlowLensRowColour, testing::Values(0, 1, 2));

TEST_F(FlowLensRowProcess, AnUnknownColourWayKeepsTheSharedTables) {
    const pwtest::SyntheticRig rig = darkenedFlatRing(2);
    RigRecord record(rig);
    for (auto& row : Global_YanseYS_2Tou_bilinear)
        for (int v = 0; v < 256; ++v) row[v] = static_cast<unsigned char>(v / 2);
    YanseNewWay_2Tou_360_biLinear = 3;
    runLinear(record, 1);
    for (const auto& row : Global_YanseYS_2Tou_bilinear)
        for (int v = 0; v < 256; ++v) ASSERT_EQ(row[v], v / 2);
    runLinear(record, 0);
    for (const auto& row : Global_YanseYS_2Tou_bilinear)
        for (int v = 0; v < 256; ++v) ASSERT_EQ(row[v], v) << "colour off: identity";
}

TEST_F(FlowLensRowProcess, LumaGainsCloseTheStepAtTheDarkLens) {
    const pwtest::SyntheticRig rig = darkenedFlatRing(4);
    RigRecord record(rig);
    FlowRun run;
    run.colourOn = 0;
    const double off = meanStepAroundLensOne(record, turned(runFlow(record, run), kHalfWidth, kMargin));
    run.colourOn = 1;
    const double on = meanStepAroundLensOne(record, turned(runFlow(record, run), kHalfWidth, kMargin));
    EXPECT_GT(off, 30);
    EXPECT_LT(on, 2);
}

TEST_F(FlowLensRowProcess, SeamThreadsMatchASerialRun) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord record(rig);
    FlowRun run;
    run.colourOn = 0;
    const cv::Mat threaded = runFlow(record, run);
    cv::Mat serial = record.blankOutput();
    LensRowJobs jobs = jobsOf(record, serial, kHalfWidth, kMargin);
    for (int i = 0; i < jobs.lensCount; ++i) ThreadProc_Get_Part_Img_Multi_Bilinear(&jobs.strips[i]);
    for (int i = 0; i < jobs.lensCount; ++i) FenZhuang_Fusion_with_TwoRect_OpticalFlow_biliner(&jobs.seams[i]);
    EXPECT_EQ(maxDifference(threaded, serial), 0);
}

// The top strip of the rig's first two charts, held in memory.
class TopStripRecord {
public:
    explicit TopStripRecord(RigRecord& row) : record_(std::make_unique<_interface_rgb_Only2Tou>()) {
        const _interface_rgb_bilinear& r = *row.record();
        _interface_rgb_Only2Tou& top = *record_;
        top.head = {2,
                    r.charts[0].width_origin,
                    r.charts[0].height_origin,
                    0,
                    r.head.height,
                    r.head.seams[0].seamA,
                    r.head.seams[0].seamB};
        top.head.stripWidth = top.head.seamA + r.charts[1].width_out - 1 - top.head.seamB;
        top.charts[0] = r.charts[0];
        top.charts[1] = r.charts[1];
        top.opened = 1;
    }
    _interface_rgb_Only2Tou* record() { return record_.get(); }
    int width() const { return record_->head.stripWidth; }

private:
    std::unique_ptr<_interface_rgb_Only2Tou> record_;
};

struct TopRun {
    int useFlow = 0;
    int w = kHalfWidth;
    int e = kMargin;
    int* progress = nullptr;
};

// A picture wider than the strip, so that nothing is written past it.
cv::Mat runTop(TopStripRecord& top, RigRecord& row, const TopRun& run) {
    cv::Mat out(row.record()->head.height, top.width() + 16, CV_8UC3, cv::Scalar::all(kUntouched));
    Proc_360_OpticalFlow_or_ReldRH_DingBu(top.record(), row.pictures(), row.strides(), out.data,
                                          static_cast<int>(out.step), 1, 0, run.w, run.e, run.progress, 90,
                                          run.useFlow);
    return out;
}

using FlowLensRowTopStrip = ColourWay;

TEST_F(FlowLensRowTopStrip, BothFusionsGiveTheStripOfThePanorama) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord row(rig);
    TopStripRecord top(row);
    const int width = top.width();
    const int seamA = rig.head.seams[0].seamA, seamB = rig.head.seams[0].seamB;
    ASSERT_EQ(width, seamA + kHalfWidth + kMargin + rig.chartWidth() - 1 - (seamB + kHalfWidth + kMargin));
    for (int useFlow : {0, 1}) {
        int progress = 0;
        const cv::Mat out = runTop(top, row, TopRun{useFlow, kHalfWidth, kMargin, &progress});
        EXPECT_EQ(progress, 90) << "band and two strips, 30 each";
        EXPECT_TRUE(untouched(out.colRange(width, out.cols))) << "flow " << useFlow;
        const cv::Mat truth = rig.panorama.colRange(0, width);
        for (int x = 0; x < width; ++x) {
            const bool endBand = useFlow == 0 && ((x >= seamA - kHalfWidth - kMargin && x < seamA - kHalfWidth) ||
                                                  (x >= seamA + kHalfWidth && x < seamA + kHalfWidth + kMargin));
            if (!endBand)
                ASSERT_LE(maxDifference(out.col(x), truth.col(x)), 2) << "flow " << useFlow << " column " << x;
        }
    }
}

/* Lens 1 darkened to 0.8 with colour on: seam gain propagation brings both
 * lenses to the average of their seam bands, so the whole strip, the seam
 * band's lens-1 side included, shows the truth at one brightness k per
 * channel (measured over the strip). */
TEST_F(FlowLensRowTopStrip, ColourOnEvensOutBothSidesOfTheSeam) {
    pwtest::SyntheticRig rig = lensRing(4);
    darken(rig, 1, cv::Scalar::all(0.8));
    RigRecord row(rig);
    TopStripRecord top(row);
    const int width = top.width(), seamA = rig.head.seams[0].seamA;
    const cv::Mat truth = rig.panorama.colRange(0, width);
    const cv::Range band(seamA - kHalfWidth - kMargin, seamA + kHalfWidth + kMargin);
    for (int useFlow : {0, 1}) {
        const cv::Mat out = runTop(top, row, TopRun{useFlow}).colRange(0, width);
        const cv::Scalar made = cv::mean(out), shown = cv::mean(truth);
        cv::Mat expected;
        cv::multiply(truth, cv::Scalar(made[0] / shown[0], made[1] / shown[1], made[2] / shown[2]), expected);
        cv::Mat difference;
        cv::absdiff(out.colRange(band), expected.colRange(band), difference);
        const cv::Scalar mean = cv::mean(difference);
        EXPECT_LE((mean[0] + mean[1] + mean[2]) / 3, 2.0) << "flow " << useFlow;
    }
}

TEST_F(FlowLensRowTopStrip, AStripOfNoWidthIsLeftOut) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord row(rig);
    TopStripRecord top(row);
    // Lens 1's strip would start at its chart's last column but one.
    const int w = (rig.chartWidth() - 1 - rig.head.seams[0].seamB) - kMargin;
    int progress = 0;
    const cv::Mat out = runTop(top, row, TopRun{0, w, kMargin, &progress});
    EXPECT_EQ(progress, 60) << "the band and lens 0's strip";
    EXPECT_TRUE(untouched(out.colRange(rig.head.seams[0].seamA + w + kMargin, out.cols)));
}

TEST_F(FlowLensRowTopStrip, RefusedRecordsLeaveTheOutput) {
    const pwtest::SyntheticRig rig = lensRing(4);
    RigRecord row(rig);
    TopStripRecord top(row);
    top.record()->opened = 0;
    EXPECT_TRUE(untouched(runTop(top, row, TopRun{})));
    top.record()->opened = 1;
    top.record()->head.stripWidth -= 1;  // narrower than what the strips fill
    EXPECT_TRUE(untouched(runTop(top, row, TopRun{})));
}

// A ring whose seams show a near layer that each lens sees displaced: the
// lens left of a seam sees it `disparity` columns to the right, the lens
// right of it as far to the left. The far layer is the rig's panorama.
struct ParallaxRing {
    pwtest::SyntheticRig rig;
    cv::Mat near;  // the near layer's texture, panorama size
    static constexpr int kDisparity = 3;
    static constexpr int kNearHalfWidth = 40;  // columns either side of a seam
    // The seam bands fill the overlap: the flow needs room to find the
    // disparity.
    static constexpr int kOverlap = 96;
    static constexpr int kHalfWidth = 40;
    static constexpr int kMargin = 8;
    static constexpr int kNearFirstRow = 24, kNearEndRow = 88;
};

ParallaxRing parallaxRing() {
    ParallaxRing p;
    pwtest::RigOptions o;
    o.cameras = 4;
    o.bandWidth = 128;
    o.overlap = ParallaxRing::kOverlap;
    o.height = 112;
    p.rig = pwtest::makeSyntheticRig(o);
    pwtest::SceneOptions scene;
    scene.width = p.rig.panorama.cols;
    scene.height = p.rig.panorama.rows;
    scene.seed = 7;
    p.near = pwtest::makeEquirectScene(scene);
    const int width = p.rig.panorama.cols, margin = o.margin;
    const auto seamColumn = [&](int seam) { return p.rig.panoramaColumn(seam, p.rig.head.seams[seam].seamA); };
    for (int lens = 0; lens < o.cameras; ++lens) {
        cv::Mat& picture = p.rig.lensPictures[lens];
        // The seam right of the lens shows the layer moved right, the one left of it moved left.
        const int seams[2] = {lens, (lens + o.cameras - 1) % o.cameras};
        const int shifts[2] = {ParallaxRing::kDisparity, -ParallaxRing::kDisparity};
        for (int r = ParallaxRing::kNearFirstRow; r < ParallaxRing::kNearEndRow; ++r)
            for (int c = -margin; c < p.rig.chartWidth() + margin; ++c) {
                const int column = p.rig.panoramaColumn(lens, c);
                for (int k = 0; k < 2; ++k) {
                    const int offset =
                        ((column - shifts[k] - seamColumn(seams[k])) % width + width + width / 2) % width - width / 2;
                    if (offset < -ParallaxRing::kNearHalfWidth || offset >= ParallaxRing::kNearHalfWidth) continue;
                    picture.at<cv::Vec3b>(r + margin, c + margin) =
                        p.near.at<cv::Vec3b>(r, ((seamColumn(seams[k]) + offset) % width + width) % width);
                }
            }
    }
    return p;
}

// Each lens alone placed in the panorama frame, and the seams' columns.
pwtest::SeamGhostLayout ghostLayout(const ParallaxRing& p) {
    const pwtest::SyntheticRig& rig = p.rig;
    pwtest::SeamGhostLayout layout;
    const int margin = rig.options.margin;
    for (int lens = 0; lens < rig.options.cameras; ++lens) {
        cv::Mat placed(rig.panorama.size(), CV_8UC3, cv::Scalar::all(0));
        for (int c = 0; c < rig.chartWidth(); ++c)
            rig.lensPictures[lens]
                .col(c + margin)
                .rowRange(margin, margin + rig.options.height)
                .copyTo(placed.col(rig.panoramaColumn(lens, c)));
        layout.lenses.push_back(placed);
        layout.seamColumns.push_back(rig.panoramaColumn(lens, rig.head.seams[lens].seamA));
    }
    layout.halfBand = ParallaxRing::kHalfWidth;
    layout.rows = cv::Range(8, 104);
    return layout;
}

// A lens-row output turned into the panorama frame.
cv::Mat inPanoramaFrame(const pwtest::SyntheticRig& rig, cv::Mat out) {
    out = turned(out, ParallaxRing::kHalfWidth, ParallaxRing::kMargin);
    const int start = rig.panoramaColumn(0, rig.head.seams.back().seamB);
    RightMoveAImg(out.data, static_cast<int>(out.step), out.cols, out.rows, start);
    return out;
}

TEST(FlowLensRowParallax, FlowSeamsShowNoGhosts) {
    const ParallaxRing p = parallaxRing();
    RigRecord record(p.rig);
    FlowRun run;
    run.colourOn = 0;
    const int w = ParallaxRing::kHalfWidth, e = ParallaxRing::kMargin;
    const cv::Mat flow = inPanoramaFrame(p.rig, runFlow(record, run, w, e));
    const cv::Mat linear = inPanoramaFrame(p.rig, record.run(w, e));
    const pwtest::SeamGhostMeasure ghosts(ghostLayout(p));
    const double flowPsnr = ghosts.tilePsnr(flow), linearPsnr = ghosts.tilePsnr(linear);
    std::printf("seam tile PSNR: flow %.2f dB, linear %.2f dB\n", flowPsnr, linearPsnr);
    EXPECT_GE(flowPsnr, 35);
    EXPECT_GE(flowPsnr, linearPsnr + 8);
}

}  // namespace
