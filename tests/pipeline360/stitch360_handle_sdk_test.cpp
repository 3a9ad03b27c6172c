// The older SDK's stitch state: the process-wide handle opened on a rig
// folder, its size query, its release, the open codes passed through, a
// second open on an open handle, and the maker note an 8K split left.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "imagecore/stitching_settings.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline8k/finishing.h"
#include "stitch360_fixtures.h"
#include "tables/chart_colour_remap.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

class Stitch360HandleSdk : public ::testing::Test {
protected:
    void SetUp() override { rig.writeChartFolder(dir.folder()); }
    void TearDown() override { ReleaseStitch_NTSDK(); }
    pwtest::SyntheticRig rig = smallRig(4);
    pwtest::TempDir dir;
};

TEST_F(Stitch360HandleSdk, InitQueryRelease) {
    EXPECT_EQ(g_camera_firmware, '0');
    EXPECT_STREQ(g_WifiName, "QZB");
    g_bilinear_chazhi_fangfa = 0;
    ASSERT_EQ(InitStitch_NTSDK(dir.folder().c_str()), 0);
    int wh[2] = {0, 0};
    QueryStitch_WidthHeight_NTSDK(wh);
    EXPECT_EQ(wh[0], rig.head.width);
    EXPECT_EQ(wh[1], rig.head.height);
    EXPECT_EQ(g_native_ifa.cameraNum, 4);
    EXPECT_EQ(g_bilinear_chazhi_fangfa, 1) << "bilinear sampling";
    EXPECT_EQ(std::string(_8kMosaicHandlePath), dir.folder()) << "the folder is remembered";
    EXPECT_STREQ(G_SDKVERSION, "1.9.0.3");
    QueryStitch_WidthHeight_NTSDK(nullptr);

    ReleaseStitch_NTSDK();
    const Stitching360 zero{};
    EXPECT_EQ(std::memcmp(&g_native_ifa, &zero, sizeof zero), 0);
    QueryStitch_WidthHeight_NTSDK(wh);
    EXPECT_EQ(wh[0], 0);
    EXPECT_EQ(wh[1], 0);
    ReleaseStitch_NTSDK();  // twice is harmless
}

TEST_F(Stitch360HandleSdk, OpenCodesPassThroughAndASecondInitReplacesTheFirst) {
    ASSERT_EQ(InitStitch_NTSDK(dir.folder().c_str()), 0);
    pwtest::TempDir other;
    smallRig(2).writeChartFolder(other.folder());
    ASSERT_EQ(InitStitch_NTSDK(other.folder().c_str()), 0);  // the first state is freed (sanitizer run)
    EXPECT_EQ(g_native_ifa.cameraNum, 2);
    ASSERT_EQ(std::remove(other.file("YSChart_B_001.hdr").c_str()), 0);
    EXPECT_EQ(InitStitch_NTSDK(other.folder().c_str()), 2221);
    ASSERT_EQ(std::remove(other.file("IF.if").c_str()), 0);
    EXPECT_EQ(InitStitch_NTSDK(other.folder().c_str()), 4444);
    EXPECT_EQ(InitStitch_NTSDK(nullptr), 4444);
}

TEST_F(Stitch360HandleSdk, FreesTheMakerNoteOfThe8KSplit) {
    pwtest::TempDir work;
    g_pMarkerNote = pwtest::writeSplitCameraFile(work.folder(), pwtest::sampleCameraFileSpec(4, 64, 48));
    ASSERT_NE(g_pMarkerNote, nullptr);
    ASSERT_EQ(InitStitch_NTSDK(dir.folder().c_str()), 0);
    EXPECT_EQ(g_pMarkerNote, nullptr);
}

}  // namespace
