/* Opens and closes of the Stitching360 handles (pipeline360_api.h). The
 * working state of each kind is built by the real-time handle opens of the
 * stitchers; this file adds the record's fields, the switches the opens set
 * and the freeing by the recorded kind (handle_state.h). */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "blending/flow_store.h"
#include "imagecore/pano_view.h"
#include "imagecore/stitching_settings.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "stitchers/colour_gain_history.h"
#include "stitchers/realtime_rgb_handles.h"
#include "stitchers/zenith_repair.h"
#include "tables/chart_colour_remap.h"
#include "tables/chart_files.h"
#include "tables/interface_heads.h"
#include "tables/sphere_blend_table.h"

namespace {

// pValid is always a one-element array from new[], so every release frees it with delete[]; the
// value 1 marks a complete open.
int32_t* newValidFlag(int32_t value) { return new int32_t[1]{value}; }

// Chart sampling of the remap: 0 stays nearest, anything else is bilinear.
void storeInterpolation(int interpolation) { g_bilinear_chazhi_fangfa = interpolation == 0 ? 0 : 1; }

// The folder is copied into _8kMosaicHandlePath, which is emptied when the copy does not fit in
// kWorkPathSize, and is also passed to caliChartSavePathGlobal_stitch.
void rememberChartFolder(const char* folder) {
    if (!pw_formatPath(_8kMosaicHandlePath, kWorkPathSize, "%s", folder)) _8kMosaicHandlePath[0] = '\0';
    caliChartSavePathGlobal_stitch(folder);
}

// Cleared after the delete so that a second close of the same cylinder finds nothing to delete.
void freeFlowFusion(_interface_rgb_bilinear* cylinder) {
    delete cylinder->flowFusion;
    cylinder->flowFusion = nullptr;
}

// Frees the flow-fusion state before the cylinder's own close. It serves both the single cylinder
// and each eye of the stereo block.
void closeCylinder(_interface_rgb_bilinear* cylinder) {
    freeFlowFusion(cylinder);
    CloseCylinderRTMosaic_RGB_bilinear(cylinder);
}

// The records array is freed before the table that points to it. A null table skips the inner
// delete, and deleting null does nothing.
void freeSphereBlendTable(Stitching360* h) {
    if (h->pSphereRH != nullptr) delete[] h->pSphereRH->records;
    delete h->pSphereRH;
    h->pSphereRH = nullptr;
}

/* Frees the working state by its recorded kind, the blend table and
 * pValid; clears pHandle and the kind. */
void releaseWorkingState(Stitching360* h) {
    // A record whose pHandle is null reads as kNone, so its blend table and pValid are still
    // freed. Any other value, kStereo included, returns with pHandle, pValid and the table left as
    // they were.
    switch (kindOf(h)) {
        case HandleKind::kNone:
            break;
        case HandleKind::kCylinder: {
            // The unique_ptr deletes the block after its close, even when the close throws.
            std::unique_ptr<_interface_rgb_bilinear> cylinder(cylinderOf(h));
            closeCylinder(cylinder.get());
            break;
        }
        case HandleKind::kTopStrip: {
            std::unique_ptr<_interface_rgb_Only2Tou> strip(topStripOf(h));
            CloseCylinderRTMosaic_RGB_bilinear_DingBu(strip.get());
            break;
        }
        case HandleKind::kSphereIndex: {
            std::unique_ptr<_FinalChartImgIndex_t> index(sphereIndexOf(h));
            delete_Ceng(index.get());
            break;
        }
        default:
            return;  // not state of ours: a record its owner never cleared
    }
    freeSphereBlendTable(h);
    delete[] h->pValid;
    h->pValid = nullptr;
    h->pHandle = nullptr;
    h->reserved = 0;
}

void releaseStereoState(Stitching360_3D* h) {
    if (StereoBlock* block = stereoOf(h)) {
        std::free(block->work);
        closeCylinder(&block->left);
        closeCylinder(&block->right);
        delete block;
    }
    delete[] h->pValid;
    h->pValid = nullptr;
    h->pHandle = nullptr;
    h->reserved1 = 0;
}

// A zenith head made for another lens row or panorama is closed again.
void dropUnfittingZenith(_interface_rgb_bilinear* cylinder) {
    // A zenith head that did not open is left alone. One that opened is kept only if it matches
    // lens 0's source size and the panorama width.
    const _ForDingBu2MuPinjie& top = cylinder->topRepair;
    if (!top.opened) return;
    const _FinalChartXiShuAndZuoBiao_t& first = cylinder->charts[0];
    if (top.srcWidth != first.width_origin || top.srcHeight != first.height_origin ||
        top.mapWidth != cylinder->head.width)
        CloseDingBuXiuFu(&cylinder->topRepair);
}

int openCylinder(Stitching360* h, const char* folder, int interpolation, int rememberFolder) {
    // Old state is freed first. The new block is attached and its kind recorded before the open
    // runs, so a failed open still leaves it for the next release. The open returns with opened at
    // 0, so openedCylinderOf gives null.
    releaseWorkingState(h);
    auto* cylinder = new _interface_rgb_bilinear{};
    h->pHandle = cylinder;
    h->reserved = static_cast<uint64_t>(HandleKind::kCylinder);
    const int rc = OpenCylinderRTMosaic_RGB_bilinear(cylinder, folder);
    if (rc != 0) return rc;
    OpenDingBuXiuFu(&cylinder->topRepair, folder);
    dropUnfittingZenith(cylinder);
    // The record's fields are set only after the chart open succeeds.
    cylinder->workCounter = 0;
    h->cameraNum = cylinder->head.count;
    h->panoHeight = cylinder->head.height;
    h->panoWidth = cylinder->head.width;
    InitVideoMosaic3D();
    // The folder is remembered for the four-picture stitch only when rememberFolder is exactly 1.
    if (rememberFolder == 1) rememberChartFolder(folder);
    h->srcWidth = cylinder->charts[0].width_origin;
    h->srcHeight = cylinder->charts[0].height_origin;
    h->pSphereRH = nullptr;
    h->pValid = newValidFlag(1);
    cylinder->opened = 1;
    storeInterpolation(interpolation);
    return 0;
}

/* The strip picture, and the maps that turn the strip (its columns round
 * the axis) into a panorama of h's size; false when the sizes describe
 * nothing that can be made: a panorama of fewer than 2 rows or columns or
 * larger than the largest chart (the head reader has bounded the strip). */
bool makeStripMaps(_interface_rgb_Only2Tou* strip, const Stitching360& h) {
    const TwoLensHead& head = strip->head;
    // Checked before anything is allocated. Later failures leave topImage to the caller's close.
    if (h.panoWidth < 2 || h.panoHeight < 2 || !chartSizeFits(h.panoWidth, h.panoHeight)) return false;
    strip->topImage = new cv::Mat(head.stripHeight, head.stripWidth, CV_8UC3);
    cv::Mat map(h.panoHeight, h.panoWidth, CV_32FC2);
    // A zero result from the map builder means the map could not be made.
    if (GenHengWei2ShuWei(head.stripWidth, head.stripHeight, h.panoWidth, h.panoHeight, map.ptr<float>()) == 0)
        return false;
    cv::Mat xy[2];
    cv::split(map, xy);
    // Each new Mat shares the pixel data of its split plane, so no second copy of the map is made.
    strip->mapX = new cv::Mat(xy[0]);
    strip->mapY = new cv::Mat(xy[1]);
    strip->mapsReady = 1;
    return true;
}

int openTopStrip(Stitching360* h, const char* folder, int interpolation) {
    releaseWorkingState(h);
    auto* strip = new _interface_rgb_Only2Tou{};
    h->pHandle = strip;
    h->reserved = static_cast<uint64_t>(HandleKind::kTopStrip);
    const int rc = OpenRT_DingBu_RGB_bilinear(strip, folder);
    if (rc != 0) return rc;
    // The copy keeps h unchanged on failure. The panorama is as wide as the strip is tall and half
    // that high: a strip 2000 rows high gives a panorama of 2000 by 1000.
    Stitching360 sized = *h;
    sized.cameraNum = strip->head.count;
    sized.panoWidth = strip->head.stripHeight;
    sized.panoHeight = sized.panoWidth / 2;
    if (!makeStripMaps(strip, sized)) {
        CloseCylinderRTMosaic_RGB_bilinear_DingBu(strip);
        return kHeadShort;
    }
    sized.srcWidth = strip->charts[0].width_origin;
    sized.srcHeight = strip->charts[0].height_origin;
    sized.pSphereRH = nullptr;
    *h = sized;
    h->pValid = newValidFlag(1);
    strip->opened = 1;
    initm_ColorSuanFaArray();
    storeInterpolation(interpolation);
    return 0;
}

// Failure is reported only through pValid. A read that is not complete still fills the record's
// sizes and leaves pValid at 0.
void openSphereIndex(Stitching360* h, const char* folder) {
    releaseWorkingState(h);
    auto* index = new _FinalChartImgIndex_t{};
    h->pHandle = index;
    h->reserved = static_cast<uint64_t>(HandleKind::kSphereIndex);
    const bool complete = read_5Cams_Sphere360(folder, index);
    h->cameraNum = index->cameraCount;
    h->panoHeight = index->height;
    h->panoWidth = index->width;
    h->srcWidth = index->srcWidth;
    h->srcHeight = index->srcHeight;
    initm_ColorSuanFaArray();
    h->pValid = newValidFlag(complete ? 1 : 0);
    // The blend table is always allocated, and the result of reading it is not checked.
    h->pSphereRH = new _SphereRHAndInt{};
    readSphereRHAndInt_t(folder, h->pSphereRH);
}

// folder + eye ("l/" or "r/") into path; false when it does not fit.
bool eyeFolder(char (&path)[kWorkPathSize], const char* folder, const char* eye) {
    // pw_formatPath's false result covers a joined path too long for the buffer.
    return pw_formatPath(path, kWorkPathSize, "%s%s", folder, eye);
}

int openEye(_interface_rgb_bilinear* cylinder, const char* folder, const char* eye) {
    char path[kWorkPathSize];
    if (!eyeFolder(path, folder, eye)) return kHeadNotOpened;
    return OpenCylinderRTMosaic_RGB_bilinear(cylinder, path);
}

// As with the cylinder, the block and its kind are attached before either eye opens. A failure
// returns with pValid null, so openedStereoOf gives null and the next release frees the block.
int openStereo(Stitching360_3D* h, const char* folder, int interpolation) {
    releaseStereoState(h);
    auto* block = new StereoBlock{};
    h->pHandle = block;
    h->reserved1 = static_cast<uint64_t>(HandleKind::kStereo);
    int rc = openEye(&block->left, folder, "l/");
    if (rc != 0) return rc;
    rc = openEye(&block->right, folder, "r/");
    if (rc != 0) return rc;
    // The head reader has bounded the panorama by the largest chart.
    const CylinderHead& left = block->left.head;
    // The buffer holds one eye's panorama at 3 bytes a pixel: a left eye of 4000 by 2000 needs
    // 24,000,000 bytes and a stride of 12,000.
    block->work = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(left.width) * left.height * 3, 1));
    // The exception leaves the block attached, with pValid still null.
    if (block->work == nullptr) throw std::bad_alloc();
    block->workStride = left.width * 3;
    h->panoWidth = left.width;
    h->panoHeight = left.height;
    // panoHeightAll and cameraNum add both eyes, while the width and height are the left eye's.
    h->panoHeightAll = left.height + block->right.head.height;
    h->cameraNum = left.count + block->right.head.count;
    h->srcWidth = block->left.charts[0].width_origin;
    h->srcHeight = block->left.charts[0].height_origin;
    h->reserved2 = 0;
    h->pValid = newValidFlag(1);
    block->left.opened = 1;
    block->right.opened = 1;
    initm_ColorSuanFaArray();
    storeInterpolation(interpolation);
    return 0;
}

}  // namespace

