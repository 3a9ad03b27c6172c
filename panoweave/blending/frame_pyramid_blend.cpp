/* Fixed-point Burt-Adelson pyramids of YUV 4:2:0 frames: kernels, REDUCE,
 * EXPAND, pyramids, smoothed masks, blending and collapse, the two-level band
 * blend of one seam, and the per-region colour normalisation. */
#include "blending/frame_pyramid_blend.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imagecore/yuv_scaler.h"

namespace {

// Upper bound on levels, checked by allocPyamidFrames and generateMasksSmoothedBy; each level
// halves the size, rounding up.
constexpr int kMaxPyramidLevels = 24;
// Taps and sigma of the Gaussian with which generateMasks_reld smooths the full-size seam mask
// before its smaller levels are derived.
constexpr int kMaskTaps = 31;
constexpr double kMaskSigma = 15.0;
// The a of generateKernal: the kernel is 0.0625, 0.25, 0.375, 0.25, 0.0625, which times 256 is
// exactly 16, 64, 96, 64, 16 with sum 256.
constexpr double kStitcherKernelA = 0.375;

// Out-of-range indices take the nearest end sample, which is how every pass here extends a plane
// beyond its borders.
inline int clampIndex(int i, int n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); }
inline uint8_t toByte(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// A Laplacian difference as the signed byte it is stored in.
inline uint8_t toSignedSample(int v) { return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(v, -128, 127))); }
// The inverse of toSignedSample: byte 251 reads as -5.
inline int signedSample(uint8_t v) { return static_cast<int8_t>(v); }

// Coefficients summing to 256 keep the level and +128 rounds to nearest. Example with 16, 64, 96,
// 64, 16 over 10, 20, 30, 20, 10: 5760 + 128 = 5888, shifted by 8, gives 23 (22.5 rounded up).
inline int tap5(const uint8_t* c, int s0, int s1, int s2, int s3, int s4) {
    return (c[0] * s0 + c[1] * s1 + c[2] * s2 + c[3] * s3 + c[4] * s4 + 128) >> 8;
}

/* ---- one-dimensional passes ---- */

// In-place 5-tap blur of n samples step bytes apart. The window holds the
// five unfiltered samples around x; the sample entering it (x + 3) lies
// beyond every position written so far.
void blurLine(uint8_t* p, int n, ptrdiff_t step, const uint8_t* c) {
    if (n <= 0) return;
    auto at = [&](int i) { return static_cast<int>(p[clampIndex(i, n) * step]); };
    // Primed with replicated ends: positions -2 and -1 both read sample 0.
    int w0 = at(-2), w1 = at(-1), w2 = at(0), w3 = at(1), w4 = at(2);
    for (int x = 0; x < n; ++x) {
        const int out = tap5(c, w0, w1, w2, w3, w4);
        // Read before the store below; near the end it clamps to n - 1, which is written only in
        // the last step, after this read.
        const int entering = at(x + 3);
        p[x * step] = static_cast<uint8_t>(out);
        w0 = w1, w1 = w2, w2 = w3, w3 = w4, w4 = entering;
    }
}

// Non-owning view of one byte plane; stride is the byte distance between rows.
struct PlaneView {
    const uint8_t* data;
    int width;
    int height;
    int stride;
};
struct MutablePlane {
    uint8_t* data;
    int width;
    int height;
    int stride;
};

// dst = the 5-tap blur of src kept at its even positions, through tmp (at
// least dst.width x src.height bytes, stride dst.width).
void reducePlane(const PlaneView& src, uint8_t* tmp, const MutablePlane& dst, const uint8_t* c) {
    // A plane of zero width or height, such as the chroma of a 1-pixel-wide level, is skipped
    // without writing.
    if (dst.width <= 0 || dst.height <= 0 || src.width <= 0 || src.height <= 0) return;
    const int tmpStride = dst.width;
    // Horizontal pass: each source row is filtered and kept at even columns only, so output column
    // i is centred on source column 2i.
    for (int y = 0; y < src.height; ++y) {
        const uint8_t* s = src.data + static_cast<ptrdiff_t>(y) * src.stride;
        uint8_t* t = tmp + static_cast<ptrdiff_t>(y) * tmpStride;
        const int n = src.width;
        for (int i = 0; i < dst.width; ++i) {
            const int x = 2 * i;
            t[i] = static_cast<uint8_t>(tap5(c, s[clampIndex(x - 2, n)], s[clampIndex(x - 1, n)], s[clampIndex(x, n)],
                                             s[clampIndex(x + 1, n)], s[clampIndex(x + 2, n)]));
        }
    }
    // Vertical pass over tmp: output row j takes tmp rows 2j - 2 to 2j + 2, clamped, completing
    // the halving in both directions.
    for (int j = 0; j < dst.height; ++j) {
        const uint8_t* r[5];
        for (int k = 0; k < 5; ++k)
            r[k] = tmp + static_cast<ptrdiff_t>(clampIndex(2 * j - 2 + k, src.height)) * tmpStride;
        uint8_t* d = dst.data + static_cast<ptrdiff_t>(j) * dst.stride;
        for (int i = 0; i < dst.width; ++i)
            d[i] = static_cast<uint8_t>(tap5(c, r[0][i], r[1][i], r[2][i], r[3][i], r[4][i]));
    }
}

