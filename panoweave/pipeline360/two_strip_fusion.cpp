/* Two-strip linear fusion of a seam band and its helpers
 * (pipeline360_api.h, two_strip_fusion.h).
 *
 * Fixed point: a bilinear sample is the sum of four table-mapped
 * neighbours weighted by 4-bit fractions, 0 .. 255 x 225; blend weights
 * run from 0 (all A) to 128 (all B) along the band. */
#include "pipeline360/two_strip_fusion.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "pipeline360/worker_failures.h"
#include "tables/chart_colour_remap.h"

_RH_Data_struct_bilinear g_RH_data_struct[kSeamFlowSlots] = {};
int SHUIPINGOPFUSIONdebug = 0;

namespace {

constexpr int kWeightOne = 128;    // blend weight of side B alone
constexpr int kFractionOne = 15;   // 4-bit chart fractions
constexpr int kBilinearOne = 225;  // 15 x 15, the weight sum of a bilinear sample
constexpr int kFadeLimit = 60;     // V3 end bands fade only within this many levels
constexpr int kBlendOne = kWeightOne * kBilinearOne;

using ChannelTable = std::array<unsigned char, 256>;
using SideTables = std::array<ChannelTable, 3>;

SideTables tablesFromGains(const float (&gains)[3]) {
    SideTables tables;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) tables[c][v] = static_cast<unsigned char>(gainTableEntry(v, gains[c]));
    return tables;
}

SideTables tablesFromSharedRows(int firstRow) {
    SideTables tables;
    for (int c = 0; c < 3; ++c)
        std::copy(std::begin(Global_YanseYS_2Tou_bilinear[firstRow + c]),
                  std::end(Global_YanseYS_2Tou_bilinear[firstRow + c]), tables[c].begin());
    return tables;
}

struct SeamTables {
    SideTables a;
    SideTables b;
};

/* Colour way 0: each side's tables from its gains. Otherwise the shared
 * rows: lens 0 on side A takes rows 0-2 for A and 3-5 for B, any other lens
 * the other way round. */
SeamTables seamTables(const float (&gainsA)[3], const float (&gainsB)[3], int lensA) {
    if (YanseNewWay_2Tou_360_biLinear == 0) return {tablesFromGains(gainsA), tablesFromGains(gainsB)};
    const int rowsOfA = lensA == 0 ? 0 : 3;
    return {tablesFromSharedRows(rowsOfA), tablesFromSharedRows(3 - rowsOfA)};
}

// The four source neighbours of a chart entry, the right and lower ones
// clamped to the picture's last column and row.
struct SourcePixel {
    const unsigned char* at;
    ptrdiff_t right;
    ptrdiff_t down;
    int weights[4];  // of the pixel, its right, lower and lower right neighbours
};

// One chart row of a band side with what its samples need, held by value
// so that the output's byte stores cannot make the compiler reload it.
struct SideRow {
    const _Int16_2_uint8* entries;  // the rectangle's first entry in the row
    const unsigned char* picture;
    int stride;
    int sourceWidth;
    int sourceHeight;

    // The entry at column x of the rectangle, when it has a source.
    bool source(int x, SourcePixel* pixel) const {
        const _Int16_2_uint8& e = entries[x];
        if (e.x < 0 || e.y < 0 || e.x >= sourceWidth || e.y >= sourceHeight) return false;
        pixel->at = picture + static_cast<ptrdiff_t>(e.y) * stride + static_cast<ptrdiff_t>(e.x) * 3;
        pixel->right = e.x + 1 < sourceWidth ? 3 : 0;
        pixel->down = e.y + 1 < sourceHeight ? stride : 0;
        const int fx = e.weight >> 4, fy = e.weight & 0x0F, gx = kFractionOne - fx, gy = kFractionOne - fy;
        pixel->weights[0] = gx * gy;
        pixel->weights[1] = fx * gy;
        pixel->weights[2] = gx * fy;
        pixel->weights[3] = fx * fy;
        return true;
    }
};

// One side of a band: its chart, picture and rectangle, its tables.
struct BandSide {
    const _FinalChartXiShuAndZuoBiao_t* chart;
    const unsigned char* picture;
    int stride;
    ReldRect rect;
    const SideTables* tables;

