/*
 * Routes a stitch request by the kind of input found in the work folder and, for merged-camera
 * input, by picture count, exposure mode and firmware character, into single-exposure,
 * two-exposure or three-exposure stitches. Multi-exposure stitches first store the caller's
 * callback in a shared atomic. They then run each exposure set through a stage mapper that scales
 * that set's 0–100 progress into a fixed band of the whole. Earlier sets' panoramas are parked as
 * raw files in the work folder while later sets stitch, read back before fusion, and removed when
 * a pass fails. The dispatcher sets the global firmware character, wifi name and maker note state
 * before any stitch reads them.
 */
#include "pipeline360/sdk_dispatch.h"

#include <cstdio>
#include <vector>

#include <opencv2/core.hpp>

#include "blending/flow_api.h"
#include "blending/flow_store.h"
#include "metadata/makernote.h"
#include "metadata/two_image_pictures.h"
#include "metadata/work_folder.h"
#include "photometric/VM_HDR_V20.h"
#include "photometric/enhance_api.h"
#include "photometric/older_hdr_files.h"
#include "photometric/tone_curves.h"
#include "pipeline360/Stitch_NTSDK.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/four_picture_stitch.h"
#include "pipeline8k/finishing.h"
#include "pipeline8k/job_cleanup.h"
#include "pipeline8k/job_driver.h"
#include "pipeline8k/work_files.h"
#include "stitchers/six_picture_files.h"

// Each HDR stitch stores its callback here in hdrStitch; every mapped report loads it, so the
// mappers report to the latest request's callback.
std::atomic<void (*)(int)> ghdr20_SAMLLMEMfnStitchProgress{nullptr};

