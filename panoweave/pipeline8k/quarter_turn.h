/* Quarter turns of the big pictures of the stitch core, striped over the
 * picture library's thread pool: the same pixels as the one-thread turns of
 * imagecore/rotate.h (transpose, then flip), several times faster on the
 * 8000-column bands of the panorama. */
#ifndef PANOWEAVE_PIPELINE8K_QUARTER_TURN_H
#define PANOWEAVE_PIPELINE8K_QUARTER_TURN_H

#include <opencv2/core.hpp>

/* Turns picture 90 degrees in place (the object receives the turned
 * picture, a new buffer: the pixels it held or viewed before are left as
 * they were); an empty picture is left alone. */
void turnAnticlockwiseParallel(cv::Mat& picture);
void turnClockwiseParallel(cv::Mat& picture);

/* Writes picture turned 90 degrees into dst, a picture or a view of the
 * turned size and picture's type that shares no pixels with picture, so a
 * turn can land straight in its place in a larger picture; false (dst
 * untouched) when dst does not fit. */
bool turnAnticlockwiseInto(const cv::Mat& picture, cv::Mat dst);
bool turnClockwiseInto(const cv::Mat& picture, cv::Mat dst);

#endif
