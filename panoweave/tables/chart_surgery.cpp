// Chart surgery (see chart_surgery.h).
#include "tables/chart_surgery.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

using BilinearChart = _FinalChartXiShuAndZuoBiao_t;

// What the operations need to know of each chart record.
template <class Chart>
struct Form;

// In a nearest chart each entry is two 16-bit words and the source row is the second one,
// entries[2k + 1], read as signed so a negative row shows as below zero.
template <>
struct Form<_FinalChart_t> {
    using Table = uint16_t;
    static constexpr int kEntryBytes = kNearestEntryBytes;
    static constexpr int kSpanLimit = 48;
    static int16_t& row(const _FinalChart_t& chart, size_t k) {
        return reinterpret_cast<int16_t&>(chart.entries[2 * k + 1]);
    }
};

template <>
struct Form<BilinearChart> {
    using Table = _Int16_2_uint8;
    static constexpr int kEntryBytes = kBilinearEntryBytes;
    // The bilinear remapper also reads the row below each entry's row.
    static constexpr int kSpanLimit = 46;
    static int16_t& row(const BilinearChart& chart, size_t k) { return chart.entries[k].y; }
};

// Every operation checks this before reading a chart, so a null record, a null table or a chart of
// no rows or columns is refused.
template <class Chart>
bool hasTable(const Chart* chart) {
    return chart != nullptr && chart->entries != nullptr && chart->width_out >= 1 && chart->height_out >= 1;
}

template <class Chart>
const unsigned char* entryBytes(const Chart& chart, int row, int column) {
    // The index is built in size_t so row x width cannot overflow int. Example: row 3, column 5 of
    // a 10-wide chart is entry 35, at byte 35 x kEntryBytes.
    const size_t k = static_cast<size_t>(row) * static_cast<size_t>(chart.width_out) + static_cast<size_t>(column);
    return reinterpret_cast<const unsigned char*>(chart.entries) + k * Form<Chart>::kEntryBytes;
}

/* A new chart with src's source size and a zeroed table of width x height
 * entries; a record with a null table when there is no room. */
template <class Chart>
Chart newChart(const Chart& src, int width, int height) {
    void* table = allocateChartTable(chartTableBytes(width, height, Form<Chart>::kEntryBytes));
    return {src.width_origin, src.height_origin, width, height, static_cast<typename Form<Chart>::Table*>(table)};
}

struct ColumnBand {
    int first;
    int last;
    // first and last are both inclusive: columns 10 .. 19 give width 10.
    int width() const { return last - first + 1; }
};

// Copies the band's columns of every row of src into dst (of the band's width).
template <class Chart>
void copyBand(const Chart& src, const ColumnBand& band, Chart* dst) {
    // dst rows are packed at the band's width, so dst row r starts at r x rowBytes, while the
    // source row starts at r x width_out entries plus band.first.
    const size_t rowBytes = static_cast<size_t>(band.width()) * Form<Chart>::kEntryBytes;
    auto* out = reinterpret_cast<unsigned char*>(dst->entries);
    for (int r = 0; r < src.height_out; ++r) std::memcpy(out + r * rowBytes, entryBytes(src, r, band.first), rowBytes);
}

/* dst[i] = band i of src[i] for every camera, once every band is known to
 * lie inside its chart; dst untouched when one does not or there is no room. */
template <class Chart>
bool cutBands(const std::vector<ColumnBand>& bands, const Chart* src, Chart* dst) {
    if (src == nullptr || dst == nullptr) return false;
    const int n = static_cast<int>(bands.size());
    // Every band is checked before anything is allocated, which is what lets a failure leave dst
    // untouched.
    for (int i = 0; i < n; ++i)
        if (!hasTable(&src[i]) || bands[i].first < 0 || bands[i].last < bands[i].first ||
            bands[i].last > src[i].width_out - 1)
            return false;
    // Charts are built in cut and copied to dst only when all succeed; a failed allocation frees
    // the tables made so far.
    std::vector<Chart> cut(bands.size());
    for (int i = 0; i < n; ++i) {
        cut[i] = newChart(src[i], bands[i].width(), src[i].height_out);
        if (cut[i].entries == nullptr) {
            for (int k = 0; k < i; ++k) mem_free(cut[k].entries);
            return false;
        }
        copyBand(src[i], bands[i], &cut[i]);
    }
    std::copy(cut.begin(), cut.end(), dst);
    return true;
}

