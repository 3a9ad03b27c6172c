/* Strip and seam jobs of a lens row (lens_row_geometry.h). */
#include "pipeline360/lens_row_geometry.h"

#include <cstdint>
#include <limits>

namespace {

// Guards the start column before columnsRect narrows it to int.
bool fitsInInt(int64_t v) { return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max(); }

// The seam pair i of the record, 64-bit.
struct SeamColumns {
    // 64-bit, so seam ± w ± e sums cannot overflow before they are checked.
    int64_t seamA;
    int64_t seamB;
};
SeamColumns seamOf(const _interface_rgb_bilinear& r, int i) { return {r.head.seams[i].seamA, r.head.seams[i].seamB}; }

/* The strip widths, or false when a strip is negative, a column leaves the
 * int range or the row is wider than the panorama. */
bool stripWidths(const _interface_rgb_bilinear& r, int64_t halfWidth, int64_t margin, int64_t* widths) {
    const int n = r.head.count;
    // Example: two lenses, width 1000, w = 10, e = 5, seam 0 (480, 20), seam 1 (490, 30): start =
    // 45, widths 420 and 440, total 450 + 470 = 920, which fits in 1000.
    int64_t start = seamOf(r, n - 1).seamB + halfWidth + margin, total = 0;
    for (int i = 0; i < n; ++i) {
        const SeamColumns seam = seamOf(r, i);
        widths[i] = seam.seamA - halfWidth - margin - start;
        if (widths[i] < 0 || !fitsInInt(start)) return false;
        total += widths[i] + 2 * (halfWidth + margin);
        start = seam.seamB + halfWidth + margin;
    }
    return total <= r.head.width;
}

// Every job covers all rows from row 0.
ReldRect columnsRect(int64_t firstColumn, int64_t columns, int rows) {
    return {0, static_cast<int>(firstColumn), static_cast<int>(columns), rows};
}

}  // namespace

LensRowGains::LensRowGains() {
    // Gains default to 1.0 so lenses left unmatched pass through unscaled.
    for (auto& channel : gain)
        for (float& g : channel) g = 1.0f;
}

bool buildLensRowJobs(_interface_rgb_bilinear& record, const LensRowBands& bands, const LensRowPictures& io,
                      const LensRowGains& gains, LensRowJobs* jobs) {
    const int n = record.head.count, rows = record.head.height;
    const int64_t w = bands.halfWidth, e = bands.margin;
    // n ≥ 1 is checked here because stripWidths and seamOf(n − 1) read the last seam.
    if (record.opened != 1 || n < 1 || n > kMaxChartCameras || w < 0 || e < 0) return false;
    int64_t widths[kMaxChartCameras];
    if (!stripWidths(record, w, e, widths)) return false;
    // The jobs are built in a local and copied out only on success.
    LensRowJobs built;
    built.lensCount = n;
    int64_t source = seamOf(record, n - 1).seamB + w + e, destination = 0;
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 < n ? i + 1 : 0;
        const SeamColumns seam = seamOf(record, i);
        built.strips[i] = {&record.charts[i],
                           io.pictures[i],
                           io.strides[i],
                           columnsRect(source, widths[i], rows),
                           io.output,
                           io.outputStride,
                           columnsRect(destination, widths[i], rows),
                           gains.gain[0][i],
                           gains.gain[1][i],
                           gains.gain[2][i],
                           i};
        destination += widths[i];
        // With the example above, seam 0's band goes to output column 420, side A from lens 0's
        // column 465, side B from lens 1's column 10, 25 columns each.
        built.seams[i] = {&record.charts[i],
                          io.pictures[i],
                          io.strides[i],
                          columnsRect(seam.seamA - w - e, 2 * w + e, rows),
                          &record.charts[j],
                          io.pictures[j],
                          io.strides[j],
                          columnsRect(seam.seamB - w, 2 * w + e, rows),
                          io.output,
                          io.outputStride,
                          columnsRect(destination, 2 * (w + e), rows),
                          gains.gain[0][i],
                          gains.gain[1][i],
                          gains.gain[2][i],
                          gains.gain[0][j],
                          gains.gain[1][j],
                          gains.gain[2][j],
                          i,
                          j,
                          static_cast<int>(e),
                          g_bilinear_chazhi_fangfa,
                          i};
        destination += 2 * (w + e);
        source = seam.seamB + w + e;
    }
    *jobs = built;
    return true;
}

void resetSharedColourTables() {
    // Resets every row of the global tables, whatever record is open.
    for (auto& row : Global_YanseYS_2Tou_bilinear)
        for (int v = 0; v < 256; ++v) row[v] = static_cast<unsigned char>(v);
}