// The null checks run outside the guard and return kHeadNotOpened directly.
int open360Stitching_BiLinear(Stitching360* h, const char* folder, int interpolation, int rememberFolder) {
    if (h == nullptr || folder == nullptr) return kHeadNotOpened;
    return guardedCode([&] { return openCylinder(h, folder, interpolation, rememberFolder); });
}

int open360Stitching_DingBu_BiLinear(Stitching360* h, const char* folder, int interpolation) {
    if (h == nullptr || folder == nullptr) return kHeadNotOpened;
    return guardedCode([&] { return openTopStrip(h, folder, interpolation); });
}

void open5Cameras_360Stitching(Stitching360* h, const char* folder) {
    if (h == nullptr || folder == nullptr) return;
    guardedVoid([&] { openSphereIndex(h, folder); });
}

int open360Stitching3D(Stitching360_3D* h, const char* folder, int interpolation) {
    if (h == nullptr || folder == nullptr) return kHeadNotOpened;
    return guardedCode([&] { return openStereo(h, folder, interpolation); });
}

void close360Stitching_BiLinear(Stitching360* h) {
    if (h == nullptr) return;
    guardedVoid([&] {
        releaseWorkingState(h);
        // Unlike the other closes, this one also zeroes every field of the record after the
        // release.
        std::memset(static_cast<void*>(h), 0, sizeof(*h));
    });
}

void close360Stitching_BiLinearDingBu(Stitching360* h) {
    // Only what the release clears is reset here; the sizes and counts stay in the record.
    if (h != nullptr) guardedVoid([&] { releaseWorkingState(h); });
}

void close5Cameras_360Stitching(Stitching360* h) {
    if (h != nullptr) guardedVoid([&] { releaseWorkingState(h); });
}

void close360Stitching3D(Stitching360_3D* h) {
    if (h != nullptr) guardedVoid([&] { releaseStereoState(h); });
}

void InitVideoMosaic3D() {
    // init_mem runs under the guard, so whatever it throws does not leave this call.
    guardedVoid([] { init_mem(); });
}
