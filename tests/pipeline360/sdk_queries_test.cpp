// The older SDK's thin exports: the caller's version texts (cut to the
// buffer, then packed into the next "mosaic.jpg"), the panorama
// information queries, the gyro, logo and state exports against the file
// functions they forward to, the chart folder rescale and the sphere
// stitch's codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "imagecore/gyro_correct_api.h"
#include "metadata/attitude.h"
#include "metadata/exif_summary.h"
#include "metadata/pano_metadata.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline8k/finishing.h"
#include "stitch360_fixtures.h"
#include "stitchers/six_picture_stitch.h"
#include "tables/calibration_r.h"
#include "testsupport/finished_panorama.h"
#include "testsupport/temp_dir.h"

namespace {

using pwtest::Bytes;

// A work folder holding a split camera file (its record loaded) and a
// finished panorama "mosaic.jpg" of known attitude, not yet levelled.
class FinishedShot : public ::testing::Test {
protected:
    // A 4-lens camera file of 64 x 48 pictures, with gyro correction state 0 so the panorama
    // starts out not levelled.
    void SetUp() override {
        pwtest::CameraFileSpec spec = pwtest::sampleCameraFileSpec(4, 64, 48);
        spec.maker.gyroCorrectState = 0;
        spec.maker.lensEulerAngles[1] = {{{0, 1}, {120, 10}, {-85, 10}}};
        spec.maker.lensRotationSequence[1] = RotSeq_ZYX;
        record_ = pwtest::writeSplitCameraFile(dir_.folder(), spec);
        const uint16_t positions[4][2] = {{100, 100}, {300, 100}, {500, 100}, {700, 100}};
        // Loads the lens positions into the record before the panorama is written with it.
        ASSERT_EQ(UpdateEulerVectInfo(record_, positions), 0);
        // The finished 400 x 200 panorama carries the record's data, so the later queries have
        // data to read.
        ASSERT_EQ(pwtest::writeFinishedPanorama(dir_.folder(), "mosaic.jpg", pwtest::smoothPanorama(400, 200), record_),
                  0);
    }
    // Frees the record and clears both global version texts so no test sees another's text.
    void TearDown() override {
        vmFreeMakerNoteParam(&record_);
        Input_sdkVer_NTSDK("");
        Input_appVer_NTSDK("");
    }
    std::string path(const char* name) const { return dir_.file(name); }