    SideRow row(int y) const {
        const size_t first =
            static_cast<size_t>(rect.y + y) * static_cast<size_t>(chart->width_out) + static_cast<size_t>(rect.x);
        return {chart->entries + first, picture, stride, chart->width_origin, chart->height_origin};
    }
    int nearest(const SourcePixel& p, int c) const { return (*tables)[c][p.at[c]]; }
    // 0 .. 255 x 225: every neighbour through the table, then weighted.
    int bilinearSum(const SourcePixel& p, int c) const {
        const ChannelTable& t = (*tables)[c];
        return t[p.at[c]] * p.weights[0] + t[p.at[c + p.right]] * p.weights[1] + t[p.at[c + p.down]] * p.weights[2] +
               t[p.at[c + p.down + p.right]] * p.weights[3];
    }
    // The nearest sample of the row's entry at x, black without a source.
    std::array<int, 3> reference(int y, int x) const {
        SourcePixel p;
        if (!row(y).source(x, &p)) return {0, 0, 0};
        return {nearest(p, 0), nearest(p, 1), nearest(p, 2)};
    }
};

enum class BandPart { kLeft, kMiddle, kRight };

// What one output channel of a band is made of.
struct ChannelInputs {
    BandPart part;
    int channel;
    const SourcePixel& a;  // valid in the left and middle parts
    const SourcePixel& b;  // valid in the middle and right parts
    int referenceA;        // A's last column, for the right part
    int referenceB;        // B's first column, for the left part
    int weight;            // 0 .. 128
};

struct LinearBand {
    BandSide a;
    BandSide b;
    unsigned char* out;
    int outStride;
    ReldRect outRect;
    int width;   // W, the columns of rectangle A
    int height;  // rectangle A's rows
    int margin;  // e

    unsigned char* outPixel(int y, int x) const {
        return out + static_cast<ptrdiff_t>(outRect.y + y) * outStride + static_cast<ptrdiff_t>(outRect.x + x) * 3;
    }
};

/* The rectangles of both sides lie in their charts (B over W columns from
 * its first column), pictures and output are given, 0 <= e <= W. */
bool bandUsable(const LinearBand& band) {
    if (band.a.chart == nullptr || band.b.chart == nullptr || band.a.chart->entries == nullptr ||
        band.b.chart->entries == nullptr || band.a.picture == nullptr || band.b.picture == nullptr ||
        band.out == nullptr)
        return false;
    if (band.width < 1 || band.height < 1 || band.margin < 0 || band.margin > band.width) return false;
    const auto inChart = [](ReldRect r, const _FinalChartXiShuAndZuoBiao_t* chart) {
        _FinalChart_t head{chart->width_origin, chart->height_origin, chart->width_out, chart->height_out, nullptr};
        return PanDuanReld_RectIsInChart(&r, &head, 0, 0);
    };
    const ReldRect rectB{band.b.rect.y, band.b.rect.x, band.width, band.height};
    return inChart(band.a.rect, band.a.chart) && inChart(rectB, band.b.chart);
}

// The nearest samples of a band row that the end parts fade toward.
struct RowReferences {
    std::array<int, 3> a;  // A's last column
    std::array<int, 3> b;  // B's first column
};

/* Runs blend over every output channel of columns [from, to) of row y,
 * all in one part of the band, whose sides have a source: the left part
 * needs A, the right part B, the middle both. */
template <BandPart Part, class Blend>
void fuseColumns(const LinearBand& band, int y, int from, int to, const RowReferences& references,
                 const unsigned char* ramp, Blend blend) {
    constexpr bool needA = Part != BandPart::kRight, needB = Part != BandPart::kLeft;
    const SideRow rowA = band.a.row(y), rowB = band.b.row(y);
    const int margin = band.margin;
    unsigned char* pixel = band.outPixel(y, from);
    for (int x = from; x < to; ++x, pixel += 3) {
        SourcePixel a{}, b{};
        if (needA && !rowA.source(x, &a)) continue;
        if (needB && !rowB.source(x - margin, &b)) continue;
        for (int c = 0; c < 3; ++c)
            pixel[c] = static_cast<unsigned char>(
                blend(ChannelInputs{Part, c, a, b, references.a[c], references.b[c], ramp[x]}));
    }
}

