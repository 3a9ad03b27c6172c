/* The buffer-based stitches of the older SDK and their exports
 * (Stitch_NTSDK.h). One function runs them all: the exports differ in the
 * picture names, the fusion and what they do before (the HDR road first
 * merges the two exposures of every lens, pipeline360_api.h). Every way
 * out frees what the stitch holds: the pictures, the vignetting tables,
 * the temp files of the low-memory road and the panorama unless it is
 * handed to the caller. */
#include "pipeline360/buffer_stitch.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "metadata/two_image_pictures.h"
#include "metadata/work_folder.h"
#include "photometric/older_hdr_files.h"
#include "photometric/tone_curves.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/progress_report.h"
#include "pipeline360/vignetting_tables.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/job_cleanup.h"
#include "pipeline8k/stitching.h"

namespace {

constexpr int kLenses = 4;
constexpr int kFringeSize = 20;
// Panorama widths below this get HDR charts 1000 columns wide, others an eighth.
constexpr int kHdrChartFullWidthFrom = 6000;
constexpr int kHdrChartNarrowWidth = 1000;
constexpr int kHdrChartWidthShare = 8;

const char* const kLensNames[kLenses] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};
const char kLdrWithdrawn[] = "大内存LDR已经弃用!!!";
const char kHdrWithdrawn[] = "大内存HDR1.0已经弃用!!!";

// Progress values of the template.
enum BufferStitchProgress {
    kStarts = 0,
    kPicturesChecked = 30,  // lens i reports 2 i before
    kStripsStarted = 32,
    kPicturesParked = 34,
    kFused = 71,
    kHdrFused = 75,
    kPostProcessed = 80,
    kLevelled = 90,
    kBufferStitchDone = 100,
};

/* How the corrected pictures become a panorama. */
enum class BufferFusion {
    kLowMemoryFlow,  // pictures parked as temp files, seams by optical flow with little memory
    kStripsOnly,     // the strips through their charts, no seam fusion
    kCommonBuffer,   // seams fused through the common fusion buffer
};

/* One buffer stitch of g_native_ifa. */
struct BufferStitchRequest {
    void (*progress)(int) = nullptr;
    const char* dir = nullptr;           // work folder: pictures and "mosaic.jpg"
    const char* caliDir = nullptr;       // lens records of the vignetting removal
    const char* const* names = nullptr;  // the four picture names in dir
    bool vignetting = false;
    bool removeFringe = false;
    bool levelGyro = false;  // only with a maker note of firmware '3'
    bool postProcess = false;
    unsigned char** outBuffer = nullptr;  // null: "mosaic.jpg"; else the malloc'ed panorama
    BufferFusion fusion = BufferFusion::kLowMemoryFlow;
    int flowOption = 0;  // low-memory flow: 0 compute, 2 compute and save, 1 read the saved flows
};

using Panorama = std::unique_ptr<unsigned char, decltype(&std::free)>;

// g_native_ifa's cylinder when it is open on four cameras, else null.
_interface_rgb_bilinear* fourCameraCylinder() {
    _interface_rgb_bilinear* cylinder = openedCylinderOf(&g_native_ifa);
    return cylinder != nullptr && g_native_ifa.cameraNum == kLenses ? cylinder : nullptr;
}

FlowMargins handleFlowMargins() {
    int maxFusionWidth = 0, bands = 0, margin = 0;
    GetInfoForMosaic(&g_native_ifa, &maxFusionWidth, &bands, &margin);
    return flowMargins(maxFusionWidth);
}

