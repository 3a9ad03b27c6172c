// Small pixel helpers of the calibration tools: a byte of a grey image, the
// rounding the tools use, and the test for an all-white mask.
#include <climits>
#include <cmath>

#include "calibration/calibration_api.h"

uchar GetPixelValueGray(IplImage* img, int row, int col) {
    if (!img || !img->imageData || row < 0 || row >= img->height || col < 0 || col >= img->widthStep) return 0;
    return static_cast<uchar>(img->imageData[static_cast<int64_t>(row) * img->widthStep + col]);
}

int round1(double x) {
    const double shifted = std::trunc(x + 0.5);
    if (std::isnan(shifted)) return 0;
    if (shifted >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (shifted <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(shifted);
}

bool IfIsAll255(cv::Mat& m) {
    const size_t rowBytes = m.cols * m.elemSize();
    for (int r = 0; r < m.rows; ++r) {
        const uchar* row = m.ptr<uchar>(r);
        for (size_t i = 0; i < rowBytes; ++i)
            if (row[i] < 255) return false;
    }
    return true;
}
