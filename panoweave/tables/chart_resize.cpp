// Bilinear charts for another resolution (see chart_resize.h).
#include "tables/chart_resize.h"

#include <algorithm>
#include <vector>

#include "tables/chart_bands.h"

namespace {

// The marker every resized entry without a source gets; -1 in both coordinates reads as 0xFFFF,
// which is what hasSource tests for.
constexpr _Int16_2_uint8 kResizedNoSourceEntry{-1, -1, 0, 0};

// A chart can be read or written here only if it has a table and all four of its sizes are at
// least 1.
bool hasTable(const _FinalChartXiShuAndZuoBiao_t* chart) {
    return chart != nullptr && chart->entries != nullptr && chart->width_out >= 1 && chart->height_out >= 1 &&
           chart->width_origin >= 1 && chart->height_origin >= 1;
}

// True for v in [1, size - 2], the bounds a bilinear entry keeps so that its 2 x 2 neighbourhood
// stays inside the source picture. For size 2 or less no v passes, and NaN fails both comparisons.
template <class Real>
bool insideInnerArea(Real v, int size) {
    return v >= 1 && v <= static_cast<Real>(size - 2);
}

// The entry of a resized position known to lie in [1, size - 2].
template <class Real>
_Int16_2_uint8 encodeResized(Real x, Real y) {
    // Computes 15 x (v - whole), truncated and clamped into 0..15; the clamp absorbs float
    // rounding. Example: x = 10.5 gives ix = 10 and xfrac = trunc(7.5) = 7, and y = 3.25 gives
    // yfrac = trunc(3.75) = 3, so the weight byte is 7 x 16 + 3 = 115.
    const auto fraction = [](Real v, int whole) {
        return std::min(std::max(static_cast<int>(15 * (v - static_cast<Real>(whole))), 0), 15);
    };
    // Positions are at least 1 here, so truncation is the floor.
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    return ReldInt16_2_uint8_t(static_cast<int16_t>(ix), static_cast<int16_t>(iy),
                               PutInterger2Byte(fraction(x, ix), fraction(y, iy)));
}

// An entry counts as having no source when either coordinate is -1.
bool hasSource(const _Int16_2_uint8& e) {
    return static_cast<uint16_t>(e.x) != kChartNoSource && static_cast<uint16_t>(e.y) != kChartNoSource;
}

// Row-major index, computed in size_t so that row x width cannot overflow int; entryAt(height, 0,
// width) is the entry count.
size_t entryAt(int row, int column, int width) {
    return static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column);
}

// Sampling place of a destination row or column in the source chart.
struct Tap {
    int index;
    float t;
};
// i x scale is clamped into [1, size - 2], so index + 1 never passes the last entry, and
// destination row 0 samples source row 1. Example: scale 0.5 and i = 51 give index 25, t = 0.5; i
// = 0 gives index 1, t = 0.
Tap tapOf(int i, float scale, int size) {
    const float v = std::min(std::max(static_cast<float>(i) * scale, 1.f), static_cast<float>(size - 2));
    const int index = static_cast<int>(v);
    return {index, v - static_cast<float>(index)};
}

// Blends the 2 x 2 block of source entries whose top-left is (row.index, col.index). The weights
// follow the order of quad: top-left, top-right, bottom-left, bottom-right. Example: t = 0.5 on
// both axes with x positions 10, 11, 10, 11 gives X = 10.5. A sourceless neighbour, or a blend
// outside the inner area, gives no source.
_Int16_2_uint8 resizedOutEntry(const _FinalChartXiShuAndZuoBiao_t& src, const Tap& row, const Tap& col) {
    const _Int16_2_uint8* top = src.entries + entryAt(row.index, col.index, src.width_out);
    const _Int16_2_uint8* below = top + src.width_out;
    const _Int16_2_uint8 quad[4] = {top[0], top[1], below[0], below[1]};
    float xs[4], ys[4];
    for (int k = 0; k < 4; ++k) {
        if (!hasSource(quad[k])) return kResizedNoSourceEntry;
        ConvertInt16_2_uint8_tFloat(quad[k], &xs[k], &ys[k]);
    }
    const double tx = col.t, ty = row.t;
    const double w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
    double X = 0, Y = 0;
    for (int k = 0; k < 4; ++k) {
        X += xs[k] * w[k];
        Y += ys[k] * w[k];
    }
    if (!insideInnerArea(X, src.width_origin) || !insideInnerArea(Y, src.height_origin)) return kResizedNoSourceEntry;
    return encodeResized(X, Y);
}

