// Where the columns and rows of the stitch's pictures come from, for the
// stitch-core quality measures.
#ifndef PANOWEAVE_TESTS_PIPELINE8K_STITCH_LAYOUT_H
#define PANOWEAVE_TESTS_PIPELINE8K_STITCH_LAYOUT_H

#include "pipeline8k/panorama_layout.h"
#include "testsupport/lens_renderer.h"

#include <cmath>

namespace pwtest {

// x taken round a circle of the given period into [0, period).
inline double wrapAround(double x, double period) {
    const double r = std::fmod(x, period);
    return r < 0 ? r + period : r;
}

// The lens left of `lens` (lens 3 for lens 0).
inline int previousLens(int lens) { return (lens + 3) % 4; }

// Where the columns and rows of the stitch's pictures come from, derived
// from the shot's calibration the way the stitch derives it: the seam
// pairs from "Match.pa", strips joined end to end from the centre of seam 3
// in lens 0, the band resized to the panorama with lens 3's axis on the
// middle column.
class StitchLayout {
public:
    explicit StitchLayout(const FourLensShot& shot);

    struct LensColumn {
        int lens;
        double column;  // column of the lens's band
    };

    int lensWidth() const { return lensWidth_; }
    int lensHeight() const { return lensHeight_; }
    const SeamPair& seam(int j) const { return seams_[j]; }
    int seamBand() const { return band_; }
    int seamMargin() const { return margin_; }
    int assembledWidth() const { return assembledWidth_; }

    // Lens and band column of a column of the assembled band (hard cuts at
    // the seam centres; the band wraps).
    LensColumn assembledToLens(double column) const;
    // Column of the assembled band shown by panorama column u, and band row
    // shown by panorama row v.
    double panoramaToAssembled(double u) const;
    double panoramaRowToBand(double v) const;
    // Panorama column of the centre of seam j.
    double seamPanoramaColumn(int j) const;
    // Band column of lens `lens` that shows assembled column `column`, taken
    // round the band to lie near the lens's own columns (no cut).
    double lensColumn(int lens, double column) const;
    // Assembled columns per panorama column.
    double panoramaScale() const { return static_cast<double>(assembledWidth_) / kPanoramaWidth; }

private:
    int lensWidth_, lensHeight_;
    SeamPair seams_[4];
    int band_, margin_;
    int lensStart_[4];  // assembled column of lens k's seam-(k-1) centre
    int assembledWidth_;
    double lens3Axis_;  // assembled column of lens 3's optical axis
};

}  // namespace pwtest

#endif
