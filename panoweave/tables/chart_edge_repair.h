/* Edge repair: the sourceless border entries of a chart get the nearest
 * entry with a source, so that a panorama has no empty rows or columns at
 * its top, bottom or sides. A column (row) is repaired only when its border
 * entry has no source (x read as int16 negative) and it holds an entry with
 * one; a column without any is left as it is. Copies carry the whole entry:
 * x, y and, in bilinear charts, the weight byte; in index charts also the
 * camera byte. F is the first entry with a source from the border, L the
 * last. Charts without table are left alone. */
#ifndef PANOWEAVE_TABLES_CHART_EDGE_REPAIR_H
#define PANOWEAVE_TABLES_CHART_EDGE_REPAIR_H

#include "tables/chart_records.h"

// Nearest charts: rows 0 .. F take row F; rows L .. last take row L.
void AdjustChart_Up(_FinalChart_t* chart);
void AdjustChart_Down(_FinalChart_t* chart);

// Bilinear charts, along rows: columns 0 .. F take column F; columns L ..
// last take column L.
void AdjustChart_Left_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart);
void AdjustChart_Righ_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart);
/* Bilinear charts, top: mode 0 rows 0 .. F - 1 take row F; mode 1 the same
 * when F >= height / 3, else the rows above F mirror the rows below it
 * (row F - 1 - k takes row F + k); other modes do nothing. */
void AdjustChart_Up_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart, int mode);
// Bilinear charts, bottom: rows L .. last take row L.
void AdjustChart_Down_XiShuAndZuoBiao(_FinalChartXiShuAndZuoBiao_t* chart);
/* Bilinear charts, bottom: the 70 rows above L repeat downwards (for r = L
 * .. last, row r takes row r - 70 where it exists), the rule of the
 * panorama road's float maps (imagecore/edge_repair_rule.h). */
void AdjustChart_Down_XiShuAndZuoBiao_FangzhiTuzhang(_FinalChartXiShuAndZuoBiao_t* chart);

// Index charts: as AdjustChart_Up and AdjustChart_Down.
void AdjustThe5CamsChart_Up(_FinalChartImgIndex_t* chart);
void AdjustThe5CamsChart_Down(_FinalChartImgIndex_t* chart);

#endif
