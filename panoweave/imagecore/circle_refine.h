/* Image-circle refinement by gradient search: the helpers around
 * vemoCircleDetect (circle_api.h) and moving a lens picture's circle to a
 * standard place and size. */
#ifndef PANOWEAVE_IMAGECORE_CIRCLE_REFINE_H
#define PANOWEAVE_IMAGECORE_CIRCLE_REFINE_H

#include <opencv2/core/types_c.h>

#include <vector>

#include "imagecore/circle_api.h"

/* The sample angles of a refinement with the given step (degrees, above
 * 0): P angles 0, step, ... up to at most 45, then Q angles 46, 46 + step,
 * ... up to at most 90, with P = trunc(45 / step + 1) and Q =
 * trunc(44 / step + 1) in single precision. A circle is sampled at
 * 4 (P + Q) points. */
struct CircleSampleAngles {
    int P;
    int Q;
    std::vector<float> cosines;  // P + Q values, cos of each angle
};
CircleSampleAngles circleSampleAngles(float angleStep);

/* Offsets of the 4 (P + Q) sample points of a circle of radius R: the
 * upper half from the left end to the right end, then the lower half. */
void circleSampleOffsets(const CircleSampleAngles& angles, int R, std::vector<float>& dx, std::vector<float>& dy);

// out[i] = a[i], then out[a.size() + j] = b[j]; out already has both sizes.
void combine(std::vector<float>& a, std::vector<float>& b, std::vector<float>& out);

// First byte of pixel (x, y) of an image.
unsigned char* ReturnDiZhi(IplImage* image, int x, int y);

/* Redraws src's lens circle into dst at the standard position standard =
 * {picture width, picture height, centre x, centre y, radius}: the circle
 * is found around the standard one (vemoCircleDetect, angle step 1), its
 * bounding square scaled bicubically to the standard radius and pasted
 * around the standard centre; dst pixels outside that square keep their
 * values. Nothing happens when src is not 8-bit 3-channel of the standard
 * size, dst has another size, depth or channel count, or a radius is not
 * above 0. */
void ConvertToStdPosition(IplImage* src, IplImage* dst, const int* standard);

// Kept for the lens tools that call it: it changes nothing.
void RemoveZiBian(IplImage* image, const int* standard);

#endif
