/* Handle records of the frame stitchers: the cylinder and plane panorama
 * handles, the real-time mosaic handles (YUV, RGB nearest, RGB bilinear,
 * two-lens top), the common fusion buffer and the zenith record. The chart
 * and head code of this folder reads and fills their fields, and must not
 * include the stitchers' folders, so the records are declared here; the
 * stitchers add behaviour in their own files, not fields.
 *
 * Records are plain: their owner zeroes them (or allocates them zeroed),
 * the open functions fill them and the close functions free what they
 * allocated. */
#ifndef PANOWEAVE_TABLES_STITCH_HANDLES_H
#define PANOWEAVE_TABLES_STITCH_HANDLES_H

#include <cstddef>
#include <cstdint>

#include "imagecore/frame.h"
#include "imagecore/memory.h"
#include "metadata/work_paths.h"
#include "tables/chart_records.h"
#include "tables/interface_heads.h"

namespace cv {
class Mat;
}
struct perspectiveTrans_t;  // per-picture perspective table, one per seam element
struct blendmask_t;         // pyramid blend masks
struct pyamid_t;            // pyramid frame set
struct FlowFusionState;     // optical-flow fusion state of the lens-row seams

/* Cylinder panorama handle: a strip of n pictures with n - 1 seam elements,
 * or a ring of n cameras with n elements. Allocated zeroed by its open
 * function, freed by its close function. */
struct CyclinderPanorama_t {
    int32_t colorMatch;         // ready flag: 1 matches brightness across the seams, 0 skips it
    int32_t count;              // pictures (strip) or cameras (ring)
    perspectiveTrans_t* trans;  // the seam elements, one block, also chained
    frame_t* lastFrame;         // last picture carried through its composed table (the caller's to fill)
    frame_t* warped;            // first warped picture, one per element, chained
    frame_t* bandPair;    // two frames (chained) holding the 48-column seam bands; null for a ring without pictures
    int32_t outWidth;     // panorama width
    int32_t outHeight;    // panorama height
    ReldRect clipRect;    // content rectangle of the last panorama
    uint8_t clipPending;  // 1 until the first process that honours it computes clipRect
    // Ring only: the folder of the paging files when the open paged the
    // composed fraction tables out (they are then read back one element at a
    // time by every process); empty when the tables are in memory.
    char pagingFolder[kWorkPathSize];
};

/* Match record of one picture of a plane panorama. */
constexpr int kMatchPoints = 256;
struct match_t {
    double matrix[9];                // 3x3 perspective matrix, row by row
    double points[kMatchPoints][4];  // point records; the third double is the column in the right picture
    int32_t pointCount;              // valid point records
    match_t* next;
};

/* Plane panorama handle: a closed ring of up to 16 pictures joined through
 * an optimal seam. */
constexpr int kPlanePyramidSets = 5;
struct panorama_t {
    int32_t option;                         // third open argument, stored
    int32_t count;                          // pictures in the ring
    int32_t levels;                         // pyramid levels (at most 3)
    match_t* matches;                       // one per picture, one block, chained
    perspectiveTrans_t* trans;              // one element per picture, one block, chained
    frame_t* warped;                        // first warped picture, chained
    frame_t* bandPair;                      // two frames of the first picture's size for the seam bands
    double kernel[5];                       // 5-tap smoothing kernel (a = 0.375)
    uint8_t kernelFixed[5];                 // the kernel in fixed point, summing to 256
    blendmask_t* masks;                     // blend masks
    pyamid_t* pyramids[kPlanePyramidSets];  // pyramid sets of levels, levels, levels-1, levels-1, levels
    int32_t outWidth;                       // panorama width
    int32_t outHeight;                      // panorama height
    int32_t rowPlace[kMaxChartCameras][2];  // per picture: row its columns are written at, and its row count
    int32_t normalStitching;                // 1 after open
};

/* Real-time YUV cylinder mosaic. */
struct interFaceCyc_ {
    CylinderHead head;                        // "IF.if"
    _FinalChart_t charts[kMaxChartCameras];   // camera i's nearest chart
    frame_t* cameraFrames[kMaxChartCameras];  // camera i's remapped picture (chart size)
    frame_t* bandLeft;                        // 48 x panorama height
    frame_t* bandRight;                       // 48 x panorama height
    frame_t* panoFrame;                       // the output of every process call
    frame_t* bandBlend;                       // 48 x panorama height
    uint8_t* blendWeights;                    // 48 weights of the right band (0..128), set by the caller
};
static_assert(offsetof(interFaceCyc_, head) == 0, "the head starts the real-time handle");

