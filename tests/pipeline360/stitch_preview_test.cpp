// The stitch preview on the synthetic ring: one camera's strip per call
// against the strip-only driver, the whole panorama built camera by camera,
// the calls that change nothing, the open codes it passes on, and the chart
// folder a wide panorama's tables are read from.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handle_driver_fixtures.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "testsupport/chart_folder_builder.h"
#include "testsupport/temp_dir.h"

namespace {

// Number of cameras in the ring the fixture builds; the preview tests feed cameras 0 to 3, and
// ACameraOutsideTheFourSlotsChangesNothing expects any index outside that range to be ignored.
constexpr int kPreviewCameras = 4;

// The preview's buffer as a picture of the preview's size (a view, not a copy).
cv::Mat previewPicture(unsigned char* buffer) {
    // The query fills wh with width then height, so the Mat takes wh[1] rows and wh[0] columns; it
    // wraps the buffer without owning it and must not outlive the preview's buffer.
    int wh[2] = {0, 0};
    QueryPreviewStitch_WidthHeight_NTSDK(wh);
    return cv::Mat(wh[1], wh[0], CV_8UC3, buffer);
}

class FisheyePreviewStitch : public ::testing::Test {
protected:
    // reference_ is a driver handle opened on the same rig, so each preview result can be checked
    // against what the driver itself produces.
    FisheyePreviewStitch() : rig_(overlappingRing(kPreviewCameras, 96, 24)), reference_(rig_, 0) {}
    // Runs after every test, including the ones where Init was never called or failed, so
    // releasing must also work when no preview is open.
    void TearDown() override { ReleaseStitchPreview_NTSDK(); }

    int init() { return InitStitchPreview_NTSDK(reference_.folder().c_str()); }

    // What the strip-only driver makes of `pictures` (null slots kept) over `start`.
    cv::Mat driverOutput(std::vector<unsigned char*> pictures, const cv::Mat& start) {
        // Cloning keeps the caller's start, such as `before`, intact while the driver writes into
        // the copy.
        cv::Mat out = start.clone();
        // Null slots are padded up to kMaxChartCameras so the driver always gets a full slot
        // array; a null slot leaves its strip of out as it was, so {nullptr, nullptr, pic} redraws
        // only camera 2's strip.
        pictures.resize(kMaxChartCameras, nullptr);
        EXPECT_EQ(do360Stitching_FenCi_BiLinear(reference_.handle(), pictures.data(), reference_.strides(), out.data,
                                                static_cast<int>(out.step)),
                  0);
        return out;
    }
    // Zero panorama with the head's size, used as the driver's starting canvas when comparing
    // against a fully built preview.
    cv::Mat black() const { return cv::Mat::zeros(rig_.head.height, rig_.head.width, CV_8UC3); }
    unsigned char* picture(int camera) { return rig_.lensPictures[camera].data; }

