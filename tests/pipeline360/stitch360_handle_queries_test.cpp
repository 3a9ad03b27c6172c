// Queries of the Stitching360 handles: blend bands and margins, the widest
// seam fusion, the optical-flow margins with the per-eye band check, the
// source of a sphere panorama pixel, and the process-wide switches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "blending/flow_store.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/pipeline360_api.h"
#include "stitch360_fixtures.h"
#include "tables/chart_colour_remap.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::ChartFolderBuilder;

// Inputs to CalcInfoForMosaic and the band count and margin it should write.
struct MosaicCase {
    int width, height, maxFusionWidth;
    int bands, margin;
};

void PrintTo(const MosaicCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " fusion " << c.maxFusionWidth;
}

class Stitch360HandleMosaicInfo : public ::testing::TestWithParam<MosaicCase> {};

TEST_P(Stitch360HandleMosaicInfo, BandsAndMargin) {
    const MosaicCase& c = GetParam();
    // Starting at -1 makes an output the call never wrote show up as a failure.
    int bands = -1, margin = -1;
    CalcInfoForMosaic(c.width, c.height, c.maxFusionWidth, &bands, &margin);
    EXPECT_EQ(bands, c.bands);
    EXPECT_EQ(margin, c.margin);
}

// The rows give bands = fusion width - 2, capped at 16 below 10,000,000 pixels and at 50 from
// there up. The margin is 24 at 500,000 pixels, 40 at 2,300,000 and 7,372,800, and 80 at
// 10,000,000 or more.
INSTANTIATE_TEST_SUITE_P(, Stitch360HandleMosaicInfo,
                         ::testing::Values(MosaicCase{3840, 1920, 100, 16, 40}, MosaicCase{8000, 4000, 100, 50, 80},
                                           MosaicCase{3840, 1920, 10, 8, 40}, MosaicCase{1000, 500, 100, 16, 24},
                                           MosaicCase{2300, 1000, 100, 16, 40},   // 2,300,000 is not small
                                           MosaicCase{4000, 2500, 100, 50, 80},   // 10,000,000 is large
                                           MosaicCase{8000, 4000, 30, 28, 80}));  // large keeps width - 2

// ---- Fusion widths and the per-handle queries -------------------------------

// The widest fusion the rig's seams allow, from its own layout.
int rigMaxFusionWidth(const pwtest::SyntheticRig& rig) {
    // Starts from 10000, the value the query returns for a record with no cameras.
    int width = 10000;
    // Each seam caps the width twice: by its seamB, and by the columns left after its seamA.
    for (const pwtest::TestSeam& s : rig.head.seams) width = std::min({width, s.seamB, rig.chartWidth() - s.seamA});
    return width;
}

TEST(Stitch360HandleFusionWidth, NoCamerasGiveTenThousand) {
    _interface_rgb_bilinear none{};
    EXPECT_EQ(GetmaxFusionWidth_universal(&none), 10000);
    // A null record gives 0, not the 10000 of an empty one.
    EXPECT_EQ(GetmaxFusionWidth_universal(nullptr), 0);
}

TEST(Stitch360HandleFusionWidth, TheNarrowestSeamSide) {
    pwtest::TempDir dir;
    pwtest::SyntheticRig rig = smallRig();
    rig.head.seams[1].seamB = 20;  // a narrow start of camera 2's band
    rig.head.seams[2].seamA = 95;  // 112 - 95 = 17 columns after camera 2's seam
    rig.writeChartFolder(dir.folder());
    Stitching360 h{};
    ASSERT_EQ(open360Stitching_BiLinear(&h, dir.folder().c_str(), 1, 0), 0);
    // The seamB of 20 is wider than the 17 columns after seamA, so 17 is the narrowest side.
    EXPECT_EQ(rigMaxFusionWidth(rig), 17);
    EXPECT_EQ(GetmaxFusionWidth_BiLinear(&h), 17);
    int width = -1, bands = -1, margin = -1;
    GetInfoForMosaic(&h, &width, &bands, &margin);
    EXPECT_EQ(width, 17);
    // 17 - 2 = 15, under the cap of 16; the 192 x 24 panorama takes the smallest margin, 24.
    EXPECT_EQ(bands, 15);
    EXPECT_EQ(margin, 24);
    close360Stitching_BiLinear(&h);
}

