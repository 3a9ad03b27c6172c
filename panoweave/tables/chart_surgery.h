/* Chart surgery: the calibration tools cut each camera's band out of a
 * full-width chart, delete or keep rows and columns, and bound the spread of
 * source rows inside small blocks, as a hardware remapper that fetches
 * source rows in pairs needs.
 *
 * The charts are the nearest and bilinear records of chart_records.h. An
 * operation that makes a new chart allocates its entry table zero-filled
 * (16-byte aligned); it belongs to the caller (FreefinalChart), and the old
 * table of the destination record is not freed. Every band, row and column
 * is checked against its chart before anything is allocated: an operation
 * that would read outside a chart, or make a chart of no rows or columns,
 * returns false and leaves the destination untouched. */
#ifndef PANOWEAVE_TABLES_CHART_SURGERY_H
#define PANOWEAVE_TABLES_CHART_SURGERY_H

#include <vector>

#include "tables/chart_records.h"

/* Columns a cut band reaches past each of its seams, so neighbouring bands
 * overlap by twice as many. */
constexpr int kBandMargin = 24;

/* Seam list: for each seam k between camera k and camera k + 1 (of a
 * 360-degree set, also the closing seam between the last camera and camera
 * 0) two chart columns: where camera k's band ends in camera k's chart, and
 * where camera k + 1's band begins in camera k + 1's chart.
 *
 * Bands of a 180-degree set of n >= 2 cameras (2n - 2 seam values): camera
 * 0 takes columns 0 .. s[0] + 24, a middle camera i s[2i - 1] - 24 .. s[2i]
 * + 24, the last camera s[2n - 3] - 24 .. its last column; an odd width is
 * made even by one more column at the end (at the start for the last
 * camera). dst[i] keeps src[i]'s source size and height and gets the band's
 * columns. */
bool TiquPart_180(int n, const std::vector<int>& seams, const _FinalChart_t* src, _FinalChart_t* dst);
/* Bands of a 360-degree set of n >= 1 cameras (at least 2n seam values):
 * the list is rotated by one place (its last value first), giving r; camera
 * i takes columns r[2i] - 24 .. r[2i + 1] + 24. */
bool TiquPart_360(int n, const std::vector<int>& seams, const _FinalChart_t* src, _FinalChart_t* dst);
bool TiquPart_360(int n, const std::vector<int>& seams, const _FinalChartXiShuAndZuoBiao_t* src,
                  _FinalChartXiShuAndZuoBiao_t* dst);

/* kept = every index 0 .. size - 1 not in deleted, ascending (indices out of
 * range or repeated in deleted change nothing). */
void DeleteHangToPreserveHangOrLie(int size, const std::vector<int>& deleted, std::vector<int>* kept);

/* dst = the listed rows (Hang) or columns (Lie) of src, in list order, whole
 * entries copied; false for an empty list or an index outside the chart. */
bool PreserveSeveralHang(const std::vector<int>& keep, const _FinalChart_t* src, _FinalChart_t* dst);
bool PreserveSeveralHang(const std::vector<int>& keep, const _FinalChartXiShuAndZuoBiao_t* src,
                         _FinalChartXiShuAndZuoBiao_t* dst);
bool PreserveSeveralLie(const std::vector<int>& keep, const _FinalChart_t* src, _FinalChart_t* dst);
bool PreserveSeveralLie(const std::vector<int>& keep, const _FinalChartXiShuAndZuoBiao_t* src,
                        _FinalChartXiShuAndZuoBiao_t* dst);
/* dst = src without the listed rows or columns; false when none would be left. */
bool DeleteSeveralHang(const std::vector<int>& rows, const _FinalChart_t* src, _FinalChart_t* dst);
bool DeleteSeveralHang(const std::vector<int>& rows, const _FinalChartXiShuAndZuoBiao_t* src,
                       _FinalChartXiShuAndZuoBiao_t* dst);
bool DeleteSeveralLie(const std::vector<int>& columns, const _FinalChart_t* src, _FinalChart_t* dst);
bool DeleteSeveralLie(const std::vector<int>& columns, const _FinalChartXiShuAndZuoBiao_t* src,
                      _FinalChartXiShuAndZuoBiao_t* dst);

/* Bounds the source rows each block of 8 columns by 32 rows needs (the last
 * band of blocks takes the rows left over; columns past the last whole block
 * are not touched): while a block's span exceeds 48 rows (46 in a bilinear
 * chart) its entries at the highest two rows move to the row below them. */
void FixChart_48(_FinalChart_t* chart);
void FixChart_48(_FinalChartXiShuAndZuoBiao_t* chart);
/* Span of the block at (firstRow, firstColumn) of blockWidth x blockHeight
 * entries: over the entries with a source row y >= 0 (y read as signed
 * 16-bit), (max y rounded up to odd) - (min y rounded down to even) + 1, the
 * source rows fetched in pairs; *minRow and *maxRow get min and max. -1,
 * with both -1, for a block without such entries or not inside the chart. */
int FixChart_48_PartCalcheight_calc(const _FinalChart_t* chart, int* minRow, int* maxRow, int firstRow, int firstColumn,
                                    int blockWidth, int blockHeight);
int FixChart_48_PartCalcheight_calc(const _FinalChartXiShuAndZuoBiao_t* chart, int* minRow, int* maxRow, int firstRow,
                                    int firstColumn, int blockWidth, int blockHeight);
/* Every entry of the block whose y is maxRow or maxRow - 1 gets y = maxRow -
 * 2 (x and the fractions stay); nothing for a block not inside the chart. */
void FixChart_48_Replace(_FinalChart_t* chart, int maxRow, int firstRow, int firstColumn, int blockWidth,
                         int blockHeight);
void FixChart_48_Replace(_FinalChartXiShuAndZuoBiao_t* chart, int maxRow, int firstRow, int firstColumn, int blockWidth,
                         int blockHeight);

#endif