// EXPAND of one coarse line sample at fine position p, from the coarse
// samples i - 1, i and i + 1 (even p = 2i) or i and i + 1 (odd p = 2i + 1).
inline int expandEven(const uint8_t* c, int prev, int cur, int next) {
    // With the standard kernel the even taps 16 + 96 + 16 and the odd taps 64 + 64 each sum to
    // 128, hence the shift by 7; three inputs of 100 give (12800 + 64) >> 7 = 100.
    return std::min(255, (c[0] * prev + c[2] * cur + c[4] * next + 64) >> 7);
}
inline int expandOdd(const uint8_t* c, int cur, int next) {
    return std::min(255, (c[1] * cur + c[3] * next + 64) >> 7);
}

// A fine size an EXPAND of n coarse samples can cover: 2n - 1 (odd fine
// size), 2n, or 2n + 1 (the chroma of a level whose width leaves 2 after
// division by 4, where the last sample repeats its neighbour).
inline bool expandableSize(int coarse, int fine) { return fine >= 2 * coarse - 1 && fine <= 2 * coarse + 1; }

// dst = EXPAND(coarse) over dst's size, or, with fine given, dst = fine -
// EXPAND(coarse) as saturated signed samples. The row pass writes the
// expanded coarse row j into dst row 2j; the column pass then expands every
// column in place from its even rows, keeping the unmodified values of the
// previous and current even rows in its window. An empty coarse plane acts as
// the neutral value 128.
void expandPlane(const PlaneView& coarse, const MutablePlane& dst, const PlaneView* fine, const uint8_t* c) {
    if (dst.width <= 0 || dst.height <= 0) return;
    // Example: a 1-pixel-wide level has 0-wide chroma, so its coarse chroma is empty and the
    // difference becomes fine - 128.
    if (coarse.width <= 0 || coarse.height <= 0) {
        for (int y = 0; y < dst.height; ++y) {
            uint8_t* d = dst.data + static_cast<ptrdiff_t>(y) * dst.stride;
            for (int x = 0; x < dst.width; ++x)
                d[x] = fine ? toSignedSample(fine->data[static_cast<ptrdiff_t>(y) * fine->stride + x] - 128) : 128;
        }
        return;
    }
    const int n = coarse.width;
    // Row pass writes only dst's even rows; for a fine width of 2n + 1, i reaches n, where all
    // three taps clamp to n - 1 and the last sample repeats. fine is read only in the column pass,
    // so dst must not share fine's buffer.
    for (int j = 0; j < coarse.height && 2 * j < dst.height; ++j) {
        const uint8_t* s = coarse.data + static_cast<ptrdiff_t>(j) * coarse.stride;
        uint8_t* d = dst.data + static_cast<ptrdiff_t>(2 * j) * dst.stride;
        for (int i = 0; 2 * i < dst.width; ++i) {
            const int prev = s[clampIndex(i - 1, n)], cur = s[clampIndex(i, n)], next = s[clampIndex(i + 1, n)];
            d[2 * i] = static_cast<uint8_t>(expandEven(c, prev, cur, next));
            if (2 * i + 1 < dst.width) d[2 * i + 1] = static_cast<uint8_t>(expandOdd(c, cur, next));
        }
    }
    const int rows = coarse.height;
    // Stores the expanded value, or fine minus it as a signed byte when a Laplacian level is
    // built.
    auto store = [&](int y, int x, int expanded) {
        uint8_t& out = dst.data[static_cast<ptrdiff_t>(y) * dst.stride + x];
        out = fine ? toSignedSample(fine->data[static_cast<ptrdiff_t>(y) * fine->stride + x] - expanded)
                   : static_cast<uint8_t>(expanded);
    };
    for (int x = 0; x < dst.width; ++x) {
        // Coarse row i sits in dst row 2i until step i rewrites it; beyond
        // the last coarse row the last value repeats.
        auto evenRow = [&](int i) {
            return static_cast<int>(dst.data[static_cast<ptrdiff_t>(2 * i) * dst.stride + x]);
        };
        // Above the top the first coarse row repeats, so prev starts equal to cur.
        int prev = evenRow(0), cur = prev;
        for (int i = 0; 2 * i < dst.height; ++i) {
            // Read before step i + 1 overwrites row 2i + 2 with its final value.
            const int next = i + 1 < rows ? evenRow(i + 1) : cur;
            store(2 * i, x, expandEven(c, prev, cur, next));
            if (2 * i + 1 < dst.height) store(2 * i + 1, x, expandOdd(c, cur, next));
            prev = cur;
            cur = next;
        }
    }
}

// Chroma planes are half size, truncated: a 7 x 5 frame has 3 x 2 chroma.
PlaneView lumaOf(const frame_t* f) { return {f->Y, f->width, f->height, f->strideY}; }
PlaneView uOf(const frame_t* f) { return {f->U, f->width / 2, f->height / 2, f->strideUV}; }
PlaneView vOf(const frame_t* f) { return {f->V, f->width / 2, f->height / 2, f->strideUV}; }
MutablePlane mutableOf(const PlaneView& p) { return {const_cast<uint8_t*>(p.data), p.width, p.height, p.stride}; }

bool sameSize(const frame_t* a, const frame_t* b) { return a && b && a->width == b->width && a->height == b->height; }

// Copies the three planes of src into dst of the same size (frameCopy2D
// would copy (w + 1) / 2 chroma columns, one more than an odd width has).
bool copyPlanes(const frame_t* src, frame_t* dst) {
    if (!sameSize(src, dst)) return false;
    const PlaneView from[3] = {lumaOf(src), uOf(src), vOf(src)};
    const PlaneView to[3] = {lumaOf(dst), uOf(dst), vOf(dst)};
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < from[k].height; ++y)
            std::memcpy(const_cast<uint8_t*>(to[k].data) + static_cast<ptrdiff_t>(y) * to[k].stride,
                        from[k].data + static_cast<ptrdiff_t>(y) * from[k].stride, from[k].width);
    return true;
}

