/* Real-time YUV cylinder mosaic (interFaceCyc_, tables/stitch_handles.h):
 * one set of n camera pictures (1..16) is turned into a panorama through the
 * tables of a calibration folder: the cylinder head "IF.if" and a nearest
 * chart "YSChart%03d" per camera. A process remaps each camera through its
 * chart, may match brightness across the seams, cross-fades 48-column seam
 * bands and pastes the segments side by side into panoFrame.
 *
 * Segments: camera 0 from its column 0, camera i from b(i-1) + 24, each up
 * to 24 columns before its seam end a(i); between them the band of 48
 * columns around the seam, camera i's columns a - 24 .. a + 23 fading into
 * camera i+1's b - 24 .. b + 23 with the caller's blendWeights (weight of
 * the right band per column, 0..128; a linear ramp while they are unset);
 * the last camera to its last column. Whatever passes the panorama's width
 * is cut off.
 *
 * Brightness is compared in the bands' rows truncate(H x 0.1) to
 * truncate(H x 0.1) + truncate(H x 0.8) - 1 (single precision), H the
 * panorama height.
 *
 * The open checks the folder before anything is used: a head that cannot be
 * read, a chart that cannot, a chart not as high as the panorama, a seam
 * whose band leaves its chart, or a failed allocation leave the handle
 * unusable (zeroed, camera count 0), and processes on it do nothing. The
 * handle uses the process-wide job tables: one process runs at a time. */
#ifndef PANOWEAVE_STITCHERS_REALTIME_MOSAIC_H
#define PANOWEAVE_STITCHERS_REALTIME_MOSAIC_H

#include "tables/stitch_handles.h"

constexpr int kSeamBandColumns = 48;

// Rows of the brightness bands of a panorama of the given height.
struct BandRows {
    int first;
    int count;
};
BandRows seamBandRows(int panoramaHeight);

void OpenCylinderRTMosaic(interFaceCyc_* h, const char* folder);

/* Remaps pictures[0..n-1] (one per camera, any size: entries outside a
 * picture give black), with match evens the seams' Y means by gains (each
 * camera's Y plane scaled through AdjustYuv_Multi's table; the gains are left
 * in m_DataForThreadYColor), and joins the panorama into panoFrame. The last
 * two flags are not read. */
void ProcessCylinderRTMosaic(interFaceCyc_* h, frame_t** pictures, bool match, bool unused1, bool unused2);

/* The earlier form: the seams are evened one after another, each measured
 * on the cameras as the seams before it left them, by offsets (AdjustYuv)
 * or, with useSpread, by mean and spread (AdjustYuv_std); Y with matchY, U
 * and V too when matchUV is also set. */
void ProcessCylinderRTMosaic_old(interFaceCyc_* h, frame_t** pictures, bool matchY, bool matchUV, bool useSpread);

// Frees the charts' tables and every frame of the handle, and zeroes it.
void CloseCylinderRTMosaic(interFaceCyc_* h);

#endif
