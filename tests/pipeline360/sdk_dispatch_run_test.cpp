// Whole dispatches of the older SDK on built camera files: the synthetic
// four-lens rig with its zenith gives the chart folder, and its lens
// pictures, packed by the camera-file builder with the firmware, Wi-Fi name,
// exposure mode and fusion option of each case, give "HE.jpg". The roads'
// panoramas are compared with the rig's truth or with the files they were
// fused from; "mosaic.jpg" carries the camera file's EXIF and maker note.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metadata/makernote.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/sdk_dispatch.h"
#include "tests/pipeline360/four_picture_rig.h"
#include "testsupport/command_run.h"

namespace {

namespace fs = std::filesystem;

// Exposure gains of the two- and three-exposure shots: set 0 dark, set 1
// the middle one, set 2 bright.
const std::vector<double> kOneExposure = {1.0};
const std::vector<double> kTwoExposures = {0.55, 1.0};
const std::vector<double> kThreeExposures = {0.55, 1.0, 1.3};

struct CameraCase {
    std::vector<double> gains = kOneExposure;
    std::string firmware = "3.0.1";
    std::string wifi = "PV_4L_0A1B2C";
    uint32_t exposureMode = 0;
    uint32_t fusionOption = 1;
};

// What the progress callback sees, and looks into the work folder at the
// first report of a chosen value or above.
struct ProgressLook {
    int at;
    std::function<void()> look;
    bool done = false;
};
struct ProgressWatch {
    std::vector<int> log;
    std::vector<ProgressLook> looks;
};
ProgressWatch& watch() {
    static ProgressWatch w;
    return w;
}
void watchProgress(int value) {
    ProgressWatch& w = watch();
    w.log.push_back(value);
    for (ProgressLook& l : w.looks)
        if (!l.done && value >= l.at) {
            l.done = true;
            l.look();
        }
}

std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) found.push_back(name);
    }
    return found;
}

// One rig for all cases (800 x 400 panorama); its handle is opened per case
// and every case has a work folder of its own.
class SdkDispatchOnRig : public OnSharedRig {
protected:
    void SetUp() override {
        watch() = ProgressWatch();
        ghdr20_SAMLLMEMfnStitchProgress.store(nullptr);
        ASSERT_EQ(InitStitch_NTSDK(rig_->charts.folder().c_str()), 0);
    }
    void TearDown() override {
        ReleaseStitch_NTSDK();
        ghdr20_SAMLLMEMfnStitchProgress.store(nullptr);
        SetHDRWay_for_8pics('0');
    }

    void writeCameraFile(const CameraCase& c) {
        pwtest::CameraFileSpec spec = pwtest::rigCameraFileSpec(rig_->rig, c.gains);
        spec.maker.firmwareVersion = c.firmware;
        spec.maker.wifiName = c.wifi;
        spec.maker.exposureMode = c.exposureMode;
        spec.maker.fusionOption = c.fusionOption;
        pwtest::writeCameraFile(spec, work_.file("HE.jpg"));
    }
    int dispatch(int postProcess = 0) {
        std::string dir = work_.folder(), cali = rig_->charts.folder();
        return StitchAPic_All_NTSDK(watchProgress, dir.data(), cali.data(), 1, 0, 0, nullptr, 0, postProcess);
    }
    cv::Mat mosaic() const { return cv::imread(work_.file("mosaic.jpg")); }
    // The work folder holds the camera file, the panorama and the split's
    // chart and thumbnail files (the caller's to clear), and the dispatch
    // released what it held.
    void expectOnlyCameraFileAndMosaicLeft() const {
        EXPECT_EQ(work_.fileNames(),
                  (std::vector<std::string>{"HE.jpg", "MergeThumb.vm", "littleChart.vm", "mosaic.jpg"}));
        EXPECT_EQ(g_pMarkerNote, nullptr);
    }

    pwtest::TempDir work_;
};

// The EXIF and maker note of a file as exiftool reads them. The maker
// note's offsets count from the note's own start; exiftool reads an unknown
// maker's note 4 bytes off that base unless told (-F-4).
std::map<std::string, std::string> exifAndMakerNote(const std::string& file) {
    return pwtest::exifTags(file, {"-F-4", "-n", "-u", "-U", "-EXIF:all", "-MakerUnknown:all"});
}

