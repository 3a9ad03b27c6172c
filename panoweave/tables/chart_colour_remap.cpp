// Remapping pictures through charts with colour tables (see chart_colour_remap.h).
#include "tables/chart_colour_remap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <opencv2/core/hal/intrin.hpp>

int g_bilinear_chazhi_fangfa = 0;
int YanseNewWay_2Tou_360_biLinear = 0;
unsigned char Global_YanseYS_2Tou_bilinear[kColourTableRows][256] = {};

namespace {

constexpr int kNearest = 0, kBilinear = 1;
constexpr int kPixelBytes = 3;

/* The four weights (out of 225) of each weight byte (x fraction in its
 * high nibble, y fraction in its low one) in the 16-bit lanes of a pair of
 * neighbouring pixels: the left pixel's three channels in lanes 0..2, the
 * right one's in lanes Lane..Lane + 2 (Lane 3 or 4). top holds w00 and w01,
 * bottom w10 and w11. */
template <int Lane>
struct PairWeights {
    cv::v_uint16x8 top, bottom;
};

template <int Lane>
const std::array<PairWeights<Lane>, 256>& pairWeights() {
    static const std::array<PairWeights<Lane>, 256> table = [] {
        std::array<PairWeights<Lane>, 256> t;
        for (int w = 0; w < 256; ++w) {
            const auto xf = static_cast<uint16_t>(w >> 4), yf = static_cast<uint16_t>(w & 15);
            uint16_t top[8] = {}, bottom[8] = {};
            for (int c = 0; c < 3; ++c) {
                top[c] = static_cast<uint16_t>((15 - xf) * (15 - yf));
                top[Lane + c] = static_cast<uint16_t>(xf * (15 - yf));
                bottom[c] = static_cast<uint16_t>((15 - xf) * yf);
                bottom[Lane + c] = static_cast<uint16_t>(xf * yf);
            }
            t[w] = {cv::v_load(top), cv::v_load(bottom)};
        }
        return t;
    }();
    return table;
}

/* The bilinear value of three channels from the top and bottom pixel pairs:
 * each lane's weighted sum stays below 255 x 225 (the weights add up to
 * 225), the right pixel's lanes are turned onto the left one's, and x / 225
 * is (x x 37283) >> 23, exact below 125203. Writes 3 bytes. */
template <int Lane>
void storeBilinear(unsigned char* out, const cv::v_uint16x8& top, const cv::v_uint16x8& bottom,
                   const PairWeights<Lane>& w) {
    cv::v_uint16x8 sum = cv::v_mul_wrap(top, w.top) + cv::v_mul_wrap(bottom, w.bottom);
    sum = sum + cv::v_rotate_right<Lane>(sum);
    const cv::v_uint16x8 quotient = cv::v_mul_hi(sum, cv::v_setall_u16(37283)) >> 7;
    const uint32_t bytes = cv::v_reinterpret_as_u32(cv::v_pack(quotient, quotient)).get0();
    std::memcpy(out, &bytes, kPixelBytes);
}

}  // namespace

int gainTableEntry(int value, float gain) {
    // trunc, clamped; a gain that is not a number gives 0.
    const float g = static_cast<float>(value) * gain;
    return g >= 255.f ? 255 : g > 0.f ? static_cast<int>(g) : 0;
}

namespace {

// table_c[i] from the gains or the global rows, as bytes and in the lanes
// of a pixel pair.
void buildChannelTables(ChannelTables& tables, float g0, float g1, float g2, int selector) {
    const float gains[3] = {g0, g1, g2};
    tables.identity = true;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) {
            const int v = YanseNewWay_2Tou_360_biLinear >= 1
                              ? Global_YanseYS_2Tou_bilinear[(selector != 0 ? 3 : 0) + c][i]
                              : gainTableEntry(i, gains[c]);
            tables.bytes[c][i] = static_cast<unsigned char>(v);
            tables.lanes[c][i] = static_cast<uint64_t>(v) << (16 * c);
            tables.identity = tables.identity && v == i;
        }
}

