// The vignetting of a lens as the camera maker measured it, for tests that
// darken pictures the way a lens does and check that the correction undoes
// it: the falloff of relative exposure with the distance from the image
// circle's centre, per generation, and the value the camera records for an
// energy through its response curve.
#ifndef PANOWEAVE_TESTSUPPORT_LENS_FALLOFF_H
#define PANOWEAVE_TESTSUPPORT_LENS_FALLOFF_H

#include <cmath>

namespace pwtest {

/* Relative exposure at distance d from the circle centre: V4 a polynomial
 * in (d / 2016)^2, three-way a polynomial in d / radius. */
inline double lensFalloff(bool v4, int d, int radius) {
    if (v4) {
        const double x = static_cast<float>(d * d) / 4064256.0f;
        return -0.42366659 * x * x * x + 0.25033918 * x * x - 0.32372894 * x + 1.0;
    }
    const double x = static_cast<float>(d) / static_cast<float>(radius);
    return 6.41331656208177 * std::pow(x, 6) - 20.13281696306645 * std::pow(x, 5) +
           23.175401258307886 * std::pow(x, 4) - 12.718828575245455 * std::pow(x, 3) + 3.010153418406742 * x * x -
           0.24098941339254615 * x + 1.0124387761033904;
}

/* Pixel value the camera records for an energy: linear interpolation in
 * the 256-entry response curve, by a plain walk. */
inline int recordedValue(const double* crf, double energy) {
    if (energy <= crf[0]) return 0;
    for (int i = 1; i < 256; ++i)
        if (crf[i] >= energy)
            return static_cast<int>(std::lround((energy - crf[i - 1]) / (crf[i] - crf[i - 1]) + i - 1));
    return 255;
}

}  // namespace pwtest

#endif