// "mosaic.jpg" carries the EXIF and the maker note of "HE.jpg" as exiftool
// reads them. The panorama's own: the software texts (IFD0 Software, maker
// tag 5) and the attitude of the lens the camera flagged (maker tags 33-36:
// its Euler angles, rotation order, centre and attitude data).
void expectCameraFileMetadata(const std::string& cameraFile, const std::string& mosaicFile) {
    if (!pwtest::exiftoolFound()) GTEST_SKIP() << "exiftool is not installed";
    std::map<std::string, std::string> camera = exifAndMakerNote(cameraFile), mosaic = exifAndMakerNote(mosaicFile);
    EXPECT_EQ(camera["Unknown_0x0027"], "80 86 95 52 76 95 48 65 49 66 50 67 0") << "the Wi-Fi name PV_4L_0A1B2C";
    EXPECT_EQ(camera["Make"], "Parvex");
    for (const char* own :
         {"Software", "Unknown_0x0005", "Unknown_0x0021", "Unknown_0x0022", "Unknown_0x0023", "Unknown_0x0024"}) {
        EXPECT_GT(mosaic.count(own), 0u) << own;
        camera.erase(own);
        mosaic.erase(own);
    }
    for (const auto& [tag, value] : camera) EXPECT_EQ(mosaic[tag], value) << tag;
}

// The whole dispatches (left out of the sanitizer build).
class SdkDispatchRun : public SdkDispatchOnRig {};

TEST_F(SdkDispatchRun, FourPicturesRunTheFourPictureRoadAndDeleteThePictures) {
    writeCameraFile(CameraCase());
    ASSERT_EQ(dispatch(), 0);
    const cv::Mat pano = mosaic();
    EXPECT_EQ(pano.size(), cv::Size(g_native_ifa.panoWidth, g_native_ifa.panoHeight));
    expectTruthTurnedToTheFront(*rig_, pano, 30.0, 33.0);
    expectOnlyCameraFileAndMosaicLeft();
    EXPECT_EQ(watch().log.back(), 100);
    expectCameraFileMetadata(work_.file("HE.jpg"), work_.file("mosaic.jpg"));
}

TEST_F(SdkDispatchRun, TheCameraFileBesideLoosePicturesTakesTheMergedFileRoad) {
    // Loose pictures of another size: the loose-picture road could not
    // stitch them on this rig.
    for (int lens = 0; lens < 4; ++lens)
        pwtest::writeFileBytes(work_.file(std::to_string(lens) + ".jpg"),
                               pwtest::encodeJpeg(pwtest::patternPicture(lens, 64, 48)));
    writeCameraFile(CameraCase());
    ASSERT_EQ(dispatch(), 0);
    EXPECT_STREQ(g_WifiName, "PV_4L_0A1B2C");
    EXPECT_EQ(g_camera_firmware, '3');
    expectTruthTurnedToTheFront(*rig_, mosaic(), 30.0, 33.0);
    expectOnlyCameraFileAndMosaicLeft();
}

struct LoosePictureRoad {
    char firmware;
    bool toBuffer;
};

// Single-exposure loose pictures: firmware '3' and '4' take the four-picture
// road, which always writes "mosaic.jpg" and leaves a given buffer alone;
// other firmware the buffer road, which fills the buffer instead.
TEST_F(SdkDispatchRun, LoosePicturesOfFirmwareThreeAndFourAlwaysGoToTheMosaicFile) {
    const LoosePictureRoad cases[] = {{'2', true}, {'3', false}, {'4', false}};
    for (const LoosePictureRoad& c : cases) {
        SCOPED_TRACE(std::string("firmware ") + c.firmware);
        pwtest::writeStoredLensPictures(rig_->rig, work_.folder(), kLensNames);
        SetHDRWay_for_8pics(c.firmware);
        unsigned char* buffer = nullptr;
        std::string dir = work_.folder(), cali = rig_->charts.folder();
        ASSERT_EQ(StitchAPic_All_NTSDK_Must4Pics(nullptr, dir.data(), cali.data(), 1, 0, 0, &buffer, 0, 0), 0);
        EXPECT_EQ(buffer != nullptr, c.toBuffer);
        EXPECT_EQ(pwtest::pathExists(work_.file("mosaic.jpg")), !c.toBuffer);
        if (!c.toBuffer) expectTruthTurnedToTheFront(*rig_, mosaic(), 30.0, 33.0);
        free(buffer);
        fs::remove_all(work_.path());
        fs::create_directories(work_.path());
    }
}

