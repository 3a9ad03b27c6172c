/* The common fusion buffer of the lens-row seams (pipeline360_api.h): the
 * region around a seam meridian of two neighbouring lens pictures is
 * resampled into a common picture in a turned sphere frame, fused there by
 * optical flow and written back into both lens pictures through a feathered
 * band. All per-pixel work is integer with 7-bit fractions. */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "imagecore/spline.h"
#include "pipeline360/common_fusion_buffer.h"
#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/two_strip_fusion.h"
#include "pipeline360/worker_failures.h"
#include "stitchers/realtime_rgb_handles.h"

namespace {

constexpr float kPiF = 3.14159265358979f;
constexpr uint16_t kOutsideCommon = 65535;
constexpr int kFraction = 128;
// Inner frame a common cell falls back to when its lens position is outside.
constexpr int kFrameNear = 30;
constexpr int kFrameFar = 32;
// Largest table sizes the 16-bit indexes can hold.
constexpr int kMaxLensSide = 32767;
constexpr int kMaxCommonSide = 65534;

int roundedUpEven(int v) { return (v + 1) & ~1; }

template <class T>
T* allocated(int64_t count) {
    return static_cast<T*>(std::calloc(static_cast<size_t>(count), sizeof(T)));
}

// A table position split into cell and 1/128 fraction.
struct CellAndFraction {
    int cell;
    int fraction;
};

CellAndFraction split(float v) {
    const int cell = static_cast<int>(v);
    return {cell, static_cast<int>((v - static_cast<float>(cell)) * kFraction)};
}

// Along an axis of `size` cells: the last cell but one at full fraction past its end.
CellAndFraction splitWithin(float v, int size) {
    if (v < static_cast<float>(size - 1)) return split(v);
    return {size - 2, kFraction};
}

// The sphere angles shared by both tables.
struct SeamFrame {
    float pTop, pBot;  // polar bounds of the common picture's columns
    float lo, hi;      // longitude bounds of a lens picture
};

SeamFrame seamFrameOf(int cw0, int ch0, int gongW, int gongH) {
    const float span = static_cast<float>(cw0) * 180.0f / static_cast<float>(ch0);
    const float half = static_cast<float>(gongW) * kPiF / (2.0f * static_cast<float>(gongH));
    const float lo = (90.0f - span / 2.0f) * kPiF / 180.0f;
    return {kPiF / 2.0f + half, kPiF / 2.0f - half, lo, kPiF - lo};
}

float clampedAcos(float v) { return std::acos(std::min(1.0f, std::max(-1.0f, v))); }

// Longitude of the turned-frame direction (p, t) in the lens frame.
float longitudeOf(float p, float t, float q) {
    const float sq = std::sin(q);
    if (sq < 1e-10f) return kPiF / 2.0f;
    const float a = clampedAcos(std::cos(p) / sq);
    if (std::sin(p) * std::sin(t) >= 0.0f) return a;
    return std::cos(p) >= 0.0f ? -a : 2.0f * kPiF - a;
}

// Fills the common table; returns the mean lens x of its cells.
int fillCommonTable(_gong_zi_rh* g, const SeamFrame& f) {
    const int cw0 = g->camW, ch0 = g->camH;
    double sum = 0.0;
    for (int r = 0; r < g->gongH; ++r) {
        const float t = kPiF - kPiF * static_cast<float>(r) / static_cast<float>(g->gongH - 1);
        for (int c = 0; c < g->gongW; ++c) {
            const float p = f.pTop + (f.pBot - f.pTop) * static_cast<float>(c) / static_cast<float>(g->gongW - 1);
            const float q = clampedAcos(std::sin(p) * std::cos(t));
            const float lon = std::min(f.hi, std::max(f.lo, longitudeOf(p, t, q)));
            const float y = std::min(static_cast<float>(ch0 - 1),
                                     std::max(0.0f, (ch0 - 1) * (1.0f - std::min(std::max(q, 0.0f), kPiF) / kPiF)));
            const float x = std::min(static_cast<float>(cw0 - 1),
                                     std::max(0.0f, (cw0 - 1) - (cw0 - 1) * (lon - f.lo) / (f.hi - f.lo)));
            const CellAndFraction sx = split(x), sy = split(y);
            const int64_t cell = 2 * (static_cast<int64_t>(r) * g->gongW + c);
            g->pGongIdx[cell] = static_cast<int16_t>(sx.cell);
            g->pGongIdx[cell + 1] = static_cast<int16_t>(sy.cell);
            g->pGongCoeff[cell] = static_cast<uint8_t>(sx.fraction);
            g->pGongCoeff[cell + 1] = static_cast<uint8_t>(sy.fraction);
            sum += x;
        }
    }
    return static_cast<int>(0.5 + sum / (static_cast<double>(g->gongW) * g->gongH));
}

void centreCommonTable(_gong_zi_rh* g, int mean) {
    const int64_t cells = static_cast<int64_t>(g->gongW) * g->gongH;
    for (int64_t i = 0; i < cells; ++i) g->pGongIdx[2 * i] = static_cast<int16_t>(g->pGongIdx[2 * i] - mean);
}

void fillBandCell(_gong_zi_rh* g, const SeamFrame& f, int64_t cell, float q, float fia) {
    uint16_t* idx = g->pBandIdx + 2 * cell;
    uint8_t* coeff = g->pBandCoeff + 2 * cell;
    if (!(q >= f.pBot && q <= f.pTop && fia >= 0.0f && fia <= kPiF)) {
        idx[0] = idx[1] = kOutsideCommon;
        coeff[0] = coeff[1] = 0;
        return;
    }
    const float u = std::max(static_cast<float>(g->gongW - 1) * (q - f.pTop) / (f.pBot - f.pTop), 0.0f);
    const float v = std::max(static_cast<float>(g->gongH - 1) - fia * static_cast<float>(g->gongH - 1) / kPiF, 0.0f);
    const CellAndFraction su = splitWithin(u, g->gongW), sv = splitWithin(v, g->gongH);
    idx[0] = static_cast<uint16_t>(su.cell);
    idx[1] = static_cast<uint16_t>(sv.cell);
    coeff[0] = static_cast<uint8_t>(su.fraction);
    coeff[1] = static_cast<uint8_t>(sv.fraction);
}

void fillBandTable(_gong_zi_rh* g, const SeamFrame& f) {
    const int cw0 = g->camW;
    const int firstColumn = (cw0 - g->bandW) / 2;
    for (int r = 0; r < g->bandH; ++r) {
        const float t = kPiF - kPiF * static_cast<float>(r) / static_cast<float>(g->bandH - 1);
        for (int c = 0; c < g->bandW; ++c) {
            float l = f.hi + (f.lo - f.hi) * static_cast<float>(firstColumn + c) / static_cast<float>(cw0 - 1);
            l = std::min(f.hi, std::max(f.lo, l));
            const float q = clampedAcos(std::sin(t) * std::cos(l));
            const float fia = static_cast<float>(GetFia(std::cos(t), std::sin(t) * std::sin(l)));
            fillBandCell(g, f, static_cast<int64_t>(r) * g->bandW + c, q, fia);
        }
    }
}

// Weights of the band: 128 inside, rising from 0 over the feather at both ends.
void fillBandWeights(_gong_zi_rh* g) {
    const int64_t cells = static_cast<int64_t>(g->bandW) * g->bandH;
    std::memset(g->pBandWeight, kFraction, static_cast<size_t>(cells));
    const int feather =
        std::min(roundedUpEven(static_cast<int>(static_cast<float>(g->camH) * 15.0f / 180.0f)), g->bandW / 2);
    if (feather < 2) return;
    for (int r = 0; r < g->bandH; ++r) {
        uint8_t* row = g->pBandWeight + static_cast<int64_t>(r) * g->bandW;
        for (int j = 0; j < feather; ++j) {
            const auto w = static_cast<uint8_t>(j * kFraction / (feather - 1));
            row[j] = w;
            row[g->bandW - 1 - j] = w;
        }
    }
}

// Whether the handle and widths give tables the 16-bit indexes can hold.
bool buildable(const _interface_rgb_bilinear* h, int64_t gongW) {
    const int cw0 = h->charts[0].width_out, ch0 = h->charts[0].height_out, height = h->head.height;
    return h->head.count >= 1 && h->head.count <= kMaxChartCameras && cw0 >= 2 && ch0 >= 2 && cw0 <= kMaxLensSide &&
           ch0 <= kMaxLensSide && height >= 2 && height <= kMaxCommonSide && gongW >= 2 && gongW <= kMaxCommonSide;
}

bool allocateBuffers(_gong_zi_rh* g, int lenses) {
    const int64_t common = static_cast<int64_t>(g->gongW) * g->gongH;
    const int64_t band = static_cast<int64_t>(g->bandW) * g->bandH;
    g->pGongIdx = allocated<int16_t>(2 * common);
    g->pGongCoeff = allocated<uint8_t>(2 * common);
    g->pGongImgA = allocated<uint8_t>(3 * common);
    g->pGongImgB = allocated<uint8_t>(3 * common);
    g->pBandIdx = allocated<uint16_t>(2 * band);
    g->pBandCoeff = allocated<uint8_t>(2 * band);
    g->pBandWeight = allocated<uint8_t>(band);
    bool all =
        g->pGongIdx && g->pGongCoeff && g->pGongImgA && g->pGongImgB && g->pBandIdx && g->pBandCoeff && g->pBandWeight;
    for (int i = 0; i < lenses; ++i) {
        g->pCamRGB[i] = allocated<uint8_t>(3 * static_cast<int64_t>(g->camW) * g->camH);
        all = all && g->pCamRGB[i] != nullptr;
    }
    return all;
}

// 7-bit bilinear sample of one channel at (x, y) with fractions fx, fy.
inline uint8_t bilinear(const uint8_t* p00, int64_t rowStride, int fx, int fy) {
    const int v = p00[0] * (kFraction - fx) * (kFraction - fy) + p00[3] * fx * (kFraction - fy) +
                  p00[rowStride] * (kFraction - fx) * fy + p00[rowStride + 3] * fx * fy;
    return static_cast<uint8_t>(v >> 14);
}

bool lensPictureOf(const _gong_zi_rh* g, int lens) {
    return lens >= 0 && lens < kMaxChartCameras && g->pCamRGB[lens] != nullptr;
}

}  // namespace

