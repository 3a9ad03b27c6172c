// The services around the stitch core: queries on the maker-note record,
// the fusion request, levelling, metadata finishing, and the switches, log
// sink and version of the exports.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imagecore/large_pictures.h"
#include "metadata/pano_metadata.h"
#include "pipeline8k/Parvex_w9k.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/job_driver.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/hdr_synthetic_scene.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::TempDir;

// Loads the maker note of a generated camera file as the process-wide
// record for one test, and frees it afterwards.
class LoadedRecord {
public:
    LoadedRecord(const TempDir& dir, const pwtest::CameraFileSpec& spec) {
        // The record goes into the process-wide g_pMarkerNote, so only one LoadedRecord may be
        // alive at a time.
        g_pMarkerNote = pwtest::writeSplitCameraFile(dir.folder(), spec);
    }
    // The record is freed even when the test fails.
    ~LoadedRecord() { vmFreeMakerNoteParam_w9k(); }
};

pwtest::CameraFileSpec smallSpec() { return pwtest::sampleCameraFileSpec(4, 64, 48); }

TEST(Finishing, WithoutARecordTheQueriesGiveDefaults) {
    // Fails if an earlier test left a record loaded, since the defaults below hold only without
    // one.
    ASSERT_EQ(g_pMarkerNote, nullptr);
    EXPECT_EQ(getExpoTimeAnyScene_w9k(), 0.0f);
    EXPECT_EQ(getISOGain(), 0);
    EXPECT_TRUE(IsChinaCamera_w9k());
    EXPECT_STREQ(g_WifiName, "QZB");
    UpdateEulerVectInfo_w9k(nullptr);
    cv::Mat panorama = pwtest::smoothPanorama(200, 100);
    const cv::Mat before = panorama.clone();
    // Without a record, levelling returns 0 and leaves every pixel as it was.
    EXPECT_EQ(AntiShake_Tan(panorama.data, static_cast<int>(panorama.step), panorama.cols, panorama.rows, nullptr), 0);
    EXPECT_EQ(cv::norm(panorama, before, cv::NORM_INF), 0);
}

TEST(Finishing, ExposureTimeAndIsoFromTheRecord) {
    TempDir dir;
    pwtest::CameraFileSpec spec = smallSpec();
    spec.maker.exposure[2] = 100000;
    spec.maker.isoInfo[1] = 400;
    LoadedRecord record(dir, spec);
    // An exposure value of 100000 reads as 0.001 s, so the stored value is scaled by 1e-8. The ISO
    // comes from isoInfo[1].
    EXPECT_FLOAT_EQ(getExpoTimeAnyScene_w9k(), 0.001f);
    EXPECT_EQ(getISOGain(), 400);
}

struct WifiCase {
    // With a null name the test omits maker tag 39 instead.
    const char* name;  // null: the record carries no name
    bool plainVariant;
};

class WifiNameTest : public ::testing::TestWithParam<WifiCase> {};

TEST_P(WifiNameTest, FirstLetterChoosesTheFusionVariant) {
    TempDir dir;
    pwtest::CameraFileSpec spec = smallSpec();
    if (GetParam().name != nullptr)
        spec.maker.wifiName = GetParam().name;
    else
        spec.damage.omitMakerTags.push_back(39);
    LoadedRecord record(dir, spec);
    // In these cases the names starting with P or p give false. QZB_0A1B, xyz, an empty name and a
    // missing name give true.
    EXPECT_EQ(IsChinaCamera_w9k(), GetParam().plainVariant);
}

INSTANTIATE_TEST_SUITE_P(Names, WifiNameTest,
                         ::testing::Values(WifiCase{"PV_4L_0A1B", false}, WifiCase{"pano_cam", false},
                                           WifiCase{"QZB_0A1B", true}, WifiCase{"xyz", true}, WifiCase{"", true},
                                           WifiCase{nullptr, true}));

