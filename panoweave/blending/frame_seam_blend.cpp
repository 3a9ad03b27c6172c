/* Seam blending of YUV 4:2:0 frames: column cross-fades, the greedy optimal
 * seam with its band joins, block templates and the debug join of two
 * pictures through a perspective table. */
#include "blending/frame_seam_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "blending/frame_pyramid_blend.h"
#include "imagecore/debug_view.h"
#include "imagecore/iplimage_frame_conv.h"
#include "imagecore/memory.h"
#include "tables/perspective_charts.h"

// Weight of b for each column j of the linear band, rising in steps of about five from 0 (all a)
// at j = 0 to 128 (all b) at the last entry; zuoyou_add_linear and zuoyou_add_linear_UVNoCahnge
// index it with x minus the band's first column.
const uint8_t kSeamLinearBand[kSeamBandWidth] = {0,  5,  10, 16, 21, 26, 32,  37,  42,  48,  53,  58, 64,
                                                 69, 74, 80, 85, 90, 96, 101, 106, 112, 117, 122, 128};
// Weight of a across the nonlinear band, falling from 128 to 0: the steps are seven to eight near
// both ends and three to four in the middle, where the entry at j = 12 is 64. zuoyou_add_nonlinear
// turns it into b's weight as 128 minus the entry.
const uint8_t kSeamNonlinearBand[kSeamBandWidth] = {128, 119, 111, 103, 96, 89, 82, 79, 76, 73, 70, 67, 64,
                                                    60,  57,  54,  51,  48, 45, 38, 31, 24, 16, 8,  0};