TEST(Stitch360HandleFusionWidth, OtherKindsAreRefused) {
    pwtest::TempDir dir;
    writeTopStripFolder(dir.folder(), smallRig());
    Stitching360 h{};
    EXPECT_EQ(GetmaxFusionWidth_BiLinear(&h), 0);
    ASSERT_EQ(open360Stitching_DingBu_BiLinear(&h, dir.folder().c_str(), 1), 0);
    // A strip record gets 0 from the cylinder query, and GetInfoForMosaic writes nothing, so the
    // -7 sentinels survive.
    EXPECT_EQ(GetmaxFusionWidth_BiLinear(&h), 0);
    int width = -7, bands = -7, margin = -7;
    GetInfoForMosaic(&h, &width, &bands, &margin);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(bands, -7);
    EXPECT_EQ(margin, -7);
    // The strip's own query: its seamB is the fusion width.
    GetInfoForMosaicDingBu(&h, &width, &bands, &margin);
    EXPECT_EQ(width, twoLensHeadOf(smallRig()).seamB);
    // For the strip, bands = seamB - 2, capped at 16.
    EXPECT_EQ(bands, std::min(width - 2, 16));
    EXPECT_EQ(margin, 24);
    close360Stitching_BiLinearDingBu(&h);
}

TEST(Stitch360HandleFusionWidth, StereoTakesTheNarrowerEye) {
    pwtest::TempDir dir;
    pwtest::SyntheticRig right = smallRig(2);
    right.head.seams[0].seamB = 12;
    // The eyes differ in camera count; the right eye's seamB of 12 is the narrowest of both, so
    // width is 12 and bands 12 - 2 = 10.
    writeStereoFolder(dir.folder(), smallRig(4), right);
    Stitching360_3D h{};
    ASSERT_EQ(open360Stitching3D(&h, dir.folder().c_str(), 1), 0);
    int width = -1, bands = -1, margin = -1;
    GetInfoForMosaic3D(&h, &width, &bands, &margin);
    EXPECT_EQ(width, 12);
    EXPECT_EQ(bands, 10);
    EXPECT_EQ(margin, 24);
    close360Stitching3D(&h);
}

TEST(Stitch360HandleFusionWidth, AFailedStereoOpenIsRefused) {
    pwtest::TempDir dir;
    pwtest::SyntheticRig left = smallRig(2);
    left.head.width = 0;  // both eyes read, but no work buffer
    writeStereoFolder(dir.folder(), left, smallRig(2));
    Stitching360_3D h{};
    ASSERT_EQ(open360Stitching3D(&h, dir.folder().c_str(), 1), 3333);
    int width = -7, bands = -7, margin = -7, inner = 0, outer = 0;
    GetInfoForMosaic3D(&h, &width, &bands, &margin);
    EXPECT_EQ(width, -7);
    // With no bands to check, the failed record still returns 0.
    EXPECT_EQ(GetParaForGuangLiu_fact(&h, 100, &inner, &outer), 0) << "no bands to check";
    close360Stitching3D(&h);
}

// ---- Optical-flow margins ---------------------------------------------------

TEST(Stitch360HandleFlowMargins, HundredGivesNinetyFiveAndFiveHundredSeventy) {
    int inner = 0, outer = 0;
    EXPECT_EQ(GetParaForGuangLiu(100, &inner, &outer), 0);
    EXPECT_EQ(inner, 95);
    EXPECT_EQ(outer, 570);
    // A width of 4 gives 3 and 22, so a band must hold 2 x (3 + 22) + 1 = 51 columns in the eye
    // test below.
    EXPECT_EQ(GetParaForGuangLiu(4, &inner, &outer), 0);
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(outer, 22);
}

struct EyeCase {
    const char* name;
    int leftCameras, rightCameras;
    int leftBand, rightBand;  // columns each camera of the eye contributes
    int fusionWidth;
    // 0 when every band fits, 1 when the left eye's bands are too narrow, 2 when the right eye's
    // are. Left is reported first, so rows with both too narrow give 1.
    int code;
};

void PrintTo(const EyeCase& c, std::ostream* os) { *os << c.name; }