bool rectInsideChart(const ReldRect& r, int width, int height) {
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && static_cast<int64_t>(r.x) + r.width <= width &&
           static_cast<int64_t>(r.y) + r.height <= height;
}

// A block remap that can run: chart, pictures and rectangles in order.
bool blockUsable(const ChartBlockRemap& b) {
    return b.chart != nullptr && b.chart->entries != nullptr && b.src != nullptr && b.dst != nullptr &&
           b.srcStride > 0 && b.dstStride > 0 && b.dstRect.x >= 0 && b.dstRect.y >= 0 &&
           rectInsideChart(b.chartRect, b.chart->width_out, b.chart->height_out);
}

// Entries whose neighbourhood (span pixels right and down) lies in the
// source picture; negative coordinates fail through the unsigned compare.
struct SourceBounds {
    unsigned maxX, maxY;
    SourceBounds(const _FinalChartXiShuAndZuoBiao_t& chart, int span)
        : maxX(static_cast<unsigned>(std::max(chart.width_origin - 1 - span, -1))),
          maxY(static_cast<unsigned>(std::max(chart.height_origin - 1 - span, -1))) {}
    bool contain(int x, int y) const { return static_cast<unsigned>(x) <= maxX && static_cast<unsigned>(y) <= maxY; }
};

/* Channel access of the remappers: a pixel's three channels, and a pair
 * of neighbouring pixels in the 16-bit lanes of storeBilinear, either as
 * they are (the six bytes widened: lanes 0..5) or each channel through its
 * table (two words of the lane tables: lanes 0..2 and 4..6). */
struct RawChannels {
    static constexpr int kRightLane = 3;
    void pixel(const unsigned char* p, unsigned char* out) const { std::memcpy(out, p, kPixelBytes); }
    cv::v_uint16x8 pair(const unsigned char* p) const {
        uint32_t first;
        uint16_t rest;
        std::memcpy(&first, p, sizeof first);
        std::memcpy(&rest, p + sizeof first, sizeof rest);
        cv::v_uint16x8 low, high;
        cv::v_expand(cv::v_reinterpret_as_u8(cv::v_uint64x2(first | static_cast<uint64_t>(rest) << 32, 0)), low, high);
        return low;
    }
};
struct TableChannels {
    static constexpr int kRightLane = 4;
    const ChannelTables* tables;
    void pixel(const unsigned char* p, unsigned char* out) const {
        for (int c = 0; c < kPixelBytes; ++c) out[c] = tables->bytes[c][p[c]];
    }
    cv::v_uint16x8 pair(const unsigned char* p) const {
        const uint64_t(*lanes)[256] = tables->lanes;
        const uint64_t left = lanes[0][p[0]] | lanes[1][p[1]] | lanes[2][p[2]];
        const uint64_t right = lanes[0][p[3]] | lanes[1][p[4]] | lanes[2][p[5]];
        return cv::v_reinterpret_as_u16(cv::v_uint64x2(left, right));
    }
};

// The row's first entry and destination pixel.
const _Int16_2_uint8* entriesOfRow(const ChartBlockRemap& b, int i) {
    return b.chart->entries + static_cast<size_t>(b.chartRect.y + i) * static_cast<size_t>(b.chart->width_out) +
           static_cast<size_t>(b.chartRect.x);
}
unsigned char* destinationOfRow(const ChartBlockRemap& b, int i) {
    return b.dst + static_cast<size_t>(b.dstRect.y + i) * static_cast<size_t>(b.dstStride) +
           static_cast<size_t>(b.dstRect.x) * kPixelBytes;
}

/* visit(p, weight, out) for each entry of row i of the chart rectangle
 * whose neighbourhood of span pixels right and down lies in the source: p
 * its source pixel, out its destination pixel. */