namespace {

// False whenever either pointer is null, so every caller's size check also rejects null frames.
bool sameFrameSize(const frame_t* a, const frame_t* b) {
    return a && b && a->width == b->width && a->height == b->height;
}

// Mixes in 128ths with b's weight. With weightB 0 and rounding below 128 the result is exactly a.
// Example: a 100, b 200, weightB 32, rounding 64 gives (9600 + 6400 + 64) >> 7 = 125.
inline uint8_t mix128(int a, int b, int weightB, int rounding) {
    return static_cast<uint8_t>(std::min(255, (a * (128 - weightB) + b * weightB + rounding) >> 7));
}

// Offsets of luma sample (x, y) and of its chroma sample.
inline ptrdiff_t lumaAt(const frame_t* f, int x, int y) { return static_cast<ptrdiff_t>(y) * f->strideY + x; }
// 4:2:0 addressing: the 2x2 luma block with even corner (2i, 2j) shares the chroma sample (i, j).
inline ptrdiff_t chromaAt(const frame_t* f, int x, int y) {
    return static_cast<ptrdiff_t>(y / 2) * f->strideUV + x / 2;
}
// Only the even corner of each 2x2 block writes chroma, so each chroma sample is written once.
// With an odd width or height, the last luma column or row has no chroma sample and is skipped.
inline bool carriesChroma(const frame_t* f, int x, int y) {
    return x % 2 == 0 && y % 2 == 0 && x / 2 < f->width / 2 && y / 2 < f->height / 2;
}

// What one column of a join takes: a, b, or a blend with b's weight.
enum class Take { A, B, Blend, Mark };
// Per-column decision returned by a join rule; rounding is the bias added before the shift by 7 in
// mix128.
struct ColumnRule {
    Take take;
    int weightB;  // 0..128 for Blend and Mark
    int rounding;
    bool uFromA;  // Mark: U comes from a (else from b)
};

// Runs a join row by row: rule(x, seamColumn) says what column x takes.
template <class Rule>
int joinAlongSeam(const frame_t* a, const frame_t* b, const int* seam, frame_t* out, Rule rule) {
    // Fails with -1 for a null seam, null frames or any size mismatch among a, b and out; seam
    // must hold out->height columns.
    if (!seam || !sameFrameSize(a, b) || !sameFrameSize(a, out)) return -1;
    for (int y = 0; y < out->height; ++y) {
        for (int x = 0; x < out->width; ++x) {
            // The rule is asked per sample with that row's seam column, so the seam may move from
            // row to row.
            const ColumnRule r = rule(x, seam[y]);
            const ptrdiff_t l = lumaAt(out, x, y);
            const bool chroma = carriesChroma(out, x, y);
            // The offset is only used when chroma is true.
            const ptrdiff_t c = chroma ? chromaAt(out, x, y) : 0;
            switch (r.take) {
                case Take::A:
                case Take::B: {
                    const frame_t* from = r.take == Take::A ? a : b;
                    out->Y[l] = from->Y[lumaAt(from, x, y)];
                    if (chroma) {
                        out->U[c] = from->U[chromaAt(from, x, y)];
                        out->V[c] = from->V[chromaAt(from, x, y)];
                    }
                    break;
                }
                case Take::Blend:
                    out->Y[l] = mix128(a->Y[lumaAt(a, x, y)], b->Y[lumaAt(b, x, y)], r.weightB, r.rounding);
                    if (chroma) {
                        out->U[c] = mix128(a->U[chromaAt(a, x, y)], b->U[chromaAt(b, x, y)], r.weightB, r.rounding);
                        out->V[c] = mix128(a->V[chromaAt(a, x, y)], b->V[chromaAt(b, x, y)], r.weightB, r.rounding);
                    }
                    break;
                // Mark blacks out luma across the band, copies U from one side and still blends V.
                case Take::Mark:
                    out->Y[l] = 0;
                    if (chroma) {
                        const frame_t* uFrom = r.uFromA ? a : b;
                        out->U[c] = uFrom->U[chromaAt(uFrom, x, y)];
                        out->V[c] = mix128(a->V[chromaAt(a, x, y)], b->V[chromaAt(b, x, y)], r.weightB, r.rounding);
                    }
                    break;
            }
        }
    }
    // Success returns the row count, not 0.
    return out->height;
}

// A seam column kept far enough from the edges for its 25-column band.
int bandSeam(int seam, int width) {
    // Clamps the seam so the band lo .. lo + 2 * kSeamBandHalf stays inside columns 0 .. width -
    // 1; a frame too narrow for the band falls back to the middle column.
    const int lo = kSeamBandHalf, hi = width - 1 - kSeamBandHalf;
    return hi < lo ? width / 2 : std::clamp(seam, lo, hi);
}

// Rule of the band joins: a left of the band, b right of it, table inside.
template <class InBand>
auto bandRule(int width, InBand inBand) {
    // x - lo runs from 0 to 2 * kSeamBandHalf inside the band, which is the index into the band
    // tables.
    return [width, inBand](int x, int seam) {
        const int lo = bandSeam(seam, width) - kSeamBandHalf;
        if (x < lo) return ColumnRule{Take::A, 0, 0, true};
        if (x > lo + 2 * kSeamBandHalf) return ColumnRule{Take::B, 0, 0, false};
        return inBand(x - lo);
    };
}

// Weight of a in the full-width nonlinear cross-fade, column x of w.
double nonlinearWeightOfA(int x, int width) {
    // Continuous curve from 1 at x = 0 to 0 at x = n. Example: at x = n/4 the sine part gives 1 -
    // 0.5 sin(pi/4) = 0.646, and the straight part gives 0.25 (sqrt2 - 2) + (3 - sqrt2)/2 = 0.646.
    // At 3n/4 both parts give 0.354.
    if (width < 2) return 1.0;
    const float n = static_cast<float>(width - 1);
    const int q1 = static_cast<int>(n / 4), q3 = static_cast<int>(3 * n / 4);
    const double angle = x * M_PI / n;
    double t;
    if (x < q1)
        t = 1 - 0.5 * std::sin(angle);
    else if (x <= q3)
        t = static_cast<float>(x / n) * (std::sqrt(2.0) - 2) + (3 - std::sqrt(2.0)) / 2;
    else
        t = 0.5 * std::sin(angle);
    return std::clamp(t, 0.0, 1.0);
}

// Truncates; with t in 0..1 the result stays in 0..255.
inline uint8_t weighedMix(int a, int b, double t) { return static_cast<uint8_t>(a * t + b * (1 - t)); }

// One-sided at the ends, central and halved inside.
inline int gradientAt(const uint8_t* p, int i, int n, ptrdiff_t step) {
    // Rows or columns shorter than two samples have no gradient. The ends use the full one-sided
    // difference; inner samples use half the central difference, so all results stay in 0..255.
    if (n < 2) return 0;
    if (i == 0) return std::abs(p[step] - p[0]);
    if (i == n - 1) return std::abs(p[i * step] - p[(i - 1) * step]);
    return std::abs(p[(i + 1) * step] - p[(i - 1) * step]) >> 1;
}

// Columns start .. start + width - 1 of f as a new frame (the chroma of
// columns start / 2 on; the last chroma column of an odd width is left black).
frame_t* columnsOf(const frame_t* f, int start, int width) {
    // The caller owns the returned frame. A range that leaves f yields null after the new frame is
    // released.
    frame_t* strip = allocframe(width, f->height, 1);
    if (!strip || start < 0 || start + width > f->width) {
        freeframe(strip);
        return nullptr;
    }
    for (int y = 0; y < f->height; ++y) std::memcpy(strip->Y + lumaAt(strip, 0, y), f->Y + lumaAt(f, start, y), width);
    // Chroma is copied from column start / 2 and limited to what f has from there.
    const int chromaWidth = std::min(width / 2, f->width / 2 - start / 2);
    for (int y = 0; y < f->height / 2; ++y) {
        std::memcpy(strip->U + static_cast<ptrdiff_t>(y) * strip->strideUV,
                    f->U + static_cast<ptrdiff_t>(y) * f->strideUV + start / 2, chromaWidth);
        std::memcpy(strip->V + static_cast<ptrdiff_t>(y) * strip->strideUV,
                    f->V + static_cast<ptrdiff_t>(y) * f->strideUV + start / 2, chromaWidth);
    }
    return strip;
}

// Lets the early returns below free every intermediate frame.
struct FrameDeleter {
    void operator()(frame_t* f) const { freeframe(f); }
};
using FramePtr = std::unique_ptr<frame_t, FrameDeleter>;

}  // namespace

