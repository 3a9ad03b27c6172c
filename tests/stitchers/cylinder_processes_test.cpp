// Strip and ring processes against the truth: pictures cut from a known
// panorama by the synthetic rig, joined again through the handles, must
// give the panorama back; a darkened picture must be matched at its seams,
// from the rows and pictures each form samples.
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "stitcher_fixtures.h"
#include "stitchers/cylinder_geometry.h"
#include "stitchers/cylinder_panorama.h"
#include "stitchers/plane_panorama.h"
#include "tables/chart_merging.h"
#include "testsupport/synthetic_rig.h"

namespace {

using namespace stitchtest;

constexpr int kMargin = 4;

pwtest::SyntheticRig makeRig(bool ring, int cameras) {
    pwtest::RigOptions o;
    o.cameras = cameras;
    o.ring = ring;
    o.bandWidth = 128;
    o.overlap = 64;
    o.height = 96;
    o.margin = kMargin;
    return pwtest::makeSyntheticRig(o);
}

std::vector<double> rigMatrices(const pwtest::SyntheticRig& rig) {
    std::vector<Matrix> m;
    for (const auto& h : rig.seamHomographies) m.push_back({h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8]});
    return matrixBlock(m);
}

// The truth as the handles see it: the panorama with the lens pictures'
// border rows (clamped) and, for a strip, border columns (clamped); for a
// ring, starting at panorama column firstColumn and wrapping round.
FramePtr truthFrame(const pwtest::SyntheticRig& rig, int width, int firstColumn) {
    cv::Mat tall;
    cv::copyMakeBorder(rig.panorama, tall, kMargin, kMargin, 0, 0, cv::BORDER_REPLICATE);
    cv::Mat truth(tall.rows, width, CV_8UC3);
    const int w = tall.cols;
    for (int x = 0; x < width; ++x) {
        const int p = firstColumn + x;
        const int column = rig.options.ring ? ((p % w) + w) % w : std::clamp(p, 0, w - 1);
        tall.col(column).copyTo(truth.col(x));
    }
    return frameFromBgr(truth);
}

// Largest difference of the three planes over an even-aligned luma area.
int largestDifference(const frame_t* a, const frame_t* b, const cv::Rect& luma) {
    const cv::Rect chroma(luma.x / 2, luma.y / 2, luma.width / 2, luma.height / 2);
    const std::pair<cv::Mat, cv::Mat> planes[] = {
        {lumaOf(a)(luma), lumaOf(b)(luma)}, {cbOf(a)(chroma), cbOf(b)(chroma)}, {crOf(a)(chroma), crOf(b)(chroma)}};
    double worst = 0;
    for (const auto& [pa, pb] : planes) {
        cv::Mat d;
        cv::absdiff(pa, pb, d);
        double m;
        cv::minMaxLoc(d, nullptr, &m);
        worst = std::max(worst, m);
    }
    return static_cast<int>(worst);
}

// Composes every element of a strip with the identity lens over the lens
// pictures, as a rig driver does before a 3-to-1 process, and sets
// lastFrame to a copy of the last picture (carried through the identity).
void prepareComposed(CyclinderPanorama_t* pano, const FrameList& pictures) {
    const frame_t* first = pictures[0];
    fisheyeC_t lens = identityLens(first->width, first->height);
    for (int i = 0; i + 1 < pano->count; ++i) {
        _Step1_t step{lens.srcWidth, lens.srcHeight, lens.width, lens.height, lens.floatMap, nullptr, nullptr};
        ASSERT_TRUE(HeBing_Step2_SpeedUp(&step, &pano->trans[i]));
    }
    closeFisheyeC(&lens);
    const frame_t* last = pictures[pictures.size() - 1];
    pano->lastFrame = allocframe(last->width, last->height, 0);
    copyframe(pano->lastFrame, last);
}

using StripProcess = std::function<void(CyclinderPanorama_t*, frame_t*, frame_t*)>;

struct StripVariantCase {
    const char* name;
    StripProcess process;
    bool composed;  // the 3-to-1 forms: tables composed with the lens, the last picture from lastFrame
};