template <class Visit>
void forEachEntryWithSource(const ChartBlockRemap& b, int i, int span, Visit visit) {
    const SourceBounds bounds(*b.chart, span);
    const _Int16_2_uint8* entry = entriesOfRow(b, i);
    unsigned char* out = destinationOfRow(b, i);
    const unsigned char* const src = b.src;
    const size_t stride = static_cast<size_t>(b.srcStride);
    const int width = b.chartRect.width;
    for (int j = 0; j < width; ++j, out += kPixelBytes) {
        const _Int16_2_uint8 e = entry[j];
        if (bounds.contain(e.x, e.y))
            visit(src + static_cast<size_t>(e.y) * stride + static_cast<size_t>(e.x) * kPixelBytes, e.weight, out);
    }
}

// The lambdas hold their own copy of the channel access, which the
// destination's byte stores cannot alias, so its tables stay in registers.
template <class Channels>
void remapRowNearest(const ChartBlockRemap& b, int i, const Channels& channels) {
    forEachEntryWithSource(b, i, 0,
                           [channels](const unsigned char* p, uint8_t, unsigned char* out) { channels.pixel(p, out); });
}

template <class Channels>
void remapRowBilinear(const ChartBlockRemap& b, int i, const Channels& channels) {
    const auto* weights = pairWeights<Channels::kRightLane>().data();
    const size_t stride = static_cast<size_t>(b.srcStride);
    forEachEntryWithSource(b, i, 1, [channels, weights, stride](const unsigned char* p, uint8_t w, unsigned char* out) {
        storeBilinear(out, channels.pair(p), channels.pair(p + stride), weights[w]);
    });
}

template <class Channels>
void remapRows(const ChartBlockRemap& b, const cv::Range& rows, int mode, const Channels& channels) {
    for (int i = rows.start; i < rows.end; ++i) {
        if (mode == kNearest)
            remapRowNearest(b, i, channels);
        else if (mode == kBilinear)
            remapRowBilinear(b, i, channels);
    }
}

// Rows a parallel stripe takes at least: a stripe per row costs more in
// hand-overs than it gains in balance.
constexpr int kStripeRows = 32;

void runParallel(int rows, const cv::ParallelLoopBody& body) {
    cv::parallel_for_(cv::Range(0, rows), body, (rows + kStripeRows - 1) / kStripeRows);
}

ChartBlockRemap blockOf(_FinalChartXiShuAndZuoBiao_t* chart, const unsigned char* src, int srcStride,
                        ReldRect chartRect, unsigned char* dst, int dstStride, ReldRect dstRect) {
    return {chart, src, srcStride, chartRect, dst, dstStride, dstRect};
}

struct NearestEntry {
    int x, y;
};
NearestEntry entryOf(const _FinalChart_t& chart, size_t k) {
    return {static_cast<int16_t>(chart.entries[2 * k]), static_cast<int16_t>(chart.entries[2 * k + 1])};
}
_Int16_2_uint8 entryOf(const _FinalChartXiShuAndZuoBiao_t& chart, size_t k) { return chart.entries[k]; }

// Channel c at an entry whose pixel is p: the pixel itself, or (bilinear
// entries, when interpolate) its 4-bit interpolation with its neighbours.
int channelAt(const NearestEntry&, const unsigned char* p, size_t, int c, bool) { return p[c]; }
int channelAt(const _Int16_2_uint8& e, const unsigned char* p, size_t stride, int c, bool interpolate) {
    if (!interpolate) return p[c];
    int xf, yf;
    GetIntergerFromByte(&xf, &yf, e.weight);
    const int sum = p[c] * (15 - xf) * (15 - yf) + p[c + kPixelBytes] * xf * (15 - yf) +
                    p[stride + c] * (15 - xf) * yf + p[stride + c + kPixelBytes] * xf * yf;
    return std::min(sum / 225, 255);
}

