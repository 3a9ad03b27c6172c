// The older SDK's stitch dispatcher and its multi-exposure HDR stitches:
// the stage mappers, the dispatch table's refusals and roads, the Wi-Fi name
// that outlives the maker note, the night rule of the contrast curve and
// the clean-up of the parked panoramas and flow files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "metadata/makernote.h"
#include "photometric/VM_HDR.h"
#include "photometric/tone_curves.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/sdk_dispatch.h"
#include "pipeline8k/finishing.h"
#include "testsupport/camera_file_builder.h"
#include "testsupport/temp_dir.h"
#include "testsupport/progress_log.h"

namespace {

namespace fs = std::filesystem;

using pwtest::progressLog;
using pwtest::recordProgress;

// Only the start of each name is checked, since rfind from position 0 matches nowhere else; an
// empty folder gives false.
bool anyFileStartsWith(const pwtest::TempDir& dir, const std::string& prefix) {
    for (const std::string& name : dir.fileNames())
        if (name.rfind(prefix, 0) == 0) return true;
    return false;
}

// One progress mapper and the range of the caller's progress that its 0 and 100 land on.
struct MapperCase {
    const char* name;
    void (*mapper)(int);
    int low, high;
};

// The two-exposure passes take 0-50 and 50-70 with fusion 70-100; the three-exposure passes take
// 0-30, 30-50 and 50-70 with fusion 70-100. Neighbouring ranges share their ends, so the caller
// sees progress that only rises.
const MapperCase kMappers[] = {
    {"hdr20_0", setjindu_hdr20_0, 0, 50},
    {"hdr20_1", setjindu_hdr20_1, 50, 70},
    {"hdr20_fusion", setjinduStitchAPic_hdr20_SAMLLMEM_2, 70, 100},
    {"3_IMAGE_0", setjindu_hdr20_0_3_IMAGE, 0, 30},
    {"3_IMAGE_1", setjindu_hdr20_1_3_IMAGE, 30, 50},
    {"3_IMAGE_2", setjindu_hdr20_2_3_IMAGE, 50, 70},
    {"3_IMAGE_fusion", setjindu_hdr20_rh_3_IMAGE, 70, 100},
};

// The mappers report through the global ghdr20_SAMLLMEMfnStitchProgress; TearDown clears it so no
// later test reports into recordProgress.
class SdkDispatchMappers : public ::testing::Test {
protected:
    void SetUp() override { progressLog().clear(); }
    void TearDown() override { ghdr20_SAMLLMEMfnStitchProgress.store(nullptr); }
};

// Each mapper is given 0 and then 100 and must report exactly its low end and then its high end.
TEST_F(SdkDispatchMappers, EachMapsZeroAndHundredToItsRangesEnds) {
    ghdr20_SAMLLMEMfnStitchProgress.store(recordProgress);
    for (const MapperCase& c : kMappers) {
        progressLog().clear();
        c.mapper(0);
        c.mapper(100);
        EXPECT_EQ(progressLog(), (std::vector<int>{c.low, c.high})) << c.name;
    }
}

// On the 50-70 range, 99 maps to 50 + 99 × 20 / 100 = 69.8; the expected 69 shows the fraction is
// dropped, not rounded.
TEST_F(SdkDispatchMappers, NinetyNineOnTheSecondPassReports69) {
    ghdr20_SAMLLMEMfnStitchProgress.store(recordProgress);
    setjindu_hdr20_1(99);
    EXPECT_EQ(progressLog(), std::vector<int>{69});
}

// With no stored callback, a mapper reports nothing and must not fail.
TEST_F(SdkDispatchMappers, WithoutAStoredCallbackNothingIsReported) {
    ghdr20_SAMLLMEMfnStitchProgress.store(nullptr);
    for (const MapperCase& c : kMappers) c.mapper(50);
    EXPECT_TRUE(progressLog().empty());
}

// A dispatch on a folder of its own with the handle closed: no stitch can
// run, so the refusals and the roads' first codes show without a whole run.
class SdkDispatchTable : public ::testing::Test {
protected:
    // The stitch handle is released first, so any road that reaches a stitch fails at once and
    // only the dispatch's own codes show.
    void SetUp() override {
        progressLog().clear();
        ReleaseStitch_NTSDK();
    }
    // The firmware character is a global set by dispatches and by tests; it is reset to '0' for
    // the next test.
    void TearDown() override { SetHDRWay_for_8pics('0'); }

    // A sample camera file of the given picture count at 64 × 48, with firmware and Wi-Fi name
    // set, written as "HE.jpg".
    void writeCameraFile(int pictures, const std::string& firmware, const std::string& wifi) {
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(pictures, 64, 48);
        spec.maker.firmwareVersion = firmware;
        spec.maker.wifiName = wifi;
        pwtest::writeCameraFile(spec, work_.file("HE.jpg"));
    }
    // The folders are copied into strings because the dispatch takes non-const char pointers;
    // fourth is passed as the dispatch's fourth argument.
    int dispatch(int fourth = 1) {
        std::string dir = work_.folder(), cali = charts_.folder();
        return StitchAPic_All_NTSDK(recordProgress, dir.data(), cali.data(), fourth, 0, 0, nullptr, 0, 0);
    }
    // After any dispatch, the maker note must be freed and no flow file or parked panorama left in
    // the work folder.
    void expectReleased() {
        EXPECT_EQ(g_pMarkerNote, nullptr);
        EXPECT_FALSE(anyFileStartsWith(work_, "FLOWTEMP"));
        EXPECT_FALSE(anyFileStartsWith(work_, "hdr20_pano_img"));
    }