const StripVariantCase kStripVariants[] = {
    {"NoColor", CycpanoramaProcess_nocolor, false},
    {"Color", CycpanoramaProcess_color, false},
    {"ColorStd", [](auto p, auto f, auto o) { CycpanoramaProcess_color_std(p, f, o, 0); }, false},
    {"MultiArea", CycpanoramaProcess_color_MultiArea, false},
    {"ThreeToOneAdd", [](auto p, auto f, auto o) { CycpanoramaProcess_color_std_3To1_add(p, f, o, 0); }, true},
    {"ThreeToOneGain", [](auto p, auto f, auto o) { CycpanoramaProcess_color_std_3To1(p, f, o, 0); }, true},
};

std::string variantName(const testing::TestParamInfo<StripVariantCase>& info) { return info.param.name; }

class CylinderPanoStrip : public testing::TestWithParam<StripVariantCase> {
protected:
    pwtest::SyntheticRig rig = makeRig(false, 3);
    std::vector<double> matrices = rigMatrices(rig);

    // Opens a strip over the rig's pictures, with picture `darkened` made
    // darker by `darkening` levels (clamped) before the process, and runs it.
    FramePtr run(int colorMatch, int darkened = -1, int darkening = 0) {
        FrameList pictures = framesFromBgr(rig.lensPictures);
        pano_.reset(InintCyclinderPanoramaHANDLE(pictures.first(), 3, matrices.data()));
        EXPECT_NE(pano_, nullptr);
        if (pano_ == nullptr) return nullptr;
        pano_->colorMatch = colorMatch;
        if (darkened >= 0) {
            cv::Mat y = lumaOf(pictures[darkened]);
            y -= darkening;
        }
        if (GetParam().composed) prepareComposed(pano_.get(), pictures);
        FramePtr out(allocframe(pano_->outWidth, pano_->outHeight, 1));
        GetParam().process(pano_.get(), pictures.first(), out.get());
        return out;
    }
    // The output column where the band of seam i starts.
    int bandColumn(int seam) const {
        int previous = 0, position = 0;
        for (int i = 0; i <= seam; ++i) {
            position += seamEnd(pano_->trans[i]) - kHalfStitchBand - previous;
            if (i < seam) position += kStitchBandWidth;
            previous = seamStart(pano_->trans[i]) + kHalfStitchBand;
        }
        return position;
    }
    StripPtr pano_;
};

TEST_P(CylinderPanoStrip, GivesTheKnownStripBackWithMatchingOff) {
    const FramePtr out = run(0);
    ASSERT_NE(out, nullptr);
    const int width = rig.panorama.cols + 2 * kMargin;
    ASSERT_EQ(pano_->outWidth, (width + 3) / 4 * 4);
    const FramePtr truth = truthFrame(rig, width, -kMargin);
    // The 3-to-1 forms leave the lens pictures' outermost rows and columns
    // without source (their bilinear neighbours leave the picture).
    const int edge = GetParam().composed ? 2 : 0;
    const cv::Rect area(edge, edge, width - 2 * edge, out->height - 2 * edge);
    EXPECT_LE(largestDifference(out.get(), truth.get(), area), 2);
}

// Mean step of (output - truth) luma across the band of a seam: the mean
// over 16 columns left of the band less that over 16 columns right of it,
// over the middle rows.
double stepAcross(const frame_t* out, const frame_t* truth, int bandColumn) {
    cv::Mat diff;
    cv::subtract(lumaOf(out), lumaOf(truth), diff, cv::noArray(), CV_32F);
    const cv::Range rows(out->height / 4, out->height * 3 / 4);
    const double left = cv::mean(diff(rows, cv::Range(bandColumn - 16, bandColumn)))[0];
    const double right = cv::mean(diff(rows, cv::Range(bandColumn + 48, bandColumn + 64)))[0];
    return std::fabs(left - right);
}

// The forms that match brightness (all but the first).
class CylinderPanoStripMatching : public CylinderPanoStrip {};

