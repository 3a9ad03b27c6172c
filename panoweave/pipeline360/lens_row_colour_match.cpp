/* Colour matching of a lens row (lens_row_colour_match.h). */
#include "pipeline360/lens_row_colour_match.h"

#include <array>
#include <cfloat>
#include <cstdlib>
#include <vector>

#include "pipeline360/exposure_gain_solve.h"
#include "pipeline360/pipeline360_api.h"

namespace {

using ChannelMeans = std::array<int, 3>;

// Every function below takes the lens count from the record header, so pictures, strides and
// charts must hold at least that many entries.
int lensCount(const LensRowMeasure& m) { return m.record->head.count; }

// The band is the one lensRowMeasureBand gives around the seam column; Get_RGB_mean writes the
// three channel means through its out-parameters into means[0..2].
ChannelMeans bandMeans(const LensRowMeasure& m, int lens, int seamColumn) {
    const ReldRect band = lensRowMeasureBand(m.record->head.height, seamColumn, m.halfWidth);
    ChannelMeans means{};
    Get_RGB_mean(&m.record->charts[lens], m.pictures[lens], band, &means[0], &means[1], &means[2], m.strides[lens]);
    return means;
}

// Lens i's means at seamA[i] and lens i + 1's at seamB[i].
struct SeamMeans {
    ChannelMeans left;
    ChannelMeans right;
};

SeamMeans seamMeans(const LensRowMeasure& m, int seam) {
    const int n = lensCount(m);
    const CylinderSeam& s = m.record->head.seams[seam];
    // The right side wraps with % n: with three lenses, seam 2 pairs lens 2's band at seamA[2]
    // with lens 0's band at seamB[2].
    return {bandMeans(m, seam, s.seamA), bandMeans(m, (seam + 1) % n, s.seamB)};
}

int channelSum(const ChannelMeans& c) { return c[0] + c[1] + c[2]; }

bool matched(const ChannelMeans& a, const ChannelMeans& b) {
    // Only the channel sums are compared, so a shift that keeps the sum (red +10, blue −10) counts
    // as matched; a sum difference of 23 matches, 24 does not.
    return std::abs(channelSum(b) - channelSum(a)) < kLensRowMatchedSum;
}

void identityTables(unsigned char (*tables)[256]) {
    // The tables start as identity so that every early return below leaves them unchanged.
    for (int t = 0; t < kColourTableRows; ++t) fillGainColourTable(1.0f, tables[t]);
}

ChannelMeans averaged(const ChannelMeans& a, const ChannelMeans& b) {
    // Integer division truncates: averaging 101 and 100 gives 100.
    return {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
}

unsigned char clampedLevel(float t) {
    // Clamping happens before the float-to-int conversion, which keeps out-of-range values out of
    // the cast; inside the range the value truncates, so 127.9 becomes 127.
    if (t >= 255.0f) return 255;
    if (t <= 0.0f) return 0;
    return static_cast<unsigned char>(static_cast<int>(t));
}

// Lens `lens`'s tables moving its mean and deviation to the common ones.
void deviationTables(const ChannelMeans& mean, const ChannelMeans& deviation, const ChannelMeans& commonMean,
                     const ChannelMeans& commonDeviation, unsigned char (*tables)[256]) {
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            // Linear map of level v: mean 100, deviation 20, common mean 110, common deviation 25
            // turn v = 120 into 20·25/20.0001 + 110 ≈ 134.99, stored as 134. The 0.0001 keeps a
            // zero deviation from dividing by zero; the huge result is then clamped.
            const float t =
                static_cast<float>((v - mean[c]) * commonDeviation[c]) / (static_cast<float>(deviation[c]) + 0.0001f) +
                static_cast<float>(commonMean[c]);
            tables[c][v] = clampedLevel(t);
        }
}

ChannelMeans bandDeviation(const LensRowMeasure& m, int lens, int seamColumn, const ChannelMeans& mean) {
    const ReldRect band = lensRowMeasureBand(m.record->head.height, seamColumn, m.halfWidth);
    ChannelMeans d{};
    // Same band as bandMeans, with the already measured mean passed in so the deviation is taken
    // around it.
    Get_RGB_mean_releative(&m.record->charts[lens], m.pictures[lens], band, &d[0], &d[1], &d[2], m.strides[lens],
                           mean.data());
    return d;
}

}  // namespace

ReldRect lensRowMeasureBand(int height, int seamColumn, int halfWidth) {
    const float share = 0.8f;
    const int first = static_cast<int>(static_cast<float>(height) * (1.0f - share) * 0.5f);
    const int rows = static_cast<int>(static_cast<float>(height) * share);
    // The fields follow the order columnsRect uses: top row, first column, width, rows.
    return {first, seamColumn - halfWidth, 2 * halfWidth, rows};
}

