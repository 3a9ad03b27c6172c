/* The seam job of the two-strip fusions and the process-wide state around
 * it, for the lens-row processes of this folder. The fusions themselves
 * are exported (pipeline360_api.h). */
#ifndef PANOWEAVE_PIPELINE360_TWO_STRIP_FUSION_H
#define PANOWEAVE_PIPELINE360_TWO_STRIP_FUSION_H

#include <cstdint>

#include <opencv2/core.hpp>

#include "imagecore/memory.h"
#include "tables/chart_records.h"

/* One seam band between side A (the lens left of the seam) and side B (the
 * lens right of it): each side's chart, picture, stride and rectangle in
 * its chart, the output, the six channel gains, both lens indices, the
 * margin e, the sampling mode (0 nearest, 1 bilinear) and the flow slot
 * read by the optical-flow fusion. The fusion only reads the record. */
struct _RH_Data_struct_bilinear {
    _FinalChartXiShuAndZuoBiao_t* chartA;
    unsigned char* pictureA;
    int32_t strideA;
    ReldRect rectA;
    _FinalChartXiShuAndZuoBiao_t* chartB;
    unsigned char* pictureB;
    int32_t strideB;
    ReldRect rectB;
    unsigned char* output;
    int32_t outputStride;
    ReldRect outputRect;
    float gainA0, gainA1, gainA2;
    float gainB0, gainB1, gainB2;
    int32_t lensA;
    int32_t lensB;
    int32_t margin;
    int32_t samplingMode;
    int32_t flowSlot;
};

// Seam jobs of the optical-flow lens-row process, one per flow slot.
constexpr int kSeamFlowSlots = 16;
extern _RH_Data_struct_bilinear g_RH_data_struct[kSeamFlowSlots];

// Debug switch of the optical-flow fusion, zero at load.
extern int SHUIPINGOPFUSIONdebug;

/* The arguments of a seam fusion: both sides, the output, the six gains,
 * side A's lens index (which picks the shared table rows) and the margin. */
struct SeamBandRequest {
    _FinalChartXiShuAndZuoBiao_t* chartA;
    unsigned char* pictureA;
    int strideA;
    ReldRect rectA;
    _FinalChartXiShuAndZuoBiao_t* chartB;
    unsigned char* pictureB;
    int strideB;
    ReldRect rectB;
    unsigned char* out;
    int outStride;
    ReldRect outRect;
    float gainsA[3];
    float gainsB[3];
    int lensA;
    int margin;
};

// The request of a seam job record (its sampling mode and flow slot aside).
SeamBandRequest seamBandRequestOf(const _RH_Data_struct_bilinear& r);

/* Both sides of the band as two packed strips of W x H pixels (rows of
 * W x 3 bytes), W and H from rectangle A: left from chart A over its
 * rectangle, right from chart B from its first row and column. Each pixel
 * is the bilinear sample through its side's colour tables, rounded down,
 * black where the entry has no source. False, strips untouched, for a band
 * the linear fusions would skip. */
bool sampleSeamSides(const SeamBandRequest& request, unsigned char* left, unsigned char* right);

/* The older warp joins two strips of equal height overlapping in all but
 * their first margin columns: shift margin, overlap left.cols - margin, the
 * flow slot's state (reset afterwards), computed flow, nothing kept or
 * dumped. The fused pair, 8-bit BGR, or empty on a refusal (a margin of 0
 * or of the full width among them); throws when the warp stopped on a
 * failure (worker_failures.h). */
cv::Mat warpedStrips(int slot, const cv::Mat& left, const cv::Mat& right, int margin);

/* The bodies of the seam jobs of the lens-row processes: the V3 linear
 * fusion of the record, and the optical-flow fusion with its flow slot (a
 * slot outside the pool leaves the band unfused). An exception, and a seam
 * warp that stopped on a failure, reach the caller. */
void fuseSeamLinearly(_RH_Data_struct_bilinear* record);
void fuseSeamByFlow(_RH_Data_struct_bilinear* record);

/* POSIX-form thread entry: the V3 fusion of the record (a
 * _RH_Data_struct_bilinear); catches every exception, leaving the band as
 * the fusion left it; returns null. */
void* ThreadProc_RH_Part_Img_Multi_Bilinear(void* record);
/* The same for the optical-flow fusion of the record, with its flow slot. */
void* ThreadProc_OpticalFlow_RH_Part_Img_Bilinear(void* record);

#endif
