/* Seam blending of two overlapping planar YUV 4:2:0 frames for the
 * frame-based stitchers: per-column cross-fades with weight tables, a
 * full-width nonlinear cross-fade, the greedy optimal seam through a
 * gradient-difference energy with hard and 25-column band joins along it,
 * block templates for template matching, and a debug join of two pictures
 * through a perspective table.
 *
 * Weights are bytes in 128ths: 0 keeps the first picture, 128 the second
 * (the nonlinear band table counts the first picture's weight). A seam path
 * holds one column per row, top to bottom. New frames belong to the caller,
 * who frees them with freeframe. */
#ifndef PANOWEAVE_BLENDING_FRAME_SEAM_BLEND_H
#define PANOWEAVE_BLENDING_FRAME_SEAM_BLEND_H

#include <cstdint>

#include "imagecore/frame.h"

/* Half the width of the band of the 25-column joins: the band of seam column
 * s covers s - 12 .. s + 12. */
enum { kSeamBandHalf = 12, kSeamBandWidth = 2 * kSeamBandHalf + 1 };

/* The two band tables, index j = x - (seam - 12): the weight of the second
 * picture rising linearly (j / 24 x 128), and the weight of the first picture
 * falling along a sine, a line and a sine. */
extern const uint8_t kSeamLinearBand[kSeamBandWidth];
extern const uint8_t kSeamNonlinearBand[kSeamBandWidth];

/* out = (a x (128 - w[x]) + b x w[x]) >> 7 per column x (weights above 128
 * count as 128), chroma at even columns and rows. 0, or -1 (nothing written)
 * when the three frames differ in size. (The two-argument RongHeLinerReld in
 * imagecore/frame.h returns a new frame with a linear ramp.) */
int RongHeLinerReld(const frame_t* a, const frame_t* b, frame_t* out, const uint8_t* w);
/* The same on packed 3-byte pixels, rows of width x 3 bytes; returns height. */
int RongHeLinerReld_RGB(const uint8_t* a, const uint8_t* b, uint8_t* out, const uint8_t* w, int width, int height);
/* New frame: a cross-faded into b over the whole width, the weight of a
 * falling along a sine, a line and a sine; null for frames of different
 * sizes or no memory. */
frame_t* RongHeLinerReld_nonlinear(const frame_t* a, const frame_t* b);

/* Luma gradient-difference energy of two frames of one size into energy (of
 * their size): (|gx(a) - gx(b)| + |gy(a) - gy(b)|) >> 1, central halved
 * gradients inside, one-sided ones at the edges. 0, or -1 for other sizes. */
int cal_gradient(const frame_t* a, const frame_t* b, frame_t* energy);
/* Greedy path from start down the energy plane (path: energy height ints),
 * each row taking the lowest of the three columns below, the centre on a tie,
 * else the left one. Returns the path's total energy. */
int search_use_column(int start, const frame_t* energy, int* path);
/* The first path with the strictly lowest total over all start columns into
 * best (energy height ints); scratch is of the same size. */
void search_all_column(int* scratch, int* best, const frame_t* energy);

/* Joins of a and b along seam (one column per row) into out, over out's size;
 * a, b and out share one size and layout. Seam columns are clamped so the
 * band stays inside the picture ([12, width - 13] for the band joins, [0,
 * width] for the hard join). Each returns the row count, or -1 (nothing
 * written) for frames of different sizes or a null argument. */
int zuoyou_add_simple(const frame_t* a, const frame_t* b, const int* seam, frame_t* out);
int zuoyou_add_linear(const frame_t* a, const frame_t* b, const int* seam, frame_t* out);
/* Marks the band instead of blending it: Y 0, V the linear blend, U from a up
 * to the seam column and from b after it. */
int zuoyou_add_linear_UVNoCahnge(const frame_t* a, const frame_t* b, const int* seam, frame_t* out);
int zuoyou_add_nonlinear(const frame_t* a, const frame_t* b, const int* seam, frame_t* out);

/* The optimal seam of two frames of one size (width at least 25): the energy
 * of their blurred inner columns 12 .. width - 13, its best greedy path, moved
 * back into those columns. path: height ints. 0, or -1 for other sizes or no
 * memory. */
int findOptimalSeam(const frame_t* a, const frame_t* b, int* path);
/* New frame joining a and b through the nonlinear band along their optimal
 * seam; null for frames of different sizes, narrower than 25 columns, or no
 * memory. The third argument is not used. */
frame_t* OptimalSeamImage(const frame_t* a, const frame_t* b, int* unused);

/* Debug join of first and its next frame through the perspective table of
 * the 3 x 3 matrix H: renders first, joins a band around the overlap through
 * the optimal seam, shows "Left", "Right" and "optimalimg" through the window
 * layer and saves the join as "../RELDLib/test.data/ping2zhang.bmp" (a failed
 * write is ignored). Returns the new join, or null when there is no second
 * frame, the heights differ, the overlap lies outside either picture or is
 * too narrow for a seam, or on failure. */
frame_t* Ping_2_Pics(frame_t* first, const double H[9]);

/* Block minus its rounded mean (sum + area / 2) / area, in row order; an
 * empty block writes nothing. */
void GenerateTemplate(const uint8_t* plane, int width, int height, int stride, int16_t* templ);
/* Sum of squared differences between the mean-removed block and the
 * template, summed in 64 bits and saturated to 0xFFFFFFFF; 0 for an empty
 * block. */
uint32_t GetTemplateEnergy(const uint8_t* plane, int width, int height, int stride, const int16_t* templ);

#endif