// The coarse level is half the fine one rounded up: 7 x 5 pairs with 4 x 3, matching
// allocPyamidFrames.
bool isNextLevel(const frame_t* fine, const frame_t* coarse) {
    return fine && coarse && coarse->width == (fine->width + 1) >> 1 && coarse->height == (fine->height + 1) >> 1;
}

// Expands coarse into dst's three planes; with fine, dst = fine - EXPAND.
int expandFrames(frame_t* dst, const frame_t* coarse, const frame_t* fine, const uint8_t* c) {
    // Rejects null frames, a coarse frame not one level below dst, a fine frame of another size
    // and a null kernel, all before any write.
    if (!dst || !isNextLevel(dst, coarse) || (fine && !sameSize(dst, fine)) || !c) return -1;
    const PlaneView fineY = fine ? lumaOf(fine) : PlaneView{}, fineU = fine ? uOf(fine) : PlaneView{},
                    fineV = fine ? vOf(fine) : PlaneView{};
    const PlaneView coarsePlanes[3] = {lumaOf(coarse), uOf(coarse), vOf(coarse)};
    const PlaneView dstPlanes[3] = {lumaOf(dst), uOf(dst), vOf(dst)};
    const PlaneView* finePlanes[3] = {fine ? &fineY : nullptr, fine ? &fineU : nullptr, fine ? &fineV : nullptr};
    for (int k = 0; k < 3; ++k) {
        // Empty coarse planes skip the size check, as expandPlane fills them with the neutral
        // value; every plane is checked before any is written.
        const bool empty = coarsePlanes[k].width <= 0 || coarsePlanes[k].height <= 0;
        if (!empty && (!expandableSize(coarsePlanes[k].width, dstPlanes[k].width) ||
                       !expandableSize(coarsePlanes[k].height, dstPlanes[k].height)))
            return -1;
    }
    for (int k = 0; k < 3; ++k) expandPlane(coarsePlanes[k], mutableOf(dstPlanes[k]), finePlanes[k], c);
    return 0;
}

/* ---- masks ---- */

mastfrm_t* newMaskLevel(int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    const size_t bytes = sizeof(mastfrm_t) + static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* m = static_cast<mastfrm_t*>(std::malloc(bytes));
    if (!m) return nullptr;
    m->data = reinterpret_cast<uint8_t*>(m + 1);
    m->width = width;
    m->height = height;
    m->next = nullptr;
    return m;
}

// Weight 128 (one, in the >>7 blend) left of split and 0 from split on; a split below 0 gives an
// all-zero row, one past width an all-128 row.
void fillSplitRow(uint8_t* row, int width, int split) {
    const int left = std::clamp(split, 0, width);
    std::memset(row, 128, left);
    std::memset(row + left, 0, width - left);
}

void freeMaskChain(mastfrm_t* m) {
    while (m) {
        mastfrm_t* next = m->next;
        std::free(m);
        m = next;
    }
}

// Level `to` filled from the smoothed level 0 by the YUV scaler; false when
// the scaler refuses the pair of sizes.
bool scaleMaskLevel(const mastfrm_t* level0, mastfrm_t* to) {
    // Every level is scaled directly from the smoothed level 0, not from the level before it.
    scaler_param request;
    if (!init_parameters(&request, level0->width, level0->height, to->width, to->height, nullptr, kScalerBicubic))
        return false;
    scaler_h* scaler = open_scaler(&request);
    if (!scaler) return false;
    scaling_plane(to->data, level0->data, scaler);
    close_scaler(scaler);
    // Bicubic scaling can overshoot the weight 128; values above it are first replaced by the mean
    // of their neighbours.
    normalMask(to->data, to->width, to->height, 128);
    // A run of overshoots next to each other can leave a mean above 128.
    const size_t n = static_cast<size_t>(to->width) * to->height;
    for (size_t i = 0; i < n; ++i) to->data[i] = std::min<uint8_t>(to->data[i], 128);
    return true;
}

// Each weight becomes 128 minus the first mask's, clamped first, so the two masks sum to 128 per
// pixel: 100 gives 28.
mastfrm_t* complementOf(const mastfrm_t* m) {
    mastfrm_t* c = newMaskLevel(m->width, m->height);
    if (!c) return nullptr;
    const size_t n = static_cast<size_t>(m->width) * m->height;
    for (size_t i = 0; i < n; ++i) c->data[i] = static_cast<uint8_t>(128 - std::min<uint8_t>(m->data[i], 128));
    return c;
}

// The first chain of a mask set: the smoothed split, then its scaled copies.
mastfrm_t* buildFirstChain(const uint8_t* coeff, int taps, int width, int height, const int* splits, int levels) {
    // Level 0 holds 128 or 0 per row from splits, then is smoothed by the fixed-point kernel so
    // the seam becomes a ramp.
    mastfrm_t* level0 = generateMaskFrm_reld(width, height, splits, 1);
    if (!level0) return nullptr;
    if (filter2d(level0->data, width, height, width, coeff, taps) != 0) {
        std::free(level0);
        return nullptr;
    }
    mastfrm_t* last = level0;
    for (int k = 1; k < levels; ++k) {
        // Sizes halve rounding up, as the frame pyramids do, so mask level k matches frame level
        // k.
        mastfrm_t* next = newMaskLevel((last->width + 1) >> 1, (last->height + 1) >> 1);
        if (!next || !scaleMaskLevel(level0, next)) {
            // next is not yet linked, so it is freed on its own before the chain.
            std::free(next);
            freeMaskChain(level0);
            return nullptr;
        }
        last->next = next;
        last = next;
    }
    return level0;
}

