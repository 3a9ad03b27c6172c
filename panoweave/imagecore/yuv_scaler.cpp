// Polyphase plane and YUV 4:2:0 scaler (see yuv_scaler.h).
//
// Each direction has one designed filter: for every destination sample the
// first source sample it reads and `taps` integer coefficients. The
// horizontal pass turns a source row into 15-bit samples (value x 128, its
// coefficients sum to 2^14); the vertical pass combines `taps` such rows
// (coefficients summing to 4092) into the 8-bit destination row. Filtered rows
// live in a ring whose table has every entry twice, so that a window of rows
// may run past the ring's end without a modulo. Destination rows need source
// rows in non-decreasing order, so every source row is filtered at most once.
#include "imagecore/yuv_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imagecore/memory.h"

namespace {

constexpr int kUnityStep = 1 << 16;
constexpr int kUnscaledTolerance = 10;  // steps this close to 1.0 count as unscaled
constexpr int kHorizontalOne = 16384;   // sum of a sample's horizontal coefficients
constexpr int kVerticalOne = 4092;      // sum of a sample's vertical coefficients
constexpr int kMaxTaps = 256;
constexpr int kMaxScaledSide = 32767;  // positions are 16-bit; the 16.16 steps must fit an int
constexpr int kMinSourceWidth = 4;
constexpr int kMinDestinationWidth = 8;
constexpr double kBicubicSizeFactor = 4.0;
constexpr double kDefaultB = 0.0;
constexpr double kDefaultC = 0.6;
constexpr double kEdgeTrimLimit = 0.002;
constexpr int kAlign = 16;

constexpr int kLumaRowSamples = kScalerMaxDestinationWidth;
constexpr int kChromaVOffset = 2048;  // V samples of a chroma row buffer start here
constexpr int kChromaRowSamples = 4000;
constexpr unsigned char kChromaRowFill = 0x40;  // every sample 16448: mid grey after the final shift

constexpr int kHorizontalShift = 7;
constexpr int kHorizontalMax = 32767;
constexpr int kVerticalShift = 19;
constexpr int kVerticalRounding = 1 << 18;
/* The largest sum of a filter's coefficient magnitudes for which the vertical
 * sum of 15-bit samples, with its rounding term, stays inside an int. */
constexpr long long kMaxCoefficientMagnitude = (0x7fffffffLL - kVerticalRounding) / kHorizontalMax;

struct FilterShape {
    double B;
    double C;
};

// Mitchell-Netravali cubic, scaled by 6.
double mitchellNetravali(double d, const FilterShape& k) {
    const double B = k.B, C = k.C;
    if (d < 1) return (12 - 9 * B - 6 * C) * d * d * d + (-18 + 12 * B + 6 * C) * d * d + 6 - 2 * B;
    if (d < 2) return (-B - 6 * C) * d * d * d + (6 * B + 30 * C) * d * d + (-12 * B - 48 * C) * d + 8 * B + 24 * C;
    return 0;
}

/* Real-valued weights of a filter under design, taps per destination sample. */
struct FilterWeights {
    int taps = 1;
    std::vector<double> weights;
    std::vector<int> positions;
    double* row(int i) { return &weights[static_cast<size_t>(i) * taps]; }
};

void designUnscaled(FilterWeights& f, int srcLen, int dstLen) {
    f.taps = 1;
    f.weights.assign(dstLen, 1.0);
    // A step within the tolerance of 1.0 may still have one destination sample
    // more than the source: the last one repeats the last source sample.
    for (int i = 0; i < dstLen; ++i) f.positions[i] = std::min(i, srcLen - 1);
}

/* The bicubic weights around each destination sample's centre. False when the
 * filter would need kMaxTaps or more taps. */
bool designBicubic(FilterWeights& f, int inc, int srcLen, int dstLen, const FilterShape& shape) {
    const double s = inc / static_cast<double>(kUnityStep);
    const double support = s <= 1 ? kBicubicSizeFactor : kBicubicSizeFactor * srcLen / dstLen;
    // At most srcLen - 2 taps; very short sources still get one.
    f.taps = std::max(1, std::min(static_cast<int>(std::ceil(1 + support)), srcLen - 2));
    if (f.taps >= kMaxTaps) return false;
    f.weights.assign(static_cast<size_t>(dstLen) * f.taps, 0.0);
    double x = s / 2 - 0.5;
    for (int i = 0; i < dstLen; ++i, x += s) {
        const int first = static_cast<int>(x - (f.taps - 1) * 0.5 + 0.5);
        f.positions[i] = first;
        double* w = f.row(i);
        for (int j = 0; j < f.taps; ++j)
            w[j] = mitchellNetravali(std::fabs(first + j - x) / support * kBicubicSizeFactor, shape);
    }
    return true;
}

// Drops negligible leading weights, last destination sample first, as long as
// a sample's first position stays below the next sample's.
void trimLeftEdges(FilterWeights& f) {
    const int dstLen = static_cast<int>(f.positions.size());
    for (int i = dstLen - 1; i >= 0; --i) {
        double* w = f.row(i);
        double cut = 0;
        for (int shifts = 0; shifts < f.taps; ++shifts) {
            cut += std::fabs(w[0]);
            if (cut > kEdgeTrimLimit) break;
            if (i < dstLen - 1 && f.positions[i] >= f.positions[i + 1]) break;
            std::memmove(w, w + 1, sizeof(double) * (f.taps - 1));
            w[f.taps - 1] = 0;
            ++f.positions[i];
        }
    }
}

// Folds the weights of samples outside the source onto its first or last sample.
void foldBorders(FilterWeights& f, int srcLen) {
    const int dstLen = static_cast<int>(f.positions.size());
    for (int i = 0; i < dstLen; ++i) {
        double* w = f.row(i);
        int& position = f.positions[i];
        if (position < 0) {
            for (int j = 1; j < f.taps; ++j) {
                const int to = std::max(j + position, 0);
                w[to] += w[j];
                w[j] = 0;
            }
            position = 0;
        }
        if (position + f.taps > srcLen) {
            const int shift = position + f.taps - srcLen;
            for (int j = f.taps - 2; j >= 0; --j) {
                const int to = std::min(j + shift, f.taps - 1);
                w[to] += w[j];
                w[j] = 0;
            }
            position = srcLen - f.taps;
        }
    }
}

/* Integer coefficients summing to `one` per destination sample, the rounding
 * error carried along the taps. False when a sample's weights sum to zero or
 * give coefficients the integer passes cannot hold. */
bool quantise(FilterWeights& f, int one, std::vector<int16_t>& coefficients) {
    const int dstLen = static_cast<int>(f.positions.size());
    coefficients.resize(f.weights.size());
    for (int i = 0; i < dstLen; ++i) {
        const double* w = f.row(i);
        double sum = 0;
        for (int j = 0; j < f.taps; ++j) sum += w[j];
        if (!std::isfinite(sum) || std::fabs(sum) < 1e-12) return false;
        const double scale = one / sum;
        double error = 0;
        long long magnitude = 0;
        for (int j = 0; j < f.taps; ++j) {
            const double v = w[j] * scale + error;
            const double c = std::floor(v + 0.5);
            if (!(c >= -32768 && c <= 32767)) return false;
            coefficients[static_cast<size_t>(i) * f.taps + j] = static_cast<int16_t>(c);
            magnitude += std::llabs(static_cast<long long>(c));
            error = v - c;
        }
        if (magnitude > kMaxCoefficientMagnitude) return false;
    }
    return true;
}

bool storeFilter(filter_t* out, const FilterWeights& f, const std::vector<int16_t>& coefficients) {
    const int dstLen = static_cast<int>(f.positions.size());
    out->taps = static_cast<int16_t>(f.taps);
    out->length = static_cast<int16_t>(dstLen);
    if (dstLen == 0) return true;
    out->coefficients =
        static_cast<int16_t*>(mem_alloc(static_cast<int>(coefficients.size() * sizeof(int16_t)), kAlign));
    out->positions = static_cast<int16_t*>(mem_alloc(dstLen * static_cast<int>(sizeof(int16_t)), kAlign));
    if (!out->coefficients || !out->positions) return false;
    std::memcpy(out->coefficients, coefficients.data(), coefficients.size() * sizeof(int16_t));
    for (int i = 0; i < dstLen; ++i) out->positions[i] = static_cast<int16_t>(f.positions[i]);
    return true;
}

/* Designs the filter from srcLen to dstLen samples at the 16.16 step inc,
 * coefficients summing to `one`. False when it cannot be built. */
bool filter_design(filter_t* out, int inc, int srcLen, int dstLen, int one, const FilterShape& shape) {
    if (dstLen == 0) return storeFilter(out, FilterWeights(), {});
    if (srcLen < 1) return false;
    FilterWeights f;
    f.positions.assign(dstLen, 0);
    if (std::abs(inc - kUnityStep) < kUnscaledTolerance) {
        designUnscaled(f, srcLen, dstLen);
    } else {
        if (!designBicubic(f, inc, srcLen, dstLen, shape)) return false;
        trimLeftEdges(f);
        foldBorders(f, srcLen);
    }
    std::vector<int16_t> coefficients;
    return quantise(f, one, coefficients) && storeFilter(out, f, coefficients);
}

void freeFilter(filter_t& f) {
    mem_free(f.coefficients);
    mem_free(f.positions);
    f.coefficients = f.positions = nullptr;
}

bool isAcceptedRequest(const scaler_param& p) {
    if (p.mode != kScalerBicubic) return false;
    if (p.srcWidth < kMinSourceWidth || p.srcHeight < 1) return false;
    if (p.dstWidth < kMinDestinationWidth || p.dstWidth > kScalerMaxDestinationWidth || p.dstHeight < 1) return false;
    if (p.srcWidth > kMaxScaledSide || p.srcHeight > kMaxScaledSide || p.dstHeight > kMaxScaledSide) return false;
    return p.srcWidth != p.dstWidth || p.srcHeight != p.dstHeight;
}

FilterShape shapeOf(const scaler_param& p) {
    if (p.B == kScalerDefaultParameter || p.C == kScalerDefaultParameter) return {kDefaultB, kDefaultC};
    return {p.B, p.C};
}

/* Rows the luma ring needs: the vertical luma taps, grown so that the luma
 * rows a chroma row lies between stay in the ring. */
int lumaRingRows(const scaler_h& h) {
    const int dstH = h.request.dstHeight;
    int rows = h.lumaV.taps;
    for (int y = 0; y < dstH; ++y) {
        const int lumaPosition = h.lumaV.positions[y];
        int next = lumaPosition + h.lumaV.taps - 1;
        const int c = static_cast<int>(static_cast<long long>(y) * (dstH / 2) / dstH);
        if (c < h.chromaV.length) next = std::max(next, 2 * (h.chromaV.positions[c] + h.chromaV.taps - 1));
        next &= ~1;
        if (lumaPosition + rows < next) rows = next - lumaPosition;
    }
    return rows;
}

int16_t** newRing(int rows, int samples, bool chromaFill) {
    auto** table = static_cast<int16_t**>(mem_allocz(2 * rows * static_cast<int>(sizeof(int16_t*)), kAlign));
    if (!table) return nullptr;
    const int bytes = samples * static_cast<int>(sizeof(int16_t));
    for (int r = 0; r < rows; ++r) {
        auto* buffer = static_cast<int16_t*>(mem_alloc(bytes, kAlign));
        if (!buffer) break;  // the rest stay null; freeRing copes
        if (chromaFill) std::memset(buffer, kChromaRowFill, bytes);
        table[r] = table[r + rows] = buffer;
    }
    return table;
}

bool ringComplete(int16_t** table, int rows) { return table && table[rows - 1]; }

void freeRing(int16_t** table, int rows) {
    if (!table) return;
    for (int r = 0; r < rows; ++r) mem_free(table[r]);
    mem_free(table);
}

// The 15-bit sample of one horizontal sum.
inline int16_t horizontalSample(int sum) {
    if (sum < (1 << kHorizontalShift)) return 0;
    return static_cast<int16_t>(std::min(sum >> kHorizontalShift, kHorizontalMax));
}

// The horizontal pass; a tap count Taps other than 0 is known to the
// compiler, which then unrolls the sum.
template <int Taps>
void scaleRowHWith(int16_t* out, const unsigned char* src, const filter_t& f) {
    const int taps = Taps ? Taps : f.taps;
    const int16_t* c = f.coefficients;
    for (int i = 0; i < f.length; ++i, c += taps) {
        const unsigned char* s = src + f.positions[i];
        int sum = 0;
        for (int j = 0; j < taps; ++j) sum += s[j] * c[j];
        out[i] = horizontalSample(sum);
    }
}

// One destination sample row of the horizontal pass: 15-bit samples.
void scaleRowH(int16_t* out, const unsigned char* src, const filter_t& f) {
    switch (f.taps) {  // the tap counts of scaling by factors up to about 3
        case 5:
            return scaleRowHWith<5>(out, src, f);
        case 6:
            return scaleRowHWith<6>(out, src, f);
        case 7:
            return scaleRowHWith<7>(out, src, f);
        case 8:
            return scaleRowHWith<8>(out, src, f);
        case 9:
            return scaleRowHWith<9>(out, src, f);
        case 10:
            return scaleRowHWith<10>(out, src, f);
        case 11:
            return scaleRowHWith<11>(out, src, f);
        case 12:
            return scaleRowHWith<12>(out, src, f);
        case 13:
            return scaleRowHWith<13>(out, src, f);
        default:
            return scaleRowHWith<0>(out, src, f);
    }
}

// One destination row of the vertical pass over taps filtered rows.
void scaleRowV(unsigned char* out, int16_t* const* rows, const int16_t* c, int taps, int width, int offset) {
    if (taps == 1) {  // unscaled direction
        const int16_t* r = rows[0] + offset;
        for (int x = 0; x < width; ++x) out[x] = static_cast<unsigned char>(std::min(r[x] >> kHorizontalShift, 255));
        return;
    }
    int32_t sum[kScalerMaxDestinationWidth];
    std::fill(sum, sum + width, kVerticalRounding);
    for (int k = 0; k < taps; ++k) {
        const int16_t* r = rows[k] + offset;
        const int ck = c[k];
        for (int x = 0; x < width; ++x) sum[x] += r[x] * ck;
    }
    for (int x = 0; x < width; ++x) {
        if (sum[x] < (1 << kVerticalShift))
            out[x] = 0;
        else
            out[x] = static_cast<unsigned char>(std::min(sum[x] >> kVerticalShift, 255));
    }
}

/* The filtered rows of one scaling call: the ring slot to fill next and the
 * last source row already filtered. */
class RowRing {
public:
    RowRing(int16_t** table, int rows) : table_(table), rows_(rows) {}