namespace {

// Maps a pass's percentage p into [base, base + span]. For example, base 50, span 20 and p 50 give
// 50 + 50*20/100 = 60. Integer division truncates, so p 1 with span 20 reports the base. Nothing
// is reported while no callback is stored.
void reportStage(int base, int span, int p) {
    void (*progress)(int) = ghdr20_SAMLLMEMfnStitchProgress.load();
    if (progress != nullptr) progress(base + p * span / 100);
}

void report(void (*progress)(int), int p) {
    if (progress != nullptr) progress(p);
}

// Names of the two parked raw panoramas inside the work folder. They are non-const arrays because
// the raw file writer and reader take char*.
char kPanoFile0[] = "hdr20_pano_img0.data";
char kPanoFile1[] = "hdr20_pano_img1.data";

// Values stored in g_WifiName: the default one for lens pictures or a missing maker note, and one
// marker each for undetected input and an unparsed merged file.
const char kDefaultWifi[] = "QZB";
const char kNoInputWifi[] = "wifiname-error-2";
const char kNotParsedWifi[] = "wifiname-error-1";

constexpr int kNoContrastSeconds = 5;     // night shots of at least this long ...
constexpr int kNoContrastIsoAbove = 400;  // ... and above this gain keep their tones
// Rows of the position table that Get_EVERY90_pos fills. dispatchMergedCamera copies only the
// first kStitchLensCount rows.
constexpr int kPositionEntries = 16;

// Names of the four lens pictures of one exposure set ("0_e.jpg" .. "3_e.jpg").
struct ExposureNames {
    // The pointers in names point into this object's own text, so a set is used in place for the
    // call that needs names.names, and is not copied.
    char text[kFourPictureLenses][16];
    char* names[kFourPictureLenses];
    explicit ExposureNames(int exposure) {
        for (int lens = 0; lens < kFourPictureLenses; ++lens) {
            snprintf(text[lens], sizeof text[lens], "%d_%d.jpg", lens, exposure);
            names[lens] = text[lens];
        }
    }
};

// A non-null g_pMarkerNote marks a loaded maker note. The levelling, firmware and night checks all
// require it.
bool makerNoteLoaded() { return g_pMarkerNote != nullptr; }

// Levels in place only when levelGyro is 1, a maker note is loaded and the firmware character is
// '3'. The zero-initialised position table is filled by Get_EVERY90_pos and passed with the byte
// stride to AntiShake_Tan.
void levelOnRequest(int levelGyro, cv::Mat& pano) {
    if (levelGyro != 1 || !makerNoteLoaded() || g_camera_firmware != '3') return;
    unsigned short pos[kPositionEntries][2] = {};
    Get_EVERY90_pos(&g_native_ifa, pos);
    AntiShake_Tan(pano.data, static_cast<int>(pano.step), pano.cols, pano.rows, pos);
}

// A path that does not fit and a failed write both give PARVEX_PICTURE_WRITE.
int writeMosaic(const WorkFolder& work, const cv::Mat& pano) {
    const WorkPath path = work.mosaic();
    if (!path.fits() || !writePictureFile(path.c_str(), pano)) return PARVEX_PICTURE_WRITE;
    return PARVEX_OK;
}

// Parks a panorama of the handle's size as a raw file of the work folder.
bool parkPanorama(cv::Mat& pano, const WorkFolder& work, char* name) {
    // The raw writer receives only data, cols and rows, so a non-continuous matrix (for example an
    // ROI) is first cloned into one block.
    if (!pano.isContinuous() || pano.type() != CV_8UC3) pano = pano.clone();
    const bool written = WriteFinalImage_pano(pano.data, pano.cols, pano.rows, const_cast<char*>(work.path()), name);
    // Released whether or not the write succeeded, which frees this set's memory while later sets
    // stitch. unparkPanorama must allocate it again.
    pano.release();
    return written;
}

// Allocates pano with the size and type of like, a later set's panorama, then fills it from the
// raw file named name.
bool unparkPanorama(cv::Mat& pano, const cv::Mat& like, const WorkFolder& work, char* name) {
    pano.create(like.size(), like.type());
    return ReadFinalImage_pano(pano.data, pano.cols, pano.rows, const_cast<char*>(work.path()), name, true);
}

// Both files are tried. A missing file only makes std::remove fail, and that result is ignored.
void removeParkedPanoramas(const WorkFolder& work) {
    for (char* name : {kPanoFile0, kPanoFile1}) {
        const WorkPath path = work.file(name);
        if (path.fits()) std::remove(path.c_str());
    }
}

int fusionVariant() { return IsChinaCamera() ? kFusionPlainVariant : kFusionColourVariant; }

// Stitches the four pictures named "<lens>_<exposure>.jpg". Callers give the first set
// FLOW_COMPUTE_AND_SAVE and later sets FLOW_READ_SAVED, so the first set must run first.
int stitchSet(void (*mapper)(int), int exposure, char* dir, char* caliDir, int removeFringe, int vignetting,
              FlowMode mode, bool multiband, cv::Mat& pano) {
    ExposureNames names(exposure);
    return StitchAPic_With4Pics(mapper, &g_native_ifa, names.names, dir, caliDir, vignetting != 0, removeFringe != 0,
                                pano, mode, multiband, kVignettingV4);
}

// One exposure set through the low-memory buffer road, parked as name.
int bufferSet(void (*mapper)(int), int exposure, const WorkFolder& work, char* dir, char* caliDir, int removeFringe,
              int vignetting, OlderFlowMode flowOption, char* name) {
    ExposureNames names(exposure);
    unsigned char* out = nullptr;
    // Runs the buffer stitch and, only when it returns 0 with a buffer, writes panoWidth ×
    // panoHeight bytes from it as name. out is freed on every path, including a null one. A
    // nonzero stitch code is returned unchanged.
    int code =
        slow_StitchAPic_ldr_NTSDK(mapper, dir, caliDir, removeFringe, 0, &out, vignetting, 0, flowOption, names.names);
    if (code == 0 && out != nullptr) {
        const bool written = WriteFinalImage_pano(out, g_native_ifa.panoWidth, g_native_ifa.panoHeight,
                                                  const_cast<char*>(work.path()), name);
        if (!written) code = PARVEX_PICTURE_WRITE;
    }
    free(out);
    return code;
}

// Levelling happens before the write, and 100 is reported only after the mosaic file was written,
// so a caller that sees 100 has the file.
int finishHdr(void (*progress)(int), const WorkFolder& work, int levelGyro, cv::Mat& fused) {
    levelOnRequest(levelGyro, fused);
    const int code = writeMosaic(work, fused);
    if (code != 0) return code;
    report(progress, 100);
    return 0;
}

// The two-exposure stitch through the four-picture road, fused by the first
// fusion generation.
int twoExposureFourPicture(char* dir, char* caliDir, int removeFringe, int vignetting, int exposureMode,
                           int fusionOption, const WorkFolder& work, cv::Mat& fused) {
    // Exposure 1 stitches in 0–50 and is parked, exposure 0 stitches in 50–70 reading the saved
    // flow, and fusion fills 70–100.
    std::vector<cv::Mat> panos(2);
    int code =
        stitchSet(setjindu_hdr20_0, 1, dir, caliDir, removeFringe, vignetting, FLOW_COMPUTE_AND_SAVE, true, panos[0]);
    if (code != 0) return code;
    if (!parkPanorama(panos[0], work, kPanoFile0)) return PARVEX_PICTURE_WRITE;
    // Reports 50, the start of the next band, before the second pass reports anything.
    setjindu_hdr20_1(0);
    code = stitchSet(setjindu_hdr20_1, 0, dir, caliDir, removeFringe, vignetting, FLOW_READ_SAVED, false, panos[1]);
    if (code != 0) return code;
    // The parked first set is read back at the size and type of panos[1].
    if (!unparkPanorama(panos[0], panos[1], work, kPanoFile0)) return PARVEX_PICTURE_WRITE;
    Delete8Imgs(work);
    setjinduStitchAPic_hdr20_SAMLLMEM_2(0);
    // Fuses two frames with the scene's exposure time and the camera's fusion variant. The fusion
    // reports through the 70–100 mapper.
    return anysecne_all(panos, fused, fusionOption, setjinduStitchAPic_hdr20_SAMLLMEM_2, getExpoTimeAnyScene_w9k(),
                        fusionVariant(), 2, exposureMode);
}

// The two-exposure stitch through the buffer road, fused by the second
// fusion generation from the two parked files.
int twoExposureBuffer(char* dir, char* caliDir, int removeFringe, int vignetting, int fusionOption,
                      const WorkFolder& work, cv::Mat& fused) {
    // Both sets are parked as raw files, in kPanoFile0 and kPanoFile1 respectively. The second set
    // reads the flow the first one saved.
    int code = bufferSet(setjindu_hdr20_0, 1, work, dir, caliDir, removeFringe, vignetting, OLDFLOW_SAVE, kPanoFile0);
    if (code != 0) return code;
    setjindu_hdr20_1(0);
    code = bufferSet(setjindu_hdr20_1, 0, work, dir, caliDir, removeFringe, vignetting, OLDFLOW_READ, kPanoFile1);
    if (code != 0) return code;
    Delete8Imgs(work);
    setjinduStitchAPic_hdr20_SAMLLMEM_2(0);
    const WorkPath first = work.file(kPanoFile0);
    const WorkPath second = work.file(kPanoFile1);
    if (!first.fits() || !second.fits()) return PARVEX_PICTURE_WRITE;
    // hdr21 takes fixed 512-byte path buffers, so the folder paths are copied into them.
    char paths[2][512];
    snprintf(paths[0], sizeof paths[0], "%s", first.c_str());
    snprintf(paths[1], sizeof paths[1], "%s", second.c_str());
    return hdr21(paths, &fused, fusionOption, setjinduStitchAPic_hdr20_SAMLLMEM_2, g_native_ifa.panoWidth,
                 g_native_ifa.panoHeight);
}

int threeExposure(char* dir, char* caliDir, int removeFringe, int vignetting, int exposureMode, int fusionOption,
                  const WorkFolder& work, cv::Mat& fused) {
    // Bands: exposure 1 in 0–30, exposure 0 in 30–50, exposure 2 in 50–70, fusion in 70–100. The
    // first two panoramas are parked while the third stitches, then both are read back at
    // panos[2]'s size.
    std::vector<cv::Mat> panos(3);
    int code = stitchSet(setjindu_hdr20_0_3_IMAGE, 1, dir, caliDir, removeFringe, vignetting, FLOW_COMPUTE_AND_SAVE,
                         true, panos[0]);
    if (code != 0) return code;
    if (!parkPanorama(panos[0], work, kPanoFile0)) return PARVEX_PICTURE_WRITE;
    code = stitchSet(setjindu_hdr20_1_3_IMAGE, 0, dir, caliDir, removeFringe, vignetting, FLOW_READ_SAVED, false,
                     panos[1]);
    if (code != 0) return code;
    if (!parkPanorama(panos[1], work, kPanoFile1)) return PARVEX_PICTURE_WRITE;
    code =
        stitchSet(setjindu_hdr20_2_3_IMAGE, 2, dir, caliDir, removeFringe, vignetting, FLOW_READ_SAVED, true, panos[2]);
    if (code != 0) return code;
    if (!unparkPanorama(panos[0], panos[2], work, kPanoFile0) || !unparkPanorama(panos[1], panos[2], work, kPanoFile1))
        return PARVEX_PICTURE_WRITE;
    Delete12Imgs(work);
    setjindu_hdr20_rh_3_IMAGE(0);
    return anysecne_all(panos, fused, fusionOption, setjindu_hdr20_rh_3_IMAGE, getExpoTimeAnyScene_w9k(),
                        fusionVariant(), 3, exposureMode);
}

// Runs an HDR stitch body; on any failure the parked panoramas go.
template <class Body>
int hdrStitch(void (*progress)(int), const char* dir, int levelGyro, Body&& body) {
    // Stored before the folder check, so this request's callback is in place for every mapper the
    // body calls.
    ghdr20_SAMLLMEMfnStitchProgress.store(progress);
    const WorkFolder work(dir);
    if (!work.valid()) return PARVEX_LENS_PICTURE;
    cv::Mat fused;
    int code = kThreeExposureRefused;
    // On an exception the parked files are removed and the exception is rethrown to the caller's
    // guardedCode. A nonzero body code removes them too. Success goes to finishHdr and leaves
    // them.
    try {
        code = body(work, fused);
    } catch (...) {
        removeParkedPanoramas(work);
        throw;
    }
    if (code != 0) {
        removeParkedPanoramas(work);
        return code;
    }
    return finishHdr(progress, work, levelGyro, fused);
}

// Without a maker note the camera takes the default wifi name and firmware '2'. With one, the
// firmware character is the first byte of the firmware version. An empty version gives '\0', which
// matches none of the '2', '3' or '4' branches.
void setCameraFromMakerNote() {
    if (!makerNoteLoaded()) {
        g_WifiName = kDefaultWifi;
        g_camera_firmware = '2';
        return;
    }
    IsChinaCamera_w9k();
    const MakerBlock& firmware = g_pMarkerNote->firmwareVersion;
    g_camera_firmware = firmware.data != nullptr && firmware.size > 0 ? static_cast<char>(firmware.data[0]) : '\0';
}

// Eight bytes hold "0_1.jpg", which is seven characters plus the terminator. The arrays are
// non-const because the stitches take char**.
char kSingleSetNames[][8] = {"0_1.jpg", "1_1.jpg", "2_1.jpg", "3_1.jpg"};
char kLoosePictureNames[][8] = {"0.jpg", "1.jpg", "2.jpg", "3.jpg"};

// The count-8 HDR test (exposure modes 3 and 4) must come before the plain count-8 branch. Count 4
// deletes its four pictures and count 8 deletes its eight, whatever the stitch returned. Any count
// other than 4, 8 or 12 gives kDispatchPhotoCount.
int dispatchByCount(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                    unsigned char** outBuffer, int vignetting, int postProcess, int count, int exposureMode,
                    int fusionOption, const WorkFolder& work) {
    if (count == 4) {
        const int code = StitchAPic_All_NTSDK_Must4Pics(progress, dir, caliDir, 1, removeFringe, levelGyro, outBuffer,
                                                        vignetting, postProcess);
        Delete4Imgs(work);
        return code;
    }
    if (count == 8 && (exposureMode == 3 || exposureMode == 4))
        return StitchAPic_hdr20_2_IMAGE(progress, dir, caliDir, removeFringe, levelGyro, vignetting, exposureMode,
                                        fusionOption);
    if (count == 8) {
        char* names[] = {kSingleSetNames[0], kSingleSetNames[1], kSingleSetNames[2], kSingleSetNames[3]};
        const int code =
            fast_ldr_smallMemory(progress, dir, caliDir, removeFringe, levelGyro, vignetting, postProcess, names);
        Delete8Imgs(work);
        return code;
    }
    if (count == 12) {
        // Refused here with -6 before any pass runs, which is separate from the 7351 that
        // StitchAPic_anyscene_3_IMAGE returns for a firmware character other than '3'.
        if (g_camera_firmware != '3' || IsChinaCamera()) return kDispatchThreeExposureRefused;
        return StitchAPic_anyscene_3_IMAGE(progress, dir, caliDir, removeFringe, levelGyro, vignetting, exposureMode,
                                           fusionOption);
    }
    return kDispatchPhotoCount;
}

int dispatchMergedCamera(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                         unsigned char** outBuffer, int vignetting, int postProcess, const WorkFolder& work) {
    // The 16-entry table is narrowed to the first kStitchLensCount lenses for FenJie1to4. That
    // call fills count, exposureMode and fusionOption from the work folder.
    unsigned short pos[kPositionEntries][2] = {};
    Get_EVERY90_pos(&g_native_ifa, pos);
    LensPositions lensPos{};
    for (int lens = 0; lens < kStitchLensCount; ++lens) {
        lensPos[lens][0] = pos[lens][0];
        lensPos[lens][1] = pos[lens][1];
    }
    int count = -1, exposureMode = 0, fusionOption = 0;
    if (FenJie1to4(work, &count, &exposureMode, &fusionOption, lensPos) != 0) {
        // A failed parse marks the wifi name and firmware 'E', then returns -1 without touching
        // the maker note state.
        g_WifiName = kNotParsedWifi;
        g_camera_firmware = 'E';
        return kDispatchNotParsed;
    }
    setCameraFromMakerNote();
    const int code = dispatchByCount(progress, dir, caliDir, removeFringe, levelGyro, outBuffer, vignetting,
                                     postProcess, count, exposureMode, fusionOption, work);
    // The EXIF post-process runs only after a stitch that returned 0.
    if (code != 0) return code;
    return MosaicPostProcessExifInfo_he(work.path(), g_native_ifa.panoWidth, g_native_ifa.panoHeight);
}

// Frees what a dispatch holds whichever way it ends.
struct DispatchRelease {
    const WorkFolder& work;
    ~DispatchRelease() {
        try {
            vmFreeMakerNoteParam_w9k();
            // An invalid work folder passes a null path.
            ReleaseGL_resources(work.valid() ? work.path() : nullptr);
        } catch (...) {
        }
    }
};

}  // namespace