// w gives b's weight per column (0 keeps a, 128 or more takes b), the same for every row. Rounding
// is 0, so mixes truncate. Returns 0, or -1 on null or mismatched frames.
int RongHeLinerReld(const frame_t* a, const frame_t* b, frame_t* out, const uint8_t* w) {
    if (!w || !sameFrameSize(a, b) || !sameFrameSize(a, out)) return -1;
    for (int y = 0; y < a->height; ++y)
        for (int x = 0; x < a->width; ++x) {
            const int weight = std::min<int>(w[x], 128);
            out->Y[lumaAt(out, x, y)] = mix128(a->Y[lumaAt(a, x, y)], b->Y[lumaAt(b, x, y)], weight, 0);
            if (!carriesChroma(a, x, y)) continue;
            out->U[chromaAt(out, x, y)] = mix128(a->U[chromaAt(a, x, y)], b->U[chromaAt(b, x, y)], weight, 0);
            out->V[chromaAt(out, x, y)] = mix128(a->V[chromaAt(a, x, y)], b->V[chromaAt(b, x, y)], weight, 0);
        }
    return 0;
}

// Packed 3-byte pixels with rows of exactly width * 3 bytes and no stride. Returns height, or 0
// when a pointer is null.
int RongHeLinerReld_RGB(const uint8_t* a, const uint8_t* b, uint8_t* out, const uint8_t* w, int width, int height) {
    if (!a || !b || !out || !w) return 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int weight = std::min<int>(w[x], 128);
            const ptrdiff_t i = (static_cast<ptrdiff_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c) out[i + c] = mix128(a[i + c], b[i + c], weight, 0);
        }
    return height;
}

// Full-width cross-fade from a at the left edge to b at the right along nonlinearWeightOfA. The
// caller owns the result; null for mismatched sizes or no memory.
frame_t* RongHeLinerReld_nonlinear(const frame_t* a, const frame_t* b) {
    if (!sameFrameSize(a, b)) return nullptr;
    frame_t* out = allocframe(a->width, a->height, 1);
    if (!out) return nullptr;
    // Columns form the outer loop because the weight depends only on x.
    for (int x = 0; x < a->width; ++x) {
        const double t = nonlinearWeightOfA(x, a->width);
        for (int y = 0; y < a->height; ++y) {
            out->Y[lumaAt(out, x, y)] = weighedMix(a->Y[lumaAt(a, x, y)], b->Y[lumaAt(b, x, y)], t);
            if (!carriesChroma(a, x, y)) continue;
            out->U[chromaAt(out, x, y)] = weighedMix(a->U[chromaAt(a, x, y)], b->U[chromaAt(b, x, y)], t);
            out->V[chromaAt(out, x, y)] = weighedMix(a->V[chromaAt(a, x, y)], b->V[chromaAt(b, x, y)], t);
        }
    }
    return out;
}

