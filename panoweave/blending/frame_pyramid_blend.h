/* Burt-Adelson blending of planar YUV 4:2:0 frames in 8-bit fixed point, for
 * the frame-based strip, cylinder and real-time stitchers.
 *
 * Each picture is split into a Gaussian and a Laplacian pyramid (levels
 * chained through frame_t::next), every level is blended under its own
 * smoothed mask and the result is collapsed again, so low frequencies
 * cross-fade over a wide region and fine detail over a narrow one. Filter
 * coefficients are bytes in 256ths that sum to exactly 256 (rounding +128,
 * shift 8); mask weights are bytes in 128ths (rounding +64, shift 7).
 *
 * Level k of a pyramid with base size W x H is W(k) x H(k) with
 * W(k) = (W(k-1) + 1) >> 1. Chroma planes of level k are W(k)/2 x H(k)/2 and
 * blend under mask level k + 1, so a mask set needs one level more than the
 * pyramids it serves.
 *
 * Laplacian samples are stored as signed bytes (two's complement) and are
 * saturated to -128 .. 127, so a strong edge loses some contrast instead of
 * wrapping into a speckle of the opposite brightness.
 *
 * Nothing here keeps state: different blends may run on different threads as
 * long as they share no frames, pyramids or masks. */
#ifndef PANOWEAVE_BLENDING_FRAME_PYRAMID_BLEND_H
#define PANOWEAVE_BLENDING_FRAME_PYRAMID_BLEND_H

#include <cstdint>

#include "imagecore/frame.h"

/* A pyramid of cleared frames. */
struct pyamid_t {
    frame_t* first;   // level 0, head of the chain through frame_t::next
    frame_t* work;    // scratch frame of the base size, used by REDUCE
    frame_t** level;  // level pointers, index 0 the base
    int32_t levelCount;
    int32_t width;   // base width
    int32_t height;  // base height
};

/* One mask level: header and width x height weights (0..128, stride width)
 * in one heap block. */
struct mastfrm_t {
    uint8_t* data;  // into the same block, right after the header
    int32_t width;
    int32_t height;
    mastfrm_t* next;  // next-coarser level, null at the end
};

/* The masks of a blend: weights of the first picture and their complements
 * (128 - m) for the second, level 0 first. */
struct blendmask_t {
    mastfrm_t* first;          // chain of the first picture's masks
    mastfrm_t* second;         // chain of the second picture's masks
    mastfrm_t** firstLevels;   // one pointer per level into the first chain
    mastfrm_t** secondLevels;  // one pointer per level into the second chain
    int32_t levelCount;
};

/* A request to even out the colour of up to 16 pictures, one region each. */
enum { kColorNormalMaxRegions = 16 };
struct colorNormalRegion_t {
    struct Region {
        int32_t end;    // first column after the region
        int32_t start;  // first column of the region
        int32_t meanY;  // filled in by normalColor
        int32_t meanU;
        int32_t meanV;
    } regions[kColorNormalMaxRegions];
    frame_t* pictures[kColorNormalMaxRegions];  // one per region
    int32_t count;                              // only the first min(count, 16) regions are used
};

/* ---- Kernels ---- */

/* Fills k with the 5-tap kernel {0.25 - a/2, 0.25, a, 0.25, 0.25 - a/2};
 * returns k. Every stitcher uses a = 0.375. */
double* generateKernal(double k[5], double a);

/* Rounds kernel x scale into taps bytes (clamped to 0..255) and corrects up
 * to four single taps by one so that they sum to scale. Returns the sum of
 * the bytes after the correction: callers that need an exact sum compare it
 * with scale and refuse the kernel when it differs. */
int fixedPointCoeff(const double* kernel, uint8_t* out, int taps, int scale);

/* The stitchers' 5-tap kernel (a = 0.375) in fixed point: {16, 64, 96, 64,
 * 16}. false when it does not sum to 256. */
bool standardFixedKernel(uint8_t out[5]);

/* Normalised Gaussian of taps values around (taps - 1) / 2; returns taps. */
int generateGaussianKernal1D(double* out, int taps, double sigma);

/* Separable 5-tap blur of a width x height block in place, rows first,
 * then columns; edge samples repeat; (sum + 128) >> 8. */
void blur5tap(uint8_t* plane, int width, int height, int stride, const uint8_t coeff[5]);
/* blur5tap on Y and on U and V (width/2 x height/2). */
void gaussBlur5tap(frame_t* f, const uint8_t coeff[5]);

/* Separable odd-length filter of taps coefficients (256ths) in place, rows
 * first, then columns; ends repeat; (sum + 128) >> 8. 0, or -1 (plane
 * unchanged) for an even or non-positive tap count or no memory. */
int filter2d(uint8_t* plane, int width, int height, int stride, const uint8_t* coeff, int taps);

/* Replaces, row by row from the left, every sample above limit by the
 * rounded mean of its row neighbours (the one neighbour at a row end). */
void normalMask(uint8_t* plane, int width, int height, uint8_t limit);

/* ---- REDUCE and EXPAND of frames ---- */

/* dst (the next level of src: ((w + 1) >> 1) x ((h + 1) >> 1)) = the 5-tap
 * blur of src at its even positions. work is scratch of at least src's size.
 * 0, or -1 (nothing written) for null or undersized frames. */
int gauss_reduce(frame_t* dst, frame_t* work, const frame_t* src, const uint8_t coeff[5]);
/* lap = fine - EXPAND(coarse), saturated to -128..127 and stored as signed
 * bytes; lap has fine's size, coarse is fine's next level. 0 or -1. */
