// The synthetic four-lens rig with its zenith at the panorama's size
// (8000 x 4000: lens strips of 2808 x 4008 camera pixels, each with a
// 2560-row block of the zenith plane below it), shared by the benchmarks of
// the older SDK's stitches.
#ifndef PANOWEAVE_BENCH_REAL_SIZE_RIG_H
#define PANOWEAVE_BENCH_REAL_SIZE_RIG_H

#include <string>

#include "testsupport/synthetic_zenith.h"

namespace benchshot {

// Makes the rig and writes its full chart folder into chartFolder.
inline pwtest::SyntheticRig makeRealSizeZenithRig(const std::string& chartFolder) {
    pwtest::RigOptions o;
    o.bandWidth = 2000;
    o.overlap = 800;
    o.height = 4000;
    pwtest::SyntheticRig rig = pwtest::makeSyntheticRig(o);
    pwtest::ZenithOptions z;
    z.halfSize = 1280;
    z.seamHalfBand = 64;
    z.seamMargin = 64;
    const pwtest::RigZenith zenith = pwtest::addFourLensZenith(rig, z);
    pwtest::writeZenithChartFolder(rig, zenith, chartFolder);
    return rig;
}

}  // namespace benchshot

#endif