void applyContrastCurve(cv::Mat& pano) {
    const int stride = static_cast<int>(pano.step);
    if (g_camera_firmware != '4') {
        HouQiProcess_LC200(pano.data, stride, pano.cols, pano.rows);
        return;
    }
    // Without a loaded maker note, firmware '4' always takes the 210 curve.
    const bool night =
        makerNoteLoaded() && getExpoTimeAnyScene_w9k() >= kNoContrastSeconds && getISOGain() > kNoContrastIsoAbove;
    if (!night) HouQiProcess_LC_210(pano.data, stride, pano.cols, pano.rows);
}

void setjindu_hdr20_0(int p) { reportStage(0, 50, p); }
void setjindu_hdr20_1(int p) { reportStage(50, 20, p); }
void setjinduStitchAPic_hdr20_SAMLLMEM_2(int p) { reportStage(70, 30, p); }
void setjindu_hdr20_0_3_IMAGE(int p) { reportStage(0, 30, p); }
void setjindu_hdr20_1_3_IMAGE(int p) { reportStage(30, 20, p); }
void setjindu_hdr20_2_3_IMAGE(int p) { reportStage(50, 20, p); }
void setjindu_hdr20_rh_3_IMAGE(int p) { reportStage(70, 30, p); }

// Sets the firmware character directly. Later stitches branch on it.
char SetHDRWay_for_8pics(char c) {
    g_camera_firmware = c;
    return c;
}