bool commonFusionBufferUsable(const _gong_zi_rh* g) {
    return g != nullptr && g->pGongIdx != nullptr && g->pGongCoeff != nullptr && g->pGongImgA != nullptr &&
           g->pGongImgB != nullptr && g->pBandIdx != nullptr && g->pBandCoeff != nullptr && g->pBandWeight != nullptr &&
           g->gongW >= 2 && g->gongH >= 2 && g->bandW >= 2 && g->bandH >= 2;
}

void InitGongRH(_interface_rgb_bilinear* h, int halfOverlap, int shift, _gong_zi_rh* g) {
    guardedWork([&] {
        if (h == nullptr || g == nullptr) return;
        const int64_t gongW = 2 * (static_cast<int64_t>(halfOverlap) + shift);
        if (halfOverlap < 0 || shift < 0 || !buildable(h, gongW)) return;
        g->camW = h->charts[0].width_out;
        g->camH = h->charts[0].height_out;
        g->gongW = static_cast<int>(gongW);
        g->gongH = h->head.height;
        g->halfOverlap = halfOverlap;
        g->shift = shift;
        g->bandW = roundedUpEven(static_cast<int>(static_cast<float>(g->camH) * 160.0f / 180.0f));
        g->bandH = g->camH;
        // A buffer that cannot be allocated whole is released and the failure
        // noted for the driver: the process then joins the strips without
        // fusing the seams, and the driver reports it.
        if (!allocateBuffers(g, h->head.count)) {
            ReleaseGongRH(g);
            noteWorkerFailure();
            return;
        }
        const SeamFrame frame = seamFrameOf(g->camW, g->camH, g->gongW, g->gongH);
        g->meanX = fillCommonTable(g, frame);
        centreCommonTable(g, g->meanX);
        fillBandTable(g, frame);
        fillBandWeights(g);
    });
}