// Writes only energy's Y plane: the mean of how much the horizontal and the vertical luma
// gradients of a and b differ. Columns where both pictures have similar structure score low.
int cal_gradient(const frame_t* a, const frame_t* b, frame_t* energy) {
    if (!sameFrameSize(a, b) || !sameFrameSize(a, energy)) return -1;
    const int w = a->width, h = a->height;
    for (int y = 0; y < h; ++y) {
        const uint8_t* rowA = a->Y + lumaAt(a, 0, y);
        const uint8_t* rowB = b->Y + lumaAt(b, 0, y);
        for (int x = 0; x < w; ++x) {
            const int gx = std::abs(gradientAt(rowA, x, w, 1) - gradientAt(rowB, x, w, 1));
            // Column gradients walk a plane column from the pointer a->Y + x with the row stride
            // as step.
            const int gy = std::abs(gradientAt(a->Y + x, y, h, a->strideY) - gradientAt(b->Y + x, y, h, b->strideY));
            energy->Y[lumaAt(energy, x, y)] = static_cast<uint8_t>((gx + gy) >> 1);
        }
    }
    return 0;
}

// Greedy seam: from the clamped start column, each row moves to the lowest-energy column among the
// current one and its neighbours. Ties keep the current column, then prefer the left one. At the
// left edge the path moves right only when strictly cheaper. Fills height entries of path and
// returns the summed energy, or 0 for bad input.
int search_use_column(int start, const frame_t* energy, int* path) {
    if (!energy || !path || energy->width < 1 || energy->height < 1) return 0;
    const int w = energy->width;
    auto e = [energy](int x, int y) { return static_cast<int>(energy->Y[lumaAt(energy, x, y)]); };
    int c = std::clamp(start, 0, w - 1);
    path[0] = c;
    int total = e(c, 0);
    for (int y = 1; y < energy->height; ++y) {
        if (w == 1) {
            c = 0;
        } else if (c == 0) {
            c = e(0, y) > e(1, y) ? 1 : 0;
        } else if (c == w - 1) {
            c = e(c, y) > e(c - 1, y) ? c - 1 : c;
        } else {
            const int left = e(c - 1, y), centre = e(c, y), right = e(c + 1, y);
            const int lowest = std::min({left, centre, right});
            c = centre == lowest ? c : (left == lowest ? c - 1 : c + 1);
        }
        path[y] = c;
        total += e(c, y);
    }
    return total;
}

// Runs the greedy search from every start column and copies the cheapest path into best. The
// strict comparison keeps the leftmost start among equal totals. best needs height entries;
// scratch is overwritten.
void search_all_column(int* scratch, int* best, const frame_t* energy) {
    if (!scratch || !best || !energy || energy->width < 1 || energy->height < 1) return;
    int bestTotal = std::numeric_limits<int>::max();
    for (int start = 0; start < energy->width; ++start) {
        const int total = search_use_column(start, energy, scratch);
        if (total < bestTotal) {
            bestTotal = total;
            std::copy(scratch, scratch + energy->height, best);
        }
    }
}

// Hard cut: the seam column itself and everything right of it come from b.
int zuoyou_add_simple(const frame_t* a, const frame_t* b, const int* seam, frame_t* out) {
    return joinAlongSeam(a, b, seam, out, [](int x, int s) {
        return ColumnRule{x < s ? Take::A : Take::B, 0, 0, x < s};
    });
}

// Blends luma and chroma across the band with the linear table and rounding to nearest.
int zuoyou_add_linear(const frame_t* a, const frame_t* b, const int* seam, frame_t* out) {
    if (!out) return -1;
    return joinAlongSeam(a, b, seam, out, bandRule(out->width, [](int j) {
                             return ColumnRule{Take::Blend, kSeamLinearBand[j], 64, false};
                         }));
}

// The first kSeamBandHalf + 1 band columns take U from a, the rest from b; luma in the band is set
// to 0.
int zuoyou_add_linear_UVNoCahnge(const frame_t* a, const frame_t* b, const int* seam, frame_t* out) {
    if (!out) return -1;
    return joinAlongSeam(a, b, seam, out, bandRule(out->width, [](int j) {
                             return ColumnRule{Take::Mark, kSeamLinearBand[j], 64, j <= kSeamBandHalf};
                         }));
}

// Same band join as the linear one, weighted by the nonlinear table.
int zuoyou_add_nonlinear(const frame_t* a, const frame_t* b, const int* seam, frame_t* out) {
    if (!out) return -1;
    return joinAlongSeam(a, b, seam, out, bandRule(out->width, [](int j) {
                             return ColumnRule{Take::Blend, 128 - kSeamNonlinearBand[j], 64, false};
                         }));
}