int hdr21(char paths[2][512], cv::Mat* out, int fusionOption, void (*progress)(int), int width, int height) {
    return guardedCode([&] {
        // The request describes two 3-channel frames of width × height read from paths. Each
        // step's nonzero code ends the chain. Unsharp masking writes into *out, and saturation
        // then adjusts *out in place.
        if (out == nullptr) return static_cast<int>(HDR_ERR_NULL_REQUEST);
        HDRParameters_v20 request;
        request.paths = paths;
        request.frameCount = 2;
        request.channels = 3;
        request.mode = fusionOption;
        request.frameSize = cv::Size(width, height);
        cv::Mat fused;
        int code = HDR_Process_v20(&request, fused, progress);
        if (code != 0) return code;
        code = En_UnsharpMasking(fused, *out, 1, 20.0f, 0.5f);
        fused.release();
        if (code != 0) return code;
        return En_SaturateAdjust(*out, *out, 2, 0.1f);
    });
}

int StitchAPic_hdr20_2_IMAGE(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                             int vignetting, int exposureMode, int fusionOption) {
    return guardedCode([&] {
        return hdrStitch(progress, dir, levelGyro, [&](const WorkFolder& work, cv::Mat& fused) {
            // Firmware '3' takes the four-picture road fused by anysecne_all. Any other character
            // takes the buffer road fused by hdr21.
            if (g_camera_firmware == '3')
                return twoExposureFourPicture(dir, caliDir, removeFringe, vignetting, exposureMode, fusionOption, work,
                                              fused);
            return twoExposureBuffer(dir, caliDir, removeFringe, vignetting, fusionOption, work, fused);
        });
    });
}

