/* The working state behind a Stitching360 or Stitching360_3D record, for
 * the code of this folder: which kind an open made (recorded in the
 * record's reserved word, read by nothing outside this folder), typed
 * access that refuses a record of another kind, and the stereo block.
 *
 * The kinds and what owns what:
 * - cylinder: a new _interface_rgb_bilinear (its charts, common fusion
 *   buffer, zenith repair and flow-fusion state);
 * - top strip: a new _interface_rgb_Only2Tou (charts, strip picture, maps);
 * - sphere index: a new _FinalChartImgIndex_t (two planes, delete_Ceng),
 *   with the blend table in pSphereRH;
 * - stereo: a new StereoBlock (two cylinders and a work buffer).
 * pValid is a new int32_t[1] of every open. */
#ifndef PANOWEAVE_PIPELINE360_HANDLE_STATE_H
#define PANOWEAVE_PIPELINE360_HANDLE_STATE_H

#include <opencv2/core.hpp>

#include <cstdint>

#include "pipeline360/pipeline360_api.h"
#include "tables/chart_records.h"
#include "tables/stitch_handles.h"

/* Optical-flow fusion state of the lens-row seams: the last flow of each
 * seam, which the next frame of a video starts from. Owned by the cylinder
 * handle (flowFusion, a new object) and freed by the 360 close. */
struct FlowFusionState {
    cv::Mat seamFlows[kMaxChartCameras];
};

// Result of a stitching driver given no pictures, strides or output (or,
// for a stereo driver, no first picture): nothing done.
constexpr int kNothingToStitch = 1;

enum class HandleKind : uint64_t {
    kNone = 0,
    kCylinder = 1,
    kTopStrip = 2,
    kSphereIndex = 3,
    kStereo = 4,
};

/* Stereo block of Stitching360_3D: a cylinder per eye and a work buffer of
 * one eye's panorama (calloc, workStride bytes a row). */
struct alignas(16) StereoBlock {
    _interface_rgb_bilinear left;
    _interface_rgb_bilinear right;
    uint8_t* work;
    int32_t workStride;
};

inline HandleKind kindOf(const Stitching360* h) {
    return h != nullptr && h->pHandle != nullptr ? static_cast<HandleKind>(h->reserved) : HandleKind::kNone;
}
inline HandleKind kindOf(const Stitching360_3D* h) {
    return h != nullptr && h->pHandle != nullptr ? static_cast<HandleKind>(h->reserved1) : HandleKind::kNone;
}

// The working state when the record holds that kind (opened or not), else null.
inline _interface_rgb_bilinear* cylinderOf(const Stitching360* h) {
    return kindOf(h) == HandleKind::kCylinder ? static_cast<_interface_rgb_bilinear*>(h->pHandle) : nullptr;
}
inline _interface_rgb_Only2Tou* topStripOf(const Stitching360* h) {
    return kindOf(h) == HandleKind::kTopStrip ? static_cast<_interface_rgb_Only2Tou*>(h->pHandle) : nullptr;
}
inline _FinalChartImgIndex_t* sphereIndexOf(const Stitching360* h) {
    return kindOf(h) == HandleKind::kSphereIndex ? static_cast<_FinalChartImgIndex_t*>(h->pHandle) : nullptr;
}
inline StereoBlock* stereoOf(const Stitching360_3D* h) {
    return kindOf(h) == HandleKind::kStereo ? static_cast<StereoBlock*>(h->pHandle) : nullptr;
}

// The cylinder of an opened cylinder handle (its open succeeded), else null.
inline _interface_rgb_bilinear* openedCylinderOf(const Stitching360* h) {
    _interface_rgb_bilinear* cylinder = cylinderOf(h);
    return cylinder != nullptr && cylinder->opened == 1 ? cylinder : nullptr;
}

// The block of an opened stereo handle (its open succeeded), else null.
inline StereoBlock* openedStereoOf(const Stitching360_3D* h) {
    StereoBlock* block = stereoOf(h);
    return block != nullptr && h->pValid != nullptr && *h->pValid == 1 ? block : nullptr;
}

#endif
