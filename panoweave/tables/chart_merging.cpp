// Chart merging (see chart_merging.h).
#include "tables/chart_merging.h"

#include <cstdlib>
#include <cstring>

#include "imagecore/defisheye.h"
#include "imagecore/interp_kernels.h"
#include "tables/chart_bands.h"
#include "tables/yuv_planes.h"

namespace {

// Both steps refuse a source side above this, so every stored integer position stays below 0x8000
// and reads back non-negative when CalcTheLastImage casts it to int16, while the 0xFFFF mark reads
// as -1.
constexpr int kMaxComposedSide = 32767;  // composed coordinates are read as int16

// v lies in [1, size - 2]; a NaN does not.
template <class T>
bool insideInner(T v, int size) {
    // The upper bound size - 2 keeps the right and lower neighbour of a bilinear sample inside:
    // for size 5 only 1 .. 3 pass, and 3.9 truncates to 3 with neighbour 4, the last. A size below
    // 3 lets nothing pass.
    return v >= 1 && v <= static_cast<T>(size - 2);
}

// Pairs are interleaved (x, y), so pixel (2, 1) of a 4-wide map starts at (2 x 4 + 1) x 2 = 18;
// the product is formed in size_t.
size_t pairAt(size_t row, size_t column, int width) { return (row * static_cast<size_t>(width) + column) * 2; }

template <class Real>
struct MapSample {
    Real x, y;
};

// Bilinear sample of a float map of the given width at (x, y), whose four
// neighbours the caller has checked to lie in the map; summed in Real.
template <class Real>
MapSample<Real> sampleMap(const float* map, int width, Real x, Real y) {
    // Truncation acts as floor because callers only pass positions of at least 1. Example: (2.25,
    // 3.5) uses neighbours (2, 3) .. (3, 4) with weights 0.375, 0.125, 0.375, 0.125; top[2] and
    // top[3] are the right neighbour's pair, below is the next row.
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    const Real tx = x - ix, ty = y - iy;
    const float* top = map + pairAt(iy, ix, width);
    const float* below = top + static_cast<size_t>(width) * 2;
    const Real w00 = (1 - tx) * (1 - ty), w01 = tx * (1 - ty), w10 = (1 - tx) * ty, w11 = tx * ty;
    return {top[0] * w00 + top[2] * w01 + below[0] * w10 + below[2] * w11,
            top[1] * w00 + top[3] * w01 + below[1] * w10 + below[3] * w11};
}

// None of the eight components of the four neighbours marks no source.
bool neighboursHaveSource(const float* map, int width, int ix, int iy) {
    // The four floats at top (and at below) are the pairs of columns ix and ix + 1. The test is
    // written as !(v <= limit) so a NaN also counts as no source; negative values pass it.
    const float* top = map + pairAt(iy, ix, width);
    const float* below = top + static_cast<size_t>(width) * 2;
    for (int k = 0; k < 4; ++k)
        if (!(top[k] <= kNoSourceLimit) || !(below[k] <= kNoSourceLimit)) return false;
    return true;
}

// An integer position and its 7-bit fraction of a position inside the picture.
template <class Real>
void storeComposed(Real x, Real y, uint16_t* coordinates, uint8_t* fractions) {
    // Callers pass positions of at least 1, so each fraction falls in 0 .. 127; 10.75 is stored as
    // 10 with fraction 96.
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    coordinates[0] = static_cast<uint16_t>(ix);
    coordinates[1] = static_cast<uint16_t>(iy);
    fractions[0] = static_cast<uint8_t>(static_cast<int>((x - static_cast<Real>(ix)) * 128));
    fractions[1] = static_cast<uint8_t>(static_cast<int>((y - static_cast<Real>(iy)) * 128));
}

void storeNoSource(uint16_t* coordinates, uint8_t* fractions) {
    coordinates[0] = coordinates[1] = kChartNoSource;
    fractions[0] = fractions[1] = 0;
}

// The composition of the first step: mapA sampled at mapB. Optional
// outputs: the coordinates and the fractions (both or neither).
struct FirstStep {
    // mapA is a midW x midH grid of positions into a srcW x srcH picture; mapB is an outW x outH
    // grid of positions into mapA's grid.
    int srcW, srcH, midW, midH;
    const float* mapA;
    int outW, outH;
    const float* mapB;