// The search is restricted to the inner columns so that every seam leaves room for a full band on
// both sides. Only luma is blurred first, to keep noise out of the gradients, because the energy
// reads only Y. Adding kSeamBandHalf maps strip columns back to frame columns. path needs
// a->height entries.
int findOptimalSeam(const frame_t* a, const frame_t* b, int* path) {
    if (!path || !sameFrameSize(a, b) || a->width < kSeamBandWidth) return -1;
    uint8_t coeff[5];
    if (!standardFixedKernel(coeff)) return -1;
    const int inner = a->width - 2 * kSeamBandHalf, h = a->height;
    FramePtr stripA(columnsOf(a, kSeamBandHalf, inner));
    FramePtr stripB(columnsOf(b, kSeamBandHalf, inner));
    FramePtr energy(allocframe(inner, h, 1));
    std::unique_ptr<int[]> scratch(new (std::nothrow) int[h]);
    if (!stripA || !stripB || !energy || !scratch) return -1;
    blur5tap(stripA->Y, inner, h, stripA->strideY, coeff);
    blur5tap(stripB->Y, inner, h, stripB->strideY, coeff);
    cal_gradient(stripA.get(), stripB.get(), energy.get());
    search_all_column(scratch.get(), path, energy.get());
    for (int y = 0; y < h; ++y) path[y] += kSeamBandHalf;
    return 0;
}

// The third parameter is ignored. Returns a new frame joined along the optimal seam with the
// nonlinear band, or null when the seam cannot be found or allocated.
frame_t* OptimalSeamImage(const frame_t* a, const frame_t* b, int* /*unused*/) {
    if (!sameFrameSize(a, b) || a->width < kSeamBandWidth) return nullptr;
    std::unique_ptr<int[]> path(new (std::nothrow) int[a->height]);
    if (!path || findOptimalSeam(a, b, path.get()) != 0) return nullptr;
    frame_t* out = allocframe(a->width, a->height, 1);
    if (out) zuoyou_add_nonlinear(a, b, path.get(), out);
    return out;
}

namespace {

// Where Ping_2_Pics cuts: the band of 2k columns around the middle of the
// overlap, at column cA - k of the rendered first picture and h - k of the
// second.
struct PingGeometry {
    int halfOverlap;   // h
    int seamRendered;  // cA
    int halfBand;      // k
    int outWidth;
};

// Example: overlapWidth 100, shift 300 and a 640-wide second picture give h 50, cA 350, k 25 and
// outWidth ceil(940 / 8) * 8 = 944. The bounds test keeps both cut bands inside their pictures and
// the composite inside outWidth before the casts. g is filled even when the band then proves
// narrower than kSeamBandWidth.
bool pingGeometry(const perspectiveTrans_t& pt, const frame_t* second, PingGeometry& g) {
    const double h = std::trunc(pt.overlapWidth / 2);
    const double cA = std::trunc(pt.shift + h);
    const double k = std::trunc(h * 0.5);
    const double outWidth = std::ceil((second->width - h + cA) / 8.0) * 8.0;
    if (!(k >= 0 && cA - k >= 0 && cA + k <= pt.outWidth && h - k >= 0 && h + k <= second->width &&
          outWidth >= cA + second->width - h && outWidth < 1 << 20))
        return false;
    g = {static_cast<int>(h), static_cast<int>(cA), static_cast<int>(k), static_cast<int>(outWidth)};
    return 2 * g.halfBand >= kSeamBandWidth;
}

struct PerspectiveTable {
    // Zeroed, 16-byte aligned record; the destructor releases its tables and frees it on every
    // return path of Ping_2_Pics.
    perspectiveTrans_t* pt = static_cast<perspectiveTrans_t*>(mem_allocz(sizeof(perspectiveTrans_t), 16));
    ~PerspectiveTable() {
        releasePerspectiveTrans(pt);
        mem_free(pt);
    }
};

}  // namespace

