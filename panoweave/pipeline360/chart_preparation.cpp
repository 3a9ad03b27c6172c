/* Chart preparation of the older SDK (Stitch_NTSDK.h): the little chart of
 * a camera file, unpacked in a work folder, is rebuilt into the stitching
 * charts of the four-lens rig, which are then rescaled for the 8000-wide
 * panorama, for the caller's picture and panorama sizes and for the HDR
 * stitch ("HDRUSE/"). A second thread may poll the progress meanwhile: the
 * two progress words are written and read only through atomic builtins. */
#include <cstdint>
#include <string>

#include "photometric/older_hdr_files.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/export_guard.h"
#include "tables/calibration_r.h"

int32_t jieya_jindu_1 = 0;
int32_t jieya_jindu_2 = 0;

namespace {

constexpr int kFourLensRig = 4;
constexpr int kPanoramaWidth8k = 8000;
// "HDRUSE/" holds the charts for an eighth of the panorama's width.
constexpr int kHdrChartWidth = kPanoramaWidth8k / 8;
// "HDRUSE/" lacks its head or a chart after it was written.
constexpr int kHdrFolderIncomplete = 7361;

// Completed stages in jieya_jindu_1; the unpack reports 0-100 in jieya_jindu_2.
enum PreparationStage : int32_t { kStageStarted = 0, kStage8kWritten = 10, kStageDone = 20 };

void storeProgress(int32_t* word, int32_t value) { __atomic_store_n(word, value, __ATOMIC_RELEASE); }
int32_t loadProgress(int32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

int prepareCharts(std::string dir, const char* dir8k, const char* dstDir, int inW, int inH, int outW) {
    storeProgress(&jieya_jindu_1, kStageStarted);
    storeProgress(&jieya_jindu_2, 0);
    if (const int code = cppInterface::ShiFangXiaoBiaoGe(dir.c_str(), true, kFourLensRig)) return code;
    storeProgress(&jieya_jindu_1, kStageStarted);
    cppInterface unpack;
    if (const int code = unpack.jieya_k4tou_pinjie(true, dir.data(), &jieya_jindu_2)) return code;
    if (const int code = cppInterface::SuoFang_2D_StitchChart_OUTPUTResolution(dir.c_str(), dir8k, kPanoramaWidth8k))
        return code;
    storeProgress(&jieya_jindu_1, kStage8kWritten);
    if (const int code = cppInterface::AnyInputOutputResolutionChange_2D(dir.c_str(), dstDir, inW, inH, outW))
        return code;
    Make_MosaicFolderForHDR(dir.data(), dir.data(), kHdrChartWidth);
    if (!MosaicFolderForHDRIsExit(dir.data(), kFourLensRig)) return kHdrFolderIncomplete;
    storeProgress(&jieya_jindu_1, kStageDone);
    return 0;
}

}  // namespace

int BiaoGeJiZhongDeal_NTSDK(const char* dir, const char* dir8k, const char* dstDir, int inW, int inH, int outW) {
    return guardedCode([&] {
        // A null folder is an unusable one to the unpack, which refuses it (40).
        return prepareCharts(dir != nullptr ? dir : "", dir8k, dstDir, inW, inH, outW);
    });
}

int QueryJieYaChartProgress_NTSDK() {
    const int progress =
        static_cast<int>(loadProgress(&jieya_jindu_1) + 0.8 * static_cast<double>(loadProgress(&jieya_jindu_2)));
    return progress <= 98 ? progress : 100;
}
