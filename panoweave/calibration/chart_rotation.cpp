/* Quarter turns of charts, for rigs whose sensors are mounted on their side:
 * turning a chart's grid turns the picture it renders; turning the source
 * it points into lets it render from a turned source picture. Both turns
 * are anticlockwise, as cv::rotate's ROTATE_90_COUNTERCLOCKWISE. */
#include <cstdint>
#include <cstring>

#include "tables/calibration_r.h"
#include "tables/chart_records.h"

namespace {

template <class Chart>
bool hasTable(const Chart* chart) {
    return chart != nullptr && chart->entries != nullptr && chartTableBytes(chart->width_out, chart->height_out, 1) > 0;
}

// out(r, c) = in(c, width - 1 - r), whole entries of entryBytes bytes.
void turnGrid(const unsigned char* in, int width, int height, int entryBytes, unsigned char* out) {
    const size_t entry = static_cast<size_t>(entryBytes);
    for (int r = 0; r < width; ++r) {
        unsigned char* row = out + static_cast<size_t>(r) * height * entry;
        for (int c = 0; c < height; ++c)
            std::memcpy(row + c * entry, in + (static_cast<size_t>(c) * width + (width - 1 - r)) * entry, entry);
    }
}

template <class Chart, class Entry>
bool rotateGrid(const Chart* in, Chart* out, int entryBytes) {
    if (!hasTable(in)) return false;
    auto* table = static_cast<Entry*>(allocateChartTable(chartTableBytes(in->width_out, in->height_out, entryBytes)));
    if (table == nullptr) return false;
    turnGrid(reinterpret_cast<const unsigned char*>(in->entries), in->width_out, in->height_out, entryBytes,
             reinterpret_cast<unsigned char*>(table));
    *out = {in->width_origin, in->height_origin, in->height_out, in->width_out, table};
    return true;
}

// A new table for the source-turned chart: the same grid, the source's
// width and height swapped.
template <class Chart, class Entry>
Entry* sourceTurnedTable(const Chart* in, int entryBytes) {
    if (!hasTable(in)) return nullptr;
    return static_cast<Entry*>(allocateChartTable(chartTableBytes(in->width_out, in->height_out, entryBytes)));
}

template <class Chart, class Entry>
void attachSourceTurned(const Chart* in, Chart* out, Entry* table) {
    *out = {in->height_origin, in->width_origin, in->width_out, in->height_out, table};
}

uint64_t entryCount(int width, int height) { return chartTableBytes(width, height, 1); }

}  // namespace

bool CCalibration_r::NiRotate90(const _FinalChart_t* in, _FinalChart_t* out) {
    return rotateGrid<_FinalChart_t, uint16_t>(in, out, kNearestEntryBytes);
}

bool CCalibration_r::NiRotate90(const _FinalChartXiShuAndZuoBiao_t* in, _FinalChartXiShuAndZuoBiao_t* out) {
    return rotateGrid<_FinalChartXiShuAndZuoBiao_t, _Int16_2_uint8>(in, out, kBilinearEntryBytes);
}

// Nearest: (x, y) -> (y, W - 1 - x).
bool CCalibration_r::NiImageRotate90(const _FinalChart_t* in, _FinalChart_t* out) {
    auto* table = sourceTurnedTable<_FinalChart_t, uint16_t>(in, kNearestEntryBytes);
    if (table == nullptr) return false;
    const uint64_t entries = entryCount(in->width_out, in->height_out);
    const int lastColumn = in->width_origin - 1;
    for (uint64_t k = 0; k < 2 * entries; k += 2) {
        const uint16_t x = in->entries[k], y = in->entries[k + 1];
        const bool noSource = static_cast<int16_t>(x) < 0;
        table[k] = noSource ? kChartNoSource : y;
        table[k + 1] = noSource ? kChartNoSource : static_cast<uint16_t>(lastColumn - x);
    }
    attachSourceTurned(in, out, table);
    return true;
}

// Bilinear: the position x + xf / 15 becomes the row W - 1 - x - xf / 15 =
// (W - 2 - x) + (15 - xf) / 15; the old row, fraction and all, the column.
bool CCalibration_r::NiImageRotate90(const _FinalChartXiShuAndZuoBiao_t* in, _FinalChartXiShuAndZuoBiao_t* out) {
    auto* table = sourceTurnedTable<_FinalChartXiShuAndZuoBiao_t, _Int16_2_uint8>(in, kBilinearEntryBytes);
    if (table == nullptr) return false;
    const uint64_t entries = entryCount(in->width_out, in->height_out);
    const int beforeLastColumn = in->width_origin - 2;
    for (uint64_t k = 0; k < entries; ++k) {
        const _Int16_2_uint8 e = in->entries[k];
        if (e.x < 0) {
            table[k] = ReldInt16_2_uint8_t(-1, -1, 0);
            continue;
        }
        int xfrac, yfrac;
        GetIntergerFromByte(&xfrac, &yfrac, e.weight);
        table[k] =
            ReldInt16_2_uint8_t(e.y, static_cast<int16_t>(beforeLastColumn - e.x), PutInterger2Byte(yfrac, 15 - xfrac));
    }
    attachSourceTurned(in, out, table);
    return true;
}
