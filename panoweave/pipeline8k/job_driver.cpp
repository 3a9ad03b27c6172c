#include "pipeline8k/job_driver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "blending/flow_api.h"
#include "imagecore/sphere_remap.h"
#include "metadata/mergetrailer.h"
#include "metadata/work_paths.h"
#include "photometric/tone_curves.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/work_files.h"
#include "tables/calibration_r.h"

std::atomic<bool> G_isAppUseMultiBand_w9k{true};
std::atomic<bool> G_isSaveJPGMiddle{false};
std::atomic<ParvexPrintFn> gPrint_w9k{nullptr};
std::atomic<StitchProgressFn> ghdr20_SAMLLMEMfnStitchProgressw9k_{nullptr};

namespace {

constexpr int kVignettingWay = kVignettingV4;

const std::string kFourPhotoNames[kStitchLensCount] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};
const std::string kExposureSetNames[3][kStitchLensCount] = {
    {"0_0.jpg", "1_0.jpg", "2_0.jpg", "3_0.jpg"},
    {"0_1.jpg", "1_1.jpg", "2_1.jpg", "3_1.jpg"},
    {"0_2.jpg", "1_2.jpg", "2_2.jpg", "3_2.jpg"},
};

void reportStage(int offset, int span, int percent) {
    const StitchProgressFn progress = ghdr20_SAMLLMEMfnStitchProgressw9k_.load();
    if (progress != nullptr) progress(offset + percent * span / 100);
}

int writeMosaic(const char* folder, const cv::Mat& panorama) {
    char path[kWorkPathSize];
    if (!pw_formatPath(path, sizeof(path), "%smosaic.jpg", folder) || !writePictureFile(path, panorama))
        return PARVEX_PICTURE_WRITE;
    return PARVEX_OK;
}

// Levelling on request; the drivers do not look at its result.
void levelOnRequest(int levelling, cv::Mat& panorama, const LensPositions positions) {
    if (levelling == 1)
        AntiShake_Tan(panorama.data, static_cast<int>(panorama.step), panorama.cols, panorama.rows, positions);
}

// One exposure set of an HDR shot.
struct ExposureSetStep {
    int set;                  // exposure index of the lens-picture names
    FlowMode flowMode;        // the first set computes and saves the seam flow, later sets reuse it
    bool multibandSetting;    // multiband from the setting, or off
    StitchProgressFn mapper;  // the stage's share of the caller's scale
};

struct HdrPlan {
    std::vector<ExposureSetStep> sets;
    StitchProgressFn fusionMapper;
    void (*deletePictures)(const char* folder);
};

// Drops the remap map cached by the first exposure set whenever the HDR
// stitch ends, so a failed set does not keep it until the next shot.
struct CachedRemapRelease {
    ~CachedRemapRelease() { SF_openFisheyeC_Non180_Forremap_ZY(); }
};

int stitchExposureSets(const HdrPlan& plan, const char* folder, int levelling, int hdrMode, int fusionOption,
                       StitchProgressFn progress) {
    ghdr20_SAMLLMEMfnStitchProgressw9k_.store(progress);
    std::vector<cv::Mat> pictures(plan.sets.size());
    LensPositions positions{};
    {
        CachedRemapRelease release;
        for (size_t i = 0; i < plan.sets.size(); ++i) {
            const ExposureSetStep& step = plan.sets[i];
            const bool multiband = step.multibandSetting && G_isAppUseMultiBand_w9k.load();
            const int result = server_make_caliHandle(pictures[i], step.flowMode, kExposureSetNames[step.set], folder,
                                                      positions, step.mapper, multiband, kVignettingWay);
            if (result != kStitchOk) return result;
            if (i == 0) UpdateEulerVectInfo_w9k(positions);
        }
    }
    plan.deletePictures(folder);
    const float exposureTime = getExpoTimeAnyScene_w9k();
    const int variant = IsChinaCamera_w9k() ? kFusionPlainVariant : kFusionColourVariant;
    cv::Mat fused;
    const int frameCount = static_cast<int>(pictures.size());
    const int result =
        anysecne_all(pictures, fused, fusionOption, plan.fusionMapper, exposureTime, variant, frameCount, hdrMode);
    if (result != 0) return result;
    pictures.clear();
    levelOnRequest(levelling, fused, positions);
    return writeMosaic(folder, fused);
}

// The stitch chosen by photo count and HDR mode, and the lens pictures it
// removes afterwards.
int stitchByPhotoCount(const char* folder, int photoCount, int hdrMode, int fusionOption, StitchProgressFn progress,
                       int levelling) {
    int result;
    switch (photoCount) {
        case 4:
            result = StitchAPic_LDR_w9k(kFourPhotoNames, folder, levelling, progress);
            Delete4Imgs(folder);
            return result;
        case 8:
            if (hdrMode == 3 || hdrMode == 4) {
                result = StitchAPic_hdr20_w9k_2_IMAGE(folder, levelling, hdrMode, fusionOption, progress);
                if (result == PARVEX_CANCELLED) Delete8Imgs(folder);
                return result;
            }
            result = StitchAPic_LDR_w9k(kExposureSetNames[1], folder, levelling, progress);
            Delete8Imgs(folder);
            return result;
        case 12:
            result = StitchAPic_hdr20_w9k_3_IMAGE(folder, levelling, hdrMode, fusionOption, progress);
            if (result == PARVEX_CANCELLED) Delete12Imgs(folder);
            return result;
        default:
            return PARVEX_PHOTO_COUNT;
    }
}