// Bands of a 180-degree set, in 64-bit arithmetic so no seam value can
// wrap; empty when the seam list is too short.
std::vector<ColumnBand> bands180(int n, const std::vector<int>& s, const _FinalChart_t* src) {
    // 2n - 2 seam values are needed: n = 3 needs 4.
    if (n < 2 || src == nullptr || s.size() < static_cast<size_t>(2 * n - 2)) return {};
    std::vector<ColumnBand> bands;
    for (int i = 0; i < n; ++i) {
        const bool last = i == n - 1;
        // Example: n = 3, s = {100, 40, 200, 60}, last chart 500 wide. Camera 0 gets 0 .. 124 (125
        // wide, odd), so 0 .. 125. Camera 1 gets 16 .. 224, which becomes 16 .. 225. Camera 2 gets
        // 36 .. 499 (464 wide, even).
        int64_t start = i == 0 ? 0 : int64_t{s[2 * i - 1]} - kBandMargin;
        int64_t end = last ? int64_t{src[i].width_out} - 1 : int64_t{s[2 * i]} + kBandMargin;
        if ((end - start + 1) % 2 != 0) {
            if (last)
                --start;
            else
                ++end;
        }
        // A start below zero passes here; cutBands refuses it later through its first < 0 test.
        if (start < INT32_MIN || end > INT32_MAX) return {};
        bands.push_back({static_cast<int>(start), static_cast<int>(end)});
    }
    return bands;
}

std::vector<ColumnBand> bands360(int n, const std::vector<int>& s) {
    if (n < 1 || s.size() < static_cast<size_t>(2 * n)) return {};
    std::vector<int> r(s.size());
    // The middle argument is end - 1, so the last value comes first: s = {300, 40, 280, 30} gives
    // r = {30, 300, 40, 280}. With n = 2, camera 0 takes 6 .. 324 (closing seam to seam 0) and
    // camera 1 takes 16 .. 304.
    std::rotate_copy(s.begin(), s.end() - 1, s.end(), r.begin());
    std::vector<ColumnBand> bands;
    for (int i = 0; i < n; ++i) {
        const int64_t first = int64_t{r[2 * i]} - kBandMargin, last = int64_t{r[2 * i + 1]} + kBandMargin;
        if (first < INT32_MIN || last > INT32_MAX) return {};
        bands.push_back({static_cast<int>(first), static_cast<int>(last)});
    }
    return bands;
}

// An empty list is refused, so no chart of zero rows or columns is made. Repeated indices pass and
// are copied again.
bool indicesInside(const std::vector<int>& keep, int size) {
    return !keep.empty() && std::all_of(keep.begin(), keep.end(), [size](int i) { return i >= 0 && i < size; });
}

template <class Chart>
bool preserveRows(const std::vector<int>& keep, const Chart* src, Chart* dst) {
    if (!hasTable(src) || dst == nullptr || !indicesInside(keep, src->height_out)) return false;
    Chart kept = newChart(*src, src->width_out, static_cast<int>(keep.size()));
    if (kept.entries == nullptr) return false;
    // A row is contiguous in the table, so each kept row is one memcpy, in list order.
    const size_t rowBytes = static_cast<size_t>(src->width_out) * Form<Chart>::kEntryBytes;
    auto* out = reinterpret_cast<unsigned char*>(kept.entries);
    for (size_t j = 0; j < keep.size(); ++j) std::memcpy(out + j * rowBytes, entryBytes(*src, keep[j], 0), rowBytes);
    *dst = kept;
    return true;
}

template <class Chart>
bool preserveColumns(const std::vector<int>& keep, const Chart* src, Chart* dst) {
    if (!hasTable(src) || dst == nullptr || !indicesInside(keep, src->width_out)) return false;
    Chart kept = newChart(*src, static_cast<int>(keep.size()), src->height_out);
    if (kept.entries == nullptr) return false;
    auto* out = reinterpret_cast<unsigned char*>(kept.entries);
    // Columns are not contiguous, so entries are copied one at a time, row by row, in list order
    // within each row.
    for (int r = 0; r < src->height_out; ++r)
        for (int column : keep) {
            std::memcpy(out, entryBytes(*src, r, column), Form<Chart>::kEntryBytes);
            out += Form<Chart>::kEntryBytes;
        }
    *dst = kept;
    return true;
}