class Stitch360HandleEyeBands : public ::testing::TestWithParam<EyeCase> {};

// Bands of 64 columns hold 2 x (inner + outer) + 1 = 51 for a fusion width
// of 4 and not 133 for 10; the right eye's two cameras are walked with its
// own count (its unused seam pairs are zero).
TEST_P(Stitch360HandleEyeBands, EachEyeWalkedWithItsOwnCameras) {
    const EyeCase& c = GetParam();
    pwtest::RigOptions left, right;
    left.cameras = c.leftCameras;
    right.cameras = c.rightCameras;
    left.bandWidth = c.leftBand;
    right.bandWidth = c.rightBand;
    // Overlap and height are fixed, so only camera count and band width vary between rows.
    left.overlap = right.overlap = 32;
    left.height = right.height = 24;
    pwtest::TempDir dir;
    writeStereoFolder(dir.folder(), pwtest::makeSyntheticRig(left), pwtest::makeSyntheticRig(right));
    Stitching360_3D h{};
    ASSERT_EQ(open360Stitching3D(&h, dir.folder().c_str(), 1), 0);
    int inner = 0, outer = 0;
    EXPECT_EQ(GetParaForGuangLiu_fact(&h, c.fusionWidth, &inner, &outer), c.code);
    close360Stitching3D(&h);
}

// twoAndFourWide swaps the counts, so walking one eye with the other's camera count would change
// the result. The right band of 48 is under the 51 columns needed and gives 2.
INSTANTIATE_TEST_SUITE_P(, Stitch360HandleEyeBands,
                         ::testing::Values(EyeCase{"fourAndTwoWide", 4, 2, 64, 64, 4, 0},
                                           EyeCase{"twoAndFourWide", 2, 4, 64, 64, 4, 0},
                                           EyeCase{"leftNarrow", 4, 2, 64, 64, 10, 1},
                                           EyeCase{"rightNarrow", 4, 2, 64, 48, 4, 2}),
                         [](const ::testing::TestParamInfo<EyeCase>& info) { return std::string(info.param.name); });

// ---- Source of a sphere panorama pixel ---------------------------------------

class Stitch360HandleOrigin : public ::testing::Test {
protected:
    void SetUp() override {
        index = rig.indexChart();
        // A non-empty index makes the open write and read real index planes.
        ASSERT_FALSE(index.entries.empty());
    }
    // The cylinder close is used on sphere and cylinder records alike; as the reopen test shows,
    // it frees by what the record holds.
    void TearDown() override { close360Stitching_BiLinear(&h); }
    void open() {
        const ChartFolderBuilder builder(dir.folder());
        builder.indexChartSet(index);
        open5Cameras_360Stitching(&h, dir.folder().c_str());
    }
    pwtest::SyntheticRig rig = smallRig();
    pwtest::TestIndexChart index;
    pwtest::TempDir dir;
    Stitching360 h{};
};

TEST_F(Stitch360HandleOrigin, EveryPixelFromTheIndex) {
    open();
    for (int y = 0; y < index.height; y += 5)
        for (int x = 0; x < index.width; x += 7) {
            // Entries are row-major; the size_t cast keeps y x width from overflowing int.
            const pwtest::TestIndexEntry& e = index.entries[static_cast<size_t>(y) * index.width + x];
            PixelInfo_360Stitch out{-1, -1, -1};
            ASSERT_EQ(GetOriginXandY(&h, x, y, &out), 1) << x << "," << y;
            EXPECT_EQ(out.camera, e.camera);
            EXPECT_EQ(out.x, e.x);
            EXPECT_EQ(out.y, e.y);
        }
}

