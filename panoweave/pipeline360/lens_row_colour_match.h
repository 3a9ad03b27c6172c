/* Colour matching of a lens row: each lens is measured in a band on both
 * sides of every seam, and the differences become per-lens gains or the
 * six shared look-up tables (two lenses x three channels) that the remap
 * and the seam fusion apply.
 *
 * Seam i pairs lens i's band around seamA[i] with lens i + 1's band around
 * seamB[i] (the last seam wraps to lens 0). Means are per channel in the
 * pictures' byte order. */
#ifndef PANOWEAVE_PIPELINE360_LENS_ROW_COLOUR_MATCH_H
#define PANOWEAVE_PIPELINE360_LENS_ROW_COLOUR_MATCH_H

#include "pipeline360/lens_row_geometry.h"

// Channel-sum difference below which two lenses count as matched.
constexpr int kLensRowMatchedSum = 24;

/* The band measured around seam column c: 2w columns centred on c, over
 * the middle 80 % of the height rows (start and height truncated in single
 * precision: 99 and 800 of 1000 rows). */
ReldRect lensRowMeasureBand(int height, int seamColumn, int halfWidth);

// What the colour matching measures: an opened record, its pictures and w.
struct LensRowMeasure {
    _interface_rgb_bilinear* record = nullptr;
    unsigned char** pictures = nullptr;
    int* strides = nullptr;
    int halfWidth = 0;
};

/* Seam gain propagation: each seam but the wrap one brings its two lenses
 * to their average, carrying the lenses left of it along; the gain of each
 * lens is what its band was scaled by. */
void seamPropagatedGains(const LensRowMeasure& m, LensRowGains* gains);

/* Two lenses, seam 0: when the channel sums differ by 24 or more, tables
 * that move each lens's band to the common mean and mean deviation; else
 * identity tables. tables[0..2] are lens 0's channels, tables[3..5] lens 1's. */
void meanDeviationTables(const LensRowMeasure& m, unsigned char (*tables)[256]);

/* Two lenses, both seams: when the channel sums differ by 24 or more, gain
 * tables of the pair found by calcColorChartShun_BeiShuKeTiao over
 * 0.5 .. 2; else identity tables. */
void searchedGainTables(const LensRowMeasure& m, unsigned char (*tables)[256]);

// Luma of channel means c0, c1, c2: (7472 c0 + 38469 c1 + 19595 c2) >> 16.
int lensRowLuma(const int* means);

/* The seam whose right luma differs most from its left (the first on ties,
 * seam 0 when none differs). */
int lumaReferenceSeam(const int* leftLuma, const int* rightLuma, int seams);

struct LumaGainOptions {
    bool lensZeroReference = false;  // lens 0 is the reference, no luma factor
};

/* One gain per lens for all channels, solved by least squares from the
 * lumas of every seam (wrap seam included). By default relative to the
 * left lens of the seam with the largest step, scaled to meet that seam at
 * its average. A reference solution that is not positive leaves every
 * gain at 1. */
void lumaGains(const LensRowMeasure& m, const LumaGainOptions& options, LensRowGains* gains);

#endif