TEST(Finishing, FusionRequestCarriesCountAndMode) {
    const cv::Mat dark(64, 128, CV_8UC3, cv::Scalar(40, 50, 60)), bright(64, 128, CV_8UC3, cv::Scalar(160, 170, 180));
    struct Case {
        int frames;
        int hdrMode;
        int expected;
    };
    // Two or three frames in mode 4 succeed. Three frames in mode 3 give 5002, and two frames in
    // mode 0 give 5006.
    for (const Case& c : {Case{2, 4, 0}, Case{3, 4, 0}, Case{3, 3, 5002}, Case{2, 0, 5006}}) {
        std::vector<cv::Mat> pictures{bright.clone(), dark.clone()};
        if (c.frames == 3) pictures.push_back(bright.clone());
        cv::Mat out;
        EXPECT_EQ(anysecne_all(pictures, out, 0, nullptr, 0.01f, kFusionPlainVariant, c.frames, c.hdrMode), c.expected)
            << c.frames << " frames, mode " << c.hdrMode;
        // On success the output keeps the input size, 64 x 128.
        if (c.expected == 0) EXPECT_EQ(out.size(), dark.size());
    }
}

// The fusion's buffers take the pages its released ones leave, and within a
// job those of earlier pictures: with every page it takes full of old bytes
// it gives the panorama it gives on fresh pages (it fails when a step reads
// a buffer before writing it).
TEST(Finishing, FusionOnReusedPagesEqualsFusionOnFreshPages) {
    // The seed 11 fixes the radiance map, so both runs fuse the same exposures.
    const cv::Mat logRadiance = hdrtest::radianceMap(cv::Size(1536, 768), 11);
    // The two fusions as the jobs call them: two sets in mode 3, three in mode 4.
    const auto exposures = [&logRadiance](int frames) {
        std::vector<cv::Mat> pictures{hdrtest::renderExposure(logRadiance, 0),
                                      hdrtest::renderExposure(logRadiance, -2)};
        if (frames == 3) pictures.push_back(hdrtest::renderExposure(logRadiance, 2));
        return pictures;
    };
    for (int variant : {kFusionPlainVariant, kFusionColourVariant}) {
        for (int frames : {2, 3}) {
            // Mode is frames + 1: two frames use mode 3 and three use mode 4.
            const int mode = frames + 1;
            std::vector<cv::Mat> pictures = exposures(frames);
            cv::Mat fresh;
            ASSERT_EQ(anysecne_all(pictures, fresh, 0, nullptr, 0.01f, variant, frames, mode), 0);
            // Within the reuse scope, eight 4096 x 1024 four-channel pictures are filled with 0xA5
            // and released. Their pages then hold old bytes for the fusion that follows.
            const LargePictureReuse job;
            for (int k = 0; k < 8; ++k) {
                cv::Mat old;
                createLargePicture(old, cv::Size(4096, 1024), CV_8UC4);
                old.setTo(cv::Scalar::all(0xA5));
            }
            // The exposures are rendered again, so the second run starts from the same inputs as
            // the first.
            pictures = exposures(frames);
            cv::Mat reused;
            ASSERT_EQ(anysecne_all(pictures, reused, 0, nullptr, 0.01f, variant, frames, mode), 0);
            EXPECT_EQ(cv::norm(fresh, reused, cv::NORM_INF), 0.0) << "variant " << variant << ", mode " << mode;
        }
    }
}

