/* The stages of the dense flow estimator that its two entry points share:
 * the seam estimator computeOpticalFlow_simplify and the temporal estimator
 * computeOpticalFlow of the older seam warps. Both reduce the pictures, take
 * grey levels and alphas, refine the flow from the coarsest pyramid level
 * down and enlarge it to the input size; the temporal one adds a step after
 * each level. Internal: not part of the library's exports. */
#ifndef PANOWEAVE_BLENDING_FLOW_ESTIMATOR_STAGES_H
#define PANOWEAVE_BLENDING_FLOW_ESTIMATOR_STAGES_H

#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "blending/OpticalFlowWarp.h"

/* The size at which the flow is estimated: each side times factor in single
 * precision, truncated. */
cv::Size reducedFlowSize(cv::Size full, float factor);

/* A reduced size too small to hold a gradient: the flow is then zero. */
bool tooSmallForFlow(cv::Size reduced);

/* A picture shrunk to size with bilinear interpolation. */
cv::Mat reduceForFlow(const cv::Mat& picture, cv::Size size);

/* Grey level and alpha of a reduced BGRA picture, both 0..1 floats; the grey
 * level is lightly smoothed. */
void greyAndAlpha(const cv::Mat& bgra, cv::Mat& grey, cv::Mat& alpha);

/* The four pyramids the refinement works on, level 0 first. */
struct FlowPyramids {
    std::vector<cv::Mat> G0, G1, A0, A1;
};
FlowPyramids flowPyramids(const cv::Mat& G0, const cv::Mat& G1, const cv::Mat& A0, const cv::Mat& A1);

/* Called after a level's flow is refined and before it is enlarged to the
 * next finer level. */
using AfterLevel = std::function<void(int level, cv::Mat& flow)>;

/* Refines the flow from the coarsest level down to level 0 and returns the
 * flow of level 0; every level's images are released once it is done.
 * afterLevel may be empty. */
cv::Mat refineFromCoarsest(FlowPyramids& pyramids, DirectionHint hint, int stripes, const AfterLevel& afterLevel);

/* The flow of level 0 enlarged to the output size, scaled to its pixels and
 * smoothed; levelFlow is released. */
cv::Mat enlargeFlowToOutput(cv::Mat& levelFlow, cv::Size outputSize, float factor);

#endif
