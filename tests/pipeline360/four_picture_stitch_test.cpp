// The four-picture stitch on the synthetic four-lens rig with its zenith:
// the layout as one table, fidelity against the rig's known panorama, flow
// reuse between two stitches, and every refusal leaving the output alone.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "four_picture_rig.h"
#include "photometric/response_curves.h"
#include "photometric/vignetting.h"
#include "testsupport/picture_difference.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/lens_falloff.h"

namespace {

using pwtest::meanDifference;

struct GeometryCase {
    int maxFusionWidth;
    int side, overlap, window;
};

TEST(FourPictureStitchGeometry, LensSeamWidthsFollowTheWidestFusion) {
    const GeometryCase cases[] = {{500, 100, 100, 200}, {505, 100, 100, 200}, {515, 102, 104, 206}};
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.maxFusionWidth);
        const LensSeamWidths w = lensSeamWidths(c.maxFusionWidth);
        EXPECT_EQ(w.side, c.side);
        EXPECT_EQ(w.overlap, c.overlap);
        EXPECT_EQ(w.window, c.window);
    }
}

TEST(FourPictureStitchGeometry, CapSeamOfA400RowBandSpanning30Degrees) {
    const PolarSeamGeometry cap = polarSeamGeometry(400, 30);
    EXPECT_EQ(cap.band, 96);
    EXPECT_EQ(cap.overlap, 96);
    EXPECT_EQ(cap.depth, 192);
    EXPECT_EQ(cap.top, 208);
}

// The 2000 x 1000 rig of the whole stitches.
std::unique_ptr<StitchRig> wholeRig() {
    return std::make_unique<StitchRig>(rigOptions(500, 200, 1000), zenithOptions(400, 20, 20));
}

// A small rig for the refusals (800 x 400).
std::unique_ptr<StitchRig> smallStitchRig() {
    return std::make_unique<StitchRig>(rigOptions(200, 80, 400), zenithOptions(160, 12, 12));
}

class FourPictureStitchFidelity : public testing::TestWithParam<bool> {};

TEST_P(FourPictureStitchFidelity, GivesTheKnownPanoramaBackTurnedToTheFront) {
    auto r = wholeRig();
    expectKnownPanoramaBack(*r, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Blending, FourPictureStitchFidelity, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Multiband" : "FlowCrossFade";
                         });

TEST(FourPictureStitchFlowReuse, SavedFlowsGiveTheSamePanoramaAgain) {
    auto r = wholeRig();
    ASSERT_EQ(r->open(), 0);
    cv::Mat first, second;
    ASSERT_EQ(r->stitch(first, FLOW_COMPUTE_AND_SAVE, false), 0);
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_TRUE(std::filesystem::exists(r->work.file("FLOWTEMP_" + std::to_string(slot) + ".datatemp"))) << slot;
    ASSERT_EQ(r->stitch(second, FLOW_READ_SAVED, false), 0);
    ASSERT_EQ(first.size(), second.size());
    EXPECT_EQ(cv::norm(first, second, cv::NORM_INF), 0.0);
}

// ---- Vignetting removal ------------------------------------------------------

/* The picture as a lens of the given image circle records it: inside the
 * circle every value's energy through the response curve, times the
 * falloff at the pixel's distance from the centre, back through the curve. */
cv::Mat vignetted(const cv::Mat& picture, cv::Point centre, int radius, const double* crf) {
    std::vector<std::array<uint8_t, 256>> darker(radius);  // per distance, per value
    for (int d = 0; d < radius; ++d)
        for (int v = 0; v < 256; ++v)
            darker[d][v] =
                static_cast<uint8_t>(pwtest::recordedValue(crf, crf[v] * pwtest::lensFalloff(false, d, radius)));
    cv::Mat out = picture.clone();
    for (int y = 0; y < out.rows; ++y)
        for (int x = 0; x < out.cols; ++x) {
            const float dx = static_cast<float>(x - centre.x), dy = static_cast<float>(y - centre.y);
            const auto d = static_cast<size_t>(std::sqrt(dy * dy + dx * dx));
            if (d >= darker.size()) continue;  // outside the circle
            for (uint8_t& v : out.at<cv::Vec3b>(y, x).val) v = darker[d][v];
        }
    return out;
}