mastfrm_t* buildComplementChain(const mastfrm_t* first) {
    // link always points at the field that receives the next level, so levels are appended in
    // order without a tail search.
    mastfrm_t* head = nullptr;
    mastfrm_t** link = &head;
    for (const mastfrm_t* m = first; m; m = m->next) {
        *link = complementOf(m);
        if (!*link) {
            freeMaskChain(head);
            return nullptr;
        }
        link = &(*link)->next;
    }
    return head;
}

// Fills levels[0..count) from the chain; false when the chain is shorter, with the earlier entries
// already set.
bool listChain(mastfrm_t* chain, mastfrm_t** levels, int count) {
    for (int k = 0; k < count; ++k, chain = chain->next) {
        if (!chain) return false;
        levels[k] = chain;
    }
    return true;
}

// A mask may be larger than the frame it weights; only its top-left region is read, with the mask
// width as stride.
const mastfrm_t* maskCovering(const mastfrm_t* m, int width, int height) {
    return m && m->width >= width && m->height >= height ? m : nullptr;
}

}  // namespace

/* ---- kernels ---- */

double* generateKernal(double k[5], double a) {
    // The taps sum to one for any a: 2(0.25 - a/2) + 2 * 0.25 + a = 1.
    k[0] = 0.25 - a / 2;
    k[1] = 0.25;
    k[2] = a;
    k[3] = 0.25;
    k[4] = 0.25 - a / 2;
    return k;
}

int fixedPointCoeff(const double* kernel, uint8_t* out, int taps, int scale) {
    if (!kernel || !out || taps < 1) return 0;
    int sum = 0;
    for (int i = 0; i < taps; ++i) {
        // Rounds to nearest and clamps to 0..255.
        const double v = kernel[i] * scale + 0.5;
        out[i] = v >= 255 ? 255 : (v <= 0 ? 0 : static_cast<uint8_t>(v));
        sum += out[i];
    }
    // Taps lowered (d < 0) from the ends inwards, raised (d > 0) around the middle.
    const int n = taps, c = taps / 2;
    const int lowered[4] = {0, n - 1, 1, n - 2};
    const int raised[4] = {c, c - 1, c + 1, c - 2};
    // Only a rounding gap of at most 4 is corrected, one unit per tap; larger gaps stay and the
    // returned sum shows it. Example: three taps of 1/3 at scale 256 round to 85 each, sum 255, d
    // = 1, and the middle tap becomes 86.
    const int d = scale - sum;
    if (d >= -4 && d <= 4 && d != 0) {
        const int* order = d < 0 ? lowered : raised;
        for (int k = 0; k < std::abs(d); ++k) {
            const int i = order[k];
            // Skips positions that do not exist in short kernels.
            if (i < 0 || i >= n) continue;
            out[i] = static_cast<uint8_t>(out[i] + (d < 0 ? -1 : 1));
        }
    }
    // Recounted so callers can compare against scale; every caller here demands exactly 256.
    sum = 0;
    for (int i = 0; i < taps; ++i) sum += out[i];
    return sum;
}

bool standardFixedKernel(uint8_t out[5]) {
    double kernel[5];
    // True only when the rounded kernel sums to exactly 256, which 16, 64, 96, 64, 16 does.
    return fixedPointCoeff(generateKernal(kernel, kStitcherKernelA), out, 5, 256) == 256;
}

int generateGaussianKernal1D(double* out, int taps, double sigma) {
    // Centre (taps - 1) / 2: 15 for 31 taps. Weights are normalised to sum 1; the return is just
    // taps.
    const float centre = (taps - 1) / 2.0f;
    double sum = 0;
    for (int i = 0; i < taps; ++i) {
        const double d = i - centre;
        out[i] = std::exp(-d * d / (2 * sigma * sigma));
        sum += out[i];
    }
    if (sum != 0)
        for (int i = 0; i < taps; ++i) out[i] /= sum;
    return taps;
}

void blur5tap(uint8_t* plane, int width, int height, int stride, const uint8_t coeff[5]) {
    if (!plane || !coeff || width <= 0 || height <= 0) return;
    // Separable: all rows in place, then all columns in place over the row-filtered result.
    for (int y = 0; y < height; ++y) blurLine(plane + static_cast<ptrdiff_t>(y) * stride, width, 1, coeff);
    for (int x = 0; x < width; ++x) blurLine(plane + x, height, stride, coeff);
}

void gaussBlur5tap(frame_t* f, const uint8_t coeff[5]) {
    if (!f) return;
    blur5tap(f->Y, f->width, f->height, f->strideY, coeff);
    blur5tap(f->U, f->width / 2, f->height / 2, f->strideUV, coeff);
    blur5tap(f->V, f->width / 2, f->height / 2, f->strideUV, coeff);
}