    pwtest::SyntheticRig rig_;
    RigHandle reference_;  // a handle of the driver on the same chart folder
};

TEST_F(FisheyePreviewStitch, BeforeInitThereIsNoPanorama) {
    // Non-zero starting values prove that the query writes 0 for both width and height when no
    // preview is open.
    int wh[2] = {5, 5};
    QueryPreviewStitch_WidthHeight_NTSDK(wh);
    EXPECT_EQ(wh[0], 0);
    EXPECT_EQ(wh[1], 0);
    EXPECT_EQ(PreviewIMGStitch_NTSDK(picture(0), 0), nullptr);
    // Only widths[0] starts at -1 and only it is checked: without a preview the call must leave
    // the array untouched.
    int widths[16] = {-1};
    Get_PartImg_width_NTSDK(widths);
    EXPECT_EQ(widths[0], -1);
    PreviewOutPutImgSetBlackColor_NTSDK();
    // A null size pointer must be accepted without a crash.
    QueryPreviewStitch_WidthHeight_NTSDK(nullptr);
}

TEST_F(FisheyePreviewStitch, CamerasZeroToThreeBuildTheDriversPanorama) {
    ASSERT_EQ(init(), 0);
    int wh[2];
    QueryPreviewStitch_WidthHeight_NTSDK(wh);
    EXPECT_EQ(wh[0], rig_.head.width);
    EXPECT_EQ(wh[1], rig_.head.height);
    unsigned char* buffer = nullptr;
    // Each call returns the same preview buffer, so keeping the last return is enough.
    for (int camera = 0; camera < kPreviewCameras; ++camera) buffer = PreviewIMGStitch_NTSDK(picture(camera), camera);
    ASSERT_NE(buffer, nullptr);
    const cv::Mat whole = driverOutput({picture(0), picture(1), picture(2), picture(3)}, black());
    EXPECT_EQ(maxDifference(previewPicture(buffer), whole), 0);
    // The driver's own panorama is also checked against the synthetic truth, to within 2 levels.
    EXPECT_LE(compareWithTruth(rig_, whole, 0, skipNothing(rig_)).maxOutsideSkipped, 2);
}

TEST_F(FisheyePreviewStitch, ACameraFillsOnlyItsStripAndKeepsTheRest) {
    ASSERT_EQ(init(), 0);
    unsigned char* buffer = nullptr;
    for (int camera = 0; camera < kPreviewCameras; ++camera) buffer = PreviewIMGStitch_NTSDK(picture(camera), camera);
    // Cloned because previewPicture is only a view of the buffer that the next call overwrites.
    const cv::Mat before = previewPicture(buffer).clone();
    // Inverting camera 2's picture makes its whole strip differ from the current contents, so the
    // column check below can see where the change lands.
    cv::Mat other = 255 - rig_.lensPictures[2];
    ASSERT_EQ(PreviewIMGStitch_NTSDK(other.data, 2), buffer);
    const cv::Mat after = previewPicture(buffer);
    // Redrawing camera 2 over `before` must match the driver given only slot 2 and `before` as its
    // start.
    EXPECT_EQ(maxDifference(after, driverOutput({nullptr, nullptr, other.data}, before)), 0);

    int widths[16] = {};
    Get_PartImg_width_NTSDK(widths);
    // Strips lie left to right in camera order: with the 96-wide strips of
    // StripWidthsAreTheCameras, camera 2 spans columns 192 to 287, with end = 288 excluded.
    const int first = widths[0] + widths[1], end = first + widths[2];
    for (int x = 0; x < after.cols; ++x) {
        // Checked column by column, so a strip that spills into its neighbours or misses an edge
        // column fails with the column's number.
        const bool changed = maxDifference(after.col(x), before.col(x)) != 0;
        EXPECT_EQ(changed, x >= first && x < end) << "column " << x;
    }
}

TEST_F(FisheyePreviewStitch, StripWidthsAreTheCameras) {
    ASSERT_EQ(init(), 0);
    int widths[16] = {};
    Get_PartImg_width_NTSDK(widths);
    for (int camera = 0; camera < kPreviewCameras; ++camera) EXPECT_EQ(widths[camera], 96) << camera;
}

TEST_F(FisheyePreviewStitch, ACameraOutsideTheFourSlotsChangesNothing) {
    ASSERT_EQ(init(), 0);
    unsigned char* buffer = PreviewIMGStitch_NTSDK(picture(0), 0);
    const cv::Mat before = previewPicture(buffer).clone();
    // Each out-of-range index returns the same buffer and must not draw anything, so the picture
    // stays as camera 0 left it.
    for (int camera : {5, 4, -1, 16}) EXPECT_EQ(PreviewIMGStitch_NTSDK(picture(0), camera), buffer) << camera;
    EXPECT_EQ(maxDifference(previewPicture(buffer), before), 0);
}

TEST_F(FisheyePreviewStitch, SetBlackColorClearsTheWholePanorama) {
    ASSERT_EQ(init(), 0);
    unsigned char* buffer = nullptr;
    for (int camera = 0; camera < kPreviewCameras; ++camera) buffer = PreviewIMGStitch_NTSDK(picture(camera), camera);
    // reshape(1) turns the three channels into one so countNonZero, which takes single-channel
    // input, counts every byte.
    ASSERT_GT(cv::countNonZero(previewPicture(buffer).reshape(1)), 0);
    PreviewOutPutImgSetBlackColor_NTSDK();
    EXPECT_EQ(cv::countNonZero(previewPicture(buffer).reshape(1)), 0);
}

// One damaged-folder case: a name for the test, a damage step applied to a fresh copy of the chart
// folder, and the code Init must return.
struct OpenFailure {
    const char* name;
    void (*damage)(const pwtest::ChartFolderBuilder&);
    int code;
};

class FisheyePreviewStitchOpen : public FisheyePreviewStitch, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(FisheyePreviewStitchOpen, OpenCodesPassThroughAndNothingIsHeld) {
    ASSERT_EQ(init(), 0);  // an open preview, released by the failed Init
    pwtest::TempDir damaged;
    // Writes a complete chart folder first, so each case differs from a good folder only by the
    // damage it applies.
    rig_.writeChartFolder(damaged.folder());
    GetParam().damage(pwtest::ChartFolderBuilder(damaged.folder()));
    // The failed Init must also drop the preview opened above: afterwards the size is 0 by 0 and
    // stitching gives null.
    EXPECT_EQ(InitStitchPreview_NTSDK(damaged.folder().c_str()), GetParam().code);
    int wh[2] = {5, 5};
    QueryPreviewStitch_WidthHeight_NTSDK(wh);
    EXPECT_EQ(wh[0], 0);
    EXPECT_EQ(wh[1], 0);
    EXPECT_EQ(PreviewIMGStitch_NTSDK(picture(0), 0), nullptr);
}

void removeFile(const pwtest::ChartFolderBuilder& b, const std::string& name) { std::remove(b.path(name).c_str()); }

// Missing IF.if gives 4444, a 20-byte zero IF.if gives 3333, a missing chart header file gives
// 2221, and a missing chart data file gives 2222.
INSTANTIATE_TEST_SUITE_P(
    FisheyePreview, FisheyePreviewStitchOpen,
    ::testing::Values(OpenFailure{"NoHead", [](const pwtest::ChartFolderBuilder& b) { removeFile(b, "IF.if"); }, 4444},
                      OpenFailure{"ShortHead",
                                  [](const pwtest::ChartFolderBuilder& b) { b.file("IF.if", pwtest::Bytes(20, 0)); },
                                  3333},
                      OpenFailure{"NoChartHeader",
                                  [](const pwtest::ChartFolderBuilder& b) {
                                      removeFile(b, pwtest::chartFileName(pwtest::TestChartForm::kBilinear, 1, false));
                                  },
                                  2221},
                      OpenFailure{"NoChartData",
                                  [](const pwtest::ChartFolderBuilder& b) {
                                      removeFile(b, pwtest::chartFileName(pwtest::TestChartForm::kBilinear, 3, true));
                                  },
                                  2222}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

/* A panorama 4096 wide keeps only its chart headers, and the driver reads
 * the tables from the remembered chart folder: the preview reads its own,
 * whatever another handle remembered, and leaves that setting as it was. */
TEST(FisheyePreviewStitchWide, ReadsTheTablesOfItsOwnFolder) {
    // Four 1024-wide strips make the 4096-wide panorama described above.
    pwtest::SyntheticRig rig = overlappingRing(kPreviewCameras, 1024, 8);
    RigHandle reference(rig, 1);  // remembers its folder for its own calls
    ASSERT_EQ(reference.openCode(), 0);
    // The expected panorama is the reference handle's driver output over black, using the same
    // lens pictures.
    cv::Mat expected = cv::Mat::zeros(rig.head.height, rig.head.width, CV_8UC3);
    ASSERT_EQ(do360Stitching_FenCi_BiLinear(reference.handle(), reference.imgs(), reference.strides(), expected.data,
                                            static_cast<int>(expected.step)),
              0);

    pwtest::TempDir otherSet;  // what another handle remembered: no charts there
    // Points the global remembered folder at an empty folder; if the preview read its tables from
    // there, the comparison below would fail.
    std::snprintf(_8kMosaicHandlePath, sizeof _8kMosaicHandlePath, "%s", otherSet.folder().c_str());
    ASSERT_EQ(InitStitchPreview_NTSDK(reference.folder().c_str()), 0);
    unsigned char* buffer = nullptr;
    for (int camera = 0; camera < kPreviewCameras; ++camera)
        buffer = PreviewIMGStitch_NTSDK(rig.lensPictures[camera].data, camera);
    EXPECT_EQ(maxDifference(previewPicture(buffer), expected), 0);
    // The global must still name otherSet after the preview's Init and stitching.
    EXPECT_EQ(std::string(_8kMosaicHandlePath), otherSet.folder());
    // Released by hand because this plain TEST has no fixture TearDown.
    ReleaseStitchPreview_NTSDK();
}

}  // namespace
