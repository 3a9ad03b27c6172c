/* Chart records: lookup tables that tell, for every pixel of an output
 * picture (a panorama strip, a sphere, a corrected lens picture), which pixel
 * of a source picture it shows. Three records: the nearest-neighbour chart,
 * the bilinear chart with its 6-byte entry, and the multi-camera index chart.
 * Here are their fields, the fixed-point encoding of sub-pixel positions and
 * the builders that turn a composed table or a lens float map into a chart.
 * Their files are in chart_files.h.
 *
 * Three precisions meet here: float source positions, 7-bit fractions
 * (trunc(fraction x 128), 0..127, weights out of 128) and 4-bit fractions
 * (0..15, weights out of 15). */
#ifndef PANOWEAVE_TABLES_CHART_RECORDS_H
#define PANOWEAVE_TABLES_CHART_RECORDS_H

#include <cstdint>

#include "imagecore/memory.h"

struct fisheyeC_t;
struct perspectiveTrans_t;
struct _Step1_t;

// No-source marker of a 16-bit chart coordinate (-1 read as signed).
constexpr uint16_t kChartNoSource = 0xFFFF;

// Bytes of a chart header file: the four int32 fields of either record.
constexpr int kChartHeaderBytes = 16;
constexpr int kNearestEntryBytes = 4;
constexpr int kBilinearEntryBytes = 6;

/* Nearest-neighbour chart. entries: width_out x height_out pairs (uint16
 * source column x, uint16 source row y), row by row. No source: x = 0xFFFF
 * (the builders write 0xFFFF into y as well); readers take an entry whose x
 * read as int16 is negative as empty. */
struct _FinalChart_t {
    int32_t width_origin;   // source picture width
    int32_t height_origin;  // source picture height
    int32_t width_out;      // chart columns
    int32_t height_out;     // chart rows
    uint16_t* entries;
};

/* Entry of a bilinear chart, 6 bytes little-endian. Its source position is
 * x + xfrac / 15, y + yfrac / 15. No source: x = y = -1, weight 0. An entry
 * with a source written by the builders here has 1 <= x <= width_origin - 2
 * and 1 <= y <= height_origin - 2, so its 2 x 2 neighbourhood always lies in
 * the source picture: remappers rely on that and test no bounds. */
struct _Int16_2_uint8 {
    int16_t x;       // integer source column
    int16_t y;       // integer source row
    uint8_t weight;  // x fraction (0..15) in the high nibble, y fraction in the low
    uint8_t spare;   // always 0
};
static_assert(sizeof(_Int16_2_uint8) == kBilinearEntryBytes, "bilinear chart entry is 6 bytes");

/* Bilinear chart: the same four fields, then width_out x height_out entries
 * row by row. */
struct _FinalChartXiShuAndZuoBiao_t {
    int32_t width_origin;
    int32_t height_origin;
    int32_t width_out;
    int32_t height_out;
    _Int16_2_uint8* entries;
};

/* A composed table as the perspective and chart-merging records carry it:
 * source size, table size, width x height pairs of 16-bit source coordinates
 * (x then y, 0xFFFF = no source) and as many pairs of 7-bit fractions. The
 * builders read it through this view, so each record passes its own fields. */
struct ComposedTable {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t width;
    int32_t height;
    const uint16_t* coordinates;
    const uint8_t* fractions;
};

/* Multi-camera index chart. Its 40-byte block, pointer slots included, is
 * the "IF.if" head of its file set (chart_files.h). */
struct _FinalChartImgIndex_t {
    int32_t srcWidth;  // of each camera picture
    int32_t srcHeight;
    int32_t width;  // of the output picture
    int32_t height;
    int16_t* coordinates;  // "ZB.RAW" plane: (x, y) per output pixel, x < 0 = no source
    uint8_t* cameras;      // "INDEX.RAW" plane: the camera (0-based) of each output pixel
    int32_t cameraCount;
    int32_t spare;
};
static_assert(sizeof(_FinalChartImgIndex_t) == 40, "index chart head is 40 bytes");

/* The largest chart the system makes, and so the most that a chart header,
 * an index-chart head or a set head may state: a reader refuses larger
 * sizes as damage before it allocates anything.
 * - Entries address their source with 16-bit coordinates (-1: no source),
 *   so no source picture is wider or higher than 32768; the index-chart
 *   layers address one chart's grid from another's entries the same way.
 * - A chart covers one panorama or one lens picture. The panoramas made
 *   are the road's and the older SDK's 8000 x 4000 and the six-picture
 *   stitch's 12000 x 6000; lens pictures are at most 8192 a side; a chart
 *   set is rescaled for a panorama of at most 16384 x 8192.
 * So a chart has at most 2^27 entries, a table of at most 768 MiB, where a
 * damaged 16-byte header could otherwise have the allocator's 2 GiB
 * allocated and cleared. */