    bool valid() const {
        return mapA != nullptr && mapB != nullptr && srcW >= 1 && srcH >= 1 && midW >= 1 && midH >= 1 && outW >= 1 &&
               outH >= 1;
    }
    size_t pixels() const { return static_cast<size_t>(outW) * static_cast<size_t>(outH); }

    void run(float* floats, uint16_t* coordinates, uint8_t* fractions) const {
        // For each output pixel, mapB's position must leave a full 2 x 2 neighbourhood inside mapA
        // before mapA is sampled, and the sample must again lie in the source's inner part; the
        // work is in double and only the stored floats are narrowed. With coordinates null only
        // the float map is written.
        for (size_t i = 0; i < pixels(); ++i) {
            const double bx = mapB[2 * i], by = mapB[2 * i + 1];
            bool found = insideInner(bx, midW) && insideInner(by, midH);
            MapSample<double> a{};
            if (found) {
                a = sampleMap(mapA, midW, bx, by);
                found = insideInner(a.x, srcW) && insideInner(a.y, srcH);
            }
            floats[2 * i] = found ? static_cast<float>(a.x) : kFloatNoSource;
            floats[2 * i + 1] = found ? static_cast<float>(a.y) : kFloatNoSource;
            if (coordinates == nullptr) continue;
            if (found)
                storeComposed(a.x, a.y, coordinates + 2 * i, fractions + 2 * i);
            else
                storeNoSource(coordinates + 2 * i, fractions + 2 * i);
        }
    }
};

// A zero-filled table from the C library's allocator, huge pages asked for.
template <class T>
T* callocPairs(size_t pixels) {
    auto* table = static_cast<T*>(std::calloc(pixels, 2 * sizeof(T)));
    adviseLargeTable(table, static_cast<uint64_t>(pixels) * 2 * sizeof(T));
    return table;
}

// Both inputs of the second step are there and fit each other.
bool secondStepReady(const _Step1_t* s, const perspectiveTrans_t* pt) {
    // s->width x s->height is the grid of s->floats that pt->floatCoordinates points into; the
    // source sizes are capped so composed positions fit an int16.
    return s != nullptr && pt != nullptr && s->floats != nullptr && pt->floatCoordinates != nullptr && s->width >= 1 &&
           s->height >= 1 && s->srcWidth >= 1 && s->srcHeight >= 1 && s->srcWidth <= kMaxComposedSide &&
           s->srcHeight <= kMaxComposedSide && pt->outWidth >= 1 && pt->outHeight >= 1;
}

// Gives pt new composed tables with the header of the second step; false
// (pt unchanged) without memory.
bool prepareComposedTables(const _Step1_t* s, perspectiveTrans_t* pt) {
    // Both new tables are taken before the old ones are freed, so a failure leaves pt as it was.
    // They are not zeroed: composeRow writes every entry, and clearBand rewrites any band that
    // failed.
    auto* coordinates =
        static_cast<uint16_t*>(allocateFilledChartTable(chartTableBytes(pt->outWidth, pt->outHeight, 4)));
    auto* fractions = static_cast<uint8_t*>(allocateFilledChartTable(chartTableBytes(pt->outWidth, pt->outHeight, 2)));
    if (coordinates == nullptr || fractions == nullptr) {
        mem_free(coordinates);
        mem_free(fractions);
        return false;
    }
    mem_free(pt->composedCoordinates);
    mem_free(pt->composedFractions);
    pt->composedSrcWidth = s->srcWidth;
    pt->composedSrcHeight = s->srcHeight;
    pt->composedWidth = pt->outWidth;
    pt->composedHeight = pt->outHeight;
    pt->composedCoordinates = coordinates;
    pt->composedFractions = fractions;
    return true;
}

// Clearing the pointer makes a repeated second step stop in secondStepReady.
void releaseFloatTable(perspectiveTrans_t* pt) {
    mem_free(pt->floatCoordinates);
    pt->floatCoordinates = nullptr;
}

// One row of the second step; Real is the precision of the bilinear sum.
template <class Real>
void composeRow(const _Step1_t& s, perspectiveTrans_t& pt, int row) {
    // pt's float positions point into s's float map; a position is composed only when it and its 2
    // x 2 neighbours there have a source. The sample is narrowed to float before the range test
    // and the split into integer and fraction, so the double and float variants truncate the same
    // kind of value.
    for (int x = 0; x < pt.outWidth; ++x) {
        const size_t k = pairAt(row, x, pt.outWidth);
        uint16_t* coordinates = pt.composedCoordinates + k;
        uint8_t* fractions = pt.composedFractions + k;
        const float fx = pt.floatCoordinates[k], fy = pt.floatCoordinates[k + 1];
        if (!insideInner(fx, s.width) || !insideInner(fy, s.height) ||
            !neighboursHaveSource(s.floats, s.width, static_cast<int>(fx), static_cast<int>(fy))) {
            storeNoSource(coordinates, fractions);
            continue;
        }
        const MapSample<Real> sample = sampleMap<Real>(s.floats, s.width, fx, fy);
        const float X = static_cast<float>(sample.x), Y = static_cast<float>(sample.y);
        if (insideInner(X, s.srcWidth) && insideInner(Y, s.srcHeight))
            storeComposed(X, Y, coordinates, fractions);
        else
            storeNoSource(coordinates, fractions);
    }
}

template <class Real>
void composeBand(_ChartUnion_t* job) {
    // A job with a missing pointer writes nothing.
    if (job == nullptr || job->step1 == nullptr || job->pt == nullptr) return;
    for (int r = 0; r < job->rows; ++r) composeRow<Real>(*job->step1, *job->pt, job->firstRow + r);
}

// 0xFF bytes make every uint16 coordinate 0xFFFF, the no-source mark. Example: width 100, firstRow
// 10, 3 rows: the reset starts at pair offset 2000 and covers 600 coordinates and 600 fraction
// bytes.
void clearBand(perspectiveTrans_t* pt, const ChartBand& band) {
    const size_t first = pairAt(band.firstRow, 0, pt->outWidth);
    const size_t count = pairAt(band.rows, 0, pt->outWidth);
    std::memset(pt->composedCoordinates + first, 0xFF, count * sizeof(uint16_t));
    std::memset(pt->composedFractions + first, 0, count);
}

}  // namespace