int filter2d(uint8_t* plane, int width, int height, int stride, const uint8_t* coeff, int taps) {
    // Only odd kernels have a centre tap; an empty plane is a no-op that still succeeds.
    if (!plane || !coeff || taps < 1 || taps % 2 == 0) return -1;
    if (width <= 0 || height <= 0) return 0;
    const int half = taps >> 1;
    // Rows: each row padded by its repeated ends, then filtered back in place.
    std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[width + 2 * half]);
    // Columns: the row-filtered plane padded by repeated first and last rows.
    const size_t paddedRows = static_cast<size_t>(height) + 2 * half;
    std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[paddedRows * width]);
    std::unique_ptr<int[]> sums(new (std::nothrow) int[width]);
    // An allocation failure returns -1 before the plane is touched.
    if (!line || !rows || !sums) return -1;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = plane + static_cast<ptrdiff_t>(y) * stride;
        std::memset(line.get(), p[0], half);
        std::memcpy(line.get() + half, p, width);
        std::memset(line.get() + half + width, p[width - 1], half);
        for (int x = 0; x < width; ++x) {
            // Starting at 128 rounds the >>8 division; the coefficients must sum to 256 for the
            // level to be kept.
            int sum = 128;
            for (int k = 0; k < taps; ++k) sum += coeff[k] * line[x + k];
            p[x] = static_cast<uint8_t>(sum >> 8);
        }
    }
    // Copies the row-filtered plane with half replicated rows above and below, so the in-place
    // column writes never feed later outputs.
    for (size_t r = 0; r < paddedRows; ++r) {
        const int y = clampIndex(static_cast<int>(r) - half, height);
        std::memcpy(rows.get() + r * width, plane + static_cast<ptrdiff_t>(y) * stride, width);
    }
    for (int y = 0; y < height; ++y) {
        std::fill(sums.get(), sums.get() + width, 128);
        for (int k = 0; k < taps; ++k) {
            const uint8_t* r = rows.get() + static_cast<size_t>(y + k) * width;
            for (int x = 0; x < width; ++x) sums[x] += coeff[k] * r[x];
        }
        uint8_t* p = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) p[x] = static_cast<uint8_t>(sums[x] >> 8);
    }
    return 0;
}

// Scans each row left to right in place, so a replaced value becomes the left neighbour of the
// next. Example with limit 128: 120, 140, 130 turns 140 into (120 + 130 + 1) >> 1 = 125. Rows are
// width bytes apart.
void normalMask(uint8_t* plane, int width, int height, uint8_t limit) {
    if (!plane) return;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = plane + static_cast<ptrdiff_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            if (p[x] <= limit) continue;
            // At the row ends the single neighbour is used twice; a 1-pixel row keeps its value.
            const int left = x > 0 ? p[x - 1] : p[std::min(x + 1, width - 1)];
            const int right = x + 1 < width ? p[x + 1] : left;
            p[x] = static_cast<uint8_t>((left + right + 1) >> 1);
        }
    }
}

/* ---- REDUCE and EXPAND of frames ---- */

int gauss_reduce(frame_t* dst, frame_t* work, const frame_t* src, const uint8_t coeff[5]) {
    // work must be at least the source size; its luma buffer is the scratch for all three planes
    // in turn.
    if (!coeff || !isNextLevel(src, dst) || !work || work->width < src->width || work->height < src->height) return -1;
    reducePlane(lumaOf(src), work->Y, mutableOf(lumaOf(dst)), coeff);
    reducePlane(uOf(src), work->Y, mutableOf(uOf(dst)), coeff);
    reducePlane(vOf(src), work->Y, mutableOf(vOf(dst)), coeff);
    return 0;
}

int laplus_expand(frame_t* lap, const frame_t* fine, const frame_t* coarse, const uint8_t coeff[5]) {
    // Unlike expandFrame, a fine frame is required: lap = fine - EXPAND(coarse), as signed bytes.
    if (!fine) return -1;
    return expandFrames(lap, coarse, fine, coeff);
}

int expandFrame(frame_t* dst, const frame_t* coarse, const uint8_t coeff[5]) {
    return expandFrames(dst, coarse, nullptr, coeff);
}

/* ---- pyramids ---- */

pyamid_t* allocPyamidFrames(int width, int height, int levels) {
    // Example: 7 x 5 with three levels gives 7 x 5, 4 x 3 and 2 x 2; work is a full-size scratch
    // frame for gauss_reduce.
    if (width < 1 || height < 1 || levels < 1 || levels > kMaxPyramidLevels) return nullptr;
    auto* p = static_cast<pyamid_t*>(std::calloc(1, sizeof(pyamid_t)));
    if (!p) return nullptr;
    p->width = width;
    p->height = height;
    p->level = static_cast<frame_t**>(std::calloc(levels, sizeof(frame_t*)));
    p->work = allocframe(width, height, 1);
    if (!p->level || !p->work) {
        releasePyamidFrames(p);
        return nullptr;
    }
    int w = width, h = height;
    for (int k = 0; k < levels; ++k, w = (w + 1) >> 1, h = (h + 1) >> 1) {
        p->level[k] = allocframe(w, h, 1);
        if (!p->level[k]) {
            releasePyamidFrames(p);
            return nullptr;
        }
        // Levels are chained through next as well as listed.
        if (k > 0) p->level[k - 1]->next = p->level[k];
        // levelCount grows only after a level is allocated, so releasePyamidFrames frees exactly
        // what exists on failure.
        p->levelCount = k + 1;
    }
    p->first = p->level[0];
    return p;
}

// Frees only the first levelCount levels, so a partly built pyramid can be released.
void releasePyamidFrames(pyamid_t* p) {
    if (!p) return;
    if (p->level)
        for (int k = 0; k < p->levelCount; ++k) freeframe(p->level[k]);
    std::free(p->level);
    freeframe(p->work);
    std::free(p);
}