struct EightPictureCase {
    const char* name;
    uint32_t exposureMode;
    int postProcess;
    bool hdrRoad;
};

TEST_F(SdkDispatchRun, EightPicturesTakeTheHdrRoadInExposureModes3And4Only) {
    const EightPictureCase cases[] = {
        {"mode 4, no post-processing", 4, 0, true},
        {"mode 0, post-processing", 0, 1, false},
    };
    for (const EightPictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        CameraCase camera;
        camera.gains = kTwoExposures;
        camera.exposureMode = c.exposureMode;
        writeCameraFile(camera);
        ghdr20_SAMLLMEMfnStitchProgress.store(nullptr);
        ASSERT_EQ(dispatch(c.postProcess), 0);
        // Only the HDR stitches store the caller's callback.
        EXPECT_EQ(ghdr20_SAMLLMEMfnStitchProgress.load() == watchProgress, c.hdrRoad);
        expectTruthTurnedToTheFront(*rig_, mosaic(), 24.0, 26.0);
        // The single-exposure road stitches set 1, the truth's exposure (set 0 is at 0.55).
        if (!c.hdrRoad) EXPECT_NEAR(cv::mean(grey(mosaic()))[0] / cv::mean(grey(rig_->rig.panorama))[0], 1.0, 0.15);
        expectOnlyCameraFileAndMosaicLeft();
        fs::remove_all(work_.path());
        fs::create_directories(work_.path());
    }
}

TEST_F(SdkDispatchRun, FirmwareThreeSavesTheFlowsInPassOneAndReusesThemInPassTwo) {
    CameraCase camera;
    camera.gains = kTwoExposures;
    camera.exposureMode = 3;
    writeCameraFile(camera);
    // Between the passes: the first panorama parked and the seam flows of
    // the first set saved. At the fusion: the same flows, unchanged by the
    // second pass, which read them.
    std::vector<std::string> flowsBetween, parkedBetween;
    std::vector<pwtest::Bytes> flowBytesBetween;
    bool sameFlowsAtFusion = false;
    const auto flowBytes = [&] {
        std::vector<pwtest::Bytes> bytes;
        for (const std::string& name : filesStartingWith(work_.folder(), "FLOWTEMP"))
            bytes.push_back(pwtest::readFileBytes(work_.file(name)));
        return bytes;
    };
    watch().looks = {{51,
                      [&] {
                          flowsBetween = filesStartingWith(work_.folder(), "FLOWTEMP");
                          parkedBetween = filesStartingWith(work_.folder(), "hdr20_pano_img");
                          flowBytesBetween = flowBytes();
                      }},
                     {70, [&] { sameFlowsAtFusion = flowBytes() == flowBytesBetween; }}};
    ASSERT_EQ(dispatch(), 0);
    EXPECT_EQ(flowsBetween.size(), 6u);
    EXPECT_EQ(parkedBetween, std::vector<std::string>{"hdr20_pano_img0.data"});
    EXPECT_TRUE(sameFlowsAtFusion);
    const std::vector<int>& log = watch().log;
    EXPECT_TRUE(std::is_sorted(log.begin(), log.end()));
    EXPECT_EQ(log.back(), 100);
    expectTruthTurnedToTheFront(*rig_, mosaic(), 24.0, 26.0);
    expectOnlyCameraFileAndMosaicLeft();
    expectCameraFileMetadata(work_.file("HE.jpg"), work_.file("mosaic.jpg"));
}