/* Lens pictures darkened toward the rim of an image circle drawn around the
 * rows below the cap, as the three-way model says, for the response curve
 * of the first-generation processor (the pictures carry no EXIF); camera
 * 0's lens record gives the circle. With the removal on, the stitch gives
 * the rig's truth back there within 0.6 levels on average (the other
 * processor's response curve gives 0.7, no removal 3: the rim falls to
 * half its exposure). */
TEST(FourPictureStitchVignetting, TheLensFalloffIsRemovedFromEveryLens) {
    auto r = smallStitchRig();
    ASSERT_EQ(r->open(), 0);
    const PolarSeamGeometry cap = polarSeamGeometry(r->zenith.head.mapHeight, r->zenith.head.span2);
    const cv::Range belowCap(cap.top + cap.band + 2 * cap.overlap, r->rig.head.height);
    const cv::Size size = r->rig.lensPictures[0].size();
    const cv::Point centre(size.width / 2, r->rig.options.margin + (belowCap.start + belowCap.end) / 2);
    const int radius = static_cast<int>(std::hypot(size.width / 2, belowCap.size() / 2)) + 2;
    pwtest::writeFileBytes(r->work.file("fc_yh_0.fc"),
                           pwtest::lensCircleRecord(size.width, size.height, centre.x, centre.y, radius));
    pwtest::SyntheticRig darkened = r->rig;
    for (cv::Mat& picture : darkened.lensPictures)
        picture = vignetted(picture, centre, radius, G_CRF_377_SV_195_hiV100);
    pwtest::writeStoredLensPictures(darkened, r->work.folder(), kLensNames);

    FourPictureStitchOptions options;
    options.vignetting = true;
    options.vignettingModel = kVignetting3Way;
    fixVignettingDitherSeed(5);
    cv::Mat out;
    const int code = r->stitch(out, options);
    seedVignettingDitherWithTime();
    ASSERT_EQ(code, 0);
    ASSERT_EQ(out.size(), r->rig.panorama.size());
    const cv::Mat undone = turnedRight(out, expectedShift(*r)).rowRange(belowCap);
    const cv::Mat truth = r->rig.panorama.rowRange(belowCap);
    EXPECT_LE(meanDifference(undone, truth), 0.6);
    EXPECT_GE(cv::PSNR(undone, truth), 45.0);
}

// ---- The cap ------------------------------------------------------------------

/* The lenses of the row see nothing of the rows the cap covers (their
 * pictures are black there): those rows of the panorama come from the
 * zenith plane alone, through the cap, with either join (38 to 40 dB; the
 * lens row's black would give no likeness at all). */
TEST(FourPictureStitchCap, RowsAboveTheCapSeamComeFromTheZenith) {
    for (bool multiband : {false, true}) {
        SCOPED_TRACE(multiband ? "multiband" : "flow cross-fade");
        auto r = smallStitchRig();
        ASSERT_EQ(r->open(), 0);
        const PolarSeamGeometry cap = polarSeamGeometry(r->zenith.head.mapHeight, r->zenith.head.span2);
        const int margin = r->rig.options.margin;
        pwtest::SyntheticRig blind = r->rig;
        for (cv::Mat& picture : blind.lensPictures) {
            picture = picture.clone();
            picture.rowRange(margin, margin + cap.top).setTo(cv::Scalar::all(0));
        }
        pwtest::writeStoredLensPictures(blind, r->work.folder(), kLensNames);
        cv::Mat out;
        ASSERT_EQ(r->stitch(out, FLOW_COMPUTE, multiband), 0);
        ASSERT_EQ(out.size(), r->rig.panorama.size());
        const cv::Range rows(6, cap.top);
        const cv::Mat undone = turnedRight(out, expectedShift(*r)).rowRange(rows);
        EXPECT_GE(cv::PSNR(undone, r->rig.panorama.rowRange(rows)), 33.0);
    }
}

// A damage done to a good rig after its handle was opened.
struct RefusalCase {
    const char* name;
    int code;
    void (*damage)(StitchRig& r);
};