void Reconstructor_gongRH_img(int lens, int xShift, int which, _gong_zi_rh* g) {
    guardedVoid([&] {
        if (!commonFusionBufferUsable(g) || !lensPictureOf(g, lens)) return;
        uint8_t* target = which == 0 ? g->pGongImgA : g->pGongImgB;
        const int64_t cells = static_cast<int64_t>(g->gongW) * g->gongH;
        const int64_t rowStride = static_cast<int64_t>(g->camW) * 3;
        const uint8_t* picture = g->pCamRGB[lens];
        for (int64_t i = 0; i < cells; ++i) {
            int64_t x = static_cast<int64_t>(g->pGongIdx[2 * i]) + xShift, y = g->pGongIdx[2 * i + 1];
            int fx = g->pGongCoeff[2 * i], fy = g->pGongCoeff[2 * i + 1];
            if (x < 0 || y < 0 || x > g->camW - 2 || y > g->camH - 2) {
                // Outside: the nearest point of the inner frame, kept inside small pictures.
                x = std::max<int64_t>(0, std::min<int64_t>(std::max<int64_t>(x, kFrameNear), g->camW - kFrameFar));
                y = std::max<int64_t>(0, std::min<int64_t>(std::max<int64_t>(y, kFrameNear), g->camH - kFrameFar));
                x = std::min<int64_t>(x, g->camW - 2);
                y = std::min<int64_t>(y, g->camH - 2);
                fx = fy = 0;
            }
            const uint8_t* p00 = picture + y * rowStride + x * 3;
            for (int c = 0; c < 3; ++c) target[3 * i + c] = bilinear(p00 + c, rowStride, fx, fy);
        }
    });
}