/* The four pictures read, turned, checked and corrected in place. */
class LensPictures {
public:
    int load(const BufferStitchRequest& r) {
        VignettingTables tables(r.vignetting, kVignetting3Way, r.dir, r.names[0], r.caliDir);
        FastReadImgAndRotate(kLenses, pictures_, const_cast<char*>(r.dir), const_cast<char**>(r.names));
        for (int i = 0; i < kLenses; ++i) {
            if (pictures_[i].empty()) return PARVEX_LENS_PICTURE;
            if (pictures_[i].cols != g_native_ifa.srcWidth || pictures_[i].rows != g_native_ifa.srcHeight)
                return kLensPictureWrongSize;
            cameras_[i] = 0;
            pixels_[i] = pictures_[i].data;
            strides_[i] = static_cast<int>(pictures_[i].step);
            reportProgress(r.progress, 2 * i);
        }
        if (tables.loaded())
            anjiao_correct_Pointer_w_h_ManyPic_3Way_crf(pixels_, strides_, kLenses, g_native_ifa.srcWidth,
                                                        g_native_ifa.srcHeight, cameras_);
        tables.release();
        if (r.removeFringe)
            RemoveZibian_MultiImg(pixels_, strides_, kLenses, g_native_ifa.srcWidth, g_native_ifa.srcHeight,
                                  kFringeSize);
        return 0;
    }

    // Parks the pictures as the low-memory temp files of dir and releases them.
    void park(const char* dir) {
        OfferAFolderForProgramUse_LIMITMEMORY(dir);
        FastCvtImgAndWrite(kLenses, pictures_);
    }

    unsigned char** pixels() { return pixels_; }
    int* strides() { return strides_; }

private:
    cv::Mat pictures_[kLenses];
    unsigned char* pixels_[kLenses] = {};
    int strides_[kLenses] = {};
    int cameras_[kLenses] = {};
};

/* The low-memory optical-flow road over the parked pictures: the panorama
 * or null with *code set. */
Panorama fuseParkedPictures(int flowOption, const char* folder, void (*progress)(int), int* code) {
    const FlowMargins m = handleFlowMargins();
    InitVideoMosaic3D();
    Panorama pano(do360Stitching_BaseOpticalFlow_LIMITMEMORY(&g_native_ifa, m.inner, m.outer, code, progress,
                                                             flowOption, const_cast<char*>(folder)),
                  &std::free);
    DeleteTempFileInHardDisk_LIMITMEMORY(kLenses);
    return pano;
}

// A zeroed panorama of g_native_ifa's size (null when out of memory).
Panorama blankPanorama() {
    const size_t bytes = static_cast<size_t>(g_native_ifa.panoWidth) * g_native_ifa.panoHeight * 3;
    return Panorama(static_cast<unsigned char*>(std::calloc(bytes, 1)), &std::free);
}

/* The pictures through the in-memory fusion of the request into pano:
 * 0 or the driver's code. */
int fuseInMemory(BufferFusion fusion, LensPictures& pictures, unsigned char* pano, void (*progress)(int)) {
    reportProgress(progress, kStripsStarted);
    const int stride = g_native_ifa.panoWidth * 3;
    if (fusion == BufferFusion::kStripsOnly)
        return do360Stitching_FenCi_BiLinear(&g_native_ifa, pictures.pixels(), pictures.strides(), pano, stride);
    const FlowMargins m = handleFlowMargins();
    return Proc_A360_OpticalF_GongRH_addMemoryCtrl(&g_native_ifa, pictures.pixels(), pictures.strides(), pano, stride,
                                                   0, 0, m.inner, m.outer, nullptr, 100);
}

/* Contrast, levelling and delivery of a finished panorama: into
 * *outBuffer (the caller frees it) or "mosaic.jpg" of dir. */
int finishPanorama(Panorama pano, const BufferStitchRequest& r, bool postProcess) {
    const int w = g_native_ifa.panoWidth, h = g_native_ifa.panoHeight;
    if (postProcess) HouQiProcess_LC200(pano.get(), w * 3, w, h);
    reportProgress(r.progress, kPostProcessed);
    if (r.levelGyro && g_pMarkerNote != nullptr && g_camera_firmware == '3') {
        LensPositions positions = {};
        Get_EVERY90_pos(&g_native_ifa, positions);
        AntiShake_Tan(pano.get(), w * 3, w, h, positions);
    }
    reportProgress(r.progress, kLevelled);
    if (r.outBuffer != nullptr) {
        *r.outBuffer = pano.release();
    } else {
        const WorkPath mosaic = WorkFolder(r.dir).mosaic();
        if (!mosaic.fits()) return PARVEX_PICTURE_WRITE;
        const int code = SaveImage_uint8_fileName_native(pano.get(), w, h, const_cast<char*>(mosaic.name()),
                                                         const_cast<char*>(r.dir));
        if (code != 0) return code;
    }
    reportProgress(r.progress, kBufferStitchDone);
    return 0;
}

