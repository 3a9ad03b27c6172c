/* Optical-flow seam warp: two neighbouring lens strips that overlap in a band
 * are warped halfway towards each other along their dense optical flow and
 * either cross-faded into one seam picture or handed back for blending.
 * Also the dense flow estimator it uses. */
#ifndef PANOWEAVE_BLENDING_OPTICALFLOWWARP_H
#define PANOWEAVE_BLENDING_OPTICALFLOWWARP_H

#include <opencv2/core.hpp>

#include "blending/flow_store.h"

/* Direction in which the second picture's match is expected. */
enum DirectionHint : int {
    DIRECTION_NONE = 0,
    DIRECTION_RIGHT = 1,
    DIRECTION_DOWN = 2,
    DIRECTION_LEFT = 3,
    DIRECTION_UP = 4
};

/* Results of OpticalFlowWarp_simple. */
enum SeamWarpResult {
    SEAMWARP_OK = 0,
    SEAMWARP_BAD_INPUT = 6010, /* wrong picture type or geometry, missing output: nothing changed */
    SEAMWARP_FAILED = 6011     /* an exception (e.g. out of memory) stopped the warp */
};

/* Geometry of one seam warp; w2 = own part of each picture, w3 = overlap. */
struct SeamGeometry {
    int rows = 0, w2 = 0, w3 = 0;
    int ext = 0;        /* strip margin on each side of the overlap */
    int stripWidth = 0; /* w3 + 2 ext */
    int stripStart = 0; /* strip's first column in the pair frame */
    int pairWidth = 0;  /* w2 + w3 + w2 */
    int bandWidth = 0;  /* centred band: 0.3 w3 rounded up to even */
    int bandStartInStrip = 0;
    int bandStart = 0; /* band's first column in the pair frame */
};
SeamGeometry seamGeometry(int rows, int w2, int w3);

/* Builds the two BGRA strips around the overlap (alpha 0 where a strip has
 * no picture) from the BGR left and right pictures. */
void buildSeamStrips(const cv::Mat& leftBgr, const cv::Mat& rightBgr, const SeamGeometry& g, cv::Mat& leftStrip,
                     cv::Mat& rightStrip);

/* The seam warp. left and right are rows x (w2 + w3), 8-bit BGR, and are
 * emptied by the call. singleForm: out receives rows x (2 w2 + w3) BGR: the
 * warped left own part, the cross-faded overlap, the warped right own part;
 * otherwise leftOut and rightOut receive the two pictures warped halfway.
 * useBand confines the flow to a centred band of the overlap. flowMode is a
 * FlowMode; the flow is stored or read under slot, in a file of folder when
 * useFile. Thread entry: catches every exception. Returns a SeamWarpResult. */
int OpticalFlowWarp_simple(cv::Mat* left, cv::Mat* right, int w2, int w3, cv::Mat* out, bool useBand, int slot,
                           FlowMode flowMode, const char* folder, bool useFile, bool singleForm, cv::Mat* leftOut,
                           cv::Mat* rightOut);

/* Dense flow from I0 to I1 (CV_8UC4, same size): flow (CV_32FC2, I0's size)
 * holds per pixel the displacement to the matching place in I1. With
 * releaseInputs 1 the inputs are emptied once reduced; stripes is 1 or 2. */
void computeOpticalFlow_simplify(cv::Mat& I0, cv::Mat& I1, cv::Mat& flow, DirectionHint hint, int releaseInputs,
                                 int stripes);

/* Pyramid of scale step 0.9 down to sides of 25, level 0 first. */
std::vector<cv::Mat> buildPyramid(const cv::Mat& image);

/* Refines one level's flow in place (creates it when empty). */
void patchMatchPropagationAndSearch(const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1,
                                    cv::Mat& flow, DirectionHint hint, int stripes);

/* The same with the number of workers that share a one-stripe sweep as a
 * wavefront given (0: chosen from the level's size). The flow does not
 * depend on it. */
void refineFlowLevel(const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1, cv::Mat& flow,
                     DirectionHint hint, int stripes, int sweepWorkers);

#endif