// The output resize keeps source positions, so both source sizes must match. src needs at least 3
// entries a side, so that tapOf's range [1, size - 2] is not empty.
bool outResizeReady(const _FinalChartXiShuAndZuoBiao_t* src, const _FinalChartXiShuAndZuoBiao_t* dst) {
    return hasTable(src) && hasTable(dst) && src->width_out >= 3 && src->height_out >= 3 &&
           src->width_origin == dst->width_origin && src->height_origin == dst->height_origin;
}

// The scales are src over dst, so destination row r samples source row r x rowScale. Example: 4000
// source rows and 2000 destination rows give 2. The job covers every row and starts with failed =
// 0.
_ResizeOutRe_t wholeChartJob(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst) {
    return {0,
            dst->height_out,
            static_cast<float>(src->height_out) / static_cast<float>(dst->height_out),
            static_cast<float>(src->width_out) / static_cast<float>(dst->width_out),
            src,
            dst,
            0};
}

}  // namespace

// Each position is divided by the ratio of the old source size to the new one. Example: source
// widths 4000 to 2000 give sx = 2, so 100.4 becomes 50.2. e is copied before dst's entry is set to
// no source, and that entry is overwritten only when the scaled position lies in the inner area.
bool ResizeBilinearChart_inRe(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst) {
    if (!hasTable(src) || !hasTable(dst) || src->width_out != dst->width_out || src->height_out != dst->height_out)
        return false;
    const float sx = static_cast<float>(src->width_origin) / static_cast<float>(dst->width_origin);
    const float sy = static_cast<float>(src->height_origin) / static_cast<float>(dst->height_origin);
    const size_t count = entryAt(dst->height_out, 0, dst->width_out);
    for (size_t k = 0; k < count; ++k) {
        const _Int16_2_uint8 e = src->entries[k];
        dst->entries[k] = kResizedNoSourceEntry;
        if (!hasSource(e)) continue;
        float fx, fy;
        ConvertInt16_2_uint8_tFloat(e, &fx, &fy);
        const float x = fx / sx, y = fy / sy;
        if (insideInnerArea(x, dst->width_origin) && insideInnerArea(y, dst->height_origin))
            dst->entries[k] = encodeResized(x, y);
    }
    return true;
}

// Column taps depend only on the column, so they are computed once per band; row taps are computed
// per row. A job with a null part returns without writing anything and without setting failed.
void ResizeBilinearChart_outRe_fun(_ResizeOutRe_t* job) {
    if (job == nullptr || job->src == nullptr || job->dst == nullptr) return;
    const _FinalChartXiShuAndZuoBiao_t& src = *job->src;
    _FinalChartXiShuAndZuoBiao_t& dst = *job->dst;
    std::vector<Tap> columns(static_cast<size_t>(dst.width_out));
    for (int c = 0; c < dst.width_out; ++c) columns[c] = tapOf(c, job->columnScale, src.width_out);
    for (int r = job->firstRow; r < job->firstRow + job->rows; ++r) {
        const Tap row = tapOf(r, job->rowScale, src.height_out);
        _Int16_2_uint8* out = dst.entries + entryAt(r, 0, dst.width_out);
        for (int c = 0; c < dst.width_out; ++c) out[c] = resizedOutEntry(src, row, columns[c]);
    }
}

// runBandJob runs the band function on this job.
void* ThreadProc_ResizeBilinearChart_outRe(void* job) { return runBandJob(job, ResizeBilinearChart_outRe_fun); }

// Runs one job that covers every row, on the calling thread.
bool ResizeBilinearChart_outRe(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst) {
    if (!outResizeReady(src, dst)) return false;
    _ResizeOutRe_t job = wholeChartJob(src, dst);
    ResizeBilinearChart_outRe_fun(&job);
    return true;
}

// Each job starts as the whole-chart job and is narrowed to its band's rows. runChartBands returns
// the indices of the bands whose job reported failure. Their rows are then filled with no-source
// entries, so dst is fully written even when this returns false.
bool ResizeBilinearChart_outRe_MultiCore(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst,
                                         int n) {
    if (!outResizeReady(src, dst)) return false;
    const std::vector<ChartBand> bands = chartBands(dst->height_out, n);
    std::vector<_ResizeOutRe_t> jobs(bands.size(), wholeChartJob(src, dst));
    for (size_t i = 0; i < bands.size(); ++i) {
        jobs[i].firstRow = bands[i].firstRow;
        jobs[i].rows = bands[i].rows;
    }
    const std::vector<int> failed = runChartBands(static_cast<int>(jobs.size()), [&jobs](int i) {
        ThreadProc_ResizeBilinearChart_outRe(&jobs[i]);
        return jobs[i].failed == 0;
    });
    for (int i : failed)
        std::fill(dst->entries + entryAt(bands[i].firstRow, 0, dst->width_out),
                  dst->entries + entryAt(bands[i].firstRow + bands[i].rows, 0, dst->width_out), kResizedNoSourceEntry);
    return failed.empty();
}
