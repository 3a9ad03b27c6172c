/* Perspective charts of the strip and cylinder stitchers. Each camera
 * picture is placed into the panorama through a 3 x 3 homography H that maps
 * it onto its neighbour's picture; the per-camera record perspectiveTrans_t
 * holds H, the output size of the warped picture, its overlap with the
 * neighbour, and per output pixel the source position, which blends from
 * the identity (left part) into H (right part) across the overlap. The
 * renderers apply those tables to planar YUV 4:2:0 pictures.
 *
 * The record also carries a composed table (chart_records.h), which the
 * chart merging (chart_merging.h) fills from its float table and which the
 * chart builders turn into charts. Here too are three small accessors of
 * the plane panorama handle. */
#ifndef PANOWEAVE_TABLES_PERSPECTIVE_CHARTS_H
#define PANOWEAVE_TABLES_PERSPECTIVE_CHARTS_H

#include <cstdint>

#include "tables/chart_records.h"

struct panorama_t;

/* One camera's perspective record, allocated zeroed by its owner (the
 * stitchers), filled by InitPerspectiveTrans and released with
 * releasePerspectiveTrans. Tables are mem_allocz blocks of outWidth x
 * outHeight pairs, row by row. */
struct perspectiveTrans_t {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t outWidth;  // a multiple of 8
    int32_t outHeight;
    uint8_t* srcY;  // source planes (may be null)
    uint8_t* srcU;
    uint8_t* srcV;
    uint8_t* outY;  // output planes
    uint8_t* outU;
    uint8_t* outV;
    double H[9];     // source picture to output strip, row by row
    double Hinv[9];  // its inverse: output pixels back to the source
    int32_t mode;    // 1: matrices applied row by row; otherwise transposed
    double shift;    // column offset removed from the inverse matrix
    double overlapWidth;
    double overlapRows[2];  // first and last output row of the overlap
    /* Seam points (column, row), written by the stitchers: [0] the seam in
     * this element's own warped picture (its seam end), [1] the same seam
     * in the next picture (the next one's seam start). Rows are 0. */
    int32_t seams[2][2];
    int16_t* coordinates;     // (floor x, floor y) of the source position; only with source planes
    uint8_t* fractions;       // their 7-bit fractions: trunc(fraction x 128) per axis
    float* floatCoordinates;  // the source position (x, y)
    // Composed table: positions in the raw camera picture (chart_merging.h).
    int32_t composedSrcWidth;
    int32_t composedSrcHeight;
    int32_t composedWidth;
    int32_t composedHeight;
    uint16_t* composedCoordinates;  // 0xFFFF = no source
    uint8_t* composedFractions;
    perspectiveTrans_t* next;  // next element of the owner's chain
};

/* Overlap width of H over a srcW x srcH picture: the right source edge
 * mapped at the rows srcH / 3 and 2 srcH / 3, the smaller mapped column less
 * their difference. mode 1 reads H row by row, other modes transposed. */
double GetOverlapWidth(const double* H, int srcW, int srcH, int mode);
/* First (out2[0]) and last (out2[1]) output row of the overlap, clamped
 * into [0, srcH]; H is read row by row whatever the mode. */
void GetOverlapHeight(const double* H, int srcW, int srcH, int overlapWidth, int mode, double* out2);

/* Fills the record: sizes, source planes (all null when srcPlanes is null),
 * H and its inverse, mode, output width (overlap width + |Hinv[2] /
 * Hinv[0]|, rounded, then up to a multiple of 8) and height (srcH), and
 * allocates the float table and, with source planes, the integer table and
 * its fractions (not zeroed: the coordinate passes below fill them). Returns false, leaving the record untouched and
 * nothing allocated, for a singular H, an output size that is not finite or too large to allocate, or a source size
 * outside 2 .. 32767. */
bool InitPerspectiveTrans(perspectiveTrans_t* pt, int srcW, int srcH, uint8_t** srcPlanes, const double* H, int mode);

/* Computes shift, overlap and the tables: columns left of the blend zone
 * [overlap / 2 + 48, |shift| + overlap / 2 - 48) map through the identity,
 * columns right of it through the shifted inverse F, columns in it through
 * a matrix moving linearly from the identity to F. The float table gets
 * every position; the integer table, where it exists, (floor x, floor y)
 * and its fractions. With output planes (one contiguous I420 block at
 * outPlanes[0]; the source likewise at srcY) and source planes it also
 * renders the output: bicubic luma inside the source less a 2-pixel border,
 * the clamped edge pixel up to one pixel outside, black beyond. false when
 * the record has not been initialised. */
bool CalcXishu_PerspectiveTransform(perspectiveTrans_t* pt, uint8_t** outPlanes);
/* The same without blend zone: every column maps through F; output planes
 * required. Inside the source less a 2-pixel border only chroma is
 * written (the luma there is left as it was). */
bool CalcXishu_PerspectiveTransform_simple(perspectiveTrans_t* pt, uint8_t** outPlanes);

/* Renders the output planes from the source planes through the integer
 * table and its fractions: bilinear luma (weights out of 128) inside the
 * source less a 2-pixel border, the rules above outside it. Does nothing
 * without the planes or the integer table. n is not read. */
void PerspectiveTransform_Process(perspectiveTrans_t* pt, unsigned n);
/* Renders the output planes (composed width x height) from the source
 * planes (a raw picture of the composed source size) through the composed
 * table: bilinear luma with the fractions cut to 4 bits; an entry without
 * source, or one whose 2 x 2 neighbourhood leaves the source, is painted
 * Y 128, U = V = 0. Does nothing without planes or composed table. */
void PerspectiveTransform_Process_3To1(perspectiveTrans_t* pt, unsigned n);

// Frees every table of the record and clears its pointers; null is ignored.
void releasePerspectiveTrans(perspectiveTrans_t* pt);

// The record's composed table as the chart builders read it.
ComposedTable composedTableOf(const perspectiveTrans_t& pt);

// The plane panorama handle's output width and height.
void panoramaGetOutSize(panorama_t* pano, int* w, int* h);
/* Copies the matrix of the handle's first match record into m9 and the seam
 * points of its first element into seams; returns seams (null, nothing
 * copied, when the handle lacks either). */
int* getMatchParams(panorama_t* pano, double* m9, int seams[][2]);
// Stores v in the handle's normal-stitching field.
void ctrlStitchingNormal(panorama_t* pano, int v);

#endif
