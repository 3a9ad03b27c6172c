/* Two tools beside the lens-angle optimisers, without a caller in the
 * library: the turn between the top views of lenses 0 and 2 of a ring
 * estimated from point pairs, and the text form of an int matrix. */
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calibration/calibration_folders.h"
#include "calibration/ring_rig.h"
#include "calibration/seam_angles.h"
#include "calibration/text_values.h"
#include "tables/calibration_r.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kValuesALens = 8;  // two point pairs of four values

// The mean x translation from lens i's pairs to its neighbour's.
double pairTranslation(double* h, const fisheyeC_t* lenses, const int* values, int i, int count,
                       const LensModelRequest& model) {
    const int j = (i + 1) % count;
    const int* pair = values + kValuesALens * i;
    std::vector<cv::Point2f> from, to;
    for (int k = 0; k < 2; ++k, pair += 4) {
        from.push_back(cv::Point2f(correctedLensPoint(lenses[i], model, pair[0], pair[1])));
        to.push_back(cv::Point2f(correctedLensPoint(lenses[j], model, pair[2], pair[3])));
    }
    fitPointPairs(from, to, true, h);
    return h[kTranslationX];
}

}  // namespace

double CCalibration_r::QiuRotateYCam2(double* inverseCoefficients, int fieldAngle, fisheyeC_t* lenses, int* pointPairs,
                                      int lensCount) {
    if (inverseCoefficients == nullptr || lenses == nullptr || pointPairs == nullptr) return 0.0;
    if (lensCount < 1 || lensCount > kRingMaxLenses || fieldAngle <= 0) return 0.0;
    const int width = lenses[0].width;
    const int half = 360 / lensCount / 2;
    const int centre = width / 2 - half * width / fieldAngle;
    const LensModelRequest model{LensProjection::kSphereBand, nullptr, inverseCoefficients, fieldAngle / 2};
    SeamColumns columns{};
    for (int i = 0; i < lensCount; ++i) {
        const double tx = pairTranslation(workingHomography, lenses, pointPairs, i, lensCount, model);
        if (i >= 4) continue;
        columns[2 * i] = centre;  // where the lens before it left off
        columns[2 * i + 1] = static_cast<int>(centre - tx);
    }
    const SeamSpans spans = seamSpans(columns, width, fieldAngle);
    if (spans.total == 0) return 0.0;
    return -(spans.firstTwo - spans.outerAngles) * kPi / 180;
}

void CCalibration_r::SaveVectorVectorMatrix(std::vector<std::vector<int>>& matrix) {
    if (matrix.empty() || matrix[0].empty()) return;
    const size_t columns = matrix[0].size();
    std::string text;
    char value[16];
    for (const std::vector<int>& row : matrix) {
        // A shorter row gives what it has.
        for (size_t k = 0; k < columns && k < row.size(); ++k) {
            std::snprintf(value, sizeof value, "%d ", row[k]);
            text += value;
        }
        text += "\n\r";
    }
    text += "Y\xD6\xE1\xCA\xC7\xC8\xC6x  X\xD6\xE1\xCA\xC7\xC8\xC6z";  // "Y轴是绕x  X轴是绕z"
    replaceWithText(PW_FOUR_LENS_FOLDER "YHMatric.txt", text);
}