    pwtest::TempDir work_, charts_;
};

// Even with nothing to read, the dispatch sets the Wi-Fi name and firmware character, to the
// values checked here.
TEST_F(SdkDispatchTable, AnEmptyFolderGivesMinus3AndTheMissingInputName) {
    EXPECT_EQ(dispatch(), -3);
    EXPECT_STREQ(g_WifiName, "wifiname-error-2");
    EXPECT_EQ(g_camera_firmware, 'R');
    expectReleased();
}

// A hundred bytes of 0x55 are not a readable camera file; the globals get values other than those
// of the empty folder, so the two failures can be told apart.
TEST_F(SdkDispatchTable, AnUnreadableCameraFileGivesMinus1) {
    pwtest::writeFileBytes(work_.file("HE.jpg"), pwtest::Bytes(100, 0x55));
    EXPECT_EQ(dispatch(), -1);
    EXPECT_STREQ(g_WifiName, "wifiname-error-1");
    EXPECT_EQ(g_camera_firmware, 'E');
    expectReleased();
}

struct CountCase {
    const char* name;
    int pictures;
    const char* firmware;
    const char* wifi;
    int expected;
};

// The firmware character is the first character of the version text, so "2.1.7" gives '2'. The
// work folder is emptied between cases, so each dispatch sees only its own "HE.jpg".
TEST_F(SdkDispatchTable, PictureCountsWithoutAStitchRoad) {
    const CountCase cases[] = {
        {"six pictures", 6, "2.1.7", "PV_1", -5},
        {"twelve from firmware 2", 12, "2.1.7", "PV_1", -6},
        {"twelve from a brand-less camera", 12, "3.0.1", "QZB", -6},
    };
    for (const CountCase& c : cases) {
        writeCameraFile(c.pictures, c.firmware, c.wifi);
        EXPECT_EQ(dispatch(), c.expected) << c.name;
        EXPECT_EQ(g_camera_firmware, c.firmware[0]) << c.name;
        expectReleased();
        fs::remove_all(work_.path());
        fs::create_directories(work_.path());
    }
}

// After the -6 refusal frees the maker note, the name stays readable, IsChinaCamera still answers
// from it, and a direct HDR stitch, which fails with no handle open, leaves it unchanged.
TEST_F(SdkDispatchTable, TheWifiNameOutlivesTheFreedMakerNote) {
    writeCameraFile(12, "3.0.1", "QZB_0A1B2C");
    EXPECT_EQ(dispatch(), -6);
    ASSERT_EQ(g_pMarkerNote, nullptr);
    EXPECT_STREQ(g_WifiName, "QZB_0A1B2C");  // read after the record was freed
    EXPECT_TRUE(IsChinaCamera());
    std::string dir = work_.folder(), cali = charts_.folder();
    EXPECT_NE(StitchAPic_hdr20_2_IMAGE(nullptr, dir.data(), cali.data(), 0, 0, 0, 3, 0), 0);
    EXPECT_STREQ(g_WifiName, "QZB_0A1B2C");
}

TEST_F(SdkDispatchTable, TwelvePicturesFromABrandCameraTakeTheThreeExposureRoad) {
    writeCameraFile(12, "3.0.1", "PV_4L_0A1B2C");
    // The handle is closed, so the first pass fails with the handle's code
    // after the road was taken; nothing of the road is left behind.
    const int code = dispatch();
    EXPECT_NE(code, -6);
    EXPECT_NE(code, 0);
    EXPECT_STREQ(g_WifiName, "PV_4L_0A1B2C");
    // Progress never passes 30, the end of the first three-exposure pass, so the failure came in
    // that pass.
    for (int progress : progressLog()) EXPECT_LE(progress, 30);
    expectReleased();
}

// Four loose pictures and no camera file: a zero fourth argument prints nothing and does not give
// 7341, and the globals take the values checked here.
TEST_F(SdkDispatchTable, AZeroFourthArgumentNeverPrintsTheWithdrawalMessage) {
    for (int lens = 0; lens < 4; ++lens)
        pwtest::writeFileBytes(work_.file(std::to_string(lens) + ".jpg"),
                               pwtest::encodeJpeg(pwtest::patternPicture(lens, 64, 48)));
    testing::internal::CaptureStdout();
    const int code = dispatch(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(code, 7341);
    EXPECT_STREQ(g_WifiName, "QZB");
    EXPECT_EQ(g_camera_firmware, '2');
    expectReleased();
}

TEST_F(SdkDispatchTable, AFailingFirstPassReturnsBeforeTheSecond) {
    std::string dir = work_.folder(), cali = charts_.folder();
    // For firmware '2' and '3', a first pass that fails returns at once: progress stays below the
    // second pass's start at 50, and no parked panorama or "mosaic.jpg" is written.
    for (char firmware : {'2', '3'}) {
        SetHDRWay_for_8pics(firmware);
        progressLog().clear();
        EXPECT_NE(StitchAPic_hdr20_2_IMAGE(recordProgress, dir.data(), cali.data(), 0, 0, 0, 3, 0), 0) << firmware;
        for (int progress : progressLog()) EXPECT_LT(progress, 50) << firmware;
        EXPECT_FALSE(anyFileStartsWith(work_, "hdr20_pano_img")) << firmware;
        EXPECT_FALSE(fs::exists(work_.file("mosaic.jpg"))) << firmware;
    }
}

TEST_F(SdkDispatchTable, ThreeExposuresOnAnotherFirmwareGive7351) {
    std::string dir = work_.folder(), cali = charts_.folder();
    SetHDRWay_for_8pics('2');
    // The refusal comes before the folder is touched, so the work folder stays empty.
    EXPECT_EQ(StitchAPic_anyscene_3_IMAGE(recordProgress, dir.data(), cali.data(), 0, 0, 0, 3, 0),
              kThreeExposureRefused);
    EXPECT_TRUE(work_.fileNames().empty());
}

// The call both stores the character in g_camera_firmware and returns it.
TEST(SdkDispatchHdrWay, StoresAndReturnsTheFirmwareCharacter) {
    EXPECT_EQ(SetHDRWay_for_8pics('3'), '3');
    EXPECT_EQ(g_camera_firmware, '3');
    EXPECT_EQ(SetHDRWay_for_8pics('2'), '2');
    EXPECT_EQ(g_camera_firmware, '2');
}

// The two frame files do not exist, so the fusion's file code comes back and the output stays
// empty; a null output gives the null-request code instead.
TEST(SdkDispatchHdr21, PassesTheFusionsCodesOn) {
    pwtest::TempDir dir;
    char paths[2][512] = {};
    snprintf(paths[0], sizeof paths[0], "%s", dir.file("a.data").c_str());
    snprintf(paths[1], sizeof paths[1], "%s", dir.file("b.data").c_str());
    cv::Mat out;
    EXPECT_EQ(hdr21(paths, &out, 0, nullptr, 8, 4), HDR_ERR_FRAME_FILE);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(hdr21(paths, nullptr, 0, nullptr, 8, 4), HDR_ERR_NULL_REQUEST);
}

// The contrast curve by firmware and night shot.
struct CurveCase {
    const char* name;
    char firmware;
    // Stored in exposure[2]; the cases put the night rule's boundary between 499999900 and
    // 500000000.
    uint32_t exposureHundredthsUs;
    // Stored in isoInfo[1]; the cases put the boundary between 400 and 401.
    uint32_t iso;
    bool makerNote;
    int expectedCurve;  // 0 none, 200 or 210
};

// Firmware '2' gets the LC200 curve and firmware '4' gets LC_210, except that on firmware '4' a
// shot of at least 500000000 with ISO above 400 keeps its tones. Without a maker note, the rule
// cannot fire, so the curve is applied.
TEST(SdkDispatchNightRule, LongHighGainShotsOfFirmware4KeepTheirTones) {
    const CurveCase cases[] = {
        {"night, ISO 401", '4', 500000000u, 401, true, 0},     {"night, ISO 400", '4', 500000000u, 400, true, 210},
        {"short, ISO 800", '4', 499999900u, 800, true, 210},   {"no maker note", '4', 0, 0, false, 210},
        {"firmware 2 night", '2', 500000000u, 401, true, 200},
    };
    cv::Mat source(8, 16, CV_8UC3);
    cv::randu(source, 0, 255);
    for (const CurveCase& c : cases) {
        // The record lives on the stack, so g_pMarkerNote is pointed at it only around
        // applyContrastCurve and set back to null before the record goes out of scope.
        tagMarkerNote record{};
        record.exposure[2] = c.exposureHundredthsUs;
        record.isoInfo[1] = c.iso;
        g_pMarkerNote = c.makerNote ? &record : nullptr;
        SetHDRWay_for_8pics(c.firmware);
        cv::Mat curved = source.clone();
        applyContrastCurve(curved);
        g_pMarkerNote = nullptr;
        cv::Mat expected = source.clone();
        if (c.expectedCurve == 200)
            HouQiProcess_LC200(expected.data, static_cast<int>(expected.step), expected.cols, expected.rows);
        if (c.expectedCurve == 210)
            HouQiProcess_LC_210(expected.data, static_cast<int>(expected.step), expected.cols, expected.rows);
        EXPECT_EQ(cv::norm(curved, expected, cv::NORM_INF), 0) << c.name;
    }
    // The firmware character is reset, since this test is not in a fixture whose TearDown would
    // reset it.
    SetHDRWay_for_8pics('0');
}

}  // namespace
