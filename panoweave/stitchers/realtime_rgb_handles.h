/* Opens and closes of the real-time RGB handles (tables/stitch_handles.h);
 * the chart-based 360 stitcher processes them. Every open warms the colour
 * conversion tables, resets the colour-gain history, zeroes the record and
 * reads the folder's head and charts; it returns 0 with the opened flag set,
 * or the first reader's code: 4444 the head cannot be opened, 3333 it is
 * short or its camera count lies outside 1..16, 2221 a chart header is
 * missing, 2222 a chart's data is missing. A failed open frees what it read
 * and leaves the record zeroed. Closes free only what is set. */
#ifndef PANOWEAVE_STITCHERS_REALTIME_RGB_HANDLES_H
#define PANOWEAVE_STITCHERS_REALTIME_RGB_HANDLES_H

#include "tables/stitch_handles.h"

// Panoramas at least this wide are opened with chart headers only: their
// bilinear tables are loaded by the process when it needs them.
constexpr int kHeaderOnlyPanoramaWidth = 4000;

// The 140-byte head and a nearest chart per camera.
int OpenCylinderRTMosaic_RGB(interFaceCyc__RGB_t* h, const char* folder);
void CloseCylinderRTMosaic_RGB(interFaceCyc__RGB_t* h);

// The 140-byte head and a bilinear chart per camera, with its table only
// when the panorama is narrower than kHeaderOnlyPanoramaWidth.
int OpenCylinderRTMosaic_RGB_bilinear(_interface_rgb_bilinear* h, const char* folder);
// Frees the charts' tables, the common fusion buffer (ReleaseGongRH) and
// the zenith record (CloseDingBuXiuFu). The flow-fusion state belongs to
// the 360 road, which frees it.
void CloseCylinderRTMosaic_RGB_bilinear(_interface_rgb_bilinear* h);

// The 28-byte two-lens head and both bilinear charts with their tables.
int OpenRT_DingBu_RGB_bilinear(_interface_rgb_Only2Tou* h, const char* folder);
// Frees the charts' tables, the top picture and the maps (new cv::Mat
// each, made by the 360 road's zenith path); clears the maps-ready flag.
void CloseCylinderRTMosaic_RGB_bilinear_DingBu(_interface_rgb_Only2Tou* h);

// Frees every buffer of the common fusion buffer that is set (malloc
// blocks) and zeroes the record.
void ReleaseGongRH(_gong_zi_rh* g);

#endif