// What a mean over a chart rectangle adds per channel: the value, or its
// distance to a reference.
struct MeanRequest {
    const unsigned char* src;
    int stride;  // 0: the chart's source width x 3
    bool interpolate;
    const int* reference;  // null: the values themselves
};

/* Per channel the sum over the rectangle's entries inside the chart whose
 * pixel (and, interpolating, its right and lower neighbours) lies in the
 * source picture, divided by every entry of the rectangle; 0 for an empty
 * rectangle. */
template <class Chart>
void storeRectMeans(const Chart* chart, ReldRect r, const MeanRequest& request, int* m0, int* m1, int* m2) {
    int64_t sums[3] = {0, 0, 0};
    const int64_t entries = r.width > 0 && r.height > 0 ? static_cast<int64_t>(r.width) * r.height : 0;
    if (chart != nullptr && chart->entries != nullptr && request.src != nullptr && entries > 0) {
        const size_t stride = request.stride != 0 ? static_cast<size_t>(std::max(request.stride, 0))
                                                  : static_cast<size_t>(std::max(chart->width_origin, 0)) * kPixelBytes;
        const int span = request.interpolate ? 1 : 0;
        const int maxX = chart->width_origin - 1 - span, maxY = chart->height_origin - 1 - span;
        const int row1 = static_cast<int>(std::min<int64_t>(int64_t{r.y} + r.height, chart->height_out));
        const int col1 = static_cast<int>(std::min<int64_t>(int64_t{r.x} + r.width, chart->width_out));
        for (int row = std::max(r.y, 0); row < row1; ++row)
            for (int col = std::max(r.x, 0); col < col1; ++col) {
                const auto e = entryOf(*chart, static_cast<size_t>(row) * static_cast<size_t>(chart->width_out) + col);
                if (e.x < 0 || e.y < 0 || e.x > maxX || e.y > maxY) continue;
                const unsigned char* p =
                    request.src + static_cast<size_t>(e.y) * stride + static_cast<size_t>(e.x) * kPixelBytes;
                for (int c = 0; c < 3; ++c) {
                    const int v = channelAt(e, p, stride, c, request.interpolate);
                    sums[c] += request.reference != nullptr ? std::abs(v - request.reference[c]) : v;
                }
            }
    }
    int* outs[3] = {m0, m1, m2};
    for (int c = 0; c < 3; ++c)
        if (outs[c] != nullptr) *outs[c] = entries > 0 ? static_cast<int>(sums[c] / entries) : 0;
}

template <class Job>
void* runGuarded(void* job, void (*body)(Job*)) {
    try {
        body(static_cast<Job*>(job));
    } catch (...) {
        // A thread job has no result; the destination block keeps what it held.
    }
    return nullptr;
}

}  // namespace

void remapChartJob(_Get_Part_ImgData_bilinear* job) {
    if (job == nullptr) return;
    Get_Part_Img_Multi_bilinear(job->chart, job->src, job->srcStride, job->chartRect, job->dst, job->dstStride,
                                job->dstRect, job->gain0, job->gain1, job->gain2, job->selector);
}

void Get_Part_Img_Invoker_NoColorFast::operator()(const cv::Range& rows) const {
    remapRows(block_, rows, kBilinear, RawChannels());
}

Get_Part_Img_InvokerWithColor::Get_Part_Img_InvokerWithColor(const ChartBlockRemap& block, float g0, float g1, float g2,
                                                             int selector)
    : block_(block), mode_(g_bilinear_chazhi_fangfa) {
    buildChannelTables(tables_, g0, g1, g2, selector);
}

void Get_Part_Img_InvokerWithColor::operator()(const cv::Range& rows) const {
    if (tables_.identity)
        remapRows(block_, rows, mode_, RawChannels());
    else
        remapRows(block_, rows, mode_, TableChannels{&tables_});
}

