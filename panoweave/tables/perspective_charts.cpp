// Perspective charts (see perspective_charts.h).
#include "tables/perspective_charts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <opencv2/core/utility.hpp>

#include "imagecore/interp_kernels.h"
#include "tables/stitch_handles.h"
#include "tables/yuv_planes.h"

namespace {

// The blend zone runs from overlapWidth / 2 + 48 to |s| + overlapWidth / 2 - 48.
constexpr int kBlendMargin = 48;       // columns between the overlap centre and the blend zone
constexpr int kMaxSourceSide = 32767;  // source positions are stored as int16
// Upper limit on the output width computed in InitPerspectiveTrans.
constexpr double kMaxOutputWidth = 1 << 20;

// A source position (floor x, floor y) and its 7-bit fractions. A position
// that is not a number or lies beyond the int16 range saturates, which the
// renderers' range tests take as far outside.
struct SourcePosition {
    int16_t ix, iy;
    uint8_t fx, fy;
};

int16_t saturatedFloor(double v) {
    // Written as a negated comparison so that NaN also lands here: NaN and -40000 both give
    // -32768.
    if (!(v >= -32768.0)) return -32768;
    if (v >= 32767.0) return 32767;
    // floor, not truncation: -0.5 gives -1.
    return static_cast<int16_t>(std::floor(v));
}

uint8_t fraction7(double v) {
    if (!std::isfinite(v)) return 0;
    // The fraction is stored in 1/128 steps: 3.75 gives 96. The cap of 127 covers values just
    // below an integer, where the product can reach 128.
    return static_cast<uint8_t>(std::min(static_cast<int>((v - std::floor(v)) * 128.0), 127));
}

SourcePosition positionOf(double x, double y) {
    return {saturatedFloor(x), saturatedFloor(y), fraction7(x), fraction7(y)};
}

// trunc(v) for a column bound, kept within +-kFarColumn; 0 for a bound that
// is not a number.
constexpr int kFarColumn = 1000000000;
int truncatedColumn(double v) {
    if (std::isnan(v)) return 0;
    // Clamping before the int conversion keeps huge values in range: 3e12 gives 1e9.
    return static_cast<int>(std::min(std::max(v, -static_cast<double>(kFarColumn)), static_cast<double>(kFarColumn)));
}

// The three ranges the renderers of this record tell apart.
enum class SourceArea { kInner, kEdge, kOutside };

SourceArea areaOf(int ix, int iy, int srcW, int srcH) {
    // Inner means at least 2 pixels from every border; for width 640 that is ix from 2 to 637.
    // Edge covers -1 to 640 otherwise, so ix 1 or 640 is edge, and ix 641 or -2 is outside.
    if (iy >= 2 && iy < srcH - 2 && ix >= 2 && ix < srcW - 2) return SourceArea::kInner;
    if (iy < -1 || iy > srcH || ix < -1 || ix > srcW) return SourceArea::kOutside;
    return SourceArea::kEdge;
}

// Outside and edge pixels: black, or the clamped source pixel.
void paintBorderPixel(const YuvPlanes& dst, int x, int row, const YuvPlanes& src, SourceArea area, int ix, int iy) {
    if (area == SourceArea::kOutside) {
        dst.paint(x, row, kBlackY, kBlackChroma, kBlackChroma);
        return;
    }
    // Edge positions are clamped to the nearest source pixel: -1 becomes 0 and W becomes W - 1. No
    // interpolation is used.
    const int cx = std::min(std::max(ix, 0), src.width - 1), cy = std::min(std::max(iy, 0), src.height - 1);
    dst.paintFrom(x, row, src.y[src.lumaAt(cx, cy)], src, cx, cy);
}

// Maps output pixels to source positions: the shifted inverse F, and the
// blend zone over which the identity turns into F.
class ColumnMatrices {
public:
    // Mode 1 reads the nine entries row-major; any other mode reads them column-major, in both the
    // constructor and apply.
    ColumnMatrices(const perspectiveTrans_t& pt, bool blend) : rowMajor_(pt.mode == 1) {
        std::memcpy(f_, pt.Hinv, sizeof f_);
        double s;
        if (rowMajor_) {
            // In row-major mode the update is F times a translation by s along x, so output column
            // x reads F at x + s. s = -f[2] / f[0] cancels the x-translation entry. The other
            // branch cancels the entry at index 2 against f[8] the same way.
            s = -f_[2] / f_[0];
            f_[8] += f_[6] * s;
            f_[5] += f_[3] * s;
        } else {
            s = -f_[2] / f_[8];
            f_[0] += f_[6] * s;
            f_[1] += f_[7] * s;
        }
        // Set to an exact zero so rounding leaves no remainder.
        f_[2] = 0;
        s_ = s;
        overlapWidth_ = GetOverlapWidth(pt.H, pt.srcWidth, pt.srcHeight, pt.mode);
        if (blend) {
            // Example: overlap 200 and s = -900 give start 148 and end 952.
            start_ = truncatedColumn(overlapWidth_ / 2 + kBlendMargin);
            end_ = truncatedColumn(std::fabs(s) + overlapWidth_ / 2 - kBlendMargin);
        }
    }