TEST_F(Stitch360HandleOrigin, NoneOutsideThePanoramaOrWithoutSource) {
    index.entries[5 * index.width + 9].x = -1;
    // A negative x or y in an entry marks a pixel that has no source.
    index.entries[6 * index.width + 9].y = -3;
    open();
    PixelInfo_360Stitch out{7, 7, 7};
    EXPECT_EQ(GetOriginXandY(&h, 9, 5, &out), 0);
    EXPECT_EQ(GetOriginXandY(&h, 9, 6, &out), 0);
    // x equal to panoWidth is one past the last column, so it is refused just like -1.
    EXPECT_EQ(GetOriginXandY(&h, h.panoWidth, 0, &out), 0);
    EXPECT_EQ(GetOriginXandY(&h, -1, 0, &out), 0);
    EXPECT_EQ(GetOriginXandY(&h, 0, h.panoHeight, &out), 0);
    EXPECT_EQ(GetOriginXandY(&h, 0, -1, &out), 0);
    // None of the refused calls wrote to out.
    EXPECT_EQ(out.camera, 7) << "out is left alone";
    // The last pixel inside the panorama is still answered.
    EXPECT_EQ(GetOriginXandY(&h, h.panoWidth - 1, h.panoHeight - 1, &out), 1);
    EXPECT_EQ(GetOriginXandY(&h, 0, 0, nullptr), 0);
}

TEST_F(Stitch360HandleOrigin, RefusedWithoutCoordinatesOrOnACylinder) {
    const ChartFolderBuilder builder(dir.folder());
    builder.indexChartSet(index);
    // Without ZB.RAW the width is still taken from the head, but the query is refused.
    ASSERT_EQ(std::remove(dir.file("ZB.RAW").c_str()), 0);
    open5Cameras_360Stitching(&h, dir.folder().c_str());
    PixelInfo_360Stitch out{};
    EXPECT_EQ(h.panoWidth, index.width);
    EXPECT_EQ(GetOriginXandY(&h, 3, 3, &out), 0);
    rig.writeChartFolder(dir.folder());
    ASSERT_EQ(open360Stitching_BiLinear(&h, dir.folder().c_str(), 1, 0), 0);
    // The same record reopened as a cylinder also refuses the query.
    EXPECT_EQ(GetOriginXandY(&h, 3, 3, &out), 0);
}

// ---- Process-wide switches --------------------------------------------------

TEST(Stitch360HandleSwitches, NamesColourWayAndFlowMemory) {
    EXPECT_STREQ(GetAnJiaoWay(), "(CRF)");
    Set_2Tou_NewWayColor_bilinear(3);
    EXPECT_EQ(YanseNewWay_2Tou_360_biLinear, 3);
    Set_2Tou_NewWayColor_bilinear(0);
    EXPECT_EQ(YanseNewWay_2Tou_360_biLinear, 0);
    SetHanshu_jishu_if_360Pano(nullptr, nullptr);
    // Both the first and the last flow slot are filled, and the 3D init must empty every slot
    // between them.
    myMemory[0].prevFlow.create(2, 2, CV_32FC2);
    myMemory[FLOW_STATE_SLOT_COUNT - 1].prevI0.create(2, 2, CV_8U);
    InitVideoMosaic3D();
    EXPECT_TRUE(myMemory[0].prevFlow.empty());
    EXPECT_TRUE(myMemory[FLOW_STATE_SLOT_COUNT - 1].prevI0.empty());
}

TEST(Stitch360HandleSwitches, TempFolderAndItsFiles) {
    pwtest::TempDir dir;
    const std::string folder = dir.folder();
    // A folder that is accepted returns its length and is stored as given.
    EXPECT_EQ(OfferAFolderForProgramUse_LIMITMEMORY(folder.c_str()), static_cast<int>(folder.size()));
    EXPECT_EQ(std::string(tempFolderSaveSelfImage_LIMITMEMORY), folder);
    for (const char* name : {"Temp0.arrayData", "Temp1.arrayData", "Temp2.arrayData", "TempFinal.data", "other.data"})
        ChartFolderBuilder(folder).file(name, pwtest::Bytes(3, 1));
    DeleteTempFileInHardDisk_LIMITMEMORY(2);
    // Deleting with 2 removes Temp0, Temp1 and TempFinal but keeps Temp2.arrayData and the
    // unrelated file.
    EXPECT_EQ(dir.fileNames(), (std::vector<std::string>{"Temp2.arrayData", "other.data"}));
    EXPECT_EQ(OfferAFolderForProgramUse_LIMITMEMORY(std::string(600, 'a').c_str()), 0) << "too long: emptied";
    // Resets the process-wide folder so later tests do not inherit it.
    OfferAFolderForProgramUse_LIMITMEMORY("");
}

}  // namespace
