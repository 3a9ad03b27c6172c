/* Colour gains from region means (exposure_gain_solve.h) and the exported
 * solves and gain search built on them (pipeline360_api.h). */
#include "pipeline360/exposure_gain_solve.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"

namespace {

// Added to every divisor, so a zero mean gives a large but finite factor.
constexpr float kMeanFloor = 0.0001f;

// Scales entry k of work so that its measured value m becomes avg.
void scaleEntry(float* work, int k, float m, float avg) { work[k] = work[k] / (kMeanFloor + m) * avg; }

bool regionCamerasFit(const std::vector<unsigned char>& regionCamera, int cameraCount) {
    // Keeps every region camera a valid column of the system and a valid index of gains.
    if (cameraCount < 1 || cameraCount > kMaxGainCameras) return false;
    if (regionCamera.empty() || regionCamera.size() % 2 != 0) return false;
    return std::all_of(regionCamera.begin(), regionCamera.end(),
                       [cameraCount](unsigned char c) { return c < cameraCount; });
}

// Cost of one candidate pair of the gain search: the channel mismatch
// after gain plus a prior that keeps the first gain near 1.
double searchCost(int n, int m1, int m2, float g1, float g2) {
    // Example: m1 100, m2 110, g1 1.1, g2 1.0 give cost 0.5 with n 1; g1 1.0, g2 0.9 give 0.005
    // and win.
    const float e = static_cast<float>(m1) * g1 - static_cast<float>(m2) * g2;
    const float bracket = e * e / 100.0f + (1.0f - g1) * (1.0f - g1) * 100.0f;
    return 0.5 * n * static_cast<double>(bracket);
}

}  // namespace

void propagateSeamGains(float* work, const float* measured, int count, float* gains) {
    if (count < 1) return;
    // For count 1 this is -1: no seam runs and gains[0] falls back to 1.
    const int lastRegion = 2 * (count - 1) - 1;
    for (int s = 0; s + 1 < count; ++s) {
        const float x = work[2 * s];
        const float y = work[2 * s + 1];
        const float avg = (x + y) / 2;
        // x is region 2s's current value, so every entry up to it is multiplied by about avg / x,
        // carrying earlier seams along.
        for (int k = 0; k <= 2 * s; ++k) scaleEntry(work, k, x, avg);
        scaleEntry(work, 2 * s + 1, y, avg);
        if (2 * s + 1 != lastRegion) scaleEntry(work, 2 * s + 2, y, avg);
    }
    // Example: count 2, work [100, 200]: both become 150, so the gains are 1.5 and 0.75.
    for (int k = 0; k < count; ++k) {
        const int j = k + 1 < count ? 2 * k : lastRegion;
        gains[k] = j < 0 ? 1.0f : work[j] / (kMeanFloor + measured[j]);
    }
}

void fillGainColourTable(float gain, unsigned char table[256]) {
    for (int v = 0; v < 256; ++v) {
        const float t = static_cast<float>(v) * gain;
        // Example: gain 1.5 maps 100 to 150 and 200 to 255; a negative gain maps every entry to 0.
        table[v] = t < 1.0f ? 0 : t >= 255.0f ? 255 : static_cast<unsigned char>(static_cast<int>(t));
    }
}

bool solveRegionGains(const float* means, const std::vector<unsigned char>& regionCamera, int cameraCount,
                      const GainSolveRows& rows, double* gains) {
    if (means == nullptr || gains == nullptr || !regionCamerasFit(regionCamera, cameraCount)) return false;
    const int pairs = static_cast<int>(regionCamera.size() / 2);
    // Zero rows square an under-determined system: OpenCV's SVD solve
    // refuses fewer rows than unknowns, and they leave the least-squares
    // (minimum-norm) solution as it is.
    const int rowCount = std::max(pairs + (rows.normalise ? 1 : 0), cameraCount);
    cv::Mat a = cv::Mat::zeros(rowCount, cameraCount, CV_64F);
    cv::Mat b = cv::Mat::zeros(rowCount, 1, CV_64F);
    for (int i = 0; i < pairs; ++i) {
        b.at<double>(i) = rows.normalise ? 0.1 + 0.0001 * i : beta_i(0.1, i);
        const bool leftOut = i < static_cast<int>(rows.pairLeftOut.size()) && rows.pairLeftOut[i];
        // A left-out pair keeps its target but a zero row, adding only a constant residual.
        if (leftOut) continue;
        a.at<double>(i, regionCamera[2 * i]) = means[2 * i];
        a.at<double>(i, regionCamera[2 * i + 1]) = -static_cast<double>(means[2 * i + 1]);
    }
    if (rows.normalise) {
        // For 4 cameras this pulls the gain sum toward 3.9999 / 0.9999, about 4.0003.
        a.row(pairs).setTo(1.0 - 0.0001);
        b.at<double>(pairs) = cameraCount - 0.0001;
    }
    cv::Mat x;
    cv::solve(a, b, x, cv::DECOMP_SVD);
    for (int k = 0; k < cameraCount; ++k) gains[k] = x.at<double>(k);
    return true;
}

void lowe_color_2(float* means, std::vector<unsigned char>& regionCamera, int M, double* gains) {
    // The bool result is dropped, so on bad input gains stay as they were.
    guardedVoid([&] { solveRegionGains(means, regionCamera, M, GainSolveRows{}, gains); });
}

void lowe_color_1(float* means, std::vector<unsigned char>& regionCamera, int M, double* gains) {
    GainSolveRows rows;
    rows.normalise = false;
    guardedVoid([&] { solveRegionGains(means, regionCamera, M, rows, gains); });
}

double beta_i(double v, int n) {
    double power = v;
    // Returns v^(n+1): n 0 gives v, n 2 gives v cubed.
    for (int i = 0; i < n; ++i) power *= v;
    return power;
}

float calcColorChartShun_BeiShuKeTiao(int* m1, int* m2, int n, float* g1out, float* g2out, float lo, float hi) {
    if (m1 == nullptr || m2 == nullptr || g1out == nullptr || g2out == nullptr) return 0.0f;
    // At a 0.02 step, lo 0.8 and hi 1.2 give 20 steps, so 21 values per gain.
    const float steps = (hi - lo) * 50.0f;
    float lastG2 = 1.0f;
    for (int c = 0; c < 3; ++c) {
        // Every channel starts from its own neutral pair.
        float keptG1 = 1.0f;
        float keptG2 = 1.0f;
        // Only a candidate cheaper than n x 50 replaces the neutral pair.
        double best = static_cast<float>(static_cast<double>(n) * 50);
        for (int i = 0; steps >= static_cast<float>(i); ++i) {
            const float g1 = static_cast<float>(0.02 * i + lo);
            for (int j = 0; steps >= static_cast<float>(j); ++j) {
                const float g2 = static_cast<float>(0.02 * j + lo);
                const double cost = searchCost(n, m1[c], m2[c], g1, g2);
                if (cost < best) {
                    best = cost;
                    keptG1 = g1;
                    keptG2 = g2;
                }
            }
        }
        g1out[c] = keptG1;
        g2out[c] = keptG2;
        lastG2 = keptG2;
    }
    // Returns the last channel's g2; all outputs stay untouched when any pointer is null.
    return lastG2;
}

unsigned char ProcessCylinderRTMosaic_RGB_UNION_4Thread(interFaceCyc__RGB_t*, unsigned char**, unsigned char*,
                                                        unsigned char flag) {
    // Returns flag as given and uses none of the other arguments.
    return flag;
}