    double shift() const { return -s_; }
    double overlapWidth() const { return overlapWidth_; }

    // The matrix of output column x.
    void forColumn(int x, double* m) const {
        // start_ is tested first. When end_ <= start_, every x that is not below start_ is also at
        // or above end_, so the interpolation below never divides by zero.
        if (x < start_) {
            const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::memcpy(m, identity, sizeof identity);
            return;
        }
        if (x >= end_) {
            std::memcpy(m, f_, sizeof f_);
            return;
        }
        // t rises from 0 at start_ toward 1 just before end_; with start 148 and end 952, column
        // 550 gets t = 0.5.
        const double t = (static_cast<double>(x) - start_) / (static_cast<double>(end_) - start_);
        m[0] = 1 + (f_[0] - 1) * t;
        m[4] = 1 + (f_[4] - 1) * t;
        m[8] = 1 + (f_[8] - 1) * t;
        // Off-diagonal entries grow from 0 toward F's, and the diagonal from 1 toward F's. Entry 2
        // stays 0, matching f_.
        for (int k : {1, 3, 5, 6, 7}) m[k] = f_[k] * t;
        m[2] = 0;
    }

    // Source position of output pixel (x, y) through m.
    void apply(const double* m, int x, int y, double* sx, double* sy) const {
        if (rowMajor_) {
            // A zero denominator gives an infinite or NaN position, which positionOf saturates to
            // the int16 limits.
            const double d = m[6] * x + m[7] * y + m[8];
            *sx = (m[0] * x + m[1] * y + m[2]) / d;
            *sy = (m[3] * x + m[4] * y + m[5]) / d;
        } else {
            const double d = m[2] * x + m[5] * y + m[8];
            *sx = (m[0] * x + m[3] * y + m[6]) / d;
            *sy = (m[1] * x + m[4] * y + m[7]) / d;
        }
    }

private:
    bool rowMajor_;
    double f_[9];
    double s_ = 0;
    double overlapWidth_ = 0;
    int start_ = -kFarColumn;  // without blend zone every column maps through F
    int end_ = -kFarColumn;
};

// What a coordinate pass renders, besides the tables.
enum class LumaInside { kBicubic, kLeaveAsItIs };

// Chooses between the blended matrices with bicubic luma and plain F with the output's own luma
// kept.
struct CoordinatePass {
    bool blend;
    LumaInside inner;
};

// Index of a pixel's x entry; width 640 and pixel (3, 2) give 2566, with y at 2567.
size_t pairIndex(int x, int y, int width) {
    return (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 2;
}

void renderComputedPixel(const YuvPlanes& dst, const YuvPlanes& src, int x, int y, double sx, double sy,
                         const SourcePosition& p, LumaInside inner) {
    const SourceArea area = areaOf(p.ix, p.iy, src.width, src.height);
    if (area != SourceArea::kInner) {
        paintBorderPixel(dst, x, y, src, area, p.ix, p.iy);
        return;
    }
    // With kLeaveAsItIs, the luma already in the output is written back while the chroma comes
    // from the source.
    uint8_t luma = dst.y[dst.lumaAt(x, y)];
    if (inner == LumaInside::kBicubic) {
        int8_t w[8];
        GetCoeff(w, sx, sy);
        luma = interpPix(src.y, src.strideY, p.ix, p.iy, w);
    }
    dst.paintFrom(x, y, luma, src, p.ix, p.iy);
}

// What every row of a coordinate pass shares.
struct CoordinateRows {
    perspectiveTrans_t* pt;
    const ColumnMatrices& matrices;
    const std::vector<std::array<double, 9>>& columns;
    bool render;
    YuvPlanes dst, src;
    LumaInside inner;

    void run(int y) const {
        for (int x = 0; x < pt->outWidth; ++x) {
            double sx, sy;
            matrices.apply(columns[x].data(), x, y, &sx, &sy);
            const size_t k = pairIndex(x, y, pt->outWidth);
            pt->floatCoordinates[k] = static_cast<float>(sx);
            pt->floatCoordinates[k + 1] = static_cast<float>(sy);
            const SourcePosition p = positionOf(sx, sy);
            // The int16 and fraction tables exist only when InitPerspectiveTrans was given source
            // planes.
            if (pt->coordinates != nullptr) {
                pt->coordinates[k] = p.ix;
                pt->coordinates[k + 1] = p.iy;
                pt->fractions[k] = p.fx;
                pt->fractions[k + 1] = p.fy;
            }
            if (render) renderComputedPixel(dst, src, x, y, sx, sy, p, inner);
        }
    }
};

// Rows a parallel stripe takes at least: a stripe per row costs more in
// hand-overs than it gains in balance.
constexpr int kStripeRows = 32;

// The float table is required. Output planes are optional; when given, they are stored in pt for
// the later Process calls.
bool runCoordinatePass(perspectiveTrans_t* pt, uint8_t** outPlanes, CoordinatePass pass) {
    if (pt == nullptr || pt->floatCoordinates == nullptr || pt->outWidth < 1 || pt->outHeight < 1) return false;
    if (outPlanes != nullptr) {
        pt->outY = outPlanes[0];
        pt->outU = outPlanes[1];
        pt->outV = outPlanes[2];
    }
    const ColumnMatrices matrices(*pt, pass.blend);
    pt->overlapWidth = matrices.overlapWidth();
    // The overlap rows use the overlap width truncated to whole columns.
    GetOverlapHeight(pt->H, pt->srcWidth, pt->srcHeight, truncatedColumn(pt->overlapWidth), pt->mode, pt->overlapRows);
    pt->shift = matrices.shift();
    // Pixels are rendered only when both the output luma plane and the source luma plane are
    // present.
    const bool render = outPlanes != nullptr && outPlanes[0] != nullptr && pt->srcY != nullptr;
    // A column's matrix depends on x alone, so it is computed once and shared by every row.
    std::vector<std::array<double, 9>> columns(static_cast<size_t>(pt->outWidth));
    for (int x = 0; x < pt->outWidth; ++x) matrices.forColumn(x, columns[x].data());
    const CoordinateRows rows{pt,
                              matrices,
                              columns,
                              render,
                              render ? YuvPlanes::i420Block(outPlanes[0], pt->outWidth, pt->outHeight) : YuvPlanes(),
                              render ? YuvPlanes::i420Block(pt->srcY, pt->srcWidth, pt->srcHeight) : YuvPlanes(),
                              pass.inner};
    // Every output pixel (and the chroma of an even one) is written by its
    // own row alone, so the rows run in any order.
    cv::parallel_for_(
        cv::Range(0, pt->outHeight),
        [&rows](const cv::Range& band) {
            for (int y = band.start; y < band.end; ++y) rows.run(y);
        },
        (pt->outHeight + kStripeRows - 1) / kStripeRows);
    return true;
}

// A zeroed table of width x height pairs of T.
template <class T>
T* allocatePairs(int width, int height) {
    return static_cast<T*>(allocateChartTable(chartTableBytes(width, height, 2 * static_cast<int>(sizeof(T)))));
}

template <class T>
void freeTable(T*& table) {
    // The pointer is reset so the table is seen as gone afterwards.
    mem_free(table);
    table = nullptr;
}

}  // namespace

double GetOverlapWidth(const double* H, int srcW, int srcH, int mode) {
    const double w = srcW, h = srcH;
    double X[2];
    // The right edge x = w is sampled at output rows h/3 and 2h/3.
    const double ts[2] = {1.0 / 3.0, 2.0 / 3.0};
    for (int k = 0; k < 2; ++k) {
        const double t = ts[k];
        if (mode == 1) {
            // Solves for the source row y whose mapped row at x = w equals h * t, then maps x
            // there.
            const double y = ((H[8] + H[6] * w) * h * t - H[5] - H[3] * w) / (H[4] - H[7] * h * t);
            X[k] = (H[0] * w + H[1] * y + H[2]) / (H[6] * w + H[7] * y + H[8]);
        } else {
            const double y = ((H[8] + H[2] * w) * h * t - H[7]) / (H[4] - H[5] * h * t);
            X[k] = (H[0] * w + H[3] * y + H[6]) / (H[2] * w + H[5] * y + H[8]);
        }
    }
    // The smaller x minus their spread: 900 and 920 give 880.
    return std::min(X[0], X[1]) - std::fabs(X[0] - X[1]);
}

void GetOverlapHeight(const double* H, int srcW, int srcH, int overlapWidth, int mode, double* out2) {
    const double h = srcH, o = overlapWidth;
    const auto mappedRow = [H](double x, double y) {
        return (H[3] * x + H[4] * y + H[5]) / (H[6] * x + H[7] * y + H[8]);
    };
    // Each bound is taken where the mapped x is 0 or the overlap width. The top keeps the lowest
    // of these rows and 0, the bottom the highest and h, so the range lies inside both.
    const double a = mappedRow(-H[2] / H[0], 0);
    const double b = mappedRow((H[8] * o - H[2]) / (H[0] - H[6] * o), 0);
    out2[0] = std::max({0.0, a, b});
    const double c = mappedRow((H[3] * h - H[2]) / H[0], h);
    const double d = mappedRow((H[7] * h * o + H[8] * o - H[1] * h - H[2]) / (H[0] - H[6] * o), h);
    out2[1] = std::min({h, c, d});
}

bool InitPerspectiveTrans(perspectiveTrans_t* pt, int srcW, int srcH, uint8_t** srcPlanes, const double* H, int mode) {
    if (pt == nullptr || H == nullptr || srcW < 2 || srcH < 2 || srcW > kMaxSourceSide || srcH > kMaxSourceSide)
        return false;
    double inverse[9];
    if (matrix_inverse(H, 3, inverse) != 0) return false;
    // Always computed in mode 1, whatever mode is passed.
    const double width = GetOverlapWidth(H, srcW, srcH, 1) + std::fabs(inverse[2] / inverse[0]) + 0.5;
    // NaN fails this test too.
    if (!(width >= 1 && width <= kMaxOutputWidth)) return false;
    // Rounded up to a multiple of 8: 1003 gives 1008.
    const int outWidth = (static_cast<int>(width) + 7) / 8 * 8;
    float* floats = allocatePairs<float>(outWidth, srcH);
    int16_t* coordinates = srcPlanes != nullptr ? allocatePairs<int16_t>(outWidth, srcH) : nullptr;
    uint8_t* fractions = srcPlanes != nullptr ? allocatePairs<uint8_t>(outWidth, srcH) : nullptr;
    // On any allocation failure every table is freed, and pt is not touched until all have
    // succeeded.
    if (floats == nullptr || (srcPlanes != nullptr && (coordinates == nullptr || fractions == nullptr))) {
        mem_free(floats);
        mem_free(coordinates);
        mem_free(fractions);
        return false;
    }
    pt->srcWidth = srcW;
    pt->srcHeight = srcH;
    pt->srcY = srcPlanes != nullptr ? srcPlanes[0] : nullptr;
    pt->srcU = srcPlanes != nullptr ? srcPlanes[1] : nullptr;
    pt->srcV = srcPlanes != nullptr ? srcPlanes[2] : nullptr;
    std::memcpy(pt->H, H, sizeof pt->H);
    std::memcpy(pt->Hinv, inverse, sizeof pt->Hinv);
    pt->mode = mode;
    pt->outWidth = outWidth;
    // The output keeps the source height.
    pt->outHeight = srcH;
    pt->coordinates = coordinates;
    pt->fractions = fractions;
    pt->floatCoordinates = floats;
    return true;
}

bool CalcXishu_PerspectiveTransform(perspectiveTrans_t* pt, uint8_t** outPlanes) {
    return runCoordinatePass(pt, outPlanes, {true, LumaInside::kBicubic});
}

bool CalcXishu_PerspectiveTransform_simple(perspectiveTrans_t* pt, uint8_t** outPlanes) {
    // Unlike the blended pass, output planes are required here, because inner pixels keep the luma
    // already in them.
    if (outPlanes == nullptr) return false;
    return runCoordinatePass(pt, outPlanes, {false, LumaInside::kLeaveAsItIs});
}

void PerspectiveTransform_Process(perspectiveTrans_t* pt, unsigned) {
    if (pt == nullptr || pt->coordinates == nullptr || pt->fractions == nullptr || pt->srcY == nullptr ||
        pt->srcU == nullptr || pt->srcV == nullptr || pt->outY == nullptr || pt->outU == nullptr || pt->outV == nullptr)
        return;
    const YuvPlanes src = YuvPlanes::packed(pt->srcY, pt->srcU, pt->srcV, pt->srcWidth, pt->srcHeight);
    const YuvPlanes dst = YuvPlanes::packed(pt->outY, pt->outU, pt->outV, pt->outWidth, pt->outHeight);
    for (int y = 0; y < pt->outHeight; ++y) {
        for (int x = 0; x < pt->outWidth; ++x) {
            const size_t k = pairIndex(x, y, pt->outWidth);
            // Uses the int16 positions and fractions stored by an earlier coordinate pass,
            // interpolating bilinearly row by row.
            const int ix = pt->coordinates[k], iy = pt->coordinates[k + 1];
            const SourceArea area = areaOf(ix, iy, src.width, src.height);
            if (area != SourceArea::kInner) {
                paintBorderPixel(dst, x, y, src, area, ix, iy);
                continue;
            }
            const uint8_t luma = interpPix_BiLinear(src.y, src.strideY, static_cast<short>(ix), static_cast<short>(iy),
                                                    pt->fractions[k], pt->fractions[k + 1]);
            dst.paintFrom(x, y, luma, src, ix, iy);
        }
    }
}

void PerspectiveTransform_Process_3To1(perspectiveTrans_t* pt, unsigned) {
    if (pt == nullptr || pt->composedCoordinates == nullptr || pt->composedFractions == nullptr ||
        pt->srcY == nullptr || pt->srcU == nullptr || pt->srcV == nullptr || pt->outY == nullptr ||
        pt->outU == nullptr || pt->outV == nullptr)
        return;
    const YuvPlanes src = YuvPlanes::packed(pt->srcY, pt->srcU, pt->srcV, pt->composedSrcWidth, pt->composedSrcHeight);
    const YuvPlanes dst = YuvPlanes::packed(pt->outY, pt->outU, pt->outV, pt->composedWidth, pt->composedHeight);
    if (!src.usable() || !dst.usable()) return;
    for (int y = 0; y < dst.height; ++y) {
        for (int x = 0; x < dst.width; ++x) {
            const size_t k = pairIndex(x, y, dst.width);
            const int cx = static_cast<int16_t>(pt->composedCoordinates[k]);
            const int cy = static_cast<int16_t>(pt->composedCoordinates[k + 1]);
            // A position whose right or lower neighbour falls outside the source gets the marker
            // colour; for width 640, cx 639 is marked.
            if (cx < 0 || cy < 0 || cx + 1 >= src.width || cy + 1 >= src.height) {
                dst.paint(x, y, kMarkerY, kMarkerChroma, kMarkerChroma);
                continue;
            }
            const uint8_t luma =
                interpPix_BiLinear_16(src.y, src.strideY, static_cast<short>(cx), static_cast<short>(cy),
                                      pt->composedFractions[k], pt->composedFractions[k + 1]);
            dst.paintFrom(x, y, luma, src, cx, cy);
        }
    }
}

void releasePerspectiveTrans(perspectiveTrans_t* pt) {
    if (pt == nullptr) return;
    // All five tables are freed and nulled; the other fields are left as they are.
    freeTable(pt->coordinates);
    freeTable(pt->fractions);
    freeTable(pt->floatCoordinates);
    freeTable(pt->composedCoordinates);
    freeTable(pt->composedFractions);
}

ComposedTable composedTableOf(const perspectiveTrans_t& pt) {
    // The table pointers are copied, not owned, so the result must not outlive
    // releasePerspectiveTrans.
    return {pt.composedSrcWidth, pt.composedSrcHeight,   pt.composedWidth,
            pt.composedHeight,   pt.composedCoordinates, pt.composedFractions};
}

void panoramaGetOutSize(panorama_t* pano, int* w, int* h) {
    if (pano == nullptr) return;
    if (w != nullptr) *w = pano->outWidth;
    if (h != nullptr) *h = pano->outHeight;
}

int* getMatchParams(panorama_t* pano, double* m9, int seams[][2]) {
    if (pano == nullptr || pano->matches == nullptr || pano->trans == nullptr || m9 == nullptr || seams == nullptr)
        return nullptr;
    std::memcpy(m9, pano->matches->matrix, sizeof pano->matches->matrix);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) seams[i][j] = pano->trans->seams[i][j];
    // Null when any input is null; otherwise m9 holds the whole match matrix and seams the two
    // seam pairs.
    return &seams[0][0];
}

void ctrlStitchingNormal(panorama_t* pano, int v) {
    // The value is stored as given.
    if (pano != nullptr) pano->normalStitching = v;
}
