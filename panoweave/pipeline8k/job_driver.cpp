/*
 * Drives one stitch job from the merged camera file in a work folder to a written panorama.
 * Server_run_8k clears the cancel flag, parses the maker note for photo count, HDR mode and fusion
 * option, unpacks the little chart, then stitchByPhotoCount runs either the one-set stitch or a
 * two- or three-set HDR plan. stitchExposureSets stitches every set, fuses them, levels on request
 * and writes through writeMosaic. HDR stage progress goes through the callback stored in
 * ghdr20_SAMLLMEMfnStitchProgressw9k_, scaled by fixed stage mappers. On each return path of
 * Server_run_8k the maker-note record is freed, and runJobGuarded frees it when an exception
 * escapes.
 */
#include "pipeline8k/job_driver.h"

#include <array>
#include <vector>

#include "blending/flow_api.h"
#include "imagecore/sphere_remap.h"
#include "metadata/camera_codes.h"
#include "metadata/mergetrailer.h"
#include "metadata/replace_file.h"
#include "metadata/whole_file.h"
#include "photometric/tone_curves.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/work_files.h"
#include "tables/calibration_r.h"

// An HDR set blends multiband only when both this switch and its step's setting are true; the
// one-set stitch reads it directly.
std::atomic<bool> G_isAppUseMultiBand_w9k{true};
std::atomic<bool> G_isSaveJPGMiddle{false};
std::atomic<ParvexPrintFn> gPrint_w9k{nullptr};
// Stored by stitchExposureSets before its first set runs and read by reportStage at every stage
// report.
std::atomic<StitchProgressFn> ghdr20_SAMLLMEMfnStitchProgressw9k_{nullptr};

