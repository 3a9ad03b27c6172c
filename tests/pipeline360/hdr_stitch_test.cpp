// The two-exposure HDR stitch called directly on the synthetic four-lens rig
// with its zenith: the second pass takes the seam flows the first pass saved
// (a flow planted between the passes shows in the seams of the result), and
// the finished panorama is levelled from the maker note's attitude only on
// firmware '3' with the levelling switch at 1.
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "blending/flow_api.h"
#include "metadata/makernote.h"
#include "metadata/work_folder.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/sdk_dispatch.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/job_driver.h"
#include "tests/pipeline360/four_picture_rig.h"
#include "testsupport/camera_file_builder.h"

namespace {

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

struct LevellingCase {
    const char* name;
    char firmware;
    int levelGyro;
    bool makerNote;
    bool levelled;
};

// A camera file whose maker note holds a tilt well past the levelling limit
// and no levelling yet: split into the eight lens pictures with its maker
// note loaded, then stitched directly.
TEST_F(HdrStitchRun, LevelsOnlyOnFirmwareThreeWithTheSwitchAtOneAndAMakerNote) {
    const LevellingCase cases[] = {
        {"firmware 3, switch 1", '3', 1, true, true},
        {"firmware 3, switch 0", '3', 0, true, false},
        {"firmware 3, switch 2", '3', 2, true, false},
        {"firmware 2, switch 1", '2', 1, true, false},
        {"firmware 3, switch 1, no maker note", '3', 1, false, false},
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

        ASSERT_EQ(stitch(c.firmware, c.levelGyro), 0);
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

}  // namespace