TEST(Finishing, LevellingChangesThePixelsOnceAndMarksTheRecord) {
    TempDir dir;
    pwtest::CameraFileSpec spec = smallSpec();
    // State 0 lets levelling run. After one pass the record holds 1 and a second pass leaves the
    // pixels unchanged. State 2 gives kLevellingRefused with no change.
    spec.maker.gyroCorrectState = 0;
    spec.maker.eulerAngles = {{{0, 1}, {10, 1}, {6, 1}}};
    LoadedRecord record(dir, spec);
    cv::Mat panorama = pwtest::smoothPanorama(400, 200);
    const cv::Mat original = panorama.clone();
    auto level = [&] {
        return AntiShake_Tan(panorama.data, static_cast<int>(panorama.step), panorama.cols, panorama.rows, nullptr);
    };
    EXPECT_EQ(level(), 0);
    // NORM_L1 is above 0 as soon as any pixel changed.
    EXPECT_GT(cv::norm(panorama, original, cv::NORM_L1), 0);
    EXPECT_EQ(g_pMarkerNote->gyroCorrectState, 1);
    const cv::Mat levelled = panorama.clone();
    EXPECT_EQ(level(), 0);
    EXPECT_EQ(cv::norm(panorama, levelled, cv::NORM_INF), 0);

    g_pMarkerNote->gyroCorrectState = 2;
    EXPECT_EQ(level(), kLevellingRefused);
    EXPECT_EQ(cv::norm(panorama, levelled, cv::NORM_INF), 0);
}

TEST(Finishing, MosaicGetsTheSourceMetadata) {
    TempDir dir;
    LoadedRecord record(dir, smallSpec());
    // No "mosaic.jpg" yet: the file cannot be opened (5500), and none is made.
    EXPECT_EQ(MosaicPostProcessExifInfo_he(dir.folder().c_str(), 400, 200), 5500);
    EXPECT_FALSE(std::filesystem::exists(dir.file("mosaic.jpg")));
    ASSERT_TRUE(cv::imwrite(dir.file("mosaic.jpg"), pwtest::smoothPanorama(400, 200)));
    GetsdkVersion_NTSDK(nullptr);
    // Once mosaic.jpg exists the call returns 0, and the file then carries EXIF.
    EXPECT_EQ(MosaicPostProcessExifInfo_he(dir.folder().c_str(), 400, 200), 0);
    unsigned char* exif = nullptr;
    unsigned int len = 0;
    EXPECT_EQ(GetExifInfoFromFile(dir.file("mosaic.jpg").c_str(), &exif, &len), 0);
    std::free(exif);
}

// The sink records every text it receives, in order.
std::vector<std::string> g_logged;
void logSink(const char* text) { g_logged.push_back(text); }

TEST(ExportSwitches, SettersLogSinkAndVersion) {
    // Setting 2 returns 0 and leaves multi-band off; setting 1 returns 1 and turns it on.
    EXPECT_EQ(SetAppUseMultiBand_w9k(2), 0);
    EXPECT_FALSE(G_isAppUseMultiBand_w9k.load());
    EXPECT_EQ(SetAppUseMultiBand_w9k(1), 1);
    EXPECT_TRUE(G_isAppUseMultiBand_w9k.load());
    EXPECT_EQ(SetUseRemoveAJ_w9k(0), 1);
    EXPECT_FALSE(G_isRemoveAnJiao_w9k.load());
    EXPECT_EQ(SetUseRemoveAJ_w9k(1), 1);
    EXPECT_TRUE(G_isRemoveAnJiao_w9k.load());
    EXPECT_EQ(SetSaveMiddlePic_w9k(1), 1);
    EXPECT_TRUE(G_isSaveJPGMiddle.load());
    EXPECT_EQ(SetSaveMiddlePic_w9k(0), 1);

    // Only "stitching" may be logged. The text before the sink is set, the null text and the text
    // after the sink is cleared all reach no sink.
    g_logged.clear();
    Print_w9k("before");
    Set_Print_w9k(logSink);
    Print_w9k("stitching");
    Print_w9k(nullptr);
    Set_Print_w9k(nullptr);
    Print_w9k("after");
    EXPECT_EQ(g_logged, std::vector<std::string>{"stitching"});

    char* version = nullptr;
    // The call returns 247, and its string equals G_SDKVERSION.
    EXPECT_EQ(GetsdkVersion_w9k(&version), 247);
    EXPECT_STREQ(version, "1.9.0.3");
    EXPECT_STREQ(G_SDKVERSION, "1.9.0.3");
}

}  // namespace
