/* The band charts of a warped rig behind Make180Chart (chart_tools_api.h),
 * made here and handed on, and the flip of a sphere index chart. */
#ifndef PANOWEAVE_TABLES_HALF_SPHERE_CHARTS_H
#define PANOWEAVE_TABLES_HALF_SPHERE_CHARTS_H

#include <vector>

#include <opencv2/core.hpp>

#include "tables/float_chart_union.h"

// Most pair entries (two cameras a pair) Make180Chart takes.
constexpr int kMaxHalfSpherePairEntries = 16;

/* Make180Chart's inputs: the camera pairs, the warp layout (sizes are not
 * needed), the float chart and the band of roi-relative panorama rows. */
struct HalfSphereBandRequest {
    const unsigned char* pairs;
    int entryCount;
    const std::vector<cv::Point>& corners;
    const std::vector<cv::Mat>& masks;
    cv::Rect roi;
    const std::vector<cv::Mat>& xmaps;
    const std::vector<cv::Mat>& ymaps;
    const commYSChart* chart;
    int firstRow;
    int lastRow;
};

/* What Make180Chart hands to its writers: entryCount shared-area mean
 * columns (2i and 2i + 1 for pair i; an entry without a partner 0) and one
 * nearest chart per camera, whose tables the record frees. */
struct HalfSphereBand {
    std::vector<int> columns;
    std::vector<_FinalChart_t> charts;

    HalfSphereBand() = default;
    ~HalfSphereBand();
    HalfSphereBand(const HalfSphereBand&) = delete;
    HalfSphereBand& operator=(const HalfSphereBand&) = delete;
};

// Fills band for the request: false (band left empty) for the refusals of Make180Chart.
bool makeHalfSphereBand(const HalfSphereBandRequest& request, HalfSphereBand* band);

// Turns both planes of the index chart upside down in place; a chart without planes is left alone.
void FlipChart5Cam(_FinalChartImgIndex_t* chart);

#endif