int generateGaussPyramid(const frame_t* src, pyamid_t* p, const uint8_t coeff[5], int levels) {
    // levels may be fewer than the pyramid holds; the levels beyond are left as they were.
    if (!src || !p || !coeff || levels < 1 || levels > p->levelCount) return -1;
    if (src->width != p->width || src->height != p->height) return -1;
    // Level 0 is a plane-by-plane copy of src; each further level is the REDUCE of the one before.
    if (!copyPlanes(src, p->level[0])) return -1;
    for (int k = 0; k + 1 < levels; ++k)
        if (gauss_reduce(p->level[k + 1], p->work, p->level[k], coeff) != 0) return -1;
    return 0;
}

int generateLaplasPyramid(const pyamid_t* gauss, pyamid_t* lap, const uint8_t coeff[5]) {
    if (!gauss || !lap || gauss->width != lap->width || gauss->height != lap->height) return -1;
    // The coarsest Gaussian level has no Laplacian: lap needs one level fewer, and that level
    // stays as the residual in gauss.
    if (lap->levelCount < gauss->levelCount - 1) return -1;
    for (int k = 0; k + 1 < gauss->levelCount; ++k)
        if (laplus_expand(lap->level[k], gauss->level[k], gauss->level[k + 1], coeff) != 0) return -1;
    return 0;
}

/* ---- masks ---- */

mastfrm_t* generateMaskFrm(int width, int height, int split, int fill) {
    // With fill 0 the mask bytes are left uninitialised.
    mastfrm_t* m = newMaskLevel(width, height);
    if (m && fill)
        for (int y = 0; y < height; ++y) fillSplitRow(m->data + static_cast<ptrdiff_t>(y) * width, width, split);
    return m;
}

mastfrm_t* generateMaskFrm_reld(int width, int height, const int* splits, int fill) {
    // splits holds one split column per row; it is needed only when filling.
    if (fill && !splits) return nullptr;
    mastfrm_t* m = newMaskLevel(width, height);
    if (m && fill)
        for (int y = 0; y < height; ++y) fillSplitRow(m->data + static_cast<ptrdiff_t>(y) * width, width, splits[y]);
    return m;
}

blendmask_t* generateMasksSmoothedBy(const double* kernel, int taps, int width, int height, const int* splits,
                                     int levels) {
    // taps of at most 255 fit coeff below; the kernel must round to exactly 256 or no masks are
    // made.
    if (!kernel || !splits || taps < 1 || taps % 2 == 0 || taps > 255) return nullptr;
    if (width < 1 || height < 1 || levels < 1 || levels > kMaxPyramidLevels) return nullptr;
    uint8_t coeff[255];
    if (fixedPointCoeff(kernel, coeff, taps, 256) != 256) return nullptr;
    auto* m = static_cast<blendmask_t*>(std::calloc(1, sizeof(blendmask_t)));
    if (!m) return nullptr;
    m->firstLevels = static_cast<mastfrm_t**>(std::calloc(levels, sizeof(mastfrm_t*)));
    m->secondLevels = static_cast<mastfrm_t**>(std::calloc(levels, sizeof(mastfrm_t*)));
    // Each step runs only when the one before succeeded; releaseMasks then frees whatever parts
    // exist.
    if (m->firstLevels && m->secondLevels) m->first = buildFirstChain(coeff, taps, width, height, splits, levels);
    if (m->first) m->second = buildComplementChain(m->first);
    if (!m->second || !listChain(m->first, m->firstLevels, levels) || !listChain(m->second, m->secondLevels, levels)) {
        releaseMasks(m);
        return nullptr;
    }
    // levelCount is set only on success, to the number of levels in each list.
    m->levelCount = levels;
    return m;
}

blendmask_t* generateMasks_reld(int width, int height, const int* splits, int levels) {
    double kernel[kMaskTaps];
    generateGaussianKernal1D(kernel, kMaskTaps, kMaskSigma);
    return generateMasksSmoothedBy(kernel, kMaskTaps, width, height, splits, levels);
}

blendmask_t* generateMasks(int width, int height, int split, int levels) {
    if (height < 1) return nullptr;
    // The same split on every row, then the per-row path.
    std::unique_ptr<int[]> splits(new (std::nothrow) int[height]);
    if (!splits) return nullptr;
    std::fill(splits.get(), splits.get() + height, split);
    return generateMasks_reld(width, height, splits.get(), levels);
}

void releaseMasks(blendmask_t* m) {
    if (!m) return;
    freeMaskChain(m->first);
    freeMaskChain(m->second);
    std::free(m->firstLevels);
    std::free(m->secondLevels);
    std::free(m);
}

/* ---- blending and collapse ---- */

namespace {

// Runs sample(d, a, b, mA, mB) over a width x height block of five planes.
template <class Sample>
int blendBlock(uint8_t* dst, const uint8_t* a, const uint8_t* b, int width, int height, int dstStride, int aStride,
               int bStride, const uint8_t* maskA, const uint8_t* maskB, int maskAStride, int maskBStride,
               Sample sample) {
    for (int y = 0; y < height; ++y) {
        uint8_t* d = dst + static_cast<ptrdiff_t>(y) * dstStride;
        const uint8_t* pa = a + static_cast<ptrdiff_t>(y) * aStride;
        const uint8_t* pb = b + static_cast<ptrdiff_t>(y) * bStride;
        const uint8_t* ma = maskA + static_cast<ptrdiff_t>(y) * maskAStride;
        const uint8_t* mb = maskB + static_cast<ptrdiff_t>(y) * maskBStride;
        for (int x = 0; x < width; ++x) d[x] = sample(d[x], pa[x], pb[x], ma[x], mb[x]);
    }
    return height;
}

}  // namespace