TEST_P(CylinderPanoStripMatching, MatchesADarkenedPictureAtItsSeams) {
    const int width = rig.panorama.cols + 2 * kMargin;
    const FramePtr truth = truthFrame(rig, width, -kMargin);
    const FramePtr unmatched = run(0, 1, 20);
    ASSERT_NE(unmatched, nullptr);
    EXPECT_GT(stepAcross(unmatched.get(), truth.get(), bandColumn(0)), 15) << "the darkening shows without matching";
    const FramePtr matched = run(1, 1, 20);
    ASSERT_NE(matched, nullptr);
    EXPECT_LT(stepAcross(matched.get(), truth.get(), bandColumn(0)), 3);
    EXPECT_LT(stepAcross(matched.get(), truth.get(), bandColumn(1)), 3);
}

INSTANTIATE_TEST_SUITE_P(CylinderPano, CylinderPanoStrip, testing::ValuesIn(kStripVariants), variantName);
INSTANTIATE_TEST_SUITE_P(CylinderPano, CylinderPanoStripMatching,
                         testing::ValuesIn(std::begin(kStripVariants) + 1, std::end(kStripVariants)), variantName);

TEST(CylinderPanoStripProcess, NullOrShortInputsLeaveTheOutputAlone) {
    pwtest::SyntheticRig rig = makeRig(false, 3);
    std::vector<double> matrices = rigMatrices(rig);
    FrameList pictures = framesFromBgr(rig.lensPictures);
    const StripPtr pano(InintCyclinderPanoramaHANDLE(pictures.first(), 3, matrices.data()));
    ASSERT_NE(pano, nullptr);
    FramePtr out = flatFrame(pano->outWidth, pano->outHeight, 77);
    FrameList two;
    two.add(frameFromBgr(rig.lensPictures[0]));
    two.add(frameFromBgr(rig.lensPictures[1]));
    FramePtr narrow = flatFrame(pano->outWidth - 40, pano->outHeight, 77);
    CycpanoramaProcess_color(pano.get(), nullptr, out.get());
    CycpanoramaProcess_color(pano.get(), pictures.first(), nullptr);
    CycpanoramaProcess_color(pano.get(), two.first(), out.get());
    CycpanoramaProcess_color_std_3To1(pano.get(), pictures.first(), out.get(), 0);  // no lastFrame
    CycpanoramaProcess_nocolor(pano.get(), pictures.first(), narrow.get());
    CycpanoramaProcess_nocolor(nullptr, pictures.first(), out.get());
    EXPECT_EQ(cv::countNonZero(lumaOf(out.get()) != 77), 0);
    EXPECT_EQ(cv::countNonZero(lumaOf(narrow.get()) != 77), 0);
}

// ---- Matching rows ------------------------------------------------------

pwtest::SyntheticRig makeStripOfHeight(int height) {
    pwtest::RigOptions o;
    o.cameras = 3;
    o.ring = false;
    o.height = height;
    o.margin = kMargin;
    return pwtest::makeSyntheticRig(o);
}

// A strip process run on fresh pictures of the rig, with `change` applied
// to the luma of picture 1 after the open; the caller's pictures stay
// readable afterwards.
struct StripRun {
    FrameList pictures;
    FramePtr out;
};
StripRun runStrip(const pwtest::SyntheticRig& rig, const StripProcess& process, int colorMatch,
                  const std::function<void(cv::Mat)>& change) {
    std::vector<double> matrices = rigMatrices(rig);
    StripRun run{framesFromBgr(rig.lensPictures), nullptr};
    const StripPtr pano(InintCyclinderPanoramaHANDLE(run.pictures.first(), 3, matrices.data()));
    EXPECT_NE(pano, nullptr);
    if (pano == nullptr) return run;
    pano->colorMatch = colorMatch;
    change(lumaOf(run.pictures[1]));
    run.out = flatFrame(pano->outWidth, pano->outHeight, 0);
    process(pano.get(), run.pictures.first(), run.out.get());
    return run;
}

// Darkens the given row ranges of a luma plane by `levels` (clamped at 0).
std::function<void(cv::Mat)> darkenRows(std::vector<cv::Range> ranges, int levels) {
    return [ranges, levels](cv::Mat luma) {
        for (const cv::Range& r : ranges) {
            cv::Mat rows = luma.rowRange(r);
            rows -= levels;
        }
    };
}

