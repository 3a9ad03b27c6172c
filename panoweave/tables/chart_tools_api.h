/* Chart and calibration-file tools of the stitching tables: public entry
 * points. Each group of tools below says what it works on and its result
 * codes. */
#ifndef PANOWEAVE_TABLES_CHART_TOOLS_API_H
#define PANOWEAVE_TABLES_CHART_TOOLS_API_H

#include "pw_export.h"

/* ---- Chart analysis for a hardware remapper ------------------------------
 * A remapper in programmable logic reads a nearest-neighbour chart in output
 * order; these tools measure how many output pixels share one source pixel
 * and how far the chart jumps in the source picture, turn the chart into a
 * forward (source-to-output) chart and render a picture forward through it.
 * The chart is "YSChart%03d.hdr/.raw" number `index` of the folder `dir`
 * (with or without its trailing separator). When the chart cannot be read
 * the tools give the chart reader's code: 2221 header missing or unusable,
 * 2222 data missing or short. Chart entries whose source lies outside the
 * chart's source picture are left out of every count. */
#include <stdint.h>

#include <opencv2/core/types_c.h>

#include "tables/chart_records.h"

/* One entry of a forward chart, 5 bytes: the first output pixel (column,
 * row) that reads this source pixel, 0xFFFF 0xFFFF when none does, and the
 * neighbour flags of later readers next to it: bit 0 (1, 0), bit 1 (1, 1),
 * bit 2 (0, 1), bit 3 (-1, 1), bit 4 (-1, 0), bit 5 (-1, -1), bit 6
 * (0, -1), bit 7 (1, -1) as (column, row) offsets from the first reader. */
typedef struct __attribute__((packed)) _ZhengXiangEntry {
    uint16_t column;
    uint16_t row;
    uint8_t flags;
} _ZhengXiangEntry;

/* Forward chart: the four header fields of the nearest chart it was made
 * from, and width_origin x height_origin entries, row by row over the
 * source picture, allocated with malloc (release them with free). */
typedef struct _FinalChart_ZhengXiang_t {
    int32_t width_origin;
    int32_t height_origin;
    int32_t width_out;
    int32_t height_out;
    _ZhengXiangEntry* entries;
} _FinalChart_ZhengXiang_t;

/* The largest number of output pixels that read one source pixel. Also
 * writes the count picture "ShiYonglv.bmp" into dir: one 8-bit grey pixel
 * per source pixel, counts above 255 shown as 255. */
PW_EXTERN_C PW_EXPORT int FPGA_Get_Max_Write(const char* dir, int index);

/* The largest |source column - output column| (which = 1) or |source row -
 * output row| (any other which) over the chart's entries with a source. */
PW_EXTERN_C PW_EXPORT int FPGA_Get_Max_Diff(const char* dir, int index, int which);

/* Builds the forward chart of a nearest chart: walking the chart in output
 * order, the first reader of a source pixel is stored, each later reader
 * sets its neighbour flag. The old entries of fwd are not freed. fwd gets
 * null entries (and its header) when the chart has no table, a size of 0 or
 * less, an output size above 65535 or the table cannot be allocated. */
PW_EXTERN_C PW_EXPORT void FPGA_MakeZhengXiangYS_Chart(const _FinalChart_t* chart, _FinalChart_ZhengXiang_t* fwd);

/* Loads the picture at imagePath (as 8-bit colour), which must have the
 * chart's source size, and renders it forward through the chart into a new
 * picture of the chart's output size: each output pixel that is the first
 * reader of a source pixel gets that pixel, all others stay black. The
 * caller releases it with cvReleaseImage. Null when the chart cannot be
 * read, the picture cannot be loaded or has another size, or memory runs
 * out. */
PW_EXTERN_C PW_EXPORT IplImage* CreateImageZhengXiangYS(const char* imagePath, const char* dir, int index);

#endif