void Get_Part_Img_Multi_bilinear(_FinalChartXiShuAndZuoBiao_t* chart, unsigned char* src, int srcStride,
                                 ReldRect chartRect, unsigned char* dst, int dstStride, ReldRect dstRect, float g0,
                                 float g1, float g2, int selector) {
    const ChartBlockRemap block = blockOf(chart, src, srcStride, chartRect, dst, dstStride, dstRect);
    if (!blockUsable(block)) return;
    Get_Part_Img_InvokerWithColor(block, g0, g1, g2, selector)(cv::Range(0, chartRect.height));
}

void* ThreadProc_Get_Part_Img_Multi_Bilinear(void* job) { return runGuarded(job, remapChartJob); }

void Get_Part_Img_Multi_bilinear_multiCore_2019(_FinalChartXiShuAndZuoBiao_t* chart, unsigned char* src, int srcStride,
                                                ReldRect chartRect, unsigned char* dst, int dstStride, ReldRect dstRect,
                                                float g0, float g1, float g2, int selector, int) {
    const ChartBlockRemap block = blockOf(chart, src, srcStride, chartRect, dst, dstStride, dstRect);
    if (!blockUsable(block)) return;
    if (YanseNewWay_2Tou_360_biLinear == 0 && g_bilinear_chazhi_fangfa == kBilinear && IsCloseONE(g0) &&
        IsCloseONE(g1) && IsCloseONE(g2))
        runParallel(chartRect.height, Get_Part_Img_Invoker_NoColorFast(block));
    else
        runParallel(chartRect.height, Get_Part_Img_InvokerWithColor(block, g0, g1, g2, selector));
}

void Get_Part_Img_BiLinear_OnlyCordinataMapNoColorChange(_FinalChartXiShuAndZuoBiao_t* chart, unsigned char* src,
                                                         int srcStride, ReldRect chartRect, unsigned char* dst,
                                                         int dstStride, ReldRect dstRect) {
    const ChartBlockRemap block = blockOf(chart, src, srcStride, chartRect, dst, dstStride, dstRect);
    if (!blockUsable(block)) return;
    Get_Part_Img_Invoker_NoColorFast{block}(cv::Range(0, chartRect.height));
}

void CopyRGB_universal(_Get_Part_ImgData_bilinear* job) {
    if (job == nullptr || job->src == nullptr || job->dst == nullptr) return;
    const ReldRect& from = job->chartRect;
    const ReldRect& to = job->dstRect;
    if (from.x < 0 || from.y < 0 || from.width <= 0 || from.height <= 0 || to.x < 0 || to.y < 0) return;
    const size_t rowBytes = static_cast<size_t>(from.width) * kPixelBytes;
    for (int i = 0; i < from.height; ++i)
        std::memcpy(job->dst + static_cast<size_t>(to.y + i) * static_cast<size_t>(job->dstStride) +
                        static_cast<size_t>(to.x) * kPixelBytes,
                    job->src + static_cast<size_t>(from.y + i) * static_cast<size_t>(job->srcStride) +
                        static_cast<size_t>(from.x) * kPixelBytes,
                    rowBytes);
}

void* ThreadProc_copy_Part_Img__Bilinear(void* job) { return runGuarded(job, CopyRGB_universal); }

void Get_RGB_mean(const _FinalChartXiShuAndZuoBiao_t* chart, const unsigned char* src, ReldRect r, int* m0, int* m1,
                  int* m2, int stride) {
    storeRectMeans(chart, r, {src, stride, false, nullptr}, m0, m1, m2);
}

void Get_RGB_mean(const _FinalChart_t* chart, const unsigned char* src, ReldRect r, int* m0, int* m1, int* m2,
                  int stride) {
    storeRectMeans(chart, r, {src, stride, false, nullptr}, m0, m1, m2);
}

void Get_RGB_mean_releative(const _FinalChartXiShuAndZuoBiao_t* chart, const unsigned char* src, ReldRect r, int* d0,
                            int* d1, int* d2, int stride, const int* ref3) {
    storeRectMeans(chart, r, {ref3 != nullptr ? src : nullptr, stride, true, ref3}, d0, d1, d2);
}

