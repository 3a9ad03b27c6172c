/* Queries of the Stitching360 handles and the process-wide switches of the
 * 360 road (pipeline360_api.h). */
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imagecore/array_image.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "tables/chart_colour_remap.h"

namespace {

// A fusion width no seam limits.
constexpr int kUnlimitedFusionWidth = 10000;

// The flow margins are trunc(kFlowInnerShare x width) and 6 x that.
constexpr float kFlowInnerShare = 0.95f;

// Cameras a cylinder's head names, kept within its chart array.
int cameraCount(const _interface_rgb_bilinear& cylinder) {
    return std::clamp(cylinder.head.count, 0, kMaxChartCameras);
}

// Takes the smallest of every camera's seamB and of its chart's width_out minus seamA, starting
// from 10000, so a head naming no cameras reports 10000. For example, seamB 120 with width_out
// 1000 and seamA 900 gives min(120, 100) = 100; the difference is formed in 64 bits before it is
// compared.
int maxFusionWidth(const _interface_rgb_bilinear& cylinder) {
    int width = kUnlimitedFusionWidth;
    for (int i = 0; i < cameraCount(cylinder); ++i) {
        const CylinderSeam& seam = cylinder.head.seams[i];
        width = std::min(width, seam.seamB);
        width = static_cast<int>(std::min<int64_t>(width, int64_t{cylinder.charts[i].width_out} - seam.seamA));
    }
    return width;
}

// The three values store hands back: fusion width, band count and margin.
struct MosaicInfo {
    int maxFusionWidth;
    int bands;
    int margin;
};

// Bands are the fusion width minus 2, capped at 50. Below 10,000,000 pixels they are further
// capped at 16, and the margin is 24 below 2,300,000 pixels or 40 otherwise; larger panoramas keep
// margin 80. For example, 1920 x 960 = 1,843,200 pixels with fusion width 30 gives 28 then 16
// bands and margin 24, while 4000 x 2000 = 8,000,000 pixels gives margin 40.
MosaicInfo mosaicInfo(int width, int height, int maxFusionWidth) {
    constexpr int64_t kSmallPanorama = 2300000, kMediumPanorama = 10000000;
    // In 64 bits: a damaged head's seam column can make the width the lowest int.
    const int64_t bands = std::clamp<int64_t>(int64_t{maxFusionWidth} - 2, INT32_MIN, 50);
    MosaicInfo info{maxFusionWidth, static_cast<int>(bands), 80};
    // The product is formed in 64 bits because a large width times height can overflow int.
    const int64_t pixels = int64_t{width} * height;
    if (pixels < kMediumPanorama) {
        info.bands = std::min(info.bands, 16);
        info.margin = pixels < kSmallPanorama ? 24 : 40;
    }
    return info;
}

// Each null destination is skipped, which lets CalcInfoForMosaic ask for bands and margin only.
void store(const MosaicInfo& info, int* maxFusionWidth, int* bands, int* margin) {
    if (maxFusionWidth != nullptr) *maxFusionWidth = info.maxFusionWidth;
    if (bands != nullptr) *bands = info.bands;
    if (margin != nullptr) *margin = info.margin;
}

/* 0 when every camera's band of the eye leaves room for both flow margins
 * on each side, else eyeCode. */
int checkEyeBands(const _interface_rgb_bilinear& eye, int inner, int outer, int eyeCode) {
    const int n = cameraCount(eye);
    for (int i = 0; i < n; ++i) {
        // Camera 0 pairs with the last camera's seamB, so the band check wraps around the ring.
        const int64_t prev = eye.head.seams[i == 0 ? n - 1 : i - 1].seamB;
        // The gap from the previous seamB to this seamA must be at least 2 x (inner + outer) + 1.
        // With inner 9 and outer 57, that is 133 columns.
        if (int64_t{eye.head.seams[i].seamA} - prev - 2 * (int64_t{inner} + outer) < 1) return eyeCode;
    }
    return 0;
}

// Requires only a nonzero *pValid, whereas do5Cameras_360Stitching demands exactly 1.
bool validSphereIndex(const Stitching360* h) {
    const _FinalChartImgIndex_t* index = sphereIndexOf(h);
    return index != nullptr && h->pValid != nullptr && *h->pValid != 0 && index->coordinates != nullptr &&
           index->cameras != nullptr;
}

}  // namespace

void CalcInfoForMosaic(int width, int height, int maxFusionWidth, int* bands, int* margin) {
    guardedVoid([&] { store(mosaicInfo(width, height, maxFusionWidth), nullptr, bands, margin); });
}

// A handle that is not an opened cylinder leaves all three outputs untouched.
void GetInfoForMosaic(Stitching360* h, int* maxFusionWidth, int* bands, int* margin) {
    const _interface_rgb_bilinear* cylinder = openedCylinderOf(h);
    if (cylinder == nullptr) return;
    store(mosaicInfo(h->panoWidth, h->panoHeight, ::maxFusionWidth(*cylinder)), maxFusionWidth, bands, margin);
}

