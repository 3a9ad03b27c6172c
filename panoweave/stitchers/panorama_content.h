/* The content rectangle of a finished strip or ring panorama: the area
 * left when the border (columns and rows of the background value, which
 * the panorama's corner shows) is cut away. */
#ifndef PANOWEAVE_STITCHERS_PANORAMA_CONTENT_H
#define PANOWEAVE_STITCHERS_PANORAMA_CONTENT_H

#include "imagecore/frame.h"
#include "imagecore/memory.h"

/* Works on the Y plane, the background value being the sample at row 0,
 * column 4. left: the first column from 0 (below width / 2) in which fewer
 * than 0.3 x height samples equal the background, 0 if none; right: the
 * first such column from width - 1 down (above width / 2), width - 1 if
 * none. top: the largest, over columns left + 2 .. 49, of the first row
 * that differs from the background; bottom: the smallest, over the same
 * columns, of the last such row (height - 1 if none). Returns (top, left,
 * right - left + 1, bottom - top + 1); all zero for a null frame or one
 * narrower than 5 columns. */
ReldRect ClipImageReld(frame_t* panorama);

#endif