// Every row of the band, part by part: the left part's e columns, the
// middle up to column W, the right part's e columns.
template <class Blend>
void fuseBand(const LinearBand& band, Blend blend) {
    const int columns = band.width + band.margin;
    std::vector<unsigned char> ramp(static_cast<size_t>(columns));
    CalcLinearXiShu(columns, ramp.data());
    for (int y = 0; y < band.height; ++y) {
        const RowReferences references{band.a.reference(y, band.width - 1), band.b.reference(y, 0)};
        fuseColumns<BandPart::kLeft>(band, y, 0, band.margin, references, ramp.data(), blend);
        fuseColumns<BandPart::kMiddle>(band, y, band.margin, band.width, references, ramp.data(), blend);
        fuseColumns<BandPart::kRight>(band, y, band.width, columns, references, ramp.data(), blend);
    }
}

int mix(int from, int to, int weight) { return (from * (kWeightOne - weight) + to * weight) >> 7; }

// V2: each side rounded to a level, then mixed; the end bands always fade.
int blendV2(const LinearBand& band, const ChannelInputs& in) {
    const int c = in.channel;
    switch (in.part) {
        case BandPart::kLeft:
            return std::min(255, mix(band.a.bilinearSum(in.a, c) / kBilinearOne, in.referenceB, in.weight));
        case BandPart::kRight:
            return std::min(255, mix(in.referenceA, band.b.bilinearSum(in.b, c) / kBilinearOne, in.weight));
        case BandPart::kMiddle:
            break;
    }
    return std::min(
        255, mix(band.a.bilinearSum(in.a, c) / kBilinearOne, band.b.bilinearSum(in.b, c) / kBilinearOne, in.weight));
}

// V3: one rounding in the middle; an end band keeps its own sample where
// it lies more than 60 levels from the reference.
int blendV3(const LinearBand& band, const ChannelInputs& in, bool bilinear) {
    const int c = in.channel;
    const auto sum = [&](const BandSide& side, const SourcePixel& p) {
        return bilinear ? side.bilinearSum(p, c) : kBilinearOne * side.nearest(p, c);
    };
    const auto fadeable = [](int v, int reference) { return std::abs(v - reference) <= kFadeLimit; };
    switch (in.part) {
        case BandPart::kLeft: {
            const int v = sum(band.a, in.a) / kBilinearOne;
            return fadeable(v, in.referenceB) ? mix(v, in.referenceB, in.weight) : v;
        }
        case BandPart::kRight: {
            const int v = sum(band.b, in.b) / kBilinearOne;
            return fadeable(v, in.referenceA) ? mix(in.referenceA, v, in.weight) : v;
        }
        case BandPart::kMiddle:
            break;
    }
    return (sum(band.a, in.a) * (kWeightOne - in.weight) + sum(band.b, in.b) * in.weight) / kBlendOne;
}

LinearBand linearBand(const SeamBandRequest& r, const SeamTables& tables) {
    return {{r.chartA, r.pictureA, r.strideA, r.rectA, &tables.a},
            {r.chartB, r.pictureB, r.strideB, r.rectB, &tables.b},
            r.out,
            r.outStride,
            r.outRect,
            r.rectA.width,
            r.rectA.height,
            r.margin};
}

template <class Blend>
void fuseLinear(const SeamBandRequest& r, Blend blend) {
    const SeamTables tables = seamTables(r.gainsA, r.gainsB, r.lensA);
    const LinearBand band = linearBand(r, tables);
    if (!bandUsable(band)) return;
    fuseBand(band, [&](const ChannelInputs& in) { return blend(band, in); });
}

void fuseLinearV3(const SeamBandRequest& r, int samplingMode) {
    const bool bilinear = samplingMode != 0;
    fuseLinear(r, [bilinear](const LinearBand& band, const ChannelInputs& in) { return blendV3(band, in, bilinear); });
}

// Row y of one side's strip, W bilinear samples, black without a source.
void sampleSideRow(const BandSide& side, int y, int width, unsigned char* row) {
    const SideRow entries = side.row(y);
    for (int x = 0; x < width; ++x, row += 3) {
        SourcePixel p;
        if (!entries.source(x, &p)) {
            row[0] = row[1] = row[2] = 0;
            continue;
        }
        for (int c = 0; c < 3; ++c) row[c] = static_cast<unsigned char>(side.bilinearSum(p, c) / kBilinearOne);
    }
}

// Floor of v / 128 for negative v as well.
int64_t floorShift7(int64_t v) { return v >= 0 ? v >> 7 : -((-v + 127) >> 7); }

