// Edge repair of charts (see chart_edge_repair.h).
#include "tables/chart_edge_repair.h"

#include <cstddef>

#include "imagecore/edge_repair_rule.h"

namespace {

// Entry access of each chart kind: whether entry k has a source, and the
// copy of entry from to entry to.
struct NearestAccess {
    _FinalChart_t* chart;
    // Entry k is the pair entries[2k] (x) and entries[2k + 1] (y). It has a source only when x,
    // stored unsigned, reads as a non-negative int16.
    bool valid(size_t k) const { return static_cast<int16_t>(chart->entries[2 * k]) >= 0; }
    // Copies both halves of the pair, so x and y always move together.
    void copy(size_t from, size_t to) const {
        chart->entries[2 * to] = chart->entries[2 * from];
        chart->entries[2 * to + 1] = chart->entries[2 * from + 1];
    }
};

struct BilinearAccess {
    _FinalChartXiShuAndZuoBiao_t* chart;
    // The whole entry struct is assigned, so the weight byte is copied along with x and y.
    bool valid(size_t k) const { return chart->entries[k].x >= 0; }
    void copy(size_t from, size_t to) const { chart->entries[to] = chart->entries[from]; }
};

struct IndexAccess {
    _FinalChartImgIndex_t* chart;
    bool valid(size_t k) const { return chart->coordinates[2 * k] >= 0; }
    // The camera byte is copied with the coordinate pair, so a repaired entry keeps the camera its
    // coordinates belong to.
    void copy(size_t from, size_t to) const {
        chart->coordinates[2 * to] = chart->coordinates[2 * from];
        chart->coordinates[2 * to + 1] = chart->coordinates[2 * from + 1];
        chart->cameras[to] = chart->cameras[from];
    }
};

// A line of a chart (a column, or a row for the side repairs) of n
// entries: entry i is entry first + i x step.
template <class Access>
struct Line {
    // Held by reference: a Line must not outlive the access object it was built from. repairLines
    // builds each Line as a temporary inside its own call.
    const Access& access;
    size_t first, step;
    int n;

    // Column c of a width-w chart has first = c and step = w, so its entry i is c + i*w. Row r has
    // first = r*w and step = 1.
    size_t at(int i) const { return first + static_cast<size_t>(i) * step; }
    bool valid(int i) const { return access.valid(at(i)); }
    void copy(int from, int to) const { access.copy(at(from), at(to)); }
    // Returns -1 when the line has no entry with a source. repairLine then leaves the line as it
    // is.
    int firstValid() const {
        for (int i = 0; i < n; ++i)
            if (valid(i)) return i;
        return -1;
    }
    int lastValid() const {
        for (int i = n - 1; i >= 0; --i)
            if (valid(i)) return i;
        return -1;
    }
};

// The repair of one line whose border entry has no source, given F (start
// repairs) or L (end repairs), which exists.
enum class Repair { kFillStart, kMirrorStart, kFillEnd, kRepeatEnd };

template <class Access>
void repairLine(const Line<Access>& line, Repair repair) {
    // Adapts line.copy to a plain (from, to) callable. The shared rules of edge_repair_rule.h then
    // work with line indices for any chart kind.
    const auto copy = [&line](int from, int to) { line.copy(from, to); };
    const bool atStart = repair == Repair::kFillStart || repair == Repair::kMirrorStart;
    // A line whose border entry already has a source needs no repair. A line with no entries is
    // skipped too.
    if (line.n < 1 || line.valid(atStart ? 0 : line.n - 1)) return;
    // Border is F for start repairs and L for end repairs, found per line. Neighbouring columns
    // can therefore have different F or L.
    const int border = atStart ? line.firstValid() : line.lastValid();
    if (border < 0) return;
    switch (repair) {
        case Repair::kMirrorStart:
            // Mirroring reads entries border .. 2*border - 1, which stay inside the line only
            // while border < n/3. For example, n = 300 and F = 50: entry 49 takes 50 and entry 0
            // takes 99. With F = 120 the repair falls through to a plain fill.
            if (border < line.n / 3) {
                for (int k = 0; k < border; ++k) line.copy(border + k, border - 1 - k);
                return;
            }
            [[fallthrough]];
        case Repair::kFillStart:
            // Every entry before F takes entry F.
            for (int r = 0; r < border; ++r) line.copy(border, r);
            return;
        case Repair::kFillEnd:
            extendRowDownward(border, line.n - 1, copy);
            return;
        case Repair::kRepeatEnd:
            repeatRowsDownward(border, line.n - 1, copy);
            return;
    }
}

// Every column (kColumns) or every row (kRows) of a width x height chart.
enum class Lines { kColumns, kRows };

template <class Access>
void repairLines(const Access& access, int width, int height, Lines lines, Repair repair) {
    // An empty chart has no lines, so nothing is repaired.
    if (width < 1 || height < 1) return;
    const size_t w = static_cast<size_t>(width);
    if (lines == Lines::kColumns) {
        // One line per column, running down the chart: n is the height.
        for (int c = 0; c < width; ++c) repairLine(Line<Access>{access, static_cast<size_t>(c), w, height}, repair);
    } else {
        // One line per row, running across the chart: n is the width.
        for (int r = 0; r < height; ++r) repairLine(Line<Access>{access, static_cast<size_t>(r) * w, 1, width}, repair);
    }
}

void repairNearest(_FinalChart_t* chart, Repair repair) {
    if (chart == nullptr || chart->entries == nullptr) return;
    // Nearest charts are repaired only along columns, so only their top and bottom are ever
    // repaired.
    repairLines(NearestAccess{chart}, chart->width_out, chart->height_out, Lines::kColumns, repair);
}

void repairBilinear(_FinalChartXiShuAndZuoBiao_t* chart, Lines lines, Repair repair) {
    if (chart == nullptr || chart->entries == nullptr) return;
    repairLines(BilinearAccess{chart}, chart->width_out, chart->height_out, lines, repair);
}

void repairIndex(_FinalChartImgIndex_t* chart, Repair repair) {
    if (chart == nullptr || chart->coordinates == nullptr || chart->cameras == nullptr) return;
    // Index charts keep their size in width and height rather than width_out and height_out.
    repairLines(IndexAccess{chart}, chart->width, chart->height, Lines::kColumns, repair);
}

}  // namespace

void AdjustChart_Up(_FinalChart_t* chart) { repairNearest(chart, Repair::kFillStart); }

void AdjustChart_Down(_FinalChart_t* chart) { repairNearest(chart, Repair::kFillEnd); }

void AdjustChart_Left_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart) {
    repairBilinear(chart, Lines::kRows, Repair::kFillStart);
}

void AdjustChart_Righ_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart) {
    repairBilinear(chart, Lines::kRows, Repair::kFillEnd);
}

void AdjustChart_Up_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart, int mode) {
    if (mode == 0 || mode == 1)
        repairBilinear(chart, Lines::kColumns, mode == 0 ? Repair::kFillStart : Repair::kMirrorStart);
}

void AdjustChart_Down_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart) {
    repairBilinear(chart, Lines::kColumns, Repair::kFillEnd);
}

void AdjustChart_Down_XiShuAndZuoBiao_FangzhiTuzhang(_FinalChartXiShuAndZuoBiao_t* chart) {
    repairBilinear(chart, Lines::kColumns, Repair::kRepeatEnd);
}

void AdjustThe5CamsChart_Up(_FinalChartImgIndex_t* chart) { repairIndex(chart, Repair::kFillStart); }

void AdjustThe5CamsChart_Down(_FinalChartImgIndex_t* chart) { repairIndex(chart, Repair::kFillEnd); }