    /* Makes the ring hold source rows first .. first + count - 1, filtering the
     * ones not yet filtered with filterRow(sourceRow, buffer), and returns the
     * count consecutive table entries that hold them. */
    template <class FilterRow>
    int16_t** window(int first, int count, FilterRow filterRow) {
        if (first > lastFiltered_) lastFiltered_ = first - 1;  // rows before first are skipped
        while (lastFiltered_ < first + count - 1) filterRow(++lastFiltered_, table_[slot_++]);
        if (slot_ >= rows_) slot_ -= rows_;
        const int start = slot_ - count;
        return table_ + (start < 0 ? start + rows_ : start);
    }

private:
    int16_t** table_;
    int rows_;
    int slot_ = 0;
    int lastFiltered_ = -1;
};

void scaleLuma(unsigned char* dst, const unsigned char* src, scaler_h* h) {
    const scaler_param& p = h->request;
    const filter_t& v = h->lumaV;
    RowRing ring(h->lumaRows, h->lumaRingRows);
    for (int y = 0; y < p.dstHeight; ++y) {
        int16_t** rows = ring.window(v.positions[y], v.taps, [&](int r, int16_t* buffer) {
            scaleRowH(buffer, src + static_cast<size_t>(r) * p.srcWidth, h->lumaH);
        });
        scaleRowV(dst + static_cast<size_t>(y) * p.dstWidth, rows, v.coefficients + static_cast<size_t>(y) * v.taps,
                  v.taps, p.dstWidth, 0);
    }
}

// U and V share one ring: a buffer holds U from 0 and V from kChromaVOffset.
void scaleChroma(const yuvframe* src, yuvframe* dst, scaler_h* h) {
    const scaler_param& p = h->request;
    const filter_t& v = h->chromaV;
    const int srcW = p.srcWidth / 2, dstW = p.dstWidth / 2;
    RowRing ring(h->chromaRows, h->chromaRingRows);
    // A chroma row at every even luma row, as long as the chroma plane has one.
    for (int y = 0; y < p.dstHeight && y / 2 < v.length; y += 2) {
        const int c = y / 2;
        int16_t** rows = ring.window(v.positions[c], v.taps, [&](int r, int16_t* buffer) {
            const size_t offset = static_cast<size_t>(r) * srcW;
            scaleRowH(buffer, src->u + offset, h->chromaH);
            scaleRowH(buffer + kChromaVOffset, src->v + offset, h->chromaH);
        });
        const int16_t* coefficients = v.coefficients + static_cast<size_t>(c) * v.taps;
        const size_t out = static_cast<size_t>(c) * dstW;
        scaleRowV(dst->u + out, rows, coefficients, v.taps, dstW, 0);
        scaleRowV(dst->v + out, rows, coefficients, v.taps, dstW, kChromaVOffset);
    }
}

}  // namespace