void Get_RGB_mean_releative(const _FinalChart_t* chart, const unsigned char* src, ReldRect r, int* d0, int* d1, int* d2,
                            int stride, const int* ref3) {
    storeRectMeans(chart, r, {ref3 != nullptr ? src : nullptr, stride, false, ref3}, d0, d1, d2);
}

namespace {

// A table value computed in float: truncated and clamped into [0, 255].
unsigned char toneValue(float v) {
    if (!(v > 0.f)) return 0;
    return static_cast<unsigned char>(v >= 255.f ? 255 : static_cast<int>(v));
}

}  // namespace

void refine_LUT_2Duan(unsigned char* lut, int n, int) {
    if (lut == nullptr || n < 2 || n > 256) return;
    const int s = 256 - n;
    const float base = lut[s];
    for (int i = s; i < 256; ++i)
        lut[i] = toneValue(static_cast<float>(i - s) / static_cast<float>(n - 1) * (255.f - base) + base);
}

void refine_LUT_3Duan(unsigned char* lut, int a, int b, int) {
    if (lut == nullptr) return;
    const int64_t s = 256 - (int64_t{a} + b), e = 256 - int64_t{b};
    if (!(s >= 0 && s < e && e < 255)) return;
    const float base = lut[s];
    for (int64_t i = e; i < 256; ++i) lut[i] = static_cast<unsigned char>(i);
    for (int64_t i = s; i <= e; ++i)
        lut[i] =
            toneValue(static_cast<float>(i - s) / static_cast<float>(e - s) * (static_cast<float>(e) - base) + base);
}

void remap_reld(IplImage* src, IplImage* dst, CvMat* mapX, CvMat* mapY) {
    const auto isPicture = [](const IplImage* im) {
        return im != nullptr && im->imageData != nullptr && im->depth == IPL_DEPTH_8U && im->nChannels == 3 &&
               im->width > 0 && im->height > 0;
    };
    const auto isMap = [dst](const CvMat* m) {
        return m != nullptr && m->data.ptr != nullptr && CV_MAT_TYPE(m->type) == CV_32FC1 && m->rows >= dst->height &&
               m->cols >= dst->width;
    };
    if (!isPicture(src) || !isPicture(dst) || !isMap(mapX) || !isMap(mapY)) return;
    for (int row = 0; row < dst->height; ++row) {
        const auto* xs = reinterpret_cast<const float*>(mapX->data.ptr + static_cast<size_t>(row) * mapX->step);
        const auto* ys = reinterpret_cast<const float*>(mapY->data.ptr + static_cast<size_t>(row) * mapY->step);
        char* out = dst->imageData + static_cast<size_t>(row) * dst->widthStep;
        for (int col = 0; col < dst->width; ++col) {
            // trunc of a position in [0, size) lies inside; a NaN does not.
            if (!(xs[col] > -1.f && xs[col] < src->width && ys[col] > -1.f && ys[col] < src->height)) continue;
            const int x = static_cast<int>(xs[col]), y = static_cast<int>(ys[col]);
            std::memcpy(out + static_cast<size_t>(col) * kPixelBytes,
                        src->imageData + static_cast<size_t>(y) * src->widthStep + static_cast<size_t>(x) * kPixelBytes,
                        kPixelBytes);
        }
    }
}

_limit_op_jiasu_ele::_limit_op_jiasu_ele()
    : imgA(nullptr),
      imgB(nullptr),
      flowPara{0, 0, 0, 0, 0},
      pDst(nullptr),
      dstStride(0),
      dstRect{0, 0, 0, 0},
      memSlot(0),
      result(),
      flowMode(0),
      flowFolder(nullptr) {}

_limit_op_jiasu_ele::~_limit_op_jiasu_ele() { result.release(); }
