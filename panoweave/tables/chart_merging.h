/* Chart merging. A stitching chart is the composition of two or three
 * maps: the lens map (corrected lens picture to raw camera picture), a
 * projection map (sphere or cylinder to the corrected picture) and, for
 * strip panoramas, the perspective map (perspective_charts.h). Here such
 * float maps are composed into one table that points straight into the raw
 * camera picture, with integer coordinates and 7-bit fractions (a composed
 * table, chart_records.h), and a composed table is applied to a YUV 4:2:0
 * frame.
 *
 * Float map: width x height pairs of float (source x, source y), row by
 * row; a component above 100000 marks a pixel without source, and the maps
 * written here use 1e35 for both components. */
#ifndef PANOWEAVE_TABLES_CHART_MERGING_H
#define PANOWEAVE_TABLES_CHART_MERGING_H

#include <cstdint>

#include "imagecore/frame.h"
#include "tables/chart_records.h"
#include "tables/perspective_charts.h"

// Float-map value of a pixel without source.
constexpr float kFloatNoSource = 1.0e35f;

/* Result of the first composition. Its first four ints with its coordinate
 * and fraction tables are a composed table. The tables come from calloc
 * (zero-filled) and are released with close_Step1, never with mem_free. */
struct _Step1_t {
    int32_t srcWidth;  // raw picture
    int32_t srcHeight;
    int32_t width;  // output
    int32_t height;
    float* floats;          // the composed float map
    uint16_t* coordinates;  // (trunc x, trunc y); 0xFFFF, 0xFFFF = no source
    uint8_t* fractions;     // trunc(fraction x 128) per axis
};

/* Job of one band of the threaded second step: rows firstRow ..
 * firstRow + rows - 1. The band sets failed to 1 when it could not finish
 * (its rows are then left without source). */
struct _ChartUnion_t {
    int32_t firstRow;
    int32_t rows;
    _Step1_t* step1;
    perspectiveTrans_t* pt;
    int32_t failed;
};

/* out (outW x outH float pairs, the caller's) = mapA sampled bilinearly at
 * mapB. mapA: midW x midH pairs into a srcW x srcH picture; mapB: outW x
 * outH pairs into the midW x midH picture. A position of mapB outside
 * [1, mid size - 2], or a result outside [1, src size - 2], gives (1e35,
 * 1e35). false (out untouched) for a missing map or a size below 1. */
bool ronghe_2_chart(float* out, int srcW, int srcH, int midW, int midH, const float* mapA, int outW, int outH,
                    const float* mapB);
/* The same composition into s, with its float map, coordinates and
 * fractions; positions without source get (0xFFFF, 0xFFFF) and fractions
 * 0. false, s untouched and nothing allocated, for a missing map, a size
 * below 1, a source size above 32767, or no memory. */
bool HeBing_Step1_SpeedUp(_Step1_t* s, int srcW, int srcH, int midW, int midH, const float* mapA, int outW, int outH,
                          const float* mapB);
// Frees the coordinate, float and fraction tables, each only if set, and
// clears their pointers (a second close frees nothing). Null is ignored.
void close_Step1(_Step1_t* s);

/* Composes pt's float table with s's float map into pt's composed table
 * (header {s source size, pt output size}, old composed tables freed),
 * then frees pt's float table and clears its pointer. A pt position inside
 * [1, s size - 2] whose four neighbours in s all have a source, and whose
 * sample lies inside [1, s source size - 2], gets its integer position and
 * 7-bit fractions; every other entry (0xFFFF, 0xFFFF). false, nothing
 * changed, when either float table is missing, a size is below 1, s's
 * source is larger than 32767, or no memory. */
bool HeBing_Step2_SpeedUp(_Step1_t* s, perspectiveTrans_t* pt);
/* The same on n band threads (n clamped into 1 .. min(8, rows), bands as in
 * chart_bands.h). Also false when a band failed; its rows are then without
 * source. The result equals the single-thread form byte for byte. */
bool HeBing_Step2_SpeedUp_MultiCore(_Step1_t* s, perspectiveTrans_t* pt, int n);
/* One band of the second step into pt's composed tables, which must exist
 * with the header set (the multi-core form prepares them). */
void threadfun_HeBing_Step2(_ChartUnion_t* job);
// Its thread entry: runs the band, catching every exception (job->failed
// = 1); returns null.
void* ThreadProc_threadfun_HeBing_Step2(void* job);
// The band with the bilinear sum and the fractions in single precision.
void threadfun_HeBing_Step2_float(_ChartUnion_t* job);

/* Renders dst (at least s's width x height) from src (at least s's source
 * size) through s's composed table: bilinear luma (weights out of 128),
 * nearest chroma; an entry without source, or one whose 2 x 2
 * neighbourhood leaves src, is painted Y 128, U = V = 0. false (dst
 * untouched) when a frame is too small or a table is missing. */
bool CalcTheLastImage(const _Step1_t* s, const frame_t* src, frame_t* dst);

// s's composed table as the chart builders read it.
ComposedTable composedTableOf(const _Step1_t& s);

#endif