// When every index is deleted, kept is empty and the preserve step returns false.
std::vector<int> keptIndices(int size, const std::vector<int>& deleted) {
    std::vector<int> kept;
    DeleteHangToPreserveHangOrLie(size, deleted, &kept);
    return kept;
}

// A block of a chart, known to lie inside it.
struct Block {
    int firstRow, firstColumn, width, height;
};

template <class Chart>
bool blockInside(const Chart* chart, const Block& b) {
    // The sums are taken in 64 bits so firstRow + height cannot wrap past the chart's size.
    return hasTable(chart) && b.firstRow >= 0 && b.firstColumn >= 0 && b.width >= 1 && b.height >= 1 &&
           int64_t{b.firstRow} + b.height <= chart->height_out && int64_t{b.firstColumn} + b.width <= chart->width_out;
}

// Calls visit(row of the entry) for each entry of the block.
template <class Chart, class Visit>
void forEachRowOf(const Chart& chart, const Block& b, const Visit& visit) {
    // visit receives a reference to the row value, so lowerTopRows can write through the same walk
    // that blockSpan only reads.
    for (int r = b.firstRow; r < b.firstRow + b.height; ++r) {
        const size_t rowStart = static_cast<size_t>(r) * static_cast<size_t>(chart.width_out);
        for (int c = b.firstColumn; c < b.firstColumn + b.width; ++c)
            visit(Form<Chart>::row(chart, rowStart + static_cast<size_t>(c)));
    }
}

template <class Chart>
int blockSpan(const Chart* chart, int* minRow, int* maxRow, const Block& b) {
    // Entries with y < 0 are skipped. If none remain, high stays -1 and low is forced to -1 below.
    int low = INT32_MAX, high = -1;
    if (blockInside(chart, b))
        forEachRowOf(*chart, b, [&](int16_t& y) {
            if (y < 0) return;
            low = std::min<int>(low, y);
            high = std::max<int>(high, y);
        });
    if (high < 0) low = -1;
    if (minRow != nullptr) *minRow = low;
    if (maxRow != nullptr) *maxRow = high;
    // Rows are fetched in pairs. Example: y from 11 to 57 gives (57 | 1) - (11 & ~1) + 1 = 57 - 10
    // + 1 = 48. y from 10 to 58 gives 59 - 10 + 1 = 50.
    return high < 0 ? -1 : (high | 1) - (low & ~1) + 1;
}

template <class Chart>
void lowerTopRows(Chart* chart, int maxRow, const Block& b) {
    if (!blockInside(chart, b)) return;
    forEachRowOf(*chart, b, [maxRow](int16_t& y) {
        // All other entries already have y <= maxRow - 2, so after this pass the block's highest
        // row is at most maxRow - 2.
        if (y == maxRow || y == maxRow - 1) y = static_cast<int16_t>(maxRow - 2);
    });
}

template <class Chart>
void fixChart(Chart* chart) {
    constexpr int kBlockWidth = 8, kBlockHeight = 32;
    if (!hasTable(chart)) return;
    for (int top = 0; top < chart->height_out; top += kBlockHeight) {
        const int height = std::min(kBlockHeight, chart->height_out - top);
        // Only whole 8-column blocks are visited; a remainder narrower than 8 columns is left as
        // it is.
        for (int left = 0; left + kBlockWidth <= chart->width_out; left += kBlockWidth) {
            const Block block{top, left, kBlockWidth, height};
            int low, high;
            while (blockSpan(chart, &low, &high, block) > Form<Chart>::kSpanLimit) lowerTopRows(chart, high, block);
        }
    }
}

}  // namespace

// An empty band list (seam list too short or a value out of int range) returns false before
// cutBands is called.
bool TiquPart_180(int n, const std::vector<int>& seams, const _FinalChart_t* src, _FinalChart_t* dst) {
    const std::vector<ColumnBand> bands = bands180(n, seams, src);
    return !bands.empty() && cutBands(bands, src, dst);
}