constexpr int32_t kMaxChartSide = 32768;
constexpr int64_t kMaxChartEntries = int64_t{16384} * 8192;
// A source picture that chart entries can address: 1..kMaxChartSide a side.
inline bool chartSourceFits(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxChartSide && height <= kMaxChartSide;
}
// A grid of width x height entries no larger than the largest chart.
inline bool chartSizeFits(int64_t width, int64_t height) {
    return chartSourceFits(width, height) && width * height <= kMaxChartEntries;
}

// Bytes of a table of width x height entries, in 64-bit arithmetic; 0 when
// a size is not positive.
uint64_t chartTableBytes(int32_t width, int32_t height, int entryBytes);
// A zeroed table of that many bytes (allocateLargeTable: 16-byte aligned,
// freed with mem_free, from a job's kept large buffers while it keeps them);
// null for 0 bytes, more than the allocator takes, or no memory.
void* allocateChartTable(uint64_t bytes);
// The same not zeroed (mem_alloc), for a table its maker fills completely:
// its pages are first touched where it is filled, by the band threads.
void* allocateFilledChartTable(uint64_t bytes);
// (Both ask for huge pages under the table with adviseLargeTable.)

// The entry codecs are inline: the remappers and resizers run them per entry.
// Weight byte of two 4-bit fractions: (xfrac x 16 + yfrac), low 8 bits.
inline uint8_t PutInterger2Byte(int xfrac, int yfrac) { return static_cast<uint8_t>((xfrac * 16 + yfrac) & 0xFF); }
// Splits a weight byte: xfrac = w >> 4, yfrac = w & 15.
inline void GetIntergerFromByte(int* xfrac, int* yfrac, uint8_t w) {
    *xfrac = w >> 4;
    *yfrac = w & 15;
}
// The entry {x, y, w, 0}.
inline _Int16_2_uint8 ReldInt16_2_uint8_t(int16_t x, int16_t y, uint8_t w) { return {x, y, w, 0}; }
// The entry's source position: x + xfrac / 15, y + yfrac / 15 (x, y signed).
inline void ConvertInt16_2_uint8_tFloat(_Int16_2_uint8 r, float* fx, float* fy) {
    int xfrac, yfrac;
    GetIntergerFromByte(&xfrac, &yfrac, r.weight);
    *fx = static_cast<float>(r.x) + static_cast<float>(xfrac) / 15.0f;
    *fy = static_cast<float>(r.y) + static_cast<float>(yfrac) / 15.0f;
}
// A 7-bit fraction as a 4-bit one: (f7 x 15) >> 7, at most 15 (127 gives 14).
int fraction7To4(int f7);

/* Two 12-bit values (0..4095) in three bytes: out[0] = bits 11..4 of a,
 * out[1] = bits 3..0 of a and bits 11..8 of b, out[2] = bits 7..0 of b. */
void Put_two_short_into_3Uchar(short a, short b, uint8_t* out);
void Get_two_short_from_3Uchar(short* a, short* b, const uint8_t* in);

/* Builders. Each allocates a new entry table (mem_allocz) for the caller's
 * record, whose old table is not freed, and returns true; they return false
 * and leave the record untouched when the input cannot make a chart (sizes
 * not positive, a band outside the composed table, a missing table, a source
 * too small for the entry bounds) or the table cannot be allocated.
 *
 * From a composed table, over the rows band->y .. band->y + band->height - 1
 * (the band's columns are not used): every column of those rows. The nearest
 * chart rounds each axis by its own fraction (64 and up rounds up), kept
 * inside the source picture; the bilinear chart keeps the coordinates with
 * the fractions cut to 4 bits, then clamps x and y into [1, size - 2]
 * without touching the weight byte. */
bool MakeFinalChart(const ComposedTable& table, _FinalChart_t* chart, const ReldRect* band);
bool MakeFinalChart_Bilinear(const ComposedTable& table, _FinalChartXiShuAndZuoBiao_t* chart, const ReldRect* band);
// The same from the composed table of a perspective record or of a first
// merging step (perspective_charts.h, chart_merging.h); false for null.
bool MakeFinalChart(const perspectiveTrans_t* pt, _FinalChart_t* chart, const ReldRect* band);
bool MakeFinalChart(const _Step1_t* s, _FinalChart_t* chart, const ReldRect* band);
bool MakeFinalChart_Bilinear(const perspectiveTrans_t* pt, _FinalChartXiShuAndZuoBiao_t* chart, const ReldRect* band);

/* Bilinear chart from a lens record's float map; header = the record's first
 * four ints (source width and height, chart width and height). A position
 * that is negative, above 100000 or not a number has no source. */
bool MakeFinalChart_Bilinear_2(_FinalChartXiShuAndZuoBiao_t* chart, const fisheyeC_t* fc);

#endif
