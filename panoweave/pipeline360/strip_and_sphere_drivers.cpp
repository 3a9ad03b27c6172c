/* The stitching drivers of the top-strip and the five-camera sphere
 * handles, and the defect-point correction of a shot's pictures
 * (pipeline360_api.h). */
#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "pipeline360/export_guard.h"
#include "pipeline360/handle_state.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/worker_failures.h"
#include "photometric/defect_points.h"

namespace {

// Threads the sphere stitch is given at most.
constexpr unsigned char kMaxSphereThreads = 16;

// cv::remap sizes its output to the maps. Maps of another size would make it reallocate pano
// rather than write into the caller's buffer, so equality with the panorama is required.
bool stripMapsReady(const _interface_rgb_Only2Tou& strip, const Stitching360& h) {
    const cv::Size pano(h.panoWidth, h.panoHeight);
    return strip.mapsReady == 1 && strip.mapX != nullptr && strip.mapY != nullptr && strip.topImage != nullptr &&
           strip.mapX->size() == pano && strip.mapY->size() == pano;
}

}  // namespace

// The strip is first stitched into its own topImage, then remapped onto out. way is passed
// through: 1 from the optical-flow wrapper, 0 from the fast one. The seventh argument is ignored.
int do360Stitching_DingBu__neibu(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out, int outStride,
                                 unsigned char colourOn, unsigned char, int w, int e, int way) {
    _interface_rgb_Only2Tou* strip = topStripOf(h);
    if (strip == nullptr || strip->opened != 1) return kHandleOfAnotherKind;
    if (imgs == nullptr || strides == nullptr || out == nullptr || !stripMapsReady(*strip, *h)) return kNothingToStitch;
    return guardedCode([&] {
        cv::Mat& image = *strip->topImage;
        const WorkerFailureWatch workers;
        // No progress counter is given, with a share of 100.
        Proc_360_OpticalFlow_or_ReldRH_DingBu(strip, imgs, strides, image.data, static_cast<int>(image.step), colourOn,
                                              1, w, e, nullptr, 100, way);
        // A strip whose workers failed is not carried onto out.
        if (workers.failed()) return kWorkerFailed;
        // Wraps the caller's buffer at its own stride, so remap writes straight into out.
        cv::Mat pano(h->panoHeight, h->panoWidth, CV_8UC3, out, outStride);
        // Output pixels whose map falls outside topImage become black.
        cv::remap(image, pano, *strip->mapX, *strip->mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        return 0;
    });
}

int do360Stitching_BiLinearBaseOpticalFlow_DingBu(Stitching360* h, unsigned char** imgs, int* strides,
                                                  unsigned char* out, int outStride, unsigned char colourOn,
                                                  unsigned char unused, int w, int e) {
    return do360Stitching_DingBu__neibu(h, imgs, strides, out, outStride, colourOn, unused, w, e, 1);
}

int do360Stitching_BiLinearBaseFastWay_DingBu(Stitching360* h, unsigned char** imgs, int* strides, unsigned char* out,
                                              int outStride, unsigned char colourOn, unsigned char unused, int w,
                                              int e) {
    return do360Stitching_DingBu__neibu(h, imgs, strides, out, outStride, colourOn, unused, w, e, 0);
}

// Zero threads, a nonzero skip or *pValid other than 1 return 0, the same code as success, without
// touching out. Threads are capped at 16, and the double argument is ignored.
int do5Cameras_360Stitching(Stitching360* h, unsigned char** imgs, unsigned char* out, unsigned char threads,
                            unsigned char skip, double) {
    _FinalChartImgIndex_t* index = sphereIndexOf(h);
    if (index == nullptr) return kHandleOfAnotherKind;
    if (threads == 0 || skip != 0 || h->pValid == nullptr || *h->pValid != 1) return 0;
    if (imgs == nullptr || out == nullptr) return kNothingToStitch;
    SHITI_5Cameras_360Process(h->pSphereRH, *h->pValid, index, imgs, out, std::min(threads, kMaxSphereThreads),
                              nullptr);
    return 0;
}

// Corrects count pictures, all treated as width x height, skipping null entries. The stereo driver
// calls it once per picture with count 1 so that each uses its own chart's size.
void huaiDianJiaoZheng(unsigned char** imgs, int* strides, int width, int height, int count) {
    if (imgs == nullptr || strides == nullptr) return;
    guardedVoid([&] {
        for (int i = 0; i < count; ++i)
            if (imgs[i] != nullptr) vemoDefectPointCorrect(imgs[i], strides[i], width, height);
    });
}