// The top strip's own seamB serves as the fusion width.
void GetInfoForMosaicDingBu(Stitching360* h, int* maxFusionWidth, int* bands, int* margin) {
    const _interface_rgb_Only2Tou* strip = topStripOf(h);
    if (strip == nullptr || strip->opened != 1) return;
    store(mosaicInfo(h->panoWidth, h->panoHeight, strip->head.seamB), maxFusionWidth, bands, margin);
}

// The narrower eye limits the fusion width of both.
void GetInfoForMosaic3D(Stitching360_3D* h, int* maxFusionWidth, int* bands, int* margin) {
    const StereoBlock* block = openedStereoOf(h);
    if (block == nullptr) return;
    const int width = std::min(::maxFusionWidth(block->left), ::maxFusionWidth(block->right));
    store(mosaicInfo(h->panoWidth, h->panoHeight, width), maxFusionWidth, bands, margin);
}

// Returns 0 when the handle holds no opened cylinder.
int GetmaxFusionWidth_BiLinear(Stitching360* h) {
    const _interface_rgb_bilinear* cylinder = openedCylinderOf(h);
    return cylinder != nullptr ? maxFusionWidth(*cylinder) : 0;
}

int GetmaxFusionWidth_universal(_interface_rgb_bilinear* cylinder) {
    return cylinder != nullptr ? maxFusionWidth(*cylinder) : 0;
}

// With no handle, only the margins are produced and the result is 0.
int GetParaForGuangLiu(int fusionWidth, int* inner, int* outer) {
    return GetParaForGuangLiu_fact(nullptr, fusionWidth, inner, outer);
}

// f = 0.95 x width, so inner = trunc(f) and outer = trunc(6f). Width 40 gives f = 38, inner 38 and
// outer 228. Both margins are written before the handle is checked. The result is 1 when a
// left-eye band is too narrow, 2 when a right-eye band is, and 0 otherwise or without an opened
// stereo handle.
int GetParaForGuangLiu_fact(Stitching360_3D* h, int fusionWidth, int* inner, int* outer) {
    const float f = kFlowInnerShare * static_cast<float>(fusionWidth);
    const int innerMargin = static_cast<int>(f);
    const int outerMargin = static_cast<int>(static_cast<double>(f) * 2.0 * 3.0);
    if (inner != nullptr) *inner = innerMargin;
    if (outer != nullptr) *outer = outerMargin;
    const StereoBlock* block = openedStereoOf(h);
    if (block == nullptr) return 0;
    const int left = checkEyeBands(block->left, innerMargin, outerMargin, 1);
    return left != 0 ? left : checkEyeBands(block->right, innerMargin, outerMargin, 2);
}

// Maps a panorama pixel through the sphere index to its camera and source (x, y). Returns 1 with
// out filled, or 0 for an out-of-range pixel or a negative source coordinate.
int GetOriginXandY(Stitching360* h, int x, int y, PixelInfo_360Stitch* out) {
    if (out == nullptr || !validSphereIndex(h)) return 0;
    if (x < 0 || x >= h->panoWidth || y < 0 || y >= h->panoHeight) return 0;
    const _FinalChartImgIndex_t& index = *sphereIndexOf(h);
    if (x >= index.width || y >= index.height) return 0;
    const int64_t p = int64_t{index.width} * y + x;
    // Coordinates are stored interleaved, x then y, per panorama pixel.
    const int16_t sx = index.coordinates[2 * p], sy = index.coordinates[2 * p + 1];
    if (sx < 0 || sy < 0) return 0;
    *out = PixelInfo_360Stitch{index.cameras[p], sx, sy};
    return 1;
}

// Every call returns the same static buffer, rewritten each time.
char* GetAnJiaoWay() {
    static char name[8];
    std::strcpy(name, "(CRF)");
    return name;
}

// Sets a process-wide switch; every stereo driver resets it to 0 before stitching.
void Set_2Tou_NewWayColor_bilinear(int way) { YanseNewWay_2Tou_360_biLinear = way; }

// Both callbacks are ignored.
void SetHanshu_jishu_if_360Pano(void (*)(), void (*)(char*)) {}

// Returns the length of the folder path the core call left in tempFolderSaveSelfImage_LIMITMEMORY.
int OfferAFolderForProgramUse_LIMITMEMORY(const char* folder) {
    return guardedCode([&] {
        OfferAFolderForProgramUse_LIMITMEMORYcore(folder);
        return static_cast<int>(std::strlen(tempFolderSaveSelfImage_LIMITMEMORY));
    });
}

void DeleteTempFileInHardDisk_LIMITMEMORY(int count) {
    guardedVoid([&] { DeleteTempFileInHardDisk_LIMITMEMORY_core(count); });
}
