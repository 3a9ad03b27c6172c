/* Column blocks of YUV 4:2:0 frames: the real-time mosaic and the
 * side-by-side fusion paste pictures and seam bands next to each other at
 * any column, odd ones included, and never past the output's edge. */
#ifndef PANOWEAVE_STITCHERS_YUV_COLUMNS_H
#define PANOWEAVE_STITCHERS_YUV_COLUMNS_H

#include "imagecore/frame.h"

/* Copies columns srcCol .. srcCol + cols - 1 of src to dst from column
 * dstCol on, over the rows both frames have; chroma columns srcCol / 2 on
 * go to dstCol / 2 on, (dstCol + cols) / 2 - dstCol / 2 of them. Clipped to
 * both frames; returns the luma columns copied (0 for missing frames or a
 * block outside them). */
int copyFrameColumns(const frame_t* src, int srcCol, int cols, frame_t* dst, int dstCol);

// Plane p (0 Y, 1 U, 2 V) of a frame and its size.
struct PlaneBlock {
    unsigned char* data;
    int width;
    int height;
    int stride;
};
PlaneBlock planeOfFrame(const frame_t* f, int p);

#endif