int blend_u(uint8_t* dst, const uint8_t* a, const uint8_t* b, int width, int height, int dstStride, int aStride,
            int bStride, const uint8_t* maskA, const uint8_t* maskB, int maskAStride, int maskBStride) {
    return blendBlock(dst, a, b, width, height, dstStride, aStride, bStride, maskA, maskB, maskAStride, maskBStride,
                      [](int, int pa, int pb, int ma, int mb) {
                          // Weights are out of 128: pa 200 with 96 and pb 40 with 32 give (19200 +
                          // 1280 + 64) >> 7 = 160; the min guards weights summing past 128.
                          return static_cast<uint8_t>(std::min(255, (pa * ma + pb * mb + 64) >> 7));
                      });
}

int blend_s(uint8_t* dst, const uint8_t* a, const uint8_t* b, int width, int height, int dstStride, int aStride,
            int bStride, const uint8_t* maskA, const uint8_t* maskB, int maskAStride, int maskBStride) {
    return blendBlock(dst, a, b, width, height, dstStride, aStride, bStride, maskA, maskB, maskAStride, maskBStride,
                      [](int d, uint8_t pa, uint8_t pb, int ma, int mb) {
                          // Adds the weighted signed Laplacians to the value already in dst, the
                          // expanded coarser result, then saturates. Example: d 100, pa -10 with
                          // weight 128, pb with 0: 100 - 10 = 90. The shift floors, with no
                          // rounding offset.
                          return toByte(d + ((signedSample(pa) * ma + signedSample(pb) * mb) >> 7));
                      });
}

int blend_pix_s(int v) { return v >= 0 ? (v + 64) >> 7 : (v - 64) >> 7; }

int blendFrame(frame_t* dst, const frame_t* a, const frame_t* b, const mastfrm_t* maskA, const mastfrm_t* maskB,
               int signedMode) {
    if (!sameSize(dst, a) || !sameSize(dst, b)) return -1;
    // Chroma sizes are truncated halves, like uOf and vOf.
    const int w = dst->width, h = dst->height, cw = w >> 1, ch = h >> 1;
    const mastfrm_t* lumaA = maskCovering(maskA, w, h);
    const mastfrm_t* lumaB = maskCovering(maskB, w, h);
    if (!lumaA || !lumaB) return -1;
    // The chroma weights come from the next mask level, which is half the luma mask rounded up and
    // so at least as large as the chroma planes.
    const mastfrm_t* chromaA = maskCovering(lumaA->next, cw, ch);
    const mastfrm_t* chromaB = maskCovering(lumaB->next, cw, ch);
    if (!chromaA || !chromaB) return -1;
    auto blend = signedMode ? blend_s : blend_u;
    blend(dst->Y, a->Y, b->Y, w, h, dst->strideY, a->strideY, b->strideY, lumaA->data, lumaB->data, lumaA->width,
          lumaB->width);
    blend(dst->U, a->U, b->U, cw, ch, dst->strideUV, a->strideUV, b->strideUV, chromaA->data, chromaB->data,
          chromaA->width, chromaB->width);
    blend(dst->V, a->V, b->V, cw, ch, dst->strideUV, a->strideUV, b->strideUV, chromaA->data, chromaB->data,
          chromaA->width, chromaB->width);
    return 0;
}

int pyamidPicReconstruct(pyamid_t* out, const pyamid_t* lapA, const pyamid_t* lapB, const pyamid_t* gaussA,
                         const pyamid_t* gaussB, const blendmask_t* masks, const uint8_t coeff[5]) {
    if (!out || !lapA || !lapB || !gaussA || !gaussB || !masks || !coeff) return -1;
    // L Gaussian levels need L - 1 Laplacian levels and L + 1 mask levels, because the chroma of
    // level L - 1 is weighted by mask level L.
    const int L = gaussA->levelCount;
    if (gaussB->levelCount < L || out->levelCount < L || lapA->levelCount < L - 1 || lapB->levelCount < L - 1 ||
        masks->levelCount < L + 1)
        return -1;
    for (const pyamid_t* p : {lapA, lapB, gaussB, static_cast<const pyamid_t*>(out)})
        if (p->width != gaussA->width || p->height != gaussA->height) return -1;
    // Starts from the coarsest Gaussian levels, blended with plain unsigned weights.
    if (blendFrame(out->level[L - 1], gaussA->level[L - 1], gaussB->level[L - 1], masks->firstLevels[L - 1],
                   masks->secondLevels[L - 1], 0) != 0)
        return -1;
    // Each finer level is the expanded coarser result plus the blended Laplacians; the order
    // matters, since blend_s adds onto what expandFrame wrote.
    for (int k = L - 2; k >= 0; --k) {
        if (expandFrame(out->level[k], out->level[k + 1], coeff) != 0) return -1;
        if (blendFrame(out->level[k], lapA->level[k], lapB->level[k], masks->firstLevels[k], masks->secondLevels[k],
                       1) != 0)
            return -1;
    }
    return 0;
}