int init_parameters(scaler_param* p, int srcW, int srcH, int dstW, int dstH, const double* params, int mode) {
    if (!p) return 0;
    p->srcWidth = srcW;
    p->srcHeight = srcH;
    p->dstWidth = dstW;
    p->dstHeight = dstH;
    p->B = params ? params[0] : kScalerDefaultParameter;
    p->C = params ? params[1] : kScalerDefaultParameter;
    p->mode = mode;
    return 1;
}

scaler_h* open_scaler(const scaler_param* p) {
    if (!p || !isAcceptedRequest(*p)) return nullptr;
    auto* h = static_cast<scaler_h*>(mem_allocz(sizeof(scaler_h), kAlign));
    if (!h) return nullptr;
    h->request = *p;
    const int srcW = p->srcWidth, srcH = p->srcHeight, dstW = p->dstWidth, dstH = p->dstHeight;
    h->xStep = ((srcW << 16) + dstW / 2) / dstW;
    h->yStep = ((srcH << 16) + dstH / 2) / dstH;
    const FilterShape shape = shapeOf(*p);
    const bool designed = filter_design(&h->lumaH, h->xStep, srcW, dstW, kHorizontalOne, shape) &&
                          filter_design(&h->lumaV, h->yStep, srcH, dstH, kVerticalOne, shape) &&
                          filter_design(&h->chromaH, h->xStep, srcW / 2, dstW / 2, kHorizontalOne, shape) &&
                          filter_design(&h->chromaV, h->yStep, srcH / 2, dstH / 2, kVerticalOne, shape);
    if (!designed) {
        close_scaler(h);
        return nullptr;
    }
    h->chromaRingRows = h->chromaV.taps;
    h->lumaRingRows = lumaRingRows(*h);
    h->lumaRows = newRing(h->lumaRingRows, kLumaRowSamples, false);
    h->chromaRows = newRing(h->chromaRingRows, kChromaRowSamples, true);
    if (!ringComplete(h->lumaRows, h->lumaRingRows) || !ringComplete(h->chromaRows, h->chromaRingRows)) {
        close_scaler(h);
        return nullptr;
    }
    return h;
}

void scaling_plane(unsigned char* dst, const unsigned char* src, scaler_h* h) {
    if (!dst || !src || !h) return;
    scaleLuma(dst, src, h);
}

void scaling(const yuvframe* src, yuvframe* dst, scaler_h* h) {
    if (!src || !dst || !h || !src->y || !src->u || !src->v || !dst->y || !dst->u || !dst->v) return;
    scaleLuma(dst->y, src->y, h);
    scaleChroma(src, dst, h);
}

void close_scaler(scaler_h* h) {
    if (!h) return;
    for (filter_t* f : {&h->lumaH, &h->lumaV, &h->chromaH, &h->chromaV}) freeFilter(*f);
    freeRing(h->lumaRows, h->lumaRingRows);
    freeRing(h->chromaRows, h->chromaRingRows);
    mem_free(h);
}
