/* The seam join of the strip and ring panoramas: each picture gives the
 * columns between its two seam bands, and each seam a band of 48 columns
 * blended from the two pictures that meet there. */
#ifndef PANOWEAVE_STITCHERS_SEAM_JOIN_H
#define PANOWEAVE_STITCHERS_SEAM_JOIN_H

#include <vector>

#include "imagecore/frame.h"

// How the two 48-column bands of a seam are blended.
enum class BandBlend {
    kOptimalSeam,  // along the best seam path of each row
    kLinear,       // a cross-fade from the left band to the right one
    kAverage,      // the mean of the two bands
};

/* One seam: the picture left of it with the seam column a in it, the
 * picture right of it with the seam column b in it, and the row of the
 * panorama at which the segment ending in this seam and its band go. */
struct JoinSeam {
    const frame_t* left;
    int a;
    const frame_t* right;
    int b;
    int row;
};

struct JoinRequest {
    std::vector<JoinSeam> seams;
    int startColumn;      // first column of the first picture that is written
    const frame_t* tail;  // the picture whose columns after the last band end a strip; null for a ring
    int bandHeight;       // rows of every segment and band
    BandBlend blend;
};

/* Writes the panorama into out: for each seam, the left picture's columns
 * from the previous seam's b + 24 (the start column for the first) up to
 * a - 24, then the blended band; for a strip the tail's remaining columns.
 * bandPair holds two frames (the second chained behind the first) large
 * enough for a 48 x bandHeight band each. false when the bands, segments
 * or output do not fit (out untouched) or a blend finds no memory. */
bool joinAlongSeams(const JoinRequest& request, frame_t* bandPair, frame_t* out);

#endif