// Rows of two outputs whose luma differs anywhere.
std::vector<int> rowsThatDiffer(const frame_t* a, const frame_t* b) {
    std::vector<int> rows;
    for (int y = 0; y < a->height; ++y)
        if (cv::norm(lumaOf(a).row(y), lumaOf(b).row(y), cv::NORM_INF) > 0) rows.push_back(y);
    return rows;
}

// The forms that match in the middle half of the rows (from h/4, h/2 rows),
// inside the warping loop: the right-hand sample is taken in input picture
// i + 1 before its warp, so its correction lands in the caller's picture and
// goes through the warp.
const StripVariantCase kMiddleHalfForms[] = {kStripVariants[1], kStripVariants[2]};

class CylinderPanoMiddleHalf : public testing::TestWithParam<StripVariantCase> {
protected:
    pwtest::SyntheticRig rig = makeRig(false, 3);
    int h() const { return rig.lensPictures[0].rows; }
};

TEST_P(CylinderPanoMiddleHalf, RowsOutsideTheMiddleHalfAreNotSampled) {
    const auto outside = darkenRows({cv::Range(0, h() / 4), cv::Range(h() / 4 + h() / 2, h())}, 30);
    const StripRun off = runStrip(rig, GetParam().process, 0, outside);
    const StripRun on = runStrip(rig, GetParam().process, 1, outside);
    // The two samples show the same scene: at most a rounding step moves.
    EXPECT_LE(largestDifference(on.out.get(), off.out.get(), cv::Rect(0, 0, on.out->width, on.out->height)), 1);
}

TEST_P(CylinderPanoMiddleHalf, RightHandSampleIsTheInputPictureBeforeItsWarp) {
    const auto everywhere = darkenRows({cv::Range(0, h())}, 20);
    const StripRun on = runStrip(rig, GetParam().process, 1, everywhere);
    cv::Mat darkened;
    cv::cvtColor(rig.lensPictures[1], darkened, cv::COLOR_BGR2YUV_I420);
    darkened = darkened.rowRange(0, h()) - 20;
    // Seam 0 lifts its right-hand picture by half the step, in the
    // caller's frame; seam 1 corrects warped pictures only.
    cv::Mat lift;
    cv::subtract(lumaOf(on.pictures[1]), darkened, lift, cv::noArray(), CV_32F);
    EXPECT_NEAR(cv::mean(lift)[0], 10, 2);
}

INSTANTIATE_TEST_SUITE_P(CylinderPano, CylinderPanoMiddleHalf, testing::ValuesIn(kMiddleHalfForms), variantName);

// Four row bands of h / 4 rows (h = 102: rows 0 .. 99; rows 100 and 101 are
// in no band), each matched and adjusted on its own.
TEST(CylinderPanoMultiArea, OnlyTheSampledRowsOfABandChange) {
    const pwtest::SyntheticRig rig = makeStripOfHeight(102 - 2 * kMargin);
    const int band = rig.lensPictures[0].rows / 4;
    ASSERT_EQ(band, 25);
    const auto inBand2 = darkenRows({cv::Range(2 * band, 3 * band)}, 20);
    const StripRun off = runStrip(rig, CycpanoramaProcess_color_MultiArea, 0, inBand2);
    const StripRun on = runStrip(rig, CycpanoramaProcess_color_MultiArea, 1, inBand2);
    std::vector<int> band2(band);
    std::iota(band2.begin(), band2.end(), 2 * band);
    EXPECT_EQ(rowsThatDiffer(on.out.get(), off.out.get()), band2);

    const auto everywhere = darkenRows({cv::Range(0, rig.lensPictures[0].rows)}, 20);
    const StripRun allOff = runStrip(rig, CycpanoramaProcess_color_MultiArea, 0, everywhere);
    const StripRun allOn = runStrip(rig, CycpanoramaProcess_color_MultiArea, 1, everywhere);
    std::vector<int> sampled(4 * band);
    std::iota(sampled.begin(), sampled.end(), 0);
    EXPECT_EQ(rowsThatDiffer(allOn.out.get(), allOff.out.get()), sampled) << "rows 100 and 101 stay";
}

