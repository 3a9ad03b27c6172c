/* Validity masks of remap handles and the clearing of a mask's lower
 * corners. */
#include <cstdint>

#include "imagecore/cylinder_distortion.h"
#include "imagecore/fisheye_view.h"
#include "tables/calibration_r.h"

namespace {

constexpr float kFloatMapNoSource = 100000.0f;

// The maps a mask is taken from; either may be null.
struct MaskSource {
    int width;
    int height;
    const uint16_t* map;    // x, y per pixel; x read as int16 below 0 = no source
    const float* floatMap;  // x, y per pixel; x of 100000 or more = no source
};

cv::Mat maskOf(int mode, const MaskSource& source) {
    if (source.width < 1 || source.height < 1) return cv::Mat();
    cv::Mat mask(source.height, source.width, CV_8UC1, cv::Scalar(mode == 1 ? 255 : 0));
    if (mode == 1 || (source.map == nullptr && source.floatMap == nullptr)) return mask;
    for (int row = 0; row < mask.rows; ++row) {
        uchar* out = mask.ptr<uchar>(row);
        const size_t first = static_cast<size_t>(row) * static_cast<size_t>(mask.cols);
        for (int column = 0; column < mask.cols; ++column) {
            const size_t x = 2 * (first + column);
            const bool hasSource = source.map != nullptr ? static_cast<int16_t>(source.map[x]) > -1
                                                         : source.floatMap[x] < kFloatMapNoSource;
            out[column] = hasSource ? 255 : 0;
        }
    }
    return mask;
}

// Zeroes every element of the row from column `first` on, `count` of them.
void clearRun(cv::Mat& mask, int row, int first, int count) {
    if (count > 0) mask.row(row).colRange(first, first + count).setTo(cv::Scalar::all(0));
}

}  // namespace

cv::Mat CCalibration_r::DistortionMaskQM(int mode, const Distortion_Trans* handle) {
    if (handle == nullptr) return cv::Mat();
    return maskOf(mode, {handle->width, handle->height, handle->map, handle->floatMap});
}

cv::Mat CCalibration_r::DistortionMaskAxis(int mode, const _fisheye2CommonImage_t* handle) {
    if (handle == nullptr) return cv::Mat();
    return maskOf(mode, {handle->width, handle->height, handle->map, nullptr});
}

// Pixel (r, c) is cleared when c^2 + (r - last row)^2 < radius^2, or the
// same from the last column: per row, a run at each end.
void CCalibration_r::MakeBothSide_0(cv::Mat& mask, int radius) {
    if (mask.empty() || radius <= 0) return;
    const long long squared = static_cast<long long>(radius) * radius;
    for (int row = mask.rows - 1; row >= 0 && mask.rows - 1 - row < radius; --row) {
        const long long dy = mask.rows - 1 - row;
        int run = 0;
        while (run < mask.cols && static_cast<long long>(run) * run + dy * dy < squared) ++run;
        clearRun(mask, row, 0, run);
        clearRun(mask, row, mask.cols - run, run);
    }
}
