/* Strip and ring panorama handles and their search tools: public entry
 * points. The handles put pictures side by side along a strip or around a
 * cylinder (cylinder_panorama.h, plane_panorama.h); the search tools below
 * find where a picture sits against its neighbour or in a panorama. They
 * work on 8-bit planes (in practice the Y plane of a frame) on the caller's
 * thread. */
#ifndef PANOWEAVE_STITCHERS_STITCHERS_API_H
#define PANOWEAVE_STITCHERS_STITCHERS_API_H

#include <cstdint>

#include "imagecore/frame.h"
#include "pw_export.h"
#include "tables/perspective_charts.h"
#include "tables/stitch_handles.h"

/* A block of a plane: its first column and row, width and height. */
struct rect_t {
    unsigned char* plane;
    int32_t stride;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

/* ---- Template search near a seam ----------------------------------------
 * Templates are 7-column blocks with their rounded mean removed; a block
 * matches a template by the sum of squared differences of the two
 * mean-removed blocks (its energy; smaller is better). */

/* Makes the template of the template block (work holds its width x height
 * values), then tries every top-left corner of the area (rows first, then
 * columns; the area gives the corners, the block tried at each corner has
 * the template's size and must lie in the area's plane). Returns the
 * smallest energy and puts its corner (column, row) into pos; the first
 * corner wins among equals. An empty area returns INT32_MAX, pos
 * untouched. */
PW_EXPORT int SearchRect(rect_t* templ, rect_t* area, short* work, int* pos);

/* Corresponding points of two neighbouring pictures near the seam of their
 * element: templates 7 columns wide and three quarters of the overlap's
 * rows high, from the left picture at the columns within 8 of the overlap
 * centre, searched in a 62 x 63 area of the right picture around the
 * shifted column. Returns the smallest energy with leftPos and rightPos
 * (column, row; columns + 5), or INT32_MAX, both untouched, when no column
 * could be tried. Templates and areas are clipped to the pictures. */
PW_EXPORT int GetMosaicMatchPos(perspectiveTrans_t* element, unsigned char* left, int leftWidth, int leftHeight,
                                int leftStride, int* leftPos, unsigned char* right, int rightWidth, int rightHeight,
                                int rightStride, int* rightPos);

/* The seam line of a plane panorama picture pair from its match record: a
 * template of the right picture at the mean right-picture column of the
 * points, searched over the left picture from firstColumn, then the best
 * left block searched back near that column of the right picture. 0 with
 * leftPos and rightPos set; -1, both untouched, when the record holds
 * fewer than 4 points or the template does not fit the pictures. */
PW_EXPORT int GetMosaicLine_x(match_t* match, unsigned char* left, int leftWidth, int leftHeight, int leftStride,
                              int* leftPos, unsigned char* right, int rightWidth, int rightHeight, int rightStride,
                              int* rightPos, int firstColumn);

/* Kept for its callers: does nothing and returns 0. */
PW_EXPORT int match_imgs(frame_t* left, frame_t* right, match_t* match, int option);

/* ---- Position of a strip in a panorama ----------------------------------
 * A vertical strip is told by 16 stacked histograms of the differences of
 * its samples from their rounded mean, two levels per bin. */

/* Clears bins entries, then counts each sample of the block at entry
 * bins / 2 + (d >> 1), d being the sample less the block's rounded mean,
 * when |d| >> 1 is below bins / 2 (with 33 bins entry 32 stays 0). */
PW_EXPORT void GetRectHist(float* hist, int bins, unsigned char* block, int width, int height, int stride);

/* Normalises p and q in place to sum 1 (an empty one stays 0), then
 * returns the sum of q[i] x log((q[i] + 1e-8) / (p[i] + 1e-8)): smaller is
 * more alike. */
PW_EXPORT float CalculateHistSimilarity(float* p, float* q, int n);

/* The column of the plane (width columns, rows width bytes apart) whose
 * 64-column strip over rows firstRow .. lastRow best matches the strip at
 * referenceColumn: 16 bands of (lastRow - firstRow) / 16 rows each, columns
 * from fromColumn while below min(toColumn, width - 64). Returns the best
 * column, or -1 when the bands are below 8 rows, the reference strip is
 * not in the plane, or no column scores below 100. */
PW_EXPORT int GetPanoramaPos(unsigned char* plane, int width, int firstRow, int lastRow, int referenceColumn,
                             int fromColumn, int toColumn);
/* The same on the Y plane of a frame, its rows clipped to the frame. */
PW_EXPORT int GetPanoramaPos2(frame_t* panorama, int firstRow, int lastRow, int referenceColumn, int fromColumn,
                              int toColumn);

/* ---- Sphere projection and single-lens live correction ---------------- */

/* Entries of the arccosine table of the panorama levelling. */
constexpr int kArccosTableSize = 50001;
/* yacos[i] = acos(2 i / 50000 - 1), filled once on first use. */
PW_EXPORT extern double yacos[kArccosTableSize];

#endif
