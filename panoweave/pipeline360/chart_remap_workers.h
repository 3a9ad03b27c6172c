/* Chart remap workers of the four-picture stitch: a lens picture becomes its
 * cylinder strip, and a zenith-seeing picture its flat top plane, by looking
 * every output pixel up in a stored bilinear chart (4-bit fractions, integer
 * weights 0..15 that sum to 225). Each worker reads one chart, replaces one
 * picture by its remapped image and frees the chart at once, so that only
 * one chart per worker is in memory. Internal to the library. */
#ifndef PANOWEAVE_PIPELINE360_CHART_REMAP_WORKERS_H
#define PANOWEAVE_PIPELINE360_CHART_REMAP_WORKERS_H

#include <opencv2/core.hpp>

#include "tables/chart_records.h"

/* Interpolates the output rows of a range from the source through the
 * chart: output (x, y) = the four source pixels around (sx, sy) weighted by
 * the record's fractions. Records without a source inside the picture leave
 * their pixel alone. The source and output are 8-bit BGR, the output of the
 * chart's size. */
class FisheyeInterpInvoker : public cv::ParallelLoopBody {
public:
    FisheyeInterpInvoker(_FinalChartXiShuAndZuoBiao_t* chart, cv::Mat* src, cv::Mat* dst);
    void operator()(const cv::Range& rows) const override;

private:
    _FinalChartXiShuAndZuoBiao_t* chart_;
    cv::Mat* src_;
    cv::Mat* dst_;
};

/* Remaps images[i] through lens chart i ("YSChart_B_%03d" of folder) for
 * i = 0..n-1; stops at the first chart that cannot be read and returns its
 * code (2221, 2222), the pictures before it already replaced. 0 when all
 * were remapped. Pixels without a source are black. */
int Fisheye2JinWei_Horital(int n, cv::Mat* images, const char* folder);
// The same for the single lens i (thread entry: slot i of images replaced).
int FisheyeToSpherical_Chart_Thread(int i, cv::Mat* images, const char* folder);
// Remaps images[i] through top chart i ("YSChart_DB_B_%03d") for i < n.
int TopFisheyeToPlane(int n, cv::Mat* images, const char* folder);
/* Thread entry: remaps the single picture through top chart i. When the
 * chart cannot be read the picture is released and the reader's code is
 * returned, so that the stitch can report it. */
int TopFisheyeToPlane_Thread(int i, cv::Mat* image, const char* folder);

#endif
