/*
 * Builds a perspective patch map from one fisheye lens image and maps lens points back onto that
 * patch. Opening fills floatMap with one source (x, y) pair per patch pixel, its rows split across
 * threads. The repair calls then fill unsourced pairs at one end of each row, so they run after an
 * open. The lens 0 variants turn the patch by 180 degrees, so the map and the inverse point
 * mapping must use the same variant. The last function bounds an angle by where the image circle
 * leaves the source picture.
 */
#include "imagecore/zenith_patch.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "imagecore/inverse_lens.h"
#include "imagecore/rotation_matrix.h"

namespace {

// Unsourced pairs hold kNoSourceFloat; any x below kNoSourceLimit counts as a source point.
bool isValidPair(const float* pair) { return pair[0] < kNoSourceLimit; }

/* Fills the patch rows of one range; mirrored selects the lens 0 patch
 * (turned by 180 degrees). */
class ZenithPatchInvoker : public cv::ParallelLoopBody {
public:
    ZenithPatchInvoker(fisheyeC_t* fc, const double* coeffs, const double* M, double maxAngle, double focal,
                       bool mirrored)
        : fc_(fc), coeffs_(coeffs), M_(M), maxAngle_(maxAngle), focal_(focal), mirrored_(mirrored) {}

    // Each row writes only its own width x 2 floats of floatMap, so ranges run in parallel without
    // locking.
    void operator()(const cv::Range& rows) const override {
        for (int i = rows.start; i < rows.end; ++i) {
            float* out = fc_->floatMap + static_cast<size_t>(i) * fc_->width * 2;
            for (int j = 0; j < fc_->width; ++j) lensPointOf(i, j, out + 2 * j);
        }
    }

private:
    void lensPointOf(int i, int j, float* out) const {
        // Offsets from the patch centre; the mirrored patch negates both, which is the 180 degree
        // turn.
        const int u = mirrored_ ? fc_->height / 2 - i : i - fc_->height / 2;
        const int v = mirrored_ ? fc_->width / 2 - j : j - fc_->width / 2;
        // s is the distance in patch pixels and t = atan(s / focal) a pinhole ray's angle off the
        // -y axis, so the centre pixel looks along (0, -1, 0) and s = focal gives 45 degrees.
        const double s = std::sqrt(static_cast<double>(u * u + v * v));
        double p[3] = {0.0, -1.0, 0.0};
        if (s > 0.0) {
            const double t = std::atan(s / focal_);
            p[0] = std::sin(t) * u / s;
            p[1] = -std::cos(t);
            p[2] = std::sin(t) * v / s;
        }
        double q[3];
        Rotation(M_, p, q);
        // alpha is the angle between q and +z: asin of the xy length gives it up to 90 degrees,
        // and a q with negative z takes pi minus that.
        const double d = std::sqrt(q[0] * q[0] + q[1] * q[1]);
        const double edge = std::asin(std::min(d, 1.0));
        const double alpha = q[2] >= 0 ? edge : CV_PI - edge;
        // Marked unsourced first, so every early return leaves a defined pair.
        out[0] = out[1] = kNoSourceFloat;
        if (alpha > maxAngle_) return;
        double dx = q[0], dy = q[1];
        // Near alpha 0, d is about 0, so the division is skipped and the tiny raw components are
        // used.
        if (std::fabs(alpha) >= 1e-10) {
            // rho is the image radius for alpha from the lens polynomial; (q0, q1) / d gives its
            // direction.
            const double rho = fc_->radius * polijisuan(alpha, coeffs_);
            dx = q[0] * rho / d;
            dy = q[1] * rho / d;
        }
        const double x = dx + fc_->centerX, y = dy + fc_->centerY;
        // Points within 4 pixels of a source edge, or beyond it, stay unsourced.
        if (x >= 4 && x < fc_->srcWidth - 4 && y >= 4 && y < fc_->srcHeight - 4) {
            out[0] = static_cast<float>(x);
            out[1] = static_cast<float>(y);
        }
    }