bool nearestSource(const _FinalChart_t& chart, int row, int column, int* x, int* y) {
    const size_t k =
        (static_cast<size_t>(row) * static_cast<size_t>(chart.width_out) + static_cast<size_t>(column)) * 2;
    *x = static_cast<int16_t>(chart.entries[k]);
    *y = static_cast<int16_t>(chart.entries[k + 1]);
    return *x >= 0 && *y >= 0 && *x < chart.width_origin && *y < chart.height_origin;
}

const unsigned char* packedPixel(const _FinalChart_t& chart, const unsigned char* picture, int x, int y) {
    return picture + (static_cast<ptrdiff_t>(y) * chart.width_origin + x) * 3;
}

}  // namespace

SeamBandRequest seamBandRequestOf(const _RH_Data_struct_bilinear& r) {
    return {r.chartA,
            r.pictureA,
            r.strideA,
            r.rectA,
            r.chartB,
            r.pictureB,
            r.strideB,
            r.rectB,
            r.output,
            r.outputStride,
            r.outputRect,
            {r.gainA0, r.gainA1, r.gainA2},
            {r.gainB0, r.gainB1, r.gainB2},
            r.lensA,
            r.margin};
}

bool sampleSeamSides(const SeamBandRequest& request, unsigned char* left, unsigned char* right) {
    if (left == nullptr || right == nullptr) return false;
    const SeamTables tables = seamTables(request.gainsA, request.gainsB, request.lensA);
    const LinearBand band = linearBand(request, tables);
    if (!bandUsable(band)) return false;
    // Side B's strip runs over the same W columns from its first column.
    const size_t rowBytes = static_cast<size_t>(band.width) * 3;
    for (int y = 0; y < band.height; ++y) {
        sampleSideRow(band.a, y, band.width, left + static_cast<size_t>(y) * rowBytes);
        sampleSideRow(band.b, y, band.width, right + static_cast<size_t>(y) * rowBytes);
    }
    return true;
}

void Fusion_with_TwoRect_Multi_Linear_biliner_V3(_FinalChartXiShuAndZuoBiao_t* chartA, unsigned char* pictureA,
                                                 int strideA, ReldRect rectA, _FinalChartXiShuAndZuoBiao_t* chartB,
                                                 unsigned char* pictureB, int strideB, ReldRect rectB,
                                                 unsigned char* out, int outStride, ReldRect outRect, float gainA0,
                                                 float gainA1, float gainA2, float gainB0, float gainB1, float gainB2,
                                                 int lensA, int lensB, int margin, int samplingMode) {
    guardedVoid([&] {
        fuseLinearV3({chartA,
                      pictureA,
                      strideA,
                      rectA,
                      chartB,
                      pictureB,
                      strideB,
                      rectB,
                      out,
                      outStride,
                      outRect,
                      {gainA0, gainA1, gainA2},
                      {gainB0, gainB1, gainB2},
                      lensA,
                      margin},
                     samplingMode);
    });
}

void Fusion_with_TwoRect_Multi_Linear_biliner_V2(_FinalChartXiShuAndZuoBiao_t* chartA, unsigned char* pictureA,
                                                 int strideA, ReldRect rectA, _FinalChartXiShuAndZuoBiao_t* chartB,
                                                 unsigned char* pictureB, int strideB, ReldRect rectB,
                                                 unsigned char* out, int outStride, ReldRect outRect, float gainA0,
                                                 float gainA1, float gainA2, float gainB0, float gainB1, float gainB2,
                                                 int lensA, int lensB, int margin) {
    guardedVoid([&] {
        fuseLinear({chartA,
                    pictureA,
                    strideA,
                    rectA,
                    chartB,
                    pictureB,
                    strideB,
                    rectB,
                    out,
                    outStride,
                    outRect,
                    {gainA0, gainA1, gainA2},
                    {gainB0, gainB1, gainB2},
                    lensA,
                    margin},
                   [](const LinearBand& band, const ChannelInputs& in) { return blendV2(band, in); });
    });
}