TEST(CylinderPanoStripProcess, ContentRectangleFollowsClipPending) {
    pwtest::SyntheticRig rig = makeRig(false, 3);
    std::vector<double> matrices = rigMatrices(rig);
    FrameList pictures = framesFromBgr(rig.lensPictures);
    const StripPtr pano(InintCyclinderPanoramaHANDLE(pictures.first(), 3, matrices.data()));
    ASSERT_NE(pano, nullptr);
    FramePtr out(allocframe(pano->outWidth, pano->outHeight, 1));
    pano->clipRect = {-1, -1, -1, -1};
    CycpanoramaProcess_nocolor(pano.get(), pictures.first(), out.get());
    EXPECT_EQ(pano->clipRect.x, -1) << "not computed by the form without matching";
    CycpanoramaProcess_color_std(pano.get(), pictures.first(), out.get(), 0);
    EXPECT_EQ(pano->clipPending, 0);
    EXPECT_EQ(pano->clipRect.x, 0);
    EXPECT_EQ(pano->clipRect.width, pano->outWidth);
    pano->clipRect = {-1, -1, -1, -1};
    CycpanoramaProcess_color_std(pano.get(), pictures.first(), out.get(), 0);
    EXPECT_EQ(pano->clipRect.x, -1) << "kept once computed";
    CycpanoramaProcess_color(pano.get(), pictures.first(), out.get());
    EXPECT_EQ(pano->clipRect.x, 0) << "computed on every call";
}

// ---- Rings --------------------------------------------------------------

class CylinderPanoRing : public testing::Test {
protected:
    pwtest::SyntheticRig rig = makeRig(true, 4);
    std::vector<double> matrices = rigMatrices(rig);
    // Output column 0 shows lens picture 0's column b + 24 of the closing
    // seam, which is panorama column b + 24 - margin.
    int firstPanoramaColumn(int closingB) const { return closingB + kHalfStitchBand - kMargin; }
};

TEST_F(CylinderPanoRing, RingHandleGivesTheKnownCylinderBack) {
    FrameList pictures = framesFromBgr(rig.lensPictures);
    const int w = pictures[0]->width, h = pictures[0]->height;
    fisheyeC_t lens = identityLens(w, h);
    const RingPtr pano(Inint_360_CyclinderPanoramaHANDLE(pictures.first(), w, h, 4, matrices.data(), &lens, nullptr));
    ASSERT_NE(pano, nullptr);
    ASSERT_EQ(pano->outWidth, rig.panorama.cols);
    for (int colorMatch : {0, 1}) {
        SCOPED_TRACE(colorMatch);
        pano->colorMatch = colorMatch;
        FrameList fresh = framesFromBgr(rig.lensPictures);
        FramePtr out(allocframe(pano->outWidth, pano->outHeight, 1));
        Cycpanorama_360_Process_color_std_3To1(pano.get(), fresh.first(), out.get(), 0);
        const FramePtr truth = truthFrame(rig, pano->outWidth, firstPanoramaColumn(seamStart(pano->trans[3])));
        // Rows 0 and h - 1 have no source through the composed tables.
        EXPECT_LE(largestDifference(out.get(), truth.get(), cv::Rect(0, 2, pano->outWidth, h - 4)), 2);
    }
}

TEST_F(CylinderPanoRing, PlanePanoramaGivesTheKnownCylinderBack) {
    FrameList pictures = framesFromBgr(rig.lensPictures);
    // The match data block of the older 360 stitcher: the matrices from byte 80, 72 apart.
    std::vector<unsigned char> matchData(kMatchDataFirstMatrix + kMatchDataMatrixStep * 4, 0);
    std::memcpy(matchData.data() + kMatchDataFirstMatrix, matrices.data(), matrices.size() * sizeof(double));
    const PlanePtr pano(panoramaOpen(pictures.first(), 2, 0, 0, nullptr, matchData.data()));
    ASSERT_NE(pano, nullptr);
    ASSERT_EQ(pano->count, 4);
    ASSERT_EQ(pano->outWidth, rig.panorama.cols);
    const FramePtr truth = truthFrame(rig, pano->outWidth, firstPanoramaColumn(seamStart(pano->trans[3])));
    for (bool closedChain : {false, true}) {
        SCOPED_TRACE(closedChain);
        FrameList fresh = framesFromBgr(rig.lensPictures);
        if (closedChain) fresh[3]->next = fresh[0];
        FramePtr out(allocframe(pano->outWidth, pano->outHeight, 1));
        panoramaProcess(pano.get(), fresh.first(), out.get());
        fresh[3]->next = nullptr;
        EXPECT_LE(largestDifference(out.get(), truth.get(), cv::Rect(0, 0, pano->outWidth, out->height)), 2);
    }
}

