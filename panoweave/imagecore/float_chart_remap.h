/* Remapping a planar I420 picture through a float chart of (x, y) source
 * positions, and resizing an interleaved three-channel float picture. */
#ifndef PANOWEAVE_IMAGECORE_FLOAT_CHART_REMAP_H
#define PANOWEAVE_IMAGECORE_FLOAT_CHART_REMAP_H

/* Luma value and chroma of destination pixels whose source lies within two
 * pixels of the source border (or outside it). */
enum { kRemapBorderLuma = 40, kRemapBorderChroma = 0 };

/* src and dst are I420 pictures in one buffer each: Y, then U at w * h, then
 * V at w * h * 5 / 4. map holds dstW x dstH (x, y) source positions. Luma is
 * interpolated bicubically; chroma is the source sample under an even pixel.
 * Nothing is done for a null buffer, a size that is not positive or a source
 * side longer than 32767. */
void InterpolationDefisheye(const float* map, const unsigned char* src, unsigned char* dst, int srcW, int srcH,
                            int dstW, int dstH);

/* Bilinear resize (weights in 1/128) of a picture whose next column is 3
 * floats on, into dst (rows channels x dstW floats apart), values truncated
 * into 0 .. 255. Source rows are srcStride floats apart; the lower neighbour
 * row is srcRowStep floats on. Nothing for a null buffer, a source smaller than
 * 2 x 2, a destination size that is not positive or channels outside 1 .. 3. */
void resize_floatImg(const float* src, int srcStride, int srcW, int srcH, float* dst, int srcRowStep, int dstW,
                     int dstH, int channels);

#endif