    pwtest::TempDir dir_;
    tagMarkerNote* record_ = nullptr;
};

bool contains(const Bytes& haystack, const unsigned char* needle, size_t length) {
    return std::search(haystack.begin(), haystack.end(), needle, needle + length) != haystack.end();
}

TEST_F(FinishedShot, SdkQueriesVersionTextsAreCutAndReachTheNextMosaic) {
    const std::string longText(200, '7');
    // The return is the stored length: a 200-character text is cut to 127.
    EXPECT_EQ(Input_sdkVer_NTSDK(longText.c_str()), 127);
    EXPECT_EQ(std::string(g_sdkVer_z), longText.substr(0, 127));
    EXPECT_EQ(Input_appVer_NTSDK(longText.c_str()), 127);
    EXPECT_EQ(std::string(g_appVer_z), longText.substr(0, 127));
    // A null text returns 0 and keeps the earlier text.
    EXPECT_EQ(Input_appVer_NTSDK(nullptr), 0);
    EXPECT_EQ(std::string(g_appVer_z), longText.substr(0, 127)) << "a null text changes nothing";

    // A text of the record's form is packed; the cut text cannot be, and
    // leaves its bytes zero.
    EXPECT_EQ(Input_sdkVer_NTSDK("S_1.2.3_45"), 10);
    // The post-processing reads the global record, so it is set for this one call and cleared
    // after.
    g_pMarkerNote = record_;
    GetsdkVersion_NTSDK(nullptr);
    ASSERT_EQ(MosaicPostProcessExifInfo_he(dir_.folder().c_str(), 400, 200), 0);
    g_pMarkerNote = nullptr;
    unsigned char expected[kSoftwareVersionRecordSize] = {};
    produceSoftwareVersion_corvsdk(expected, reinterpret_cast<const char*>(record_->firmwareVersion.data), G_SDKVERSION,
                                   "S_1.2.3_45", longText.substr(0, 127).c_str());
    // The sdk text packs as its letter followed by 1, 2, 3, then 0 and 45; the 127 sevens do not
    // have that form, so the app bytes stay zero.
    const unsigned char sdk[6] = {'S', 1, 2, 3, 0, 45}, noApp[6] = {};
    EXPECT_EQ(std::memcmp(expected + 6, sdk, 6), 0);
    EXPECT_EQ(std::memcmp(expected + 12, noApp, 6), 0);
    // The whole packed record must appear byte for byte inside the written "mosaic.jpg".
    EXPECT_TRUE(contains(pwtest::readFileBytes(path("mosaic.jpg")), expected, sizeof expected));
}

TEST_F(FinishedShot, SdkQueriesInformationOfAPanorama) {
    const Bytes panorama = pwtest::readFileBytes(path("mosaic.jpg"));
    char* direct = nullptr;
    // The direct query allocates its text, which is copied and freed at once.
    ASSERT_EQ(getInfoFromMosicaImgByData(panorama.data(), static_cast<unsigned>(panorama.size()), 2, &direct), 0);
    const std::string expected(direct);
    std::free(direct);

    // The "kept" sentinel shows that a failing call does not write the output.
    std::string out = "kept";
    EXPECT_EQ(getInfoFromMosicaImgByFile_NTSDK(path("mosaic.jpg").c_str(), &out, 2), 0);
    EXPECT_EQ(out, expected);
    out = "kept";
    EXPECT_EQ(getInfoFromMosicaImgByData_NTSDK(reinterpret_cast<const char*>(panorama.data()), &out,
                                               static_cast<unsigned>(panorama.size()), 2),
              0);
    EXPECT_EQ(out, expected);

    out = "kept";
    EXPECT_EQ(getInfoFromMosicaImgByFile_NTSDK(path("missing.jpg").c_str(), &out, 2), 5500);
    EXPECT_EQ(out, "kept");
    const std::string noExif(1000, 'x');
    // 1000 bytes with no EXIF give 5512; with a null output the same data gives 5506, so the null
    // output is checked first.
    EXPECT_EQ(getInfoFromMosicaImgByData_NTSDK(noExif.data(), &out, 1000, 2), 5512);
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(getInfoFromMosicaImgByData_NTSDK(noExif.data(), nullptr, 1000, 2), 5506);
    EXPECT_EQ(getInfoFromMosicaImgByFile_NTSDK(path("mosaic.jpg").c_str(), nullptr, 2), 5506);
    // A null path gives the same 5500 as a missing file.
    EXPECT_EQ(getInfoFromMosicaImgByFile_NTSDK(nullptr, &out, 2), 5500);
}

TEST_F(FinishedShot, SdkQueriesGyroLogoAndStateGiveWhatTheFileFunctionsGive) {
    const std::string mosaic = path("mosaic.jpg");
    // Same code and, just below, byte-equal files from the export and the file function it
    // forwards to.
    EXPECT_EQ(GyroCorrect_NTSDK(mosaic.c_str(), path("a.jpg").c_str(), 3.0),
              GyroCorrect(mosaic.c_str(), path("b.jpg").c_str(), 3.0));
    EXPECT_EQ(pwtest::readFileBytes(path("a.jpg")), pwtest::readFileBytes(path("b.jpg")));
    EXPECT_EQ(GyroCorrect_NTSDK(mosaic.c_str(), path("c.jpg").c_str(), 90.0), 5601) << "both tilts below 90";

    EXPECT_EQ(GyroAntiCorrect_NTSDK(path("a.jpg").c_str(), path("a2.jpg").c_str()),
              GyroAntiCorrect(path("b.jpg").c_str(), path("b2.jpg").c_str()));
    EXPECT_EQ(pwtest::readFileBytes(path("a2.jpg")), pwtest::readFileBytes(path("b2.jpg")));
    // 5607: the unlevelled panorama cannot be un-levelled.
    EXPECT_EQ(GyroAntiCorrect_NTSDK(mosaic.c_str(), path("d.jpg").c_str()), 5607) << "not levelled";

    // The missing file is included so failure codes and untouched outputs are compared too.
    for (const char* name : {"mosaic.jpg", "a.jpg", "missing.jpg"}) {
        double viaSdk[2] = {-1, -1}, direct[2] = {-1, -1};
        EXPECT_EQ(GetLogoPos_NTSDK(path(name).c_str(), viaSdk), GetLogoPos(path(name).c_str(), direct)) << name;
        EXPECT_EQ(viaSdk[0], direct[0]) << name;
        EXPECT_EQ(viaSdk[1], direct[1]) << name;
        for (double limit : {3.0, 20.0, -20.0})
            EXPECT_EQ(GetImgGyroCorrectState_NTSDK(path(name).c_str(), limit),
                      GetImgGyroCorrectState(path(name).c_str(), limit))
                << name << " " << limit;
    }
    // a.jpg was levelled above, so its state is 1; a missing file gives -1.
    EXPECT_EQ(GetImgGyroCorrectState_NTSDK(path("a.jpg").c_str(), 3.0), 1);
    EXPECT_EQ(GetImgGyroCorrectState_NTSDK(path("missing.jpg").c_str(), 3.0), -1);
    EXPECT_EQ(GyroCorrect_NTSDK(path("missing.jpg").c_str(), path("e.jpg").c_str(), 3.0), 5606);
}

TEST(SdkQueries, ChartFolderRescaledLikeTheRescaler) {
    pwtest::TempDir src, viaSdk, direct;
    smallRig(4).writeChartFolder(src.folder());
    ASSERT_EQ(
        UseOriginImgPj_2k(src.folder().c_str(), viaSdk.folder().c_str(), 128),
        cppInterface::SuoFang_2D_StitchChart_OUTPUTResolution(src.folder().c_str(), direct.folder().c_str(), 128));
    // Every file the rescaler wrote must exist byte-equal in the export's folder.
    for (const auto& entry : std::filesystem::directory_iterator(direct.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(pwtest::readFileBytes(viaSdk.file(name)), pwtest::readFileBytes(direct.file(name))) << name;
    }
    pwtest::TempDir empty, out;
    // An empty chart folder must fail with the same code from both.
    EXPECT_EQ(UseOriginImgPj_2k(empty.folder().c_str(), out.folder().c_str(), 128),
              cppInterface::SuoFang_2D_StitchChart_OUTPUTResolution(empty.folder().c_str(), out.folder().c_str(), 128));
}

TEST(SdkQueries, SphereStitchCodesPassThrough) {
    pwtest::TempDir calib, pictures;
    std::string in = calib.folder(), out = pictures.folder();
    // A null first argument gives kSixLensMaskMissing, even when the calibration folder is null as
    // well.
    EXPECT_EQ(OptimalSphere_NTSDK(nullptr, in.data(), out.data(), 800, false), kSixLensMaskMissing);
    EXPECT_EQ(OptimalSphere_NTSDK(nullptr, nullptr, out.data(), 800, false), kSixLensMaskMissing);
}

}  // namespace