void removeChartFile(StitchRig& r, pwtest::TestChartForm form, int index, bool data) {
    std::filesystem::remove(r.charts.file(pwtest::chartFileName(form, index, data)));
}

void reopenWith(StitchRig& r, void (*change)(StitchRig&)) {
    change(r);
    r.open();
}

const RefusalCase kRefusals[] = {
    {"lens picture missing", 12, [](StitchRig& r) { std::filesystem::remove(r.work.file("1.jpg")); }},
    {"top chart header missing", 2221,
     [](StitchRig& r) { removeChartFile(r, pwtest::TestChartForm::kTopView, 1, false); }},
    {"top chart data missing", 2222,
     [](StitchRig& r) { removeChartFile(r, pwtest::TestChartForm::kTopView, 0, true); }},
    {"lens chart data of lens 2 missing", 2222,
     [](StitchRig& r) { removeChartFile(r, pwtest::TestChartForm::kBilinear, 2, true); }},
    {"no zenith record", 7311,
     [](StitchRig& r) { reopenWith(r, [](StitchRig& s) { std::filesystem::remove(s.charts.file("IF_DB.if")); }); }},
    {"a zenith record of three top pictures", 7311,
     [](StitchRig& r) {
         reopenWith(r, [](StitchRig& s) {
             pwtest::TestZenithHead head = s.zenith.head;
             head.count = 3;
             pwtest::ChartFolderBuilder(s.charts.folder()).file("IF_DB.if", pwtest::zenithHeadBytes(head));
         });
     }},
    {"three cameras", 7311,
     [](StitchRig& r) {
         reopenWith(r, [](StitchRig& s) {
             pwtest::TestCylinderHead head = s.rig.head;
             head.count = 3;
             head.seams.pop_back();
             pwtest::ChartFolderBuilder(s.charts.folder()).cylinderHead(head);
         });
     }},
    {"lens seams closer than the flow margins", 7312,
     [](StitchRig& r) {
         reopenWith(r, [](StitchRig& s) {
             pwtest::TestCylinderHead head = s.rig.head;
             head.seams[1].seamA = head.seams[0].seamB + 20;
             pwtest::ChartFolderBuilder(s.charts.folder()).cylinderHead(head);
         });
     }},
    {"zenith seam of no margin", 7312,
     [](StitchRig& r) {
         reopenWith(r, [](StitchRig& s) {
             pwtest::TestZenithHead head = s.zenith.head;
             head.margin = 0;
             pwtest::ChartFolderBuilder(s.charts.folder()).file("IF_DB.if", pwtest::zenithHeadBytes(head));
         });
     }},
};

TEST(FourPictureStitchRefusals, EachRefusalLeavesTheOutputAloneAndTheNextStitchWorks) {
    auto good = smallStitchRig();
    ASSERT_EQ(good->open(), 0);
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        auto r = smallStitchRig();
        ASSERT_EQ(r->open(), 0);
        c.damage(*r);
        cv::Mat out(5, 7, CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat before = out.clone();
        const uchar* data = out.data;
        EXPECT_EQ(r->stitch(out, FLOW_COMPUTE, true), c.code);
        EXPECT_EQ(out.data, data);
        EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0);
        cv::Mat next;
        ASSERT_EQ(good->open(), 0);  // the stitch reads the charts of the last open
        EXPECT_EQ(good->stitch(next, FLOW_COMPUTE, false), 0);
        EXPECT_EQ(next.size(), good->rig.panorama.size());
    }
}

TEST(FourPictureStitchRefusals, ANullOrClosedHandleIsRefusedBeforeAnyPicture) {
    const char* names[4] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};
    cv::Mat out;
    Stitching360 closed{};
    EXPECT_EQ(stitchFourPictures(nullptr, nullptr, names, "/nonexistent/", "", {}, out), 7311);
    EXPECT_EQ(stitchFourPictures(nullptr, &closed, names, "/nonexistent/", "", {}, out), 7311);
    cv::Mat images[6];
    EXPECT_EQ(StitchPanorama(&closed, nullptr, images, &out, FLOW_COMPUTE, "", false), 7311);
    EXPECT_TRUE(out.empty());
}

}  // namespace
