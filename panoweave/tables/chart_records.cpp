// Chart records, their encoding and builders (see chart_records.h).
#include "tables/chart_records.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "imagecore/defisheye.h"
#include "tables/chart_bands.h"
#include "tables/chart_merging.h"
#include "tables/perspective_charts.h"

namespace {

// The bilinear entry both bilinear builders write for a pixel without source.
constexpr _Int16_2_uint8 kNoSourceEntry{-1, -1, 0, 0};

// Builders call this only after every entry is written, so a failed build leaves the chart's
// header and entries as they were.
template <class Chart>
void setChartHeader(Chart* chart, int srcWidth, int srcHeight, int width, int height) {
    chart->width_origin = srcWidth;
    chart->height_origin = srcHeight;
    chart->width_out = width;
    chart->height_out = height;
}

// The band's rows lie in a composed table that has both its tables.
bool bandInsideTable(const ComposedTable& table, const ReldRect* band) {
    // The end row is summed in 64 bits so y + height cannot overflow; band y 100 with height 50
    // needs a table of at least 150 rows.
    return band != nullptr && table.coordinates != nullptr && table.fractions != nullptr && table.width >= 1 &&
           band->height >= 1 && band->y >= 0 && static_cast<int64_t>(band->y) + band->height <= table.height;
}

// Offset of the (x, y) pair of pixel (row, column) in a table of width columns.
size_t pairAt(int row, int column, int width) {
    return (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) * 2;
}

// Bilinear builders clamp to 1 .. size - 2 so the 2 x 2 neighbourhood stays inside the picture;
// with width 640, x 639 becomes 638 and x 0 becomes 1.
int16_t clampTo(int v, int low, int high) { return static_cast<int16_t>(std::min(std::max(v, low), high)); }

// A lens float-map coordinate that names a source: 0 .. 100000.
bool isSourcePosition(float v) { return v >= 0.f && v <= kNoSourceLimit; }

// 7-bit fraction of a float position: trunc((v - trunc v) x 128) in double.
int fraction7Of(float v, int whole) { return static_cast<int>((static_cast<double>(v) - whole) * 128.0) & 0xFF; }

// mem_alloc takes an int size. The advice comes before the first touch.
void* allocateAdvised(uint64_t bytes, bool zeroed) {
    // A zero size, as chartTableBytes returns for a bad size, or one beyond int gives null; the
    // advice precedes the memset because the memset is the first touch.
    if (bytes == 0 || bytes > static_cast<uint64_t>(INT_MAX)) return nullptr;
    void* block = allocateLargeTable(bytes);
    adviseLargeTable(block, bytes);
    if (block != nullptr && zeroed) std::memset(block, 0, static_cast<size_t>(bytes));
    return block;
}

}  // namespace

// Formed in 64 bits; 1920 x 1080 entries of 4 bytes give 8294400.
uint64_t chartTableBytes(int32_t width, int32_t height, int entryBytes) {
    if (width < 1 || height < 1 || entryBytes < 1) return 0;
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * static_cast<uint64_t>(entryBytes);
}

void* allocateChartTable(uint64_t bytes) { return allocateAdvised(bytes, true); }

// Not zeroed: the caller must write every entry.
void* allocateFilledChartTable(uint64_t bytes) { return allocateAdvised(bytes, false); }

// Scales a 7-bit fraction to 4 bits: 64 gives (64 x 15) >> 7 = 7 and 127 gives 14; inputs from 128
// up reach the cap of 15.
int fraction7To4(int f7) { return std::min((f7 * 15) >> 7, 15); }

// Packs the low 12 bits of a and b into three bytes: a = 0x123, b = 0x456 give 0x12, 0x34, 0x56.
// Higher bits, and so the sign, are lost.
void Put_two_short_into_3Uchar(short a, short b, uint8_t* out) {
    out[0] = static_cast<uint8_t>((a >> 4) & 0xFF);
    out[1] = static_cast<uint8_t>(((a & 0x0F) << 4) | ((b >> 8) & 0x0F));
    out[2] = static_cast<uint8_t>(b & 0xFF);
}

// Inverse of the packing; both results lie in 0 .. 4095.
void Get_two_short_from_3Uchar(short* a, short* b, const uint8_t* in) {
    *a = static_cast<short>((in[0] << 4) | (in[1] >> 4));
    *b = static_cast<short>(((in[1] & 0x0F) << 8) | in[2]);
}

bool MakeFinalChart(const ComposedTable& table, _FinalChart_t* chart, const ReldRect* band) {
    if (chart == nullptr || !bandInsideTable(table, band) || table.srcWidth < 1 || table.srcHeight < 1) return false;
    // Every entry is written below, by the band threads.
    auto* entries = static_cast<uint16_t*>(
        allocateFilledChartTable(chartTableBytes(table.width, band->height, kNearestEntryBytes)));
    if (entries == nullptr) return false;
    const int lastX = table.srcWidth - 1, lastY = table.srcHeight - 1;
    const bool made = forEachChartRow(band->height, [&](int row) {
        // in addresses table row band->y + row, out the chart row counted from the band's top;
        // both hold table.width pairs.
        const size_t in = pairAt(band->y + row, 0, table.width), out = pairAt(row, 0, table.width);
        for (size_t k = 0; k < static_cast<size_t>(table.width) * 2; k += 2) {
            const uint16_t x = table.coordinates[in + k], y = table.coordinates[in + k + 1];
            // Only x is tested for the no-source mark; both axes of the entry then get it.
            if (x == kChartNoSource) {
                entries[out + k] = entries[out + k + 1] = kChartNoSource;
                continue;
            }
            // Each axis rounds by its own fraction, inside the source picture.
            entries[out + k] = static_cast<uint16_t>(std::min(x + (table.fractions[in + k] >= 64 ? 1 : 0), lastX));
            entries[out + k + 1] =
                static_cast<uint16_t>(std::min(y + (table.fractions[in + k + 1] >= 64 ? 1 : 0), lastY));
        }
    });
    // forEachChartRow reports failure by returning false; the entries are freed and chart keeps
    // its old state.
    if (!made) {
        mem_free(entries);
        return false;
    }
    setChartHeader(chart, table.srcWidth, table.srcHeight, table.width, band->height);
    chart->entries = entries;
    return true;
}

