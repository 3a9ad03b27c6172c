/*
 * Finds and patches columns of a float index chart that mostly lack a source, and recomposes such
 * a chart through a float chart. ViewNoUsePoints treats pixels whose x is negative as empty and
 * lists columns that are at least half empty. FixNoUsePoints then overwrites each listed column
 * with a nearby unlisted one chosen by return_a_exchange_lie. The chart array holds an x,y pair
 * per pixel, and cameras, when present, holds one entry per pixel.
 */
#include "calibration/index_chart_repair.h"

#include <algorithm>
#include <cstdint>

#include "tables/calibration_r.h"
#include "tables/chart_records.h"
#include "tables/float_chart_union.h"

namespace {

bool hasPlanes(const _FinalChartImgIndex_f_t* chart) {
    // chartTableBytes with 1 per pixel serves as the pixel count; a count of zero means there are
    // no planes to touch.
    return chart != nullptr && chart->chart != nullptr && chartTableBytes(chart->width, chart->height, 1) > 0;
}

size_t pixelAt(const _FinalChartImgIndex_f_t& chart, int row, int column) {
    return static_cast<size_t>(row) * static_cast<size_t>(chart.width) + static_cast<size_t>(column);
}

bool listed(const std::vector<int>& columns, int column) {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
}

// Column `to` of every row takes column `from`'s coordinates and camera.
void copyColumn(_FinalChartImgIndex_f_t& chart, int from, int to) {
    for (int row = 0; row < chart.height; ++row) {
        const size_t source = pixelAt(chart, row, from), target = pixelAt(chart, row, to);
        chart.chart[2 * target] = chart.chart[2 * source];
        chart.chart[2 * target + 1] = chart.chart[2 * source + 1];
        if (chart.cameras != nullptr) chart.cameras[target] = chart.cameras[source];
    }
}

}  // namespace

bool return_a_exchange_lie(int column, int* replacement, const _FinalChartImgIndex_f_t* chart,
                           const std::vector<int>& badColumns) {
    if (chart == nullptr || replacement == nullptr) return false;
    for (int offset = -2; offset <= 2; ++offset) {
        // The candidate is widened to long long so that column ± 2 cannot overflow near the int
        // limits. Offset 0 is the column itself, which is skipped when it is listed.
        const long long candidate = static_cast<long long>(column) + offset;
        if (candidate < 0 || candidate >= chart->width || listed(badColumns, static_cast<int>(candidate))) continue;
        *replacement = static_cast<int>(candidate);
        return true;
    }
    return false;
}

void CCalibration_r::ViewNoUsePoints(const _FinalChartImgIndex_f_t* chart, cv::Mat& view,
                                     std::vector<int>& badColumns) {
    badColumns.clear();
    if (!hasPlanes(chart)) return;
    view.create(chart->height, chart->width, CV_8UC1);
    for (int row = 0; row < chart->height; ++row) {
        uchar* out = view.ptr<uchar>(row);
        for (int column = 0; column < chart->width; ++column)
            out[column] = chart->chart[2 * pixelAt(*chart, row, column)] < 0 ? 0 : 255;
    }
    // Example: a height of 7 gives limit 3, so three or more empty rows mark the column.
    const int limit = chart->height / 2;
    for (int column = 0; column < chart->width; ++column) {
        const int empty = chart->height - cv::countNonZero(view.col(column));
        if (empty >= limit) badColumns.push_back(column);
    }
}

void CCalibration_r::FixNoUsePoints(_FinalChartImgIndex_f_t* chart, const std::vector<int>& badColumns) {
    if (!hasPlanes(chart)) return;
    for (int column : badColumns) {
        int replacement = 0;
        // Replacements never come from listed columns, and unlisted columns never change. So a
        // repaired column is never copied from another bad one, and the list order does not affect
        // the result.
        if (column >= 0 && column < chart->width && return_a_exchange_lie(column, &replacement, chart, badColumns))
            copyColumn(*chart, replacement, column);
    }
}

void CCalibration_r::UsedIn_OptimalMosaic2ChartUnion(const commYSChart* chart, _FinalChartImgIndex_f_t* index) {
    if (chart == nullptr || !hasPlanes(index) || index->warp == nullptr) return;
    // The index's source size must equal the float chart's output size; otherwise the chart is
    // left unchanged.
    if (chart->mapWidth != index->srcWidth || chart->mapHeight != index->srcHeight) return;
    // The source size is switched to the float chart's source before the coordinates are
    // rewritten.
    index->srcWidth = chart->srcWidth;
    index->srcHeight = chart->srcHeight;
    const uint64_t pixels = chartTableBytes(index->width, index->height, 1);
    for (uint64_t i = 0; i < pixels; ++i) {
        short x, y;
        // Each warp pair is mapped through the float chart to a coordinate in that chart's source.
        ReturnTheUnoinCordinate(chart, index->warp[2 * i], index->warp[2 * i + 1], &x, &y);
        index->chart[2 * i] = x;
        index->chart[2 * i + 1] = y;
    }
}
