/* Brightness matching across a seam of a strip or ring panorama: the
 * 48-column samples either side of the seam (at a - 24 in the picture left
 * of it, at b - 24 in the picture right of it) are brought to a common
 * level, and every picture left of the seam moves with the left one, so
 * that each seam's correction carries to all pictures before it. */
#ifndef PANOWEAVE_STITCHERS_SEAM_MATCHING_H
#define PANOWEAVE_STITCHERS_SEAM_MATCHING_H

#include <vector>

#include "imagecore/frame.h"

enum class BrightnessRule {
    kAdditive,       // both sides shifted to the mean of the two means
    kMeanAndSpread,  // both sides mapped to the mean of the means and of the spreads
    kGain,           // both sides scaled to the mean of the two means
};

enum class MatchedPlanes { kLumaOnly, kAllThree };

// Luma rows of the samples.
struct SampleRows {
    int first;
    int count;
};

/* The rows of the "middle half" (from h / 4, h / 2 rows) and of the
 * "middle 80 %" (from truncate(h x 0.1), truncate(h x 0.8) rows, in single
 * precision) of a picture h rows high. */
SampleRows middleHalfRows(int height);
SampleRows middle80Rows(int height);

struct SeamMatch {
    std::vector<frame_t*> leftPictures;  // the picture left of the seam last, those before it first
    frame_t* right;                      // the picture right of the seam
    int a;                               // seam column in the left picture
    int b;                               // seam column in the right picture
    SampleRows rows;                     // luma rows of the samples (chroma: halved)
    BrightnessRule rule;
    MatchedPlanes planes;
    bool adjustSampleRowsOnly;  // only the sample rows change (row bands); otherwise whole planes
};

/* Matches the brightness across the seam. Does nothing when a sample does
 * not lie inside its picture. */
void matchAcrossSeam(const SeamMatch& match);

#endif