int StitchAPic_anyscene_3_IMAGE(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                                int vignetting, int exposureMode, int fusionOption) {
    return guardedCode([&] {
        return hdrStitch(progress, dir, levelGyro, [&](const WorkFolder& work, cv::Mat& fused) {
            // Returned through hdrStitch, after the folder check and before any pass, so no file
            // has been parked yet.
            if (g_camera_firmware != '3') return static_cast<int>(kThreeExposureRefused);
            return threeExposure(dir, caliDir, removeFringe, vignetting, exposureMode, fusionOption, work, fused);
        });
    });
}

int fast_ldr_smallMemory(void (*progress)(int), char* dir, char* caliDir, int removeFringe, int levelGyro,
                         int vignetting, int postProcess, char** names) {
    return guardedCode([&] {
        // Reports 0 before the folder and name checks, so a failed call has still reported 0.
        report(progress, 0);
        const WorkFolder work(dir);
        if (!work.valid() || names == nullptr) return static_cast<int>(PARVEX_LENS_PICTURE);
        // Firmware '4' stitches without multiband and uses kVignetting3Way. Every other character
        // uses multiband and kVignettingV4.
        const bool night4 = g_camera_firmware == '4';
        cv::Mat pano;
        const int code =
            StitchAPic_With4Pics(progress, &g_native_ifa, names, dir, caliDir, vignetting != 0, removeFringe != 0, pano,
                                 FLOW_COMPUTE, !night4, night4 ? kVignetting3Way : kVignettingV4);
        if (code != 0) return code;
        // The contrast curve, which is optional, runs before levelling. The panorama reaches only
        // the mosaic file.
        if (postProcess != 0) applyContrastCurve(pano);
        levelOnRequest(levelGyro, pano);
        return writeMosaic(work, pano);
    });
}

