/* The fisheye-correction handle: one bilinear chart, cropped to the span of
 * columns around its middle that maps to source pixels, flattens single
 * fisheye pictures (pipeline360_api.h). */
#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "pipeline360/export_guard.h"
#include "pipeline360/pipeline360_api.h"
#include "tables/chart_files.h"
#include "tables/chart_records.h"

namespace {

constexpr int kChartIndex = 0;
constexpr int kMinimumSpan = 80;  // columns a usable span must exceed
constexpr int kFractionSteps = 15;
constexpr int kWeightScale = kFractionSteps * kFractionSteps;

// Columns [first, first + width) of every row of the chart.
struct ColumnSpan {
    int first = 0;
    int width = 0;
};

bool hasSourcePair(const _FinalChartXiShuAndZuoBiao_t& chart, int row, int column) {
    const _Int16_2_uint8* entries = chart.entries + static_cast<size_t>(row) * chart.width_out;
    return entries[column].x >= 0 && entries[column + 1].x >= 0;
}

/* The span centred on the chart's middle column between the first column
 * from the left and the first from the right (above the middle) where an
 * entry and its right neighbour have a source on the middle row; width 0
 * when there is none wider than 80 columns. */
ColumnSpan usableSpan(const _FinalChartXiShuAndZuoBiao_t& chart) {
    const int w = chart.width_out, middleRow = chart.height_out / 2, middle = w / 2;
    int left = -1, right = -1;
    for (int c = 0; c < middle && left < 0; ++c)
        if (hasSourcePair(chart, middleRow, c)) left = c;
    for (int c = w - 2; c > middle && right < 0; --c)
        if (hasSourcePair(chart, middleRow, c)) right = c;
    if (left < 0 || right <= left + kMinimumSpan) return {};
    const int half = std::min(middle - left, right - middle);
    const int width = (2 * half) / 4 * 4;
    return {middle - width / 2, width};
}

// The span's columns of every row, in a new table; null without memory.
_Int16_2_uint8* cropColumns(const _FinalChartXiShuAndZuoBiao_t& chart, ColumnSpan span) {
    const uint64_t bytes = chartTableBytes(span.width, chart.height_out, kBilinearEntryBytes);
    auto* cropped = static_cast<_Int16_2_uint8*>(allocateChartTable(bytes));
    if (cropped == nullptr) return nullptr;
    for (int row = 0; row < chart.height_out; ++row)
        std::memcpy(cropped + static_cast<size_t>(row) * span.width,
                    chart.entries + static_cast<size_t>(row) * chart.width_out + span.first,
                    static_cast<size_t>(span.width) * kBilinearEntryBytes);
    return cropped;
}

void clearRecord(_FisheyeCorrect* fc, _FinalChartXiShuAndZuoBiao_t* chart) {
    std::memset(fc, 0, sizeof *fc);
    fc->pChart = chart;
}

int openHandle(_FisheyeCorrect* fc, const char* folder) {
    CloseFCHandle_rr(fc);
    auto* chart = static_cast<_FinalChartXiShuAndZuoBiao_t*>(std::calloc(1, sizeof(_FinalChartXiShuAndZuoBiao_t)));
    if (chart == nullptr) return PARVEX_INTERNAL;
    clearRecord(fc, chart);
    _FinalChartXiShuAndZuoBiao_t read{};
    const int code = read_pfinalChart(&read, folder, kChartIndex, 1);
    if (code != 0) {
        FreefinalChart(&read, 1);
        return code;
    }
    const ColumnSpan span = usableSpan(read);
    if (span.width == 0) {
        FreefinalChart(&read, 1);
        return kFisheyeChartWithoutSpan;
    }
    _Int16_2_uint8* cropped = cropColumns(read, span);
    const _FinalChartXiShuAndZuoBiao_t head = read;
    FreefinalChart(&read, 1);
    if (cropped == nullptr) return PARVEX_INTERNAL;
    *chart = {head.width_origin, head.height_origin, span.width, head.height_out, cropped};
    fc->srcWidth = head.width_origin;
    fc->srcHeight = head.height_origin;
    fc->outWidth = span.width;
    fc->outHeight = head.height_out;
    return 0;
}

// Source and destination of one correction, checked before any pixel is touched.
struct CorrectionPictures {
    const unsigned char* src;
    size_t srcStride;
    unsigned char* dst;
    size_t dstStride;
};

/* One output row: each entry with a source inside the picture samples its
 * 2 x 2 neighbourhood, the right and lower neighbours clamped to the last
 * column and row. */
void correctRow(const _FinalChartXiShuAndZuoBiao_t& chart, const CorrectionPictures& p, int row) {
    const _Int16_2_uint8* entries = chart.entries + static_cast<size_t>(row) * chart.width_out;
    unsigned char* out = p.dst + row * p.dstStride;
    const int lastColumn = chart.width_origin - 1, lastRow = chart.height_origin - 1;
    for (int c = 0; c < chart.width_out; ++c) {
        const _Int16_2_uint8 e = entries[c];
        if (e.x < 0 || e.x > lastColumn || e.y < 0 || e.y > lastRow) continue;
        int fx, fy;
        GetIntergerFromByte(&fx, &fy, e.weight);
        const unsigned char* row0 = p.src + e.y * p.srcStride;
        const unsigned char* row1 = p.src + std::min<int>(e.y + 1, lastRow) * p.srcStride;
        const size_t x0 = static_cast<size_t>(e.x) * 3,
                     x1 = static_cast<size_t>(std::min<int>(e.x + 1, lastColumn)) * 3;
        const int w00 = (kFractionSteps - fx) * (kFractionSteps - fy), w01 = fx * (kFractionSteps - fy);
        const int w10 = (kFractionSteps - fx) * fy, w11 = fx * fy;
        for (int ch = 0; ch < 3; ++ch)
            out[3 * c + ch] = static_cast<unsigned char>(
                (row0[x0 + ch] * w00 + row0[x1 + ch] * w01 + row1[x0 + ch] * w10 + row1[x1 + ch] * w11) / kWeightScale);
    }
}

bool isOpen(const _FisheyeCorrect* fc) {
    return fc != nullptr && fc->pChart != nullptr && fc->pChart->entries != nullptr && fc->outWidth > 0 &&
           fc->outHeight > 0;
}

}  // namespace

int OpenFCHandle_rr(_FisheyeCorrect* fc, const char* folder) {
    if (fc == nullptr) return kChartHeaderMissing;
    return guardedCode([&] { return openHandle(fc, folder); });
}

void doFC_rr(_FisheyeCorrect* fc, unsigned char* src, int srcStride, unsigned char* dst, int dstStride) {
    if (!isOpen(fc) || src == nullptr || dst == nullptr) return;
    const _FinalChartXiShuAndZuoBiao_t& chart = *fc->pChart;
    if (static_cast<int64_t>(srcStride) < 3LL * chart.width_origin ||
        static_cast<int64_t>(dstStride) < 3LL * chart.width_out)
        return;
    const CorrectionPictures pictures{src, static_cast<size_t>(srcStride), dst, static_cast<size_t>(dstStride)};
    guardedVoid([&] {
        cv::parallel_for_(cv::Range(0, chart.height_out), [&](const cv::Range& rows) {
            for (int row = rows.start; row < rows.end; ++row) correctRow(chart, pictures, row);
        });
    });
}

void CloseFCHandle_rr(_FisheyeCorrect* fc) {
    if (fc == nullptr) return;
    if (fc->pChart != nullptr) {
        FreefinalChart(fc->pChart, 1);
        std::free(fc->pChart);
    }
    clearRecord(fc, nullptr);
}
