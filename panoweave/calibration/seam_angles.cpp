/*
 * Maps seam columns of corrected lens pictures to whole-degree view angles and sums the lens
 * spans; seamSpans converts columns 0 and 4 through seamColumnAngle with the same width and field
 * angle.
 */
#include "calibration/seam_angles.h"

#include <algorithm>

int seamColumnAngle(int column, int width, int fieldAngle) {
    // Integer division: a field angle of 185 gives lo -2 and hi 182.
    const double lo = 90 - fieldAngle / 2, hi = 180 - lo;
    if (width < 2) return static_cast<int>(lo);
    // Width 1001 and field angle 180 map column 500 to 90.
    const double angle = hi + (lo - hi) * column / (width - 1);
    return static_cast<int>(std::clamp(angle, std::min(lo, hi), std::max(lo, hi)));
}

SeamSpans seamSpans(const SeamColumns& columns, int width, int fieldAngle) {
    SeamSpans spans{0, 0, 0};
    for (int k = 0; k < 4; ++k) spans.total += columns[2 * k + 1] - columns[2 * k];
    if (spans.total != 0) spans.firstTwo = (columns[1] - columns[0] + columns[3] - columns[2]) * 360.0 / spans.total;
    const int first = seamColumnAngle(columns[0], width, fieldAngle);
    const int fifth = seamColumnAngle(columns[4], width, fieldAngle);
    spans.outerAngles = (first - 90) + 90 + (180 - fifth);
    return spans;
}