namespace {

constexpr int kVignettingWay = kVignettingV4;

// Exposure value that selects the lens picture names without an exposure index.
constexpr int kOneExposure = -1;

// Names of the four lens pictures of a one-exposure shot (kOneExposure) or
// of one exposure set.
typedef std::array<std::string, kStitchLensCount> LensPictureNames;
LensPictureNames lensPictureNames(const WorkFolder& work, int exposure) {
    LensPictureNames names;
    for (int lens = 0; lens < kStitchLensCount; ++lens)
        names[lens] = (exposure == kOneExposure ? work.lensPicture(lens) : work.lensPicture(lens, exposure)).name();
    return names;
}

// Maps a stage percentage onto the caller's scale with truncating integer division: offset 50,
// span 20 and percent 40 give 50 + 40 * 20 / 100 = 58. Nothing is reported while no callback is
// stored.
void reportStage(int offset, int span, int percent) {
    const StitchProgressFn progress = ghdr20_SAMLLMEMfnStitchProgressw9k_.load();
    if (progress != nullptr) progress(offset + percent * span / 100);
}

// Encodes the panorama and writes it with its camera file's metadata in
// one go. When the metadata cannot be had, the panorama is written without
// it and the metadata's code returned.
int writeMosaic(const WorkFolder& work, const cv::Mat& panorama) {
    const WorkPath path = work.mosaic();
    std::vector<unsigned char> jpeg;
    // A path that does not fit or a failed encode gives PARVEX_PICTURE_WRITE without trying the
    // metadata.
    if (!path.fits() || !encodePicture(path.c_str(), panorama, jpeg)) return PARVEX_PICTURE_WRITE;
    const int metadata = writeMosaicWithExifInfo(work, jpeg, kMosaicWidth, kMosaicHeight);
    if (metadata == kCameraOk) return PARVEX_OK;
    // When the metadata step fails, the bare JPEG bytes replace the file at the mosaic path; only
    // if that replacement fails too is the metadata code dropped for PARVEX_PICTURE_WRITE.
    if (pw_replaceFileWith(path.c_str(), {{jpeg.data(), jpeg.size()}}) != kCameraOk) return PARVEX_PICTURE_WRITE;
    return metadata;
}

// Levelling on request; the drivers do not look at its result.
void levelOnRequest(int levelling, cv::Mat& panorama, const LensPositions positions) {
    // Only value 1 levels; any other value leaves the panorama as stitched.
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

// The ordered exposure sets of a plan and the progress mapper handed to the fusion.
struct HdrPlan {
    std::vector<ExposureSetStep> sets;
    StitchProgressFn fusionMapper;
};

// Drops the remap map cached by the first exposure set whenever the HDR
// stitch ends, so a failed set does not keep it until the next shot.
struct CachedRemapRelease {
    // Runs on every exit from its scope in stitchExposureSets, including the early return of a
    // failed set.
    ~CachedRemapRelease() { SF_openFisheyeC_Non180_Forremap_ZY(); }
};

int stitchExposureSets(const HdrPlan& plan, const WorkFolder& work, int levelling, int hdrMode, int fusionOption,
                       StitchProgressFn progress, JobCleanup& cleanup) {
    // Stored before any set runs, so the plan's mappers, which read this global, report into this
    // caller's callback.
    ghdr20_SAMLLMEMfnStitchProgressw9k_.store(progress);
    const size_t setCount = plan.sets.size();
    // One panorama per set, all held until the fusion.
    std::vector<cv::Mat> pictures(setCount);
    std::vector<LensPictureNames> names(setCount);
    for (size_t i = 0; i < setCount; ++i) names[i] = lensPictureNames(work, plan.sets[i].set);
    LensPositions positions{};
    {
        // The scope ends before the fusion, so the remap map is dropped before the sets are
        // reported stitched.
        CachedRemapRelease release;
        // Each set but the first finds its pictures read while the set
        // before finished.
        LensPictureLoading ahead;
        for (size_t i = 0; i < setCount; ++i) {
            const ExposureSetStep& step = plan.sets[i];
            const bool multiband = step.multibandSetting && G_isAppUseMultiBand_w9k.load();
            // The next set's names let the set being stitched start reading them into ahead; the
            // last set passes null, so nothing is read after it.
            const SetReadAhead readAhead{&ahead, i + 1 < setCount ? names[i + 1].data() : nullptr};
            const int result = stitchExposureSet(pictures[i], step.flowMode, names[i].data(), work, positions,
                                                 step.mapper, multiband, kVignettingWay, nullptr, readAhead);
            // The set's own code is handed to cleanup.at with the moment unlessCancelled picks,
            // and whatever cleanup.at gives back is returned.
            if (result != kStitchOk) return cleanup.at(unlessCancelled(result, JobMoment::kSetFailed), result);
            // UpdateEulerVectInfo_w9k gets the first set's positions; later sets write positions
            // again, so levelling uses the last set's.
            if (i == 0) UpdateEulerVectInfo_w9k(positions);
        }
    }
    // Reached only when every set returned kStitchOk.
    cleanup.at(JobMoment::kSetsStitched);
    const float exposureTime = getExpoTimeAnyScene_w9k();
    const int variant = IsChinaCamera_w9k() ? kFusionPlainVariant : kFusionColourVariant;
    cv::Mat fused;
    const int frameCount = static_cast<int>(pictures.size());
    const int result =
        anysecne_all(pictures, fused, fusionOption, plan.fusionMapper, exposureTime, variant, frameCount, hdrMode);
    // A nonzero fusion code is returned unchanged.
    if (result != 0) return result;
    // Frees the per-set panoramas before levelling and encoding, which need only the fused one.
    pictures.clear();
    levelOnRequest(levelling, fused, positions);
    return writeMosaic(work, fused);
}

// The stitch chosen by photo count and HDR mode; each reports how it ended
// to the clean-up.
int stitchByPhotoCount(const WorkFolder& work, int photoCount, int hdrMode, int fusionOption, StitchProgressFn progress,
                       int levelling, JobCleanup& cleanup) {
    // Only HDR modes 3 and 4 send an 8-photo shot to the two-set stitch; a 12-photo shot goes to
    // the three-set stitch whatever its mode.
    const bool hdr = hdrMode == 3 || hdrMode == 4;
    if (photoCount == 8 && hdr)
        return StitchAPic_hdr20_w9k_2_IMAGE(work, levelling, hdrMode, fusionOption, progress, cleanup);
    if (photoCount == 12)
        return StitchAPic_hdr20_w9k_3_IMAGE(work, levelling, hdrMode, fusionOption, progress, cleanup);
    // Any count but 4, 8 or 12 is refused, so an 8-photo shot in another mode falls through to the
    // one-set stitch.
    if (photoCount != 4 && photoCount != 8) return cleanup.at(JobMoment::kPhotoCountRefused, PARVEX_PHOTO_COUNT);
    // One set: the pictures of a one-exposure shot, or exposure set 1.
    const int exposure = photoCount == 4 ? kOneExposure : 1;
    const int result = StitchAPic_LDR_w9k(lensPictureNames(work, exposure).data(), work, levelling, progress);
    return cleanup.at(unlessCancelled(result, JobMoment::kOneSetEnded), result);
}

// The little chart the maker note carries, written whole; false when it
// cannot be. A record without a chart writes nothing.
bool writeLittleChart(const WorkFolder& work, const tagMarkerNote* record) {
    const MakerBlock& chart = record->littleChart;
    // A missing or empty chart counts as written, so FenJie1to4 carries on.
    if (chart.data == nullptr || chart.size == 0) return true;
    const WorkPath path = work.littleChart();
    return path.fits() && pw_writeWholeFile(path.c_str(), chart.data, chart.size) == FileIoResult::kOk;
}

}  // namespace

// Two-set plan: set 1 maps to 0..50, set 0 to 50..70 and the fusion to 70..100, so progress only
// climbs across stages.
void w9k_setjindu_hdr20_0(int percent) { reportStage(0, 50, percent); }
void w9k_setjindu_hdr20_1(int percent) { reportStage(50, 20, percent); }
void w9k_setjinduStitchAPic_hdr20_SAMLLMEM_2(int percent) { reportStage(70, 30, percent); }
// Three-set plan: set 1 maps to 0..30, set 0 to 30..50, set 2 to 50..70 and the fusion to 70..100.
void w9k_setjindu_hdr20_0_3_IMAGE(int percent) { reportStage(0, 30, percent); }
void w9k_setjindu_hdr20_1_3_IMAGE(int percent) { reportStage(30, 20, percent); }
void w9k_setjindu_hdr20_2_3_IMAGE(int percent) { reportStage(50, 20, percent); }
void w9k_setjindu_hdr20_rh_3_IMAGE(int percent) { reportStage(70, 30, percent); }

int FenJie1to4(const WorkFolder& work, int* photoCount, int* hdrMode, int* fusionOption, LensPositions positions) {
    // Drops any record left from an earlier job before ParsePhoto fills g_pMarkerNote again.
    vmFreeMakerNoteParam_w9k();
    const WorkPath camera = work.mergedCamera();
    if (!camera.fits() || ParsePhoto(work.path(), camera.name(), &g_pMarkerNote, photoCount) != 0)
        return PARVEX_SPLIT_FAILED;
    *hdrMode = 0;
    *fusionOption = 0;
    // Without a maker note the HDR mode and fusion option stay 0, which stitchByPhotoCount treats
    // as non-HDR, and no positions are published.
    if (g_pMarkerNote != nullptr) {
        if (!writeLittleChart(work, g_pMarkerNote)) return PARVEX_SPLIT_FAILED;
        *hdrMode = static_cast<int>(g_pMarkerNote->exposureMode);
        *fusionOption = static_cast<int>(g_pMarkerNote->fusionOption);
        // Publishes the positions the caller passed; Server_run_8k passes all zeros.
        UpdateEulerVectInfo_w9k(positions);
    }
    return PARVEX_OK;
}

int release_littlec_w9k(const WorkFolder& work) {
    return cppInterface::ShiFangXiaoBiaoGe(work.path(), true, kStitchLensCount);
}

int StitchAPic_LDR_w9k(const std::string names[kStitchLensCount], const WorkFolder& work, int levelling,
                       StitchProgressFn progress) {
    cv::Mat panorama;
    LensPositions positions{};
    // The single set computes its seam flows with FLOW_COMPUTE and has no read-ahead or observer.
    const int result = server_make_caliHandle(panorama, FLOW_COMPUTE, names, work, positions, progress,
                                              G_isAppUseMultiBand_w9k.load(), kVignettingWay);
    if (result != kStitchOk) return result;
    // This post-processing is applied only on the one-set road; HDR panoramas get the fusion
    // instead.
    HouQiProcess_LC200(panorama.data, static_cast<int>(panorama.step), panorama.cols, panorama.rows);
    // Positions are published before levelling, which uses them too.
    UpdateEulerVectInfo_w9k(positions);
    levelOnRequest(levelling, panorama, positions);
    return writeMosaic(work, panorama);
}

int StitchAPic_hdr20_w9k_2_IMAGE(const WorkFolder& work, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress, JobCleanup& cleanup) {
    // Built once; set 1 runs first and computes and saves the seam flows, then set 0 reads them
    // with multiband off.
    static const HdrPlan kPlan{
        {{1, FLOW_COMPUTE_AND_SAVE, true, w9k_setjindu_hdr20_0}, {0, FLOW_READ_SAVED, false, w9k_setjindu_hdr20_1}},
        w9k_setjinduStitchAPic_hdr20_SAMLLMEM_2};
    return stitchExposureSets(kPlan, work, levelling, hdrMode, fusionOption, progress, cleanup);
}

int StitchAPic_hdr20_w9k_3_IMAGE(const WorkFolder& work, int levelling, int hdrMode, int fusionOption,
                                 StitchProgressFn progress, JobCleanup& cleanup) {
    // Sets run in the order 1, 0, 2; only set 0 turns multiband off, and sets 0 and 2 reuse set
    // 1's saved flows.
    static const HdrPlan kPlan{{{1, FLOW_COMPUTE_AND_SAVE, true, w9k_setjindu_hdr20_0_3_IMAGE},
                                {0, FLOW_READ_SAVED, false, w9k_setjindu_hdr20_1_3_IMAGE},
                                {2, FLOW_READ_SAVED, true, w9k_setjindu_hdr20_2_3_IMAGE}},
                               w9k_setjindu_hdr20_rh_3_IMAGE};
    return stitchExposureSets(kPlan, work, levelling, hdrMode, fusionOption, progress, cleanup);
}

int Server_run_8k(const WorkFolder& work, StitchProgressFn progress, int levelling, JobCleanup& cleanup) {
    // GetsdkVersion_NTSDK is called on the first job of the process only.
    static bool binitw9k = false;
    if (!binitw9k) {
        GetsdkVersion_NTSDK(nullptr);
        binitw9k = true;
    }
    // A cancel set before this point is cleared, so it does not stop this job.
    g_ExitMosaic_w9k.store(0);
    LensPositions positions{};
    int photoCount = -1, hdrMode = 0, fusionOption = 0;
    // On a split failure the record is freed and cleanup gets kSplitFailed with
    // PARVEX_SPLIT_FAILED.
    if (FenJie1to4(work, &photoCount, &hdrMode, &fusionOption, positions) != PARVEX_OK) {
        vmFreeMakerNoteParam_w9k();
        return cleanup.at(JobMoment::kSplitFailed, PARVEX_SPLIT_FAILED);
    }
    // Told the photo count only after a successful split.
    cleanup.shotHas(photoCount);
    int result = release_littlec_w9k(work);
    if (result != 0) {
        vmFreeMakerNoteParam_w9k();
        return cleanup.at(JobMoment::kUnpackFailed, result);
    }
    result = stitchByPhotoCount(work, photoCount, hdrMode, fusionOption, progress, levelling, cleanup);
    // Freed after the stitch whatever its result.
    vmFreeMakerNoteParam_w9k();
    return result;
}

int runJobGuarded(const std::function<int()>& body) noexcept {
    try {
        // The body's value is returned as it is.
        return body();
    } catch (...) {
        vmFreeMakerNoteParam_w9k();
        // The inner catch keeps a second exception from leaving this noexcept function, which
        // would call std::terminate.
        try {
            ReleaseGL_resources(nullptr);
            SF_openFisheyeC_Non180_Forremap_ZY();
        } catch (...) {
        }
        return PARVEX_INTERNAL;
    }
}