// Warps first by the 3x3 matrix H and joins it to first->next, which must have the same height;
// first needs even sizes. The caller owns the returned frame; any failure returns null.
frame_t* Ping_2_Pics(frame_t* first, const double H[9]) {
    if (!first || !H || !first->next) return nullptr;
    const frame_t* second = first->next;
    if (second->height != first->height || first->width % 2 || first->height % 2) return nullptr;
    // The perspective renderer reads its source as one packed I420 block.
    FramePtr source(allocframe(first->width, first->height, 0));
    if (!source || frameCopy2D(first, source.get(), 0, 0, first->width, first->height, 0, 0) != 0) return nullptr;
    PerspectiveTable table;
    uint8_t* sourcePlanes[3] = {source->Y, source->U, source->V};
    if (!table.pt || !InitPerspectiveTrans(table.pt, first->width, first->height, sourcePlanes, H, 1)) return nullptr;
    FramePtr rendered(allocframe(table.pt->outWidth, table.pt->outHeight, 1));
    if (!rendered) return nullptr;
    uint8_t* renderedPlanes[3] = {rendered->Y, rendered->U, rendered->V};
    PingGeometry g;
    if (!CalcXishu_PerspectiveTransform(table.pt, renderedPlanes) || !pingGeometry(*table.pt, second, g))
        return nullptr;

    const int band = 2 * g.halfBand, rows = first->height;
    FramePtr left(columnsOf(rendered.get(), g.seamRendered - g.halfBand, band));
    // Each step runs only when the previous one succeeded; FramePtr frees whatever was made.
    FramePtr right(left ? columnsOf(second, g.halfOverlap - g.halfBand, band) : nullptr);
    FramePtr joined(right ? OptimalSeamImage(left.get(), right.get(), nullptr) : nullptr);
    frame_t* out = joined ? allocframe(g.outWidth, rows, 1) : nullptr;
    if (!out) return nullptr;
    // Shows the two bands and their join in debug windows, then writes the composite to a fixed
    // relative path.
    showFrame(left.get(), "Left", 1.0f);
    showFrame(right.get(), "Right", 1.0f);
    showFrame(joined.get(), "optimalimg", 1.0f);
    // Composite: rendered columns before the band, the joined band of 2k columns at cA - k, then
    // the second picture from column h + k on, placed at cA + k.
    frameCopy2D(rendered.get(), out, 0, 0, g.seamRendered - g.halfBand, rows, 0, 0);
    frameCopy2D(joined.get(), out, 0, 0, band, rows, g.seamRendered - g.halfBand, 0);
    frameCopy2D(second, out, g.halfOverlap + g.halfBand, 0, second->width - g.halfBand - g.halfOverlap, rows,
                g.seamRendered + g.halfBand, 0);
    saveFrameAsBmp(out, "../RELDLib/test.data/ping2zhang");
    return out;
}

namespace {

// 64-bit sum, so large blocks cannot overflow.
int64_t blockSum(const uint8_t* plane, int width, int height, int stride) {
    int64_t sum = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) sum += plane[static_cast<ptrdiff_t>(y) * stride + x];
    return sum;
}

// Rounds half up, e.g. sum 10 over 4 samples gives 3. Divides by the area, so callers must rule
// out an empty block.
int roundedMean(const uint8_t* plane, int width, int height, int stride) {
    const int64_t area = static_cast<int64_t>(width) * height;
    return static_cast<int>((blockSum(plane, width, height, stride) + area / 2) / area);
}

}  // namespace

// Writes width * height deviations from the block's rounded mean, each in -255..255, row by row
// with no stride.
void GenerateTemplate(const uint8_t* plane, int width, int height, int stride, int16_t* templ) {
    if (!plane || !templ || width <= 0 || height <= 0) return;
    const int mean = roundedMean(plane, width, height, stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *templ++ = static_cast<int16_t>(plane[static_cast<ptrdiff_t>(y) * stride + x] - mean);
}

// Sum of squared differences between the block's own mean-removed samples and the template, so a
// uniform brightness offset costs nothing. Saturates at the 32-bit maximum. Bad input returns 0,
// the same as a perfect match.
uint32_t GetTemplateEnergy(const uint8_t* plane, int width, int height, int stride, const int16_t* templ) {
    if (!plane || !templ || width <= 0 || height <= 0) return 0;
    const int mean = roundedMean(plane, width, height, stride);
    uint64_t energy = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int64_t d = plane[static_cast<ptrdiff_t>(y) * stride + x] - mean - *templ++;
            energy += static_cast<uint64_t>(d * d);
        }
    return static_cast<uint32_t>(std::min<uint64_t>(energy, std::numeric_limits<uint32_t>::max()));
}