bool TiquPart_360(int n, const std::vector<int>& seams, const _FinalChart_t* src, _FinalChart_t* dst) {
    const std::vector<ColumnBand> bands = bands360(n, seams);
    return !bands.empty() && cutBands(bands, src, dst);
}

bool TiquPart_360(int n, const std::vector<int>& seams, const BilinearChart* src, BilinearChart* dst) {
    const std::vector<ColumnBand> bands = bands360(n, seams);
    return !bands.empty() && cutBands(bands, src, dst);
}

void DeleteHangToPreserveHangOrLie(int size, const std::vector<int>& deleted, std::vector<int>* kept) {
    if (kept == nullptr) return;
    // max(size, 0) keeps a negative size from becoming a huge vector size; deleted indices outside
    // 0 .. size - 1 are ignored.
    std::vector<bool> gone(static_cast<size_t>(std::max(size, 0)), false);
    for (int i : deleted)
        if (i >= 0 && i < size) gone[static_cast<size_t>(i)] = true;
    kept->clear();
    for (int i = 0; i < size; ++i)
        if (!gone[static_cast<size_t>(i)]) kept->push_back(i);
}

bool PreserveSeveralHang(const std::vector<int>& keep, const _FinalChart_t* src, _FinalChart_t* dst) {
    return preserveRows(keep, src, dst);
}

bool PreserveSeveralHang(const std::vector<int>& keep, const BilinearChart* src, BilinearChart* dst) {
    return preserveRows(keep, src, dst);
}

bool PreserveSeveralLie(const std::vector<int>& keep, const _FinalChart_t* src, _FinalChart_t* dst) {
    return preserveColumns(keep, src, dst);
}

bool PreserveSeveralLie(const std::vector<int>& keep, const BilinearChart* src, BilinearChart* dst) {
    return preserveColumns(keep, src, dst);
}

bool DeleteSeveralHang(const std::vector<int>& rows, const _FinalChart_t* src, _FinalChart_t* dst) {
    // hasTable is tested first because keptIndices reads src->height_out.
    return hasTable(src) && preserveRows(keptIndices(src->height_out, rows), src, dst);
}

bool DeleteSeveralHang(const std::vector<int>& rows, const BilinearChart* src, BilinearChart* dst) {
    return hasTable(src) && preserveRows(keptIndices(src->height_out, rows), src, dst);
}

bool DeleteSeveralLie(const std::vector<int>& columns, const _FinalChart_t* src, _FinalChart_t* dst) {
    return hasTable(src) && preserveColumns(keptIndices(src->width_out, columns), src, dst);
}

bool DeleteSeveralLie(const std::vector<int>& columns, const BilinearChart* src, BilinearChart* dst) {
    return hasTable(src) && preserveColumns(keptIndices(src->width_out, columns), src, dst);
}

void FixChart_48(_FinalChart_t* chart) { fixChart(chart); }

void FixChart_48(BilinearChart* chart) { fixChart(chart); }

// This is the same span computation fixChart uses, so a caller can test a block against the 48 or
// 46 limit itself.
int FixChart_48_PartCalcheight_calc(const _FinalChart_t* chart, int* minRow, int* maxRow, int firstRow, int firstColumn,
                                    int blockWidth, int blockHeight) {
    return blockSpan(chart, minRow, maxRow, {firstRow, firstColumn, blockWidth, blockHeight});
}

int FixChart_48_PartCalcheight_calc(const BilinearChart* chart, int* minRow, int* maxRow, int firstRow, int firstColumn,
                                    int blockWidth, int blockHeight) {
    return blockSpan(chart, minRow, maxRow, {firstRow, firstColumn, blockWidth, blockHeight});
}

// Pass the maxRow that blockSpan returned for the same block; any other value moves whatever
// entries sit at that row and the row below it.
void FixChart_48_Replace(_FinalChart_t* chart, int maxRow, int firstRow, int firstColumn, int blockWidth,
                         int blockHeight) {
    lowerTopRows(chart, maxRow, {firstRow, firstColumn, blockWidth, blockHeight});
}

void FixChart_48_Replace(BilinearChart* chart, int maxRow, int firstRow, int firstColumn, int blockWidth,
                         int blockHeight) {
    lowerTopRows(chart, maxRow, {firstRow, firstColumn, blockWidth, blockHeight});
}