    fisheyeC_t* fc_;
    const double* coeffs_;
    const double* M_;
    double maxAngle_;
    double focal_;
    bool mirrored_;
};

void openZenithPatch(fisheyeC_t* fc, const double* coeffs, double maxAngleDeg, double focal, bool mirrored) {
    if (!fc) return;
    // Cleared before any check, so a refused or failed open leaves null pointers rather than stale
    // ones; a null floatMap means nothing was built.
    fc->map = nullptr;
    fc->coeffTable = nullptr;
    fc->floatMap = nullptr;
    if (!coeffs || fc->width < 1 || fc->height < 1 || fc->radius <= 0 || !(focal > 0.0)) return;
    const size_t floats = static_cast<size_t>(fc->width) * static_cast<size_t>(fc->height) * 2;
    fc->floatMap = static_cast<float*>(std::calloc(floats, sizeof(float)));
    if (!fc->floatMap) return;
    double M[9];
    GenerateMatrix(M, fc->yaw, fc->pitch, fc->roll);
    cv::parallel_for_(cv::Range(0, fc->height),
                      ZenithPatchInvoker(fc, coeffs, M, maxAngleDeg * CV_PI / 180.0, focal, mirrored));
}

/* Copies pair `from` of a row over the pairs first .. last (inclusive). */
void fillPairs(float* row, int from, int first, int last) {
    for (int k = first; k <= last; ++k) {
        row[2 * k] = row[2 * from];
        row[2 * k + 1] = row[2 * from + 1];
    }
}

/* Repairs rows whose pair at the open end has no source; fromRight selects
 * the right end (lens 0) or the left end (lens 1). */
int repairRows(fisheyeC_t* fc, bool fromRight) {
    if (!fc || !fc->floatMap || fc->width < 1 || fc->height < 1) return 0;
    const int W = fc->width;
    for (int i = 0; i < fc->height; ++i) {
        float* row = fc->floatMap + static_cast<size_t>(i) * W * 2;
        // Only rows whose end pair lacks a source are touched. The scan finds the nearest sourced
        // pair k, which is copied out to the end: with W = 6 from the right and pairs 4 and 5
        // unsourced, k = 3 and pairs 3..5 take pair 3. A row with no sourced pair stays as it is.
        const int end = fromRight ? W - 1 : 0;
        if (isValidPair(row + 2 * end)) continue;
        const int step = fromRight ? -1 : 1;
        int k = end;
        while (k >= 0 && k < W && !isValidPair(row + 2 * k)) k += step;
        if (k < 0 || k >= W) continue;
        if (fromRight) {
            fillPairs(row, k, k, W - 1);
        } else {
            fillPairs(row, k, 0, k);
        }
    }
    // 0 only when there was no usable map.
    return fc->height;
}

// Strict bounds keep the later int conversion defined.
bool fitsInt(double v) { return std::isfinite(v) && v > INT_MIN && v < INT_MAX; }

/* Patch offsets (a along the rows, b along the columns) of a lens point. */
bool patchOffsets(const fisheyeC_t* fc, double focal, int sx, int sy, double* a, double* b) {
    if (!fc || fc->radius <= 0) return false;
    const double R = fc->radius;
    const double dx = sx - fc->centerX, dy = sy - fc->centerY;
    // Clamped to the circle so the ratio r / R passed to the model is at most 1.
    const double r = std::min(std::sqrt(dx * dx + dy * dy), R);
    double theta = 0.0;
    if (!QiuRushejiao_BaseBiliModel(&sv_195_377_biliModel, r / R, &theta)) return false;
    double q[3];
    lensPointToSphere(fc, dx, dy, r, theta, q);
    // tan(phi) * focal is where a pinhole ray at phi lands on the patch, inverting atan(s / focal)
    // in lensPointOf.
    const double phi = clampedAcos(-q[1], R);
    const double t = std::tan(phi) * focal;
    // At about zero distance, sin(phi) is about zero too, so the division is skipped; trunc rounds
    // toward zero in both branches.
    if (std::fabs(t) < 1e-10) {
        *a = std::trunc(q[0]);
        *b = std::trunc(q[2]);
    } else {
        *a = std::trunc(q[0] * t / (R * std::sin(phi)));
        *b = std::trunc(q[2] * t / (R * std::sin(phi)));
    }
    return fitsInt(*a) && fitsInt(*b);
}

bool placeOnPatch(const fisheyeC_t* fc, double focal, int sx, int sy, bool mirrored, int* column, int* row) {
    double a, b;
    if (!column || !row || !patchOffsets(fc, focal, sx, sy, &a, &b)) return false;
    // Both offsets are negated for the mirrored patch, as in lensPointOf.
    const int ai = static_cast<int>(a), bi = static_cast<int>(b);
    *column = (mirrored ? -bi : bi) + fc->width / 2;
    *row = (mirrored ? -ai : ai) + fc->height / 2;
    return true;
}

bool circlePointInside(const fisheyeC_t* fc, int angleDeg) {
    const double a = angleDeg * CV_PI / 180.0;
    // The casts truncate toward zero.
    const int x = static_cast<int>(fc->centerX + fc->radius * std::cos(a));
    const int y = static_cast<int>(fc->centerY + fc->radius * std::sin(a));
    return x >= 0 && x <= fc->srcWidth - 1 && y >= 0 && y <= fc->srcHeight - 1;
}

}  // namespace

void OpenDingFromOriginImage_1Cam(fisheyeC_t* fc, int /*model*/, const double* coeffs, double maxAngleDeg,
                                  double focal) {
    openZenithPatch(fc, coeffs, maxAngleDeg, focal, false);
}

void OpenDingFromOriginImage_0Cam(fisheyeC_t* fc, int /*model*/, const double* coeffs, double maxAngleDeg,
                                  double focal) {
    openZenithPatch(fc, coeffs, maxAngleDeg, focal, true);
}

int XiuFuDingMapCam_0(fisheyeC_t* fc) { return repairRows(fc, true); }

int XiuFuDingMapCam_1(fisheyeC_t* fc) { return repairRows(fc, false); }

bool QiuPlanerPointFromFishPoint_1Cam(const fisheyeC_t* fc, double focal, int sx, int sy, int* column, int* row) {
    return placeOnPatch(fc, focal, sx, sy, false, column, row);
}

bool QiuPlanerPointFromFishPoint_0Cam(const fisheyeC_t* fc, double focal, int sx, int sy, int* column, int* row) {
    return placeOnPatch(fc, focal, sx, sy, true, column, row);
}

int QiuQuZhuiJiaoDu_fun(const fisheyeC_t* fc) {
    if (!fc) return 0;
    // 270 stays when no angle in its half range lands inside, which makes the result 0.
    int a1 = 270, a2 = 270;
    for (int a = 180; a < 270; ++a) {
        if (circlePointInside(fc, a)) {
            a1 = a;
            break;
        }
    }
    for (int a = 360; a > 270; --a) {
        if (circlePointInside(fc, a)) {
            a2 = a;
            break;
        }
    }
    // The distance in degrees from 270 to the nearer end, capped at 45. First inside points at 250
    // and 300 give min(30, 20, 45) = 20; a circle wholly inside gives 45.
    return std::min({a2 - 270, 270 - a1, 45});
}