int GaussMultiFrequencyBlend(const frame_t* a, const frame_t* b, const int* seams, frame_t* out) {
    if (!seams || !sameSize(a, b) || !sameSize(a, out)) return -1;
    uint8_t coeff[5];
    if (!standardFixedKernel(coeff)) return -1;
    const int w = a->width, h = a->height;
    // Two levels: one Laplacian per input plus the half-size Gaussian residual; three mask levels,
    // as pyamidPicReconstruct requires for L = 2.
    pyamid_t* gaussA = allocPyamidFrames(w, h, 2);
    pyamid_t* gaussB = allocPyamidFrames(w, h, 2);
    pyamid_t* lapA = allocPyamidFrames(w, h, 1);
    pyamid_t* lapB = allocPyamidFrames(w, h, 1);
    pyamid_t* result = allocPyamidFrames(w, h, 2);
    blendmask_t* masks = generateMasks_reld(w, h, seams, 3);
    // Stops at the first failure; every allocation is released below whether or not the blend
    // finished, and out is written only in the last step.
    const bool done =
        gaussA && gaussB && lapA && lapB && result && masks && generateGaussPyramid(a, gaussA, coeff, 2) == 0 &&
        generateLaplasPyramid(gaussA, lapA, coeff) == 0 && generateGaussPyramid(b, gaussB, coeff, 2) == 0 &&
        generateLaplasPyramid(gaussB, lapB, coeff) == 0 &&
        pyamidPicReconstruct(result, lapA, lapB, gaussA, gaussB, masks, coeff) == 0 &&
        copyPlanes(result->level[0], out);
    for (pyamid_t* p : {gaussA, gaussB, lapA, lapB, result}) releasePyamidFrames(p);
    releaseMasks(masks);
    return done ? 0 : -1;
}

/* ---- colour normalisation ---- */

int getAvgYuv(const uint8_t* plane, int width, int height, int stride) {
    if (!plane || width <= 0 || height <= 0) return 0;
    int64_t sum = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) sum += p[x];
    }
    const int64_t area = static_cast<int64_t>(width) * height;
    // Rounded mean: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
    return static_cast<int>(((sum + area / 2) / area) & 0xFF);
}

void normalize(int delta, uint8_t mean, uint8_t* plane, int width, int height, int stride) {
    // A delta of 0 leaves the plane untouched.
    if (delta == 0 || !plane) return;
    for (int y = 0; y < height; ++y) {
        uint8_t* p = plane + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const int v = p[x];
            // A pixel equal to mean moves by exactly delta, downward for a positive delta; pixels
            // above mean move further, those below less. Example delta 10, mean 120: 150 becomes
            // 150 - ((10 * 286 + 128) >> 8) = 139, and 90 becomes 81.
            const int moved =
                delta > 0 ? v - ((delta * (v - mean + 256) + 128) >> 8) : v + ((-delta * (mean - v + 256) + 128) >> 8);
            p[x] = toByte(moved);
        }
    }
}

namespace {

// One region in each of the Y, U and V planes: column offset, width, height and stride per plane.
struct RegionBlocks {
    uint8_t* planes[3];
    int x[3];
    int width[3];
    int height[3];
    int stride[3];
};

bool regionBlocks(const colorNormalRegion_t::Region& r, frame_t* f, RegionBlocks& out) {
    // Region columns must lie within the frame; chroma offsets and widths are halved and
    // truncated: columns 5 to 12 give luma x 5 width 7, chroma x 2 width 3.
    if (!f || r.start < 0 || r.end <= r.start || r.end > f->width || f->height < 1) return false;
    out = {{f->Y, f->U, f->V},
           {r.start, r.start / 2, r.start / 2},
           {r.end - r.start, (r.end - r.start) / 2, (r.end - r.start) / 2},
           {f->height, f->height / 2, f->height / 2},
           {f->strideY, f->strideUV, f->strideUV}};
    return true;
}

}  // namespace

int normalColor(colorNormalRegion_t* r) {
    if (!r) return -1;
    // count is capped at kColorNormalMaxRegions; no regions means success with nothing changed.
    const int n = std::min<int>(r->count, kColorNormalMaxRegions);
    if (n <= 0) return 0;
    RegionBlocks blocks[kColorNormalMaxRegions];
    // Every region is checked before any pixel changes, so a bad region leaves all pictures as
    // they were.
    for (int i = 0; i < n; ++i)
        if (!regionBlocks(r->regions[i], r->pictures[i], blocks[i])) return -1;
    int sums[3] = {0, 0, 0};
    // All means are measured and stored in the regions before any plane is altered.
    for (int i = 0; i < n; ++i) {
        int* means[3] = {&r->regions[i].meanY, &r->regions[i].meanU, &r->regions[i].meanV};
        for (int c = 0; c < 3; ++c) {
            const RegionBlocks& b = blocks[i];
            *means[c] = getAvgYuv(b.planes[c] + b.x[c], b.width[c], b.height[c], b.stride[c]);
            sums[c] += *means[c];
        }
    }
    for (int i = 0; i < n; ++i) {
        const int means[3] = {r->regions[i].meanY, r->regions[i].meanU, r->regions[i].meanV};
        for (int c = 0; c < 3; ++c) {
            const RegionBlocks& b = blocks[i];
            // Truncated integer mean of the region means: 100 and 103 give 101. Each region is
            // shifted by its own mean minus this value.
            const int overall = sums[c] / n;
            normalize(means[c] - overall, static_cast<uint8_t>(overall), b.planes[c] + b.x[c], b.width[c], b.height[c],
                      b.stride[c]);
        }
    }
    return 0;
}
