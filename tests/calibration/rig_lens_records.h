// Lens records of the small crafted rigs of the ring calibration tests.
#ifndef PANOWEAVE_TESTS_CALIBRATION_RIG_LENS_RECORDS_H
#define PANOWEAVE_TESTS_CALIBRATION_RIG_LENS_RECORDS_H

#include <string>

#include "imagecore/defisheye.h"
#include "metadata/work_folder.h"
#include "testsupport/camera_file_builder.h"

namespace {

// Lens pictures of side x side with the circle in the middle, charts of
// 160 columns and the given rows.
inline fisheyeC_t smallRigLens(int rows, int side = 200) {
    fisheyeC_t lens{};
    lens.srcWidth = side;
    lens.srcHeight = side;
    lens.width = 160;
    lens.height = rows;
    lens.centerX = side / 2;
    lens.centerY = side / 2;
    lens.radius = side / 2 - 5;
    return lens;
}

// The record as lens file i of the folder (72 bytes).
inline void writeLensRecord(const std::string& folder, int i, bool optimised, const fisheyeC_t& lens) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&lens);
    pwtest::writeFileBytes(WorkFolder(folder.c_str()).lensRecord(i, optimised).c_str(),
                           pwtest::Bytes(bytes, bytes + kFisheyeHeadBytes));
}

// The record as the lens files 0 .. n - 1 of the folder.
inline void writeLensRecords(const std::string& folder, int n, bool optimised, const fisheyeC_t& lens) {
    for (int i = 0; i < n; ++i) writeLensRecord(folder, i, optimised, lens);
}

}  // namespace

#endif
