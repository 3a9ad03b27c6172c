/* Layout of the four lenses on the 8K road's panorama: the lens count, the
 * panorama size, where each lens's optical centre lies and where the seams
 * between neighbouring lenses fall. Shared by the stitch core, the zenith
 * image and the finishing, none of which needs the others' headers for it. */
#ifndef PANOWEAVE_PIPELINE8K_PANORAMA_LAYOUT_H
#define PANOWEAVE_PIPELINE8K_PANORAMA_LAYOUT_H

#include <cstdint>

constexpr int kStitchLensCount = 4;
constexpr int kPanoramaWidth = 8000;
constexpr int kPanoramaHeight = 4000;

/* Column of each lens's optical centre in the panorama and a quarter of the
 * panorama width, per lens. */
typedef uint16_t LensPositions[kStitchLensCount][2];

/* Seam j joins lens j and lens j+1 (seam 3 joins lens 3 and lens 0): first =
 * the seam centre in lens j's remapped picture, second = in lens j+1's. */
struct SeamPair {
    int first;
    int second;
};

#endif