bool MakeFinalChart_Bilinear(const ComposedTable& table, _FinalChartXiShuAndZuoBiao_t* chart, const ReldRect* band) {
    // A source of at least 3 x 3 keeps the clamp range 1 .. size - 2 non-empty.
    if (chart == nullptr || !bandInsideTable(table, band) || table.srcWidth < 3 || table.srcHeight < 3) return false;
    // Every entry is written below, by the band threads.
    auto* entries = static_cast<_Int16_2_uint8*>(
        allocateFilledChartTable(chartTableBytes(table.width, band->height, kBilinearEntryBytes)));
    if (entries == nullptr) return false;
    const int lastX = table.srcWidth - 2, lastY = table.srcHeight - 2;
    const bool made = forEachChartRow(band->height, [&](int row) {
        const size_t in = pairAt(band->y + row, 0, table.width);
        _Int16_2_uint8* out = entries + static_cast<size_t>(row) * static_cast<size_t>(table.width);
        for (int column = 0; column < table.width; ++column) {
            const size_t k = in + static_cast<size_t>(column) * 2;
            const auto x = static_cast<int16_t>(table.coordinates[k]);
            // Read as int16, the 0xFFFF mark is -1.
            if (x == -1) {
                out[column] = kNoSourceEntry;
                continue;
            }
            const uint8_t weight =
                PutInterger2Byte(fraction7To4(table.fractions[k]), fraction7To4(table.fractions[k + 1]));
            const auto y = static_cast<int16_t>(table.coordinates[k + 1]);
            out[column] = ReldInt16_2_uint8_t(clampTo(x, 1, lastX), clampTo(y, 1, lastY), weight);
        }
    });
    if (!made) {
        mem_free(entries);
        return false;
    }
    setChartHeader(chart, table.srcWidth, table.srcHeight, table.width, band->height);
    chart->entries = entries;
    return true;
}

bool MakeFinalChart(const perspectiveTrans_t* pt, _FinalChart_t* chart, const ReldRect* band) {
    return pt != nullptr && MakeFinalChart(composedTableOf(*pt), chart, band);
}

bool MakeFinalChart(const _Step1_t* s, _FinalChart_t* chart, const ReldRect* band) {
    return s != nullptr && MakeFinalChart(composedTableOf(*s), chart, band);
}

bool MakeFinalChart_Bilinear(const perspectiveTrans_t* pt, _FinalChartXiShuAndZuoBiao_t* chart, const ReldRect* band) {
    return pt != nullptr && MakeFinalChart_Bilinear(composedTableOf(*pt), chart, band);
}

// Built straight from a lens float map, one entry per pixel at row x width + column. A grid side
// below 1 makes chartTableBytes return 0, so the allocation fails and false is returned.
bool MakeFinalChart_Bilinear_2(_FinalChartXiShuAndZuoBiao_t* chart, const fisheyeC_t* fc) {
    if (chart == nullptr || fc == nullptr || fc->floatMap == nullptr || fc->srcWidth < 3 || fc->srcHeight < 3)
        return false;
    // Every entry is written below, by the band threads.
    auto* entries = static_cast<_Int16_2_uint8*>(
        allocateFilledChartTable(chartTableBytes(fc->width, fc->height, kBilinearEntryBytes)));
    if (entries == nullptr) return false;
    const int lastX = fc->srcWidth - 2, lastY = fc->srcHeight - 2;
    const bool made = forEachChartRow(fc->height, [&](int row) {
        const size_t first = static_cast<size_t>(row) * static_cast<size_t>(fc->width);
        for (size_t i = first; i < first + static_cast<size_t>(fc->width); ++i) {
            const float fx = fc->floatMap[2 * i], fy = fc->floatMap[2 * i + 1];
            // Both components must lie in 0 .. 100000; negatives and the no-source marker give the
            // empty entry.
            if (!isSourcePosition(fx) || !isSourcePosition(fy)) {
                entries[i] = kNoSourceEntry;
                continue;
            }
            const int x = static_cast<int>(fx), y = static_cast<int>(fy);
            // Example: fx = 12.3 gives x = 12, a 7-bit fraction of trunc(0.3 x 128) = 38, and (38
            // x 15) >> 7 = 4 as its 4-bit weight.
            const uint8_t weight = PutInterger2Byte(fraction7To4(fraction7Of(fx, x)), fraction7To4(fraction7Of(fy, y)));
            entries[i] = ReldInt16_2_uint8_t(clampTo(x, 1, lastX), clampTo(y, 1, lastY), weight);
        }
    });
    if (!made) {
        mem_free(entries);
        return false;
    }
    setChartHeader(chart, fc->srcWidth, fc->srcHeight, fc->width, fc->height);
    chart->entries = entries;
    return true;
}