void seamPropagatedGains(const LensRowMeasure& m, LensRowGains* gains) {
    const int n = lensCount(m);
    if (n < 2) return;
    // measured[c] collects 2(n − 1) values, left then right for each seam except the wrap one.
    std::vector<float> measured[3];
    for (int i = 0; i + 1 < n; ++i) {
        const SeamMeans s = seamMeans(m, i);
        for (int c = 0; c < 3; ++c) {
            measured[c].push_back(static_cast<float>(s.left[c]));
            measured[c].push_back(static_cast<float>(s.right[c]));
        }
    }
    for (int c = 0; c < 3; ++c) {
        // Each channel passes its own copy as the first argument, while measured[c] goes in
        // unchanged as the second.
        std::vector<float> work = measured[c];
        propagateSeamGains(work.data(), measured[c].data(), n, gains->gain[c]);
    }
}

void meanDeviationTables(const LensRowMeasure& m, unsigned char (*tables)[256]) {
    identityTables(tables);
    // Only seam 0 is used: lens 0's band at seamA[0] against lens 1's at seamB[0].
    if (lensCount(m) < 2) return;
    const CylinderSeam& seam = m.record->head.seams[0];
    const SeamMeans s = seamMeans(m, 0);
    if (matched(s.left, s.right)) return;
    const ChannelMeans d0 = bandDeviation(m, 0, seam.seamA, s.left);
    const ChannelMeans d1 = bandDeviation(m, 1, seam.seamB, s.right);
    const ChannelMeans mean = averaged(s.left, s.right);
    const ChannelMeans deviation = averaged(d0, d1);
    deviationTables(s.left, d0, mean, deviation, tables);
    deviationTables(s.right, d1, mean, deviation, tables + 3);
}

void searchedGainTables(const LensRowMeasure& m, unsigned char (*tables)[256]) {
    identityTables(tables);
    if (lensCount(m) < 2) return;
    const SeamMeans first = seamMeans(m, 0);
    // With exactly two lenses seam 1 is the wrap seam, so m0 averages lens 0's two bands and m1
    // lens 1's.
    const SeamMeans wrap = seamMeans(m, 1);
    ChannelMeans m0 = averaged(first.left, wrap.right);
    ChannelMeans m1 = averaged(first.right, wrap.left);
    if (matched(m0, m1)) return;
    // The band at column 0 is built only for its size; width × height is passed as the pixel
    // count.
    const ReldRect band = lensRowMeasureBand(m.record->head.height, 0, m.halfWidth);
    float g0[3], g1[3];
    calcColorChartShun_BeiShuKeTiao(m0.data(), m1.data(), band.width * band.height, g0, g1, 0.5f, 2.0f);
    for (int c = 0; c < 3; ++c) {
        fillGainColourTable(g0[c], tables[c]);
        fillGainColourTable(g1[c], tables[3 + c]);
    }
}

// The weights sum to 65536, so equal means give back that level (100, 100, 100 → 100); they are
// the BT.601 luma weights with the first channel weighted as blue.
int lensRowLuma(const int* means) { return (means[0] * 7472 + means[1] * 38469 + means[2] * 19595) >> 16; }

int lumaReferenceSeam(const int* leftLuma, const int* rightLuma, int seams) {
    int reference = 0, largest = 0;
    for (int i = 0; i < seams; ++i) {
        // The strict comparison keeps the first seam on ties; for left {100, 90} and right {104,
        // 80} the steps are 4 and 10, so seam 1 is chosen.
        const int step = std::abs(rightLuma[i] - leftLuma[i]);
        if (step > largest) {
            largest = step;
            reference = i;
        }
    }
    return reference;
}

void lumaGains(const LensRowMeasure& m, const LumaGainOptions& options, LensRowGains* gains) {
    const int n = lensCount(m);
    // solved holds kMaxGainCameras entries, so larger rows are left with their gains untouched.
    if (n < 2 || n > kMaxGainCameras) return;
    std::vector<int> left(n), right(n);
    std::vector<float> lumas;
    std::vector<unsigned char> pairs;
    for (int i = 0; i < n; ++i) {
        const SeamMeans s = seamMeans(m, i);
        left[i] = lensRowLuma(s.left.data());
        right[i] = lensRowLuma(s.right.data());
        lumas.push_back(static_cast<float>(left[i]));
        lumas.push_back(static_cast<float>(right[i]));
        pairs.push_back(static_cast<unsigned char>(i));
        // pairs names the two lenses behind each pair of lumas, with the wrap seam pairing lens n
        // − 1 and lens 0.
        pairs.push_back(static_cast<unsigned char>((i + 1) % n));
    }
    double solved[kMaxGainCameras];
    if (!solveRegionGains(lumas.data(), pairs, n, GainSolveRows{}, solved)) return;
    const int seam = options.lensZeroReference ? 0 : lumaReferenceSeam(left.data(), right.data(), n);
    // Seam i's left lens is lens i. With left 100 and right 120 the factor is 220 / 200 = 1.1, and
    // the 0.0001 avoids a zero divisor.
    const double factor = options.lensZeroReference ? 1.0 : (left[seam] + right[seam]) / (2 * (left[seam] + 0.0001));
    // The negated test also rejects a NaN solution.
    if (!(solved[seam] > 0.0)) return;
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            gains->gain[c][i] = static_cast<float>(solved[i] * factor / (solved[seam] + DBL_MIN));
}
