/*
 * Trims the five band charts cut from a calibrated set in a fixed order. Rows and then columns are
 * cut to multiples of 8, grid and source are turned a quarter, rows are dropped so that the joined
 * bands fit the panorama width, and columns are dropped to the chart width. Each step hands
 * OwnedCharts::replaceEach a lambda that writes a new chart from the old one. The two public
 * overloads share one template, and only surplusColumns differs by chart type.
 */
#include "calibration/five_lens_trimming.h"

#include <numeric>

#include "calibration/owned_charts.h"
#include "tables/calibration_r.h"
#include "tables/chart_surgery.h"

namespace {

// Columns a chart of the given width loses to become a multiple of 8.
std::vector<int> surplusColumns(const _FinalChart_t&, int width, int surplus) {
    // Picks surplus columns 10 apart, starting at a third of the width: width 1733 with surplus 5
    // gives 577, 587, 597, 607 and 617.
    std::vector<int> columns;
    for (int k = 0; k < surplus; ++k) columns.push_back(10 * k + width / 3);
    return columns;
}

std::vector<int> surplusColumns(const _FinalChartXiShuAndZuoBiao_t&, int width, int surplus) {
    std::vector<int> columns;
    // Spreads the cut columns between 49 and width - 49: width 1733 with surplus 5 gives 376, 703,
    // 1030, 1357 and 1684.
    for (int k = 1; k <= surplus; ++k) columns.push_back(49 + k * (width - 98) / surplus);
    return columns;
}

template <class Chart>
bool deleteRows(const std::vector<int>& rows, const Chart& in, Chart* out) {
    // An empty list still makes a fresh copy, so every step leaves a new chart in out.
    return rows.empty() ? CopyFinalChart_t(&in, out) : DeleteSeveralHang(rows, &in, out);
}

template <class Chart>
bool deleteColumns(const std::vector<int>& columns, const Chart& in, Chart* out) {
    return columns.empty() ? CopyFinalChart_t(&in, out) : DeleteSeveralLie(columns, &in, out);
}

template <class Chart>
bool rowsToMultipleOf8(OwnedCharts<Chart>& set) {
    // The surplus is taken from chart 0, and that many last rows are dropped from each chart: a
    // height of 1085 loses rows 1080 to 1084.
    const int surplus = set[0].height_out % 8;
    return set.replaceEach([surplus](const Chart& in, Chart* out) {
        std::vector<int> rows;
        for (int row = in.height_out - surplus; row < in.height_out; ++row) rows.push_back(row);
        return deleteRows(rows, in, out);
    });
}

template <class Chart>
bool columnsToMultipleOf8(OwnedCharts<Chart>& set) {
    return set.replaceEach([](const Chart& in, Chart* out) {
        // Unlike the row step, each chart works out its own column surplus.
        const int surplus = in.width_out % 8;
        return deleteColumns(surplusColumns(in, in.width_out, surplus), in, out);
    });
}

template <class Chart>
bool turnQuarter(OwnedCharts<Chart>& set) {
    // The grid is turned first and the source coordinates second, each in its own pass over the
    // set. A failing first pass skips the second.
    return set.replaceEach([](const Chart& in, Chart* out) { return CCalibration_r::NiRotate90(&in, out); }) &&
           set.replaceEach([](const Chart& in, Chart* out) { return CCalibration_r::NiImageRotate90(&in, out); });
}

template <class Chart>
bool toPanoramaWidth(OwnedCharts<Chart>& set) {
    std::vector<int> heights, losses;
    // After the quarter turn, a chart's height is its extent along the panorama, so the heights
    // feed the width sum.
    for (int k = 0; k < set.size(); ++k) heights.push_back(set[k].height_out);
    if (!panoramaRowLosses(heights, &losses)) return false;
    int k = 0;
    // k is shared by reference, so losses[k++] gives the k-th visited chart the k-th loss. The
    // visiting order therefore has to follow the set's indices.
    return set.replaceEach([&losses, &k](const Chart& in, Chart* out) {
        return deleteRows(spreadLostLines(in.height_out, losses[k++], kRowSpreadMargin), in, out);
    });
}

template <class Chart>
bool toChartWidth(OwnedCharts<Chart>& set) {
    // Trimming only happens when chart 0 is wider. The loop below then demands 1728 from every
    // chart, so a narrower set fails.
    if (set[0].width_out > kFiveLensChartWidth && !set.replaceEach([](const Chart& in, Chart* out) {
            const int lost = in.width_out - kFiveLensChartWidth;
            return deleteColumns(spreadLostLines(in.width_out, lost, kColumnSpreadMargin), in, out);
        }))
        return false;
    for (int k = 0; k < set.size(); ++k)
        if (set[k].width_out != kFiveLensChartWidth) return false;
    return true;
}

template <class Chart>
bool trimSet(const std::vector<int>& seams, const Chart* charts, std::vector<Chart>* out) {
    out->clear();
    OwnedCharts<Chart> set(kFiveLensCameras);
    // A null input or a failed band extraction returns false with out already cleared.
    if (charts == nullptr || !TiquPart_360(kFiveLensCameras, seams, charts, set.data())) return false;
    if (!rowsToMultipleOf8(set) || !columnsToMultipleOf8(set) || !turnQuarter(set) || !toPanoramaWidth(set) ||
        !toChartWidth(set))
        return false;
    for (int k = 0; k < set.size(); ++k) FixChart_48(&set[k]);
    *out = set.release();
    return true;
}

}  // namespace

std::vector<int> spreadLostLines(int size, int lost, int margin) {
    std::vector<int> lines;
    const int span = size - 2 * margin;
    if (lost == 1) lines.push_back(margin + span / 2);
    for (int k = 0; lost > 1 && k < lost; ++k)
        lines.push_back(margin + static_cast<int>(static_cast<long long>(k) * span / (lost - 1)));
    return lines;
}

bool panoramaRowLosses(const std::vector<int>& heights, std::vector<int>* losses) {
    losses->assign(heights.size(), 0);
    if (heights.empty()) return true;
    const long long width = std::accumulate(heights.begin(), heights.end(), 0LL) -
                            static_cast<long long>(kFiveLensOverlap) * static_cast<long long>(heights.size());
    if (width <= kFiveLensPanoramaWidth) return true;
    const long long excess = width - kFiveLensPanoramaWidth;
    // Continuing: excess 304, 304 / 5 = 60, plus 1 is 61, rounded up to 64. The last chart takes
    // 304 - 4 × 64 = 48. The divisor is the camera count, not heights.size().
    const long long each = (excess / kFiveLensCameras + 1 + 7) / 8 * 8;
    const long long last = excess - each * static_cast<long long>(heights.size() - 1);
    // The last share can come out negative; then false is returned with losses still all zero.
    if (last < 0) return false;
    for (size_t k = 0; k + 1 < heights.size(); ++k) (*losses)[k] = static_cast<int>(each);
    losses->back() = static_cast<int>(last);
    return true;
}

bool trimFiveLensSet(const std::vector<int>& seams, const _FinalChart_t* charts, std::vector<_FinalChart_t>* out) {
    return trimSet(seams, charts, out);
}

bool trimFiveLensSet(const std::vector<int>& seams, const _FinalChartXiShuAndZuoBiao_t* charts,
                     std::vector<_FinalChartXiShuAndZuoBiao_t>* out) {
    return trimSet(seams, charts, out);
}