TEST_F(CylinderPanoRing, PlanePanoramaOpenRefusals) {
    FrameList pictures;
    for (int i = 0; i < 17; ++i) pictures.add(flatFrame(200, 104, 90));
    std::vector<unsigned char> matchData(kMatchDataFirstMatrix + kMatchDataMatrixStep * 17, 0);
    std::vector<double> m = matrixBlock(std::vector<Matrix>(17, translation(-128)));
    std::memcpy(matchData.data() + kMatchDataFirstMatrix, m.data(), m.size() * sizeof(double));
    EXPECT_EQ(panoramaOpen(pictures.first(), 2, 0, 0, nullptr, matchData.data()), nullptr) << "17 pictures";
    pictures[15]->next = nullptr;
    EXPECT_EQ(panoramaOpen(pictures.first(), 4, 0, 0, nullptr, matchData.data()), nullptr) << "4 levels";
    EXPECT_EQ(panoramaOpen(pictures.first(), 0, 0, 0, nullptr, matchData.data()), nullptr) << "0 levels";
    EXPECT_EQ(panoramaOpen(nullptr, 2, 0, 0, nullptr, matchData.data()), nullptr);
    EXPECT_EQ(panoramaOpen(pictures.first(), 2, 0, 0, nullptr, nullptr), nullptr);
    const PlanePtr three(panoramaOpen(pictures.first(), 3, 7, 0, nullptr, matchData.data()));
    ASSERT_NE(three, nullptr) << "3 levels, 16 pictures";
    pictures[15]->next = pictures[16];
    EXPECT_EQ(three->count, 16);
    EXPECT_EQ(three->option, 7);
    EXPECT_EQ(three->levels, 3);
    EXPECT_EQ(three->normalStitching, 1);
    EXPECT_EQ(three->kernelFixed[0] + three->kernelFixed[1] + three->kernelFixed[2] + three->kernelFixed[3] +
                  three->kernelFixed[4],
              256);
    EXPECT_EQ(three->rowPlace[15][1], 104);
    EXPECT_EQ(three->outWidth % 2, 0);
    panoramaClose(nullptr);
}

TEST_F(CylinderPanoRing, SeamsMoveWithoutPictures) {
    FrameList pictures = framesFromBgr(rig.lensPictures);
    const int w = pictures[0]->width, h = pictures[0]->height;
    fisheyeC_t lens = identityLens(w, h);
    // Lens columns 186 .. 199 have no source (so neither has 185, whose
    // right neighbour is 186): every element's a + 24 = 188 is blocked and
    // its seam moves one step left, to a + 24 = 184.
    for (int y = 0; y < h; ++y)
        for (int x = 186; x < w; ++x) lens.floatMap[(static_cast<size_t>(y) * w + x) * 2] = kFloatNoSource;
    const RingPtr pano(Inint_360_CyclinderPanoramaHANDLE(nullptr, w, h, 4, matrices.data(), &lens, nullptr));
    ASSERT_NE(pano, nullptr);
    ASSERT_EQ(seamEnd(pano->trans[1]), 164);
    ASSERT_EQ(seamStart(pano->trans[1]), 36);
    Cycpanorama_360_Process_color_std_3To1(pano.get(), nullptr, nullptr, 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seamEnd(pano->trans[i]), 160);
        EXPECT_EQ(seamStart(pano->trans[i]), 32);
    }
    EXPECT_EQ(pano->outWidth, rig.panorama.cols) << "the width is not recomputed";
    Cycpanorama_360_Process_color_std_3To1(pano.get(), nullptr, nullptr, 0);
    EXPECT_EQ(seamEnd(pano->trans[1]), 160) << "a moved seam passes and stays";
}

}  // namespace
