// The two-exposure HDR stitch called directly on the synthetic four-lens rig
// with its zenith: the second pass takes the seam flows the first pass saved
// (a flow planted between the passes shows in the seams of the result), and
// the finished panorama is levelled from the maker note's attitude only on
// firmware '3' with the levelling switch at 1, and the panoramas are fused
// by the generation and variant the firmware and Wi-Fi name call for.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "blending/flow_api.h"
#include "metadata/makernote.h"
#include "metadata/work_folder.h"
#include "photometric/VM_HDR_V20.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/sdk_dispatch.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/job_driver.h"
#include "tests/pipeline360/four_picture_rig.h"
#include "testsupport/picture_difference.h"
#include "testsupport/camera_file_builder.h"

namespace {

using pwtest::meanDifference;

namespace fs = std::filesystem;

// The first progress report at or above a value runs a look into the work
// folder: the first pass has finished and the second has not started.
struct BetweenPasses {
    int at = 50;
    std::function<void()> look;
    bool done = false;
};
BetweenPasses& betweenPasses() {
    static BetweenPasses b;
    return b;
}
void runLookBetweenPasses(int value) {
    BetweenPasses& b = betweenPasses();
    if (b.done || value < b.at) return;
    b.done = true;
    if (b.look) b.look();
}

std::vector<std::string> storedFlowFiles(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("FLOWTEMP_", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
}

// Overwrites a stored flow field (float x, y pairs) with one displacement of
// `columns` everywhere, keeping its length.
void plantFlow(const std::string& path, float columns) {
    const uintmax_t bytes = fs::file_size(path);
    std::vector<float> field(bytes / sizeof(float), 0.0f);
    for (size_t i = 0; i < field.size(); i += 2) field[i] = columns;
    pwtest::writeFileBytes(path, pwtest::Bytes(reinterpret_cast<const unsigned char*>(field.data()),
                                               reinterpret_cast<const unsigned char*>(field.data()) + bytes));
}

// The column shift of a panorama against the truth (output column q shows
// truth column q + shift), found by phase correlation.
int shiftAgainstTruth(const cv::Mat& truth, const cv::Mat& out) {
    const cv::Point2d found = cv::phaseCorrelate(grey(truth), grey(out));
    const int width = out.cols;
    return (static_cast<int>(std::lround(-found.x)) % width + width) % width;
}

class HdrStitchOnRig : public OnSharedRig {
protected:
    void SetUp() override {
        betweenPasses() = BetweenPasses();
        ASSERT_EQ(InitStitch_NTSDK(rig_->charts.folder().c_str()), 0);
    }
    void TearDown() override {
        g_WifiName = "QZB";
        ReleaseStitch_NTSDK();
        vmFreeMakerNoteParam_w9k();
        ghdr20_SAMLLMEMfnStitchProgress.store(nullptr);
        SetHDRWay_for_8pics('0');
    }

    // The two-exposure stitch, or the three-exposure one.
    int stitch(char firmware, int levelGyro, int exposures = 2) {
        SetHDRWay_for_8pics(firmware);
        std::string dir = work_.folder(), cali = rig_->charts.folder();
        if (exposures == 3)
            return StitchAPic_anyscene_3_IMAGE(runLookBetweenPasses, dir.data(), cali.data(), 0, levelGyro, 0, 4, 1);
        return StitchAPic_hdr20_2_IMAGE(runLookBetweenPasses, dir.data(), cali.data(), 0, levelGyro, 0, 3, 1);
    }
    cv::Mat mosaic() const { return cv::imread(work_.file("mosaic.jpg")); }

    // PSNR against the truth (after a colour look-up) of the rows below the
    // cap: around the vertical seams (within halfBand columns) and away from
    // them.
    void seamAndAwayPsnr(const cv::Mat& out, int halfBand, double& seams, double& away) const {
        const pwtest::SyntheticRig& r = rig_->rig;
        const cv::Mat undone = turnedRight(out, shiftAgainstTruth(r.panorama, out));
        const PolarSeamGeometry cap = polarSeamGeometry(rig_->zenith.head.mapHeight, rig_->zenith.head.span2);
        const cv::Range rows(cap.top + cap.band + 2 * cap.overlap, out.rows);
        cv::Mat nearSeam(out.cols, 1, CV_8U, cv::Scalar(0));
        for (size_t j = 0; j < r.head.seams.size(); ++j) {
            const int column = r.panoramaColumn(static_cast<int>(j), r.head.seams[j].seamA);
            for (int c = column - halfBand; c < column + halfBand; ++c)
                nearSeam.at<uchar>((c + out.cols) % out.cols) = 1;
        }
        std::vector<cv::Mat> seamColumns, awayColumns;
        for (int c = 0; c < out.cols; ++c) {
            (nearSeam.at<uchar>(c) ? seamColumns : awayColumns).push_back(undone.col(c).rowRange(rows));
            (nearSeam.at<uchar>(c) ? seamColumns : awayColumns).push_back(r.panorama.col(c).rowRange(rows));
        }
        const auto psnrOf = [](const std::vector<cv::Mat>& pairs) {
            std::vector<cv::Mat> picture, truth;
            for (size_t i = 0; i < pairs.size(); i += 2) {
                picture.push_back(pairs[i]);
                truth.push_back(pairs[i + 1]);
            }
            cv::Mat p, t;
            cv::hconcat(picture, p);
            cv::hconcat(truth, t);
            return pwtest::psnrAfterColourLookUp(p, t);
        };
        seams = psnrOf(seamColumns);
        away = psnrOf(awayColumns);
    }

    pwtest::TempDir work_;
};

// The whole stitches (left out of the sanitizer build).
class HdrStitchRun : public HdrStitchOnRig {};

struct FlowReuseCase {
    const char* name;
    char firmware;
    std::vector<double> gains;  // per exposure set
    int plantAt;                // progress at which the flows are planted
    size_t flowFiles;           // seam flows the first pass saves
};

// All sets show the same lens pictures, so a flow the second pass computed
// afresh would join its seams as cleanly as the first pass did. A flow of
// 60 columns planted in the saved files between the first two passes must
// show: the columns around the seams lose their agreement with the truth,
// the others keep it. (The fusion of three equal sets follows the second
// set, so what the third pass's seams take stays out of sight here.)
TEST_F(HdrStitchRun, TheSecondPassWarpsItsSeamsWithTheFlowsTheFirstPassSaved) {
    const FlowReuseCase cases[] = {
        {"two exposures, four-picture road", '3', {1.0, 1.0}, 50, 6},
        {"two exposures, buffer road", '2', {1.0, 1.0}, 50, 6},
        {"three exposures", '3', {1.0, 1.0, 1.0}, 30, 6},
    };
    for (const FlowReuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t e = 0; e < c.gains.size(); ++e) {
            pwtest::SyntheticRig exposed = rig_->rig;
            for (cv::Mat& picture : exposed.lensPictures) picture = picture * c.gains[e];
            const std::string set = "_" + std::to_string(e) + ".jpg";
            pwtest::writeStoredLensPictures(exposed, work_.folder(), {"0" + set, "1" + set, "2" + set, "3" + set});
        }
        size_t planted = 0;
        betweenPasses() = BetweenPasses();
        betweenPasses().at = c.plantAt;
        betweenPasses().look = [&] {
            for (const std::string& path : storedFlowFiles(work_.folder())) {
                plantFlow(path, 60.0f);
                ++planted;
            }
        };
        ASSERT_EQ(stitch(c.firmware, 0, static_cast<int>(c.gains.size())), 0);
        EXPECT_EQ(planted, c.flowFiles);
        double seams = 0, away = 0;
        seamAndAwayPsnr(mosaic(), 10, seams, away);
        EXPECT_GT(away, 24.0);
        EXPECT_LT(seams, away - 1.5) << "seams " << seams << " dB, elsewhere " << away << " dB";
        fs::remove_all(work_.path());
        fs::create_directories(work_.path());
        ReleaseGL_resources(nullptr);
    }
}

char kSetOne[][8] = {"0_1.jpg", "1_1.jpg", "2_1.jpg", "3_1.jpg"};

// The HDR stitch, or one set through the four-picture or the buffer road.
enum class LevellingRoad { kHdr, kFourPictureSet, kBufferSet };

struct LevellingCase {
    const char* name;
    char firmware;
    int levelGyro;
    bool makerNote;
    bool levelled;
    LevellingRoad road = LevellingRoad::kHdr;
};

// A camera file whose maker note holds a tilt well past the levelling limit
// and no levelling yet: split into the eight lens pictures with its maker
// note loaded, then stitched directly (the HDR stitch, or one set through
// the single-exposure roads).
TEST_F(HdrStitchRun, LevelsOnlyOnFirmwareThreeWithTheSwitchAtOneAndAMakerNote) {
    const LevellingCase cases[] = {
        {"firmware 3, switch 1", '3', 1, true, true},
        {"firmware 3, switch 0", '3', 0, true, false},
        {"firmware 3, switch 2", '3', 2, true, false},
        {"firmware 2, switch 1", '2', 1, true, false},
        {"firmware 3, switch 1, no maker note", '3', 1, false, false},
        {"four-picture road, firmware 3, switch 1", '3', 1, true, true, LevellingRoad::kFourPictureSet},
        {"four-picture road, firmware 4, switch 1", '4', 1, true, false, LevellingRoad::kFourPictureSet},
        {"buffer road, firmware 3, switch 1", '3', 1, true, true, LevellingRoad::kBufferSet},
        {"buffer road, firmware 2, switch 1", '2', 1, true, false, LevellingRoad::kBufferSet},
    };
    for (const LevellingCase& c : cases) {
        SCOPED_TRACE(c.name);
        pwtest::CameraFileSpec spec = pwtest::rigCameraFileSpec(rig_->rig, {0.55, 1.0});
        spec.maker.eulerAngles = {{{0, 1}, {14, 1}, {-11, 1}}};
        spec.maker.gyroCorrectState = 0;
        pwtest::writeCameraFile(spec, work_.file("HE.jpg"));
        unsigned short pos[16][2] = {};
        Get_EVERY90_pos(&g_native_ifa, pos);
        LensPositions lensPos{};
        for (int lens = 0; lens < 4; ++lens) {
            lensPos[lens][0] = pos[lens][0];
            lensPos[lens][1] = pos[lens][1];
        }
        int count = 0, exposureMode = 0, fusionOption = 0;
        ASSERT_EQ(FenJie1to4(WorkFolder(work_.folder().c_str()), &count, &exposureMode, &fusionOption, lensPos), 0);
        ASSERT_EQ(count, 8);
        ASSERT_NE(g_pMarkerNote, nullptr);
        if (!c.makerNote) vmFreeMakerNoteParam_w9k();

        if (c.road == LevellingRoad::kHdr) {
            ASSERT_EQ(stitch(c.firmware, c.levelGyro), 0);
        } else {
            SetHDRWay_for_8pics(c.firmware);
            std::string dir = work_.folder(), cali = rig_->charts.folder();
            char* names[] = {kSetOne[0], kSetOne[1], kSetOne[2], kSetOne[3]};
            ASSERT_EQ(c.road == LevellingRoad::kFourPictureSet
                          ? fast_ldr_smallMemory(nullptr, dir.data(), cali.data(), 0, c.levelGyro, 0, 0, names)
                          : slow_StitchAPic_ldr_NTSDK(nullptr, dir.data(), cali.data(), 0, c.levelGyro, nullptr, 0, 0,
                                                      0, names),
                      0);
        }
        if (c.makerNote) EXPECT_EQ(g_pMarkerNote->gyroCorrectState, c.levelled ? 1 : 0);
        const cv::Mat pano = mosaic();
        ASSERT_EQ(pano.size(), rig_->rig.panorama.size());
        const double psnr = pwtest::psnrAfterColourLookUp(
            turnedRight(pano, shiftAgainstTruth(rig_->rig.panorama, pano)), rig_->rig.panorama);
        if (c.levelled)
            EXPECT_LT(psnr, 16.0);
        else
            EXPECT_GT(psnr, 24.0);
        vmFreeMakerNoteParam_w9k();
        fs::remove_all(work_.path());
        fs::create_directories(work_.path());
        ReleaseGL_resources(nullptr);
    }
}

// Rows of a panorama well below the cap and its seam.
cv::Range rowsBelowTheCap(const StitchRig& r) {
    const PolarSeamGeometry cap = polarSeamGeometry(r.zenith.head.mapHeight, r.zenith.head.span2);
    return cv::Range(cap.top + cap.band + 4 * cap.overlap, r.rig.panorama.rows);
}

struct VariantCase {
    const char* wifi;
    int variant;
};

// Both sets show the same lens pictures, so below the cap (where the two
// passes differ in nothing but the seams' source of flow) the second
// panorama is the first one parked between the passes. The fused panorama
// there is the first generation's fusion of that panorama with itself in
// the variant of the camera: the colour variant for a Wi-Fi name starting
// with 'P', the plain one for others.
TEST_F(HdrStitchRun, TheFourPictureRoadFusesInTheVariantOfTheWifiName) {
    const VariantCase cases[] = {{"PV_4L_0A1B2C", kFusionColourVariant}, {"QZB_0A1B2C", kFusionPlainVariant}};
    const int width = rig_->rig.panorama.cols, height = rig_->rig.panorama.rows;
    for (const VariantCase& c : cases) {
        SCOPED_TRACE(c.wifi);
        for (int e = 0; e < 2; ++e) {
            const std::string set = "_" + std::to_string(e) + ".jpg";
            pwtest::writeStoredLensPictures(rig_->rig, work_.folder(), {"0" + set, "1" + set, "2" + set, "3" + set});
        }
        pwtest::Bytes parked;
        betweenPasses() = BetweenPasses();
        betweenPasses().at = 51;  // the first panorama is parked once its pass has returned
        betweenPasses().look = [&] { parked = pwtest::readFileBytes(work_.file("hdr20_pano_img0.data")); };
        g_WifiName = c.wifi;
        ASSERT_EQ(stitch('3', 0), 0);
        ASSERT_EQ(parked.size(), static_cast<size_t>(width) * height * 3);
        const cv::Mat first = cv::Mat(height, width, CV_8UC3, parked.data()).clone();
        cv::Mat fused[2];
        for (int variant : {kFusionColourVariant, kFusionPlainVariant}) {
            std::vector<cv::Mat> frames = {first.clone(), first.clone()};
            ASSERT_EQ(anysecne_all(frames, fused[variant - 1], 1, nullptr, getExpoTimeAnyScene_w9k(), variant, 2, 3),
                      0);
        }
        const cv::Range rows = rowsBelowTheCap(*rig_);
        const cv::Mat out = mosaic().rowRange(rows);
        const double own = meanDifference(out, fused[c.variant - 1].rowRange(rows));
        const double other = meanDifference(out, fused[2 - c.variant].rowRange(rows));
        EXPECT_LT(own, 3.0) << "other " << other;
        EXPECT_GT(other, 2 * own) << "own " << own << ", other " << other;
        fs::remove_all(work_.path());
        fs::create_directories(work_.path());
        ReleaseGL_resources(nullptr);
    }
}

double meanSaturation(const cv::Mat& bgr) {
    cv::Mat hsv;
    cv::cvtColor(bgr, hsv, cv::COLOR_BGR2HSV);
    return cv::mean(hsv)[1];
}

double detailEnergy(const cv::Mat& bgr) {
    cv::Mat laplacian;
    cv::Laplacian(grey(bgr), laplacian, CV_32F);
    return cv::mean(laplacian.mul(laplacian))[0];
}

// The second-generation fusion of the buffer road: hdr21 gives the plain
// fusion of its two files sharpened and more saturated.
TEST(HdrStitchFusion, Hdr21SharpensAndSaturatesTheFusionOfItsTwoFiles) {
    pwtest::TempDir folder;
    // Hues across the columns, a fine texture in the brightness.
    cv::Mat hsv(96, 160, CV_8UC3), texture(hsv.size(), CV_8U);
    cv::RNG rng(11);
    rng.fill(texture, cv::RNG::UNIFORM, 90, 200);
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 1.0);
    for (int y = 0; y < hsv.rows; ++y)
        for (int x = 0; x < hsv.cols; ++x)
            hsv.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(x * 180 / hsv.cols), 140, texture.at<uchar>(y, x));
    cv::Mat scene;
    cv::cvtColor(hsv, scene, cv::COLOR_HSV2BGR);
    char paths[2][512];
    const double gains[2] = {0.6, 1.3};
    for (int e = 0; e < 2; ++e) {
        const cv::Mat exposed = scene * gains[e];
        snprintf(paths[e], sizeof paths[e], "%s", folder.file("frame" + std::to_string(e) + ".data").c_str());
        pwtest::writeFileBytes(paths[e], pwtest::Bytes(exposed.datastart, exposed.dataend));
    }
    HDRParameters_v20 request;
    request.paths = paths;
    request.mode = 1;
    request.frameSize = scene.size();
    cv::Mat plain, out;
    ASSERT_EQ(HDR_Process_v20(&request, plain, nullptr), 0);
    ASSERT_EQ(hdr21(paths, &out, 1, nullptr, scene.cols, scene.rows), 0);
    ASSERT_EQ(out.size(), scene.size());
    EXPECT_GT(meanSaturation(out), meanSaturation(plain) + 2.0);
    EXPECT_GT(detailEnergy(out), 1.2 * detailEnergy(plain));
}

}  // namespace
