/* Bilinear charts for another resolution: a new source picture size (the
 * camera picture is scaled) or a new output size (the panorama is scaled).
 * The destination record is the caller's, with its header filled and its
 * entry table allocated; every entry of it is written. Positions are
 * re-encoded with 4-bit fractions trunc(15 x fraction), and a position
 * outside [1, source size - 2] has no source (x = y = -1, weight 0). */
#ifndef PANOWEAVE_TABLES_CHART_RESIZE_H
#define PANOWEAVE_TABLES_CHART_RESIZE_H

#include "tables/chart_records.h"

/* dst: the same output size as src and a new source size; each entry is
 * src's position scaled by the ratio of the source sizes. false (dst
 * untouched) for charts without table, sizes below 1 or output sizes that
 * differ. */
bool ResizeBilinearChart_inRe(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst);

/* dst: the same source size as src and a new output size; entry (r, c)
 * interpolates src's four entries around (r x src rows / dst rows, c x src
 * columns / dst columns), clamped into [1, size - 2], and has no source
 * when one of the four has none. false (dst untouched) for charts without
 * table, a src of fewer than 3 x 3 entries, or source sizes that differ. */
bool ResizeBilinearChart_outRe(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst);
/* The same on n band threads (clamped into 1 .. min(8, rows)); equal byte
 * for byte to the single-thread form. false also when a band failed (its
 * rows are then without source). */
bool ResizeBilinearChart_outRe_MultiCore(const _FinalChartXiShuAndZuoBiao_t* src, _FinalChartXiShuAndZuoBiao_t* dst,
                                         int n);

/* Job of one band of the output resize: rows firstRow .. firstRow + rows -
 * 1 of dst, with the row and column scales (src over dst). failed is set
 * to 1 when the band could not finish. */
struct _ResizeOutRe_t {
    int firstRow;
    int rows;
    float rowScale;
    float columnScale;
    const _FinalChartXiShuAndZuoBiao_t* src;
    _FinalChartXiShuAndZuoBiao_t* dst;
    int failed;
};
// One band (the charts already checked by the caller).
void ResizeBilinearChart_outRe_fun(_ResizeOutRe_t* job);
// Its thread entry: catches every exception (job->failed = 1); returns null.
void* ThreadProc_ResizeBilinearChart_outRe(void* job);

#endif