bool ronghe_2_chart(float* out, int srcW, int srcH, int midW, int midH, const float* mapA, int outW, int outH,
                    const float* mapB) {
    const FirstStep step{srcW, srcH, midW, midH, mapA, outW, outH, mapB};
    if (out == nullptr || !step.valid()) return false;
    step.run(out, nullptr, nullptr);
    return true;
}

bool HeBing_Step1_SpeedUp(_Step1_t* s, int srcW, int srcH, int midW, int midH, const float* mapA, int outW, int outH,
                          const float* mapB) {
    const FirstStep step{srcW, srcH, midW, midH, mapA, outW, outH, mapB};
    // All checks come before any allocation, so a refused call leaves s untouched.
    if (s == nullptr || !step.valid() || srcW > kMaxComposedSide || srcH > kMaxComposedSide) return false;
    _Step1_t made{srcW,
                  srcH,
                  outW,
                  outH,
                  callocPairs<float>(step.pixels()),
                  callocPairs<uint16_t>(step.pixels()),
                  callocPairs<uint8_t>(step.pixels())};
    // close_Step1 frees whichever tables were obtained; s is assigned only after the whole
    // composition.
    if (made.floats == nullptr || made.coordinates == nullptr || made.fractions == nullptr) {
        close_Step1(&made);
        return false;
    }
    step.run(made.floats, made.coordinates, made.fractions);
    *s = made;
    return true;
}