void Reconstructor_jw_from_RHPic(unsigned char* dst, int dstStride, ReldRect dstRect, _gong_zi_rh* g, ReldRect bandRect,
                                 unsigned char* src, int srcStride) {
    guardedVoid([&] {
        if (dst == nullptr || src == nullptr || !commonFusionBufferUsable(g)) return;
        // Only the cells of the band table are written.
        const int rows = std::min<int64_t>(dstRect.height, static_cast<int64_t>(g->bandH) - bandRect.y);
        const int columns = std::min<int64_t>(dstRect.width, static_cast<int64_t>(g->bandW) - bandRect.x);
        if (bandRect.x < 0 || bandRect.y < 0) return;
        for (int r = 0; r < rows; ++r) {
            const int64_t band = static_cast<int64_t>(bandRect.y + r) * g->bandW + bandRect.x;
            unsigned char* out =
                dst + static_cast<int64_t>(dstRect.y + r) * dstStride + static_cast<int64_t>(dstRect.x) * 3;
            for (int c = 0; c < columns; ++c) {
                const uint16_t* idx = g->pBandIdx + 2 * (band + c);
                if (idx[0] == kOutsideCommon) continue;
                const uint8_t* coeff = g->pBandCoeff + 2 * (band + c);
                const int w = g->pBandWeight[band + c];
                const uint8_t* p00 = src + static_cast<int64_t>(idx[1]) * srcStride + static_cast<int64_t>(idx[0]) * 3;
                for (int k = 0; k < 3; ++k) {
                    const int v = bilinear(p00 + k, srcStride, coeff[0], coeff[1]);
                    out[3 * c + k] = static_cast<unsigned char>((out[3 * c + k] * (kFraction - w) + v * w) >> 7);
                }
            }
        }
    });
}

namespace {

/* Where the two halves of the band start in their lens pictures. Band
 * column c shows the lens column (camW - bandW) / 2 + c of the tables' own
 * frame, which a seam at xShift moves by xShift - meanX: each half starts
 * where the common picture it writes was read from. (Starting the left
 * half at xLeft - (bandW / 2 - 1) regardless would move the left lens's
 * band a column against what it shows whenever the picture centre falls
 * between two columns.) */
struct BandStarts {
    int64_t left;
    int64_t right;
};

BandStarts bandStartsOf(const _gong_zi_rh* g, int64_t xLeft, int64_t xRight) {
    const int64_t offset = (g->camW - g->bandW) / 2 - static_cast<int64_t>(g->meanX);
    return {xLeft + offset, xRight + offset + g->bandW / 2};
}

// Whether both halves of the band stay inside their lens pictures.
bool seamBandsInside(const _gong_zi_rh* g, const BandStarts& starts) {
    const int64_t half = g->bandW / 2;
    return starts.left >= 1 && starts.right + half - 1 < g->camW - 2;
}

// The common pictures of the seam joined by the older warp; empty on a failure.
cv::Mat fusedCommonPicture(int leftLens, _gong_zi_rh* g) {
    const int64_t stride = static_cast<int64_t>(g->gongW) * 3;
    const cv::Mat left(g->gongH, 2 * g->halfOverlap + g->shift, CV_8UC3, g->pGongImgA, stride);
    const cv::Mat right(g->gongH, g->gongW - g->shift, CV_8UC3, g->pGongImgB + 3 * g->shift, stride);
    cv::Mat fused = warpedStrips(leftLens, left, right, g->shift);
    if (fused.empty() || fused.cols < g->gongW || fused.rows < g->gongH) return cv::Mat();
    return fused;
}

}  // namespace

void Gong_rh_do(int leftLens, int rightLens, int xLeft, int xRight, _gong_zi_rh* g) {
    guardedWork([&] {
        if (!commonFusionBufferUsable(g) || !lensPictureOf(g, leftLens) || !lensPictureOf(g, rightLens)) return;
        // A band that would leave a lens picture skips the seam.
        const BandStarts starts = bandStartsOf(g, xLeft, xRight);
        if (!seamBandsInside(g, starts)) return;
        Reconstructor_gongRH_img(leftLens, xLeft, 0, g);
        Reconstructor_gongRH_img(rightLens, xRight, 1, g);
        const cv::Mat fused = fusedCommonPicture(leftLens, g);
        if (fused.empty()) return;
        const int half = g->bandW / 2, rows = g->bandH, stride = g->camW * 3;
        const auto src = const_cast<unsigned char*>(fused.ptr<unsigned char>(0));
        const int srcStride = static_cast<int>(fused.step[0]);
        Reconstructor_jw_from_RHPic(g->pCamRGB[leftLens], stride, {0, static_cast<int>(starts.left), half, rows}, g,
                                    {0, 0, half, rows}, src, srcStride);
        Reconstructor_jw_from_RHPic(g->pCamRGB[rightLens], stride, {0, static_cast<int>(starts.right), half, rows}, g,
                                    {0, half, half, rows}, src, srcStride);
    });
}