int runBufferStitch(const BufferStitchRequest& r) {
    reportProgress(r.progress, kStarts);
    if (fourCameraCylinder() == nullptr) return kStitchHandleUnfit;
    if (r.dir == nullptr || r.names == nullptr || std::count(r.names, r.names + kLenses, nullptr) > 0)
        return PARVEX_LENS_PICTURE;
    Set_2Tou_NewWayColor_bilinear(0);
    LensPictures pictures;
    int code = pictures.load(r);
    if (code != 0) return code;
    reportProgress(r.progress, kPicturesChecked);
    Panorama pano(nullptr, &std::free);
    if (r.fusion == BufferFusion::kLowMemoryFlow) {
        pictures.park(r.dir);
        reportProgress(r.progress, kPicturesParked);
        pano = fuseParkedPictures(r.flowOption, r.dir, r.progress, &code);
    } else {
        pano = blankPanorama();
        if (!pano) return PARVEX_INTERNAL;
        if ((code = fuseInMemory(r.fusion, pictures, pano.get(), r.progress)) != 0) return code;
    }
    if (!pano) return code != 0 ? code : PARVEX_INTERNAL;
    reportProgress(r.progress, kFused);
    return finishPanorama(std::move(pano), r, r.postProcess);
}

/* The HDR 1.0 road: the two exposures of every lens merged into the
 * low-memory temp files of dir, then the low-memory flow road over them. */
int runHdr10Stitch(const BufferStitchRequest& r) {
    reportProgress(r.progress, kStarts);
    if (fourCameraCylinder() == nullptr) return kStitchHandleUnfit;
    if (r.dir == nullptr || r.caliDir == nullptr) return kHdrMergeNoPictureSet;
    Set_2Tou_NewWayColor_bilinear(0);
    int code = K4_HDR_HECHEN_IMG_pro_2zhang(const_cast<char*>(r.caliDir), const_cast<char*>(r.dir), 1, r.progress,
                                            nullptr, 0, r.vignetting ? 1 : 0);
    Delete8Imgs(WorkFolder(r.dir));
    if (code != 0) return code;
    reportProgress(r.progress, kPicturesChecked);
    Panorama pano = fuseParkedPictures(0, nullptr, r.progress, &code);
    if (!pano) return code != 0 ? code : PARVEX_INTERNAL;
    reportProgress(r.progress, kHdrFused);
    return finishPanorama(std::move(pano), r, r.postProcess && g_stVMAddInfo[0].noContrastCurve == 0);
}

/* The reduced copy of the charts for the HDR merge in caliDir + "HDRUSE/",
 * made when it is not there. */
void prepareHdrCharts(const char* caliDir) {
    char* dir = const_cast<char*>(caliDir);
    if (dir == nullptr || MosaicFolderForHDRIsExit(dir, g_native_ifa.cameraNum)) return;
    const int w = g_native_ifa.panoWidth;
    Make_MosaicFolderForHDR(dir, GetMosaicChartPath_ForHDR(),
                            w < kHdrChartFullWidthFrom ? kHdrChartNarrowWidth : w / kHdrChartWidthShare);
}

// The withdrawn large-memory roads: their message, and no panorama.
int withdrawn(const char* message) {
    std::printf("%s\n", message);
    return kStitchRoadWithdrawn;
}

BufferStitchRequest requestOf(void (*progress)(int), const char* dir, const char* caliDir, int removeFringe,
                              int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess) {
    BufferStitchRequest r;
    r.progress = progress;
    r.dir = dir;
    r.caliDir = caliDir;
    r.names = kLensNames;
    r.removeFringe = removeFringe == 1;
    r.levelGyro = levelGyro == 1;
    r.outBuffer = outBuffer;
    r.vignetting = vignetting != 0;
    r.postProcess = postProcess != 0;
    return r;
}

