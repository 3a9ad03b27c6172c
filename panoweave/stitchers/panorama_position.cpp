// Position of a strip in a panorama by stacked histograms (see the search
// tools in stitchers_api.h).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "stitchers/stitchers_api.h"

namespace {

// The bins hold half-differences from the block mean, centred on bin 16; a sample whose |d| >> 1
// reaches 16 is not counted.
constexpr int kBins = 33;
// The row span is cut into 16 bands of equal height, each with its own histogram, so the signature
// keeps the vertical layout.
constexpr int kBands = 16;
// Width of a compared strip; candidates stop 64 columns before the right edge so that a full strip
// fits.
constexpr int kStripColumns = 64;
// With 16 bands, the row span must hold at least 128 rows.
constexpr int kFewestBandRows = 8;
// Starting score: a candidate must score below it to be chosen, so -1 comes back when none does.
constexpr float kNoMatchScore = 100.0f;

// A plane with the rows it is known to have (INT_MAX when the caller did
// not say).
struct KnownPlane {
    unsigned char* data;
    int width;
    int stride;
    int rows;
};

// The 16 histograms of the strip at column x, one after another.
void stripHistograms(const KnownPlane& p, int x, int firstRow, int bandRows, float* out) {
    // Near the right edge the strip narrows to the columns that are left.
    const int columns = std::min(kStripColumns, p.width - x);
    for (int k = 0; k < kBands; ++k) {
        unsigned char* block = p.data + static_cast<ptrdiff_t>(firstRow + k * bandRows) * p.stride + x;
        GetRectHist(out + k * kBins, kBins, block, columns, bandRows, p.stride);
    }
}

int findStripColumn(const KnownPlane& p, int firstRow, int lastRow, int referenceColumn, int fromColumn, int toColumn) {
    if (p.data == nullptr || p.width < 1) return -1;
    firstRow = std::max(firstRow, 0);
    lastRow = std::min(lastRow, p.rows);
    // Example: rows 100..500 give bandRows 25; rows left over below the 16 bands are ignored.
    const int bandRows = (lastRow - firstRow) / kBands;
    if (bandRows < kFewestBandRows || referenceColumn < 0 || referenceColumn >= p.width) return -1;
    std::vector<float> reference(kBands * kBins), candidate(kBands * kBins);
    stripHistograms(p, referenceColumn, firstRow, bandRows, reference.data());
    float best = kNoMatchScore;
    int bestColumn = -1;
    const int end = std::min(toColumn, p.width - kStripColumns);
    for (int x = std::max(fromColumn, 0); x < end; ++x) {
        stripHistograms(p, x, firstRow, bandRows, candidate.data());
        // Both histograms are normalised in place over all 528 entries together; the reference
        // stays normalised after the first call.
        const float score = CalculateHistSimilarity(reference.data(), candidate.data(), kBands * kBins);
        // The strict < keeps the leftmost column when scores are equal.
        if (score < best) {
            best = score;
            bestColumn = x;
        }
    }
    return bestColumn;
}

void normaliseToOne(float* h, int n) {
    double sum = 0;
    for (int i = 0; i < n; ++i) sum += h[i];
    // An all-zero histogram is left as it is instead of dividing by zero.
    if (sum == 0) return;
    for (int i = 0; i < n; ++i) h[i] = static_cast<float>(h[i] / sum);
}

}  // namespace

void GetRectHist(float* hist, int bins, unsigned char* block, int width, int height, int stride) {
    if (hist == nullptr || bins < 1) return;
    std::fill(hist, hist + bins, 0.0f);
    if (block == nullptr || width < 1 || height < 1) return;
    const int64_t area = static_cast<int64_t>(width) * height;
    int64_t sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sum += block[static_cast<ptrdiff_t>(y) * stride + x];
    // The mean is rounded to nearest: a sum of 250 over an area of 4 gives (250 + 2) / 4 = 63.
    const int mean = static_cast<int>((sum + area / 2) / area);
    const int half = bins >> 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int d = block[static_cast<ptrdiff_t>(y) * stride + x] - mean;
            // Example: with mean 100, sample 110 gives d 10 and bin 16 + 5 = 21; sample 140 gives
            // |d| >> 1 = 20, outside the bins, so it is dropped.
            if ((std::abs(d) >> 1) < half) hist[half + (d >> 1)] += 1.0f;
        }
}

float CalculateHistSimilarity(float* p, float* q, int n) {
    if (p == nullptr || q == nullptr || n < 1) return 0.0f;
    normaliseToOne(p, n);
    normaliseToOne(q, n);
    constexpr double kFloor = 1e-8;
    double sum = 0;
    // Kullback–Leibler divergence of q from p: 0 for equal histograms and larger as they differ.
    // The floor keeps the log and the division finite where a bin is 0.
    for (int i = 0; i < n; ++i) sum += q[i] * std::log((q[i] + kFloor) / (p[i] + kFloor));
    return static_cast<float>(sum);
}

int GetPanoramaPos(unsigned char* plane, int width, int firstRow, int lastRow, int referenceColumn, int fromColumn,
                   int toColumn) {
    // A raw plane: its stride equals its width and its row count is unknown, so lastRow is not
    // limited by the plane.
    return findStripColumn({plane, width, width, INT_MAX}, firstRow, lastRow, referenceColumn, fromColumn, toColumn);
}

int GetPanoramaPos2(frame_t* panorama, int firstRow, int lastRow, int referenceColumn, int fromColumn, int toColumn) {
    if (panorama == nullptr) return -1;
    // The frame's own stride and height are used, so lastRow is clamped to its rows.
    return findStripColumn({panorama->Y, panorama->width, panorama->strideY, panorama->height}, firstRow, lastRow,
                           referenceColumn, fromColumn, toColumn);
}