TEST_F(SdkDispatchRun, FirmwareTwoWritesBothPanoramaFilesBeforeFusingThemWithHdr21) {
    CameraCase camera;
    camera.gains = kTwoExposures;
    camera.firmware = "2.1.7";
    camera.exposureMode = 3;
    writeCameraFile(camera);
    // At the start of the fusion: both parked panoramas, copied aside.
    pwtest::TempDir aside;
    std::vector<std::string> parked;
    watch().looks = {{71, [&] {
                          parked = filesStartingWith(work_.folder(), "hdr20_pano_img");
                          for (const std::string& name : parked) fs::copy_file(work_.file(name), aside.file(name));
                      }}};
    ASSERT_EQ(dispatch(), 0);
    std::sort(parked.begin(), parked.end());
    ASSERT_EQ(parked, (std::vector<std::string>{"hdr20_pano_img0.data", "hdr20_pano_img1.data"}));
    const int width = g_native_ifa.panoWidth, height = g_native_ifa.panoHeight;
    for (const std::string& name : parked)
        EXPECT_EQ(fs::file_size(aside.file(name)), static_cast<uintmax_t>(width) * height * 3) << name;
    expectOnlyCameraFileAndMosaicLeft();

    // The panorama is hdr21's fusion of the two files (as far as JPEG keeps it).
    char paths[2][512];
    snprintf(paths[0], sizeof paths[0], "%s", aside.file(parked[0]).c_str());
    snprintf(paths[1], sizeof paths[1], "%s", aside.file(parked[1]).c_str());
    cv::Mat fused;
    ASSERT_EQ(hdr21(paths, &fused, camera.fusionOption, nullptr, width, height), 0);
    const cv::Mat pano = mosaic();
    ASSERT_EQ(pano.size(), fused.size());
    EXPECT_LT(cv::norm(pano, fused, cv::NORM_L1) / (pano.total() * 3), 2.0);
}

TEST_F(SdkDispatchRun, TwelvePicturesFromABrandCameraRunTheThreeExposureStitch) {
    CameraCase camera;
    camera.gains = kThreeExposures;
    camera.exposureMode = 4;  // the fusion mode of three exposures
    writeCameraFile(camera);
    ASSERT_EQ(dispatch(), 0);
    EXPECT_EQ(ghdr20_SAMLLMEMfnStitchProgress.load(), watchProgress);
    // Each set and the fusion in its own range of the caller's progress.
    const std::vector<int>& log = watch().log;
    EXPECT_TRUE(std::is_sorted(log.begin(), log.end()));
    for (int stageEnd : {30, 50, 70, 100})
        EXPECT_NE(std::find(log.begin(), log.end(), stageEnd), log.end()) << stageEnd;
    expectTruthTurnedToTheFront(*rig_, mosaic(), 24.0, 26.0);
    expectOnlyCameraFileAndMosaicLeft();
}

// After a dispatch that freed its maker note, a direct HDR stitch decides
// its fusion variant by the Wi-Fi name: the name must still be the
// camera's (this case runs in the sanitizer build too).
class SdkDispatchWifiName : public SdkDispatchOnRig {};

TEST_F(SdkDispatchWifiName, ADirectHdrStitchAfterADispatchReadsTheCamerasWifiName) {
    CameraCase camera;
    camera.gains = kThreeExposures;
    camera.wifi = "QZB_0A1B2C";
    writeCameraFile(camera);
    ASSERT_EQ(dispatch(), -6);  // twelve pictures of a brand-less camera: split, not stitched
    ASSERT_EQ(g_pMarkerNote, nullptr);
    std::string dir = work_.folder(), cali = rig_->charts.folder();
    ASSERT_EQ(StitchAPic_hdr20_2_IMAGE(nullptr, dir.data(), cali.data(), 0, 0, 0, 3, 1), 0);
    EXPECT_STREQ(g_WifiName, "QZB_0A1B2C");
    EXPECT_EQ(mosaic().size(), cv::Size(g_native_ifa.panoWidth, g_native_ifa.panoHeight));
    EXPECT_TRUE(filesStartingWith(work_.folder(), "hdr20_pano_img").empty());
}

}  // namespace
