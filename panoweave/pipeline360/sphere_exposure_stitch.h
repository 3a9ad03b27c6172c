/* The five-camera sphere stitch: every output pixel takes one source pixel
 * through the sphere index and per-camera colour tables, then the seam
 * pixels of the blend table are mixed from up to three raw source pixels.
 * Two entries first measure each camera inside the overlap regions and
 * derive per-camera gains (chain equalisation or a least-squares solve).
 *
 * Global_ysb, Global_OldDiffNew and BuLianXuCalcSphereExpoComp are
 * process-wide: one sphere stitch at a time. */
#ifndef PANOWEAVE_PIPELINE360_SPHERE_EXPOSURE_STITCH_H
#define PANOWEAVE_PIPELINE360_SPHERE_EXPOSURE_STITCH_H

#include <vector>

#include <opencv2/core.hpp>

#include "pipeline360/exposure_gain_solve.h"

/* The overlap regions of a sphere rig. Regions come in pairs 2s, 2s + 1
 * facing each other across seam s; regionCamera names the camera whose
 * picture each lies in, chainOrder the camera at each position along the
 * seam chain. regionMaps[r] holds CV_16SC2 elements (x, y) in that
 * camera's picture; x < 0 marks an empty element. */
struct _ExposureCompesate_sphere {
    std::vector<unsigned char> regionCamera;
    std::vector<unsigned char> chainOrder;
    std::vector<cv::Mat> regionMaps;
};

// Colour tables [camera][channel][value] the banded index pass reads.
extern unsigned char Global_ysb[kMaxGainCameras][3][256];
// Gains [channel][camera] of the last least-squares solve, 1.0 at load.
extern float Global_OldDiffNew[3][kMaxGainCameras];

/* Channel means over the non-empty elements of regionMaps[region] in
 * picture imgs[regionCamera[region]] (packed, srcWidth x 3 a row), each an
 * integer division of an integer sum. Elements left of column 0, right of
 * the picture or above row 0 are skipped (the rows below are the caller's
 * to vouch for); a region without elements, or one that names no picture,
 * gets 0. */
void Get_RGB_mean(int srcWidth, unsigned char** imgs, _ExposureCompesate_sphere* ecs, int region, int* m0, int* m1,
                  int* m2);

#endif