void writeLittleChart(const char* folder, const tagMarkerNote* record) {
    const MakerBlock& chart = record->littleChart;
    char path[kWorkPathSize];
    if (chart.data == nullptr || chart.size == 0 || !pw_formatPath(path, sizeof(path), "%slittleChart.vm", folder))
        return;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return;
    std::fwrite(chart.data, 1, chart.size, f);
    std::fclose(f);
}

}  // namespace

void w9k_setjindu_hdr20_0(int percent) { reportStage(0, 50, percent); }
void w9k_setjindu_hdr20_1(int percent) { reportStage(50, 20, percent); }
void w9k_setjinduStitchAPic_hdr20_SAMLLMEM_2(int percent) { reportStage(70, 30, percent); }
void w9k_setjindu_hdr20_0_3_IMAGE(int percent) { reportStage(0, 30, percent); }
void w9k_setjindu_hdr20_1_3_IMAGE(int percent) { reportStage(30, 20, percent); }
void w9k_setjindu_hdr20_2_3_IMAGE(int percent) { reportStage(50, 20, percent); }
void w9k_setjindu_hdr20_rh_3_IMAGE(int percent) { reportStage(70, 30, percent); }

int FenJie1to4(const char* folder, int* photoCount, int* hdrMode, int* fusionOption, LensPositions positions) {
    // The split wants the folder without its separator and puts it back.
    char parent[kWorkPathSize];
    if (!pw_formatPath(parent, sizeof(parent), "%s", folder) || parent[0] == '\0') return PARVEX_SPLIT_FAILED;
    parent[std::strlen(parent) - 1] = '\0';
    vmFreeMakerNoteParam_w9k();
    if (ParsePhoto(parent, "HE.jpg", &g_pMarkerNote, photoCount) != 0) return PARVEX_SPLIT_FAILED;
    *hdrMode = 0;
    *fusionOption = 0;
    if (g_pMarkerNote != nullptr) {
        writeLittleChart(folder, g_pMarkerNote);
        *hdrMode = static_cast<int>(g_pMarkerNote->exposureMode);
        *fusionOption = static_cast<int>(g_pMarkerNote->fusionOption);
        UpdateEulerVectInfo_w9k(positions);
    }
    return PARVEX_OK;
}

int release_littlec_w9k(const char* folder) { return cppInterface::ShiFangXiaoBiaoGe(folder, true, kStitchLensCount); }

int StitchAPic_LDR_w9k(const std::string names[kStitchLensCount], const char* folder, int levelling,
                       StitchProgressFn progress) {
    cv::Mat panorama;
    LensPositions positions{};
    const int result = server_make_caliHandle(panorama, FLOW_COMPUTE, names, folder, positions, progress,
                                              G_isAppUseMultiBand_w9k.load(), kVignettingWay);
    if (result != kStitchOk) return result;
    HouQiProcess_LC200(panorama.data, static_cast<int>(panorama.step), panorama.cols, panorama.rows);
    UpdateEulerVectInfo_w9k(positions);
    levelOnRequest(levelling, panorama, positions);
    return writeMosaic(folder, panorama);
}

int StitchAPic_hdr20_w9k_2_IMAGE(const char* folder, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress) {
    static const HdrPlan kPlan{
        {{1, FLOW_COMPUTE_AND_SAVE, true, w9k_setjindu_hdr20_0}, {0, FLOW_READ_SAVED, false, w9k_setjindu_hdr20_1}},
        w9k_setjinduStitchAPic_hdr20_SAMLLMEM_2,
        Delete8Imgs};
    return stitchExposureSets(kPlan, folder, levelling, hdrMode, fusionOption, progress);
}

int StitchAPic_hdr20_w9k_3_IMAGE(const char* folder, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress) {
    static const HdrPlan kPlan{{{1, FLOW_COMPUTE_AND_SAVE, true, w9k_setjindu_hdr20_0_3_IMAGE},
                                {0, FLOW_READ_SAVED, false, w9k_setjindu_hdr20_1_3_IMAGE},
                                {2, FLOW_READ_SAVED, true, w9k_setjindu_hdr20_2_3_IMAGE}},
                               w9k_setjindu_hdr20_rh_3_IMAGE,
                               Delete12Imgs};
    return stitchExposureSets(kPlan, folder, levelling, hdrMode, fusionOption, progress);
}

int Server_run_8k(const char* folder, StitchProgressFn progress, int levelling) {
    static bool binitw9k = false;
    if (!binitw9k) {
        GetsdkVersion_NTSDK(nullptr);
        binitw9k = true;
    }
    g_ExitMosaic_w9k.store(0);
    LensPositions positions{};
    int photoCount = -1, hdrMode = 0, fusionOption = 0;
    if (FenJie1to4(folder, &photoCount, &hdrMode, &fusionOption, positions) != PARVEX_OK) {
        vmFreeMakerNoteParam_w9k();
        ReleaseGL_resources(folder);
        return PARVEX_SPLIT_FAILED;
    }
    int result = release_littlec_w9k(folder);
    if (result != 0) {
        vmFreeMakerNoteParam_w9k();
        return result;
    }
    result = stitchByPhotoCount(folder, photoCount, hdrMode, fusionOption, progress, levelling);
    delete_xiao_chart_6(folder);
    if (result == PARVEX_OK) result = MosaicPostProcessExifInfo_he(folder, kMosaicWidth, kMosaicHeight);
    vmFreeMakerNoteParam_w9k();
    ReleaseGL_resources(folder);
    return result;
}

int runJobGuarded(const char* folder, const std::function<int()>& body) noexcept {
    try {
        return body();
    } catch (...) {
        vmFreeMakerNoteParam_w9k();
        try {
            ReleaseGL_resources(folder);
            SF_openFisheyeC_Non180_Forremap_ZY();
        } catch (...) {
        }
        return PARVEX_INTERNAL;
    }
}
