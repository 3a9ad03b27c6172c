/* Repair of a panorama's float index chart (float_chart_union.h): columns
 * that are mostly without a source take a usable neighbour's content. The
 * listing, the repair and the composition with a float chart are methods of
 * CCalibration_r (ViewNoUsePoints, FixNoUsePoints,
 * UsedIn_OptimalMosaic2ChartUnion). */
#ifndef PANOWEAVE_CALIBRATION_INDEX_CHART_REPAIR_H
#define PANOWEAVE_CALIBRATION_INDEX_CHART_REPAIR_H

#include <vector>

struct _FinalChartImgIndex_f_t;

/* The column that replaces a bad one: the first of column - 2, - 1, + 0,
 * + 1, + 2 (the one two to the left first) that lies in the chart and is
 * not in badColumns, written to *replacement. false, nothing written, when
 * none qualifies or the chart is null. */
bool return_a_exchange_lie(int column, int* replacement, const _FinalChartImgIndex_f_t* chart,
                           const std::vector<int>& badColumns);

#endif
