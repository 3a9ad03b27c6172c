/*
 * Loads the rig's point-pair file into a zeroed fixed array, reading only the chosen layout's
 * bytes from the start of the file.
 */
#include "calibration/point_pair_file.h"

#include "calibration/calibration_codes.h"
#include "metadata/whole_file.h"
#include "metadata/work_folder.h"

static_assert(sizeof(LensPointPair) == 16, "a point pair is four int32");

int LensPointPairs::read(const char* folder, PointPairLayout layout) {
    // The array is cleared first, so a failed read leaves every pair zero.
    pairs_ = {};
    pairsPerLens_ = static_cast<int>(layout);
    const WorkPath path = WorkFolder(folder).lensPointPairs();
    if (!path.fits()) return kCalibPointFileMissing;
    // With three pairs this is 16 x 16 x 3 = 768 bytes; with two pairs it is 512, and the array's
    // last 256 bytes stay zero.
    const size_t bytes = sizeof(LensPointPair) * kPointPairMaxLenses * pairsPerLens_;
    // A short file leaves the zeros of the pairs past its end.
    switch (pw_readFileHead(path.c_str(), pairs_.data(), bytes)) {
        case FileIoResult::kOk:
        case FileIoResult::kShort:
            return 0;
        default:
            pairs_ = {};
            return kCalibPointFileMissing;
    }
}
