#include "photometric/VM_HDR_V20.h"

#include <climits>

#include "photometric/hdr_merge_v20.h"
#include "photometric/hdr_tone_v20.h"

namespace {

const int kFusionScaleV20 = 100;
const int kFixedLevels = 11;
const int kDerivedLevels = -1;

void reportProgressV20(HdrProgressFn progress, int percent) {
    if (progress) progress(percent);
}

/* Runs a stage that may throw (a failed allocation, a throwing progress
 * callback); a thrown stage counts as a fusion that left no picture. */
template <class Stage>
int guarded(const Stage& stage) noexcept {
    try {
        return stage();
    } catch (...) {
        return HDR_ERR_EMPTY_OUTPUT;
    }
}

/* 0, or HDR_ERR_REQUEST when the request names no frames, a reference the
 * two raw frames do not hold, or a frame size without pixels or with rows
 * too long to address. */
int checkRequest(const HDRParameters_v20& request) {
    if (!request.paths) return HDR_ERR_REQUEST;
    if (request.referenceIndex != 0 && request.referenceIndex != 1) return HDR_ERR_REQUEST;
    const cv::Size size = request.frameSize;
    if (size.width < 1 || size.height < 1 || static_cast<long long>(size.width) * 3 > INT_MAX) return HDR_ERR_REQUEST;
    return HDR_OK;
}

/* frames[0] and [1] from the raw files, frames[2] brightened from frames[0]. */
int readExposures(const HDRParameters_v20& request, std::vector<cv::Mat>& frames) {
    frames.assign(3, cv::Mat());
    for (int i = 0; i < 2; ++i) {
        const int r = readRawFrame(request.paths[i], request.frameSize, frames[i]);
        if (r != HDR_OK) return r;
    }
    CurveCorrect_v20(frames[0], frames[2]);
    return HDR_OK;
}

}  // namespace

HDRParameters_v20::HDRParameters_v20()
    : paths(nullptr), reserved(nullptr), frameCount(2), frameSize(0, 0), channels(3), referenceIndex(1), mode(0) {}

int HDR_ExpFusion_MSF_v20(HDRParameters_v20* request, std::vector<cv::Mat>& frames, cv::Mat& out,
                          HdrProgressFn progress) {
    if (!request) return HDR_ERR_NULL_REQUEST;
    const int levels = request->mode == 1 ? kFixedLevels : kDerivedLevels;
    cv::Mat fused;
    const int r =
        HDR_Fusion_v20(frames, fused, request->paths, kFusionScaleV20, progress, levels, request->referenceIndex);
    if (r != HDR_OK) return r;
    if (fused.empty()) return HDR_ERR_EMPTY_OUTPUT;
    HDR_BrightnessOpti_v20(fused, kFusionScaleV20, request->mode);
    reportProgressV20(progress, 85);
    cv::Mat scaled;
    Util_ImgScale_v20(fused, scaled, kFusionScaleV20);
    out = scaled;
    return HDR_OK;
}

int HDR_Process_v20(HDRParameters_v20* request, cv::Mat& out, HdrProgressFn progress) {
    if (!request) return HDR_ERR_NULL_REQUEST;
    const int checked = checkRequest(*request);
    if (checked != HDR_OK) return checked;
    std::vector<cv::Mat> frames;
    const int read = guarded([&] { return readExposures(*request, frames); });
    if (read != HDR_OK) return read;
    const int r = guarded([&] {
        reportProgressV20(progress, 5);
        return HDR_ExpFusion_MSF_v20(request, frames, out, progress);
    });
    guarded([&] {
        reportProgressV20(progress, 100);
        return HDR_OK;
    });
    return r;
}
