/* The grid search of the two-lens optimisation: every candidate set of
 * angles maps the stored point pairs through both lenses and is scored by
 * how badly the pairs disagree; the lowest score is kept. */
#include <cmath>
#include <algorithm>
#include <cstdlib>

#include "calibration/calibration_codes.h"
#include "calibration/point_pair_file.h"
#include "imagecore/inverse_lens.h"
#include "metadata/replace_file.h"
#include "metadata/work_folder.h"
#include "tables/calibration_r.h"

namespace {

constexpr int kTwoLenses = 2;
constexpr int kAngles = 2 * kTwoLenses;  // yaw and roll a lens

struct Mapped {
    double x, y;
};

Mapped mapPoint(const fisheyeC_t& lens, const double* inverse, int halfField, int x, int y) {
    Mapped m{0, 0};
    GetMapCordinateFisheye_Non180(&lens, 1, inverse, x, y, &m.x, &m.y, halfField);
    return m;
}

double whole(double v) { return static_cast<double>(static_cast<int>(v)); }

// The score of the neighbour pair (i, j) from its three point pairs.
double pairScore(const fisheyeC_t* lenses, const LensPointPairs& pairs, int i, const double* inverse, int halfField) {
    const int j = (i + 1) % kTwoLenses;
    Mapped a[3], b[3];
    for (int k = 0; k < 3; ++k) {
        const LensPointPair& p = pairs.pair(i, k);
        a[k] = mapPoint(lenses[i], inverse, halfField, p.x0, p.y0);
        b[k] = mapPoint(lenses[j], inverse, halfField, p.x1, p.y1);
    }
    double score = std::fabs(whole(b[0].y) - whole(a[0].y));
    for (int k = 1; k < 3; ++k) {
        score += std::fabs((a[k].x - whole(a[0].x)) - (b[k].x - whole(b[0].x)));
        score += std::fabs((a[k].y - whole(a[0].y)) - (b[k].y - whole(b[0].y)));
        score += std::fabs(b[k].y - a[k].y);
    }
    return score;
}

void setAngles(fisheyeC_t* lenses, const float* angles) {
    for (int i = 0; i < kTwoLenses; ++i) {
        lenses[i].yaw = angles[2 * i] * CV_PI / 180;
        lenses[i].roll = angles[2 * i + 1] * CV_PI / 180;
    }
}

}  // namespace

void CCalibration_r::yh_2_vr_KeBianDianShu(double* inverseCoefficients, int fieldAngle, float* best, float* initial,
                                           char* folder) {
    LensPointPairs pairs;
    if (pairs.read(folder, PointPairLayout::kThreePairs) != 0) return;
    fisheyeC_t lenses[kTwoLenses] = {};
    CCalibration_r reader;
    if (reader.calibration_5VR_readParameters(folder, lenses, kTwoLenses, false) != 1) return;
    float start[kAngles];
    for (int i = 0; i < kTwoLenses; ++i) {
        start[2 * i] = static_cast<float>(lenses[i].yaw * 180 / CV_PI);
        start[2 * i + 1] = static_cast<float>(lenses[i].roll * 180 / CV_PI);
    }
    if (initial != nullptr) std::copy(start, start + kAngles, initial);
    const int halfField = fieldAngle / 2;
    double bestScore = 1e20;
    float bestAngles[kAngles];
    std::copy(start, start + kAngles, bestAngles);
    for (float yaw0 = -3; yaw0 <= 3; yaw0 += 1)
        for (float yaw1 = -3; yaw1 <= 3; yaw1 += 1)
            for (float roll1 = -3; roll1 <= 3; roll1 += 1) {
                const float candidate[kAngles] = {start[0] + yaw0, start[1], start[2] + yaw1, start[3] + roll1};
                setAngles(lenses, candidate);
                const double score = pairScore(lenses, pairs, 0, inverseCoefficients, halfField) +
                                     pairScore(lenses, pairs, 1, inverseCoefficients, halfField);
                if (score < bestScore) {
                    bestScore = score;
                    std::copy(candidate, candidate + kAngles, bestAngles);
                }
            }
    if (best != nullptr) std::copy(bestAngles, bestAngles + kAngles, best);
    setAngles(lenses, bestAngles);
    const WorkFolder work(folder);
    for (int i = 0; i < kTwoLenses; ++i) {
        const WorkPath path = work.lensRecord(i, true);
        const FilePiece head{reinterpret_cast<const unsigned char*>(&lenses[i]), kFisheyeHeadBytes};
        if (!path.fits() || pw_replaceFileWith(path.c_str(), {head}) != 0) return;
    }
}
