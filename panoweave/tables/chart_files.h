/* Chart files. A stitching table set is a folder: a head (interface_heads.h)
 * and per camera a chart, as a 16-byte header file (the record's four int32
 * fields) and a data file (the entry table, row by row):
 *   "YSChart%03d.hdr/.raw"       nearest chart, 4 bytes an entry
 *   "YSChart_B_%03d.hdr/.raw"    bilinear chart, 6 bytes an entry
 *   "YSChart_DB_B_%03d.hdr/.raw" bilinear chart of the top (zenith) view
 * The index chart keeps its 40-byte block in "IF.if" and its planes in
 * "ZB.RAW" and "INDEX.RAW". Names come from WorkFolder; a path that does not
 * fit counts as a file that cannot be opened. Files are raw little-endian
 * dumps without magic number or version.
 *
 * Readers check a header before they allocate: every size positive and
 * within the largest chart (chart_records.h), the table's bytes computed
 * in 64-bit and compared with the data file's length. Entry tables are
 * allocated with mem_allocz and freed with FreefinalChart; the records
 * belong to the caller. */
#ifndef PANOWEAVE_TABLES_CHART_FILES_H
#define PANOWEAVE_TABLES_CHART_FILES_H

#include "tables/chart_records.h"

// Result codes of the chart readers.
constexpr int kChartHeaderMissing = 2221;  // header not opened, under 16 bytes, or a size out of range
constexpr int kChartDataMissing = 2222;    // data file not opened or shorter than the header says

/* Bilinear chart "YSChart_B_%03d": with loadRaw 1 header and data, with any
 * other loadRaw the header and a null table. 0; kChartHeaderMissing (the
 * record untouched); kChartDataMissing with the header stored and, when the
 * data file is missing, a zero-filled table attached (null when it cannot be
 * allocated), when it is short a null table (nothing allocated). */
int read_pfinalChart(_FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index, int loadRaw);
// Nearest chart "YSChart%03d", always with its data; codes as above.
int read_pfinalChart(_FinalChart_t* chart, const char* folder, int index);
// Top-view chart "YSChart_DB_B_%03d", always with its data; codes as above.
int read_DB_pfinalChart(_FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index);

/* Write the header and then, when it was written, the data of a bilinear
 * chart ("YSChart_B_%03d" / the top view's "YSChart_DB_B_%03d"), each
 * through a new file renamed into place. true when both were written; false
 * (nothing tried) for a chart with a size of 0 or less or no table. */
bool write_chartXishuDlg(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index);
bool write_DB_chartXishuDlg(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index);
/* The same for a bilinear chart with the code of the file that failed: 0,
 * kHeadNotCreated (also, nothing tried, for a chart with a size of 0 or
 * less or no table) or kHeadWrittenShort (interface_heads.h). */
int writeBilinearChartFiles(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index);
// The same for a top-view chart ("YSChart_DB_B_%03d").
int writeTopChartFiles(const _FinalChartXiShuAndZuoBiao_t* chart, const char* folder, int index);
// The same for a nearest chart ("YSChart%03d").
int writeNearestChartFiles(const _FinalChart_t* chart, const char* folder, int index);

// Frees the entry table of each of the n charts, then zeroes the n records.
void FreefinalChart(_FinalChart_t* charts, int n);
void FreefinalChart(_FinalChartXiShuAndZuoBiao_t* charts, int n);
/* Frees only the chart's entry table and clears its pointer: the header
 * stays, for a chart whose table is read again when it is next needed. */
void freeChartTable(_FinalChartXiShuAndZuoBiao_t* chart);

/* dst = the four header fields of src and a new copy of its table (null
 * when src has none). false, with a null table, when the copy cannot be
 * allocated. */
bool CopyFinalChart_t(const _FinalChart_t* src, _FinalChart_t* dst);
bool CopyFinalChart_t(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst);

/* Writes the index chart set: "IF.if" (the 40-byte block with zero pointer
 * slots and a zero spare word), "ZB.RAW" (width x height x 4 bytes) and
 * "INDEX.RAW" (width x height bytes), stopping at the first that fails.
 * true when all three were written; false (nothing written) for a chart
 * with a size of 0 or less or a missing plane. */
bool write_5Cams_Sphere360(const char* dir, const _FinalChartImgIndex_t* chart);

/* Reads the index chart set into the caller's record. The head is checked
 * (sizes positive and within the largest chart, camera count 1..16), then
 * the lengths of the plane files that are there; without a valid "IF.if",
 * or with a plane file shorter than the head says, the record is untouched
 * and nothing allocated. Otherwise both planes are allocated zero-filled
 * and read: a missing "ZB.RAW" leaves both zero and "INDEX.RAW" is not
 * read; a missing "INDEX.RAW" leaves its plane zero. true only when all
 * three files were complete. */
bool read_5Cams_Sphere360(const char* dir, _FinalChartImgIndex_t* chart);

// Frees the two planes of the index chart and clears their pointers; null is ignored.
void delete_Ceng(_FinalChartImgIndex_t* chart);

/* Copies source to destination in 100-byte blocks through a file beside
 * the destination that is renamed into place: 0; 1 the source cannot be
 * opened or read; 2 the destination cannot be created or written (an
 * existing destination is then left as it was). */
int ReldCopyFileBaseCLangue(const char* source, const char* destination);

#endif
