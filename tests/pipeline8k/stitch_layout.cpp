/*
 * Rebuilds the stitch's column bookkeeping from the calibration: seam pairs and band sizes, then
 * each lens's run of the assembled band, which the lookups map to and from panorama columns.
 */
#include "stitch_layout.h"

#include <algorithm>

#include "pipeline8k/stitching.h"

namespace pwtest {
StitchLayout::StitchLayout(const FourLensShot& shot) : lensWidth_(shot.lens.width), lensHeight_(shot.lens.height) {
    int smallestHalfOverlap = 100000;
    for (int j = 0; j < 4; ++j) {
        const int x0 = static_cast<int>(-shot.match[9 * j + 2]);
        const int overlap = lensWidth_ - x0;
        // Lens width 1000 and x0 900 give an overlap of 100 and seam {950, 50}: the overlap's
        // centre in each lens.
        seams_[j] = SeamPair{x0 + overlap / 2, overlap / 2};
        smallestHalfOverlap = std::min(smallestHalfOverlap, overlap / 2);
    }
    const SeamBandSizes sizes = seamBandSizes(smallestHalfOverlap);
    band_ = sizes.band;
    margin_ = sizes.margin;
    int start = 0;
    for (int k = 0; k < 4; ++k) {
        lensStart_[k] = start;
        // Lens k runs from its left seam's centre to its right one; with seams {950, 50} on both
        // sides that is 900 columns.
        start += seams_[k].first - seams_[previousLens(k)].second;
    }
    assembledWidth_ = start;
    lens3Axis_ = lensStart_[3] + (lensWidth_ - 1) / 2.0 - seams_[2].second;
}

StitchLayout::LensColumn StitchLayout::assembledToLens(double column) const {
    const double x = wrapAround(column, assembledWidth_);
    int k = 3;
    while (k > 0 && x < lensStart_[k]) --k;
    return LensColumn{k, x - lensStart_[k] + seams_[previousLens(k)].second};
}

double StitchLayout::panoramaToAssembled(double u) const {
    return lens3Axis_ + (u - kPanoramaWidth / 2) * panoramaScale();
}

double StitchLayout::panoramaRowToBand(double v) const {
    // Row 0 of both looks straight up, and both are spaced evenly in angle.
    return v * lensHeight_ / kPanoramaHeight;
}

double StitchLayout::seamPanoramaColumn(int j) const {
    const double centre = lensStart_[(j + 1) % 4];
    return wrapAround(kPanoramaWidth / 2 + (centre - lens3Axis_) / panoramaScale(), kPanoramaWidth);
}

double StitchLayout::lensColumn(int lens, double column) const {
    const double own = column - lensStart_[lens] + seams_[previousLens(lens)].second;
    // Wraps into the half band either side of the lens centre, so columns past a seam stay on this
    // lens.
    return lensWidth_ / 2.0 + wrapAround(own - lensWidth_ / 2.0 + assembledWidth_ / 2.0, assembledWidth_) -
           assembledWidth_ / 2.0;
}

}  // namespace pwtest
