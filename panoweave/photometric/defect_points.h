/* Defect-point correction: a defective sensor point shows as a small bright
 * cross, its four direct neighbours standing out against the four diagonal
 * ones. Each cross found on the grey version of a picture gets the 5 x 5
 * block around it smoothed in the picture itself. Used on each camera
 * picture of the older chart-based stitching before it is stitched. */
#ifndef PANOWEAVE_PHOTOMETRIC_DEFECT_POINTS_H
#define PANOWEAVE_PHOTOMETRIC_DEFECT_POINTS_H

#include <opencv2/core.hpp>

/* Corrects an 8-bit picture of 1 or 3 channels in place; any other picture
 * is left unchanged. A point is a cross when each direct neighbour exceeds
 * both diagonal neighbours beside it by more than 10 grey levels; all tests
 * read the uncorrected picture. Points closer than 3 pixels to the border
 * are not tested, so pictures under 7 rows or columns stay unchanged. */
void vemoDefectPointCorrect(cv::Mat& picture);

/* The same on an interleaved 8-bit BGR buffer of height rows of width
 * pixels, step bytes apart, corrected in place. Nothing happens for a null
 * buffer, a side of 0 or less or a step shorter than a row. */
void vemoDefectPointCorrect(void* data, int step, int width, int height);

#endif