int StitchAPic_All_NTSDK_Must4Pics(void (*progress)(int), char* dir, char* caliDir, int lowMemory, int removeFringe,
                                   int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess) {
    return guardedCode([&] {
        const WorkFolder work(dir);
        // Checked in order: an HDR-10 folder, then firmware other than '3' or '4' through
        // StitchAPic_ldr_NTSDK, then the fast road with "0.jpg".."3.jpg". The fast road receives
        // neither lowMemory nor outBuffer.
        if (work.valid() && IsAhdrpic_marvost(work.path()))
            return StitchAPic_hdr10_NTSDK(progress, dir, caliDir, lowMemory, removeFringe, levelGyro, outBuffer,
                                          vignetting, postProcess);
        if (g_camera_firmware != '3' && g_camera_firmware != '4')
            return StitchAPic_ldr_NTSDK(progress, dir, caliDir, lowMemory, removeFringe, levelGyro, outBuffer,
                                        vignetting, postProcess);
        char* names[] = {kLoosePictureNames[0], kLoosePictureNames[1], kLoosePictureNames[2], kLoosePictureNames[3]};
        return fast_ldr_smallMemory(progress, dir, caliDir, removeFringe, levelGyro, vignetting, postProcess, names);
    });
}

int StitchAPic_All_NTSDK(void (*progress)(int), char* dir, char* caliDir, int /*ignored*/, int removeFringe,
                         int levelGyro, unsigned char** outBuffer, int vignetting, int postProcess) {
    // A null dir becomes an empty path. release is constructed before guardedCode runs, so the
    // maker note and GL resources are released however the call ends. The fourth argument is
    // ignored and low memory is always 1.
    const WorkFolder work(dir != nullptr ? dir : "");
    DispatchRelease release{work};
    return guardedCode([&] {
        const int lowMemory = 1;
        Set_g_downscaleFactor(0.5f);
        // Reset on every call so the previous request's character does not steer detection.
        // Lens-picture input overwrites it with '2', and other non-merged input with 'R'.
        g_camera_firmware = 'E';
        const int mode = work.valid() ? judge_which_pinjie_is_use(work.path()) : kInputUnknown;
        if (mode == kInputLensPictures) {
            g_WifiName = kDefaultWifi;
            g_camera_firmware = '2';
            // Lens-picture input uses no maker note, so its parameters are freed before the
            // four-picture stitch.
            vmFreeMakerNoteParam_w9k();
            return StitchAPic_All_NTSDK_Must4Pics(progress, dir, caliDir, lowMemory, removeFringe, levelGyro, outBuffer,
                                                  vignetting, postProcess);
        }
        if (mode != kInputMergedCamera) {
            g_WifiName = kNoInputWifi;
            g_camera_firmware = 'R';
            return static_cast<int>(kDispatchNoInput);
        }
        return dispatchMergedCamera(progress, dir, caliDir, removeFringe, levelGyro, outBuffer, vignetting, postProcess,
                                    work);
    });
}