int laplus_expand(frame_t* lap, const frame_t* fine, const frame_t* coarse, const uint8_t coeff[5]);
/* dst = EXPAND(coarse) over dst's size (coarse is dst's next level). 0 or -1. */
int expandFrame(frame_t* dst, const frame_t* coarse, const uint8_t coeff[5]);

/* ---- Pyramids ---- */

/* A pyramid of levels cleared frames of the halving sizes, chained and
 * listed; null for a size below 1, a level count outside 1..24 or when any
 * allocation fails (nothing is left allocated). */
pyamid_t* allocPyamidFrames(int width, int height, int levels);
/* Frees the level frames, the pointer array, the work frame and the record;
 * null is ignored. */
void releasePyamidFrames(pyamid_t* p);
/* Copies src (of the base size) into level 0 and reduces level k into level
 * k + 1 for k < levels - 1. 0, or -1 (pyramid untouched) when src's size
 * differs from the base or levels is outside 1 .. the pyramid's count. */
int generateGaussPyramid(const frame_t* src, pyamid_t* p, const uint8_t coeff[5], int levels);
/* lap level k = gauss level k - EXPAND(gauss level k + 1) for k < gauss
 * count - 1. 0, or -1 when the bases differ or lap has too few levels. */
int generateLaplasPyramid(const pyamid_t* gauss, pyamid_t* lap, const uint8_t coeff[5]);

/* ---- Masks ---- */

/* A new mask level; with fill != 0 every row is 128 left of split (clamped
 * into 0..width) and 0 from it on; with fill 0 the weights are unset. One
 * block, freed with free(); null for a size below 1 or no memory. */
mastfrm_t* generateMaskFrm(int width, int height, int split, int fill);
/* The same with a split column per row, splits[y]. */
mastfrm_t* generateMaskFrm_reld(int width, int height, const int* splits, int fill);

/* Mask set for a straight split column: level 0 is the hard split smoothed by
 * a 31-tap Gaussian of sigma 15 (128 up to split - 16, 0 from split + 15 on);
 * each further level is level 0 scaled to the level's size by the YUV scaler.
 * Null when a level cannot be scaled (a 48-column band supports at most three
 * levels: 48, 24, 12), for bad arguments, or when an allocation fails. For a
 * 48-column band the split is 24. */
blendmask_t* generateMasks(int width, int height, int split, int levels);
/* The same with a split column per row (height entries). */
blendmask_t* generateMasks_reld(int width, int height, const int* splits, int levels);
/* generateMasks_reld smoothed by the given odd-length kernel instead of the
 * Gaussian; null also when the kernel's fixed-point form does not sum to 256. */
blendmask_t* generateMasksSmoothedBy(const double* kernel, int taps, int width, int height, const int* splits,
                                     int levels);
/* Frees both chains, both arrays and the record; null is ignored. */
void releaseMasks(blendmask_t* m);

/* ---- Blending and collapse ---- */

/* dst = (a x mA + b x mB + 64) >> 7 per sample, at most 255. Returns height. */
int blend_u(uint8_t* dst, const uint8_t* a, const uint8_t* b, int width, int height, int dstStride, int aStride,
            int bStride, const uint8_t* maskA, const uint8_t* maskB, int maskAStride, int maskBStride);
/* a and b hold signed Laplacian samples: dst = clamp(dst + ((a x mA + b x mB)
 * >> 7), 0, 255), arithmetic shift. Returns height. */
int blend_s(uint8_t* dst, const uint8_t* a, const uint8_t* b, int width, int height, int dstStride, int aStride,
            int bStride, const uint8_t* maskA, const uint8_t* maskB, int maskAStride, int maskBStride);
/* (v + 64) >> 7 for v >= 0, (v - 64) >> 7 below. */
int blend_pix_s(int v);
/* blend_s (signedMode != 0) or blend_u on Y under maskA and maskB and on U
 * and V under their next-coarser levels. 0, or -1 (nothing written) when a
 * mask is missing or smaller than the planes. */
int blendFrame(frame_t* dst, const frame_t* a, const frame_t* b, const mastfrm_t* maskA, const mastfrm_t* maskB,
               int signedMode);
/* Blends the top Gaussian levels, then expands and adds the blended Laplacian
 * levels down to out level 0. 0, or -1 when the pyramids or masks do not fit
 * together (masks need one level more than gaussA). */
int pyamidPicReconstruct(pyamid_t* out, const pyamid_t* lapA, const pyamid_t* lapB, const pyamid_t* gaussA,
                         const pyamid_t* gaussB, const blendmask_t* masks, const uint8_t coeff[5]);

/* Two-level band blend of one seam: a, b and out share one size (48 columns
 * in every caller); seams holds one split column per row. Left of the seam
 * the result follows a, right of it b. 0, or -1 (out untouched) for frames of
 * different sizes, a band too narrow for three mask levels, or no memory. */
int GaussMultiFrequencyBlend(const frame_t* a, const frame_t* b, const int* seams, frame_t* out);

/* ---- Colour normalisation ---- */

/* Rounded mean (sum + area/2) / area of the block, truncated to 8 bits; 0 for
 * an empty block. */
int getAvgYuv(const uint8_t* plane, int width, int height, int stride);
/* Pulls the block by about delta toward mean, samples far from the mean on
 * the side of the deviation more, clamped to 0..255; delta 0 does nothing. */
void normalize(int delta, uint8_t mean, uint8_t* plane, int width, int height, int stride);
/* Measures every region's mean Y, U and V, then pulls each region toward the
 * means over all regions. 0; -1 (nothing changed) when a region lies outside
 * its picture or has no picture; a count of 0 changes nothing. */
int normalColor(colorNormalRegion_t* r);

#endif