void Fusion_with_TwoRect(_FinalChart_t* chartA, unsigned char* pictureA, ReldRect rectA, _FinalChart_t* chartB,
                         unsigned char* pictureB, ReldRect rectB, unsigned char* out, int outStride, ReldRect outRect,
                         int offsetA0, int offsetA1, int offsetA2, int offsetB0, int offsetB1, int offsetB2,
                         unsigned char* weights) {
    if (chartA == nullptr || chartB == nullptr || chartA->entries == nullptr || chartB->entries == nullptr ||
        pictureA == nullptr || pictureB == nullptr || out == nullptr || weights == nullptr)
        return;
    ReldRect rectBOverA{rectB.y, rectB.x, rectA.width, rectA.height};
    if (!PanDuanReld_RectIsInChart(&rectA, chartA, 0, 0) || !PanDuanReld_RectIsInChart(&rectBOverA, chartB, 0, 0))
        return;
    const int64_t offsetA[3] = {offsetA0, offsetA1, offsetA2}, offsetB[3] = {offsetB0, offsetB1, offsetB2};
    for (int y = 0; y < rectA.height; ++y)
        for (int x = 0; x < rectA.width; ++x) {
            int xa, ya, xb, yb;
            if (!nearestSource(*chartA, rectA.y + y, rectA.x + x, &xa, &ya) ||
                !nearestSource(*chartB, rectB.y + y, rectB.x + x, &xb, &yb))
                continue;
            const unsigned char* pa = packedPixel(*chartA, pictureA, xa, ya);
            const unsigned char* pb = packedPixel(*chartB, pictureB, xb, yb);
            unsigned char* po =
                out + static_cast<ptrdiff_t>(outRect.y + y) * outStride + static_cast<ptrdiff_t>(outRect.x + x) * 3;
            const int64_t w = weights[x];
            for (int c = 0; c < 3; ++c) {
                const int64_t v = floorShift7((pa[c] - offsetA[c]) * (kWeightOne - w) + (pb[c] - offsetB[c]) * w + 224);
                po[c] = static_cast<unsigned char>(std::clamp<int64_t>(v, 0, 255));
            }
        }
}

void FenZhuang_Fusion_with_TwoRect_Multi_Linear_biliner_V3(_RH_Data_struct_bilinear* r) {
    if (r == nullptr) return;
    Fusion_with_TwoRect_Multi_Linear_biliner_V3(r->chartA, r->pictureA, r->strideA, r->rectA, r->chartB, r->pictureB,
                                                r->strideB, r->rectB, r->output, r->outputStride, r->outputRect,
                                                r->gainA0, r->gainA1, r->gainA2, r->gainB0, r->gainB1, r->gainB2,
                                                r->lensA, r->lensB, r->margin, r->samplingMode);
}

void fuseSeamLinearly(_RH_Data_struct_bilinear* r) {
    if (r == nullptr) return;
    throwIfWorkerMeantToFail(r->flowSlot);
    fuseLinearV3(seamBandRequestOf(*r), r->samplingMode);
}

void* ThreadProc_RH_Part_Img_Multi_Bilinear(void* record) {
    guardedVoid(
        [&] { FenZhuang_Fusion_with_TwoRect_Multi_Linear_biliner_V3(static_cast<_RH_Data_struct_bilinear*>(record)); });
    return nullptr;
}

void YS_a_Image(unsigned char* picture, int stride, int width, int height, float gain0, float gain1, float gain2) {
    if (YanseNewWay_2Tou_360_biLinear != 0 || picture == nullptr || width < 1 || height < 1) return;
    const SideTables tables = tablesFromGains({gain0, gain1, gain2});
    for (int y = 0; y < height; ++y) {
        unsigned char* p = picture + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x, p += 3)
            for (int c = 0; c < 3; ++c) p[c] = tables[c][p[c]];
    }
}

void YS_a_ImageMultiCore2019(unsigned char*, int, int, int, float, float, float, int) {}

bool PanDuanReld_RectIsInChart(ReldRect* r, _FinalChart_t* chart, int width, int height) {
    if (r == nullptr) return false;
    const int64_t columns = chart != nullptr ? chart->width_out : width;
    const int64_t rows = chart != nullptr ? chart->height_out : height;
    const int64_t lastColumn = static_cast<int64_t>(r->x) + r->width - 1;
    const int64_t lastRow = static_cast<int64_t>(r->y) + r->height - 1;
    return r->x >= 0 && r->y >= 0 && lastRow <= rows - 1 && lastColumn <= columns - 1;
}

void Set_SHUIPINGOPFUSIONdebug(int v) { SHUIPINGOPFUSIONdebug = v; }
