// Brightness adjusters (see brightness_adjust.h).
#include "stitchers/brightness_adjust.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

using SampleTable = std::array<unsigned char, 256>;

// Only null planes and non-positive sizes are rejected; the stride is not checked.
bool isBlock(const unsigned char* plane, int width, int height) { return plane != nullptr && width > 0 && height > 0; }

// v clamped to 0..ceiling and truncated; a value that is not a number gives 0.
unsigned char clampedSample(double v, double ceiling = 255.0) {
    // A NaN fails v > 0.0, so it gives 0, as do zero and negative values.
    if (!(v > 0.0)) return 0;
    return static_cast<unsigned char>(std::min(v, ceiling));
}

void mapThrough(const SampleTable& table, unsigned char* plane, int width, int height, int stride) {
    for (int y = 0; y < height; ++y) {
        // The row offset is computed in ptrdiff_t so that y * stride cannot overflow int on large
        // planes.
        unsigned char* row = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) row[x] = table[row[x]];
    }
}

}  // namespace

int getStdYuv(unsigned char* plane, int width, int height, int stride, int mean) {
    if (!isBlock(plane, width, height)) return 0;
    uint64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int64_t d = static_cast<int64_t>(row[x]) - mean;
            // The squares are summed in 64 bits, so large blocks do not overflow.
            sum += static_cast<uint64_t>(d * d);
        }
    }
    const double area = static_cast<double>(width) * height;
    // Only the low 8 bits are kept, so a spread of 300 reads as 44.
    return static_cast<int>(static_cast<int64_t>(std::sqrt(static_cast<double>(sum) / area)) & 0xFF);
}

void AdjustYuv(unsigned char* plane, int width, int height, int stride, int delta) {
    if (!isBlock(plane, width, height)) return;
    SampleTable table;
    // With delta 10, sample 5 gives -5, which clamps to 0, and sample 200 gives 190.
    for (int v = 0; v < 256; ++v) table[v] = clampedSample(static_cast<double>(v) - delta);
    mapThrough(table, plane, width, height, stride);
}

void AdjustYuv_std(unsigned char* plane, int width, int height, int stride, int meanFrom, int stdFrom, int meanTo,
                   int stdTo) {
    // Returning on stdFrom 0 also avoids dividing by zero.
    if (!isBlock(plane, width, height) || stdFrom == 0) return;
    SampleTable table;
    for (int v = 0; v < 256; ++v) {
        const int64_t scaled = (static_cast<int64_t>(v) - meanFrom) * stdTo;
        // Example with meanFrom 100, stdFrom 20, meanTo 120 and stdTo 10: sample 140 gives 40 * 10
        // / 20 + 120 = 140.
        table[v] = clampedSample(static_cast<double>(scaled) / stdFrom + meanTo);
    }
    mapThrough(table, plane, width, height, stride);
}

void AdjustYuv_Multi(unsigned char* plane, int width, int height, int stride, float factor) {
    if (!isBlock(plane, width, height)) return;
    constexpr int kCeiling = 235;    // the gain never lifts a sample above studio white
    constexpr int kNearWhite = 230;  // samples from here up go to the ceiling outright
    SampleTable table;
    for (int v = 0; v < 256; ++v) {
        // The product is taken in float. With factor 1.2, 190 gives 228 and 200 gives 240, which
        // clamps to 235.
        table[v] = clampedSample(static_cast<double>(static_cast<float>(v) * factor), kCeiling);
    }
    // This applies whatever the factor, so with factor 0.5 sample 240 still becomes 235, not 120.
    std::fill(table.begin() + kNearWhite, table.end(), static_cast<unsigned char>(kCeiling));
    mapThrough(table, plane, width, height, stride);
}
