// The four-picture stitch on the synthetic four-lens rig with its zenith:
// the layout as one table, fidelity against the rig's known panorama, flow
// reuse between two stitches, and every refusal leaving the output alone.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "pipeline360/four_picture_stitch.h"
#include "pipeline360/handle_state.h"
#include "testsupport/synthetic_zenith.h"
#include "testsupport/temp_dir.h"

namespace {

const std::vector<std::string> kLensNames = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};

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

// A four-lens rig with its zenith, its chart folder, its stored lens
// pictures and an open handle on the folder.
struct StitchRig {
    pwtest::SyntheticRig rig;
    pwtest::RigZenith zenith;
    pwtest::TempDir charts, work;
    Stitching360 handle{};

    StitchRig(const pwtest::RigOptions& options, const pwtest::ZenithOptions& zenithOptions)
        : rig(pwtest::makeSyntheticRig(options)), zenith(pwtest::addFourLensZenith(rig, zenithOptions)) {
        pwtest::writeZenithChartFolder(rig, zenith, charts.folder());
        pwtest::writeStoredLensPictures(rig, work.folder(), kLensNames);
    }
    ~StitchRig() { close360Stitching_BiLinear(&handle); }

    int open() { return open360Stitching_BiLinear(&handle, charts.folder().c_str(), 1, 1); }

    int stitch(cv::Mat& out, FlowMode mode, bool multiband, std::vector<int>* progress = nullptr) {
        const char* names[4] = {kLensNames[0].c_str(), kLensNames[1].c_str(), kLensNames[2].c_str(),
                                kLensNames[3].c_str()};
        FourPictureStitchOptions options;
        options.flowMode = mode;
        options.multiband = multiband;
        progressLog() = progress;
        const int code = stitchFourPictures(progress != nullptr ? &recordProgress : nullptr, &handle, names,
                                            work.folder().c_str(), work.folder().c_str(), options, out);
        progressLog() = nullptr;
        return code;
    }

    static std::vector<int>*& progressLog() {
        static std::vector<int>* log = nullptr;
        return log;
    }
    static void recordProgress(int value) { progressLog()->push_back(value); }
};

pwtest::RigOptions rigOptions(int bandWidth, int overlap, int height) {
    pwtest::RigOptions o;
    o.bandWidth = bandWidth;
    o.overlap = overlap;
    o.height = height;
    return o;
}

pwtest::ZenithOptions zenithOptions(int halfSize, int halfBand, int margin) {
    pwtest::ZenithOptions z;
    z.halfSize = halfSize;
    z.seamHalfBand = halfBand;
    z.seamMargin = margin;
    return z;
}

// The 2000 x 1000 rig of the whole stitches.
std::unique_ptr<StitchRig> wholeRig() {
    return std::make_unique<StitchRig>(rigOptions(500, 200, 1000), zenithOptions(400, 20, 20));
}

// A small rig for the refusals (800 x 400).
std::unique_ptr<StitchRig> smallRig() {
    return std::make_unique<StitchRig>(rigOptions(200, 80, 400), zenithOptions(160, 12, 12));
}

cv::Mat grey(const cv::Mat& bgr) {
    cv::Mat g, f;
    cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
    g.convertTo(f, CV_32F);
    return f;
}

// Every row turned right by k columns.
cv::Mat turnedRight(const cv::Mat& picture, int k) {
    cv::Mat out(picture.size(), picture.type());
    const int w = picture.cols;
    picture.colRange(0, w - k).copyTo(out.colRange(k, w));
    if (k > 0) picture.colRange(w - k, w).copyTo(out.colRange(0, k));
    return out;
}

// The column shift the stitch gives, from the rig: the joined row starts at
// the last seam's seamB column; the front turn brings the middle of lens 3's
// chart, seamA[3] - chart width / 2 columns before its seam, to the middle.
int expectedShift(const StitchRig& r) {
    const int width = r.rig.panorama.cols;
    const pwtest::TestSeam& last = r.rig.head.seams.back();
    const int front = width / 2 - (last.seamA - r.rig.chartWidth() / 2);
    return ((front + last.seamB) % width + width) % width;
}

class FourPictureStitchFidelity : public testing::TestWithParam<bool> {};

TEST_P(FourPictureStitchFidelity, GivesTheKnownPanoramaBackTurnedToTheFront) {
    const bool multiband = GetParam();
    auto r = wholeRig();
    ASSERT_EQ(r->open(), 0);
    cv::Mat out;
    std::vector<int> progress;
    ASSERT_EQ(r->stitch(out, FLOW_COMPUTE, multiband, &progress), 0);
    ASSERT_EQ(out.size(), r->rig.panorama.size());
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);

    // out column q shows truth column q + shift.
    const int width = out.cols, shift = expectedShift(*r);
    const cv::Point2d found = cv::phaseCorrelate(grey(r->rig.panorama), grey(out));
    const double foundShift = std::fmod(-found.x + width, width);
    EXPECT_NEAR(std::min(std::abs(foundShift - shift), width - std::abs(foundShift - shift)), 0.0, 1.0);
    EXPECT_NEAR(found.y, 0.0, 1.0);

    const cv::Mat undone = turnedRight(out, shift);
    EXPECT_GE(pwtest::psnrAfterColourLookUp(undone, r->rig.panorama), 35.0);
    const PolarSeamGeometry cap = polarSeamGeometry(r->zenith.head.mapHeight, r->zenith.head.span2);
    const int below = cap.top + cap.band + 2 * cap.overlap;
    const cv::Range rows(below, out.rows);
    EXPECT_GE(pwtest::psnrAfterColourLookUp(undone.rowRange(rows), r->rig.panorama.rowRange(rows)), 40.0);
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
    auto good = smallRig();
    ASSERT_EQ(good->open(), 0);
    for (const RefusalCase& c : kRefusals) {
        SCOPED_TRACE(c.name);
        auto r = smallRig();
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