/* Real-time RGB handle over nearest charts. */
struct interFaceCyc__RGB_t {
    int32_t count;
    _FinalChart_t charts[kMaxChartCameras];
    CylinderSeam seams[kMaxChartCameras];  // copied from the head
    int32_t width;                         // panorama width
    int32_t height;                        // panorama height
    int32_t opened;
};

/* Common fusion buffer of the lens-row seams: tables that carry the region
 * around a seam meridian of two neighbouring lens pictures into a common
 * picture and back. Its buffers are allocated with malloc. */
struct _gong_zi_rh {
    int32_t camW;                        // lens picture columns (chart 0's width)
    int32_t camH;                        // lens picture rows (chart 0's height)
    uint8_t* pCamRGB[kMaxChartCameras];  // per-lens picture, camW x camH x 3
    int32_t bandW;                       // write-back band columns
    int32_t bandH;                       // write-back band rows (camH)
    uint16_t* pBandIdx;                  // (x, y) common-picture cell of each band cell, 65535 = outside
    uint8_t* pBandCoeff;                 // its fractions, 1/128 units
    uint8_t* pBandWeight;                // weight of the common picture, 0..128
    int32_t gongW;                       // common picture columns
    int32_t gongH;                       // common picture rows
    int32_t halfOverlap;                 // the two widths the tables were built for
    int32_t shift;
    int16_t* pGongIdx;    // (x, y) lens position of each common cell, x relative to the mean
    uint8_t* pGongCoeff;  // its fractions, 1/128 units
    uint8_t* pGongImgA;   // common picture of the left lens, gongW x gongH x 3
    uint8_t* pGongImgB;   // common picture of the right lens
    int32_t meanX;        // the lens column subtracted from the table's x entries
};

/* Zenith record: the plane and the cap of the top of the sphere. Its first
 * 44 bytes (11 int32) are the "IF_DB.if" head. */
constexpr int kZenithTopCharts = 2;
struct _ForDingBu2MuPinjie {
    int32_t cameraCount;    // cameras that supply the zenith: 2
    int32_t angleSpan;      // polar angle covered by the cap, degrees: 30
    int32_t srcWidth;       // lens source picture width
    int32_t srcHeight;      // lens source picture height
    int32_t headingOffset;  // whole degrees added to every column's azimuth
    int32_t mapWidth;       // cap width: the panorama width
    int32_t mapHeight;      // cap rows, a multiple of 4
    int32_t angleSpan2;     // the angle span again, read by the polar seam
    int32_t planeHalfSize;  // R: half the side of the square zenith plane
    int32_t seamHalfBand;   // P: half the blended band of the zenith seam
    int32_t seamMargin;     // Q: one-sided margin of the zenith seam
    // The heading offset before it was cut to whole degrees: the sphere map
    // uses it, since a cut of up to a degree would turn the cap against the
    // band by up to 22 of the panorama's 8000 columns.
    double headingOffsetDeg;
    _FinalChartXiShuAndZuoBiao_t topCharts[kZenithTopCharts];  // "YSChart_DB_B_%03d"
    cv::Mat* planeImage;
    float* sphereMapX;
    float* sphereMapY;
    uint8_t opened;
};
constexpr int kZenithHeadBytes = 44;
static_assert(offsetof(_ForDingBu2MuPinjie, headingOffsetDeg) >= kZenithHeadBytes, "zenith head is 44 bytes");

/* Real-time RGB handle over bilinear charts: the lens row of the chart-based
 * 360 road. */
struct _interface_rgb_bilinear {
    CylinderHead head;                                      // "IF.if"
    _FinalChartXiShuAndZuoBiao_t charts[kMaxChartCameras];  // "YSChart_B_%03d"
    int32_t workCounter;                                    // cleared by the 360 open
    int32_t opened;                                         // 1 after a successful open
    FlowFusionState* flowFusion;                            // the 360 road's; freed by the close
    _gong_zi_rh gongRH;                                     // common fusion buffer
    _ForDingBu2MuPinjie topRepair;                          // zenith repair
};
static_assert(offsetof(_interface_rgb_bilinear, head) == 0, "the head starts the bilinear handle");

/* Two-lens top handle. */
struct _interface_rgb_Only2Tou {
    TwoLensHead head;  // 28-byte "IF.if"
    _FinalChartXiShuAndZuoBiao_t charts[2];
    cv::Mat* topImage;  // strip picture, 8-bit, 3 channels
    cv::Mat* mapX;      // x remap map, single-channel float
    cv::Mat* mapY;      // y remap map
    int32_t mapsReady;  // 1 while both maps are set
    int32_t opened;
};

#endif