int runInMemoryStitch(BufferFusion fusion, BufferStitchRequest r) {
    r.fusion = fusion;
    r.levelGyro = false;
    return runBufferStitch(r);
}

}  // namespace

FlowMargins flowMargins(int maxFusionWidth) {
    const SeamBandSizes sizes = seamBandSizes(maxFusionWidth);
    return FlowMargins{sizes.band / 2, sizes.margin};
}

int slow_StitchAPic_ldr_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                              unsigned char** outBuffer, int vignetting, int postProcess, int flowOption,
                              char** names) {
    return guardedCode([&] {
        BufferStitchRequest r =
            requestOf(progress, dir, caliDir, removeFringe, levelGyro, outBuffer, vignetting, postProcess);
        r.names = names;
        r.flowOption = flowOption;
        return runBufferStitch(r);
    });
}

int StitchAPic_ldr_NTSDK(void (*progress)(int), char* dir, char* caliDir, int lowMemory, int removeFringe,
                         int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess) {
    return guardedCode([&] {
        reportProgress(progress, kStarts);
        if (lowMemory != 1) return withdrawn(kLdrWithdrawn);
        return runBufferStitch(
            requestOf(progress, dir, caliDir, removeFringe, levelGyro, outBuffer, vignetting, postProcess));
    });
}

int StitchAPic_hdr10_NTSDK(void (*progress)(int), char* dir, char* caliDir, int lowMemory, int removeFringe,
                           int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess) {
    return guardedCode([&] {
        reportProgress(progress, kStarts);
        if (fourCameraCylinder() == nullptr) return static_cast<int>(kStitchHandleUnfit);
        // A withdrawn road prepares nothing: no charts, no split pictures.
        if (lowMemory != 1) return withdrawn(kHdrWithdrawn);
        if (dir == nullptr) return static_cast<int>(PARVEX_LENS_PICTURE);
        prepareHdrCharts(caliDir);
        std::memset(g_stVMAddInfo, 0, sizeof g_stVMAddInfo);
        const int code = vm_img_process(dir, g_stVMAddInfo, 0);
        if (code != 0) return code;
        return runHdr10Stitch(
            requestOf(progress, dir, caliDir, removeFringe, levelGyro, outBuffer, vignetting, postProcess));
    });
}

int StitchAPic_hdr10_8IMGS(void (*progress)(int), char* dir, char* caliDir, int /*ignored*/, int removeFringe,
                           int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess) {
    return guardedCode([&] {
        reportProgress(progress, kStarts);
        if (fourCameraCylinder() == nullptr) return static_cast<int>(kStitchHandleUnfit);
        prepareHdrCharts(caliDir);
        g_stVMAddInfo[0].noContrastCurve = 0;
        return runHdr10Stitch(
            requestOf(progress, dir, caliDir, removeFringe, levelGyro, outBuffer, vignetting, postProcess));
    });
}

int slow_StitchAPic_hdr10_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                                unsigned char** outBuffer, int vignetting, int postProcess) {
    return guardedCode([&] {
        return runHdr10Stitch(
            requestOf(progress, dir, caliDir, removeFringe, levelGyro, outBuffer, vignetting, postProcess));
    });
}

int Stitch_SimpleMosaic_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int /*ignored*/,
                              unsigned char** outBuffer, int vignetting, int postProcess) {
    return guardedCode([&] {
        return runInMemoryStitch(BufferFusion::kStripsOnly, requestOf(progress, dir, caliDir, removeFringe, 0,
                                                                      outBuffer, vignetting, postProcess));
    });
}

int fast_Stitch_gong_NTSDK(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int /*ignored*/,
                           unsigned char** outBuffer, int vignetting, int postProcess) {
    return guardedCode([&] {
        return runInMemoryStitch(BufferFusion::kCommonBuffer, requestOf(progress, dir, caliDir, removeFringe, 0,
                                                                        outBuffer, vignetting, postProcess));
    });
}