// std::free, since these tables come from calloc; freeing null does nothing, so a partly built
// record can be closed.
void close_Step1(_Step1_t* s) {
    if (s == nullptr) return;
    std::free(s->coordinates);
    std::free(s->floats);
    std::free(s->fractions);
    s->coordinates = nullptr;
    s->floats = nullptr;
    s->fractions = nullptr;
}

bool HeBing_Step2_SpeedUp(_Step1_t* s, perspectiveTrans_t* pt) {
    if (!secondStepReady(s, pt) || !prepareComposedTables(s, pt)) return false;
    // One job over every row, run through threadfun_HeBing_Step2 directly rather than
    // ThreadProc_threadfun_HeBing_Step2, so job.failed is never read.
    _ChartUnion_t job{0, pt->outHeight, s, pt, 0};
    threadfun_HeBing_Step2(&job);
    releaseFloatTable(pt);
    return true;
}

bool HeBing_Step2_SpeedUp_MultiCore(_Step1_t* s, perspectiveTrans_t* pt, int n) {
    if (!secondStepReady(s, pt) || !prepareComposedTables(s, pt)) return false;
    // jobs is filled completely before any band runs, so the &jobs[i] pointers stay valid. The
    // indices returned are those whose lambda returned false; their bands are reset to no source,
    // and the float table is freed either way.
    const std::vector<ChartBand> bands = chartBands(pt->outHeight, n);
    std::vector<_ChartUnion_t> jobs;
    for (const ChartBand& band : bands) jobs.push_back({band.firstRow, band.rows, s, pt, 0});
    const std::vector<int> failed = runChartBands(static_cast<int>(jobs.size()), [&jobs](int i) {
        ThreadProc_threadfun_HeBing_Step2(&jobs[i]);
        return jobs[i].failed == 0;
    });
    for (int i : failed) clearBand(pt, bands[i]);
    releaseFloatTable(pt);
    return failed.empty();
}

void threadfun_HeBing_Step2(_ChartUnion_t* job) { composeBand<double>(job); }

void threadfun_HeBing_Step2_float(_ChartUnion_t* job) { composeBand<float>(job); }

void* ThreadProc_threadfun_HeBing_Step2(void* job) { return runBandJob(job, threadfun_HeBing_Step2); }

bool CalcTheLastImage(const _Step1_t* s, const frame_t* src, frame_t* dst) {
    if (s == nullptr || s->coordinates == nullptr || s->fractions == nullptr) return false;
    const YuvPlanes in = YuvPlanes::ofFrame(src), out = YuvPlanes::ofFrame(dst);
    // Both frames are checked before the first write, so a false return leaves dst as it was.
    if (!in.holds(s->srcWidth, s->srcHeight) || !out.holds(s->width, s->height)) return false;
    for (int y = 0; y < s->height; ++y) {
        for (int x = 0; x < s->width; ++x) {
            const size_t k = pairAt(y, x, s->width);
            // Read as int16, the 0xFFFF mark becomes -1 and fails cx < 0; cx + 1 < width keeps the
            // 2 x 2 neighbourhood inside src, so with width 640 an entry at column 639 is painted
            // with the marker.
            const int cx = static_cast<int16_t>(s->coordinates[k]), cy = static_cast<int16_t>(s->coordinates[k + 1]);
            if (cx < 0 || cy < 0 || cx + 1 >= in.width || cy + 1 >= in.height) {
                out.paint(x, y, kMarkerY, kMarkerChroma, kMarkerChroma);
                continue;
            }
            const uint8_t luma = interpPix_BiLinear(in.y, in.strideY, static_cast<short>(cx), static_cast<short>(cy),
                                                    s->fractions[k], s->fractions[k + 1]);
            out.paintFrom(x, y, luma, in, cx, cy);
        }
    }
    return true;
}

ComposedTable composedTableOf(const _Step1_t& s) {
    // The header goes over in the order source size, output size, with s's table pointers, so the
    // result is only usable while s keeps its tables.
    return {s.srcWidth, s.srcHeight, s.width, s.height, s.coordinates, s.fractions};
}
