/* The way every per-pixel stage of the photometric code runs its parallel
 * bodies: over all rows of a picture on OpenCV's pool, one stripe per thread. */
#ifndef PANOWEAVE_PHOTOMETRIC_ROW_LOOPS_H
#define PANOWEAVE_PHOTOMETRIC_ROW_LOOPS_H

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

inline void forAllRows(int rows, const cv::ParallelLoopBody& body) {
    cv::parallel_for_(cv::Range(0, rows), body, cv::getNumThreads());
}

#endif
